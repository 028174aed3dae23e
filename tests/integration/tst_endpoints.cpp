// The named endpoints against the stand-in: verb, path, query and body of
// every one as the server received them, and the fixed readings of answers
// (sign-in, phone codes, lists of other shapes, time zone, file content).
#include "support/await_task.h"
#include "support/standin.h"

#include "data/api.h"
#include "data/api_error.h"
#include "data/auth_flow.h"
#include "data/auth_records.h"
#include "data/models.h"

#include <QtTest>

#include <qcoro/qcorotask.h>

#include <functional>

using testsupport::Standin;

namespace {

using Call = std::function<QCoro::Task<void>(PlatformApi&)>;

const QString kAgent = QStringLiteral("ag_writer");
const QString kThread = QStringLiteral("t/1#x");   // must stay one path segment
// In kThread the slash and the hash are escaped, so "t/1#x" becomes "t%2F1%23x". Left as they are,
// the slash would split the id into two segments and the hash would start a fragment, which cuts
// off the rest of the URL.
const QString kThreadRaw = QStringLiteral("/api/agents/ag_writer/threads/t%2F1%23x");

// Awaits the task to its end, drops its result and hands back what it threw, or a null pointer
// when it succeeded. The argument is evaluated before the try block is entered, so only exceptions
// carried by the task are caught; one thrown while the task is being made escapes into the test.
template <typename T>
std::exception_ptr failureOf(QCoro::Task<T> task)
{
    try {
        testsupport::awaitTask(std::move(task));
    } catch (...) {
        // The exception_ptr keeps the exception object alive after the handler ends, so callers
        // can inspect it later.
        return std::current_exception();
    }
    return {};
}

using testsupport::holds;

// Gives an empty string both for no failure and for a failure that is not an AppError. Comparing
// the result with a non-empty message therefore checks the type and the text at once.
QString appErrorText(const std::exception_ptr& failure)
{
    try {
        // std::rethrow_exception must not be given a null pointer, so success is sorted out first.
        if (failure)
            std::rethrow_exception(failure);
    } catch (const AppError& e) {
        return e.message();
    } catch (...) {
    }
    return {};
}

// Wraps one expression in a coroutine lambda. The lambda captures nothing, because captures live
// in the lambda object and not in the coroutine frame; the frame depends only on api, which must
// outlive the task. Rows that need statements to build an argument write the lambda out.
#define CALL(expr) [](PlatformApi& api) -> QCoro::Task<void> { co_await expr; }

// Every endpoint by the name of its data row.
const QHash<QString, Call>& calls()
{
    // Built once, on the first call. The keys must equal the row names in request_data() letter
    // for letter: a row without an entry here fails, while an entry without a row is simply not
    // run.
    static const QHash<QString, Call> table{
        {"me", CALL(api.me())},
        {"updateProfile", CALL(api.updateProfile("en"))},
        {"updateMe", CALL(api.updateMe("cat"))},
        {"deleteAvatar", CALL(api.deleteAvatar())},
        {"signIn", CALL(api.signIn("demo", "demo1234"))},
        {"phoneLogin", CALL(api.phoneLogin("13800000000", "123456", "c1"))},
        {"sendPhoneCode", CALL(api.sendPhoneCode("13800000000"))},
        {"sendPhoneBindCode", CALL(api.sendPhoneBindCode("13800000000"))},
        {"bindPhone", CALL(api.bindPhone("13800000000", "123456", "c1"))},
        {"phoneStatus", CALL(api.phoneStatus())},
        {"phoneMe", CALL(api.phoneMe())},
        {"captchaChallenge", CALL(api.captchaChallenge())},
        {"agents", CALL(api.agents())},
        {"markAgentRead", CALL(api.markAgentRead(kAgent))},
        {"deleteAgentAvatar", CALL(api.deleteAgentAvatar(kAgent))},
        {"threads", CALL(api.threads(kAgent))},
        {"createThread", CALL(api.createThread(kAgent))},
        {"history without cursor", CALL(api.history(kAgent, kThread))},
        {"history with empty cursor", CALL(api.history(kAgent, kThread, QString()))},
        {"history with cursor", CALL(api.history(kAgent, kThread, QStringLiteral("c 2")))},
        {"markThreadRead", CALL(api.markThreadRead(kAgent, kThread))},
        {"forkThread by message",
         [](PlatformApi& api) -> QCoro::Task<void> {
             // Only messageId is set, and the expected body has only message_id. The next entry
             // does the same with the turn count, so the pair shows that the field left unset
             // stays out of the body.
             PlatformApi::ForkArgs args;
             args.messageId = QStringLiteral("m1");
             co_await api.forkThread(kAgent, kThread, args);
         }},
        {"forkThread by turns",
         [](PlatformApi& api) -> QCoro::Task<void> {
             PlatformApi::ForkArgs args;
             args.assistantTurnsFromEnd = 2;
             co_await api.forkThread(kAgent, kThread, args);
         }},
        {"rebindSession", CALL(api.rebindSession(kAgent, kThread))},
        {"trajectory", CALL(api.trajectory(kAgent, kThread))},
        {"trajectory before", CALL(api.trajectory(kAgent, kThread, 120))},
        {"trajectoryEvent", CALL(api.trajectoryEvent(kAgent, kThread, "e 1"))},
        {"contextUsage", CALL(api.contextUsage(kAgent, kThread))},
        {"slashCommands", CALL(api.slashCommands())},
        {"models", CALL(api.models())},
        {"preferences", CALL(api.preferences())},
        {"updatePreferences",
         [](PlatformApi& api) -> QCoro::Task<void> {
             // The keys are deliberately not in alphabetical order. The body is compared as text,
             // so a JSON type that sorts its keys would send "b" before "theme" and fail the row.
             const json::Ordered changes = json::Ordered::object({{"theme", "dark"}, {"b", 1}});
             co_await api.updatePreferences(changes);
         }},
        {"serverTimezone", CALL(api.serverTimezone())},
        {"files", CALL(api.files(kAgent, "/docs"))},
        {"readFile", CALL(api.readFile(kAgent, "a.md"))},
        {"saveFile", CALL(api.saveFile(kAgent, "a.md", "x"))},
        {"knowledgeBases", CALL(api.knowledgeBases())},
        {"knowledgeCapability", CALL(api.knowledgeCapability())},
        {"createKnowledgeBase", CALL(api.createKnowledgeBase("kb", "d"))},
        {"deleteKnowledgeBase", CALL(api.deleteKnowledgeBase("kb/1"))},
        {"knowledgeDocuments", CALL(api.knowledgeDocuments("kb/1"))},
        {"deleteKnowledgeDocument", CALL(api.deleteKnowledgeDocument("kb/1", "doc 1"))},
        {"skills", CALL(api.skills(kAgent))},
        {"skillDetail", CALL(api.skillDetail(kAgent, "my skill"))},
        {"createSkill", CALL(api.createSkill(kAgent, "s", "c"))},
        {"importSkill", CALL(api.importSkill(kAgent, "https://x/y"))},
        {"setSkillEnabled on", CALL(api.setSkillEnabled(kAgent, "my skill", true))},
        {"setSkillEnabled off", CALL(api.setSkillEnabled(kAgent, "my skill", false))},
        {"deleteSkill", CALL(api.deleteSkill(kAgent, "my skill"))},
        {"skillPackages", CALL(api.skillPackages())},
        {"createSkillPackage", CALL(api.createSkillPackage("p", "d"))},
        {"updateSkillPackage", CALL(api.updateSkillPackage("p/1", "q"))},
        {"deleteSkillPackage", CALL(api.deleteSkillPackage("p/1"))},
        {"teams", CALL(api.teams())},
        {"createTeam",
         [](PlatformApi& api) -> QCoro::Task<void> {
             const QStringList members{QStringLiteral("a"), QStringLiteral("b")};
             co_await api.createTeam("t", "d", members);
         }},
        {"updateTeam",
         [](PlatformApi& api) -> QCoro::Task<void> {
             const QStringList members{QStringLiteral("a")};
             co_await api.updateTeam("team 1", "t", "d", members);
         }},
        {"deleteTeam", CALL(api.deleteTeam("team 1"))},
        {"connectorInstances", CALL(api.connectorInstances())},
        {"connectorCatalog", CALL(api.connectorCatalog())},
        {"createConnectorInstance",
         [](PlatformApi& api) -> QCoro::Task<void> {
             // Again unsorted, this time one level down: "z" must still precede "a" inside the
             // credentials object of the body.
             const json::Ordered credentials = json::Ordered::object({{"z", "v"}, {"a", 1}});
             co_await api.createConnectorInstance("github", "GH", credentials);
         }},
        {"testConnectorInstance", CALL(api.testConnectorInstance("ci/1"))},
        {"deleteConnectorInstance", CALL(api.deleteConnectorInstance("ci/1"))},
        {"bridgeConnections", CALL(api.bridgeConnections())},
        {"createBridgeConnection",
         [](PlatformApi& api) -> QCoro::Task<void> {
             const json::Ordered fields = json::Ordered::object({{"name", "b"}, {"url", "https://o"}});
             co_await api.createBridgeConnection(fields);
         }},
        {"patchBridgeConnection",
         [](PlatformApi& api) -> QCoro::Task<void> {
             const json::Ordered fields = json::Ordered::object({{"name", "c"}});
             co_await api.patchBridgeConnection("br1", fields);
         }},
        {"connectBridgeConnection", CALL(api.connectBridgeConnection("br1"))},
        {"disconnectBridgeConnection", CALL(api.disconnectBridgeConnection("br1"))},
        {"deleteBridgeConnection", CALL(api.deleteBridgeConnection("br1"))},
        {"acpConfig", CALL(api.acpConfig(kAgent))},
        {"updateAcpConfig",
         [](PlatformApi& api) -> QCoro::Task<void> {
             // "runner" before "enabled" is a third check that the caller's key order survives,
             // here for a PUT.
             const json::Ordered config = json::Ordered::object({{"runner", "x"}, {"enabled", true}});
             co_await api.updateAcpConfig(kAgent, config);
         }},
        {"browserEnvStatus", CALL(api.browserEnvStatus())},
        {"terminalContext", CALL(api.terminalContext(kAgent))},
        {"usageSummary of an agent", CALL(api.usageSummary("7d", "day", kAgent))},
        {"usageSummary of all", CALL(api.usageSummary("7d", "day", QString()))},
        {"userRuntime", CALL(api.userRuntime())},
        {"userRuntimeAction start", CALL(api.userRuntimeAction("start"))},
        {"userRuntimeAction stop", CALL(api.userRuntimeAction("stop"))},
        {"userRuntimeAction remove", CALL(api.userRuntimeAction("remove"))},
        {"adminUsers", CALL(api.adminUsers())},
        {"createUser", CALL(api.createUser("u", "p"))},
        {"patchUser",
         [](PlatformApi& api) -> QCoro::Task<void> {
             const json::Ordered changes = json::Ordered::object({{"disabled", true}});
             co_await api.patchUser(7, changes);
         }},
        {"deleteUser", CALL(api.deleteUser(7))},
        {"unlockUser", CALL(api.unlockUser(7))},
        {"resetUserPassword", CALL(api.resetUserPassword(7, "n"))},
        {"permissionCatalog", CALL(api.permissionCatalog())},
        {"userRoles", CALL(api.userRoles())},
        {"createUserRole", CALL(api.createUserRole("r"))},
        {"updateUserRole",
         [](PlatformApi& api) -> QCoro::Task<void> {
             const QStringList keys{QStringLiteral("a"), QStringLiteral("b")};
             co_await api.updateUserRole("role 1", keys);
         }},
        {"deleteUserRole", CALL(api.deleteUserRole("role 1"))},
        {"providers", CALL(api.providers())},
        {"resolvedModels", CALL(api.resolvedModels())},
        {"securityPolicy", CALL(api.securityPolicy())},
        {"environmentVariables", CALL(api.environmentVariables())},
        {"updateStatus", CALL(api.updateStatus())},
        {"checkUpdate", CALL(api.checkUpdate())},
    };
    return table;
}

}  // namespace

