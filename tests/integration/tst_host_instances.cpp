// The real TessalyAi program started twice (offscreen, with a private runtime
// folder): the second start hands over to the first and ends with 0, and a
// root view that does not load, or no display at all, ends the program with 1.
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString kBroughtForward = QStringLiteral("TessalyAi: a second start brought the window forward");

// Runs the program in its own folders, so it never meets the person's
// running copy or their settings.
class Program {
public:
    explicit Program(const QString& runtimeDir, const QString& home, QProcessEnvironment extra = {},
                     const QStringList& unset = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtimeDir);
        env.insert("HOME", home);
        env.insert("XDG_CONFIG_HOME", home + "/config");
        env.insert("XDG_DATA_HOME", env.value("XDG_DATA_HOME", home + "/data"));
        env.insert("LOCALAPPDATA", home + "/local");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        for (const QString& key : extra.keys())
            env.insert(key, extra.value(key));
        for (const QString& key : unset)
            env.remove(key);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(QStringLiteral(TESSALY_BINARY_DIR "/TessalyAi"), {});
    }
    ~Program()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // Everything it has written to stderr so far.
    QString errors()
    {
        log += QString::fromUtf8(process.readAllStandardError());
        return log;
    }

    QProcess process;
    QString log;
};

}  // namespace

class TestHostInstances : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_runtime = std::make_unique<QTemporaryDir>();
        m_home = std::make_unique<QTemporaryDir>();
        QVERIFY(m_runtime->isValid() && m_home->isValid());
    }

    void secondStartHandsOver()
    {
        Program first(m_runtime->path(), m_home->path());
        QVERIFY(first.process.waitForStarted());
        // It listens once its window is up.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socketPath()), 30000);

        Program second(m_runtime->path(), m_home->path());
        QVERIFY(second.process.waitForFinished(15000));
        QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(first.errors().contains(kBroughtForward), 10000);
        QCOMPARE(first.process.state(), QProcess::Running);
        QVERIFY(!second.errors().contains(kBroughtForward));
    }

    // A first copy that was killed leaves its socket behind; the next start
    // is the first copy again and replaces it.
    void startAfterACopyWasKilled()
    {
        {
            Program killed(m_runtime->path(), m_home->path());
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socketPath()), 30000);
            killed.process.kill();
            QVERIFY(killed.process.waitForFinished(5000));
        }
        QVERIFY(QFile::exists(socketPath()));

        Program first(m_runtime->path(), m_home->path());
        // Still running after the time a handed-over start needs to end.
        QVERIFY(!first.process.waitForFinished(3000));
        Program second(m_runtime->path(), m_home->path());
        QVERIFY(second.process.waitForFinished(15000));
        QCOMPARE(second.process.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(first.errors().contains(kBroughtForward), 30000);
    }

    void brokenRootViewEndsWithOne()
    {
        const QString broken = m_home->filePath("Broken.qml");
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("import QtQuick\nItem { width: \n");
        file.close();
        QProcessEnvironment extra;
        extra.insert("TESSALY_TEST_ROOT_VIEW", broken);

        Program program(m_runtime->path(), m_home->path(), extra);
        QVERIFY(program.process.waitForFinished(30000));
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 1);
        // Without a window it never took later starts.
        QVERIFY(!QFile::exists(socketPath()));
    }

    // With nowhere to show a window the program says so in one line and
    // ends with 1 at once, before the toolkit could abort it.
    void noDisplayEndsWithOne()
    {
        Program program(m_runtime->path(), m_home->path(), {}, {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"});
        QVERIFY(program.process.waitForFinished(10000));
        QCOMPARE(program.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process.exitCode(), 1);
        const QStringList lines = program.errors().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.at(0).startsWith("TessalyAi: no display"), qPrintable(lines.at(0)));
        QVERIFY(!QFile::exists(socketPath()));
    }

    // Asked to end by the system (SIGTERM), the program is gone well within
    // half a second, its window up and listening for later starts.
    void terminationEndsAtOnce()
    {
        Program program(m_runtime->path(), m_home->path());
        QVERIFY(program.process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socketPath()), 30000);
        QTest::qWait(300);
        QElapsedTimer clock;
        clock.start();
        program.process.terminate();
        QVERIFY(program.process.waitForFinished(5000));
        QVERIFY2(clock.elapsed() < 500, qPrintable(QString("ended after %1 ms").arg(clock.elapsed())));
    }

private:
    QString socketPath() const { return m_runtime->filePath("TessalyAi.socket"); }

    std::unique_ptr<QTemporaryDir> m_runtime;
    std::unique_ptr<QTemporaryDir> m_home;
};

QTEST_GUILESS_MAIN(TestHostInstances)
#include "tst_host_instances.moc"
