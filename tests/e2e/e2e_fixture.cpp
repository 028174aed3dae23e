#include "e2e_fixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>

namespace e2e {

namespace {

const QString kKeyringPassword = QStringLiteral("tessaly-e2e-keyring");

// What the program prints for a QML warning or error: a file position in a
// QML file, a script error, a binding loop, or the toolkit error log line.
const QRegularExpression kQmlProblem(QStringLiteral(
    R"((\.qml:\d+|TypeError|ReferenceError|[Bb]inding loop|^qml: |QQmlComponent|UI toolkit error))"));

void killProcess(qint64 pid)
{
    // kill() gives 0 and negative numbers a wider meaning, such as the caller's whole process
    // group, so a pid that was never set must not get through.
    if (pid > 0)
        ::kill(static_cast<pid_t>(pid), SIGTERM);
}

// The environment of a child, without the test run's Qt, QML, XDG and
// TessalyAi settings (scripts/test runs everything else offscreen).
QProcessEnvironment cleanEnvironment()
{
    // Other variables such as PATH pass through, so helper programs are still found by name. Each
    // caller adds back what its child needs; without that, a child has no display or bus address
    // and cannot reach the desktop on which the tests run.
    QProcessEnvironment env;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& key : system.keys())
        if (!key.startsWith("QT_") && !key.startsWith("QML") && !key.startsWith("XDG_")
            && !key.startsWith("TESSALY_") && !key.startsWith("DBUS_") && key != "DISPLAY")
            env.insert(key, system.value(key));
    return env;
}

}  // namespace

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so it runs at least once, even with a timeout
    // of 0, and once more after the last sleep. A slow condition can overrun the timeout, as it is
    // not interrupted.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Keeps Qt's events flowing during the wait; a network reply, for example, would otherwise
        // never finish.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

// --- XDisplay ---

XDisplay::XDisplay(const QString& display)
{
    const QByteArray name = display.toLocal8Bit();
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(name.constData(), &screenNumber);
    // xcb_connect returns an object even on failure, and that object must be released as well.
    // m_connection stays unset then, and the other methods answer with empty results.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Moves on to the screen that the display name selects: for ":5.1" screenNumber is 1 and the
    // iterator advances once.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    m_root = screens.data->root;
    m_connection = connection;
}

XDisplay::~XDisplay()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

QList<XDisplay::TopLevel> XDisplay::topLevels()
{
    QList<TopLevel> found;
    if (!m_connection)
        return found;
    // The children of the root come in stacking order, the lowest first. Their geometry is
    // relative to the root, so the rectangles are screen coordinates.
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
    if (!tree)
        return found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        TopLevel window;
        window.id = children[i];
        auto* attributes = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window.id), nullptr);
        auto* geometry = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window.id), nullptr);
        // The length is counted in units of four bytes, so 256 reads up to 1024 bytes of the
        // title.
        auto* name = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window.id, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr);
        // A window may vanish between the tree query and these requests; its replies are then null
        // and it is left out. A window without a name reply is kept, with an empty name.
        if (attributes && geometry) {
            window.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            window.rect = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
            if (name)
                window.name = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name)),
                                                xcb_get_property_value_length(name));
            found.append(window);
        }
        std::free(attributes);
        std::free(geometry);
        std::free(name);
    }
    std::free(tree);
    return found;
}

QImage XDisplay::capture(const TopLevel& window)
{
    if (!m_connection || window.rect.isEmpty())
        return {};
    // The root's pixels where the window is: what the screen shows.
    const QRect r = window.rect;
    // The X server refuses an area that reaches beyond the screen; the reply is then null and the
    // result an empty image.
    auto* image = xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, qint16(r.x()), qint16(r.y()),
                      quint16(r.width()), quint16(r.height()), ~0u),
        nullptr);
    if (!image)
        return {};
    QImage picture;
    // Only a reply with four bytes per pixel can be read as RGB32: 800 x 600 needs 1920000 bytes.
    // The QImage merely wraps the reply's memory, so copy() has to come before the free below.
    if (xcb_get_image_data_length(image) >= r.width() * r.height() * 4)
        picture = QImage(xcb_get_image_data(image), r.width(), r.height(), r.width() * 4, QImage::Format_RGB32)
                      .copy();
    std::free(image);
    return picture;
}

