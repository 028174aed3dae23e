// The Windows program under Wine, with a stand-in engine library in its
// "data" folder: what a start shows and hands the engine, DPI scaling and the
// fit on a small screen, the hand-over of a second start, the console, and
// the end of the program when its window goes.
//
// Each case copies the prefix that win32.prefix made (hard links, the
// registry copied), starts its own Xvfb and its own wineserver, runs the host
// and ends with the host ended by itself. The engine writes a record of what
// it was handed and asked (tools/test_engine.cpp); the probe, a Win32 console
// program, reads and pokes the windows (tools/probe.cpp). Wine keeps the
// title-bar attribute and sends no DPI change of its own: a stand-in
// dwmapi.dll records the attribute the host sets, and the engine's view sends
// the window the DPI change the system would.
#include <QtTest>

namespace {

constexpr int kProcessTimeoutMs = 180000;
// How long Wine may take to bring the probe up, and how often it may try.
constexpr int kProbeLaunchMs = 60000;
constexpr int kProbeLaunches = 3;
const QString kProbeWait = QStringLiteral("90000");
// The probe's steps that close the program's window and wait until it is gone.
const QStringList kCloseUntilGone{"close", "+", "wait", "gone", kProbeWait};

QString windowsPath(const QString& unixPath)
{
    return QStringLiteral("Z:") + QString(unixPath).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

QString fromHex(const QString& hex)
{
    return QString::fromUtf8(QByteArray::fromHex(hex.toLatin1()));
}

// One top-level window of the host's class, as the probe saw it.
struct ProbedWindow {
    bool own = false;  // the probe's own window of the class
    QString title;
    bool visible = false;
    bool iconic = false;
    bool foreground = false;
    QRect frame;
    QSize client;
    QSize child;
};

struct Probed {
    int exitCode = -1;
    QString output;
    QList<ProbedWindow> windows;
    int dpi = 0;
    QStringList consoleLines;
};

QRect rectOf(const QString& text)
{
    const QStringList v = text.split(QLatin1Char(','));
    return v.size() == 4 ? QRect(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt()) : QRect();
}

QSize sizeOf(const QString& text)
{
    const QStringList v = text.split(QLatin1Char('x'));
    return v.size() == 2 ? QSize(v[0].toInt(), v[1].toInt()) : QSize();
}

// The last "list" of the probe's output, and the console lines it read.
Probed parseProbe(int exitCode, const QString& output)
{
    Probed probed{exitCode, output, {}, 0, {}};
    QList<ProbedWindow> current;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        const QStringList words = line.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        QHash<QString, QString> fields;
        for (const QString& word : words) {
            const qsizetype eq = word.indexOf(QLatin1Char('='));
            if (eq > 0)
                fields.insert(word.left(eq), word.mid(eq + 1));
        }
        if (words[0] == QLatin1String("window")) {
            ProbedWindow window;
            window.own = fields.value(QStringLiteral("own")) == QLatin1String("1");
            window.title = fromHex(fields.value(QStringLiteral("title")));
            window.visible = fields.value(QStringLiteral("visible")) == QLatin1String("1");
            window.iconic = fields.value(QStringLiteral("iconic")) == QLatin1String("1");
            window.foreground = fields.value(QStringLiteral("foreground")) == QLatin1String("1");
            window.frame = rectOf(fields.value(window.iconic ? QStringLiteral("normal") : QStringLiteral("frame")));
            window.client = sizeOf(fields.value(QStringLiteral("client")));
            window.child = sizeOf(fields.value(QStringLiteral("child")));
            current << window;
        } else if (words[0] == QLatin1String("monitor")) {
            probed.windows = current;
            current.clear();
            probed.dpi = fields.value(QStringLiteral("dpi")).toInt();
        } else if (words[0] == QLatin1String("console-line") && words.size() > 1) {
            probed.consoleLines << fromHex(words[1]);
        }
    }
    return probed;
}

struct CaseSettings {
    QSize screen{2560, 1600};
    int dpi = 96;
    std::optional<int> appsUseLightTheme;  // nullopt: the value is missing
    int declineClose = 0;
    bool frameGate = false;  // the first frame waits for releaseFirstFrame()
    bool withData = true;
};

// One case's world: a prefix copy, an Xvfb display, a wineserver and a
// folder with the program laid out as it ships.
class WineCase {
public:
    explicit WineCase(const CaseSettings& settings) : m_settings(settings)
    {
        m_root.setAutoRemove(qEnvironmentVariableIsEmpty("WIN32_KEEP_CASES"));
        m_dir = QDir(m_root.path());
        m_env = QProcessEnvironment::systemEnvironment();
    }

