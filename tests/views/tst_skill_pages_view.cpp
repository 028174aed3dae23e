// The skills page, the skill packages page and the text editor on screen
// against the stand-in, light and dark: rows, switches, locks and menus; the
// empty state of a failed load; the delete question and the skill's text;
// the editor's discard question by "关闭" and by Escape, a failed save and
// its retry.
#include "data/api_error.h"
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fakes.h"
#include "support/language.h"
#include "support/held_calls.h"
#include "support/page_screen.h"
#include "support/page_view.h"
#include "support/page_view_test.h"
#include "support/standin.h"
#include "support/view_fixture.h"
#include "ui/components/qml_ui_services.h"
#include "ui/workbench/agent_skills_page.h"
#include "ui/workbench/skill_packages_page.h"
#include "ui/workbench/text_editor.h"

#include <QJsonArray>
#include <QQuickItem>
#include <QtTest>

using testsupport::await;
using testsupport::clickItem;
using testsupport::dialogNamed;
using namespace std::chrono_literals;

class TestSkillPagesView : public testsupport::PageViewTest {
    Q_OBJECT

    std::unique_ptr<testsupport::PageScreen> open(const QString& component, const QString& objectName,
                                                  QSize size = QSize(960, 600))
    {
        // The caller owns the screen, so page and window go when the test function returns. The
        // callers check the pointer before using it, because a failed opening has to end the test
        // there.
        return testsupport::openPageScreen(standin, component, objectName, size);
    }

private slots:
    // Opened in English, the pages show no Chinese text of the table.
    void englishAtStart_data()
    {
        // The columns have to exist before the first row is added, since QtTest matches the
        // streamed values to them by order and type.
        englishColumns();
        QTest::newRow("skills") << QString("AgentSkillsPage") << QString("agentSkillsPage") << QStringList();
        QTest::newRow("skill packages") << QString("SkillPackagesPage") << QString("skillPackagesPage") << QStringList();
    }
    void englishAtStart()
    {
        // The page is opened by the helper through this callback, not here, so the helper can
        // prepare the language first. The default size of 960 by 600 applies.
        checkEnglishAtStart([this](const QString& component, const QString& objectName) { return open(component, objectName); });
    }

    void skillsPage()
    {
        auto s = open("AgentSkillsPage", "agentSkillsPage");
        QVERIFY(s);
        auto* model = s->model<AgentSkillsPageModel>();
        QVERIFY(model);
        // The page loads by itself after opening. Rows and switches are compared only once the
        // model is idle, otherwise the checks would race the first answer.
        QTRY_VERIFY(!model->busy());
        s->view.settle(100);
        const QStringList texts = s->view.visibleTexts();
        for (const char* shown : {"启用、查看或导入助手技能；技能包在「技能库」中管理。", "从 URL 导入", "新建技能",
                                  "data-summary", "内置 · 汇总表格数据", "技能包 · 检索网页资料"})
            QVERIFY2(texts.contains(QString::fromUtf8(shown)), shown);
        QCOMPARE(s->view.find("skillSwitch0")->property("checked").toBool(), true);
        QCOMPARE(s->view.find("skillSwitch1")->property("checked").toBool(), false);
        QVERIFY(s->view.enabled("pageRefresh"));
        QVERIFY(!s->view.visible("pageTitle"));
        testsupport::shootBothThemes(s->view, "agent_skills_page");

        // The switch moves only when the reload shows the server's value.
        const QJsonArray after{QJsonObject{{"name", "data-summary"}, {"kind", "builtin"}, {"enabled", true}},
                               QJsonObject{{"name", "web-research"}, {"kind", "package"}, {"enabled", true}}};
        // The answer is scripted before the click and held under the name "reload", which leaves a
        // stretch of time where the request has arrived but the page has no new value yet.
        standin.script("GET", "/api/agents/ag_writer/skills",
                       QJsonArray{QJsonObject{{"json", after}, {"hold", "reload"}}});
        // Counted before the click, so the wait below is for one more load than there was: after 1
        // load it waits for the 2nd, whatever the page asked for while opening.
        const int loads = int(standin.requestsTo("GET", "/api/agents/ag_writer/skills").size());
        QVERIFY(clickItem(s->view, "skillSwitch1"));
        QVERIFY(standin.waitForRequests("GET", "/api/agents/ag_writer/skills", loads + 1));
        // The reload is now under way but unanswered. A switch that moved on the click alone would
        // already be checked here and fail the test.
        QCOMPARE(s->view.find("skillSwitch1")->property("checked").toBool(), false);
        standin.openGate("reload");
        QTRY_COMPARE(s->view.find("skillSwitch1")->property("checked").toBool(), true);

        // Delete asks first; "取消" keeps everything.
        QVERIFY(clickItem(s->view, "skillDelete0"));
        // The dialog opens some time after the click, so the test polls for it and then settles
        // before reading its texts.
        QTRY_VERIFY(testsupport::openDialogNamed(s->view, "confirmDialog"));
        s->view.settle(200);
        QVERIFY(s->view.visibleTexts().contains("删除技能“data-summary”？"));
        QVERIFY(clickItem(s->view, "confirmCancel"));
        // Nothing signals that a request was not sent. The short wait gives a wrongly sent DELETE
        // time to arrive before the count is compared with 0.
        QTest::qWait(100);
        QCOMPARE(standin.requestsTo("DELETE", "/api/agents/ag_writer/skills/data-summary").size(), 0);

        // The skill's text in its dialog.
        QVERIFY(clickItem(s->view, "skillRow0"));
        QTRY_VERIFY(testsupport::openDialogNamed(s->view, "skillDetail"));
        s->view.settle(250);
        QCOMPARE(s->view.text("skillDetailText"), QString("# 数据汇总\n按日期汇总表格中的数据，输出每日合计。\n"));
        QVERIFY(s->view.visibleTexts().contains("关闭"));
        testsupport::shootBothThemes(s->view, "skill_detail", 250);
        QVERIFY(clickItem(s->view, "skillDetailClose"));
        QTRY_VERIFY(!s->ui->currentDialog());
    }

