// The connectors, bridge and coding-runner pages over the real controller
// signed in at the stand-in: what each action sends (checked in the request
// log, key order included), what it reloads and says, the busy connection
// that a second press leaves alone, and the runner configuration that stays
// with the agent it was read for.
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fake_ui_services.h"
#include "support/fakes.h"
#include "support/opened_page.h"
#include "support/signed_in.h"
#include "support/standin.h"
#include "support/standin_test.h"
#include "ui/workbench/acp_page.h"
#include "ui/workbench/bridge_page.h"
#include "ui/workbench/connectors_page.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using testsupport::await;

namespace {

// "METHOD raw_path body" of every request to the given prefixes.
QStringList requests(const QJsonArray& log, const QStringList& prefixes)
{
    // Lines come out in log order, so comparing the whole list checks the sequence of requests as
    // well as their content.
    QStringList out;
    for (const QJsonValue& v : log) {
        const QJsonObject e = v.toObject();
        const QString path = e.value("path").toString();
        // Prefixes are plain string starts, so "/api/connector" takes in both
        // "/api/connectors/catalog" and "/api/connector-instances". The match uses "path", while
        // the text that is compared later comes from "raw_path".
        if (std::none_of(prefixes.begin(), prefixes.end(), [&](const QString& p) { return path.startsWith(p); }))
            continue;
        QString line = e.value("method").toString() + " " + e.value("raw_path").toString();
        // A null or empty body adds nothing, not even a space, so a GET without a body compares
        // equal to "GET /api/connectors/catalog".
        if (!e.value("body").isNull() && !e.value("body").toString().isEmpty())
            line += " " + e.value("body").toString();
        out << line;
    }
    return out;
}

QJsonArray answers(const QJsonValue& json, int status = 200)
{
    return QJsonArray{QJsonObject{{"status", status}, {"json", json}}};
}

QJsonObject failure(const QString& message)
{
    // The tests look for the message, which the pages are expected to show word for word. Both
    // codes stay "conflict" even where the status is 502 or 503.
    return QJsonObject{{"error", "conflict"}, {"error_code", "conflict"}, {"message", message}};
}

QStringList kindsOf(const QList<QJsonObject>& list, const char* key)
{
    // An object without the key, or with a value that is not a string, adds an empty string, so
    // the result has as many entries as the input and a bad entry shows up in the comparison.
    QStringList out;
    for (const QJsonObject& o : list)
        out << o.value(key).toString();
    return out;
}

}  // namespace

class TestConnectorPagesIntegration : public testsupport::StandinTest {
    Q_OBJECT

    template <typename Page>
    std::unique_ptr<testsupport::OpenedPage<Page>> open()
    {
        // The order matters: sign in, let the loads started by signing in finish, open the page,
        // then clear the log. What the log holds afterwards is what the test itself caused.
        auto controller = testsupport::signedInController(standin);
        standin.waitForSignInLoads();
        auto o = testsupport::openPage<Page>(std::move(controller));
        standin.clearLog();
        return o;
    }

private slots:
    // --- connectors ------------------------------------------------------------------------

    void connectorsLoad()
    {
        auto o = open<ConnectorsPageModel>();
        QVERIFY(o);
        // The order is checked too, because other tests pick entries by row: 0 is github, 1 is
        // gitlab and 3 is feishu.
        QCOMPARE(kindsOf(o->page.catalogue(), "kind"),
                 (QStringList{"github", "gitlab", "notion", "feishu", "weather", "jira"}));
        QCOMPARE(o->page.instanceCount(), 2);
        QCOMPARE(o->page.categories(), (QStringList{"开发", "文档", "办公"}));
        // Category and search apply together. " LAB" has a leading space and capitals and still
        // finds "gitlab", so the search must ignore both.
        o->page.setCategory("开发");
        o->page.setSearch(" LAB");
        QCOMPARE(kindsOf(o->page.objects(), "kind"), QStringList{"gitlab"});

        // The catalogue first, then the instances; the filter survives the reload.
        await(o->page.reload());
        QCOMPARE(requests(standin.requestLog(), {"/api/connector"}),
                 (QStringList{"GET /api/connectors/catalog", "GET /api/connector-instances"}));
        QCOMPARE(kindsOf(o->page.objects(), "kind"), QStringList{"gitlab"});

        // A failed catalogue: no instances asked for, both lists as they were.
        standin.clearLog();
        // The one scripted 503 replaces the catalogue answer for the next reload, which until here
        // succeeded with the same data.
        standin.script("GET", "/api/connectors/catalog", answers(failure("目录暂不可用"), 503));
        await(o->page.reload());
        QCOMPARE(o->page.error(), QString("目录暂不可用"));
        QCOMPARE(requests(standin.requestLog(), {"/api/connector"}), QStringList{"GET /api/connectors/catalog"});
        QCOMPARE(o->page.catalogue().size(), 6);
        QCOMPARE(o->page.instanceCount(), 2);
        // A failed reload has to clear the busy flag as well, not just a successful one.
        QVERIFY(!o->page.busy());
    }