    ~WineCase()
    {
        if (m_wineserverStarted) {
            QProcess kill;
            kill.setProcessEnvironment(m_env);
            kill.start(QStringLiteral(TESSALY_WINESERVER), {QStringLiteral("-k")});
            kill.waitForFinished(kProcessTimeoutMs);
            QProcess wait;
            wait.setProcessEnvironment(m_env);
            wait.start(QStringLiteral(TESSALY_WINESERVER), {QStringLiteral("-w")});
            wait.waitForFinished(kProcessTimeoutMs);
        }
        for (const std::unique_ptr<QProcess>& host : m_hosts) {
            if (host->state() != QProcess::NotRunning && !host->waitForFinished(10000)) {
                host->kill();
                host->waitForFinished(10000);
            }
        }
        if (m_xvfb.state() != QProcess::NotRunning) {
            m_xvfb.terminate();
            m_xvfb.waitForFinished(10000);
        }
    }

    // Prefix, program folder, display and wineserver; false with the reason
    // in `failure`.
    bool setUp()
    {
        const QString prefix = m_dir.filePath(QStringLiteral("prefix"));
        const QString shared = QStringLiteral(TESSALY_WINE_PREFIX);
        if (!run(QStringLiteral("cp"), {QStringLiteral("-al"), shared, prefix}))
            return fail(QStringLiteral("cannot copy the prefix ") + shared);
        // The registry is written by the wineserver: each case has its own.
        for (const char* name : {"system.reg", "user.reg", "userdef.reg"}) {
            const QString reg = QString::fromLatin1(name);
            QFile::remove(prefix + QLatin1Char('/') + reg);
            if (!QFile::copy(shared + QLatin1Char('/') + reg, prefix + QLatin1Char('/') + reg))
                return fail(QStringLiteral("cannot copy ") + reg);
        }
        QFile userReg(prefix + QStringLiteral("/user.reg"));
        if (!userReg.open(QIODevice::Append))
            return fail(QStringLiteral("cannot write user.reg"));
        QByteArray extra = "\n[Control Panel\\\\Desktop] 1734400000\n\"LogPixels\"=dword:"
            + QByteArray::number(m_settings.dpi, 16).rightJustified(8, '0') + "\n";
        if (m_settings.appsUseLightTheme)
            extra += "\n[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Themes\\\\Personalize] 1734400000\n"
                     "\"AppsUseLightTheme\"=dword:"
                + QByteArray::number(*m_settings.appsUseLightTheme, 16).rightJustified(8, '0') + "\n";
        userReg.write(extra);
        userReg.close();

        if (!layOutProgram(QStringLiteral("app")))
            return false;
        if (!QFile::copy(tool(QStringLiteral("tools/probe.exe")), m_dir.filePath(QStringLiteral("probe.exe"))))
            return fail(QStringLiteral("no probe.exe"));

        m_xvfb.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                      QStringLiteral("%1x%2x24").arg(m_settings.screen.width()).arg(m_settings.screen.height()),
                      QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QByteArray display;
        while (!display.contains('\n') && m_xvfb.waitForReadyRead(30000))
            display += m_xvfb.readAllStandardOutput();
        if (!display.contains('\n'))
            return fail(QStringLiteral("Xvfb gave no display"));

        m_env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(display.trimmed()));
        m_env.insert(QStringLiteral("WINEPREFIX"), prefix);
        m_env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        m_env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("dwmapi=n,b;mscoree,mshtml="));
        m_env.insert(QStringLiteral("TESSALY_TEST_RECORD"), windowsPath(recordPath()));
        m_env.insert(QStringLiteral("TESSALY_TEST_DECLINE_CLOSE"), QString::number(m_settings.declineClose));
        if (m_settings.frameGate)
            m_env.insert(QStringLiteral("TESSALY_TEST_FRAME_GATE"),
                         windowsPath(m_dir.filePath(QStringLiteral("gate"))));
        // One wineserver for the case's processes, until the case ends.
        QProcess server;
        server.setProcessEnvironment(m_env);
        server.start(QStringLiteral(TESSALY_WINESERVER), {QStringLiteral("-p")});
        if (!server.waitForFinished(kProcessTimeoutMs) || server.exitCode() != 0)
            return fail(QStringLiteral("wineserver did not start"));
        m_wineserverStarted = true;
        return true;
    }

    // The program as it ships, in `folder` of the case: TessalyAi.exe, the
    // engine as data/app.so, and the recording dwmapi.dll beside them.
    bool layOutProgram(const QString& folder)
    {
        const QString app = m_dir.filePath(folder);
        if (!QDir().mkpath(app + QStringLiteral("/data")))
            return fail(QStringLiteral("cannot make ") + app);
        if (!QFile::copy(tool(QStringLiteral("TessalyAi.exe")), app + QStringLiteral("/TessalyAi.exe"))
            || !QFile::copy(tool(QStringLiteral("tools/dwmapi.dll")), app + QStringLiteral("/dwmapi.dll")))
            return fail(QStringLiteral("cannot lay out the program"));
        if (m_settings.withData
            && !QFile::copy(tool(QStringLiteral("tools/app.so")), app + QStringLiteral("/data/app.so")))
            return fail(QStringLiteral("cannot place the engine"));
        return true;
    }

    QString programPath(const QString& folder = QStringLiteral("app")) const
    {
        return m_dir.filePath(folder + QStringLiteral("/TessalyAi.exe"));
    }

    // Starts the program under Wine; the case reads its end with finish().
    QProcess* startHost(const QStringList& arguments, const QString& folder = QStringLiteral("app"),
                        const QProcessEnvironment* environment = nullptr)
    {
        return startProgram(programPath(folder), arguments, environment);
    }

    // The same for the program at `path` (a Unix or a Windows path).
    QProcess* startProgram(const QString& path, const QStringList& arguments,
                           const QProcessEnvironment* environment = nullptr)
    {
        auto* host = new QProcess;
        m_hosts.emplace_back(host);
        host->setProcessEnvironment(environment ? *environment : m_env);
        host->setProcessChannelMode(QProcess::MergedChannels);
        host->start(QStringLiteral(TESSALY_WINE), QStringList{path} + arguments);
        return host;
    }

    // The exit code of a host that ends by itself; -1 when it did not.
    static int finish(QProcess* host)
    {
        if (!host->waitForFinished(kProcessTimeoutMs) || host->exitStatus() != QProcess::NormalExit)
            return -1;
        return host->exitCode();
    }

    // Runs the probe's commands. Under a heavy load Wine now and then fails
    // to bring a new process up (the launcher ends with 1, or never reaches
    // the program); the probe says "probe-start" before its first command,
    // so a launch that never got there is tried again: none of the commands
    // ran. Whatever happened after that start is the case's to judge.
    Probed probe(const QStringList& commands)
    {
        QString launches;
        for (int attempt = 1;; ++attempt) {
            QProcess probe;
            probe.setProcessEnvironment(m_env);
            probe.start(QStringLiteral(TESSALY_WINE),
                        QStringList{m_dir.filePath(QStringLiteral("probe.exe"))} + commands);
            QByteArray output;
            QElapsedTimer clock;
            clock.start();
            bool started = false;
            bool ended = false;
            while (!ended && clock.elapsed() < kProcessTimeoutMs) {
                if (!started && clock.elapsed() > kProbeLaunchMs)
                    break;
                ended = probe.waitForFinished(200);
                output += probe.readAllStandardOutput();
                started = started || output.contains("probe-start");
            }
            if (!ended) {
                probe.kill();
                probe.waitForFinished(10000);
                output += probe.readAllStandardOutput();
            }
            const QString errors = QString::fromUtf8(probe.readAllStandardError()).trimmed();
            if (!started && attempt < kProbeLaunches) {
                const QString launch = QStringLiteral("launch %1 did not reach the probe (%2): %3")
                                           .arg(attempt)
                                           .arg(ended ? QStringLiteral("exit %1").arg(probe.exitCode())
                                                      : QStringLiteral("hung"),
                                                errors);
                qInfo().noquote() << launch;
                launches += launch + QLatin1Char('\n');
                continue;
            }
            QString said = launches + QString::fromUtf8(output);
            if (!ended)
                said += QStringLiteral("\nthe probe did not end");
            if (!errors.isEmpty())
                said += QStringLiteral("\nstderr: ") + errors;
            return parseProbe(ended && probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -1, said);
        }
    }

    QStringList record() const
    {
        QFile file(recordPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    void releaseFirstFrame()
    {
        QFile gate(m_dir.filePath(QStringLiteral("gate")));
        gate.open(QIODevice::WriteOnly);
    }

    QString folderPath(const QString& name) const { return m_dir.filePath(name); }
    const QProcessEnvironment& environment() const { return m_env; }
    QString failure;

private:
    QString recordPath() const { return m_dir.filePath(QStringLiteral("record.txt")); }

    static QString tool(const QString& name) { return QStringLiteral(TESSALY_WIN32_DIR "/") + name; }

    bool fail(const QString& reason)
    {
        failure = reason;
        return false;
    }

    static bool run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.start(program, arguments);
        return process.waitForFinished(kProcessTimeoutMs) && process.exitCode() == 0;
    }

    CaseSettings m_settings;
    QTemporaryDir m_root{QStringLiteral(TESSALY_WIN32_DIR "/case-XXXXXX")};
    QDir m_dir;
    QProcessEnvironment m_env;
    QProcess m_xvfb;
    bool m_wineserverStarted = false;
    std::vector<std::unique_ptr<QProcess>> m_hosts;
};

