// The experts page with its three tabs (the agents page first), the agent
// editor, the install dialog and the thread inspector's two tabs, loaded
// against the real AppController signed in to the stand-in; screenshots in
// both themes.
#include "core/i18n.h"
#include "core/tech_theme.h"
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fake_workspace.h"
#include "support/language.h"
#include "support/fakes.h"
#include "support/page_view.h"
#include "support/signed_in.h"
#include "support/standin.h"
#include "support/standin_test.h"
#include "support/view_fixture.h"
#include "ui/chat/agents_page.h"
#include "ui/chat/experts_page.h"
#include "ui/chat/conversation_details.h"
#include "ui/components/qml_ui_services.h"

#include <QJsonArray>
#include <QQuickItem>
#include <QtTest>

using namespace std::chrono_literals;
using testsupport::await;
using testsupport::FakeWorkspace;

class TestAgentScreensView : public testsupport::StandinTest {
    Q_OBJECT

    std::unique_ptr<AppController> m_controller;
    // Given to the services in place of real file dialogs, as m_urls is for opening links. Both
    // are declared before m_ui, so they are destroyed after it.
    testsupport::FakeFileDialogs m_files;
    testsupport::FakeUrlOpener m_urls;
    std::unique_ptr<testsupport::ViewFixture> m_view;
    std::unique_ptr<QmlUiServices> m_ui;
    // Neither init() nor cleanup() replaces this object, so `navigated` carries over from slot to
    // slot. agentsTabAndEditor compares the whole list with a single entry, so no slot that
    // navigates may run before it.
    FakeWorkspace m_workspace;

    // Valid only between openPage() and cleanup(); outside that span m_view is null.
    testsupport::ViewFixture& v() const { return *m_view; }

    // Reports failure through its result, because the QVERIFY and QTRY macros use a plain return
    // and cannot stand in a function that returns a value. Callers wrap the call in QVERIFY.
    bool openPage()
    {
        m_controller = testsupport::signedIn(testsupport::shortRetries(standin));
        m_view = std::make_unique<testsupport::ViewFixture>();
        m_ui = std::make_unique<QmlUiServices>(&m_view->engine(), nullptr, m_files, m_urls);
        m_ui->releaseDelayMs = 0;
        QObject* root = m_view->load(
            testsupport::themedPageHost(
                "    ExpertsDesktopPage { anchors.fill: parent; controller: host.controller; workspace: host.workspace }"),
            {{"controller", QVariant::fromValue<QObject*>(m_controller.get())},
             {"workspace", QVariant::fromValue<QObject*>(&m_workspace)}},
            QSize(1180, 800));
        // The QML errors are printed here, since the caller's QVERIFY can only say that the page
        // did not open.
        if (!root) {
            qWarning().noquote() << m_view->errors();
            return false;
        }
        // The services were made before loading, but the window's content item is reached only
        // now. Both page models get the services here too, since they can be looked up only in a
        // loaded page.
        m_ui->setHost(m_view->window()->contentItem());
        page()->setServices(m_ui.get());
        agentsPage()->setServices(m_ui.get());
        // Polls every 20 ms until market and published lists are both in. It gives up once
        // `waited` passes 5000, that is after 251 waits or about five seconds.
        for (int waited = 0; page()->marketLoading() || page()->publishedLoading(); waited += 20) {
            if (waited > 5000)
                return false;
            QTest::qWait(20);
        }
        v().settle(100);
        return true;
    }

    // Looked up by name on each call and dereferenced without a null check, so it may be used only
    // after the page has loaded.
    ExpertsPageModel* page() const { return m_view->find("expertsPage")->property("model").value<ExpertsPageModel*>(); }
    AgentsPageModel* agentsPage() const { return m_view->find("agentsPage")->property("model").value<AgentsPageModel*>(); }

    // Takes one picture per theme, with _light or _dark added to the name, and leaves the light
    // theme on whatever was set before.
    void shoot(const QString& name)
    {
        for (bool dark : {false, true}) {
            Theme::instance()->setDark(dark);
            v().settle(150);
            // Parks the pointer in the corner, so that no control is drawn in its hovered state.
            QTest::mouseMove(v().window(), QPoint(2, 2));
            v().screenshot(name + (dark ? "_dark" : "_light"));
        }
        Theme::instance()->setDark(false);
        v().settle(50);
    }