    void connectorSetup_data()
    {
        QTest::addColumn<int>("entry");          // catalogue row
        QTest::addColumn<QStringList>("typed");  // key=value, "name=..." for the display name
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QString>("snack");
        // The name "  " is blank after trimming and falls back to "gitlab", while the token keeps
        // its spaces and is sent as " t0k ". The optional field that was left empty is missing
        // from the credentials instead of being sent as an empty string.
        QTest::newRow("declared fields, the optional one left empty")
            << 1 << QStringList{"base_url=https://lab.example", "token= t0k ", "name=  "} << true
            << QStringList{"POST /api/connector-instances "
                           "{\"kind\":\"gitlab\",\"display_name\":\"gitlab\",\"credentials\":"
                           "{\"base_url\":\"https://lab.example\",\"token\":\" t0k \"},\"shared\":false,"
                           "\"default_open\":false}",
                           "GET /api/connectors/catalog", "GET /api/connector-instances"}
            << "连接已创建";
        // Here the display name is trimmed from " 工作仓库 " to "工作仓库", and the credentials hold the
        // single token field.
        QTest::newRow("the auth kind's field")
            << 0 << QStringList{"token=ghp_1", "name= 工作仓库 "} << true
            << QStringList{"POST /api/connector-instances "
                           "{\"kind\":\"github\",\"display_name\":\"工作仓库\",\"credentials\":{\"token\":\"ghp_1\"},"
                           "\"shared\":false,\"default_open\":false}",
                           "GET /api/connectors/catalog", "GET /api/connector-instances"}
            << "连接已创建";
        // A value is typed but the dialog is not confirmed, so the expected result is no request
        // and no snack, the reload included.
        QTest::newRow("cancelled") << 0 << QStringList{"token=ghp_1"} << false << QStringList{} << "";
    }
    void connectorSetup()
    {
        QFETCH(int, entry);
        QFETCH(QStringList, typed);
        QFETCH(bool, confirmed);
        QFETCH(QStringList, sent);
        QFETCH(QString, snack);
        auto o = open<ConnectorsPageModel>();
        QVERIFY(o);
        // With no delay before release, the check that the model is gone does not have to sit
        // through the page's usual wait.
        o->page.releaseDelayMs = 0;
        // A QPointer turns null when its object is destroyed, which lets the test see the model's
        // release without owning it or touching freed memory.
        QPointer<ConnectorSetupModel> seen;
        // The handler plays the user and runs while connectTo() is waiting for the dialog. It
        // captures locals by reference, which holds because the await below finishes before they
        // go out of scope.
        o->ui.dialogHandler = [&](testsupport::FakeUiServices::Dialog d) -> QCoro::Task<QVariant> {
            auto* setup = qobject_cast<ConnectorSetupModel*>(d.properties.value("model").value<QObject*>());
            seen = setup;
            for (const QString& t : typed) {
                // The value is everything after the first "=", so a value may itself contain "="
                // and keeps its surrounding spaces.
                const QString key = t.section('=', 0, 0), value = t.section('=', 1);
                if (key == "name")
                    setup->setDisplayName(value);
                else
                    setup->setValue(key, value);
            }
            // The && skips confirm() when the row says cancelled, so the dialog returns false
            // without the model having been asked to accept its input.
            co_return QVariant(confirmed && setup->confirm());
        };
        await(o->page.connectTo(o->page.objectAt(entry)));
        QCOMPARE(o->ui.dialogs.size(), 1);
        QVERIFY(o->ui.dialogs.at(0).component.toString().endsWith("ConnectorSetupDialog.qml"));
        QCOMPARE(requests(standin.requestLog(), {"/api/connector"}), sent);
        QCOMPARE(o->ui.snackTexts(), snack.isEmpty() ? QStringList{} : QStringList{snack});
        // The dialog's inputs are released once it has closed.
        QTRY_VERIFY(!seen);
        // The count goes from the starting 2 to 3 only through the reload that follows the POST,
        // so this also checks that the new list was taken over.
        if (confirmed)
            QCOMPARE(o->page.instanceCount(), 3);
    }

