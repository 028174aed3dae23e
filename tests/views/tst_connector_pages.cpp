// The connectors, bridge and coding-runner pages on screen against the
// stand-in, light and dark: the catalogue with its chips, search and "未开放"
// entries beside the user's connections; the setup dialog with its masked
// field and its error line; the bridge cards with their pills, the last
// error and a busy card, the bridge pages in English and the connection
// dialog; the runner cards with hidden environment values, the tool switch,
// and the runner editor that shows them while editing.
#include "core/i18n.h"
#include "core/tech_theme.h"
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fakes.h"
#include "support/language.h"
#include "support/page_screen.h"
#include "support/signed_in.h"
#include "support/page_view.h"
#include "support/page_view_test.h"
#include "support/standin.h"
#include "support/view_fixture.h"
#include "ui/components/qml_ui_services.h"
#include "ui/workbench/acp_page.h"
#include "ui/workbench/bridge_page.h"
#include "ui/workbench/connectors_page.h"

#include <QJsonArray>
#include <QQuickItem>
#include <QtTest>

using testsupport::await;
using testsupport::clickItem;

using Screen = testsupport::PageScreen;

class TestConnectorPagesView : public testsupport::PageViewTest {
    Q_OBJECT

    std::unique_ptr<Screen> open(const QString& component, const QString& objectName, QSize size = QSize(1080, 640),
                                 bool loaded = true)
    {
        auto s = std::make_unique<Screen>();
        s->controller = testsupport::signedInController(standin);
        // QTRY_VERIFY leaves its function with a plain return, which does not compile in a
        // function that returns a pointer, so a lambda takes it. A timeout is recorded as a
        // failure, yet open() itself continues.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(s->controller->agent().has_value() && !s->controller->busy(), 5000); }();
        s->ui = std::make_unique<QmlUiServices>(&s->view.engine(), nullptr, s->files, s->urls);
        s->ui->releaseDelayMs = 0;
        s->pageName = objectName;
        // The component name becomes a line of QML: "BridgePage" gives "BridgePage { anchors.fill:
        // parent; controller: host.controller }". The controller passed below reaches the page
        // through the host's property.
        const QByteArray page = "    " + component.toUtf8() + " { anchors.fill: parent; controller: host.controller }";
        if (!s->view.load(testsupport::themedPageHost(page),
                          {{"controller", QVariant::fromValue<QObject*>(s->controller.get())}}, size)) {
            qWarning().noquote() << s->view.errors();
            return nullptr;
        }
        // The window and its content item come from the loaded view, so the host can be set only
        // after load() has succeeded.
        s->ui->setHost(s->view.window()->contentItem());
        // objectName has to name the page item itself, because the model is read from that item's
        // property.
        QObject* model = s->view.find(objectName)->property("model").value<QObject*>();
        // With loaded set to false the wait is skipped. loadingBar() needs this: its load is held
        // at the server, so the model would stay busy for the full ten seconds and open() would
        // return null.
        if (loaded && !QTest::qWaitFor([&] { return !model->property("busy").toBool(); }, 10000))
            return nullptr;
        s->view.settle(100);
        return s;
    }

    // Replaces the field's whole text through its property and sends no key events, so focus does
    // not matter.
    static void type(QQuickItem* field, const QString& text)
    {
        QVERIFY(field);
        field->setProperty("text", text);
    }

private slots:
    // In place of the base's: the light theme and Chinese again.
    void cleanup()
    {
        // Qt Test runs this after each test, also after one that stopped at a failed check. The
        // theme and the language are shared by the whole process, so a leftover such as the
        // English of bridgeInEnglish() would reach the next test.
        Theme::instance()->setDark(false);
        L10n::set("zh");
    }

    // Opened in English, the pages show no Chinese text of the table.
    void englishAtStart_data()
    {
        englishColumns();
        QTest::newRow("connectors") << QString("ConnectorsPage") << QString("connectorsPage") << QStringList{"连接"};
        QTest::newRow("bridge") << QString("BridgePage") << QString("bridgePage") << QStringList();
        QTest::newRow("runners") << QString("AcpPage") << QString("acpPage") << QStringList();
    }
    void englishAtStart()
    {
        checkEnglishAtStart([this](const QString& component, const QString& objectName) { return open(component, objectName); });
    }