    // A delete confirmed with Return, the pointer still over the delete
    // button: its tip does not come back, and the next click on "新建技能"
    // (where the tip would stand) opens its dialog.
    void clickAfterReturnInConfirmation()
    {
        auto s = open("AgentSkillsPage", "agentSkillsPage");
        QVERIFY(s);
        QTRY_VERIFY(!s->model<AgentSkillsPageModel>()->busy());
        s->view.settle(100);
        QQuickItem* remove = s->view.item("skillDelete0");
        QVERIFY(remove);
        // The button's centre in window coordinates, kept because the same point serves the move
        // and the click. The pointer must not leave the button until the dialog has been answered
        // by key.
        const QPoint over = remove->mapToScene(QPointF(remove->width() / 2, remove->height() / 2)).toPoint();
        // The move comes first and is given time to take effect, so the button is hovered before
        // it is pressed, as with a real mouse.
        QTest::mouseMove(s->view.window(), over);
        s->view.settle(50);
        QTest::mouseClick(s->view.window(), Qt::LeftButton, {}, over);
        QTRY_VERIFY(testsupport::openDialogNamed(s->view, "confirmDialog"));
        s->view.settle(200);
        QTest::keyClick(s->view.window(), Qt::Key_Return);
        QTRY_VERIFY(!s->ui->currentDialog());
        // Exactly one DELETE proves that Return accepted the question. The closed dialog alone
        // would not, as cancelling closes it too.
        QTRY_COMPARE(standin.requestsTo("DELETE", "/api/agents/ag_writer/skills/data-summary").size(), 1);
        QTRY_VERIFY(!s->model<AgentSkillsPageModel>()->busy());
        // Past the tip's delay, the pointer not moved.
        s->view.settle(900);
        // Looks for the tip's text among everything visible, so it has to run before the next
        // click moves the pointer away.
        QVERIFY2(!s->view.visibleTexts().contains("删除技能"), "the delete button's tip came back");
        QVERIFY(clickItem(s->view, "skillsCreate"));
        QTRY_VERIFY(s->ui->currentDialog());
    }

    void skillsUnavailable()
    {
        standin.script("GET", "/api/agents/ag_writer/skills",
                       QJsonArray{QJsonObject{{"status", 502}, {"json", QJsonObject{{"message", "助手容器未启动。"}}}}});
        auto s = open("AgentSkillsPage", "agentSkillsPage");
        QVERIFY(s);
        QTRY_VERIFY(!s->model<AgentSkillsPageModel>()->busy());
        s->view.settle(100);
        QVERIFY(s->view.visible("pageEmpty"));
        // Title and advice are the page's own words, while the error text is the message the
        // server sent with its 502. Both have to be on screen together.
        QCOMPARE(s->view.text("pageEmptyTitle"), QString("技能暂时不可用"));
        QCOMPARE(s->view.text("pageEmptyMessage"), QString("确认助手已启动后重试。"));
        QCOMPARE(s->view.text("pageErrorText"), QString("助手容器未启动。"));
        testsupport::shootBothThemes(s->view, "agent_skills_unavailable");
        // Its button loads again.
        QVERIFY(clickItem(s->view, "skillsEmptyRefresh"));
        QTRY_VERIFY(!s->view.visible("pageEmpty"));
        QTRY_VERIFY(s->view.visibleTexts().contains("data-summary"));
    }