class TestEndpoints : public QObject {
    Q_OBJECT
    Standin m_standin;
    // The token fetched by init() for the current row. It is the expected Authorization value in
    // request() and the reference in signInAnswers() for a client token that must not have
    // changed.
    QString m_token;
    // Held by pointer so that each row gets a new client and cleanup() can destroy it while the
    // server is still there.
    std::unique_ptr<PlatformApi> m_api;

    // The tests count on this log not holding the token call made by init(): request() takes the
    // first entry as its own, and two other tests expect an empty log.
    QJsonArray log() { return m_standin.requestLog(); }

    // Sets a single answer for one method and path. The bytes are parsed first, so they must be
    // valid JSON, but the top level may be an array as well as an object, which the tests of odd
    // shapes need. Tests that make several requests to one path call this again before each of
    // them.
    void script(const QString& method, const QString& path, const QByteArray& answer, int status = 200)
    {
        m_standin.script(method, path,
                         QJsonArray{QJsonObject{{"status", status}, {"json", json::parseAny(answer)}}});
    }

private slots:
    void initTestCase()
    {
        // When this check fails Qt Test runs none of the test functions, so a server that did not
        // start gives one clear error and not a failure per row.
        QVERIFY2(m_standin.start(), qPrintable(m_standin.error()));
    }

