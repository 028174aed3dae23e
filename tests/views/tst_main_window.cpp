#include "core/tech_theme.h"
#include "support/fakes.h"
#include "support/language.h"
#include "support/view_fixture.h"
#include "ui/components/qml_ui_services.h"

#include <QApplication>
#include <QQmlComponent>
#include <QQuickItem>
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

    // A snack bar raised while a full-window screen (a popup over the whole
    // window) is open shows above that screen, not hidden behind it.
    void snackBarShowsAboveAFullWindowScreen()
    {
        testsupport::ViewFixture view;
        QFile file(":/qt/qml/TessalyAi/ui/shell/Main.qml");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QObject* root = view.load(file.readAll(), {}, QSize(390, 760));
        QVERIFY2(root, qPrintable(view.errors()));
        testsupport::FakeFileDialogs files;
        testsupport::FakeUrlOpener urls;
        QmlUiServices ui(&view.engine(), view.window()->contentItem(), files, urls);
        root->setProperty("ui", QVariant::fromValue<QObject*>(&ui));

        // With nothing over the window it shows as well.
        ui.showSnackBar(QStringLiteral("已复制"));
        QTRY_VERIFY(view.visible("snackBar"));
        QCOMPARE(view.text("snackBarText"), QString("已复制"));
        ui.snackBars()->dismiss();
        QTRY_VERIFY(!view.visible("snackBar"));

        // Two snack bars raised together show one after the other, each as a
        // bar of its own: the first leaves before the second comes in.
        ui.showSnackBar(QStringLiteral("已复制"), 400);
        ui.showSnackBar(QStringLiteral("已复制"), 400);
        QTRY_VERIFY(view.visible("snackBar"));
        QTRY_VERIFY(!view.visible("snackBar"));
        QTRY_VERIFY(view.visible("snackBar"));
        QCOMPARE(view.text("snackBarText"), QString("已复制"));
        QTRY_VERIFY(!view.visible("snackBar"));
        QCOMPARE(ui.snackBars()->pending(), 0);

        QQmlComponent component(&view.engine());
        component.setData("import QtQuick\nimport QtQuick.Controls\n"
                          "Popup { width: parent.width; height: parent.height; modal: true;\n"
                          "  background: Rectangle { color: \"#00ff00\" } }",
                          QUrl());
        QObject* screen = component.createWithInitialProperties(
            {{"parent", QVariant::fromValue<QObject*>(view.window()->contentItem())}});
        QVERIFY2(screen, qPrintable(component.errorString()));
        QMetaObject::invokeMethod(screen, "open");
        QTRY_VERIFY(screen->property("opened").toBool());

        ui.showSnackBar(QStringLiteral("已提交索引"));
        QTRY_VERIFY(view.visible("snackBar"));
        view.settle(400);
        QQuickItem* bar = view.item("snackBar");
        const QPointF inside = bar->mapToScene(QPointF(6, bar->height() / 2));
        const QImage shot = view.screenshot("snack_over_full_window_screen");
        const QColor seen = shot.pixelColor(inside.toPoint());
        QCOMPARE(seen.name(), Theme::instance()->snackBackground().name());
        delete screen;
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