    void packagesPage()
    {
        auto s = open("SkillPackagesPage", "skillPackagesPage");
        QVERIFY(s);
        QTRY_VERIFY(!s->model<SkillPackagesPageModel>()->busy());
        s->view.settle(100);
        QCOMPARE(s->view.text("pageTitle"), QString("技能包"));
        QCOMPARE(s->view.text("pageCaption"), QString("2 个"));
        const QStringList texts = s->view.visibleTexts();
        QVERIFY(texts.contains("2 个技能 · 表格与图表 · 创建者 demo"));
        QVERIFY(texts.contains("1 个技能 · 创建者 lin"));
        // Menu and lock exclude each other in a row: row 0 has the menu and no lock, row 1 the
        // lock and no menu.
        QVERIFY(s->view.visible("packageMenu0"));
        QVERIFY(!s->view.visible("packageLock0"));
        QVERIFY(!s->view.visible("packageMenu1"));
        QVERIFY(s->view.visible("packageLock1"));
        testsupport::shootBothThemes(s->view, "skill_packages_page");

        // The menu's rename goes through the prompt with the current name.
        QVERIFY(clickItem(s->view, "packageMenu0"));
        QTRY_VERIFY(s->view.visible("packageMenu0Menu"));
        s->view.settle(200);
        QVERIFY(s->view.visibleTexts().contains("删除技能包"));
        QVERIFY(clickItem(s->view, "packageMenu0Entry_0"));
        QTRY_VERIFY(testsupport::openDialogNamed(s->view, "inputDialog"));
        s->view.settle(200);
        // The prompt starts from the present name, so a rename edits it instead of starting from
        // an empty line.
        QCOMPARE(s->view.find("inputLine")->property("text").toString(), QString("数据分析套件"));
        QVERIFY(clickItem(s->view, "inputCancel"));
        QTest::qWait(100);
        QCOMPARE(standin.requestsTo("PATCH", "/api/skill-packages/pkg_1").size(), 0);
    }

    void packagesEmpty()
    {
        standin.control("POST", "/_standin/world", QJsonObject{{"skill_packages", QJsonArray{}}});
        auto s = open("SkillPackagesPage", "skillPackagesPage");
        QVERIFY(s);
        QTRY_VERIFY(s->view.visible("pageEmpty"));
        QCOMPARE(s->view.text("pageEmptyTitle"), QString("还没有技能包"));
        QVERIFY(s->view.visible("packagesEmptyCreate"));
        QCOMPARE(s->view.text("pageCaption"), QString("0 个"));
        testsupport::shootBothThemes(s->view, "skill_packages_empty");
    }