bool XDisplay::requestClose(quint32 window)
{
    if (!m_connection)
        return false;
    // Interns the name, creating the atom if the server does not know it yet. A failed request
    // gives XCB_ATOM_NONE.
    const auto atom = [this](const char* name) {
        auto* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, quint16(qstrlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    };
    // The close request that a window manager sends for its close button. The program can react to
    // it, for example by asking first, whereas destroying the window from here would leave it no
    // choice.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events that client selected.
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    // True says that the request was written to the connection, not that the program acted on it.
    return xcb_flush(m_connection) > 0;
}

std::optional<XDisplay::TopLevel> shownWindow(XDisplay& x)
{
    for (const XDisplay::TopLevel& window : x.topLevels())
        if (window.viewable && window.name == QStringLiteral("TessalyAi"))
            return window;
    return std::nullopt;
}

bool plain(const QImage& image)
{
    // No picture counts as plain, so a failed capture is not taken for a drawn window.
    if (image.isNull())
        return true;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // The top byte is masked out because RGB32 carries no meaningful alpha: 0xff202020 and
        // 0x00202020 are the same colour here.
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & 0xffffff) != (first & 0xffffff))
                return false;
    }
    return true;
}

// --- Session ---

Session::Session() = default;

Session::~Session()
{
    killProcess(m_busPid);
}