    // While the first load is held, the page's loading bar is the one of
    // every page: 2 px high.
    void loadingBar_data()
    {
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("objectName");
        QTest::addColumn<QString>("path");
        QTest::newRow("connectors") << QString("ConnectorsPage") << QString("connectorsPage")
                                    << QString("/api/connectors/catalog");
        // The path holds the agent's id, so this row relies on ag_writer being the agent the
        // signed-in controller has selected.
        QTest::newRow("runners") << QString("AcpPage") << QString("acpPage") << QString("/api/agents/ag_writer/acp");
    }
    void loadingBar()
    {
        QFETCH(QString, component);
        QFETCH(QString, objectName);
        QFETCH(QString, path);
        // The request is held at the gate named "load" until the test opens it, then answered as
        // usual. Without the hold the load could finish before the bar is looked at.
        standin.script("GET", path, QJsonArray{QJsonObject{{"pass", true}, {"hold", "load"}}});
        auto s = open(component, objectName, QSize(1080, 640), false);
        QVERIFY(s);
        QObject* model = s->view.find(objectName)->property("model").value<QObject*>();
        // Waits until the request has arrived, so the busy state checked next belongs to the held
        // load.
        QTRY_VERIFY(standin.requestsTo("GET", path).size() == 1);
        QVERIFY(model->property("busy").toBool());
        testsupport::checkLoadingBar(s->view);
        s->view.screenshot(objectName + "_loading");
        // Opening the gate lets the reply through; the model must then turn idle and the bar must
        // go.
        standin.control("POST", "/_standin/gate", QJsonObject{{"open", "load"}});
        QTRY_VERIFY_WITH_TIMEOUT(!model->property("busy").toBool(), 10000);
        QVERIFY(!s->view.visible("pageProgress"));
    }

    void connectorsPage()
    {
        auto s = open("ConnectorsPage", "connectorsPage");
        QVERIFY(s);
        testsupport::ViewFixture& v = s->view;
        QStringList texts = v.visibleTexts();
        for (const char* t : {"连接器", "全部", "开发", "文档", "办公", "GitHub", "读取仓库、议题与合并请求。", "天气服务",
                              "我的连接（2）", "我的仓库", "github · connected", "团队知识库", "notion · expired"})
            QVERIFY2(texts.contains(QString::fromUtf8(t)), t);
        // "Jira" is not open yet: its button says so and cannot be pressed.
        QCOMPARE(v.text("connect5"), QString("未开放"));
        QVERIFY(!v.enabled("connect5"));
        // The counter-case: an entry that is open has the plain label and can be pressed, so the
        // closed state belongs to the entry and not to the page.
        QCOMPARE(v.text("connect0"), QString("连接"));
        QVERIFY(v.enabled("connect0"));
        QVERIFY(v.find("categoryAll")->property("checked").toBool());
        testsupport::shootBothThemes(v, "connectors_page");

        // A chip narrows the list; tapping it again keeps it; the search narrows further.
        QVERIFY(clickItem(v, "categoryChip0"));
        QVERIFY(clickItem(v, "categoryChip0"));
        QVERIFY(v.find("categoryChip0")->property("checked").toBool());
        QVERIFY(!v.find("categoryAll")->property("checked").toBool());
        // The model's count follows the filter: three of the six entries are in this category, and
        // the last check of this test finds all six again.
        QCOMPARE(s->model<ConnectorsPageModel>()->count(), 3);
        // No entry matches this text, so the list becomes empty through the filter while the
        // catalogue itself is loaded.
        v.find("connectorSearchInput")->setProperty("text", "zzz");
        v.settle();
        QVERIFY(v.visible("catalogEmpty"));
        QVERIFY(v.visibleTexts().contains("没有匹配的连接器"));
        // The connections pane is not filtered.
        QVERIFY(v.visibleTexts().contains("我的连接（2）"));
        testsupport::shootBothThemes(v, "connectors_no_match");
        // Both filters have to be undone: clearing the search alone would leave the three entries
        // of the chosen category.
        v.find("connectorSearchInput")->setProperty("text", "");
        QVERIFY(clickItem(v, "categoryAll"));
        QCOMPARE(s->model<ConnectorsPageModel>()->count(), 6);
    }