    void connectorsOnlyInTheBrowser()
    {
        auto o = open<ConnectorsPageModel>();
        QVERIFY(o);
        // One answer is queued and the first connectTo() uses it up. The second call finds none
        // left, which counts as cancelling.
        o->ui.confirmAnswers = {true};
        await(o->page.connectTo(o->page.objectAt(3)));   // 飞书: an auth kind without fields
        QCOMPARE(o->ui.dialogs.size(), 0);
        QCOMPARE(o->ui.confirmations.size(), 1);
        QCOMPARE(o->ui.confirmations.at(0).title, QString("该连接器需在网页版配置"));
        QVERIFY(o->ui.confirmations.at(0).message.startsWith("「飞书」需要 OAuth 授权"));
        QCOMPARE(o->ui.confirmations.at(0).button, QString("打开网页版"));
        QCOMPARE(o->ui.urls.opened, QList<QUrl>{QUrl(standin.baseUrl() + "/connectors")});
        // Sending the user to the browser is purely local: neither a connector request nor a
        // reload goes out.
        QCOMPARE(requests(standin.requestLog(), {"/api/connector"}), QStringList{});

        // Cancelled: nothing opens. An entry without a kind does nothing at all.
        await(o->page.connectTo(o->page.objectAt(3)));
        // Still the one address from the confirmed call, so the cancelled one added nothing.
        QCOMPARE(o->ui.urls.opened.size(), 1);
        await(o->page.connectTo(QJsonObject{{"name", "无类型"}, {"auth_kind", "api_key"}}));
        // The two confirmations are those of the two calls for row 3. The entry without a kind
        // added none, although its auth kind is present.
        QCOMPARE(o->ui.confirmations.size(), 2);
        QCOMPARE(o->ui.dialogs.size(), 0);
    }

    void connectorInstanceActions()
    {
        auto o = open<ConnectorsPageModel>();
        QVERIFY(o);
        // The two instances cover both outcomes of a test that was carried out: ci_1 works, while
        // ci_2 is answered with a refusal whose reason goes into the snack.
        await(o->page.test(o->page.instances().at(0)));
        await(o->page.test(o->page.instances().at(1)));
        QCOMPARE(o->ui.snackTexts(), (QStringList{"连接正常：GitHub API 响应 200", "连接失败：凭据已过期，请重新授权"}));
        // The list is not reloaded by a test.
        QCOMPARE(requests(standin.requestLog(), {"/api/connector"}),
                 (QStringList{"POST /api/connector-instances/ci_1/test", "POST /api/connector-instances/ci_2/test"}));

        // A test answer that is not an object is a failure.
        standin.script("POST", "/api/connector-instances/ci_1/test", answers(QJsonArray{}));
        // The scripted answer has status 200 but an array as its body, so the shape alone makes it
        // a failure and the general connection text is shown.
        await(o->page.test(o->page.instances().at(0)));
        QCOMPARE(o->ui.snackTexts().last(), QString("连接暂时未完成，请检查网络后重试。"));

        // Delete asks first; the answer no sends nothing.
        standin.clearLog();
        // No confirm answer is queued at this point, which the fake treats as no.
        await(o->page.removeOne(o->page.instances().at(1)));
        QCOMPARE(o->ui.confirmations.last().title, QString("删除连接“团队知识库”？"));
        QCOMPARE(o->ui.confirmations.last().message, QString("删除后可重新创建。"));
        QCOMPARE(requests(standin.requestLog(), {"/api/connector"}), QStringList{});
        o->ui.confirmAnswers = {true};
        await(o->page.removeOne(o->page.instances().at(1)));
        // The reload after a delete has the same shape as the page's ordinary one, catalogue
        // before instances, and starts after the DELETE.
        QCOMPARE(requests(standin.requestLog(), {"/api/connector"}),
                 (QStringList{"DELETE /api/connector-instances/ci_2", "GET /api/connectors/catalog",
                              "GET /api/connector-instances"}));
        QCOMPARE(o->ui.snackTexts().last(), QString("已删除"));
        QCOMPARE(o->page.instanceCount(), 1);

        // No id: neither button does anything.
        standin.clearLog();
        // The count is taken beforehand because earlier steps already asked twice; what matters is
        // that it does not grow.
        const int asked = o->ui.confirmations.size();
        await(o->page.test(QJsonObject{{"display_name", "无编号"}}));
        await(o->page.removeOne(QJsonObject{{"display_name", "无编号"}}));
        QCOMPARE(o->ui.confirmations.size(), asked);
        QCOMPARE(requests(standin.requestLog(), {"/api/connector"}), QStringList{});
    }

