// The workspace files, scheduled tasks and teams pages on screen against
// the stand-in, light and dark: the folder list with its path, way up and
// menus; an image preview; the files page that cannot list; task cards with
// their switches, results and errors; the task editor with and without a
// fixed conversation and its input check; the tasks page without an agent;
// the teams list with member chips, the team dialog and the empty state.
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/chat_script.h"
#include "support/fakes.h"
#include "support/images.h"
#include "support/language.h"
#include "support/page_screen.h"
#include "support/page_view.h"
#include "support/page_view_test.h"
#include "support/standin.h"
#include "support/view_fixture.h"
#include "ui/components/qml_ui_services.h"
#include "ui/workbench/files_page.h"
#include "ui/workbench/task_editor.h"
#include "ui/workbench/tasks_page.h"
#include "ui/workbench/teams_page.h"

#include <QBuffer>
#include <QJsonArray>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickItem>
#include <QtTest>

using testsupport::await;
using testsupport::clickItem;
using namespace std::chrono_literals;

namespace {

// A 640 × 400 picture, base64 PNG, for the preview.
QString picture()
{
    QImage image(640, 400, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, 400);
    sky.setColorAt(0, QColor("#5b8def"));
    sky.setColorAt(1, QColor("#c7d8ff"));
    p.fillRect(image.rect(), sky);
    p.setBrush(QColor("#2f6b3a"));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(180, 470), 330, 200);
    p.setBrush(QColor("#3f8a4d"));
    p.drawEllipse(QPoint(520, 500), 300, 210);
    p.setBrush(QColor("#ffd166"));
    p.drawEllipse(QPoint(520, 90), 42, 42);
    p.end();
    return QString::fromLatin1(testsupport::pngBytes(image).toBase64());
}

}  // namespace

class TestFilesTasksTeamsView : public testsupport::PageViewTest {
    Q_OBJECT

    std::unique_ptr<testsupport::PageScreen> open(const QString& component, const QString& objectName,
                                                  bool signedIn = true, QSize size = QSize(1000, 640))
    {
        return testsupport::openPageScreen(standin, component, objectName, size, signedIn);
    }

    void waitIdle(testsupport::PageScreen& s)
    {
        QObject* page = s.view.find(s.pageName);
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(!page->property("model").value<PageModel*>()->busy(), 5000);
        s.view.settle(120);
    }