bool Session::start(QString* error)
{
    // mkpath also makes the parents, so "data" comes into being with "data/keyrings".
    for (const char* sub : {"run", "home", "data/keyrings", "config", "cache", "local", "files"}) {
        if (!QDir().mkpath(path(sub))) {
            *error = QStringLiteral("cannot make %1").arg(sub);
            return false;
        }
    }
    // Owner-only access (0700), which the XDG rules demand of a runtime directory.
    for (const char* sub : {"run", "data", "data/keyrings"})
        QFile::setPermissions(path(sub), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile defaultKeyring(path("data/keyrings/default"));
    // Written before the daemon starts, so that it finds a default keyring already named and need
    // not ask for one. The 5 is the length of "login".
    if (!defaultKeyring.open(QIODevice::WriteOnly) || defaultKeyring.write("login") != 5) {
        *error = QStringLiteral("cannot name the default keyring");
        return false;
    }
    defaultKeyring.close();

    QProcess bus;
    bus.setProcessEnvironment(cleanEnvironment());
    // With --fork the started process exits once the daemon runs in the background, so its end is
    // the sign of success. Both print options write to standard output, the address on the first
    // line and the pid on the second.
    bus.start("dbus-daemon", {"--session", "--fork", "--print-address=1", "--print-pid=1"});
    if (!bus.waitForFinished(10000) || bus.exitCode() != 0) {
        *error = QStringLiteral("dbus-daemon did not start: ") + QString::fromUtf8(bus.readAllStandardError());
        return false;
    }
    const QStringList lines = QString::fromUtf8(bus.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    if (lines.size() < 2) {
        *error = QStringLiteral("dbus-daemon printed no address");
        return false;
    }
    m_busAddress = lines.at(0).trimmed();
    // Set before the keyring is started, so that the destructor ends the bus even when a later
    // step fails.
    m_busPid = lines.at(1).trimmed().toLongLong();

    QProcessEnvironment env = cleanEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", m_busAddress);
    env.insert("XDG_DATA_HOME", path("data"));
    env.insert("XDG_RUNTIME_DIR", path("run"));
    env.insert("HOME", path("home"));
    QProcess keyring;
    keyring.setProcessEnvironment(env);
    keyring.start("gnome-keyring-daemon", {"--unlock", "--components=secrets", "--daemonize",
                                           "--control-directory", path("run/keyring")});
    // The daemon reads the password from standard input up to its end; without closing the channel
    // it would go on waiting.
    keyring.write(kKeyringPassword.toUtf8());
    keyring.closeWriteChannel();
    if (!keyring.waitForFinished(10000)) {
        *error = QStringLiteral("gnome-keyring-daemon did not start");
        return false;
    }
    // The daemon ends with the bus.
    const QString printed = QString::fromUtf8(keyring.readAllStandardOutput());

    // Ready once the Secret Service is on the bus.
    const bool up = waitUntil([&env] {
        QProcess ask;
        ask.setProcessEnvironment(env);
        ask.start("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                "string:org.freedesktop.secrets"});
        // The end of the starting process does not prove that the service has its bus name, so the
        // bus itself is asked until it confirms an owner.
        return ask.waitForFinished(5000) && ask.readAllStandardOutput().contains("boolean true");
    }, 10000);
    if (!up)
        *error = QStringLiteral("the keyring did not come up on the bus: ") + printed;
    return up;
}

std::optional<bool> Session::holdsProgramSecret() const
{
    QProcessEnvironment env = cleanEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", m_busAddress);
    env.insert("XDG_RUNTIME_DIR", path("run"));
    env.insert("HOME", path("home"));
    QProcess search;
    search.setProcessEnvironment(env);
    search.start("secret-tool", {"search", "--all", "server", "TessalyAi"});
    // Nullopt means that the search did not complete, which is different from false, a search that
    // found nothing.
    if (!search.waitForFinished(10000) || search.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    // It prints the items found on standard output (exit code 1: none).
    const QByteArray found = search.readAllStandardOutput() + search.readAllStandardError();
    // Looks for the line with the secret in both channels, since the exit code alone is not
    // consulted.
    return found.contains("secret = ");
}

// --- Program ---

Program::Program(const Session& session, const QString& display, const QString& serverUrl,
                 const QProcessEnvironment& extra)
{
    // Numbers the programs across the whole test run (probe-1, probe-2 and so on), so that two
    // programs in one session do not share a socket.
    static int started = 0;
    m_probeName = session.path(QStringLiteral("run/probe-%1").arg(++started));
    QProcessEnvironment env = cleanEnvironment();
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QTKEYCHAIN_BACKEND", "libsecret");
    env.insert("LC_ALL", "C.UTF-8");
    env.insert("DBUS_SESSION_BUS_ADDRESS", session.busAddress());
    env.insert("XDG_RUNTIME_DIR", session.path("run"));
    env.insert("HOME", session.path("home"));
    env.insert("XDG_CONFIG_HOME", session.path("config"));
    env.insert("XDG_DATA_HOME", session.path("data"));
    env.insert("XDG_CACHE_HOME", session.path("cache"));
    env.insert("LOCALAPPDATA", session.path("local"));
    env.insert("TESSALY_TEST_SERVER_BASE_URL", serverUrl);
    env.insert("TESSALY_TEST_PROBE", m_probeName);
    // Inserted last, so a test can override any of the values above.
    env.insert(extra);
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    // Does not wait for the start; launch() waits for the window, and ask() gives empty answers
    // until the probe can be reached.
    m_process.start(QStringLiteral(TESSALY_BINARY_DIR "/TessalyAi"), {});
}

Program::~Program()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString Program::errors()
{
    // Reading empties the process buffer, so the text is collected in m_log and each call returns
    // everything printed so far.
    m_log += QString::fromUtf8(m_process.readAllStandardError());
    return m_log;
}

QStringList Program::qmlProblems()
{
    QStringList found;
    // Matched line by line, which lets the pattern's "^qml: " apply to each line and not just to
    // the start of the log. A line with "Main.qml:42" is a hit through its file position.
    for (const QString& line : errors().split('\n'))
        if (kQmlProblem.match(line).hasMatch())
            found.append(line);
    return found;
}

// Sends one JSON object as a line and reads one line back. Every failure gives an empty object,
// which the callers turn into an empty list or false; a poll therefore simply tries again.
QJsonObject Program::ask(const QJsonObject& request)
{
    if (m_process.state() != QProcess::Running)
        return {};
    // The connection is kept between requests. It is made anew on the first one and after a
    // failure.
    if (m_probe.state() != QLocalSocket::ConnectedState) {
        m_probe.abort();
        m_probe.connectToServer(m_probeName);
        if (!m_probe.waitForConnected(1000))
            return {};
    }
    m_probe.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    QDeadlineTimer deadline(5000);
    while (!m_probe.canReadLine()) {
        // The remaining time is passed on, so a reply that arrives in pieces still has five
        // seconds in total, not five for each piece.
        if (deadline.hasExpired() || !m_probe.waitForReadyRead(int(deadline.remainingTime()))) {
            // Drops the connection, because a late reply would otherwise be read as the answer to
            // the next request.
            m_probe.abort();
            return {};
        }
    }
    return QJsonDocument::fromJson(m_probe.readLine()).object();
}

QList<Item> Program::find(const Find& what)
{
    // Properties reach Item::props only if they are named in what.props; asking for any other
    // value later gives an undefined one.
    QJsonObject request{{"op", "find"}, {"match", what.match}, {"exact", what.exact},
                        {"class", what.className}, {"props", QJsonArray::fromStringList(what.props)}};
    QList<Item> items;
    // An unanswered request looks the same as no match: both give an empty list.
    for (const QJsonValue& value : ask(request).value("items").toArray()) {
        const QJsonObject o = value.toObject();
        Item item;
        item.className = o.value("class").toString();
        item.text = o.value("text").toString();
        item.name = o.value("name").toString();
        item.tooltip = o.value("tooltip").toString();
        item.objectName = o.value("objectName").toString();
        item.rect = QRect(o.value("x").toInt(), o.value("y").toInt(), o.value("w").toInt(), o.value("h").toInt());
        item.enabled = o.value("enabled").toBool();
        item.focus = o.value("focus").toBool();
        item.props = o.value("props").toObject();
        items.append(item);
    }
    return items;
}

bool Program::grab(const QString& path)
{
    return ask({{"op", "grab"}, {"path", path}}).value("saved").toBool();
}

QList<QPair<QString, qint64>> Program::screens()
{
    QList<QPair<QString, qint64>> screens;
    for (const QJsonValue& value : ask({{"op", "screens"}}).value("screens").toArray()) {
        const QJsonObject o = value.toObject();
        // The time travels as a string because a JSON number read as a double is exact only up to
        // 2^53.
        screens.append({o.value("screen").toString(), o.value("frameNs").toString().toLongLong()});
    }
    return screens;
}

QList<Window> Program::windows()
{
    QList<Window> windows;
    for (const QJsonValue& value : ask({{"op", "windows"}}).value("windows").toArray()) {
        const QJsonObject o = value.toObject();
        // Filled by position, so the order here must follow the order of the fields in Window.
        windows.append({o.value("title").toString(), o.value("class").toString(), o.value("id").toString(),
                        QRect(o.value("x").toInt(), o.value("y").toInt(), o.value("w").toInt(),
                              o.value("h").toInt()),
                        o.value("visible").toBool(), o.value("active").toBool()});
    }
    return windows;
}

// --- Harness ---

Harness::~Harness()
{
    // The programs go first, since they use the session, the server and the display; the display
    // goes last.
    m_programs.clear();
    m_session.reset();
    m_standin.stop();
    stopDisplay();
}

void Harness::stopDisplay()
{
    if (m_xvfb.state() != QProcess::NotRunning) {
        m_xvfb.terminate();
        // Gives Xvfb five seconds to end by itself before it is killed.
        if (!m_xvfb.waitForFinished(5000)) {
            m_xvfb.kill();
            m_xvfb.waitForFinished(2000);
        }
    }
}

bool Harness::startDisplay(QString* error)
{
    // Xvfb picks a free display and writes its number on our pipe.
    m_xvfb.setProcessEnvironment(cleanEnvironment());
    const QString screen = QStringLiteral("%1x%2x24").arg(m_screenSize.width()).arg(m_screenSize.height());
    // The 1 after -displayfd is standard output, which QProcess reads. A screen size of 1280 by
    // 800 is passed as "1280x800x24".
    m_xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp"});
    QByteArray number;
    const bool up = waitUntil([this, &number] {
        number += m_xvfb.readAllStandardOutput();
        // Waits for the line end, as the number may come in parts: "9" followed by "9\n" is
        // display :99, not :9. If Xvfb ends early, the wait ends too and the missing number is
        // reported.
        return number.contains('\n') || m_xvfb.state() == QProcess::NotRunning;
    }, 20000);
    if (!up || number.trimmed().isEmpty()) {
        *error = QStringLiteral("Xvfb did not start: ") + QString::fromUtf8(m_xvfb.readAllStandardError());
        return false;
    }
    m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    return true;
}

bool Harness::restartDisplay(const QSize& screen, QString* error)
{
    m_programs.clear();
    stopDisplay();
    m_screenSize = screen;
    return startDisplay(error);
}

bool Harness::startOnce(QString* error, const testsupport::StandinOptions& standin)
{
    if (!startDisplay(error))
        return false;
    if (!m_standin.start(standin)) {
        *error = m_standin.error();
        return false;
    }
    return true;
}

bool Harness::beginCase(QString* error)
{
    m_programs.clear();
    m_standin.reset();
    m_standin.clearLog();
    m_session = std::make_unique<Session>();
    return m_session->start(error);
}

void Harness::endCase()
{
    QStringList problems;
    for (auto& program : m_programs) {
        // Gives output that is still on its way a short chance to arrive before the log is
        // searched.
        program->process().waitForReadyRead(50);
        problems += program->qmlProblems();
        // A process ended by a signal is reported as CrashExit, and quit() ends the program with
        // SIGTERM. `asked` keeps such an expected end from counting as a crash.
        if (!program->asked && program->process().state() == QProcess::NotRunning
            && program->process().exitStatus() == QProcess::CrashExit)
            problems += QStringLiteral("the program crashed");
        // The program's own output, for a failing case (or with E2E_VERBOSE=1).
        if (QTest::currentTestFailed() || qEnvironmentVariableIntValue("E2E_VERBOSE"))
            qInfo("program output:\n%s", qPrintable(program->errors()));
    }
    // Has to come before the programs are cleared, because the running program makes the picture.
    if (QTest::currentTestFailed() && program())
        screenshot(QString::fromLatin1(QTest::currentTestFunction()));
    m_programs.clear();
    m_session.reset();
    // QFAIL returns from the function, so it stands after the cleanup.
    if (!problems.isEmpty())
        QFAIL(qPrintable(QStringLiteral("the program printed QML problems or crashed:\n") + problems.join('\n')));
}

Program* Harness::start(const QProcessEnvironment& extra)
{
    // Harness owns the program. The pointer stays good while further programs are added, but not
    // after beginCase(), endCase() or restartDisplay().
    m_programs.push_back(std::make_unique<Program>(*m_session, m_display, m_standin.baseUrl(), extra));
    return m_programs.back().get();
}

Program* Harness::launch()
{
    Program* started = start();
    const bool up = waitUntil([started] {
        for (const Window& window : started->windows())
            if (window.visible && window.rect.width() > 0)
                return true;
        // A program that has ended will show no window, so the wait stops at once; the state check
        // below then reports the failure.
        return started->process().state() == QProcess::NotRunning;
    }, 30000);
    if (!up || started->process().state() != QProcess::Running || !waitForWindow(QString(), 10000)) {
        qWarning("the program did not show its window: %s", qPrintable(started->errors()));
        // The failed program stays in the list, so endCase() still reports what it printed.
        return nullptr;
    }
    return started;
}

bool Harness::quit(Program* program)
{
    // Set before the signal, so that endCase() does not take the end for a crash.
    program->asked = true;
    program->process().terminate();
    return program->process().waitForFinished(15000);
}

std::optional<Item> Harness::askToClose(Program* program)
{
    XDisplay x(m_display);
    const std::optional<XDisplay::TopLevel> window = shownWindow(x);
    if (!window || !x.requestClose(window->id))
        return std::nullopt;
    // The close request leads to a question with a button for leaving. The button is returned, not
    // clicked, so the test decides whether to go on; `asked` is set only once the button is there.
    std::optional<Item> exit = waitSettled(Find{QStringLiteral("直接退出"), true, QStringLiteral("Button")});
    if (exit)
        program->asked = true;
    return exit;
}

std::optional<Item> Harness::waitFor(const Find& what, int timeoutMs)
{
    std::optional<Item> found;
    waitUntil([&] {
        // With several matches the first one counts.
        if (const QList<Item> items = program()->find(what); !items.isEmpty())
            found = items.constFirst();
        return found.has_value();
    }, timeoutMs);
    if (!found)
        qWarning("not shown: \"%s\"", qPrintable(what.match));
    return found;
}

bool Harness::waitGone(const Find& what, int timeoutMs)
{
    return waitUntil([&] { return program()->find(what).isEmpty(); }, timeoutMs);
}

std::optional<Window> Harness::waitForWindow(const QString& className, int timeoutMs)
{
    std::optional<Window> shown;
    waitUntil([&] {
        // The loop does not stop at the first hit, so with several matching windows the last one
        // in the list is taken.
        for (const Window& window : program()->windows())
            if (window.className.contains(className) && window.visible && window.rect.width() > 0)
                shown = window;
        return shown.has_value();
    }, timeoutMs);
    if (!shown) {
        qWarning("no window of class %s", qPrintable(className));
        return std::nullopt;
    }
    if (!shown->active)
        xdotool({"windowfocus", "--sync", shown->id});
    // The window is looked up again by its id, because `shown` is a copy from before the focus
    // change. That copy is also what the caller gets, so its `active` field may still be false.
    const bool active = waitUntil([&] {
        for (const Window& window : program()->windows())
            if (window.id == shown->id && window.active)
                return true;
        return false;
    }, 5000);
    if (!active)
        qWarning("the window of class %s does not take the keyboard", qPrintable(className));
    return active ? shown : std::nullopt;
}

bool Harness::xdotool(const QStringList& args)
{
    QProcess tool;
    QProcessEnvironment env = cleanEnvironment();
    env.insert("DISPLAY", m_display);
    tool.setProcessEnvironment(env);
    // The arguments go to the tool as a list, without a shell, so quotes and spaces in typed text
    // need no escaping.
    tool.start("xdotool", args);
    const bool ok = tool.waitForFinished(10000) && tool.exitCode() == 0;
    if (!ok)
        qWarning("xdotool %s failed: %s", qPrintable(args.join(' ')), tool.readAllStandardError().constData());
    return ok;
}

void Harness::click(const QPoint& at)
{
    xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

std::optional<Item> Harness::waitSettled(const Find& what, int timeoutMs)
{
    // Shown at the same place for a moment, as a person sees a target before
    // clicking it: no scrolling, animation or later layout pass (a finished
    // reply's blocks measured anew, a picture loaded) moves it any more.
    constexpr qint64 kStillMs = 250;
    std::optional<Item> last;
    std::optional<Item> settled;
    QElapsedTimer still;
    waitUntil([&] {
        const QList<Item> items = program()->find(what);
        if (items.isEmpty()) {
            last.reset();
            return false;
        }
        // First seen at 0 ms and moved at 40 ms, an item restarts the timer at 40 and settles from
        // 290 ms on. If it disappears in between, `last` is cleared and the count begins again.
        if (!last || last->rect != items.constFirst().rect)
            still.start();
        else if (still.elapsed() >= kStillMs)
            settled = items.constFirst();
        last = items.constFirst();
        return settled.has_value();
    }, timeoutMs);
    if (!settled)
        qWarning("not shown at rest: \"%s\"", qPrintable(what.match));
    return settled;
}

bool Harness::click(const Find& what)
{
    const std::optional<Item> item = waitSettled(what);
    if (!item)
        return false;
    // True means that the click was sent; what it set off has to be awaited separately.
    click(item->center());
    return true;
}

void Harness::type(const QString& text)
{
    // The "--" ends the options, so text that begins with a dash is typed and not read as one.
    xdotool({"type", "--delay", "8", "--", text});
}

void Harness::key(const QString& keys)
{
    xdotool({"key", "--delay", "20", keys});
}

void Harness::scroll(const QPoint& at, int steps)
{
    // X11 reports the wheel as buttons, 4 for up and 5 for down: steps of 3 turn it down three
    // notches, -3 up three.
    xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "click",
             "--repeat", QString::number(qAbs(steps)), "--delay", "30", steps > 0 ? "5" : "4"});
}

bool Harness::send(const QString& text)
{
    if (!fill(Find{"composerField", true}, text))
        return false;
    return clickWhenEnabled(Find{"sendButton", true});
}

bool Harness::approve()
{
    // The choice is clicked first, then the confirmation as soon as it is enabled.
    if (!click(Find{"approvalChoice_0_approve", true}))
        return false;
    return clickWhenEnabled(Find{"approvalConfirm", true});
}

bool Harness::clickWhenEnabled(const Find& what)
{
    const std::optional<Item> item = waitFor(what);
    // Being shown is not enough, since a disabled button would ignore the click; the item is
    // fetched again on each poll to see its current state.
    const bool ready = item && waitUntil([&] {
        const QList<Item> items = program()->find(what);
        return !items.isEmpty() && items.constFirst().enabled;
    });
    if (ready)
        click(item->center());
    return ready;
}

bool Harness::fill(const Find& what, const QString& text)
{
    // A click that lands while the screen still moves in may miss: clicked
    // again until the keyboard is in the field.
    bool focused = false;
    for (int attempt = 0; attempt < 3 && !focused; ++attempt) {
        const std::optional<Item> field = waitFor(what);
        if (!field)
            return false;
        click(field->center());
        focused = waitUntil([&] {
            for (const Item& item : program()->find(what))
                if (item.focus)
                    return true;
            return false;
        }, 2000);
    }
    if (!focused) {
        qWarning("no keyboard focus in \"%s\"", qPrintable(what.match));
        return false;
    }
    // Selects and deletes what the field holds, so the text replaces it and is not added to it.
    key("ctrl+a");
    key("BackSpace");
    type(text);
    return true;
}

std::optional<Item> Harness::scrollTo(const Find& what, const Find& area)
{
    const std::optional<Item> scroller = waitFor(area);
    if (!scroller)
        return std::nullopt;
    for (int step = 0; step < 30; ++step) {
        // Looked for before each scroll, so an item already there causes no movement. The wheel
        // turns only downwards, at most 30 times 3 notches; an item above the current position is
        // not reached.
        if (!program()->find(what).isEmpty())
            return waitSettled(what);
        scroll(scroller->center(), 3);
    }
    qWarning("not found by scrolling: \"%s\"", qPrintable(what.match));
    return std::nullopt;
}

void Harness::drag(const QPoint& from, const QPoint& to)
{
    xdotool({"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"});
    // Moves in eight steps, so the program sees a movement and not a jump. The step is rounded to
    // whole pixels: over 107 pixels it is 13, which gives 104 after eight, so the last move goes
    // to `to` itself.
    const QPoint step = (to - from) / 8;
    for (int i = 1; i <= 8; ++i) {
        const QPoint at = i == 8 ? to : from + step * i;
        xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())});
    }
    xdotool({"mouseup", "1"});
}