    // A catalogue that could not be read shows the failure where the list
    // would be, with a way to read it again, not the filter's "没有匹配的连接器";
    // "重试" then brings the catalogue.
    void aFailedFirstLoadShowsTheFailure()
    {
        // The script holds a single reply, so the first load takes the 503 and the retry gets the
        // usual catalogue.
        standin.script("GET", "/api/connectors/catalog", QJsonArray{QJsonObject{{"status", 503}}});
        auto s = open("ConnectorsPage", "connectorsPage");
        QVERIFY(s);
        testsupport::ViewFixture& v = s->view;
        // A failed load leaves no entries, just as a search without a match does, so the checks
        // below tell the two states apart.
        QVERIFY(!s->model<ConnectorsPageModel>()->error().isEmpty());
        QVERIFY(!v.visible("catalogEmpty"));
        QVERIFY(!v.visibleTexts().contains("没有匹配的连接器"));
        QVERIFY(!v.visibleTexts().contains("换个关键词或分类试试。"));
        QVERIFY(v.visible("catalogFailed"));
        QVERIFY(v.visibleTexts().contains("连接器暂时无法加载"));
        QVERIFY(v.visible("catalogRetry"));
        testsupport::shootBothThemes(v, "connectors_load_failed");

        QVERIFY(clickItem(v, "catalogRetry"));
        QVERIFY(testsupport::settleWhenIdle(v, "connectorsPage"));
        QVERIFY(!v.visible("catalogFailed"));
        QVERIFY(v.visibleTexts().contains("GitHub"));
    }

    void connectorSetupDialog()
    {
        auto s = open("ConnectorsPage", "connectorsPage");
        QVERIFY(s);
        testsupport::ViewFixture& v = s->view;
        QVERIFY(clickItem(v, "connect1"));   // GitLab: declared fields
        QTRY_VERIFY(s->dialog("connectorSetupDialog"));
        // Gives the dialog's opening time to finish before its texts are collected.
        v.settle(250);
        QStringList texts = v.visibleTexts();
        for (const char* t : {"连接 GitLab", "自建或托管的代码仓库。", "显示名称", "实例地址 *", "访问令牌 *", "默认分组",
                              "例如 https://gitlab.example.com", "取消", "创建"})
            QVERIFY2(texts.contains(QString::fromUtf8(t)), t);
        QQuickItem* token = v.item("credential_tokenInput");
        QVERIFY(token);
        QCOMPARE(token->property("echoMode").toInt(), 2);   // TextInput.Password
        // Zero is TextInput.Normal: the address stays readable while the token is masked.
        QCOMPARE(v.item("credential_base_urlInput")->property("echoMode").toInt(), 0);
        // Of the two fields marked with a star only the token is filled, so the error has to name
        // the address.
        type(token, "glpat-123");
        // "创建" with a required field empty: the error line, the dialog stays.
        QVERIFY(clickItem(v, "setupCreate"));
        v.settle(100);
        QVERIFY(s->dialog("connectorSetupDialog"));
        QCOMPARE(v.text("setupError"), QString("请填写必填项：实例地址"));
        testsupport::shootBothThemes(v, "connector_setup", 250);
        type(v.item("credential_base_urlInput"), "https://lab.example");
        QVERIFY(clickItem(v, "setupCreate"));
        // The page began with two connections, so a count of three shows that the new one is in
        // the model.
        QTRY_VERIFY_WITH_TIMEOUT(s->model<ConnectorsPageModel>()->instanceCount() == 3, 10000);
        QVERIFY(!s->dialog("connectorSetupDialog"));
        // "创建" was pressed twice but one request was sent: the attempt with the empty address
        // stopped in the dialog.
        QCOMPARE(standin.requestsTo("POST", "/api/connector-instances").size(), 1);
    }