    // --- bridge ------------------------------------------------------------------------------

    void bridgeBusyConnection()
    {
        auto o = open<BridgePageModel>();
        QVERIFY(o);
        QCOMPARE(o->page.count(), 2);
        // The request is passed on to the normal handling but held at the gate "connect". This
        // keeps the connection busy for as long as the test needs, instead of racing a fast
        // answer.
        standin.script("POST", "/api/bridge/connections/br_2/connect",
                       QJsonArray{QJsonObject{{"pass", true}, {"hold", "connect"}}});
        // A double press: the second one finds the connection busy.
        o->page.toggle(1);
        // Nothing is awaited between the press and this check, so toggle() has to mark the
        // connection busy before it returns. A flag set later would let a quick second press
        // through.
        QVERIFY(o->page.isBusy("br_2"));
        QVERIFY(o->page.rows()->rows().at(1).value("busy").toBool());
        // Waiting for the first POST to arrive makes sure the second press falls in the middle of
        // a running request.
        QVERIFY(standin.waitForRequests("POST", "/api/bridge/connections/br_2/connect", 1));
        o->page.toggle(1);
        // Another connection stays usable meanwhile.
        QVERIFY(!o->page.rows()->rows().at(0).value("busy").toBool());
        // Opening the gate lets the held answer go, and the page can then reload and free the
        // connection.
        standin.openGate("connect");
        // toggle() is not awaited here, so the end is found by polling the busy flag, for up to
        // ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!o->page.isBusy("br_2"), 10000);
        // A single POST in the log is the proof that the second press was dropped and not queued
        // for later.
        QCOMPARE(requests(standin.requestLog(), {"/api/bridge"}),
                 (QStringList{"POST /api/bridge/connections/br_2/connect", "GET /api/bridge/connections"}));
        QCOMPARE(o->page.rows()->rows().at(1).value("connected").toBool(), true);
        QCOMPARE(o->ui.snackTexts(), QStringList{});

        // Now "断开"; a failure says so, frees the card and reloads nothing.
        standin.clearLog();
        standin.script("POST", "/api/bridge/connections/br_2/disconnect", answers(failure("远端无响应"), 502));
        // The same call now sends a disconnect, because the reload above left the row connected.
        o->page.toggle(1);
        QTRY_VERIFY_WITH_TIMEOUT(!o->page.isBusy("br_2"), 10000);
        QCOMPARE(requests(standin.requestLog(), {"/api/bridge"}), QStringList{"POST /api/bridge/connections/br_2/disconnect"});
        QCOMPARE(o->ui.snackTexts(), QStringList{"远端无响应"});
        QVERIFY(!o->page.rows()->rows().at(1).value("busy").toBool());
    }

