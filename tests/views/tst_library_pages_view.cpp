// The knowledge bases page, the libraries page, a library's contents with
// its preview, the library editor and a new skill's editor on screen
// against the stand-in, light and dark: what a person sees in each state
// (bases, documents, the disabled deployment, empty lists), the cards with
// their menus and switches, and which controls are enabled.
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fakes.h"
#include "support/language.h"
#include "support/page_view.h"
#include "support/page_view_test.h"
#include "support/signed_in.h"
#include "support/standin.h"
#include "support/view_fixture.h"
#include "ui/components/qml_ui_services.h"
#include "ui/workbench/knowledge_desktop_page.h"
#include "ui/workbench/libraries_page.h"

#include <QJsonArray>
#include <QQuickItem>
#include <QtTest>

using testsupport::await;
using testsupport::clickItem;
using testsupport::dialogNamed;
using namespace std::chrono_literals;

namespace {

// Members end in reverse order of declaration: the view and its QML go before the controller they
// are bound to, and ui goes before the files and urls it was given. Keep that order when adding a
// member.
struct Screen {
    std::unique_ptr<AppController> controller;
    testsupport::FakeFileDialogs files;
    testsupport::FakeUrlOpener urls;
    std::unique_ptr<QmlUiServices> ui;
    testsupport::ViewFixture view;
    // Null until open() has found the page by its object name; the object belongs to the loaded
    // QML, not to this struct.
    QObject* page = nullptr;

    // Gives null while there is no page, and also when the page's model is of another type than
    // Model, so a test has to name the model class of the component it opened.
    template <typename Model>
    Model* model() const
    {
        return page ? page->property("model").value<Model*>() : nullptr;
    }
};


// Each text has to equal a whole entry of `shown`, not a part of one; further entries do not
// matter. A missing text marks the test as failed but returns from this helper only, so the caller
// goes on with its next line.
void expectTexts(const QStringList& shown, std::initializer_list<const char*> texts)
{
    for (const char* t : texts)
        QVERIFY2(shown.contains(QString::fromUtf8(t)), t);
}

}  // namespace

class TestLibraryPagesView : public testsupport::PageViewTest {
    Q_OBJECT

    // `component` with the given QML properties, over a signed-in controller.
    std::unique_ptr<Screen> open(const QByteArray& component, const QByteArray& objectName,
                                 const QByteArray& extra = {}, QSize size = QSize(1000, 640))
    {
        auto s = std::make_unique<Screen>();
        s->controller = testsupport::signedIn(testsupport::shortRetries(standin));
        // The page is created over a controller that already has its agent and is idle. If that
        // takes more than 10 seconds the result is null, which the tests catch with QVERIFY(s).
        if (!QTest::qWaitFor([&] { return s->controller->agent().has_value() && !s->controller->busy(); }, 10000))
            return nullptr;
        s->ui = std::make_unique<QmlUiServices>(&s->view.engine(), nullptr, s->files, s->urls);
        s->ui->releaseDelayMs = 0;
        // `extra` is pasted as QML into the component's braces: "knowledgeMode: true" gives
        // LibrariesPage { anchors.fill: parent; controller: host.controller; knowledgeMode: true
        // }. It therefore has to be valid QML, and a mistake in it shows up as a failed load
        // below.
        const QByteArray page =
            "    " + component + " { anchors.fill: parent; controller: host.controller; " + extra + " }";
        if (!s->view.load(testsupport::themedPageHost(page),
                          {{"controller", QVariant::fromValue<QObject*>(s->controller.get())}}, size)) {
            qWarning().noquote() << s->view.errors();
            return nullptr;
        }
        // The host is taken from the loaded window, so this follows the load, while ui itself has
        // to exist before the page's QML is created.
        s->ui->setHost(s->view.window()->contentItem());
        s->page = s->view.find(QString::fromUtf8(objectName));
        // This waits for the page's own model, apart from the controller's wait above, so that a
        // test can check loaded content straight away. Null comes back when no object has the
        // given name or the model is still busy after 10 seconds.
        if (!s->page || !QTest::qWaitFor([&] { return !s->page->property("model").value<QObject*>()->property("busy").toBool(); }, 10000))
            return nullptr;
        s->view.settle(150);
        return s;
    }

private slots:
    // Opened in English, the pages show no Chinese text of the table.
    void englishAtStart_data()
    {
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("extra");
        // Texts of the table that the page shows as written.
        QTest::addColumn<QStringList>("asWritten");
        // The asWritten list is empty in each of the three rows, so none of these pages is
        // expected to show a text of the table untranslated.
        QTest::newRow("knowledge") << QString("KnowledgeDesktopPage") << QString("knowledgePage") << QString("") << QStringList();
        // LibrariesPage serves two screens, told apart by knowledgeMode alone, so it is checked
        // once in each mode.
        QTest::newRow("knowledge libraries") << QString("LibrariesPage") << QString("librariesPage") << QString("knowledgeMode: true") << QStringList();
        QTest::newRow("skill libraries") << QString("LibrariesPage") << QString("librariesPage") << QString("knowledgeMode: false") << QStringList();
    }
    void englishAtStart()
    {
        // The callback is handed the component and the object name only, so it fetches the third
        // column, `extra`, from the current data row itself.
        checkEnglishAtStart([this](const QString& component, const QString& objectName) {
            QFETCH(QString, extra);
            return open(component.toUtf8(), objectName.toUtf8(), extra.toUtf8());
        });
    }