    void init()
    {
        // Must come first: request() reads the first log entry, so entries left from an earlier
        // row would be compared with the wrong expectations.
        m_standin.reset();
        // An answer of another shape does not crash this chain. toObject() and toString() fall
        // back to empty values, and the check below then stops the row before a client without a
        // token is used.
        m_token = m_standin.control("POST", "/_standin/token", QJsonObject{{"username", "demo"}})
                      .toObject()
                      .value("token")
                      .toString();
        QVERIFY(!m_token.isEmpty());
        PlatformApi::Config config = m_standin.apiConfig();
        m_api = std::make_unique<PlatformApi>(config);
        m_api->setToken(m_token);
    }

    void cleanup() { m_api.reset(); }

    // Expected requests, one row for each call to check. The row name is also the key under which
    // request() looks up the call in calls().
    void request_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");    // as sent, still encoded
        QTest::addColumn<QString>("query");   // as the server decoded it
        QTest::addColumn<QString>("body");    // as sent; empty: none

        const QString A = QStringLiteral("/api/agents/ag_writer");
        const QString T = kThreadRaw;
        // The values must be streamed in the order of the columns above. Query and body default to
        // empty, so a short row also states that neither is sent.
        auto row = [](const char* name, const char* method, const QString& path, const char* query = "",
                      const char* body = "") {
            QTest::newRow(name) << QString(method) << path << QString(query) << QString::fromUtf8(body);
        };
        row("me", "GET", "/api/auth/me");
        // This row and the next share verb and path; only the body key, locale or avatar_icon,
        // tells the two calls apart.
        row("updateProfile", "PATCH", "/api/auth/me", "", "{\"locale\":\"en\"}");
        row("updateMe", "PATCH", "/api/auth/me", "", "{\"avatar_icon\":\"cat\"}");
        row("deleteAvatar", "DELETE", "/api/auth/me/avatar");
        row("signIn", "POST", "/api/auth/login", "", "{\"username\":\"demo\",\"password\":\"demo1234\"}");
        row("phoneLogin", "POST", "/api/auth/phone/login", "",
            "{\"phone\":\"13800000000\",\"code\":\"123456\",\"challenge_id\":\"c1\"}");
        row("sendPhoneCode", "POST", "/api/auth/phone/code", "", "{\"phone\":\"13800000000\"}");
        row("sendPhoneBindCode", "POST", "/api/auth/phone/bind-code", "", "{\"phone\":\"13800000000\"}");
        row("bindPhone", "POST", "/api/auth/phone/bind", "",
            "{\"phone\":\"13800000000\",\"code\":\"123456\",\"challenge_id\":\"c1\"}");
        row("phoneStatus", "GET", "/api/auth/phone/status");
        row("phoneMe", "GET", "/api/auth/phone/me");
        row("captchaChallenge", "GET", "/api/auth/captcha");
        row("agents", "GET", "/api/agents");
        row("markAgentRead", "POST", A + "/read");
        row("deleteAgentAvatar", "DELETE", A + "/avatar");
        // The caller passes no limit. The client adds it: 100 for threads, and 50 for history and
        // trajectory below.
        row("threads", "GET", A + "/threads", "limit=100");
        row("createThread", "POST", A + "/threads");
        row("history without cursor", "GET", T + "/history", "limit=50");
        // A cursor that is passed but empty still shows up in the query, as a key without a value.
        // The row above omits the argument and the key is absent, so the client must keep "not
        // given" and "empty" apart.
        row("history with empty cursor", "GET", T + "/history", "limit=50&cursor");
        // The space appears as itself because this column holds the decoded query. Escaping is
        // compared exactly only in the path column.
        row("history with cursor", "GET", T + "/history", "limit=50&cursor=c 2");
        row("markThreadRead", "POST", T + "/read");
        row("forkThread by message", "POST", T + "/fork", "", "{\"message_id\":\"m1\"}");
        row("forkThread by turns", "POST", T + "/fork", "", "{\"assistant_turns_from_end\":2}");
        // Here the thread id travels in the body and not in the path, so it stays "t/1#x" without
        // percent escapes.
        row("rebindSession", "PATCH", A + "/session", "", "{\"thread_id\":\"t/1#x\"}");
        row("trajectory", "GET", T + "/trajectory", "limit=50");
        row("trajectory before", "GET", T + "/trajectory", "limit=50&before_seq=120");
        // The event id "e 1" is escaped on its own, giving "e%201", and follows a thread id that
        // is escaped too.
        row("trajectoryEvent", "GET", T + "/trajectory/events/e%201");
        row("contextUsage", "GET", T + "/context-usage");
        row("slashCommands", "GET", "/api/slash/commands", "origin=ui");
        row("models", "GET", "/api/providers/resolved");
        row("preferences", "GET", "/api/preferences");
        row("updatePreferences", "PATCH", "/api/preferences", "", "{\"theme\":\"dark\",\"b\":1}");
        row("serverTimezone", "GET", "/api/settings/timezone");
        // The caller gives only the path; from_workspace=true is added by the client, here and in
        // the two file rows below.
        row("files", "GET", A + "/workspace/tree", "path=/docs&from_workspace=true");
        row("readFile", "GET", A + "/workspace/file", "path=a.md&from_workspace=true");
        // The file name goes into the query and the text into the body, so both columns are
        // filled.
        row("saveFile", "PUT", A + "/workspace/file", "path=a.md&from_workspace=true", "{\"content\":\"x\"}");
        row("knowledgeBases", "GET", "/api/knowledge-bases");
        row("knowledgeCapability", "GET", "/api/knowledge-bases/capability");
        row("createKnowledgeBase", "POST", "/api/knowledge-bases", "", "{\"name\":\"kb\",\"description\":\"d\"}");
        // The id "kb/1" must arrive as "kb%2F1". Unescaped it would name an item "1" below a
        // knowledge base "kb".
        row("deleteKnowledgeBase", "DELETE", "/api/knowledge-bases/kb%2F1");
        row("knowledgeDocuments", "GET", "/api/knowledge-bases/kb%2F1/documents");
        row("deleteKnowledgeDocument", "DELETE", "/api/knowledge-bases/kb%2F1/documents/doc%201");
        row("skills", "GET", A + "/skills");
        row("skillDetail", "GET", A + "/skills/my%20skill");
        row("createSkill", "POST", A + "/skills", "", "{\"name\":\"s\",\"content\":\"c\"}");
        row("importSkill", "POST", A + "/skills/import", "", "{\"url\":\"https://x/y\"}");
        // The boolean picks the last word of the path, enable for true and disable for false.
        // There is no body in either case.
        row("setSkillEnabled on", "POST", A + "/skills/my%20skill/enable");
        row("setSkillEnabled off", "POST", A + "/skills/my%20skill/disable");
        row("deleteSkill", "DELETE", A + "/skills/my%20skill");
        row("skillPackages", "GET", "/api/skill-packages");
        row("createSkillPackage", "POST", "/api/skill-packages", "", "{\"name\":\"p\",\"description\":\"d\"}");
        row("updateSkillPackage", "PATCH", "/api/skill-packages/p%2F1", "", "{\"name\":\"q\"}");
        row("deleteSkillPackage", "DELETE", "/api/skill-packages/p%2F1");
        row("teams", "GET", "/api/teams");
        row("createTeam", "POST", "/api/teams", "", "{\"name\":\"t\",\"description\":\"d\",\"member_ids\":[\"a\",\"b\"]}");
        row("updateTeam", "PATCH", "/api/teams/team%201", "", "{\"name\":\"t\",\"description\":\"d\",\"member_ids\":[\"a\"]}");
        row("deleteTeam", "DELETE", "/api/teams/team%201");
        row("connectorInstances", "GET", "/api/connector-instances");
        row("connectorCatalog", "GET", "/api/connectors/catalog");
        // The call passes kind, name and credentials only. The two false flags come from the
        // client, and their place at the end is part of the compared text.
        row("createConnectorInstance", "POST", "/api/connector-instances", "",
            "{\"kind\":\"github\",\"display_name\":\"GH\",\"credentials\":{\"z\":\"v\",\"a\":1},\"shared\":false,\"default_open\":false}");
        row("testConnectorInstance", "POST", "/api/connector-instances/ci%2F1/test");
        row("deleteConnectorInstance", "DELETE", "/api/connector-instances/ci%2F1");
        row("bridgeConnections", "GET", "/api/bridge/connections");
        row("createBridgeConnection", "POST", "/api/bridge/connections", "", "{\"name\":\"b\",\"url\":\"https://o\"}");
        row("patchBridgeConnection", "PATCH", "/api/bridge/connections/br1", "", "{\"name\":\"c\"}");
        row("connectBridgeConnection", "POST", "/api/bridge/connections/br1/connect");
        row("disconnectBridgeConnection", "POST", "/api/bridge/connections/br1/disconnect");
        row("deleteBridgeConnection", "DELETE", "/api/bridge/connections/br1");
        row("acpConfig", "GET", A + "/acp");
        row("updateAcpConfig", "PUT", A + "/acp", "", "{\"runner\":\"x\",\"enabled\":true}");
        row("browserEnvStatus", "GET", "/api/browser/env-status");
        row("terminalContext", "GET", A + "/terminal/context");
        row("usageSummary of an agent", "GET", "/api/usage/summary", "window=7d&granularity=day&agent_id=ag_writer");
        // An empty agent id leaves agent_id out altogether, unlike the empty history cursor, which
        // is still sent.
        row("usageSummary of all", "GET", "/api/usage/summary", "window=7d&granularity=day");
        row("userRuntime", "GET", "/api/user-runtime");
        // The action word becomes the last path segment. That is why the client takes only known
        // words, which runtimeActionOnlyTakesKnownWords() checks.
        row("userRuntimeAction start", "POST", "/api/user-runtime/start");
        row("userRuntimeAction stop", "POST", "/api/user-runtime/stop");
        row("userRuntimeAction remove", "POST", "/api/user-runtime/remove");
        row("adminUsers", "GET", "/api/users");
        // The role is filled in by the client; the call gives just a name and a password.
        row("createUser", "POST", "/api/users", "", "{\"username\":\"u\",\"password\":\"p\",\"role\":\"user\"}");
        row("patchUser", "PATCH", "/api/users/7", "", "{\"disabled\":true}");
        row("deleteUser", "DELETE", "/api/users/7");
        row("unlockUser", "POST", "/api/users/7/unlock-login");
        row("resetUserPassword", "POST", "/api/users/7/reset-password", "", "{\"new_password\":\"n\"}");
        row("permissionCatalog", "GET", "/api/users/permissions");
        row("userRoles", "GET", "/api/users/roles");
        // A new role is sent with an explicit empty permission list, not without the key.
        row("createUserRole", "POST", "/api/users/roles", "", "{\"user_role_name\":\"r\",\"permissions\":[]}");
        row("updateUserRole", "PATCH", "/api/users/roles/role%201", "", "{\"permissions\":[\"a\",\"b\"]}");
        row("deleteUserRole", "DELETE", "/api/users/roles/role%201");
        row("providers", "GET", "/api/providers");
        // Same request as the "models" row: two client methods read one endpoint, so a change of
        // this path concerns both.
        row("resolvedModels", "GET", "/api/providers/resolved");
        row("securityPolicy", "GET", "/api/admin/security");
        row("environmentVariables", "GET", "/api/envs");
        row("updateStatus", "GET", "/api/update/status");
        row("checkUpdate", "POST", "/api/update/check");
    }

    // Makes the call named by the row and compares the server's record of it with the columns. The
    // outcome of the call is dropped, so a row passes even if the answer could not be read.
    void request()
    {
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(QString, body);
        const QString name = QString::fromUtf8(QTest::currentDataTag());
        // Without this check value() would return an empty std::function for an unknown name, and
        // calling it would throw std::bad_function_call outside the try block of failureOf().
        QVERIFY2(calls().contains(name), qPrintable(name));
        // The answer does not matter here (some canned answers do not fit).
        failureOf(calls().value(name)(*m_api));

        const QJsonArray entries = log();
        // first() needs a non-empty array. An empty log here means that the client failed before
        // it sent anything.
        QVERIFY(!entries.isEmpty());
        // A GET that failed in transport is retried: every attempt looks the same.
        const QJsonObject sent = entries.first().toObject();
        QCOMPARE(sent.value("method").toString(), method);
        // The path as it came over the wire. A decoded one would turn "%2F" back into a slash and
        // hide a lost escape.
        QCOMPARE(sent.value("raw_path").toString(), path);
        QCOMPARE(sent.value("query_string").toString(), query);
        const QJsonObject headers = sent.value("headers").toObject();
        // Holds for every row, the sign-in and phone login calls included: the client sends its
        // token even there.
        QCOMPARE(headers.value("authorization").toString(), "Bearer " + m_token);
        // No body has to mean none at all. An empty string or "{}" would not be logged as null,
        // and a content type without a body is refused as well.
        if (body.isEmpty()) {
            QVERIFY(sent.value("body").isNull());
            QVERIFY(!headers.contains("content-type"));
        } else {
            // Compared as text, so key order, the absence of spaces and number formats all count,
            // not just equal JSON content.
            QCOMPARE(sent.value("body").toString(), body);
            QCOMPARE(headers.value("content-type").toString(), QStringLiteral("application/json"));
        }
    }

    // The rows fall into two kinds of failure. A token that is missing, empty or not a string
    // gives an AppError with a message for the user; a usable token with a bad user, or an answer
    // that is no object, gives a DecodeError.
    void signInAnswers_data()
    {
        QTest::addColumn<QString>("answer");     // empty: the stand-in's own
        QTest::addColumn<QString>("outcome");    // "ok", "app" or "decode"
        QTest::addColumn<QString>("message");
        QTest::newRow("real sign-in") << "" << "ok" << "";
        QTest::newRow("empty token") << "{\"access_token\":\"\",\"user\":{\"id\":1}}" << "app" << "登录响应不完整，请重试。";
        QTest::newRow("no token") << "{\"user\":{\"id\":1}}" << "app" << "登录响应不完整，请重试。";
        // The number 5 is not turned into the string "5"; it is treated like a missing token.
        QTest::newRow("token of another type") << "{\"access_token\":5,\"user\":{\"id\":1}}" << "app"
                                               << "登录响应不完整，请重试。";
        QTest::newRow("token without user") << "{\"access_token\":\"tok\"}" << "decode" << "";
        QTest::newRow("user not an object") << "{\"access_token\":\"tok\",\"user\":\"demo\"}" << "decode" << "";
        QTest::newRow("not an object") << "[\"tok\"]" << "decode" << "";
    }
    void signInAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(QString, outcome);
        QFETCH(QString, message);
        if (!answer.isEmpty())
            script("POST", "/api/auth/login", answer.toUtf8());
        // The optional tells "returned a result" from "threw". failureOf() does not fit here
        // because it throws the result away.
        std::optional<SignInResult> result;
        std::exception_ptr failure;
        try {
            result = testsupport::awaitTask(m_api->signIn("demo", "demo1234"));
        } catch (...) {
            failure = std::current_exception();
        }
        if (outcome == "ok") {
            QVERIFY(result);
            QVERIFY(!result->token.isEmpty());
            QCOMPARE(result->user.username, QStringLiteral("demo"));
            // Not stored: the controller decides.
            QVERIFY(m_api->token() == m_token);
        } else if (outcome == "app") {
            // If the call wrongly succeeds, failure is null, the text is empty and the comparison
            // fails, so success needs no separate check.
            QCOMPARE(appErrorText(failure), message);
        } else {
            QVERIFY(holds<json::DecodeError>(failure));
            // Makes sure an unreadable answer is not passed on as an AppError, whose text the
            // other rows expect to be fit for display.
            QVERIFY(!holds<AppError>(failure));
        }
    }

    // An empty challenge marks a row that must fail. Its cooldown is then not looked at, and
    // decodeError chooses between the two kinds of failure.
    void phoneCodeAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("challenge");   // empty: fails
        QTest::addColumn<qint64>("cooldown");
        QTest::addColumn<bool>("decodeError");
        QTest::newRow("camel case id, cooldown_seconds") << "{\"challengeId\":\"c1\",\"cooldown_seconds\":30}" << "c1"
                                                         << qint64(30) << false;
        // A numeric id is accepted and becomes text, 12345 to "12345". With no cooldown key at all
        // the result is 60.
        QTest::newRow("numeric id, no cooldown") << "{\"challenge_id\":12345}" << "12345" << qint64(60) << false;
        // The fraction is cut off and not rounded: 45.9 gives 45, where rounding would give 46.
        QTest::newRow("fractional cooldown truncated") << "{\"challenge_id\":\"c\",\"cooldown\":45.9}" << "c"
                                                       << qint64(45) << false;
        // Null counts as missing, so both fields move on to their second spelling: challengeId
        // gives "c2" and cooldown_seconds gives 5.
        QTest::newRow("null id falls back") << "{\"challenge_id\":null,\"challengeId\":\"c2\",\"cooldown\":null,\"cooldown_seconds\":5}"
                                            << "c2" << qint64(5) << false;
        QTest::newRow("cooldown wins over cooldown_seconds") << "{\"challenge_id\":\"c\",\"cooldown\":10,\"cooldown_seconds\":5}"
                                                             << "c" << qint64(10) << false;
        // A valid cooldown does not save an answer without an id. The id is required, the cooldown
        // has a default.
        QTest::newRow("no id") << "{\"cooldown\":10}" << "" << qint64(0) << false;
        QTest::newRow("empty id") << "{\"challenge_id\":\"\"}" << "" << qint64(0) << false;
        // The text "30" is not converted to a number. Unlike a missing or null cooldown it does
        // not fall back to 60 but fails to decode.
        QTest::newRow("cooldown as text") << "{\"challenge_id\":\"c\",\"cooldown\":\"30\"}" << "" << qint64(0) << true;
    }
    void phoneCodeAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(QString, challenge);
        QFETCH(qint64, cooldown);
        QFETCH(bool, decodeError);
        // Both code endpoints must read an answer in the same way, so each row runs twice, for the
        // login code and for the binding code. Result and failure are declared inside the loop, so
        // the second pass cannot see values of the first.
        for (const bool bind : {false, true}) {
            script("POST", bind ? "/api/auth/phone/bind-code" : "/api/auth/phone/code", answer.toUtf8());
            std::optional<PhoneCodeResult> result;
            std::exception_ptr failure;
            try {
                // Only the chosen arm of the conditional is evaluated, so each pass sends one
                // request, to the path scripted just above.
                result = testsupport::awaitTask(bind ? m_api->sendPhoneBindCode("138") : m_api->sendPhoneCode("138"));
            } catch (...) {
                failure = std::current_exception();
            }
            if (!challenge.isEmpty()) {
                // QVERIFY leaves the function on failure, so the lines below do not dereference an
                // empty optional.
                QVERIFY(result);
                QCOMPARE(result->challengeId, challenge);
                QCOMPARE(result->cooldown, cooldown);
            } else if (decodeError) {
                QVERIFY(holds<json::DecodeError>(failure));
            } else {
                QCOMPARE(appErrorText(failure), QStringLiteral("验证码发送响应不完整，请重试。"));
            }
        }
    }

    // The two fields differ in strictness. configured is true only for a JSON true here, and the
    // text "true" quietly reads as false; provider may be absent, but a number in its place is an
    // error.
    void phoneStatusIsRead()
    {
        script("GET", "/api/auth/phone/status", "{\"configured\":true,\"provider\":\"sms\"}");
        PhoneStatus status = testsupport::awaitTask(m_api->phoneStatus());
        QVERIFY(status.configured);
        QVERIFY(status.provider == QStringLiteral("sms"));
        script("GET", "/api/auth/phone/status", "{\"configured\":\"true\"}");
        status = testsupport::awaitTask(m_api->phoneStatus());
        QVERIFY(!status.configured);
        QVERIFY(!status.provider);
        script("GET", "/api/auth/phone/status", "{\"provider\":3}");
        QVERIFY(holds<json::DecodeError>(failureOf(m_api->phoneStatus())));
    }

    void historyPageIsRead()
    {
        const HistoryPage page = testsupport::awaitTask(m_api->history(kAgent, QStringLiteral("th_welcome")));
        Q_UNUSED(page);
        const QJsonArray sent = m_standin.requestsTo("GET", "/api/agents/ag_writer/threads/th_welcome/history");
        QCOMPARE(sent.size(), 1);
        // The expected value is a list of pairs, [["limit","50"]], so any cursor item would fail
        // it. The QJsonValue wrapper keeps the pair nested; braces around a bare QJsonArray may be
        // taken as a plain copy of it.
        QCOMPARE(sent.first().toObject().value("query_items").toArray(), (QJsonArray{QJsonValue(QJsonArray{"limit", "50"})}));
    }

    // Shows where the client is lenient and where it is strict. Lists of an unexpected shape come
    // back empty and unfit entries are skipped, while an array in place of a required object
    // raises a DecodeError.
    void answersOfOtherShapes()
    {
        // Threads are read from a bare array only. The item inside "items" is well placed for
        // another format, but here the result is an empty list, not an error.
        script("GET", "/api/agents/ag_writer/threads", "{\"items\":[{\"thread_id\":\"x\"}]}");
        QVERIFY(testsupport::awaitTask(m_api->threads(kAgent)).isEmpty());
        script("GET", "/api/knowledge-bases", "{\"items\":[{\"id\":\"k\"}]}");
        QVERIFY(testsupport::awaitTask(m_api->knowledgeBases()).isEmpty());
        // Commands may be wrapped in an object or come as a bare array, as in the next case. The
        // entry 3 is no object and is dropped, which leaves two of three.
        script("GET", "/api/slash/commands", "{\"commands\":[{\"name\":\"a\"},3,{\"name\":\"b\"}]}");
        QCOMPARE(testsupport::awaitTask(m_api->slashCommands()).size(), 2);
        script("GET", "/api/slash/commands", "[{\"name\":\"a\"},\"x\"]");
        QCOMPARE(testsupport::awaitTask(m_api->slashCommands()).size(), 1);
        script("GET", "/api/slash/commands", "{\"commands\":{\"name\":\"a\"}}");
        QVERIFY(testsupport::awaitTask(m_api->slashCommands()).isEmpty());
        // A missing time zone reads as "UTC", so callers get a usable name even from an empty
        // object.
        script("GET", "/api/settings/timezone", "{}");
        QCOMPARE(testsupport::awaitTask(m_api->serverTimezone()), QStringLiteral("UTC"));
        script("GET", "/api/settings/timezone", "{\"timezone\":\"Asia/Shanghai\"}");
        QCOMPARE(testsupport::awaitTask(m_api->serverTimezone()), QStringLiteral("Asia/Shanghai"));
        // A file answer without content reads as empty text. QString compares null and empty as
        // equal, so this does not tell the two apart.
        script("GET", "/api/agents/ag_writer/workspace/file", "{}");
        QCOMPARE(testsupport::awaitTask(m_api->readFile(kAgent, "a.md")), QString());
        script("GET", "/api/agents/ag_writer/workspace/file", "[]");
        QVERIFY(holds<json::DecodeError>(failureOf(m_api->readFile(kAgent, "a.md"))));
        script("GET", "/api/admin/security", "[1]");
        QVERIFY(holds<json::DecodeError>(failureOf(m_api->securityPolicy())));
        // The 7 is skipped and the order of the others is kept. The second agent has no name and
        // still counts, so a missing name does not drop an entry.
        script("GET", "/api/agents", "[{\"agent_id\":\"a1\",\"name\":\"One\"},7,{\"agent_id\":\"a2\"}]");
        const QList<Agent> agents = testsupport::awaitTask(m_api->agents());
        QCOMPARE(agents.size(), 2);
        QCOMPARE(agents.at(0).name, QStringLiteral("One"));
    }

    void failedStatusIsTheServersAppError()
    {
        // A status outside the success range must surface as an AppError that carries the server's
        // own message unchanged, not a general text made by the client.
        m_standin.script("POST", "/api/teams",
                         QJsonArray{QJsonObject{{"status", 409}, {"json", QJsonObject{{"message", "名称已存在。"}}}}});
        const std::exception_ptr failure = failureOf(m_api->createTeam("t", "d", {}));
        QCOMPARE(appErrorText(failure), QStringLiteral("名称已存在。"));
    }

    void runtimeActionOnlyTakesKnownWords_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("other word") << "reboot";
        // Pasted after "/api/user-runtime/", this would resolve to "/api/users/7", a different
        // resource altogether.
        QTest::newRow("path climbing") << "../users/7";
        // The word starts with a valid action, so a check of the beginning alone would let it
        // through and the rest would become a query.
        QTest::newRow("query") << "start?x=1";
        QTest::newRow("empty") << "";
        // The comparison is case-sensitive: "start" is accepted in request_data(), "START" is not.
        QTest::newRow("upper case") << "START";
    }
    void runtimeActionOnlyTakesKnownWords()
    {
        QFETCH(QString, action);
        // The exception has to arrive through the task, because failureOf() catches only what
        // awaiting it throws.
        QVERIFY(holds<std::invalid_argument>(failureOf(m_api->userRuntimeAction(action))));
        // The empty log proves that the word is refused before a request goes out, not by an
        // answer of the server.
        QVERIFY(log().isEmpty());
    }

    // An empty id would give a path such as "/api/agents//threads" or "/api/teams/", which can
    // address something other than a single item. The second call has a valid agent and an empty
    // thread, so each id in a path must be checked, not just the first.
    void emptyIdSendsNothing()
    {
        QVERIFY(holds<EmptyPathSegment>(failureOf(m_api->threads(QString()))));
        QVERIFY(holds<EmptyPathSegment>(failureOf(m_api->history(kAgent, QString()))));
        QVERIFY(holds<EmptyPathSegment>(failureOf(m_api->deleteTeam(QString()))));
        QVERIFY(log().isEmpty());
    }
};

// The guiless variant creates a QCoreApplication, which gives the asynchronous calls an event loop
// without needing a display. The moc include below is required because a class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestEndpoints)
#include "tst_endpoints.moc"