    // Emits the item's clicked signal and sends no mouse event, so position and covering items do
    // not matter. It would fire for a disabled button too, which is why the tests check `enabled`
    // separately. If the name is not found, only this helper returns; the slot is marked as failed
    // and continues.
    void click(const QString& name)
    {
        QQuickItem* item = v().item(name);
        QVERIFY2(item, qPrintable(name));
        QMetaObject::invokeMethod(item, "clicked");
        v().settle();
    }

    // Null while no dialog is open. Dialogs can appear after a load, so the tests wait on this
    // with QTRY_VERIFY and test it for null first.
    QObject* dialog() const { return m_ui->currentDialog(); }
    // Items of a dialog by name (list delegates are found in the item tree only).
    static QObject* below(QQuickItem* item, const QString& name)
    {
        if (!item)
            return nullptr;
        if (item->objectName() == name)
            return item;
        for (QQuickItem* child : item->childItems())
            if (QObject* found = below(child, name))
                return found;
        return nullptr;
    }
    // Searches the dialog's QObject children first and then the window's whole item tree. An
    // unknown name gives a text such as <missing eventTitle_0>, so the failed comparison itself
    // says which item was absent.
    QString dialogText(const QString& name) const
    {
        QObject* o = dialog() ? dialog()->findChild<QObject*>(name) : nullptr;
        if (!o)
            o = below(v().window()->contentItem(), name);
        return o ? o->property("text").toString() : QString("<missing %1>").arg(name);
    }

private slots:
    void init()
    {
        standin.reset();
        // A fuller catalogue and one agent installed from the market.
        QJsonArray market;
        // The columns are id, slug, label and description. The order sets the tile numbers used by
        // the tests: mk_1 becomes marketTile_0.
        const char* const tiles[][4] = {
            {"mk_1", "translator", "翻译专家", "中英互译，保留术语与语气。"},
            {"mk_2", "analyst", "数据分析师", "读懂表格，给出趋势与异常，并写成简报。"},
            {"mk_3", "reviewer", "代码审查员", "逐行审阅改动，指出风险、遗漏的测试和更简单的写法。"},
            {"mk_4", "planner", "项目规划师", "把目标拆成里程碑和每周任务。"},
            {"mk_5", "support", "客服助理", "按知识库回答常见问题，复杂问题转人工。"},
        };
        const char* const scenes[] = {"language", "data", "engineering", "office", "service"};
        // The bound of 5 has to match both arrays. skill_count is i + 1, so the third template,
        // 代码审查员, has 3, which the market test looks for as 技能 3.
        for (int i = 0; i < 5; ++i)
            market << QJsonObject{{"id", tiles[i][0]}, {"slug", tiles[i][1]}, {"label", tiles[i][2]},
                                  {"description", tiles[i][3]}, {"scene", scenes[i]}, {"skill_count", i + 1}};
        standin.control("POST", "/_standin/world", QJsonObject{
            {"experts", QJsonObject{{"market", market},
                                    {"published", QJsonArray{
                                        QJsonObject{{"id", "pub_1"}, {"slug", "weekly"}, {"name", "周报专家"},
                                                    {"description", "按团队模板生成周报，自动汇总本周完成的事项。"}, {"skill_count", 1}},
                                        QJsonObject{{"id", "pub_2"}, {"name", "会议纪要"},
                                                    {"description", "整理会议记录，列出决定与待办。"}, {"skill_count", 2}}}}}},
            {"agents", QJsonArray{QJsonObject{{"agent_id", "ag_translate"}, {"name", "我的翻译"}, {"owner", "demo"},
                                              {"template_name", "mk_1"}, {"state", "stopped"},
                                              {"icon_url", "/api/agents/ag_translate/avatar?v=1"},
                                              {"description", "从专家市场安装的翻译助手。"}}}}});
    }
    void cleanup()
    {
        // Dialogs are closed while the view still exists. A slot may have failed with one open, or
        // before openPage() made the services, hence the null check.
        if (m_ui)
            m_ui->closeAllDialogs();
        // The view goes first because its pages were given raw pointers to the services and the
        // controller.
        m_view.reset();
        m_ui.reset();
        m_controller.reset();
        // The theme is a shared instance that outlives the slot, so it is set back for the next
        // one.
        Theme::instance()->setDark(false);
    }