    // Goes from the list into a base, back, and into a base without documents, all on one page.
    // The header has to follow: refresh and create belong to the list, back and upload to the
    // documents.
    void knowledgeBasesAndDocuments()
    {
        auto s = open("KnowledgeDesktopPage", "knowledgePage");
        QVERIFY(s);
        // The model is kept for its document count, which tells when documents have arrived or
        // been cleared without looking at the rows.
        auto* kb = s->model<KnowledgeDesktopPageModel>();
        testsupport::ViewFixture& v = s->view;
        expectTexts(v.visibleTexts(), {"知识库", "新建知识库", "产品手册", "产品说明与常见问题", "团队规范"});
        QVERIFY(v.enabled("pageRefresh"));
        QVERIFY(v.enabled("kbCreate"));
        QVERIFY(!v.visible("kbBack"));
        QVERIFY(!v.visible("pageError"));
        testsupport::shootBothThemes(v, "knowledge_bases");

        // A base opens its documents on the same page.
        QVERIFY(clickItem(v, "kbBase0"));
        QTRY_COMPARE(kb->documentCount(), 2);
        v.settle(100);
        QCOMPARE(v.text("pageTitle"), QString("文档"));
        // The states appear here as the plain words ready and processing, while the contents
        // dialog of the libraries page shows the same two documents as 可用 and 处理中.
        expectTexts(v.visibleTexts(), {"返回列表", "上传文档", "快速入门.md", "ready", "FAQ.pdf", "processing"});
        QVERIFY(!v.visible("pageRefresh"));
        QVERIFY(!v.visible("kbCreate"));
        QVERIFY(v.enabled("kbUpload"));
        testsupport::shootBothThemes(v, "knowledge_documents");

        // Back to the list: the documents are gone at once.
        QVERIFY(clickItem(v, "kbBack"));
        QCOMPARE(kb->documentCount(), 0);
        QVERIFY(v.visible("kbBases"));

        // A base without documents.
        standin.script("GET", "/api/knowledge-bases/kb_2/documents",
                       QJsonArray{QJsonObject{{"json", QJsonArray{}}}});
        // Rows count from 0, so kbBase1 is the second base, kb_2, the one whose empty answer was
        // scripted just above; the click is what asks for it.
        QVERIFY(clickItem(v, "kbBase1"));
        QTRY_VERIFY(v.visible("kbNoDocuments"));
        v.settle(100);
        expectTexts(v.visibleTexts(), {"还没有文档", "上传 PDF、DOCX、PPTX 或文本文件，等待索引完成后即可引用。"});
        QVERIFY(v.enabled("kbEmptyUpload"));
        testsupport::shootBothThemes(v, "knowledge_no_documents");
    }

    void knowledgeNotEnabled()
    {
        standin.script("GET", "/api/knowledge-bases/capability",
                       QJsonArray{QJsonObject{{"json", QJsonObject{{"usable", false}}}}});
        auto s = open("KnowledgeDesktopPage", "knowledgePage");
        QVERIFY(s);
        testsupport::ViewFixture& v = s->view;
        QVERIFY(v.visible("kbDisabled"));
        expectTexts(v.visibleTexts(),
                    {"知识库未启用", "当前部署未开启知识库能力，请联系管理员在设置中启用。", "重新检查"});
        QVERIFY(!v.enabled("kbCreate"));
        QVERIFY(!v.visible("kbBases"));
        testsupport::shootBothThemes(v, "knowledge_disabled");
        // "重新检查" asks again; now the deployment offers it.
        QVERIFY(clickItem(v, "kbRecheck"));
        QTRY_VERIFY(v.visible("kbBases"));
        QVERIFY(v.enabled("kbCreate"));
    }