    void bridgePage()
    {
        auto s = open("BridgePage", "bridgePage");
        QVERIFY(s);
        testsupport::ViewFixture& v = s->view;
        const QStringList texts = v.visibleTexts();
        for (const char* t : {"云端协同", "连接远端 Arvel，跨实例使用专家与知识库（Beta）", "添加连接", "总部实例", "已连接",
                              "demo @ https://hq.example.invalid", "华南研发", "异常", "远端拒绝登录：密码错误", "断开",
                              "连接"})
            QVERIFY2(texts.contains(QString::fromUtf8(t)), t);
        // The error line depends on the row: the connected card has none, the card in error shows
        // it.
        QVERIFY(!v.visible("bridgeLastError0"));
        QVERIFY(v.visible("bridgeLastError1"));
        // The button offers the opposite of the present state: disconnect on the connected card,
        // connect on the failed one.
        QCOMPARE(v.text("bridgeToggle0"), QString("断开"));
        QCOMPARE(v.text("bridgeToggle1"), QString("连接"));
        testsupport::shootBothThemes(v, "bridge_page");

        // A running action: a spinner in place of the card's buttons.
        standin.script("POST", "/api/bridge/connections/br_2/connect",
                       QJsonArray{QJsonObject{{"pass", true}, {"hold", "connect"}}});
        QVERIFY(clickItem(v, "bridgeToggle1"));
        QVERIFY(v.visible("bridgeBusy1"));
        QVERIFY(!v.visible("bridgeToggle1"));
        // Only the card whose action runs gives up its buttons; the other one stays usable.
        QVERIFY(v.visible("bridgeToggle0"));
        testsupport::shootBothThemes(v, "bridge_page_busy", 100);
        standin.openGate("connect");
        QTRY_VERIFY_WITH_TIMEOUT(v.visible("bridgeToggle1"), 10000);
        // The label has turned from "连接" to "断开", so the card took over the new state and did not
        // just put the old button back.
        QCOMPARE(v.text("bridgeToggle1"), QString("断开"));
        QCOMPARE(standin.requestsTo("POST", "/api/bridge/connections/br_2/connect").size(), 1);
    }

    // Every status pill reads at 4.5:1 or better on its own fill, in both
    // themes, and keeps its status colour's hue; "未连接" is no grey on grey.
    void bridgePillsAreReadable()
    {
        QJsonArray list;
        // Ids count from 1 and rows from 0, so br_4 is row 3.
        int n = 0;
        for (const char* status : {"connected", "connecting", "error", "disconnected", "", "paused"}) {
            QJsonObject c{{"connection_id", QString("br_%1").arg(++n)},
                          {"display_name", QString("实例 %1").arg(n)},
                          {"peer_base_url", "https://hq.example.invalid"},
                          {"peer_username", "demo"}};
            // For the empty text the key is left out altogether, so the fifth connection arrives
            // without any status.
            if (*status)
                c.insert("status", status);
            list.append(c);
        }
        standin.script("GET", "/api/bridge/connections", QJsonArray{QJsonObject{{"status", 200}, {"json", list}}});
        auto s = open("BridgePage", "bridgePage");
        QVERIFY(s);
        testsupport::ViewFixture& v = s->view;
        // Row 3 is the fourth status of the list above, "disconnected".
        QCOMPARE(v.text("bridgeStatus3Label"), QString("未连接"));
        // The callback runs for each theme while that theme is on, so the colours read inside
        // belong to it. Its checks return from the callback only.
        testsupport::shootBothThemes(v, "bridge_pills", 150, [&](bool dark) {
            for (int row = 0; row < list.size(); ++row) {
                QQuickItem* pill = v.item(QString("bridgeStatus%1").arg(row));
                QQuickItem* label = v.item(QString("bridgeStatus%1Label").arg(row));
                QVERIFY(pill && label);
                // A pill's colour may be translucent, and contrast is defined between the colours
                // as seen, so the fill is first laid over the card. For example, black at 20% over
                // a white card is seen as #cccccc.
                const QColor fill = Theme::composite(pill->property("color").value<QColor>(), Theme::instance()->card());
                const QColor text = label->property("color").value<QColor>();
                // 4.5:1 is the WCAG minimum for text of normal size. By its formula #767676 on
                // white, at about 4.54, would pass and #777777, at about 4.48, would fail.
                QVERIFY2(Theme::contrastRatio(text, fill) >= 4.5,
                         qPrintable(QString("row %1 %2: %3 on %4, %5:1").arg(row).arg(dark ? "dark" : "light",
                                    text.name(), fill.name()).arg(Theme::contrastRatio(text, fill))));
            }
        });
    }