QStringList linesStartingWith(const QStringList& record, const QString& start)
{
    QStringList found;
    for (const QString& line : record)
        if (line.startsWith(start))
            found << line;
    return found;
}

QString describe(const Probed& probed, const QStringList& record)
{
    return QStringLiteral("probe (exit %1):\n%2\nrecord:\n%3")
        .arg(probed.exitCode)
        .arg(probed.output, record.join(QLatin1Char('\n')));
}

// The command line as the probe's launch takes it: UTF-16LE units in hex.
QString utf16Hex(const std::u16string& text)
{
    QByteArray bytes;
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return QString::fromLatin1(bytes.toHex());
}

}  // namespace

#define SET_UP_CASE(wine, settings) \
    WineCase wine(settings);        \
    QVERIFY2(wine.setUp(), qPrintable(wine.failure))

class TestWin32Host : public QObject {
    Q_OBJECT
private slots:
    // Without the engine library, or with an engine that does not come up,
    // the program ends with 1 and never shows a window.
    void startFails_data()
    {
        QTest::addColumn<bool>("withData");
        QTest::addColumn<QString>("failure");
        QTest::newRow("no-data-folder") << false << QString();
        QTest::newRow("no-engine") << true << QStringLiteral("engine");
    }

    void startFails()
    {
        QFETCH(bool, withData);
        QFETCH(QString, failure);
        CaseSettings settings;
        settings.withData = withData;
        SET_UP_CASE(wine, settings);
        QProcessEnvironment environment = wine.environment();
        environment.insert(QStringLiteral("TESSALY_TEST_ENGINE_FAIL"), failure);
        QProcess* host = wine.startHost({}, QStringLiteral("app"), &environment);
        QCOMPARE(WineCase::finish(host), 1);
        const Probed after = wine.probe({"list"});
        QVERIFY2(after.windows.isEmpty(), qPrintable(describe(after, wine.record())));
        const QStringList record = wine.record();
        QVERIFY2(linesStartingWith(record, QStringLiteral("frame")).isEmpty(), qPrintable(record.join(u'\n')));
        if (withData) {
            // The engine that came up half is shut down again.
            QVERIFY2(record.contains(QStringLiteral("view-destroy")), qPrintable(record.join(u'\n')));
        } else {
            QVERIFY(record.isEmpty());
        }
    }

