/*
 * Runs AppLog against real files: a test points LOCALAPPDATA at a folder of its own under one
 * temporary root, calls AppLog, then reads the day's log file back and compares its lines. Qt Test
 * runs the private slots in the order they are declared, and AppLog keeps its state for the whole
 * process, so the test of a write before AppLog::init has to stay first. The slot init() is no
 * test but Qt Test's hook before each one, and is not to be confused with AppLog::init(). Helpers
 * at the top build the expected file name and split the file into lines.
 */
#include "core/app_log.h"
#include "support/fakes.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Gives, for 5 March 2024, "app-20240305.log"; the date is the local one.
QString todaysName()
{
    return QStringLiteral("app-") + QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))
        + QStringLiteral(".log");
}

// A file that cannot be opened reads as empty, so a missing log shows up as a wrong line count in
// the caller.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The text after the last line break is empty and is dropped: "a\nb\n" counts as two lines, and an
// empty file as none.
QStringList linesOf(const QByteArray& bytes)
{
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Accepts both stamp lengths, ".042 " and ".042007 ", and needs the space after them; what follows
// the space is left to the tests.
const QRegularExpression kStamp(QStringLiteral(
    "^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}(\\d{3})? "));

}  // namespace

class TestAppLog : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_base;  // the LOCALAPPDATA of the current test

    QString logDir() const { return m_base + QStringLiteral("/TessalyAi/logs"); }
    QString logFile() const { return logDir() + QLatin1Char('/') + todaysName(); }