    void bridgeDialogRefusesABareAddress()
    {
        auto s = open("BridgePage", "bridgePage");
        QVERIFY(s);
        testsupport::ViewFixture& v = s->view;
        QVERIFY(clickItem(v, "bridgeCreate"));
        QTRY_VERIFY(s->dialog("bridgeConnectionDialog"));
        v.settle(250);
        // The field starts with the bare scheme, and the test leaves it so: it has the right
        // beginning but no host name.
        QCOMPARE(v.text("bridgeAddressInput"), QString("https://"));
        QVERIFY(v.find("bridgeCheck")->property("checked").toBool());
        // The note about a blank password belongs to editing, where a saved one exists; a new
        // connection has none to keep.
        QVERIFY(!v.visible("bridgePasswordHelp"));
        // The other fields are filled so that the address is the one thing left to refuse.
        type(v.item("bridgeDisplayNameInput"), "北区");
        type(v.item("bridgeUserNameInput"), "lin");
        type(v.item("bridgePasswordInput"), "secret");
        QVERIFY(clickItem(v, "bridgeDialogSave"));
        v.settle(100);
        QCOMPARE(v.text("bridgeDialogError"), QString("远端地址须为 http:// 或 https:// 开头并带主机名的网址"));
        // Saving must stay possible after the refusal, so the user can correct the address and try
        // again.
        QVERIFY(v.enabled("bridgeDialogSave"));
        testsupport::shootBothThemes(v, "bridge_add_dialog", 250);
        // The address is refused in the dialog itself, before any request goes out.
        QCOMPARE(standin.requestsTo("POST", "/api/bridge/connections").size(), 0);
        QTest::keyClick(v.window(), Qt::Key_Escape);
        QTRY_VERIFY(!s->dialog("bridgeConnectionDialog"));
    }

    void bridgeInEnglish()
    {
        // Switched before open(), so the page is built in English from the start.
        L10n::set("en");
        auto s = open("BridgePage", "bridgePage");
        QVERIFY(s);
        testsupport::ViewFixture& v = s->view;
        QStringList texts = v.visibleTexts();
        for (const char* t : {"Cloud bridge", "Connect to a remote Arvel instance (Beta)", "Add connection", "Connected",
                              "Error", "Disconnect", "Connect"})
            QVERIFY2(texts.contains(QString::fromUtf8(t)), t);
        // Server data stays as it is.
        QVERIFY(texts.contains(QString::fromUtf8("远端拒绝登录：密码错误")));
        testsupport::shootBothThemes(v, "bridge_page_en");

        QVERIFY(clickItem(v, "bridgeEdit0"));
        QTRY_VERIFY(s->dialog("bridgeConnectionDialog"));
        v.settle(250);
        texts = v.visibleTexts();
        for (const char* t : {"Edit", "Display name", "Remote URL", "用户名", "Password",
                              "Leave blank to keep the saved password", "Notes", "Auto reconnect", "Cancel", "Save"})
            QVERIFY2(texts.contains(QString::fromUtf8(t)), t);
        QCOMPARE(v.text("bridgeAddressInput"), QString("https://hq.example.invalid"));
        // The saved password is not filled in; the field is empty and the note beside it says that
        // blank keeps it.
        QCOMPARE(v.text("bridgePasswordInput"), QString());
        QVERIFY(v.find("bridgeCheck")->property("checked").toBool());
        testsupport::shootBothThemes(v, "bridge_edit_dialog_en", 250);
        QVERIFY(clickItem(v, "bridgeDialogCancel"));
        QTRY_VERIFY(!s->dialog("bridgeConnectionDialog"));

        // The delete question in English too.
        QVERIFY(clickItem(v, "bridgeDelete1"));
        QTRY_VERIFY(s->dialog("bridgeDeleteDialog"));
        v.settle(250);
        texts = v.visibleTexts();
        // The name inside the English sentence is the server's, so it stays Chinese.
        for (const char* t : {"Delete connection?", "华南研发 · This cannot be undone.", "Cancel", "Delete"})
            QVERIFY2(texts.contains(QString::fromUtf8(t)), t);
        QVERIFY(clickItem(v, "bridgeDeleteCancel"));
        QTRY_VERIFY(!s->dialog("bridgeDeleteDialog"));
        // br_2 is the connection of row 1, whose delete button was pressed; cancelling must leave
        // it alone.
        QCOMPARE(standin.requestsTo("DELETE", "/api/bridge/connections/br_2").size(), 0);
    }