    void bridgeDelete()
    {
        auto o = open<BridgePageModel>();
        QVERIFY(o);
        // Deleting here goes through a dialog and not the confirm prompt used for connectors. The
        // answers are used in order: the first call is refused, the second accepted.
        o->ui.dialogAnswers = {QVariant(false), QVariant(true)};
        await(o->page.removeConnection(o->page.objectAt(1)));
        QCOMPARE(requests(standin.requestLog(), {"/api/bridge"}), QStringList{});
        await(o->page.removeConnection(o->page.objectAt(1)));
        QCOMPARE(o->ui.dialogs.size(), 2);
        QCOMPARE(o->ui.dialogs.at(0).properties.value("titleText").toString(), QString("删除连接？"));
        // The message starts with the connection's display name, so the user can tell which row is
        // about to go.
        QCOMPARE(o->ui.dialogs.at(0).properties.value("message").toString(), QString("华南研发 · 此操作不可撤销。"));
        QCOMPARE(requests(standin.requestLog(), {"/api/bridge"}),
                 (QStringList{"DELETE /api/bridge/connections/br_2", "GET /api/bridge/connections"}));
        QCOMPARE(o->page.count(), 1);
    }

    void bridgeDialogs_data()
    {
        QTest::addColumn<int>("row");   // -1: add
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QString>("error");
        // Name and address are trimmed but the password " p w " is sent untouched. Notes left
        // empty become null when adding, and "connect" is true without the row setting it.
        QTest::newRow("add, connect right away")
            << -1 << QStringList{"name= 北区 ", "address= https://north.example ", "user=lin", "password= p w "}
            << QStringList{"POST /api/bridge/connections {\"display_name\":\"北区\",\"peer_base_url\":"
                           "\"https://north.example\",\"peer_username\":\"lin\",\"password\":\" p w \",\"notes\":null,"
                           "\"connect\":true}",
                           "GET /api/bridge/connections"}
            << "";
        // No address is typed, so the dialog's starting text is what gets checked. It is refused
        // before anything is sent, and since nothing was saved the page does not reload either.
        QTest::newRow("add with the bare scheme: nothing sent")
            << -1 << QStringList{"name=北区", "user=lin", "password=pw"} << QStringList{}
            << "远端地址须为 http:// 或 https:// 开头并带主机名的网址";
        // An untouched password is left out of the PATCH altogether; an empty one in its place
        // would not mean "unchanged". Notes of " " become "" here, where adding sends null.
        QTest::newRow("edit keeps the saved password")
            << 0 << QStringList{"notes= ", "check=true"}
            << QStringList{"PATCH /api/bridge/connections/br_1 {\"display_name\":\"总部实例\",\"peer_base_url\":"
                           "\"https://hq.example.invalid\",\"peer_username\":\"demo\",\"notes\":\"\","
                           "\"auto_reconnect\":true}",
                           "GET /api/bridge/connections"}
            << "";
        // The password is appended after the other keys and keeps its trailing space. The
        // comparison is on raw text, so moving the key would fail the row.
        QTest::newRow("edit with a new password, last")
            << 1 << QStringList{"password=n3w "}
            << QStringList{"PATCH /api/bridge/connections/br_2 {\"display_name\":\"华南研发\",\"peer_base_url\":"
                           "\"https://south.example.invalid\",\"peer_username\":\"lin\",\"notes\":\"\","
                           "\"auto_reconnect\":false,\"password\":\"n3w \"}",
                           "GET /api/bridge/connections"}
            << "";
    }
    void bridgeDialogs()
    {
        QFETCH(int, row);
        QFETCH(QStringList, typed);
        QFETCH(QStringList, sent);
        QFETCH(QString, error);
        auto o = open<BridgePageModel>();
        QVERIFY(o);
        // The error is copied out inside the handler, because the dialog's model is not to be
        // relied on once openEditor() has finished.
        QString seenError;
        o->ui.dialogHandler = [&](testsupport::FakeUiServices::Dialog d) -> QCoro::Task<QVariant> {
            auto* dialog = qobject_cast<BridgeConnectionDialogModel*>(d.properties.value("model").value<QObject*>());
            for (const QString& t : typed) {
                // The key "check" drives one checkbox with two meanings: it is sent as "connect"
                // when adding and as "auto_reconnect" when editing.
                const QString key = t.section('=', 0, 0), value = t.section('=', 1);
                if (key == "name")
                    dialog->displayName = value;
                else if (key == "address")
                    dialog->address = value;
                else if (key == "user")
                    dialog->userName = value;
                else if (key == "password")
                    dialog->password = value;
                else if (key == "notes")
                    dialog->notes = value;
                else if (key == "check")
                    dialog->checked = value == "true";
            }
            // Awaiting the save means that error() and hasSaved() are final when they are read
            // below.
            co_await dialog->saveNow();
            seenError = dialog->error();
            // The page goes by this result: true leads to the GET in the expected requests, false
            // to no reload.
            co_return QVariant(dialog->hasSaved());
        };
        // Adding passes an empty object and false, editing passes the existing row and true.
        if (row < 0)
            await(o->page.openEditor(QJsonObject(), false));
        else
            await(o->page.openEditor(o->page.objectAt(row), true));
        QCOMPARE(seenError, error);
        QCOMPARE(requests(standin.requestLog(), {"/api/bridge"}), sent);
        QCOMPARE(o->ui.snackTexts(), QStringList{});
    }