    // Opens the editor of a new task; `editor` is its model once its
    // delivery choice shows.
    void openNewTaskEditor(testsupport::ViewFixture& v, TaskEditorModel*& editor)
    {
        QVERIFY(clickItem(v, "tasksCreate"));
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::openDialogNamed(v, "taskEditor"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(v.visible("taskDelivery"), 5000);
        editor = qobject_cast<TaskEditorModel*>(
            testsupport::openDialogNamed(v, "taskEditor")->property("model").value<QObject*>());
    }

    // The agent has as many conversations as the editor offers.
    void offerManyThreads()
    {
        QJsonArray threads;
        for (int i = 0; i < TaskEditorModel::kOfferedThreads; ++i)
            threads.append(QJsonObject{{"thread_id", QStringLiteral("th_%1").arg(i)},
                                       {"title", QStringLiteral("会话 %1").arg(i)}, {"days_ago", i}});
        standin.control("POST", "/_standin/world", QJsonObject{{"threads", QJsonObject{{"ag_writer", threads}}}});
    }
    // The new task's editor with a fixed conversation to choose, its form
    // scrolled to its end, where the conversation selector lies.
    void openFixedThreadEditorAtItsEnd(testsupport::ViewFixture& v)
    {
        TaskEditorModel* editor = nullptr;
        openNewTaskEditor(v, editor);
        QVERIFY(editor);
        QTRY_COMPARE_WITH_TIMEOUT(editor->threadEntries().size(), int(TaskEditorModel::kOfferedThreads), 5000);
        editor->chooseDelivery(2);
        v.settle(300);
        QQuickItem* bar = v.item("editDialogScrollBar");
        QVERIFY(bar);
        bar->setProperty("position", 1.0 - bar->property("size").toReal());
        v.settle(200);
    }

    void chooseMenuEntry(testsupport::ViewFixture& v, const QString& menu, int entry)
    {
        QVERIFY(clickItem(v, menu));
        QTRY_VERIFY(v.visible(menu + "Menu"));
        v.settle(200);
        // A row near the top has room below: its menu opens there.
        QCOMPARE(testsupport::menuSide(v, menu), QString("below"));
        QVERIFY(clickItem(v, menu + "Entry_" + QString::number(entry)));
    }

private slots:
    // Opened in English, the pages show no Chinese text of the table.
    void englishAtStart_data()
    {
        englishColumns();
        QTest::newRow("files") << QString("FilesPage") << QString("filesPage") << QStringList();
        QTest::newRow("tasks") << QString("TasksPage") << QString("tasksPage") << QStringList{"编辑"};
        QTest::newRow("teams") << QString("TeamsPage") << QString("teamsPage") << QStringList();
    }
    void englishAtStart()
    {
        checkEnglishAtStart([this](const QString& component, const QString& objectName) { return open(component, objectName); });
    }

    // --- workspace files -----------------------------------------------------------------------

    void filesPage()
    {
        testsupport::failOnQmlWarnings();
        standin.control("POST", "/_standin/world",
                        QJsonObject{{"files", QJsonObject{{"ag_writer",
                                                           QJsonObject{{"/landscape.png", QJsonObject{{"base64", picture()}}},
                                                                       {"/Report.MD", "# 月报\n"},
                                                                       {"/archive.zip", QJsonObject{{"size_bytes", 3250000}}}}}}}});
        auto s = open("FilesPage", "filesPage");
        QVERIFY(s);
        waitIdle(*s);
        testsupport::ViewFixture& v = s->view;
        const QStringList texts = v.visibleTexts();
        for (const char* shown : {"data", "notes", "README.md", "Report.MD", "archive.zip", "landscape.png",
                                  "文件夹", "28 B", "3.1 MB", "新建"})
            QVERIFY2(texts.contains(QString::fromUtf8(shown)), shown);
        QCOMPARE(v.text("filesPath"), QString("/"));
        QVERIFY(!v.enabled("filesUp"));
        QVERIFY(v.enabled("pageRefresh"));
        QVERIFY(v.enabled("filesNew"));
        testsupport::shootBothThemes(v, "files_page");

        // The "新建" menu, and a folder's menu without "下载".
        QVERIFY(clickItem(v, "filesNew"));
        QTRY_VERIFY(v.visible("filesNewMenu"));
        v.settle(200);
        for (const char* shown : {"新建文件夹", "新建文本文件", "上传文件"})
            QVERIFY2(v.visibleTexts().contains(QString::fromUtf8(shown)), shown);
        // Below its button, right edges together, not over the top of the window.
        const QString placed = testsupport::menuBelowButton(v, "filesNew", true);
        QVERIFY2(placed.isEmpty(), qPrintable(placed));
        testsupport::shootBothThemes(v, "files_new_menu", 250);
        QMetaObject::invokeMethod(v.find("filesNewMenu"), "close");
        v.settle(300);
        QVERIFY(clickItem(v, "fileMenu0"));
        QTRY_VERIFY(v.visible("fileMenu0Menu"));
        v.settle(200);
        QCOMPARE(testsupport::menuSide(v, "fileMenu0"), QString("below"));
        QVERIFY(v.visibleTexts().contains("重命名"));
        QVERIFY(!v.visibleTexts().contains("下载"));
        QMetaObject::invokeMethod(v.find("fileMenu0Menu"), "close");
        v.settle(300);

        // Into a folder: the path shows it and the way up opens.
        QVERIFY(clickItem(v, "fileRow1"));
        QTRY_COMPARE(v.text("filesPath"), QString("/notes"));
        waitIdle(*s);
        QVERIFY(v.enabled("filesUp"));
        QVERIFY(v.visibleTexts().contains("method.md"));
        QVERIFY(!v.visibleTexts().contains("README.md"));
        testsupport::shootBothThemes(v, "files_page_folder");
        QVERIFY(clickItem(v, "filesUp"));
        QTRY_COMPARE(v.text("filesPath"), QString("/"));
        waitIdle(*s);

        // An image opens in the preview, with "下载" and "关闭".
        const int image = int(s->model<FilesPageModel>()->entries().size()) - 1;
        QCOMPARE(s->model<FilesPageModel>()->entryAt(image).name, QString("landscape.png"));
        QVERIFY(clickItem(v, "fileRow" + QString::number(image)));
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::openDialogNamed(v, "filePreview"), 5000);
        v.settle(250);
        QCOMPARE(v.find("filePreviewImage")->property("imageSize").toSize(), QSize(640, 400));
        QVERIFY(v.visibleTexts().contains("landscape.png"));
        QVERIFY(v.enabled("filePreviewDownload"));
        QVERIFY(!v.visible("filePreviewUnreadable"));
        testsupport::shootBothThemes(v, "files_preview", 250);
        // "下载" offers the save dialog and leaves the preview open.
        QVERIFY(clickItem(v, "filePreviewDownload"));
        QTRY_COMPARE(s->files.saveCalls.size(), 1);
        QCOMPARE(s->files.saveCalls[0].second, QString("landscape.png"));
        QVERIFY(testsupport::openDialogNamed(v, "filePreview"));
        QVERIFY(clickItem(v, "filePreviewClose"));
        QTRY_VERIFY(!s->ui->currentDialog());
    }

