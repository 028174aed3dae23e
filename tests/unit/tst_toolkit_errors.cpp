// UI errors: one fixed log line each, details still on the console; the
// rest of Qt's messages only print.
#include "core/toolkit_errors.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

namespace {

// Stands in for the console. It is at namespace scope because a Qt message handler is a plain
// function pointer and cannot capture the test object.
QStringList g_console;

void captureConsole(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_console << message;
}

}  // namespace

// Each test runs between init() and cleanup(): `logged` gathers what the installed callback is
// given, while g_console gathers what is passed on to the handler underneath.
class TestToolkitErrors : public QObject {
    Q_OBJECT
    QStringList logged;
    // The handler in force before the test, kept so that cleanup() can put it back.
    QtMessageHandler testlibHandler = nullptr;

private slots:
    void init()
    {
        g_console.clear();
        logged.clear();
        // Goes in before toolkit_errors::install(), which then sits on top and passes messages
        // down to it. In the other order it would replace the handler under test, and `logged`
        // would stay empty.
        testlibHandler = qInstallMessageHandler(captureConsole);
        toolkit_errors::install([this](const QString& line) { logged << line; });
    }
    void cleanup()
    {
        // Reverse order of init(): uninstalling brings captureConsole back, so doing it last would
        // leave that in place of the saved handler.
        toolkit_errors::uninstall();
        qInstallMessageHandler(testlibHandler);
    }