    // One session through the knowledge mode: the cards, a switch, a card's menu and the editor.
    // The switch is turned on the second base, the menu and the editor are opened on the first.
    void knowledgeLibraries()
    {
        // Called before open(), so that a warning raised while the page is being created counts
        // too.
        testsupport::failOnQmlWarnings();
        auto s = open("LibrariesPage", "librariesPage", "knowledgeMode: true");
        QVERIFY(s);
        testsupport::ViewFixture& v = s->view;
        expectTexts(v.visibleTexts(), {"把资料沉淀成助手的知识。", "新建", "产品手册", "产品说明与常见问题",
                                       "2 个文档", "团队规范", "1 个文档", "查看内容", "在当前助手中使用"});
        // The administrator may manage every base; the switches are off.
        QVERIFY(v.visible("libraryMenu0"));
        QVERIFY(v.visible("libraryMenu1"));
        QVERIFY(v.enabled("libraryMount0"));
        QVERIFY(!v.find("libraryMount0")->property("checked").toBool());
        QVERIFY(v.enabled("librariesCreate"));
        // Switched on: the server's answer moves the switch.
        QVERIFY(clickItem(v, "libraryMount1"));
        QTRY_VERIFY(v.find("libraryMount1")->property("checked").toBool());
        v.settle(100);
        testsupport::shootBothThemes(v, "libraries_knowledge");

        QVERIFY(clickItem(v, "libraryMenu0"));
        v.settle(200);
        expectTexts(v.visibleTexts(), {"编辑信息", "删除"});
        // The helper returns an empty text when the menu sits where it should and otherwise the
        // reason, which then becomes the failure message.
        const QString placed = testsupport::menuBelowButton(v, "libraryMenu0", true);
        QVERIFY2(placed.isEmpty(), qPrintable(placed));
        testsupport::shootBothThemes(v, "libraries_knowledge_menu", 250);
        // The menu's object has its button's name with "Menu" added. It is closed and given time
        // to go before the editor opens, so that the editor's texts and shots are taken without
        // it.
        QMetaObject::invokeMethod(v.find("libraryMenu0Menu"), "close");
        v.settle(300);

        // The editor of the first base.
        s->model<LibrariesPageModel>()->editInfo(0);
        QTRY_VERIFY(dialogNamed(v, "libraryEditor"));
        v.settle(250);
        expectTexts(v.visibleTexts(), {"编辑知识库", "名称", "简介", "共享知识库", "取消", "保存"});
        // Row 0 is kb_1, and the field starts out with its present name rather than empty.
        QCOMPARE(v.find("libraryEditorNameInput")->property("text").toString(), QString("产品手册"));
        // A blank name is refused with its message at the top.
        v.find("libraryEditorNameInput")->setProperty("text", "  ");
        // Two spaces count as a blank name. The refusal keeps the dialog open and the save button
        // enabled, so the name can be corrected and sent again.
        QVERIFY(clickItem(v, "editDialogSave"));
        QTRY_VERIFY(v.visible("editDialogError"));
        expectTexts(v.visibleTexts(), {"请输入名称。"});
        QVERIFY(v.enabled("editDialogSave"));
        testsupport::shootBothThemes(v, "library_editor", 250);
        QVERIFY(clickItem(v, "editDialogCancel"));
        QTRY_VERIFY(!dialogNamed(v, "libraryEditor"));
        // Covers both steps above: neither the refused save nor the cancel may have sent a change
        // of the base.
        QCOMPARE(standin.requestsTo("PATCH", "/api/knowledge-bases/kb_1").size(), 0);
    }