bool Harness::turnOver()
{
    return waitUntil([this] {
        // The end of a turn is read from the send button's icon, whose "name" property has to be
        // requested to appear in the answer.
        const QList<Item> icons = program()->find(Find{"sendIcon", true, {}, {"name"}});
        return !icons.isEmpty() && icons.constFirst().props.value("name").toString() == "arrow_up";
    });
}

QString Harness::sentOnChat()
{
    QString sent;
    // Joins the text frames of the chat socket in log order without a separator, so a text sent in
    // pieces comes out whole.
    for (const QJsonValue& frame : m_standin.frameLog())
        if (frame["socket"].toString() == "chat" && frame["event"].toString() == "text")
            sent += frame["data"].toString();
    return sent;
}

bool Harness::signIn(bool staySignedIn)
{
    if (!fill(Find{"account", true}, "demo") || !fill(Find{"password", true}, "demo1234"))
        return false;
    // The local slider check, where the sign-in options ask for it.
    if (const QList<Item> sliders = program()->find(Find{"captcha-slider", true}); !sliders.isEmpty()) {
        const QRect r = sliders.constFirst().rect;
        // Starts a little inside the left edge and ends beyond the right one, so that the handle
        // reaches its stop: a slider at x 100 with width 300 is dragged from 108 to 403.
        drag(QPoint(r.left() + 8, r.center().y()), QPoint(r.right() + 4, r.center().y()));
        if (!waitFor(Find{"已验证", true}))
            return false;
    }
    const std::optional<Item> keep = waitFor(Find{"keepSignedIn", true, {}, {"checked"}});
    if (!keep)
        return false;
    // The box is a toggle, so it is clicked only when its state differs from the wanted one.
    if (keep->props.value("checked").toBool() != staySignedIn)
        click(keep->center());
    if (!click(Find{"submit", true}))
        return false;
    if (!waitFor(Find{"workspace", true}, 30000))
        return false;
    // The workspace can be visible while its first requests still run; waiting for them here keeps
    // them from mixing with those of the test.
    m_standin.waitForSignInLoads();
    return true;
}