    void agentsTabAndEditor()
    {
        QVERIFY(openPage());
        const QStringList texts = v().visibleTexts();
        for (const char* t : {"专家", "我的助手", "已发布", "专家市场", "让每个想法，都有擅长的搭档。", "创建助手",
                              "写作助手", "研究助手", "我的翻译", "我的助手 · 已就绪", "共享助手 · 未运行", "开始对话"})
            QVERIFY2(texts.contains(QString::fromUtf8(t)), t);
        QVERIFY(v().visible("agentMenu_0"));
        QVERIFY(!v().visible("agentMenu_1"));   // shared with the user
        // The picture arrives by a separate request, so this waits. The first agent, checked next,
        // has none and must say so.
        QTRY_VERIFY(v().find("agentAvatar_2")->property("hasPicture").toBool());
        QVERIFY(!v().find("agentAvatar_0")->property("hasPicture").toBool());
        shoot("experts_agents");

        // "开始对话" selects the agent and opens the chat.
        click("agentChat_1");
        // Waits, since the navigation need not have happened when the click returns. The second
        // entry, 研究助手, is the agent ag_research.
        QTRY_COMPARE(m_workspace.navigated, QStringList{"chat"});
        QCOMPARE(m_controller->agentId(), QString("ag_research"));

        // The editor of an existing agent, its detail loaded first.
        agents::editAgent(*m_ui, this, m_controller.get(), m_controller->agents().first());
        // The editor appears only after the agent's detail has arrived. The left side of the
        // condition guards the time when there is no dialog yet.
        QTRY_VERIFY(dialog() && dialog()->objectName() == "agentEditor");
        v().settle(200);
        QCOMPARE(dialog()->property("title").toString(), QString("编辑助手"));
        auto* editor = dialog()->property("model").value<AgentEditorModel*>();
        QCOMPARE(editor->systemPrompt(), QString("你是一位细致的写作助手。"));
        QCOMPARE(dialogText("agentEditorModelText"), QString("Stand-in 深度"));
        QCOMPARE(dialogText("agentEditorSave"), QString("保存"));
        // A name of one space must count as empty: saving shows the error and leaves the editor
        // open.
        editor->setName(" ");
        editor->save();
        v().settle(100);
        QCOMPARE(dialog()->findChild<QObject*>("agentEditorError")->property("message").toString(),
                 QString("请输入助手名称。"));
        QVERIFY(dialog()->findChild<QQuickItem*>("agentEditorError")->isVisible());
        shoot("agent_editor");
        // The first editor must be gone before the next is opened. Both have the same object name,
        // so the wait below could otherwise be met by the old one.
        m_ui->closeAllDialogs();
        v().settle(100);

        // A new agent's editor.
        click("agentsCreate");
        QTRY_VERIFY(dialog() && dialog()->objectName() == "agentEditor");
        QCOMPARE(dialog()->property("title").toString(), QString("创建助手"));
        QCOMPARE(dialogText("agentEditorModelText"), QString("平台默认"));
    }