    void bridgeSaveFailureKeepsTheDialog()
    {
        auto o = open<BridgePageModel>();
        QVERIFY(o);
        standin.script("PATCH", "/api/bridge/connections/br_1", answers(failure("远端地址不可达"), 409));
        // The model is driven directly, without openEditor(), so the test can look at it between
        // the two saves.
        auto* dialog = new BridgeConnectionDialogModel(o->controller->api(), o->page.objectAt(0), &o->page);
        await(dialog->saveNow());
        QCOMPARE(dialog->error(), QString("远端地址不可达"));
        // The saving flag must drop after a failure, or the dialog could not offer another try.
        QVERIFY(!dialog->saving());
        QVERIFY(!dialog->hasSaved());
        // A second save sends again.
        await(dialog->saveNow());
        // The 409 was scripted once, so this save reaches the normal answer and succeeds with the
        // same dialog and input.
        QVERIFY(dialog->hasSaved());
        QCOMPARE(standin.requestsTo("PATCH", "/api/bridge/connections/br_1").size(), 2);
    }

    // --- runners -----------------------------------------------------------------------------

    void runnersRoundTrip()
    {
        auto o = open<AcpPageModel>();
        QVERIFY(o);
        QCOMPARE(o->page.configAgent(), o->controller->agent()->agentId);
        QVERIFY(o->page.toolEnabled());
        QCOMPARE(o->page.runners().keys(), (QStringList{"codex", "my-runner"}));
        // The row masks the env values and leaves the names readable. The editor works on the real
        // values, as the PUT body further down shows.
        QCOMPARE(o->page.rows()->rows().at(1).value("env").toString(), QString("API_TOKEN=••••  MODE=••••"));
        const QString agent = o->page.configAgent();
        const QString acpPath = "/api/agents/" + agent + "/acp";

        // Editing keeps the keys the editor does not know, and writes the whole configuration.
        o->ui.dialogHandler = [&](testsupport::FakeUiServices::Dialog d) -> QCoro::Task<QVariant> {
            auto* editor = qobject_cast<RunnerEditorModel*>(d.properties.value("model").value<QObject*>());
            if (!editor)
                co_return QVariant();
            // Env is edited as text with one entry per line. The spaces around "=" are dropped, so
            // "EXTRA = 1" is sent as "EXTRA":"1".
            editor->env = editor->env + "\nEXTRA = 1";
            // The size is typed in MB and sent in bytes: 16 * 1024 * 1024 = 16777216.
            editor->size = "16";
            co_await editor->saveNow();
            co_return QVariant(editor->hasSaved());
        };
        await(o->page.editRunner(QString("my-runner")));
        const QJsonArray puts = standin.requestsTo("PUT", acpPath);
        QCOMPARE(puts.size(), 1);
        // The whole body is compared as text. The untouched codex runner must come through
        // unchanged, API_TOKEN must hold its real value and not the mask, and the unknown key
        // "restart_policy" must survive at the end.
        QCOMPARE(puts.at(0)["body"].toString(),
                 QString("{\"tool_enabled\":true,\"runners\":{\"codex\":{\"args\":[\"--stdio\"],\"command\":\"codex\","
                         "\"enabled\":true,\"env\":{},\"stdio_buffer_limit_bytes\":52428800,\"tool_parse_mode\":"
                         "\"update_detail\",\"trusted\":false},\"my-runner\":{\"enabled\":false,\"command\":"
                         "\"/usr/local/bin/runner\",\"args\":[\"--fast\"],\"env\":{\"API_TOKEN\":\"tok-secret\","
                         "\"MODE\":\"fast\",\"EXTRA\":\"1\"},\"trusted\":true,\"tool_parse_mode\":\"call_title\","
                         "\"stdio_buffer_limit_bytes\":16777216,\"restart_policy\":\"on-failure\"}}}"));
        // The page then reads the configuration again.
        QCOMPARE(requests(standin.requestLog(), {acpPath}).last(), "GET " + acpPath);
        QCOMPARE(o->page.runners().value("my-runner").value("restart_policy").toString(), QString("on-failure"));

        // Deleting asks first, then writes what remains.
        standin.clearLog();
        // With no confirm answer queued this counts as no, and the runner stays.
        await(o->page.deleteRunner("my-runner"));
        QCOMPARE(o->ui.confirmations.size(), 1);
        QCOMPARE(o->ui.confirmations.at(0).title, QString("删除 Runner“my-runner”？"));
        QCOMPARE(requests(standin.requestLog(), {acpPath}), QStringList{});
        o->ui.confirmAnswers = {true};
        await(o->page.deleteRunner("my-runner"));
        // Two requests are expected, the write and one more, and the PUT has to be the first of
        // them.
        QCOMPARE(requests(standin.requestLog(), {acpPath}).size(), 2);
        QVERIFY(requests(standin.requestLog(), {acpPath}).at(0).startsWith("PUT " + acpPath + " {\"tool_enabled\":true,"
                                                                           "\"runners\":{\"codex\":"));
        QCOMPARE(o->page.runners().keys(), QStringList{"codex"});
        // A built-in runner is not deleted.
        await(o->page.deleteRunner("codex"));
        // The two confirmations belong to "my-runner", one refused and one accepted. The built-in
        // runner is turned away before any question is asked.
        QCOMPARE(o->ui.confirmations.size(), 2);
    }