bool Harness::navigate(const QString& destination)
{
    // The account page is opened through the user tile and awaited. For other destinations the
    // method returns right after the click, so the caller waits for the page.
    if (destination == "account")
        return click(Find{"userTile", true}) && waitFor(Find{"accountScroll", true});
    return click(Find{"destination-" + destination, true});
}

bool Harness::waitForStoredSession(bool stored, int timeoutMs)
{
    // A search that fails gives nullopt, which equals neither true nor false, so the polling goes
    // on until there is a real answer.
    const bool reached = waitUntil([&] { return m_session->holdsProgramSecret() == stored; }, timeoutMs);
    if (!reached)
        qWarning(stored ? "the session was not stored" : "the stored session was not deleted");
    return reached;
}

bool Harness::waitForQuiet(int quietMs, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // No log has the size -1, so the first pass counts as a change and starts the quiet period.
    qsizetype seen = -1;
    QDeadlineTimer quiet(quietMs);
    while (!deadline.hasExpired()) {
        const qsizetype now = m_standin.requestLog().size();
        // Each change in the log's size restarts the period: with quietMs 500 and a last request
        // after 300 ms, the result comes at about 800 ms.
        if (now != seen) {
            seen = now;
            quiet.setRemainingTime(quietMs);
        } else if (quiet.hasExpired()) {
            return true;
        }
        // A condition that is never met makes a pause of about 100 ms in which Qt events are still
        // handled.
        waitUntil([] { return false; }, 100);
    }
    return false;
}

