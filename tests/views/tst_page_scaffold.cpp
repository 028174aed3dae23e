// The page frame on screen over a small test page: the first frame shows
// only the progress bar; rows under the header with the count; a reload
// keeps the rows and disables the refresh button; a failed load shows the
// error strip over the rows (and over the empty state); the empty state
// with its button; the edit dialog while saving and after a failed save.
#include "data/api_error.h"
#include "support/chat_script.h"
#include "support/fakes.h"
#include "support/language.h"
#include "support/page_view.h"
#include "support/test_page.h"
#include "support/view_fixture.h"
#include "ui/components/edit_dialog_model.h"
#include "ui/components/qml_ui_services.h"

#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::HeldCalls;
using testsupport::TestPage;
using testsupport::items;

namespace {

const QByteArray kPage =
    "    PageScaffold {\n"
    "      id: scaffold\n"
    "      anchors.fill: parent\n"
    "      page: host.model\n"
    "      title: \"测试页\"\n"
    "      caption: host.model ? host.model.count + \" 个\" : \"\"\n"
    "      actions: AppButton { objectName: \"primary\"; text: \"新建条目\"; iconName: \"plus\" }\n"
    "      delegate: PageRow {\n"
    "        iconName: \"inventory\"\n"
    "        title: model.title\n"
    "        subtitle: model.subtitle\n"
    "        AppIconButton { iconName: \"delete\"; iconColor: Theme.error; tip: \"删除\" }\n"
    "        MenuButton { objectName: \"rowMenu\" + index; iconName: \"more_vert\"; tip: \"操作\"\n"
    "          entries: [{ text: \"重命名\", value: \"rename\" }, { divider: true },\n"
    "                    { text: \"删除\", value: \"delete\" }] }\n"
    "      }\n"
    "      emptyIcon: \"inventory\"\n"
    "      emptyTitle: \"还没有条目\"\n"
    "      emptyMessage: \"新建一个条目试试。\"\n"
    "      emptyAction: AppButton { objectName: \"emptyButton\"; variant: \"outlined\"; text: \"刷新\";"
    " onClicked: scaffold.page.load() }\n"
    "    }";

class TestDialog final : public EditDialogModel {
public:
    HeldCalls<bool> saves;
    void clearError() { setError({}); }

protected:
    QCoro::Task<void> submit() override { co_await saves.call(); }
};

struct Screen {
    testsupport::FakeFileDialogs files;
    testsupport::FakeUrlOpener urls;
    std::unique_ptr<QmlUiServices> ui;
    TestPage page;
    testsupport::ViewFixture view;

    bool open()
    {
        if (!view.load(testsupport::themedPageHost(kPage), {{"model", QVariant::fromValue<QObject*>(&page)}},
                       QSize(900, 560)))
            return false;
        ui = std::make_unique<QmlUiServices>(&view.engine(), view.window()->contentItem(), files, urls);
        ui->releaseDelayMs = 0;
        page.setServices(ui.get());
        page.start();
        view.settle();
        return true;
    }
};

}  // namespace