    // A start at 96 DPI: one hidden window of the host's class until the
    // engine's first frame, the project and the arguments handed to the
    // engine, the plugins in their order; then the window's messages reach
    // the engine first, and the window's end ends the program with 0.
    void firstStart()
    {
        CaseSettings settings;
        settings.frameGate = true;
        settings.declineClose = 1;
        SET_UP_CASE(wine, settings);
        const QStringList arguments{"--plain", "中文 空格", "Ünïcödé 😀"};
        QProcess* host = wine.startHost(arguments);

        // Hidden until the first frame.
        Probed hidden = wine.probe({"wait", "hidden", kProbeWait, "+", "list"});
        // The window is there, hidden, while it is still being created: the
        // engine is handed its view, plugins and first-frame redraw in the
        // window's creation, so the record is read once the redraw is in it.
        QTRY_VERIFY_WITH_TIMEOUT(!linesStartingWith(wine.record(), QStringLiteral("force-redraw")).isEmpty(),
                                 kProcessTimeoutMs);
        QStringList record = wine.record();
        QVERIFY2(hidden.exitCode == 0 && hidden.windows.size() == 1, qPrintable(describe(hidden, record)));
        const ProbedWindow window = hidden.windows.front();
        QCOMPARE(window.title, QStringLiteral("TessalyAi"));
        QVERIFY(!window.visible);
        QCOMPARE(window.frame, QRect(10, 10, 1280, 820));
        QCOMPARE(hidden.dpi, 96);

        // What the engine was handed, in Windows paths beside the program.
        const QString data = windowsPath(wine.folderPath(QStringLiteral("app/data")));
        QCOMPARE(record.value(0),
                 QStringLiteral("create %1 %2").arg(window.client.width()).arg(window.client.height()));
        QVERIFY(record.contains(QStringLiteral("assets ") + data + QStringLiteral("\\qml")));
        QVERIFY(record.contains(QStringLiteral("icu ") + data + QStringLiteral("\\icudtl.dat")));
        QVERIFY(record.contains(QStringLiteral("library ") + data + QStringLiteral("\\app.so")));
        QVERIFY(record.contains(QStringLiteral("entry (null)")));
        QStringList handed;
        for (const QString& line : linesStartingWith(record, QStringLiteral("argument ")))
            handed << fromHex(line.mid(9));
        QCOMPARE(handed, arguments);
        QCOMPARE(linesStartingWith(record, QStringLiteral("regist")),
                 (QStringList{QStringLiteral("registrar secure_storage"),
                              QStringLiteral("register secure_storage registrar=secure_storage"),
                              QStringLiteral("registrar screen_info"),
                              QStringLiteral("register screen_info registrar=screen_info"),
                              QStringLiteral("registrar tray_menu"),
                              QStringLiteral("register tray_menu registrar=tray_menu"),
                              QStringLiteral("registrar url_opener"),
                              QStringLiteral("register url_opener registrar=url_opener"),
                              QStringLiteral("registrar window_control"),
                              QStringLiteral("register window_control registrar=window_control")}));
        // The callback is set before the redraw, with the view in the window.
        QVERIFY(record.indexOf(QStringLiteral("next-frame-callback"))
                < record.indexOf(QStringLiteral("force-redraw parent-is-top-level=1")));
        QVERIFY(record.indexOf(QStringLiteral("force-redraw parent-is-top-level=1")) >= 0);
        // No theme value in this prefix: the title bar is left alone.
        QVERIFY(linesStartingWith(record, QStringLiteral("dwm-attribute")).isEmpty());

        wine.releaseFirstFrame();
        const Probed shown = wine.probe({"wait", "visible", kProbeWait, "+", "list"});
        record = wine.record();
        QVERIFY2(shown.exitCode == 0 && shown.windows.size() == 1, qPrintable(describe(shown, record)));
        QVERIFY(shown.windows.front().visible && !shown.windows.front().iconic);
        QCOMPARE(shown.windows.front().frame, QRect(10, 10, 1280, 820));
        QCOMPARE(shown.windows.front().child, shown.windows.front().client);
        QVERIFY(record.contains(QStringLiteral("frame top-level-visible=0")));
        QVERIFY(record.contains(QStringLiteral("frame-reported top-level-visible=1")));
        // The embedded view has the keyboard focus.
        QVERIFY(record.contains(QStringLiteral("view-focus")));

        // A font change reaches the engine, which reloads its fonts; a DPI
        // change moves the window to the suggested rectangle and the view
        // follows; the first close request is the engine's to keep.
        const Probed poked = wine.probe({"fontchange", "+", "dpi-change", "40", "30", "1500", "900", "+", "close"});
        QCOMPARE(poked.exitCode, 0);
        QTRY_VERIFY_WITH_TIMEOUT(wine.record().contains(QStringLiteral("close-declined")), kProcessTimeoutMs);
        record = wine.record();
        QVERIFY2(record.indexOf(QStringLiteral("message fontchange top-level=1"))
                     < record.indexOf(QStringLiteral("reload-fonts")),
                 qPrintable(record.join(u'\n')));
        QVERIFY(record.contains(QStringLiteral("message fontchange top-level=1")));
        QVERIFY(record.contains(QStringLiteral("message dpichanged top-level=1")));
        QVERIFY(record.contains(QStringLiteral("message close top-level=1")));
        const Probed kept = wine.probe({"list"});
        QVERIFY2(kept.windows.size() == 1, qPrintable(describe(kept, record)));
        QVERIFY(kept.windows.front().visible);
        QCOMPARE(kept.windows.front().frame, QRect(40, 30, 1500, 900));
        QCOMPARE(kept.windows.front().child, kept.windows.front().client);
        QVERIFY(host->state() != QProcess::NotRunning);

        // The second close goes on to the default handling: the window is
        // destroyed, the engine shut down, and the program ends with 0.
        const Probed closed = wine.probe(kCloseUntilGone);
        QVERIFY2(closed.exitCode == 0, qPrintable(describe(closed, wine.record())));
        QCOMPARE(WineCase::finish(host), 0);
        record = wine.record();
        QCOMPARE(record.count(QStringLiteral("message close top-level=1")), 2);
        QVERIFY(record.contains(QStringLiteral("view-destroy")));
    }