    void runnerEditorRefusals()
    {
        auto o = open<AcpPageModel>();
        QVERIFY(o);
        QStringList errors;
        o->ui.dialogHandler = [&](testsupport::FakeUiServices::Dialog d) -> QCoro::Task<QVariant> {
            auto* editor = qobject_cast<RunnerEditorModel*>(d.properties.value("model").value<QObject*>());
            // The name is valid once trimmed, so the first refusal comes from the command, which
            // is blank after trimming.
            editor->name = " new-one ";
            editor->command = "  ";
            co_await editor->saveNow();
            errors << editor->error();
            editor->command = "run";
            // "0" is a number but not above zero, and "5x" below must fail as a whole instead of
            // being read as 5. Both give the same message.
            editor->size = "0";
            co_await editor->saveNow();
            errors << editor->error();
            editor->size = "5x";
            co_await editor->saveNow();
            errors << editor->error();
            co_return QVariant();   // dismissed
        };
        await(o->page.editRunner());
        // Three saves on one editor give three errors, so a refusal leaves the editor usable and
        // each try is checked afresh.
        QCOMPARE(errors, (QStringList{"名称和命令不能为空", "stdio 缓冲须为大于 0 的整数（MB）",
                                      "stdio 缓冲须为大于 0 的整数（MB）"}));
        QCOMPARE(standin.requestsTo("PUT", "/api/agents/" + o->page.configAgent() + "/acp").size(), 0);
        // Dismissed: nothing reloads.
        QCOMPARE(standin.requestsTo("GET", "/api/agents/" + o->page.configAgent() + "/acp").size(), 0);
    }

