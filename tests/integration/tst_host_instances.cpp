// The real TessalyAi program started twice (offscreen, with a private runtime
// folder): the second start hands over to the first and ends with 0, and a
// root view that does not load ends the program with 1.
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
    explicit Program(const QString& runtimeDir, const QString& home, QProcessEnvironment extra = {})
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

private:
    QString socketPath() const { return m_runtime->filePath("TessalyAi.socket"); }

    std::unique_ptr<QTemporaryDir> m_runtime;
    std::unique_ptr<QTemporaryDir> m_home;
};

QTEST_GUILESS_MAIN(TestHostInstances)
#include "tst_host_instances.moc"