    // The opening frame at 120 and 144 DPI (Wine's LogPixels), truncated
    // toward zero, and on screens smaller than it, where it opens whole,
    // keeping its usual gap from the edges; the title bar's dark mode from
    // "AppsUseLightTheme" (-1: no value), following a change of the mode.
    void openingFrame_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("light");
        QTest::addColumn<QRect>("frame");
        QTest::newRow("120-dark") << QSize(2560, 1600) << 120 << 0 << QRect(12, 12, 1600, 1025);
        QTest::newRow("144-light") << QSize(2560, 1600) << 144 << 1 << QRect(15, 15, 1920, 1230);
        QTest::newRow("1440x900-at-120") << QSize(1440, 900) << 120 << -1 << QRect(12, 12, 1416, 876);
        QTest::newRow("1366x768-at-96") << QSize(1366, 768) << 96 << -1 << QRect(10, 10, 1280, 748);
    }

    void openingFrame()
    {
        QFETCH(QSize, screen);
        QFETCH(int, dpi);
        QFETCH(int, light);
        QFETCH(QRect, frame);
        CaseSettings settings;
        settings.screen = screen;
        settings.dpi = dpi;
        if (light >= 0)
            settings.appsUseLightTheme = light;
        SET_UP_CASE(wine, settings);
        QProcess* host = wine.startHost({});
        QStringList steps{"wait", "visible", kProbeWait, "+", "list", "+"};
        if (light >= 0)
            steps << "theme" << QString::number(1 - light) << "+";
        const Probed shown = wine.probe(steps + kCloseUntilGone);
        QVERIFY2(shown.exitCode == 0 && shown.windows.size() == 1, qPrintable(describe(shown, wine.record())));
        QCOMPARE(shown.dpi, dpi);
        QCOMPARE(shown.windows.front().frame, frame);
        QCOMPARE(WineCase::finish(host), 0);
        QStringList attributes;
        if (light >= 0)
            attributes << QStringLiteral("dwm-attribute top-level 20 %1").arg(light == 0)
                       << QStringLiteral("dwm-attribute top-level 20 %1").arg(light != 0);
        QCOMPARE(linesStartingWith(wine.record(), QStringLiteral("dwm-attribute")), attributes);
    }

    // A second start from the same path (also in other letters' case, and
    // beside another program's window of the same class) ends with 0, and
    // the first window is restored when minimised, shown when kept hidden in
    // the tray, and brought forward; the other program's window is left be.
    void secondStartSamePath_data()
    {
        QTest::addColumn<QString>("firstState");
        QTest::addColumn<QString>("secondStart");
        QTest::newRow("minimised") << QStringLiteral("minimise") << QStringLiteral("plain");
        QTest::newRow("other-letter-case") << QStringLiteral("minimise") << QStringLiteral("other-case");
        QTest::newRow("hidden-in-tray") << QStringLiteral("hide") << QStringLiteral("plain");
        QTest::newRow("beside-another-program") << QStringLiteral("minimise") << QStringLiteral("beside-decoy");
    }

    void secondStartSamePath()
    {
        QFETCH(QString, firstState);
        QFETCH(QString, secondStart);
        SET_UP_CASE(wine, CaseSettings{});
        QProcess* first = wine.startHost({});
        const QString reached = QLatin1String(firstState == QLatin1String("hide") ? "hidden" : "iconic");
        const Probed before = wine.probe({"wait", "visible", kProbeWait, "+", firstState, "+", "wait", reached,
                                          kProbeWait, "+", "list"});
        QVERIFY2(before.exitCode == 0 && before.windows.size() == 1, qPrintable(describe(before, wine.record())));

        const QString program = windowsPath(wine.programPath());
        if (secondStart == QLatin1String("beside-decoy")) {
            // The probe's minimised window of the class comes first in the
            // enumeration; the second start runs from the probe.
            const std::u16string commandLine = (u'"' + program + u'"').toStdU16String();
            const Probed beside = wine.probe({"decoy", "+", "launch", utf16Hex(commandLine), "+", "wait", "normal",
                                              kProbeWait, "+", "list"});
            QVERIFY2(beside.exitCode == 0 && beside.output.contains(QStringLiteral("decoy 1"))
                         && beside.output.contains(QStringLiteral("exit 0")) && beside.windows.size() == 2,
                     qPrintable(describe(beside, wine.record())));
            for (const ProbedWindow& window : beside.windows) {
                if (window.own)
                    QVERIFY2(window.iconic, qPrintable(beside.output));
                else
                    QVERIFY2(window.visible && !window.iconic, qPrintable(beside.output));
            }
        } else {
            QProcess* second = secondStart == QLatin1String("other-case")
                ? wine.startProgram(program.toUpper(), {})
                : wine.startHost({QStringLiteral("--second")});
            QCOMPARE(WineCase::finish(second), 0);
        }
        const Probed after = wine.probe({"wait", "normal", kProbeWait, "+", "list"});
        const QStringList record = wine.record();
        QVERIFY2(after.exitCode == 0 && after.windows.size() == 1, qPrintable(describe(after, record)));
        QVERIFY(after.windows.front().visible);
        QVERIFY(!after.windows.front().iconic);
        QVERIFY(after.windows.front().foreground);
        QCOMPARE(after.windows.front().frame, QRect(10, 10, 1280, 820));
        // The second copy made no engine of its own, and the first runs on.
        QCOMPARE(linesStartingWith(record, QStringLiteral("create ")).size(), 1);
        QVERIFY(first->state() != QProcess::NotRunning);

        const Probed closed = wine.probe(kCloseUntilGone);
        QCOMPARE(closed.exitCode, 0);
        QCOMPARE(WineCase::finish(first), 0);
    }

    // A second start of a copy at another path ends with 0 and leaves the
    // first window as it was.
    void secondStartOtherPath()
    {
        SET_UP_CASE(wine, CaseSettings{});
        QVERIFY2(wine.layOutProgram(QStringLiteral("copy")), qPrintable(wine.failure));
        QProcess* first = wine.startHost({});
        const Probed minimised = wine.probe({"wait", "visible", kProbeWait, "+", "minimise", "+", "wait", "iconic",
                                             kProbeWait});
        QVERIFY2(minimised.exitCode == 0, qPrintable(describe(minimised, wine.record())));

        QProcess* second = wine.startHost({}, QStringLiteral("copy"));
        QCOMPARE(WineCase::finish(second), 0);
        const Probed after = wine.probe({"list"});
        QVERIFY2(after.windows.size() == 1, qPrintable(describe(after, wine.record())));
        // Wine keeps a minimised window the foreground one, so "untouched"
        // is seen as its staying minimised.
        QVERIFY(after.windows.front().iconic);
        QCOMPARE(linesStartingWith(wine.record(), QStringLiteral("create ")).size(), 1);

        const Probed closed = wine.probe(kCloseUntilGone);
        QCOMPARE(closed.exitCode, 0);
        QCOMPARE(WineCase::finish(first), 0);
    }

    // Started from a console program: the host attaches to that console, so
    // the engine's output reaches it; the command line reaches the engine as
    // UTF-8, an argument with an unpaired surrogate as the empty string.
    void startedFromConsole()
    {
        SET_UP_CASE(wine, CaseSettings{});
        std::u16string commandLine = u"\"" + wine.programPath().replace(u'/', u'\\').prepend(u"Z:").toStdU16String()
            + u"\" plain \"中 文\" \U0001F600 ";
        commandLine += char16_t(0xD83D);
        commandLine += u" last";
        QProcess launcher;
        launcher.setProcessEnvironment(wine.environment());
        launcher.start(QStringLiteral(TESSALY_WINE),
                       {wine.folderPath(QStringLiteral("probe.exe")), "console-new", "+", "launch",
                        utf16Hex(commandLine), "+", "console-text"});
        const Probed closed = wine.probe({"wait", "visible", kProbeWait, "+", "close", "+", "wait", "gone",
                                          kProbeWait});
        const QStringList record = wine.record();
        QVERIFY2(closed.exitCode == 0, qPrintable(describe(closed, record)));
        QVERIFY(launcher.waitForFinished(kProcessTimeoutMs));
        const Probed launched = parseProbe(launcher.exitCode(), QString::fromUtf8(launcher.readAllStandardOutput()));
        QVERIFY2(launched.output.contains(QStringLiteral("console-new 1")), qPrintable(launched.output));
        QVERIFY2(launched.output.contains(QStringLiteral("exit 0")), qPrintable(launched.output));
        QVERIFY2(record.contains(QStringLiteral("console written")), qPrintable(record.join(u'\n')));
        QVERIFY2(launched.consoleLines.contains(QStringLiteral("tessaly test engine: output on the console")),
                 qPrintable(launched.output));
        QStringList handed;
        for (const QString& line : linesStartingWith(record, QStringLiteral("argument ")))
            handed << fromHex(line.section(QLatin1Char(' '), 1));
        QCOMPARE(handed, (QStringList{QStringLiteral("plain"), QStringLiteral("中 文"), QStringLiteral("😀"),
                                      QString(), QStringLiteral("last")}));
    }
};

QTEST_GUILESS_MAIN(TestWin32Host)
#include "tst_win32_host.moc"