    void runnersPage()
    {
        auto s = open("AcpPage", "acpPage");
        QVERIFY(s);
        testsupport::ViewFixture& v = s->view;
        const QStringList texts = v.visibleTexts();
        for (const char* t : {"ACP 协作", "添加 Runner", "启用 acp_runner 工具", "关闭后该 Agent 不会向模型暴露 ACP 工具",
                              "codex", "内置", "已启用", "my-runner", "已停用", "/usr/local/bin/runner",
                              "已信任（跳过工具确认）", "API_TOKEN=••••  MODE=••••"})
            QVERIFY2(texts.contains(QString::fromUtf8(t)), t);
        // The environment's values never show on a card.
        for (const QString& t : texts)
            QVERIFY2(!t.contains("tok-secret"), qPrintable(t));
        QVERIFY(v.find("toolSwitch")->property("checked").toBool());
        QVERIFY(!v.enabled("runnerDelete0"));   // built in
        QVERIFY(v.enabled("runnerDelete1"));
        QVERIFY(v.enabled("runnerAdd"));
        testsupport::shootBothThemes(v, "acp_page");

        // The editor shows them while editing.
        QVERIFY(clickItem(v, "runnerEdit1"));
        QTRY_VERIFY(s->dialog("runnerEditorDialog"));
        v.settle(250);
        QVERIFY(v.visibleTexts().contains("编辑 ACP Runner"));
        // One NAME=value pair stands on each line, with the values the card had masked.
        QCOMPARE(v.text("runnerEnvFieldInput"), QString("API_TOKEN=tok-secret\nMODE=fast"));
        // This is the runner's saved size, not the default of 50 that runnersEmpty() finds in a
        // new editor.
        QCOMPARE(v.text("runnerSizeFieldInput"), QString("8"));
        // An existing runner's name is locked; in runnersEmpty() the same field is open for a new
        // one.
        QVERIFY(!v.enabled("runnerNameFieldInput"));
        QCOMPARE(v.find("runnerParseMode")->property("currentText").toString(), QString("call_title"));
        // Zero is the nearest whole number outside the permitted range, so it tests the limit
        // itself.
        type(v.item("runnerSizeFieldInput"), "0");
        QVERIFY(clickItem(v, "runnerSave"));
        v.settle(100);
        QCOMPARE(v.text("runnerError"), QString("stdio 缓冲须为大于 0 的整数（MB）"));
        testsupport::shootBothThemes(v, "runner_editor", 250);
        type(v.item("runnerSizeFieldInput"), "16");
        QVERIFY(clickItem(v, "runnerSave"));
        QTRY_VERIFY_WITH_TIMEOUT(!s->dialog("runnerEditorDialog"), 10000);
        // Two presses of save and one PUT: the size of 0 was refused without a request, the size
        // of 16 was sent.
        QCOMPARE(standin.requestsTo("PUT", "/api/agents/ag_writer/acp").size(), 1);

        // Deleting asks first.
        QVERIFY(clickItem(v, "runnerDelete1"));
        QTRY_VERIFY(s->dialog("confirmDialog"));
        v.settle(250);
        QVERIFY(v.visibleTexts().contains("删除 Runner“my-runner”？"));
        QVERIFY(clickItem(v, "confirmCancel"));
        QTRY_VERIFY(!s->dialog("confirmDialog"));
        // Still the one PUT of the save above, so asking and cancelling wrote nothing.
        QCOMPARE(standin.requestsTo("PUT", "/api/agents/ag_writer/acp").size(), 1);
    }

