// Toolkit errors: one fixed log line each, details still on the console.
#include "core/toolkit_errors.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtTest>

namespace {

QStringList g_console;

void captureConsole(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_console << message;
}

}  // namespace

class TestToolkitErrors : public QObject {
    Q_OBJECT
    QStringList logged;
    QtMessageHandler testlibHandler = nullptr;

private slots:
    void init()
    {
        g_console.clear();
        logged.clear();
        testlibHandler = qInstallMessageHandler(captureConsole);
        toolkit_errors::install([this](const QString& line) { logged << line; });
    }
    void cleanup()
    {
        toolkit_errors::uninstall();
        qInstallMessageHandler(testlibHandler);
    }

    void errorsWriteOneFixedLine_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("logs");
        const QByteArray detail("token=secret at Foo.qml:12");
        QTest::newRow("warning") << int(QtWarningMsg) << detail << true;
        QTest::newRow("critical") << int(QtCriticalMsg) << detail << true;
        QTest::newRow("debug") << int(QtDebugMsg) << detail << false;
        QTest::newRow("info") << int(QtInfoMsg) << detail << false;
        // A warning that says nothing is no error worth a line.
        QTest::newRow("empty warning") << int(QtWarningMsg) << QByteArray() << false;
        QTest::newRow("blank critical") << int(QtCriticalMsg) << QByteArray(" \n") << false;
    }
    void errorsWriteOneFixedLine()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, message);
        QFETCH(bool, logs);
        const char* detail = message.constData();
        switch (QtMsgType(type)) {
        case QtWarningMsg: qWarning("%s", detail); break;
        case QtCriticalMsg: qCritical("%s", detail); break;
        case QtInfoMsg: qInfo("%s", detail); break;
        default: qDebug("%s", detail); break;
        }
        QCOMPARE(logged, logs ? QStringList{"UI toolkit error: "} : QStringList{});
        QCOMPARE(g_console, QStringList{detail});
    }

    void qmlErrorsAreLogged()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nItem { Component.onCompleted: missingFunction() }", QUrl("qrc:/Broken.qml"));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY(object);
        QCOMPARE(logged, QStringList{"UI toolkit error: "});
        QCOMPARE(g_console.size(), 1);
        QVERIFY2(g_console[0].contains("missingFunction"), qPrintable(g_console[0]));
    }

    void aWarningWhileLoggingIsOnlyPrinted()
    {
        toolkit_errors::install([this](const QString& line) {
            logged << line;
            qWarning("log file not writable");
        });
        qWarning("first");
        // Logged once; the nested warning goes to Qt's own console output.
        QCOMPARE(logged.size(), 1);
        QCOMPARE(g_console, QStringList{"first"});
    }

    void uninstallRestoresTheConsole()
    {
        toolkit_errors::uninstall();
        qWarning("after");
        QVERIFY(logged.isEmpty());
        QCOMPARE(g_console, QStringList{"after"});
    }
};

QTEST_MAIN(TestToolkitErrors)
#include "tst_toolkit_errors.moc"