    void runnersStayWithTheirAgent()
    {
        // The second agent has a configuration of its own.
        standin.control("POST", "/_standin/world",
                        QJsonObject{{"acp_configs", QJsonObject{{"ag_research",
                                                                 QJsonObject{{"tool_enabled", false},
                                                                             {"runners", QJsonObject{{"only-research",
                                                                                                      QJsonObject{{"command", "r"}}}}}}}}}});
        // The second configuration is put in place before signing in, so it is already there
        // whenever the page first asks for it.
        auto o = open<AcpPageModel>();
        QVERIFY(o);
        const QString first = o->page.configAgent();
        QCOMPARE(first, QString("ag_writer"));

        // The editor was opened for the first agent; the selection moves before it saves.
        QString editorError;
        // QVERIFY cannot be used in here, because its plain return is not allowed in a coroutine.
        // The early exits leave editorError empty instead, and the comparison after the dialog
        // then fails.
        o->ui.dialogHandler = [&](testsupport::FakeUiServices::Dialog d) -> QCoro::Task<QVariant> {
            auto* editor = qobject_cast<RunnerEditorModel*>(d.properties.value("model").value<QObject*>());
            editor->name = "late";
            editor->command = "late";
            // The switch is not awaited. The wait below runs the event loop until the controller
            // reports the new agent, for at most five seconds.
            o->controller->selectAgent("ag_research");
            if (!QTest::qWaitFor([&] { return o->controller->agentId() == "ag_research"; }, 5000))
                co_return QVariant();
            // Nothing of the first agent's configuration is held any more.
            if (o->page.runners().contains("codex"))
                co_return QVariant();
            // The editor still holds input meant for ag_writer. Saving now must be refused, since
            // writing it would put one agent's runners into the other's configuration.
            co_await editor->saveNow();
            editorError = editor->error();
            co_return QVariant(editor->hasSaved());
        };
        await(o->page.editRunner());
        QCOMPARE(editorError, AcpPageModel::notHeldText());
        // Both agents are checked: the late save may neither go back to the old agent nor land on
        // the newly selected one.
        QVERIFY(standin.requestsTo("PUT", "/api/agents/ag_writer/acp").isEmpty());
        QVERIFY(standin.requestsTo("PUT", "/api/agents/ag_research/acp").isEmpty());

        // The page has loaded the second agent's configuration, and writes go there.
        QTRY_COMPARE_WITH_TIMEOUT(o->page.configAgent(), QString("ag_research"), 10000);
        QCOMPARE(o->page.runners().keys(), QStringList{"only-research"});
        QVERIFY(!o->page.toolEnabled());
        await(o->page.switchTool(true));
        // Switching the tool sends just that flag. Unlike saving a runner it leaves "runners" out,
        // so it cannot overwrite them.
        QCOMPARE(standin.requestsTo("PUT", "/api/agents/ag_research/acp").at(0)["body"].toString(),
                 QString("{\"tool_enabled\":true}"));
        QVERIFY(standin.requestsTo("PUT", "/api/agents/ag_writer/acp").isEmpty());
    }

    void runnerToolSwitchFailure()
    {
        auto o = open<AcpPageModel>();
        QVERIFY(o);
        const QString path = "/api/agents/" + o->page.configAgent() + "/acp";
        standin.script("PUT", path, answers(failure("工具开关已被锁定"), 409));
        // The task is kept instead of awaited so the state can be checked halfway. A QCoro task
        // starts running at once, up to its first suspension.
        auto task = o->page.switchTool(false);
        // At once, before the answer.
        QVERIFY(!o->page.toolEnabled());
        await(std::move(task));
        // The 409 puts the switch back to its earlier position, so the page does not go on showing
        // a state the server refused.
        QVERIFY(o->page.toolEnabled());
        QCOMPARE(o->ui.snackTexts(), QStringList{"工具开关已被锁定"});
        QCOMPARE(standin.requestsTo("PUT", path).at(0)["body"].toString(), QString("{\"tool_enabled\":false}"));
        // No reload after a switch.
        QCOMPARE(standin.requestsTo("GET", path).size(), 0);
    }

    void runnersMalformed()
    {
        auto o = open<AcpPageModel>();
        QVERIFY(o);
        const QString path = "/api/agents/" + o->page.configAgent() + "/acp";
        // The status is 200 and the outer shape is right, but runner "x" is the number 3 where an
        // object belongs. One bad runner is enough to reject the whole answer.
        standin.script("GET", path, answers(QJsonObject{{"tool_enabled", true}, {"runners", QJsonObject{{"x", 3}}}}));
        await(o->page.reload());
        QCOMPARE(o->page.error(), QString("连接暂时未完成，请检查网络后重试。"));
        // The two runners loaded earlier remain, so a malformed answer neither empties the page
        // nor is taken over in part.
        QCOMPARE(o->page.runners().size(), 2);
    }
};

// Supplies main() for this test class. The moc include after it is needed because a class with
// Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestConnectorPagesIntegration)
#include "tst_connector_pages.moc"