class TestPageScaffold : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { Theme::instance()->setDark(false); }

    void loadingRowsAndErrors()
    {
        Screen s;
        QVERIFY2(s.open(), qPrintable(s.view.errors()));
        // The first frame: the progress bar, neither rows nor the empty state.
        QVERIFY(s.view.visible("pageProgress"));
        QVERIFY(!s.view.visible("pageEmpty"));
        QVERIFY(!s.view.enabled("pageRefresh"));
        QVERIFY(s.view.enabled("primary"));
        QCOMPARE(s.view.text("pageTitle"), QString("测试页"));
        // The moving bar is drawn 2 px high, across the window's width.
        testsupport::checkLoadingBar(s.view);

        QList<QJsonObject> rows = items({"周报模板", "客户清单"});
        rows << QJsonObject{{"id", "x"}, {"name", "<b>粗体</b>"}, {"note", "Bearer abc"}};
        s.page.loads.answer(0, rows);
        s.view.settle();
        QVERIFY(!s.view.visible("pageProgress"));
        QVERIFY(s.view.enabled("pageRefresh"));
        QCOMPARE(s.view.text("pageCaption"), QString("3 个"));
        const QStringList texts = s.view.visibleTexts();
        QVERIFY2(texts.contains("周报模板") && texts.contains("编号 客户清单_id"), qPrintable(texts.join('|')));
        // Server text that may not be shown is not.
        QVERIFY(!texts.join('|').contains("Bearer"));
        QVERIFY(!texts.join('|').contains("<b>"));

        // A reload keeps the rows under the progress bar.
        s.page.load();
        s.view.settle();
        QVERIFY(s.view.visible("pageProgress"));
        QVERIFY(!s.view.enabled("pageRefresh"));
        QVERIFY(s.view.visibleTexts().contains("周报模板"));
        s.page.loads.fail(1, AppError("列表暂时无法读取。"));
        s.view.settle();
        QVERIFY(s.view.visible("pageError"));
        QCOMPARE(s.view.text("pageErrorText"), QString("列表暂时无法读取。"));
        QVERIFY(s.view.visibleTexts().contains("周报模板"));
        testsupport::shootBothThemes(s.view, "page_scaffold_rows_error");
    }

    // A row's menu opens below its button, at the top and in the middle of
    // the list, and above it only at the bottom, where the window has no
    // room for it below.
    void rowMenusOpenBelowUnlessNoRoom_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("side");
        QTest::newRow("top") << "top" << "below";
        QTest::newRow("middle") << "middle" << "below";
        QTest::newRow("bottom") << "bottom" << "above";
    }
    void rowMenusOpenBelowUnlessNoRoom()
    {
        QFETCH(QString, where);
        QFETCH(QString, side);
        Screen s;
        QVERIFY2(s.open(), qPrintable(s.view.errors()));
        QList<QJsonObject> rows;
        for (int i = 0; i < 24; ++i)
            rows << QJsonObject{{"id", QStringLiteral("r%1").arg(i)}, {"name", QStringLiteral("条目 %1").arg(i)}};
        s.page.loads.answer(0, rows);
        s.view.settle();
        QQuickItem* list = s.view.item("pageList");
        QVERIFY(list);
        int row = 0;
        if (where == "middle") {
            row = 3;
        } else if (where == "bottom") {
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            s.view.settle();
            row = 23;
        }
        const QString button = QStringLiteral("rowMenu%1").arg(row);
        QVERIFY(testsupport::clickItem(s.view, button));
        QTRY_VERIFY(s.view.visible(button + "Menu"));
        s.view.settle(250);
        QCOMPARE(testsupport::menuSide(s.view, button), side);
        s.view.screenshot("page_scaffold_row_menu_" + where);
    }

    // In a window too short for the menu on either side of its button, the
    // menu takes the side with more room, as high as that room, and scrolls
    // its entries: it never lies over its own button (where a press would
    // light the entry under the pointer and a second click run it).
    void aMenuNeverCoversItsButton_data()
    {
        QTest::addColumn<int>("buttonY");
        QTest::addColumn<QString>("side");
        QTest::newRow("more room below") << 40 << "below";
        QTest::newRow("more room above") << 90 << "above";
    }
    void aMenuNeverCoversItsButton()
    {
        QFETCH(int, buttonY);
        QFETCH(QString, side);
        testsupport::ViewFixture view;
        const QByteArray qml = testsupport::themedPageHost(
            "    MenuButton { objectName: \"probe\"; x: 40; y: " + QByteArray::number(buttonY)
            + "; iconName: \"more_vert\"; tip: \"操作\"\n"
              "      entries: [{ text: \"重命名\", value: \"rename\" }, { text: \"置顶\", value: \"pin\" },\n"
              "                { divider: true }, { text: \"删除\", value: \"delete\" }] }");
        QVERIFY2(view.load(qml, {}, QSize(320, 160)), qPrintable(view.errors()));
        view.settle();
        QVERIFY(testsupport::clickItem(view, "probe"));
        QTRY_VERIFY(view.visible("probeMenu"));
        view.settle(250);
        QCOMPARE(testsupport::menuSide(view, "probe"), side);
        view.screenshot("menu_button_short_window_" + side);
    }

    // A button that shows a longer text while busy, and a filter chip when
    // selected, keep their width: the neighbours to their right stay put.
    void buttonsAndChipsKeepTheirWidth()
    {
        testsupport::ViewFixture view;
        const QByteArray qml = testsupport::themedPageHost(
            "    Row { x: 20; y: 20; spacing: 8\n"
            "      AppButton { objectName: \"start\"; property bool busy: false; variant: \"filled\";"
            " iconName: \"play\"; text: busy ? \"启动中…\" : \"启动\"; widestText: \"启动中…\" }\n"
            "      AppButton { objectName: \"stop\"; variant: \"outlined\"; text: \"停止\" }\n"
            "      Chip { objectName: \"chip\"; text: \"开发\"; checkable: true }\n"
            "      Chip { objectName: \"next\"; text: \"文档\"; checkable: true }\n"
            "    }");
        QVERIFY2(view.load(qml, {}, QSize(480, 120)), qPrintable(view.errors()));
        view.settle();
        const auto left = [&](const char* name) { return view.item(name)->mapToScene(QPointF(0, 0)).x(); };
        const qreal stop = left("stop");
        const qreal next = left("next");
        view.screenshot("stable_widths_idle");
        view.find("start")->setProperty("busy", true);
        QVERIFY(testsupport::clickItem(view, "chip"));
        view.settle();
        QVERIFY(view.find("chip")->property("checked").toBool());
        QCOMPARE(view.text("start"), QString("启动中…"));
        QCOMPARE(left("stop"), stop);
        QCOMPARE(left("next"), next);
        view.screenshot("stable_widths_busy_selected");
    }

    void emptyStateWithError()
    {
        Screen s;
        QVERIFY2(s.open(), qPrintable(s.view.errors()));
        s.page.loads.answer(0, {});
        s.view.settle();
        QVERIFY(s.view.visible("pageEmpty"));
        QVERIFY(!s.view.visible("pageList"));
        QCOMPARE(s.view.text("pageEmptyTitle"), QString("还没有条目"));
        testsupport::shootBothThemes(s.view, "page_scaffold_empty");
        // Its button loads again; while that runs the empty state gives way.
        QVERIFY(testsupport::clickItem(s.view, "emptyButton"));
        QCOMPARE(s.page.loads.count(), 2);
        QVERIFY(!s.view.visible("pageEmpty"));
        s.page.loads.fail(1, std::runtime_error("down"));
        s.view.settle();
        QVERIFY(s.view.visible("pageEmpty"));
        QCOMPARE(s.view.text("pageErrorText"), QString("连接暂时未完成，请检查网络后重试。"));
    }

    // Opened in English, the frame's rows, error strip and empty state show no
    // Chinese text of the table beyond the test page's own.
    void englishAtStart()
    {
        testsupport::StartLanguage english;
        Screen s;
        QVERIFY2(s.open(), qPrintable(s.view.errors()));
        // The test page's own empty-state button.
        const QStringList asWritten{"刷新"};
        s.page.loads.answer(0, items({"周报模板"}));
        s.view.settle();
        s.page.load();
        s.page.loads.fail(1, std::runtime_error("down"));
        s.view.settle();
        QVERIFY(s.view.visible("pageError"));
        QVERIFY2(s.view.untranslatedTexts(asWritten).isEmpty(), qPrintable(s.view.untranslatedTexts(asWritten).join(" | ")));
        testsupport::shootBothThemes(s.view, "page_scaffold_rows_error_en");
        s.page.load();
        s.page.loads.answer(2, {});
        s.view.settle();
        QVERIFY(s.view.visible("pageEmpty"));
        QVERIFY2(s.view.untranslatedTexts(asWritten).isEmpty(), qPrintable(s.view.untranslatedTexts(asWritten).join(" | ")));
    }

    void editDialogSavingAndFailure()
    {
        Screen s;
        QVERIFY2(s.open(), qPrintable(s.view.errors()));
        s.page.loads.answer(0, items({"a"}));
        QTemporaryDir dir;
        const QString path = dir.filePath("TestEditor.qml");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("import QtQuick\nimport QtQuick.Layouts\nimport TessalyAi\n"
                   "EditDialog {\n  title: \"编辑条目\"\n  formWidth: 480\n"
                   "  AppTextField { Layout.fillWidth: true; label: \"名称\"; text: \"周报模板\" }\n}\n");
        file.close();

        auto* dialog = new TestDialog;
        bool closed = false;
        [](UiServices* ui, QUrl url, TestDialog* d, bool* done) -> QCoro::Task<void> {
            QVariantMap properties;
            properties.insert("model", QVariant::fromValue<QObject*>(d));
            co_await ui->showDialog(url, properties);
            *done = true;
        }(s.ui.get(), QUrl::fromLocalFile(path), dialog, &closed);
        s.view.settle(200);
        QVERIFY2(s.view.visible("editDialogSave"), qPrintable(s.view.visibleTexts().join('|')));
        // The dialog keeps its place, its title where it was: what the error
        // strip takes grows its body downwards, and the strip gone, the
        // dialog is as it was, with no blank band; "保存中…" does not widen
        // its button.
        const auto placeOf = [&](const char* name) {
            return s.view.sceneRect(name);
        };
        const QRectF save = placeOf("editDialogSave");
        const QRectF cancel = placeOf("editDialogCancel");
        const QRectF title = placeOf("dialogTitle");
        const QRectF field = placeOf("editDialogForm");

        QVERIFY(testsupport::clickItem(s.view, "editDialogSave"));
        QVERIFY(dialog->saving());
        s.view.settle();
        QCOMPARE(placeOf("editDialogSave"), save);
        QCOMPARE(placeOf("editDialogCancel"), cancel);
        QCOMPARE(s.view.text("editDialogSave"), QString("保存中…"));
        QVERIFY(!s.view.enabled("editDialogSave"));
        QVERIFY(!s.view.enabled("editDialogCancel"));
        // Escape does nothing while saving.
        QTest::keyClick(s.view.window(), Qt::Key_Escape);
        s.view.settle();
        QVERIFY(!closed);

        dialog->saves.fail(0, AppError("名称已存在。"));
        s.view.settle(200);
        QVERIFY(!closed);
        QVERIFY(s.view.visible("editDialogError"));
        QCOMPARE(s.view.text("editDialogErrorText"), QString("名称已存在。"));
        QVERIFY(s.view.enabled("editDialogSave"));
        QVERIFY(s.view.enabled("editDialogCancel"));
        QCOMPARE(s.view.text("editDialogSave"), QString("保存"));
        testsupport::shootBothThemes(s.view, "edit_dialog_failed", 300);
        QCOMPARE(placeOf("dialogTitle"), title);
        const qreal strip = placeOf("editDialogForm").top() - field.top();
        QVERIFY2(strip >= placeOf("editDialogError").height(), qPrintable(QString::number(strip)));
        QCOMPARE(placeOf("editDialogForm").height(), field.height());
        QCOMPARE(placeOf("editDialogSave"), save.translated(0, strip));
        QCOMPARE(placeOf("editDialogCancel"), cancel.translated(0, strip));

        // The strip goes: the dialog is as it was.
        dialog->clearError();
        s.view.settle(200);
        QVERIFY(!s.view.visible("editDialogError"));
        QCOMPARE(placeOf("dialogTitle"), title);
        QCOMPARE(placeOf("editDialogForm"), field);
        QCOMPARE(placeOf("editDialogSave"), save);
        QCOMPARE(placeOf("editDialogCancel"), cancel);
        QVERIFY(testsupport::clickItem(s.view, "editDialogSave"));
        dialog->saves.answer(1, true);
        QTRY_VERIFY(closed);
        delete dialog;
    }

    // A dialog taller than a short window stays inside it: its body scrolls
    // between the title and the buttons, which stay in view and clear of
    // the fields; the wheel brings the last field into view.
    void aTallDialogScrollsInAShortWindow()
    {
        Screen s;
        QVERIFY2(s.open(), qPrintable(s.view.errors()));
        s.view.resize(QSize(1280, 560));
        s.page.loads.answer(0, items({"a"}));
        QTemporaryDir dir;
        const QString path = dir.filePath("TallDialog.qml");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray fields;
        for (int i = 0; i < 9; ++i)
            fields += "      AppTextField { objectName: \"field" + QByteArray::number(i) + "\"; width: 440; label: \"字段 "
                      + QByteArray::number(i) + "\" }\n";
        file.write("import QtQuick\nimport TessalyAi\n"
                   "AppDialog {\n  id: tall\n  objectName: \"tallDialog\"\n  title: \"高的对话框\"\n"
                   "  Column {\n    spacing: 16\n" + fields + "  }\n"
                   "  buttons: [AppButton { objectName: \"tallCancel\"; variant: \"text\"; text: \"取消\";"
                   " onClicked: tall.answer(undefined) },\n"
                   "            AppButton { objectName: \"tallSave\"; text: \"保存\" }]\n}\n");
        file.close();
        bool closed = false;
        [](UiServices* ui, QUrl url, bool* done) -> QCoro::Task<void> {
            co_await ui->showDialog(url, {});
            *done = true;
        }(s.ui.get(), QUrl::fromLocalFile(path), &closed);
        s.view.settle(300);
        QVERIFY(s.view.visible("tallSave"));
        const auto placeOf = [&](const QString& name) {
            return s.view.sceneRect(name);
        };
        const QRectF window(0, 0, 1280, 560);
        QVERIFY2(window.contains(placeOf("tallSave")), qPrintable(testsupport::menuAgainstButton(placeOf("tallSave"), window)));
        QQuickItem* body = s.view.item("dialogBody");
        QVERIFY(body);
        QVERIFY(body->property("scrolls").toBool());
        const QRectF bodyRect = placeOf("dialogBody");
        QVERIFY(bodyRect.bottom() <= placeOf("tallSave").top());
        s.view.screenshot("dialog_short_window_top");
        // The wheel over the body brings the last field up, above the buttons.
        QVERIFY(testsupport::wheelDown(s.view.window(), body, 12) > 0);
        s.view.settle(300);
        const QRectF last = placeOf("field8");
        QVERIFY2(last.bottom() <= placeOf("tallSave").top() && last.top() >= bodyRect.top() - 0.5,
                 qPrintable(testsupport::menuAgainstButton(last, placeOf("tallSave"))));
        s.view.screenshot("dialog_short_window_scrolled");
        QVERIFY(testsupport::clickItem(s.view, "tallCancel"));
        QTRY_VERIFY(closed);
    }
};

QTEST_MAIN(TestPageScaffold)
#include "tst_page_scaffold.moc"