    // In a short window the runner editor's form scrolls, and it alone:
    // the dialog around it holds still with its buttons in the window, and
    // the wheel moves the form as in every edit dialog.
    void runnerEditorInAShortWindowScrollsOnce_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("isNew");
        QTest::newRow("new, 1280x560") << QSize(1280, 560) << true;
        QTest::newRow("edit, 1280x560") << QSize(1280, 560) << false;
        QTest::newRow("new, 1000x480") << QSize(1000, 480) << true;
    }
    void runnerEditorInAShortWindowScrollsOnce()
    {
        QFETCH(QSize, size);
        QFETCH(bool, isNew);
        // Called before the page opens, so that warnings raised while it loads count as well.
        testsupport::failOnQmlWarnings();
        auto s = open("AcpPage", "acpPage", size);
        QVERIFY(s);
        testsupport::ViewFixture& v = s->view;
        QVERIFY(clickItem(v, isNew ? "runnerAdd" : "runnerEdit1"));
        QTRY_VERIFY(s->dialog("runnerEditorDialog"));
        v.settle(300);
        testsupport::checkFormScrollsAlone(v, "runnerSave");
        // A failed check inside the helper returns from the helper only, so the test has to ask
        // for the result and stop by itself.
        if (QTest::currentTestFailed())
            return;
        // The names differ by row, for example runner_editor_new_1280x560, so the rows do not
        // overwrite each other's pictures.
        testsupport::shootBothThemes(v, QString("runner_editor_%1_%2x%3").arg(isNew ? "new" : "edit")
                                            .arg(size.width()).arg(size.height()), 250);
        // The form's end, with the trust box, comes into sight.
        QQuickItem* bar = v.item("editDialogScrollBar");
        QVERIFY(bar);
        // Position and size of a scroll bar are fractions of the content: with 0.6 of the form in
        // view, the end is reached at position 0.4.
        bar->setProperty("position", 1.0 - bar->property("size").toReal());
        v.settle(200);
        QVERIFY(v.visibleTexts().contains("信任该 Runner（跳过工具确认）"));
        // At the end nothing lies below any more, so the mark for it has to be gone.
        QVERIFY(!v.visible("editDialogMoreBelow"));
        QVERIFY(clickItem(v, "runnerCancel"));
        QTRY_VERIFY(!s->dialog("runnerEditorDialog"));
    }

    void runnersEmpty()
    {
        // Gives the agent a configuration without runners and with the text "true" in place of a
        // boolean. It must be in place before open() reads it.
        standin.control("POST", "/_standin/world",
                        QJsonObject{{"acp_configs", QJsonObject{{"ag_writer", QJsonObject{{"tool_enabled", "true"}}}}}});
        auto s = open("AcpPage", "acpPage");
        QVERIFY(s);
        testsupport::ViewFixture& v = s->view;
        QVERIFY(v.visible("runnersEmpty"));
        QVERIFY(v.visibleTexts().contains("还没有 ACP Runner"));
        QVERIFY(v.visibleTexts().contains("添加后可在聊天中调用外部编码代理。"));
        // A tool flag that is a text counts as off.
        QVERIFY(!v.find("toolSwitch")->property("checked").toBool());
        testsupport::shootBothThemes(v, "acp_page_empty");

        // A new runner: the default size and mode.
        QVERIFY(clickItem(v, "runnerAdd"));
        QTRY_VERIFY(s->dialog("runnerEditorDialog"));
        v.settle(250);
        QVERIFY(v.visibleTexts().contains("添加 ACP Runner"));
        QVERIFY(v.enabled("runnerNameFieldInput"));
        // Nothing is saved yet, so the size and the mode below are the editor's own defaults.
        QCOMPARE(v.text("runnerSizeFieldInput"), QString("50"));
        QCOMPARE(v.find("runnerParseMode")->property("currentText").toString(), QString("update_detail"));
        // The hints of the empty name and command fields are muted, unlike typed text.
        testsupport::shootBothThemes(v, "runner_editor_new", 250, [&](bool dark) {
            // Lets the colours follow the theme just switched to before they are read.
            v.settle(100);
            for (const char* field : {"runnerNameFieldInput", "runnerCommandFieldInput"}) {
                QQuickItem* input = v.item(field);
                QVERIFY2(input, field);
                // The hint is looked up among the texts shown below the input, because the input's
                // own text is empty.
                QQuickItem* hint = testsupport::shownTextBelow(input, "opencode");
                QVERIFY2(hint, field);
                const QColor shown = hint->property("color").value<QColor>();
                // Compared with the muted colour of the theme that is on at this moment, so a hint
                // that kept the other theme's colour fails.
                QVERIFY2(shown == Theme::instance()->onSurfaceVariant(),
                         qPrintable(QString("%1 %2: %3").arg(field, dark ? "dark" : "light", shown.name())));
            }
        });
        QVERIFY(clickItem(v, "runnerCancel"));
        QTRY_VERIFY(!s->dialog("runnerEditorDialog"));
    }
};

QTEST_MAIN(TestConnectorPagesView)
#include "tst_connector_pages.moc"
