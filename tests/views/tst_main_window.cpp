#include "support/view_fixture.h"

#include <QApplication>
#include <QtTest>

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void showsBrandAndSaysWhatItIsDoing()
    {
        testsupport::ViewFixture view;
        QFile file(":/qt/qml/TessalyAi/ui/Main.qml");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QObject* root = view.load(file.readAll());
        QVERIFY2(root, qPrintable(view.errors()));
        QCOMPARE(view.text("productName"), QString("TessalyAi"));
        QVERIFY(view.visibleTexts().contains(QString("正在连接服务器…")));
        const QImage shot = view.screenshot("main_window");
        QCOMPARE(shot.size(), QSize(1280, 820));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