    void filesUnavailable()
    {
        standin.script("GET", "/api/agents/ag_writer/workspace/tree",
                       QJsonArray{QJsonObject{{"status", 502}, {"json", QJsonObject{{"message", "助手容器未启动。"}}}}});
        auto s = open("FilesPage", "filesPage");
        QVERIFY(s);
        waitIdle(*s);
        QVERIFY(s->view.visible("pageEmpty"));
        QCOMPARE(s->view.text("pageEmptyTitle"), QString("文件暂时不可用"));
        QCOMPARE(s->view.text("pageEmptyMessage"), QString("确认助手已启动后重试。"));
        QCOMPARE(s->view.text("pageErrorText"), QString("助手容器未启动。"));
        testsupport::shootBothThemes(s->view, "files_unavailable");
        QVERIFY(clickItem(s->view, "filesEmptyRefresh"));
        QTRY_VERIFY(!s->view.visible("pageEmpty"));
        QVERIFY(s->view.visibleTexts().contains("README.md"));
    }

    // --- scheduled tasks ------------------------------------------------------------------------

    void tasksPage()
    {
        // Tall enough for the whole editor.
        auto s = open("TasksPage", "tasksPage", true, QSize(1000, 940));
        QVERIFY(s);
        waitIdle(*s);
        testsupport::ViewFixture& v = s->view;
        QTRY_COMPARE(v.text("tasksZone"), QString("时区：Asia/Shanghai"));
        v.settle(100);
        const QStringList texts = v.visibleTexts();
        for (const char* shown : {"让助手按时完成工作", "新建任务", "每日简报", "整理今天的要点", "计划：0 9 * * * · 已启用",
                                  "最近结果：成功 · 2025-12-15 09:00 (Asia/Shanghai)", "周报提醒", "计划：0 17 * * 5 · 已暂停",
                                  "最近错误：模型暂时不可用", "编辑", "立即执行"})
            QVERIFY2(texts.contains(QString::fromUtf8(shown)), shown);
        QVERIFY(!v.visible("taskFailure0"));
        QCOMPARE(v.find("taskSwitch0")->property("checked").toBool(), true);
        QCOMPARE(v.find("taskSwitch1")->property("checked").toBool(), false);
        QVERIFY(!v.visible("tasksNoAgent"));
        testsupport::shootBothThemes(v, "tasks_page");

        // The editor for a new task, with the delivery choice of this server.
        QVERIFY(clickItem(v, "tasksCreate"));
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::openDialogNamed(v, "taskEditor"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(v.visible("taskDelivery"), 5000);
        v.settle(250);
        for (const char* shown : {"新建定时任务", "任务名称", "要助手完成什么", "常用时间", "自定义计划", "执行计划",
                                  "按 Asia/Shanghai 执行；支持 cron / @every", "启用任务", "投递位置",
                                  "跟随当前会话（默认网页会话）", "取消", "保存"})
            QVERIFY2(v.visibleTexts().contains(QString::fromUtf8(shown)), shown);
        QCOMPARE(v.find("taskTriggerInput")->property("text").toString(), QString("0 9 * * *"));
        QVERIFY(v.find("taskEnabled")->property("checked").toBool());
        QVERIFY(!v.visible("taskThread"));
        v.find("taskNameInput")->setProperty("text", "晨间提醒");
        testsupport::shootBothThemes(v, "task_editor", 250);

        // Saving without a prompt: the check's error at the top, still open.
        QVERIFY(clickItem(v, "editDialogSave"));
        QTRY_VERIFY(v.visible("editDialogError"));
        QVERIFY(v.visibleTexts().contains("请填写任务内容和执行计划。"));
        QVERIFY(v.enabled("editDialogSave"));
        QVERIFY(v.enabled("editDialogCancel"));

        // A fixed conversation: the conversation selector appears.
        auto* editor = qobject_cast<TaskEditorModel*>(testsupport::openDialogNamed(v, "taskEditor")->property("model").value<QObject*>());
        QVERIFY(editor);
        editor->chooseDelivery(2);
        editor->setPrompt("整理昨天的会议纪要，列出待办事项。");
        v.settle(200);
        QVERIFY(v.visible("taskThread"));
        QVERIFY(v.visibleTexts().contains("任务结果将固定投递到该网页会话"));
        // No conversation is chosen yet, so none shows as chosen.
        QCOMPARE(v.find("taskThreadBox")->property("currentIndex").toInt(), -1);
        testsupport::shootBothThemes(v, "task_editor_fixed_thread", 250);
        QVERIFY(clickItem(v, "editDialogCancel"));
        QTRY_VERIFY(!s->ui->currentDialog());
        QCOMPARE(standin.requestsTo("POST", "/api/agents/ag_writer/cron").size(), 0);
    }

    // A task the server sent without "enabled": its card reads it as paused,
    // while its editor opens with "启用任务" on (only an exact false is off).
    void taskWithoutEnabledOpensSwitchedOn()
    {
        standin.script("GET", "/api/agents/ag_writer/cron",
                       QJsonArray{QJsonObject{{"status", 200},
                                              {"json", QJsonArray{QJsonObject{{"id", "task_9"},
                                                                              {"name", "月度总结"},
                                                                              {"prompt", "汇总本月进展"},
                                                                              {"trigger", "0 9 1 * *"}}}}}});
        auto s = open("TasksPage", "tasksPage", true, QSize(1000, 940));
        QVERIFY(s);
        waitIdle(*s);
        testsupport::ViewFixture& v = s->view;
        QVERIFY(v.visibleTexts().contains("计划：0 9 1 * * · 已暂停"));
        QCOMPARE(v.find("taskSwitch0")->property("checked").toBool(), false);
        QVERIFY(clickItem(v, "taskEdit0"));
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::openDialogNamed(v, "taskEditor"), 5000);
        v.settle(250);
        QVERIFY(v.visibleTexts().contains("编辑定时任务"));
        QCOMPARE(v.find("taskNameInput")->property("text").toString(), QString("月度总结"));
        QVERIFY(v.find("taskEnabled")->property("checked").toBool());
        testsupport::shootBothThemes(v, "task_editor_enabled_missing", 250);
    }