    void publishedAndMarketTabs()
    {
        QVERIFY(openPage());
        click("segment1");
        // Segments are numbered like the tabs: segment1 is the published tab and segment2 the
        // market.
        QCOMPARE(page()->tab(), 1);
        QStringList texts = v().visibleTexts();
        for (const char* t : {"周报专家", "按团队模板生成周报，自动汇总本周完成的事项。", "会议纪要", "详情", "安装"})
            QVERIFY2(texts.contains(QString::fromUtf8(t)), t);
        QVERIFY(v().enabled("publishedInstall_0"));
        shoot("experts_published");

        click("segment2");
        texts = v().visibleTexts();
        for (const char* t : {"翻译专家", "代码审查员", "技能 3", "已安装", "engineering"})
            QVERIFY2(texts.contains(QString::fromUtf8(t)), t);
        // The installed template: marker and a disabled button; the others can be installed.
        QVERIFY(v().visible("marketInstalled_0"));
        QCOMPARE(v().text("marketInstall_0"), QString("已安装"));
        QVERIFY(!v().enabled("marketInstall_0"));
        QVERIFY(!v().visible("marketInstalled_1"));
        QVERIFY(v().enabled("marketInstall_1"));
        // Tiles are at most 380 wide, three to a row at this width.
        QVERIFY(v().item("marketTile_0")->width() <= 380.5);
        // Compares the top edges in scene coordinates. Equal values for tiles 0 and 2 mean that
        // the first three share a row.
        QCOMPARE(v().item("marketTile_2")->mapToScene(QPointF()).y(), v().item("marketTile_0")->mapToScene(QPointF()).y());
        QVERIFY(v().visible("marketScenes"));
        shoot("experts_market");

        // Searching on submit only.
        standin.clearLog();
        // The search component hands out its inner input as `field`. That input needs the focus
        // before the key presses below, which are sent to the window and go to whichever item has
        // it.
        QQuickItem* field = v().item("marketSearch")->property("field").value<QQuickItem*>();
        field->forceActiveFocus();
        for (char ch : QByteArray("reviewer"))
            QTest::keyClick(v().window(), ch);
        v().settle();
        // The log was cleared just before typing, so the request from opening the page does not
        // count. Eight letters typed must have caused none.
        QCOMPARE(standin.requestsTo("GET", "/api/experts/hub").size(), 0);
        QTest::keyClick(v().window(), Qt::Key_Return);
        // Return sends the query, and the list shrinks to one template.
        QTRY_COMPARE(page()->marketTemplates().size(), 1);
        QCOMPARE(standin.requestsTo("GET", "/api/experts/hub")[0].toObject()["query"].toObject()["q"].toString(), QString("reviewer"));

        // The install dialog.
        click("marketInstall_0");
        // The search has left one tile, so number 0 is now 代码审查员 and no longer the installed 翻译专家;
        // the dialog's title confirms it.
        QTRY_VERIFY(dialog() && dialog()->objectName() == "expertInstall");
        v().settle(200);
        QCOMPARE(dialog()->property("title").toString(), QString("安装「代码审查员」"));
        QCOMPARE(dialogText("expertInstallModelText"), QString("使用助手默认模型"));
        shoot("expert_install");
        auto* install = dialog()->property("model").value<ExpertInstallModel*>();
        install->setName("审查助手");
        click("expertInstallSave");
        // The dialog closes when the installation has gone through.
        QTRY_VERIFY(!dialog());
        // The mark appears once the page knows of the new agent, which can be later than the
        // dialog's closing, so this waits as well.
        QTRY_COMPARE(v().text("marketInstall_0"), QString("已安装"));
    }

    // With English selected, no tab of the page shows a text of the
    // translation table in Chinese.
    void englishShowsNoChineseTableText()
    {
        // Must come before openPage(), as the page has to be built with English already selected.
        // It lasts until the slot returns and so covers all three tabs.
        testsupport::StartLanguage english;
        const bool opened = openPage();
        // A lambda, so that the texts are read anew for each tab, and v() is not touched when the
        // page failed to open.
        auto untranslated = [&] { return v().untranslatedTexts().join(" | "); };
        if (opened) {
            for (int tab = 0; tab < 3; ++tab) {
                click(QStringLiteral("segment%1").arg(tab));
                v().settle(100);
                // The tab number goes in front of the leftover texts, so a failure tells which tab
                // they are on.
                QVERIFY2(untranslated().isEmpty(), qPrintable(QString::number(tab) + ": " + untranslated()));
            }
        }
        QVERIFY(opened);
    }