QByteArray Harness::serverBytes(const QString& path)
{
    const QString token = m_standin.control("POST", "/_standin/token", QJsonObject{{"username", "demo"}})
                              .toObject().value("token").toString();
    QNetworkAccessManager client;
    QNetworkRequest request(QUrl(m_standin.baseUrl() + path));
    request.setSslConfiguration(testsupport::Standin::trustedTls());
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply* reply = client.get(request);
    waitUntil([reply] { return reply->isFinished(); });
    // A failed request gives the same empty result as an empty file.
    const QByteArray bytes = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    delete reply;
    return bytes;
}

void Harness::script(const QString& method, const QString& path, const QJsonArray& responses, bool repeat)
{
    m_standin.control("POST", "/_standin/script",
                      QJsonObject{{"method", method}, {"path", path}, {"responses", responses}, {"repeat", repeat}});
}

QJsonArray Harness::requests(const QString& method, const QString& pathGlob)
{
    const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(
        pathGlob, QRegularExpression::UnanchoredWildcardConversion));
    const QRegularExpression anchored(QRegularExpression::anchoredPattern(pattern.pattern()));
    QJsonArray out;
    for (const QJsonValue& entry : m_standin.requestLog()) {
        const QJsonObject o = entry.toObject();
        if (o.value("method").toString() == method && anchored.match(o.value("path").toString()).hasMatch())
            out.append(o);
    }
    return out;
}