private slots:
    // Runs first: nothing has called init in this process yet.
    void writeBeforeInitDoesNothing()
    {
        m_base = m_root.path() + QStringLiteral("/before");
        qputenv("LOCALAPPDATA", m_base.toUtf8());
        // No file is open yet, so write() has nowhere to put the text. Checking the base folder
        // and not the log file also catches a folder made on the way.
        QVERIFY(AppLog::currentFile().isEmpty());
        AppLog::write(QStringLiteral("update failed: early"));
        QVERIFY(!QFileInfo::exists(m_base));
    }

    // Runs before each test and each data row. The log's name is the same all day, so without a
    // new folder per run the lines and ".old" files of one row would turn up in the next. The
    // first test gets a folder here too and then replaces it with its own.
    void init()
    {
        static int n = 0;
        m_base = m_root.path() + QStringLiteral("/case%1").arg(++n);
        qputenv("LOCALAPPDATA", m_base.toUtf8());
    }

    void initCreatesFolderAndWritesStartLine()
    {
        // The base folder is missing at this point, so init() has to create the whole path down to
        // "logs".
        QVERIFY(!QFileInfo::exists(m_base));
        AppLog::init();
        QCOMPARE(AppLog::dir(), logDir());
        QCOMPARE(AppLog::currentFile(), logFile());
        const QStringList lines = linesOf(readAll(logFile()));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(kStamp.match(lines[0]).hasMatch(), qPrintable(lines[0]));
#if defined(Q_OS_WIN)
        // The version and platform are written out here, so a change of the program's version has
        // to be made in these literals too.
        QVERIFY(lines[0].endsWith(QStringLiteral(" 启动 v2.5.2 (windows)")));
#elif defined(Q_OS_LINUX)
        QVERIFY(lines[0].endsWith(QStringLiteral(" 启动 v2.5.2 (linux)")));
#endif
        // The stamp holds no space, so cutting after the first space leaves the start text whole,
        // with the spaces inside it.
        QCOMPARE(lines[0].mid(lines[0].indexOf(QLatin1Char(' ')) + 1), AppLog::startLine());
    }

    void rotationAtStart_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("earlierOld");
        QTest::addColumn<bool>("rotates");
        // 2 * 1024 * 1024 is 2097152. A file of exactly that size is still appended to; 2097153 is
        // the first size that moves aside.
        QTest::newRow("exactly 2 MiB stays") << qint64(2097152) << false << false;
        QTest::newRow("exactly 2 MiB stays, old kept") << qint64(2097152) << true << false;
        QTest::newRow("one byte over moves aside") << qint64(2097153) << false << true;
        QTest::newRow("one byte over replaces earlier old") << qint64(2097153) << true << true;
        QTest::newRow("small file stays") << qint64(10) << false << false;
    }
    void rotationAtStart()
    {
        QFETCH(qint64, size);
        QFETCH(bool, earlierOld);
        QFETCH(bool, rotates);
        QVERIFY(QDir().mkpath(logDir()));
        // The filler has no line break at its end, which decides how the kept file is checked
        // below.
        const QByteArray previous(size, 'x');
        writeFile(logFile(), previous);
        const QString old = logFile() + QStringLiteral(".old");
        if (earlierOld)
            writeFile(old, QByteArray("earlier old file\n"));

        AppLog::init();
        QCOMPARE(AppLog::currentFile(), logFile());
        const QByteArray now = readAll(logFile());
        if (rotates) {
            // Equal to the whole previous content, so in the row with an earlier ".old" that one
            // was replaced and not added to.
            QCOMPARE(readAll(old), previous);
            const QStringList lines = linesOf(now);
            QCOMPARE(lines.size(), 1);
            QVERIFY(lines[0].endsWith(AppLog::startLine()));
        } else {
            // The start line follows the last 'x' directly, on the same line, so the file is
            // checked by its beginning and its end instead of by lines.
            QVERIFY(now.startsWith(previous));
            QVERIFY(now.endsWith((AppLog::startLine() + QLatin1Char('\n')).toUtf8()));
            if (earlierOld)
                QCOMPARE(readAll(old), QByteArray("earlier old file\n"));
            else
                QVERIFY(!QFileInfo::exists(old));
        }
    }

    void oldNameThatCannotBeReplacedTurnsLoggingOff()
    {
        // A ".old" that is a non-empty folder cannot be removed, so the big
        // file cannot move aside: the run goes on without a log.
        QVERIFY(QDir().mkpath(logFile() + QStringLiteral(".old/inside")));
        // The log folder exists already: making ".old/inside" created it on the way.
        writeFile(logFile(), QByteArray(2097153, 'x'));
        AppLog::init();
        QVERIFY(AppLog::currentFile().isEmpty());
        AppLog::write(QStringLiteral("update failed: x"));
        // An unchanged size shows that neither the start line of init() nor the later message was
        // added.
        QCOMPARE(QFileInfo(logFile()).size(), qint64(2097153));
    }

    // A second init() on the same day opens the same file and adds to it: start line, message,
    // start line. The Chinese text also checks that the file is written as UTF-8, since linesOf
    // decodes it so.
    void sameDayStartsAppend()
    {
        AppLog::init();
        AppLog::write(QStringLiteral("update check failed: 连接暂时未完成"));
        AppLog::init();
        const QStringList lines = linesOf(readAll(logFile()));
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].endsWith(AppLog::startLine()));
        QVERIFY(lines[1].endsWith(QStringLiteral(" update check failed: 连接暂时未完成")));
        QVERIFY(lines[2].endsWith(AppLog::startLine()));
        for (const QString& line : lines)
            QVERIFY2(kStamp.match(line).hasMatch(), qPrintable(line));
    }

    // A failure the program goes on without is no line of the log (which
    // holds the start, toolkit errors and update failures only): it is
    // printed to the console, folded to one bounded line.
    void ignoredFailureOnlyPrints_data()
    {
        // Selects what is thrown: 0 an exception whose text has a line break and indentation,
        // which become one space; 1 an int, which carries no text; 2 a text of 400 characters, cut
        // to 300 plus the ellipsis.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("standard exception, folded to one line")
            << 0 << QStringLiteral("ignored failure in loading models: first second");
        QTest::newRow("anything else") << 1 << QStringLiteral("ignored failure in loading models: unknown failure");
        QTest::newRow("long text is cut")
            << 2 << QStringLiteral("ignored failure in loading models: ") + QString(300, QLatin1Char('x'))
                    + QStringLiteral("…");
    }

    void ignoredFailureOnlyPrints()
    {
        QFETCH(int, kind);
        QFETCH(QString, expected);
        AppLog::init();
        try {
            if (kind == 0)
                throw std::runtime_error("first\n  second");
            if (kind == 1)
                throw 42;
            throw std::runtime_error(std::string(400, 'x'));
        } catch (...) {
            // This is the check of the printed text: Qt Test fails the test if the announced
            // message does not come. It has to be set up before the call.
            QTest::ignoreMessage(QtInfoMsg, qPrintable(expected));
            // Called inside the handler because it gets only the name of the activity; the
            // exception is the one being handled.
            AppLog::ignored("loading models");
        }
        const QStringList lines = linesOf(readAll(logFile()));
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines[0].endsWith(AppLog::startLine()));
    }

    void uncreatableFolderLeavesLoggingOff()
    {
        // LOCALAPPDATA below a regular file: the folder cannot be created.
        QVERIFY(QDir().mkpath(m_root.path()));
        // A sibling of the test's folder, used as LOCALAPPDATA in place of the one init() set.
        const QString blocker = m_base + QStringLiteral("-file");
        writeFile(blocker, "not a folder");
        qputenv("LOCALAPPDATA", blocker.toUtf8());
        AppLog::init();
        QVERIFY(AppLog::currentFile().isEmpty());
        AppLog::write(QStringLiteral("update failed: x"));
        QCOMPARE(readAll(blocker), QByteArray("not a folder"));
    }

    void lineFormat_data()
    {
        // Microseconds within the millisecond: 0 leaves them out, other values are padded to three
        // digits, so 42 ms and 7 give ".042007".
        QTest::addColumn<int>("micros");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no microseconds") << 0 << QStringLiteral("2024-03-05T07:08:09.042 启动");
        QTest::newRow("microseconds") << 7 << QStringLiteral("2024-03-05T07:08:09.042007 启动");
        QTest::newRow("three digits") << 999 << QStringLiteral("2024-03-05T07:08:09.042999 启动");
    }
    void lineFormat()
    {
        QFETCH(int, micros);
        QFETCH(QString, expected);
        const QDateTime t(QDate(2024, 3, 5), QTime(7, 8, 9, 42));
        QCOMPARE(AppLog::formatLine(t, micros, QStringLiteral("启动")), expected);
    }

    void folderFallsBackWhenUnsetOrEmpty()
    {
        // Test mode moves the standard data folder away from the user's own. It has to be on
        // before the expected path is worked out, and stay on while dir() is asked.
        QStandardPaths::setTestModeEnabled(true);
        const QString expected = QDir::cleanPath(
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + QStringLiteral("/TessalyAi/logs"));
        qunsetenv("LOCALAPPDATA");
        QCOMPARE(AppLog::dir(), expected);
        // A variable that is set but empty counts like one that is not set.
        qputenv("LOCALAPPDATA", QByteArray());
        QCOMPARE(AppLog::dir(), expected);
        QStandardPaths::setTestModeEnabled(false);
    }

    // The fakes record what would have been started: on Windows explorer.exe with the path in
    // native separators, elsewhere a file URL handed to the opener.
    void openDirShowsFolderWithoutCreatingIt()
    {
        testsupport::FakeProcessLauncher launcher;
        testsupport::FakeUrlOpener opener;
        opener.result = false;  // a failure is swallowed
        AppLog::openDir(launcher, opener);
#if defined(Q_OS_WIN)
        QCOMPARE(launcher.detached.size(), 1);
        QCOMPARE(launcher.detached[0].program, QStringLiteral("explorer.exe"));
        QCOMPARE(launcher.detached[0].arguments, QStringList{QDir::toNativeSeparators(logDir())});
#else
        QCOMPARE(opener.opened, QList<QUrl>{QUrl::fromLocalFile(logDir())});
        QVERIFY(launcher.detached.isEmpty());
#endif
        // AppLog::init() is not called in this test, so a folder found here could only come from
        // openDir().
        QVERIFY(!QFileInfo::exists(logDir()));
    }
};

QTEST_GUILESS_MAIN(TestAppLog)
#include "tst_app_log.moc"