    void inspectorTabs()
    {
        QVERIFY(openPage());
        AppController& c = *m_controller;
        // Waits until the conversation is chosen, because the paths below are built from its
        // thread id.
        await(c.chooseConversation(c.threads().first()));
        const QString base = "/api/agents/ag_writer/threads/" + c.threadId();
        // Scripted before load() is called. The four segments add up to the total: 1840 + 6020 +
        // 39200 + 1150 = 48210.
        standin.control("POST", "/_standin/script", QJsonObject{
            {"method", "GET"}, {"path", base + "/context-usage"},
            {"responses", QJsonArray{QJsonObject{{"status", 200}, {"json", QJsonObject{
                {"used_tokens", 48210}, {"max_tokens", 128000}, {"decision_saved", true},
                {"segments", QJsonArray{QJsonObject{{"key", "system"}, {"tokens", 1840}},
                                        QJsonObject{{"key", "tools"}, {"tokens", 6020}},
                                        QJsonObject{{"key", "history"}, {"tokens", 39200}},
                                        QJsonObject{{"key", "attachments"}, {"tokens", 1150}}}}}}}}}});
        QJsonArray events;
        const char* const kinds[] = {"turn.started", "tool_call", "tool_result", "tool_call", "assistant_message"};
        const char* const summaries[] = {"开始处理：整理本周周报", "检索工作区：周报模板", "找到 3 个相关文件",
                                         "读取文件 notes/weekly.md", ""};
        // Newest first: seq runs from 41 down to 37, and 37 is also the next_before_seq of the
        // reply. Only the third event is marked as an error.
        for (int i = 0; i < 5; ++i) {
            QJsonObject e{{"event_id", QString("e%1").arg(i)}, {"kind", kinds[i]}, {"seq", 41 - i},
                          {"is_error", i == 2}, {"ts", 1765800000 + 60 * i}};
            // The last event has no summary key at all, so its title has to come from its kind.
            if (*summaries[i])
                e["summary"] = QString::fromUtf8(summaries[i]);
            events << e;
        }
        standin.control("POST", "/_standin/script", QJsonObject{
            {"method", "GET"}, {"path", base + "/trajectory"},
            {"responses", QJsonArray{QJsonObject{{"status", 200}, {"json", QJsonObject{
                {"events", events}, {"has_more", true}, {"next_before_seq", 37}}}}}}});

        auto* inspector = new ThreadInspectorModel(&c, m_ui.get(), this);
        inspector->load();
        m_ui->showDialog(QUrl("qrc:/qt/qml/TessalyAi/ui/chat/ConversationDetailsDialog.qml"),
                         {{"model", QVariant::fromValue<QObject*>(inspector)}});
        QTRY_VERIFY(dialog() && dialog()->objectName() == "threadInspector");
        // Context and events come from two requests, each with its own flag, and both tabs are
        // read below.
        QTRY_VERIFY(!inspector->contextLoading() && !inspector->eventsLoading());
        v().settle(200);
        QCOMPARE(dialogText("contextUsage"), QString("已用 48210 / 128000 tokens"));
        QVERIFY(dialog()->findChild<QQuickItem*>("contextDecision")->isVisible());
        // The bar takes a fraction, here 48210 / 128000, or about 0.377.
        QCOMPARE(dialog()->findChild<QObject*>("contextBar")->property("value").toDouble(), 48210.0 / 128000.0);
        shoot("inspector_context");

        // The tab is changed through the property, without a click on the tab bar.
        dialog()->findChild<QObject*>("inspectorTabs")->setProperty("currentIndex", 1);
        v().settle(150);
        QCOMPARE(dialogText("eventTitle_0"), QString("开始处理：整理本周周报"));
        // The line joins kind, seq and time: the first event has seq 41 and ts 1765800000, which
        // is 2025-12-15 12:00 in UTC.
        QCOMPARE(dialogText("eventSubtitle_0"), QString("turn.started · #41 · 2025-12-15 12:00 (UTC)"));
        QCOMPARE(dialogText("eventTitle_4"), QString("assistant_message"));   // no summary: the kind
        QCOMPARE(dialogText("eventsMore"), QString("加载更早事件"));
        shoot("inspector_trajectory");

        // An event's detail (opened twice: it prints nothing either time), its
        // JSON in a fixed-width face whatever fonts the machine has.
        for (int round = 0; round < 2; ++round) {
            inspector->showEvent(1);
            // Waits for `opened` as well as the name, so that a detail still on its way in is not
            // read or closed too early.
            QTRY_VERIFY(dialog() && dialog()->objectName() == "eventDetail" && dialog()->property("opened").toBool());
            v().settle(200);
            auto* detail = dialog()->findChild<QQuickItem*>("eventDetailText");
            QVERIFY(detail);
            QVERIFY2(detail->property("text").toString().contains("\"event\": \"e1\""),
                     qPrintable(detail->property("text").toString()));
            const QFont face = detail->property("font").value<QFont>();
            QVERIFY2(QFontInfo(face).fixedPitch(), qPrintable(QFontInfo(face).family()));
            QCOMPARE(face.families(), Theme::monoFamilies());
            if (round == 0)
                shoot("inspector_event_detail");
            QMetaObject::invokeMethod(dialog()->findChild<QQuickItem*>("eventDetailClose"), "clicked");
            // The inspector is still open beneath, so after closing the current dialog may be that
            // one again and not null.
            QTRY_VERIFY(!dialog() || dialog()->objectName() != "eventDetail");
        }
        inspector->dismiss();
    }