void Harness::screenshot(const QString& name)
{
    if (!program())
        return;
    // The path goes to the program, which writes the picture itself; the text list below is
    // written by the test process.
    program()->grab(QStringLiteral(TESSALY_SCREENS_DIR "/e2e-%1.png").arg(name));
    // And what the probe sees, item by item.
    QFile list(QStringLiteral(TESSALY_SCREENS_DIR "/e2e-%1.txt").arg(name));
    if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    for (const Item& item : program()->find({}))
        list.write(QStringLiteral("%1 \"%2\" name=\"%3\" tip=\"%4\" text=\"%5\" at %6,%7 %8x%9%10\n")
                       .arg(item.className, item.objectName, item.name, item.tooltip, item.text)
                       .arg(item.rect.x()).arg(item.rect.y()).arg(item.rect.width()).arg(item.rect.height())
                       .arg(item.enabled ? "" : " disabled")
                       .toUtf8());
}

bool carries(const QJsonObject& request, const QByteArray& bytes)
{
    // Compares decoded bytes, so differences in the base64 text do not matter. `bytes` should not
    // be empty, because a part without content also decodes to nothing.
    for (const QJsonValue& part : request.value("parts").toArray())
        if (QByteArray::fromBase64(part["content_base64"].toString().toLatin1()) == bytes)
            return true;
    return false;
}

void Case::initTestCase()
{
    QString error;
    // Qt Test calls this once before the first test function, so m_standinOptions must be set by
    // then, for example in the constructor.
    QVERIFY2(h.startOnce(&error, m_standinOptions), qPrintable(error));
}

void Case::init()
{
    QString error;
    QVERIFY2(h.beginCase(&error), qPrintable(error));
    // Each check returns from init() on failure, so no sign-in is tried without a window.
    if (m_signedIn) {
        QVERIFY(h.launch());
        QVERIFY(h.signIn());
    }
}

}  // namespace e2e