    void textEditorDiscardRetryAndEscape()
    {
        auto s = open("AgentSkillsPage", "agentSkillsPage", QSize(1100, 820));
        QVERIFY(s);
        // Each save stays pending until the test settles it by its index: 0 is the first save,
        // which fails, and 1 is the retry, which succeeds.
        testsupport::HeldCalls<bool> saves;
        QStringList saved;
        bool closed = false;
        QObject context;
        // The lambda captures nothing and takes pointers as parameters, because parameters live on
        // in the coroutine's frame while captures would go with the temporary lambda at its first
        // suspension. The dropped task keeps running, and the flag is set only after the editor
        // has returned.
        [](QmlUiServices* ui, QObject* ctx, testsupport::HeldCalls<bool>* holds, QStringList* texts,
           bool* done) -> QCoro::Task<void> {
            co_await TextEditor::open(*ui, ctx, QStringLiteral("docs/周报模板.md"),
                                      QStringLiteral("# 周报\n\n- 本周完成：\n- 下周计划：\n"),
                                      [holds, texts](QString text) -> QCoro::Task<void> {
                                          *texts << text;
                                          // The text is recorded before this wait, so a save that
                                          // fails is counted as well.
                                          co_await holds->call();
                                      });
            *done = true;
        }(s->ui.get(), &context, &saves, &saved, &closed);
        QTRY_VERIFY(testsupport::openDialogNamed(s->view, "textEditor"));
        s->view.settle(250);
        QCOMPARE(s->view.text("textEditorTitle"), QString("docs/周报模板.md"));
        QCOMPARE(s->view.text("textEditorArea"), QString("# 周报\n\n- 本周完成：\n- 下周计划：\n"));

        // The cast gives null if the dialog's model is of another type, hence the check below.
        auto* editor = qobject_cast<TextEditorModel*>(
            testsupport::openDialogNamed(s->view, "textEditor")->property("model").value<QObject*>());
        QVERIFY(editor);

        // Edited: Escape asks; "取消" keeps the text.
        QQuickItem* area = s->view.item("textEditorArea");
        // Keys go to the item with focus. Ctrl+End then puts the cursor after the last line, so
        // the typed " done" is appended and can be found with endsWith.
        area->forceActiveFocus();
        QTest::keyClick(s->view.window(), Qt::Key_End, Qt::ControlModifier);
        for (char c : QByteArray(" done"))
            QTest::keyClick(s->view.window(), c);
        // The typing must have reached the model before Escape is pressed, since the question is
        // expected for an edited text.
        QTRY_VERIFY(editor->edited());
        QTest::keyClick(s->view.window(), Qt::Key_Escape);
        QTRY_VERIFY(testsupport::openDialogNamed(s->view, "confirmDialog"));
        s->view.settle(200);
        QVERIFY(s->view.visibleTexts().contains("放弃修改？"));
        QVERIFY(clickItem(s->view, "confirmCancel"));
        QTRY_VERIFY(testsupport::openDialogNamed(s->view, "textEditor"));
        // The flag is still unset, so the cancelled question did not end the editor behind it.
        QVERIFY(!closed);
        QVERIFY(s->view.text("textEditorArea").endsWith(" done"));

        // A click inside the text asks nothing.
        QVERIFY(clickItem(s->view, "textEditorArea"));
        s->view.settle(200);
        QVERIFY(!testsupport::openDialogNamed(s->view, "confirmDialog"));
        // A click outside asks the same.
        QTest::mouseClick(s->view.window(), Qt::LeftButton, {}, QPoint(8, 8));
        QTRY_VERIFY(testsupport::openDialogNamed(s->view, "confirmDialog"));
        QVERIFY(clickItem(s->view, "confirmCancel"));
        QTRY_VERIFY(testsupport::openDialogNamed(s->view, "textEditor"));

        // A failed save keeps the editor with its error; while the retry
        // runs the old error stays and nothing closes it.
        s->view.settle(300);
        QVERIFY(clickItem(s->view, "textEditorSave"));
        // Read straight after the click: the save is held, so the button keeps its busy label and
        // closing stays disabled until the call is settled.
        QCOMPARE(s->view.text("textEditorSave"), QString("保存中…"));
        QVERIFY(!s->view.enabled("textEditorClose"));
        saves.fail(0, AppError("文件已被其他程序占用。"));
        s->view.settle(100);
        QVERIFY(s->view.visible("textEditorError"));
        QCOMPARE(s->view.text("textEditorErrorText"), QString("文件已被其他程序占用。"));
        // The failure makes saving possible again, which the retry below depends on.
        QVERIFY(s->view.enabled("textEditorSave"));
        testsupport::shootBothThemes(s->view, "text_editor_error", 250);

        QVERIFY(clickItem(s->view, "textEditorSave"));
        QVERIFY(s->view.visible("textEditorError"));
        // Escape and the outside click both asked about the edit earlier. Now the second save is
        // pending, and neither may close the editor.
        QTest::keyClick(s->view.window(), Qt::Key_Escape);
        QTest::mouseClick(s->view.window(), Qt::LeftButton, {}, QPoint(8, 8));
        s->view.settle(100);
        QVERIFY(testsupport::openDialogNamed(s->view, "textEditor"));
        QVERIFY(!closed);
        saves.answer(1, true);
        QTRY_VERIFY(closed);
        // Two entries, the failed attempt and the retry. The second still ends with " done", so
        // the failure cost none of the typed text.
        QCOMPARE(saved.size(), 2);
        QVERIFY(saved.at(1).endsWith(" done"));
    }

    void textEditorDiscardByClose()
    {
        auto s = open("AgentSkillsPage", "agentSkillsPage", QSize(1100, 820));
        QVERIFY(s);
        bool closed = false;
        QObject context;
        // The save callback returns at once because this test never saves. The editor starts
        // empty, so a single typed character is enough to make an edit.
        [](QmlUiServices* ui, QObject* ctx, bool* done) -> QCoro::Task<void> {
            co_await TextEditor::open(*ui, ctx, QStringLiteral("a.txt"), QString(),
                                      [](QString) -> QCoro::Task<void> { co_return; });
            *done = true;
        }(s->ui.get(), &context, &closed);
        QTRY_VERIFY(testsupport::openDialogNamed(s->view, "textEditor"));
        s->view.settle(200);
        s->view.item("textEditorArea")->forceActiveFocus();
        QTest::keyClick(s->view.window(), 'x');
        QTRY_COMPARE(s->view.text("textEditorArea"), QString("x"));
        QVERIFY(clickItem(s->view, "textEditorClose"));
        QTRY_VERIFY(testsupport::openDialogNamed(s->view, "confirmDialog"));
        // Accepting the question discards the edit and lets the waiting coroutine finish, which
        // sets the flag.
        QVERIFY(clickItem(s->view, "confirmAccept"));
        QTRY_VERIFY(closed);
    }
};

// The macro supplies main(). The moc output is included after it because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_MAIN(TestSkillPagesView)
#include "tst_skill_pages_view.moc"
