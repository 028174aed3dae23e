#include "support/language.h"
#include "support/view_fixture.h"

#include <QApplication>
#include <QQuickWindow>
#include <QtTest>

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // Without the root object (nothing handed over by the entry point) the
    // window still comes up: the product's title, its size limits and the
    // backdrop, with no screen built.
    void comesUpWithoutTheRootObject_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("zh") << QString("zh");
        QTest::newRow("en") << QString("en");
    }
    void comesUpWithoutTheRootObject()
    {
        QFETCH(QString, language);
        testsupport::StartLanguage chosen(language);
        testsupport::ViewFixture view;
        QFile file(":/qt/qml/TessalyAi/ui/shell/Main.qml");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QObject* root = view.load(file.readAll());
        QVERIFY2(root, qPrintable(view.errors()));
        QCOMPARE(view.window()->title(), QString("TessalyAi"));
        QCOMPARE(view.window()->minimumSize(), QSize(800, 600));
        QObject* loader = view.find("screenLoader");
        QVERIFY(loader);
        QVERIFY(!loader->property("item").value<QObject*>());
        QVERIFY(!view.visible("snackBar"));
        QVERIFY2(view.untranslatedTexts().isEmpty() || language == "zh", qPrintable(view.untranslatedTexts().join(" | ")));
        const QImage shot = view.screenshot(language == "en" ? "main_window_en" : "main_window");
        QCOMPARE(shot.size(), QSize(1280, 820));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