    // On the compact frame's width the editor's "共享知识库" switch (the
    // form's last row) turns on by a click on it or its text, and the save
    // sends it.
    void compactEditorSharesTheBase()
    {
        testsupport::failOnQmlWarnings();
        auto s = open("LibrariesPage", "librariesPage", "knowledgeMode: true", QSize(390, 844));
        QVERIFY(s);
        testsupport::ViewFixture& v = s->view;
        s->model<LibrariesPageModel>()->editInfo(0);
        QTRY_VERIFY(dialogNamed(v, "libraryEditor"));
        v.settle(250);
        QQuickItem* shared = v.item("libraryEditorShared");
        QVERIFY(shared);
        QVERIFY(!shared->property("checked").toBool());
        // Three clicks in all: the switch itself turns it on, its label turns it off and then on
        // again. The odd number leaves it on, which the save below depends on.
        QVERIFY(clickItem(v, "libraryEditorShared"));
        QTRY_VERIFY(shared->property("checked").toBool());
        // Its text turns it too.
        QVERIFY(clickItem(v, "libraryEditorSharedLabel"));
        QTRY_VERIFY(!shared->property("checked").toBool());
        QVERIFY(clickItem(v, "libraryEditorSharedLabel"));
        QTRY_VERIFY(shared->property("checked").toBool());
        testsupport::shootBothThemes(v, "library_editor_compact_shared", 250);
        standin.clearLog();
        QVERIFY(clickItem(v, "editDialogSave"));
        QTRY_VERIFY(!dialogNamed(v, "libraryEditor"));
        // Read after the dialog has closed, and from a log cleared just before the save, so a
        // count of 1 means that this one click sent exactly one request.
        const QJsonArray sent = standin.requestsTo("PATCH", "/api/knowledge-bases/kb_1");
        QCOMPARE(sent.size(), 1);
        // The body is compared as text, so this expects JSON written without a space after the
        // colon.
        QVERIFY2(sent.at(0)["body"].toString().contains("\"shared\":true"), qPrintable(sent.at(0)["body"].toString()));
    }

    void knowledgeContents()
    {
        testsupport::failOnQmlWarnings();
        auto s = open("LibrariesPage", "librariesPage", "knowledgeMode: true", QSize(1000, 620));
        QVERIFY(s);
        testsupport::ViewFixture& v = s->view;
        QVERIFY(clickItem(v, "libraryOpen0"));
        QTRY_VERIFY(dialogNamed(v, "libraryDetail"));
        // The rows get a wait of their own after the dialog's. libraryItem1 is the second row, so
        // once it shows, both documents are listed.
        QTRY_VERIFY(v.visible("libraryItem1"));
        v.settle(250);
        expectTexts(v.visibleTexts(), {"产品手册", "快速入门.md", "可用", "FAQ.pdf", "处理中"});
        QVERIFY(v.enabled("libraryAdd"));
        QVERIFY(v.visible("libraryItemMenu0"));
        testsupport::shootBothThemes(v, "library_documents", 250);

        // The row menu holds re-index and delete.
        QVERIFY(clickItem(v, "libraryItemMenu1"));
        v.settle(200);
        expectTexts(v.visibleTexts(), {"重新索引", "删除"});
        const QString placed = testsupport::menuBelowButton(v, "libraryItemMenu1", true);
        QVERIFY2(placed.isEmpty(), qPrintable(placed));
        // Closed before the next click, which is meant for the row and not for an open menu.
        QMetaObject::invokeMethod(v.find("libraryItemMenu1Menu"), "close");
        v.settle(300);

        // A document whose text is not ready yet.
        QVERIFY(clickItem(v, "libraryItem1"));
        QTRY_VERIFY(dialogNamed(v, "libraryPreview"));
        v.settle(250);
        expectTexts(v.visibleTexts(), {"FAQ.pdf", "暂无可预览的内容，处理完成后可刷新。", "关闭"});
        testsupport::shootBothThemes(v, "library_preview_empty", 250);
        QVERIFY(clickItem(v, "libraryPreviewClose"));
        QTRY_VERIFY(!dialogNamed(v, "libraryPreview"));

        // Closing the contents reloads the libraries.
        standin.clearLog();
        QVERIFY(clickItem(v, "libraryDetailClose"));
        QTRY_VERIFY(!dialogNamed(v, "libraryDetail"));
        // The page had already read the bases when it opened. With the log cleared just before the
        // close, the one request counted here is the reload.
        QTRY_COMPARE(standin.requestsTo("GET", "/api/knowledge-bases").size(), 1);
    }