    // "加载更早事件" adds the older page below the events shown: the list
    // stays where the reader had it, and the older events follow.
    void olderEventsKeepTheReadersPlace()
    {
        QVERIFY(openPage());
        AppController& c = *m_controller;
        await(c.chooseConversation(c.threads().first()));
        const QString base = "/api/agents/ag_writer/threads/" + c.threadId();
        // Makes a reply of 20 events counting down from `from`. next_before_seq is set only if
        // more follow and is the lowest seq included: pageOf(60, true) covers 60 to 41 and gives
        // 41.
        const auto pageOf = [](int from, bool more) {
            QJsonArray events;
            for (int seq = from; seq > from - 20; --seq)
                events << QJsonObject{{"event_id", QString("e%1").arg(seq)}, {"kind", "tool_call"}, {"seq", seq},
                                      {"summary", QString("第 %1 步").arg(seq)}, {"ts", 1765800000 + seq}};
            QJsonObject page{{"events", events}, {"has_more", more}};
            if (more)
                page["next_before_seq"] = from - 19;
            return QJsonObject{{"status", 200}, {"json", page}};
        };
        // Two replies in the order they are used: the first load gets 60 to 41, the button then
        // gets 40 to 21, with no overlap and nothing further to load.
        standin.control("POST", "/_standin/script", QJsonObject{
            {"method", "GET"}, {"path", base + "/trajectory"},
            {"responses", QJsonArray{pageOf(60, true), pageOf(40, false)}}});
        auto* inspector = new ThreadInspectorModel(&c, m_ui.get(), this);
        inspector->load();
        m_ui->showDialog(QUrl("qrc:/qt/qml/TessalyAi/ui/chat/ConversationDetailsDialog.qml"),
                         {{"model", QVariant::fromValue<QObject*>(inspector)}});
        QTRY_VERIFY(dialog() && dialog()->objectName() == "threadInspector");
        QTRY_VERIFY(!inspector->eventsLoading());
        dialog()->findChild<QObject*>("inspectorTabs")->setProperty("currentIndex", 1);
        v().settle(150);
        auto* list = dialog()->findChild<QQuickItem*>("eventList");
        QVERIFY(list);
        // Scrolls down to where a reader would meet the button for older events.
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        v().settle(100);
        // The position must be well away from 0. With a list too short to scroll it would be 0
        // before and after, and the comparison at the end would prove nothing.
        const qreal at = list->property("contentY").toReal();
        QVERIFY2(at > 100, qPrintable(QString::number(at)));   // the list scrolls
        QMetaObject::invokeMethod(dialog()->findChild<QQuickItem*>("eventsMore"), "clicked");
        // 20 events from each reply make 40.
        QTRY_COMPARE(inspector->events().size(), 40);
        v().settle(150);
        // contentY is measured from the top, so events added below leave it alone. A list that was
        // rebuilt and went back to its start would fail here.
        QCOMPARE(list->property("contentY").toReal(), at);
        shoot("inspector_older_events");
        inspector->dismiss();
    }
};

QTEST_MAIN(TestAgentScreensView)
#include "tst_agent_screens_view.moc"