    // A form taller than its box says so: the bar shows all the while in a
    // lane right of the fields (never over a field or a selector's arrow),
    // the lower edge fades while more lies below, and at the end it does not;
    // a notch of the wheel moves it as far as a page's list.
    void taskEditorShowsTheFormGoesOn_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("mustScroll");
        QTest::newRow("1440x900") << QSize(1440, 900) << false;
        QTest::newRow("1024x700") << QSize(1024, 700) << true;
        QTest::newRow("1000x600") << QSize(1000, 600) << true;
        QTest::newRow("1000x480") << QSize(1000, 480) << true;
    }
    void taskEditorShowsTheFormGoesOn()
    {
        QFETCH(QSize, size);
        QFETCH(bool, mustScroll);
        testsupport::failOnQmlWarnings();
        auto s = open("TasksPage", "tasksPage", true, size);
        QVERIFY(s);
        waitIdle(*s);
        testsupport::ViewFixture& v = s->view;
        TaskEditorModel* editor = nullptr;
        openNewTaskEditor(v, editor);
        QVERIFY(editor);
        editor->chooseDelivery(2);   // the tallest form: with the conversation selector and its note
        v.settle(300);

        QQuickItem* form = v.item("editDialogForm");
        QQuickItem* bar = v.item("editDialogScrollBar");
        QVERIFY(form && bar);
        const bool scrolls = form->property("scrolls").toBool();
        if (mustScroll)
            QVERIFY(scrolls);
        const QString tag = QString("task_editor_%1x%2").arg(size.width()).arg(size.height());
        if (!scrolls) {
            QVERIFY(!bar->isVisible() || bar->property("policy").toInt() == Qt::ScrollBarAlwaysOff);
            QVERIFY(!v.visible("editDialogMoreBelow"));
            testsupport::shootBothThemes(v, tag, 250);
            return;
        }
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->property("policy").toInt(), int(Qt::ScrollBarAlwaysOn));
        QVERIFY(v.visible("editDialogMoreBelow"));
        // One scroll: the form's, never the dialog's around it as well.
        testsupport::checkFormScrollsAlone(v, "editDialogSave");
        if (QTest::currentTestFailed())
            return;
        const qreal barLeft = bar->mapToScene(QPointF(0, 0)).x();
        for (const char* field : {"taskNameInput", "taskTriggerInput", "taskPresetBox", "taskDeliveryBox"}) {
            QQuickItem* item = v.item(field);
            QVERIFY2(item, field);
            const qreal right = item->mapToScene(QPointF(item->width(), 0)).x();
            QVERIFY2(right <= barLeft, qPrintable(QString("%1 ends at %2, the bar starts at %3").arg(field).arg(right).arg(barLeft)));
        }
        testsupport::shootBothThemes(v, tag, 250);

        // The wheel over the form scrolls it, over its fields as between
        // them, a notch as far as on a page's list (where there is room).
        QQuickItem* area = form->property("contentItem").value<QQuickItem*>();
        QVERIFY(area);
        const qreal room = area->property("contentHeight").toReal() - area->height();
        const qreal wheeled = testsupport::wheelDown(v.window(), form, 1);
        QVERIFY2(wheeled >= std::min(room - 1, 60.0), qPrintable(QString("%1 of %2").arg(wheeled).arg(room)));

        // Scrolled to the end: the note is in sight and the fade is gone.
        bar->setProperty("position", 1.0 - bar->property("size").toReal());
        v.settle(200);
        QVERIFY(!v.visible("editDialogMoreBelow"));
        QVERIFY(v.visibleTexts().contains("任务结果将固定投递到该网页会话"));
        testsupport::shootBothThemes(v, tag + "_end", 250);
    }

    // The editor keeps its place while its form changes: the "选择会话" row
    // that comes grows the body downwards under a title that stays, and when
    // it goes the dialog is as it was, with no blank band above the buttons.
    void taskEditorKeepsItsPlace()
    {
        testsupport::failOnQmlWarnings();
        auto s = open("TasksPage", "tasksPage", true, QSize(1280, 940));
        QVERIFY(s);
        waitIdle(*s);
        testsupport::ViewFixture& v = s->view;
        TaskEditorModel* editor = nullptr;
        openNewTaskEditor(v, editor);
        QVERIFY(editor);
        v.settle(300);
        const auto rectOf = [&](const char* name) {
            return v.sceneRect(name);
        };
        const auto gap = [&] { return rectOf("editDialogSave").top() - rectOf("editDialogForm").bottom(); };
        const QRectF title = rectOf("dialogTitle");
        const QRectF form = rectOf("editDialogForm");
        const qreal below = gap();
        QVERIFY(!v.item("editDialogForm")->property("scrolls").toBool());

        editor->chooseDelivery(2);
        v.settle(300);
        QVERIFY(v.visible("taskThread"));
        QCOMPARE(rectOf("dialogTitle"), title);
        QCOMPARE(rectOf("editDialogForm").top(), form.top());
        QVERIFY(rectOf("editDialogForm").height() > form.height() + 40);
        QCOMPARE(gap(), below);
        testsupport::shootBothThemes(v, "task_editor_thread_row_came", 250);

        editor->chooseDelivery(0);
        v.settle(300);
        QVERIFY(!v.visible("taskThread"));
        QCOMPARE(rectOf("dialogTitle"), title);
        QCOMPARE(rectOf("editDialogForm"), form);
        QCOMPARE(gap(), below);
    }
    // A window that shrinks under the open editor (1280 × 560 to 1000 × 480,
    // the tallest form) takes the form's height with it: the buttons stay as
    // close under the form's last row, and the dialog inside the window.
    void taskEditorFollowsAShrinkingWindow()
    {
        testsupport::failOnQmlWarnings();
        auto s = open("TasksPage", "tasksPage", true, QSize(1280, 560));
        QVERIFY(s);
        waitIdle(*s);
        testsupport::ViewFixture& v = s->view;
        TaskEditorModel* editor = nullptr;
        openNewTaskEditor(v, editor);
        QVERIFY(editor);
        editor->chooseDelivery(2);
        v.settle(300);
        const auto rectOf = [&](const char* name) {
            return v.sceneRect(name);
        };
        const auto gap = [&] { return rectOf("editDialogSave").top() - rectOf("editDialogForm").bottom(); };
        QVERIFY(v.item("editDialogForm")->property("scrolls").toBool());
        const qreal scrolledBelow = gap();
        v.resize(QSize(1000, 480));
        v.settle(300);
        QVERIFY2(qAbs(gap() - scrolledBelow) < 1, qPrintable(QString("%1, was %2").arg(gap()).arg(scrolledBelow)));
        QVERIFY(rectOf("editDialogSave").bottom() <= 480);
        QVERIFY(rectOf("dialogTitle").top() >= 0);
        testsupport::shootBothThemes(v, "task_editor_shrunk_1000x480", 250);
    }

    // A selector's open list stays inside the window, clear of the dialog's
    // buttons where the form has room for it, and scrolls what it cannot
    // show: the long "选择会话" list at the form's end, and "投递位置".
    void taskEditorListsStayInsideTheWindow_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("selector");
        QTest::newRow("thread 1000x600") << QSize(1000, 600) << QString("taskThreadBox");
        QTest::newRow("thread 1280x560") << QSize(1280, 560) << QString("taskThreadBox");
        QTest::newRow("thread 1000x480") << QSize(1000, 480) << QString("taskThreadBox");
        QTest::newRow("delivery 1000x600") << QSize(1000, 600) << QString("taskDeliveryBox");
        QTest::newRow("delivery 1000x480") << QSize(1000, 480) << QString("taskDeliveryBox");
    }
    void taskEditorListsStayInsideTheWindow()
    {
        QFETCH(QSize, size);
        QFETCH(QString, selector);
        testsupport::failOnQmlWarnings();
        offerManyThreads();
        auto s = open("TasksPage", "tasksPage", true, size);
        QVERIFY(s);
        waitIdle(*s);
        testsupport::ViewFixture& v = s->view;
        openFixedThreadEditorAtItsEnd(v);
        if (QTest::currentTestFailed())
            return;

        QQuickItem* box = v.item(selector);
        QVERIFY(box);
        auto* popup = box->property("popup").value<QObject*>();
        QVERIFY(popup);
        QVERIFY(clickItem(v, selector));
        QTRY_VERIFY(popup->property("opened").toBool());
        v.settle(300);
        auto* frame = popup->property("background").value<QQuickItem*>();
        auto* list = popup->property("contentItem").value<QQuickItem*>();
        QVERIFY(frame && list);
        const QRectF at = frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height()));
        const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        const QRectF window(QPointF(0, 0), QSizeF(size));
        const auto describe = [](const QRectF& r) {
            return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        };
        QVERIFY2(window.contains(at), qPrintable("list frame " + describe(at)));
        QVERIFY2(at.contains(shown), "the entries run past the list's frame");
        // Between the dialog's title and its buttons, inside its body.
        QQuickItem* body = v.item("dialogBody");
        QVERIFY(body);
        const QRectF inside = body->mapRectToScene(QRectF(0, 0, body->width(), body->height()));
        QVERIFY2(inside.contains(at), qPrintable(describe(at) + " outside the body " + describe(inside)));
        QQuickItem* save = v.item("editDialogSave");
        QVERIFY(!at.intersects(save->mapRectToScene(QRectF(0, 0, save->width(), save->height()))));
        const qreal entries = list->property("contentHeight").toReal();
        if (entries > list->height() + 0.5) {
            // From its first entry (it opens on the chosen one).
            list->setProperty("contentY", 0.0);
            v.settle(100);
            const qreal wheeled = testsupport::wheelDown(v.window(), list, 3);
            QVERIFY2(wheeled >= std::min(entries - list->height(), 60.0) - 1, qPrintable(QString::number(wheeled)));
        }
        testsupport::shootBothThemes(v, QString("task_editor_%1_list_%2x%3").arg(selector).arg(size.width()).arg(size.height()), 250);
    }

    // The open "选择会话" list, taller than the window, goes on with the
    // wheel over it (not only with the arrow keys); closed again, the wheel
    // over the form moves the form a page's step.
    void taskEditorConversationListScrollsWithTheWheel()
    {
        testsupport::failOnQmlWarnings();
        offerManyThreads();
        auto s = open("TasksPage", "tasksPage", true, QSize(1000, 600));
        QVERIFY(s);
        waitIdle(*s);
        testsupport::ViewFixture& v = s->view;
        openFixedThreadEditorAtItsEnd(v);
        if (QTest::currentTestFailed())
            return;
        QQuickItem* bar = v.item("editDialogScrollBar");
        QQuickItem* box = v.item("taskThreadBox");
        QVERIFY(box);
        auto* popup = box->property("popup").value<QObject*>();
        QVERIFY(popup);
        QVERIFY(clickItem(v, "taskThreadBox"));
        QTRY_VERIFY(popup->property("opened").toBool());
        v.settle(300);
        auto* list = popup->property("contentItem").value<QQuickItem*>();
        QVERIFY(list);
        const qreal room = list->property("contentHeight").toReal() - list->height();
        QVERIFY2(room > 300, qPrintable(QString("room %1").arg(room)));
        QVERIFY2(list->height() <= v.window()->height(), qPrintable(QString("list %1").arg(list->height())));
        const qreal wheeled = testsupport::wheelDown(v.window(), list, 3);
        QVERIFY2(wheeled > 60, qPrintable(QString("%1 of %2").arg(wheeled).arg(room)));
        QVERIFY(popup->property("opened").toBool());
        testsupport::shootBothThemes(v, "task_editor_thread_list_wheeled", 250);
        // And back toward the top.
        const qreal at = list->property("contentY").toReal();
        testsupport::wheel(v.window(), list->mapToScene(QPointF(list->width() / 2, list->height() / 2)), 120);
        QTRY_VERIFY(list->property("contentY").toReal() < at - 0.5);

        // Closed, the wheel over the form moves the form, not a list.
        QTest::keyClick(v.window(), Qt::Key_Escape);
        QTRY_VERIFY(!popup->property("visible").toBool());
        QVERIFY(testsupport::openDialogNamed(v, "taskEditor"));
        QTRY_VERIFY(testsupport::openDialogNamed(v, "taskEditor")->property("modal").toBool());
        QQuickItem* form = v.item("editDialogForm");
        QVERIFY(form);
        QVERIFY(form->property("scrolls").toBool());
        bar->setProperty("position", 0.0);
        v.settle(200);
        auto* area = form->property("contentItem").value<QQuickItem*>();
        QVERIFY(area);
        const qreal formRoom = area->property("contentHeight").toReal() - area->height();
        const qreal formWheeled = testsupport::wheelDown(v.window(), form, 1);
        QVERIFY2(qAbs(formWheeled - std::min(formRoom, 100.0)) < 1,
                 qPrintable(QString("%1 of %2").arg(formWheeled).arg(formRoom)));
    }

    void tasksWithoutAgent()
    {
        auto s = open("TasksPage", "tasksPage", false);
        QVERIFY(s);
        s->view.settle(200);
        QVERIFY(s->view.visible("tasksNoAgent"));
        QCOMPARE(s->view.text("tasksNoAgentTitle"), QString("先选择一个助手"));
        QVERIFY(!s->view.visible("tasksCreate"));
        QVERIFY(!s->view.visible("pageList"));
        testsupport::shootBothThemes(s->view, "tasks_no_agent");
    }

    // --- teams ---------------------------------------------------------------------------------------

    void teamsPage()
    {
        auto s = open("TeamsPage", "teamsPage");
        QVERIFY(s);
        waitIdle(*s);
        testsupport::ViewFixture& v = s->view;
        QCOMPARE(v.text("pageTitle"), QString("专家团队"));
        QCOMPARE(v.text("pageCaption"), QString("1 个"));
        for (const char* shown : {"研究小组", "资料检索与整理", "写作助手", "研究助手", "新建团队"})
            QVERIFY2(v.visibleTexts().contains(QString::fromUtf8(shown)), shown);
        testsupport::shootBothThemes(v, "teams_page");

        // "编辑团队" from the row menu: the fields and the checked members.
        chooseMenuEntry(v, "teamMenu0", 0);
        QTRY_VERIFY_WITH_TIMEOUT(testsupport::openDialogNamed(v, "teamEditor"), 5000);
        v.settle(250);
        for (const char* shown : {"编辑团队", "团队名称", "描述（可选）", "成员助手（至少 2 个）", "写作助手", "运行中",
                                  "研究助手", "未运行"})
            QVERIFY2(v.visibleTexts().contains(QString::fromUtf8(shown)), shown);
        QCOMPARE(v.find("teamNameInput")->property("text").toString(), QString("研究小组"));
        QVERIFY(v.find("teamMemberCheck0")->property("checked").toBool());
        QVERIFY(v.find("teamMemberCheck1")->property("checked").toBool());
        // A click on a row clears its check.
        QVERIFY(clickItem(v, "teamMember1"));
        QVERIFY(!v.find("teamMemberCheck1")->property("checked").toBool());
        testsupport::shootBothThemes(v, "team_editor", 250);
        QVERIFY(clickItem(v, "editDialogCancel"));
        QTRY_VERIFY(!s->ui->currentDialog());
        QCOMPARE(standin.requestsTo("PATCH", "/api/teams/team_1").size(), 0);
    }

    // A task or team created at the end of a long list: the page says so in
    // its snack bar, scrolls the new item into sight and marks it; only it.
    void createdItemComesIntoSight_data()
    {
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("pageName");
        QTest::addColumn<int>("listed");
        QTest::addColumn<QString>("snack");
        QTest::newRow("500 tasks") << QString("TasksPage") << QString("tasksPage") << 500 << QString("任务已创建");
        QTest::newRow("200 teams") << QString("TeamsPage") << QString("teamsPage") << 200 << QString("团队已创建");
    }
    void createdItemComesIntoSight()
    {
        QFETCH(QString, component);
        QFETCH(QString, pageName);
        QFETCH(int, listed);
        QFETCH(QString, snack);
        testsupport::failOnQmlWarnings();
        const bool tasks = component == "TasksPage";
        QJsonArray items;
        for (int i = 0; i < listed; ++i) {
            const QString n = QString::number(i);
            if (tasks)
                items.append(QJsonObject{{"id", "task_" + n}, {"name", "任务 " + n}, {"prompt", "第 " + n + " 项"},
                                         {"trigger", "0 9 * * *"}, {"enabled", true}});
            else
                items.append(QJsonObject{{"team_id", "team_" + n}, {"agent_id", "ag_team_" + n}, {"name", "团队 " + n},
                                         {"description", "说明"}, {"members", QJsonArray{}},
                                         {"member_ids", QJsonArray{}}});
        }
        standin.control("POST", "/_standin/world",
                        tasks ? QJsonObject{{"cron_tasks", QJsonObject{{"ag_writer", items}}}}
                              : QJsonObject{{"teams", items}});
        auto s = open(component, pageName, true, QSize(1000, 700));
        QVERIFY(s);
        waitIdle(*s);
        testsupport::ViewFixture& v = s->view;
        auto* page = v.find(pageName)->property("model").value<PageModel*>();
        QVERIFY(page);
        QCOMPARE(page->count(), listed);

        if (tasks) {
            TaskEditorModel* editor = nullptr;
            openNewTaskEditor(v, editor);
            QVERIFY(editor);
            editor->setName("新的晨报");
            editor->setPrompt("整理今天的要点。");
        } else {
            QVERIFY(clickItem(v, "teamsCreate"));
            QTRY_VERIFY_WITH_TIMEOUT(testsupport::openDialogNamed(v, "teamEditor"), 5000);
            QTRY_VERIFY_WITH_TIMEOUT(v.item("teamMember1"), 5000);
            v.find("teamNameInput")->setProperty("text", "新的小组");
            QVERIFY(clickItem(v, "teamMember0"));
            QVERIFY(clickItem(v, "teamMember1"));
        }
        v.settle(200);
        QVERIFY(clickItem(v, "editDialogSave"));
        QTRY_VERIFY_WITH_TIMEOUT(!s->ui->currentDialog(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(page->count(), listed + 1, 5000);
        v.settle(200);

        // The new item lies inside the list's viewport, marked; its
        // neighbour is not.
        const QString name = (tasks ? "taskCard" : "teamRow") + QString::number(listed);
        QQuickItem* item = v.item(name);
        QVERIFY2(item && item->isVisible(), qPrintable(name));
        QQuickItem* list = v.item("pageList");
        QVERIFY(list);
        const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        const QRectF at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        QVERIFY2(shown.contains(at), qPrintable(QString("%1 at %2..%3, the list %4..%5").arg(name).arg(at.top())
                                                     .arg(at.bottom()).arg(shown.top()).arg(shown.bottom())));
        QVERIFY(v.visibleTexts().contains(tasks ? "新的晨报" : "新的小组"));
        QTRY_COMPARE_WITH_TIMEOUT(s->ui->snackBars()->property("text").toString(), snack, 5000);
        QCOMPARE(page->property("markedRow").toInt(), listed);
        QVERIFY(item->property("marked").toBool());
        QQuickItem* before = v.item((tasks ? "taskCard" : "teamRow") + QString::number(listed - 1));
        QVERIFY(!before || !before->property("marked").toBool());
        testsupport::shootBothThemes(v, tasks ? "tasks_created_in_sight" : "teams_created_in_sight", 150);

        // The next load clears the mark.
        page->load();
        QTRY_COMPARE_WITH_TIMEOUT(page->property("markedRow").toInt(), -1, 5000);
    }

    void teamsEmpty()
    {
        standin.control("POST", "/_standin/world", QJsonObject{{"teams", QJsonArray{}}});
        auto s = open("TeamsPage", "teamsPage");
        QVERIFY(s);
        waitIdle(*s);
        QVERIFY(s->view.visible("pageEmpty"));
        QCOMPARE(s->view.text("pageCaption"), QString("0 个"));
        QCOMPARE(s->view.text("pageEmptyTitle"), QString("还没有团队"));
        QCOMPARE(s->view.text("pageEmptyMessage"), QString("团队需要至少两名成员，可从「我的助手」中选择。"));
        QVERIFY(s->view.enabled("teamsEmptyCreate"));
        testsupport::shootBothThemes(s->view, "teams_empty");
    }
};

QTEST_MAIN(TestFilesTasksTeamsView)
#include "tst_files_tasks_teams_view.moc"