    void skillLibraries()
    {
        auto s = open("LibrariesPage", "librariesPage", "knowledgeMode: false");
        QVERIFY(s);
        testsupport::ViewFixture& v = s->view;
        expectTexts(v.visibleTexts(), {"给助手添一项拿手本领。", "数据分析套件", "表格与图表", "2 项技能",
                                       "公共写作包", "暂无简介", "1 项技能"});
        // Only the writable package has a menu.
        QVERIFY(v.visible("libraryMenu0"));
        QVERIFY(!v.visible("libraryMenu1"));
        // Being read-only limits editing, not use: the second package has no menu but still has
        // its switch.
        QVERIFY(v.visible("libraryMount1"));
        testsupport::shootBothThemes(v, "libraries_skills");

        // A read-only package: no add button, no row menu.
        QVERIFY(clickItem(v, "libraryOpen1"));
        QTRY_VERIFY(dialogNamed(v, "libraryDetail"));
        QTRY_VERIFY(v.visible("libraryItem0"));
        v.settle(250);
        expectTexts(v.visibleTexts(), {"公共写作包", "写提纲", "先列提纲再成文"});
        QVERIFY(!v.visible("libraryAdd"));
        QVERIFY(!v.visible("libraryItemMenu0"));
        testsupport::shootBothThemes(v, "library_skills_readonly", 250);
        QVERIFY(clickItem(v, "libraryItem0"));
        QTRY_VERIFY(dialogNamed(v, "libraryPreview"));
        v.settle(250);
        // The preview gives the skill's file as written, with the front matter between its ---
        // lines and the line breaks, not just the instructions below it.
        QCOMPARE(v.text("libraryPreviewText"), QString("---\nname: 写提纲\n---\n\n列出三级提纲。\n"));
        testsupport::shootBothThemes(v, "library_skill_preview", 250);
        // The preview was opened from the contents dialog, so it is closed first; the contents are
        // still there afterwards and are closed with their own button.
        QVERIFY(clickItem(v, "libraryPreviewClose"));
        QTRY_VERIFY(!dialogNamed(v, "libraryPreview"));
        QVERIFY(clickItem(v, "libraryDetailClose"));
        QTRY_VERIFY(!dialogNamed(v, "libraryDetail"));
    }

    // Follows a new skill through its chain of dialogs in the writable package: the contents, the
    // line for the name, the text editor, and back to the contents. Each step waits for the dialog
    // that the one before it opens.
    void newSkillEditor()
    {
        auto s = open("LibrariesPage", "librariesPage", "knowledgeMode: false");
        QVERIFY(s);
        testsupport::ViewFixture& v = s->view;
        QVERIFY(clickItem(v, "libraryOpen0"));
        QTRY_VERIFY(dialogNamed(v, "libraryDetail"));
        QTRY_VERIFY(v.visible("libraryItem1"));
        v.settle(200);
        QVERIFY(v.enabled("libraryAdd"));
        testsupport::shootBothThemes(v, "library_skills", 250);

        QVERIFY(clickItem(v, "libraryAdd"));
        QTRY_VERIFY(v.visible("inputLineInput"));
        v.settle(200);
        expectTexts(v.visibleTexts(), {"新建技能", "技能名称"});
        v.find("inputLineInput")->setProperty("text", "周报");
        QVERIFY(clickItem(v, "inputSave"));
        QTRY_VERIFY(dialogNamed(v, "textEditor"));
        v.settle(250);
        QCOMPARE(v.text("textEditorTitle"), QString("编写技能：周报"));
        // The name entered before, 周报, is filled into the name line of the front matter; the
        // description and the instructions are placeholder text for the user to replace.
        QCOMPARE(v.find("textEditorArea")->property("text").toString(),
                 QString("---\nname: 周报\ndescription: 描述这个技能的用途\n---\n\n请在这里编写技能操作说明。\n"));
        // The prepared text can be saved as it stands, and the test does so without editing it.
        QVERIFY(v.enabled("textEditorSave"));
        testsupport::shootBothThemes(v, "library_new_skill", 250);
        QVERIFY(clickItem(v, "textEditorSave"));
        QTRY_VERIFY(!dialogNamed(v, "textEditor"));
        // The new skill is listed once the contents are read again.
        QTRY_VERIFY(v.visible("libraryItem2"));
        // The package listed two skills, rows 0 and 1, so row 2 is the added one. The texts are
        // read after the wait for that row, as the list is loaded again after the save.
        QVERIFY(v.visibleTexts().contains("周报"));
    }
};

QTEST_MAIN(TestLibraryPagesView)
#include "tst_library_pages_view.moc"