    // Errors of QML and Qt Quick write the one line; every other message of
    // Qt (a desktop service, the network, the platform) only prints.
    void uiErrorsWriteOneFixedLine_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("category");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("logs");
        // Made to look sensitive: the log is compared whole with the fixed line, so any part of
        // this text reaching it fails the row.
        const QByteArray detail("token=secret in a binding");
        QTest::newRow("qml warning") << int(QtWarningMsg) << QByteArray("qml") << QByteArray() << detail << true;
        QTest::newRow("js critical") << int(QtCriticalMsg) << QByteArray("js") << QByteArray() << detail << true;
        QTest::newRow("binding loop category")
            << int(QtWarningMsg) << QByteArray("qt.qml.binding.removal") << QByteArray() << detail << true;
        QTest::newRow("quick category")
            << int(QtWarningMsg) << QByteArray("qt.quick.layouts") << QByteArray() << detail << true;
        // Category and text say nothing of QML here; the source file alone decides.
        QTest::newRow("from a qml file")
            << int(QtWarningMsg) << QByteArray("default") << QByteArray("qrc:/ui/Foo.qml") << detail << true;
        // No category or file to go by, so the message text has to decide.
        QTest::newRow("names a qml line") << int(QtWarningMsg) << QByteArray("default") << QByteArray()
                                          << QByteArray("qrc:/ui/Foo.qml:12: TypeError: x is null") << true;
        QTest::newRow("component not ready") << int(QtWarningMsg) << QByteArray("default") << QByteArray()
                                             << QByteArray("QQmlComponent: Component is not ready") << true;
        QTest::newRow("desktop service") << int(QtWarningMsg) << QByteArray("default") << QByteArray()
                                         << QByteArray("Unable to detect a web browser to launch 'https://a.test/'")
                                         << false;
        // A category under "qt." is not enough by itself; compare "qt.quick.layouts" above.
        QTest::newRow("network") << int(QtWarningMsg) << QByteArray("qt.network.ssl") << QByteArray()
                                 << QByteArray("QSslSocket: cannot resolve") << false;
        QTest::newRow("plain critical") << int(QtCriticalMsg) << QByteArray("default") << QByteArray()
                                        << QByteArray("QNetworkReplyImplPrivate::error: Internal problem") << false;
        // Same category and text as "qml warning": only the severity differs, and it keeps the
        // line out.
        QTest::newRow("qml debug") << int(QtDebugMsg) << QByteArray("qml") << QByteArray() << detail << false;
        QTest::newRow("qml info") << int(QtInfoMsg) << QByteArray("qml") << QByteArray() << detail << false;
        // A warning that says nothing is no error worth a line.
        QTest::newRow("empty warning") << int(QtWarningMsg) << QByteArray("qml") << QByteArray() << QByteArray()
                                       << false;
        QTest::newRow("blank critical") << int(QtCriticalMsg) << QByteArray("qml") << QByteArray()
                                        << QByteArray(" \n") << false;
    }
    void uiErrorsWriteOneFixedLine()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, category);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, message);
        QFETCH(bool, logs);
        const char* detail = message.constData();
        // The logger keeps these pointers without copying, so the byte arrays must outlive it. An
        // empty file becomes null, as in a message without a source location.
        const QMessageLogger logger(file.isEmpty() ? nullptr : file.constData(), 1, nullptr, category.constData());
        switch (QtMsgType(type)) {
        // Passed through "%s" so that a percent sign in a row's text is not read as a format.
        case QtWarningMsg: logger.warning("%s", detail); break;
        case QtCriticalMsg: logger.critical("%s", detail); break;
        case QtInfoMsg: logger.info("%s", detail); break;
        default: logger.debug("%s", detail); break;
        }
        QCOMPARE(logged, logs ? QStringList{toolkit_errors::kLogLine} : QStringList{});
        // Printed exactly once and unaltered in every row, logged or not, even when blank.
        QCOMPARE(g_console, QStringList{detail});
    }

    // The line reads as a whole sentence: no trailing colon waiting for a
    // detail that never comes.
    void theLineReadsWhole()
    {
        const QString line = QString::fromUtf8(toolkit_errors::kLogLine);
        QVERIFY(!line.trimmed().endsWith(QLatin1Char(':')));
        QCOMPARE(line, line.trimmed());
    }

    // What the QML engine itself reports: a failed call and a binding loop.
    void qmlErrorsAreLogged_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("printed");
        QTest::newRow("failed call") << QByteArray("import QtQuick\nItem { Component.onCompleted: missingFunction() }")
                                     << "missingFunction";
        QTest::newRow("binding loop") << QByteArray("import QtQuick\nItem { width: height + 1; height: width + 1 }")
                                      << "Binding loop";
    }
    void qmlErrorsAreLogged()
    {
        QFETCH(QByteArray, source);
        QFETCH(QString, printed);
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(source, QUrl("qrc:/Broken.qml"));
        // Both sources compile and fail only when run, so create() still returns an object, with
        // the errors already reported by then. Declared after the engine, the object is destroyed
        // before it.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY(object);
        // Not an exact count, since the engine may report one fault more than once.
        QVERIFY(!logged.isEmpty());
        QCOMPARE(logged.first(), QString::fromUtf8(toolkit_errors::kLogLine));
        QVERIFY2(g_console.join('\n').contains(printed, Qt::CaseInsensitive), qPrintable(g_console.join('\n')));
    }

    void aWarningWhileLoggingIsOnlyPrinted()
    {
        // Replaces the callback from init(). Qt does not re-enter an installed handler on the same
        // thread, so the inner warning reaches neither this callback nor g_console.
        toolkit_errors::install([this](const QString& line) {
            logged << line;
            qWarning("log file not writable");
        });
        QMessageLogger(nullptr, 0, nullptr, "qml").warning("first");
        // Logged once; the nested warning goes to Qt's own console output.
        QCOMPARE(logged.size(), 1);
        QCOMPARE(g_console, QStringList{"first"});
    }

    void uninstallRestoresTheConsole()
    {
        // cleanup() calls this again, so a second uninstall must do no harm.
        toolkit_errors::uninstall();
        qWarning("after");
        QVERIFY(logged.isEmpty());
        QCOMPARE(g_console, QStringList{"after"});
    }
};

// Not the guiless variant: the QML tests create Qt Quick items, which need a GUI application.
QTEST_MAIN(TestToolkitErrors)
#include "tst_toolkit_errors.moc"
