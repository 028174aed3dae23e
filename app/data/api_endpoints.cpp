// PlatformApi's named endpoints: each one request() and a fixed reading of
// the answer. Every id placed in a path goes through pathSegment().
#include "data/api.h"

#include "data/api_error.h"
#include "data/auth_flow.h"
#include "data/auth_records.h"
#include "data/models.h"

#include <QJsonArray>

#include <stdexcept>

namespace
{

// A text from an ASCII literal (QStringLiteral trips the compiler inside
// co_await expressions).
QString lit(const char *ascii)
{
    // Latin-1 decoding turns each byte into one character, so a literal must stay pure ASCII: a
    // UTF-8 "é" is two bytes and would come out as two wrong characters.
    return QString::fromLatin1(ascii);
}

using Query = PlatformApi::Query;
using Args = PlatformApi::RequestArgs;

// These constants are built during static initialisation, whose order across source files is not
// fixed, so no static initialiser elsewhere may call into these endpoints.
const QString GET = lit("GET");
const QString POST = lit("POST");
const QString PUT = lit("PUT");
const QString PATCH = lit("PATCH");
// The trailing underscore keeps the name clear of the DELETE macro that the Windows headers
// define.
const QString DELETE_ = lit("DELETE");

// Gate for endpoints whose answer must be a JSON object. Null, an array, a string or an undefined
// value raises DecodeError; an empty object passes, so missing fields are left to whoever reads
// them. Called inside a coroutine, the exception is kept in the task and reaches the caller when
// the task is awaited.
QJsonObject requireObject(const QJsonValue &value)
{
    if (!value.isObject())
        throw json::DecodeError(lit("the answer is not an object"));
    return value.toObject();
}

// Leaves every other request field at its default, so a caller that also needs a query sets it
// afterwards, as saveFile() does. The body is taken by value and moved on, which lets callers hand
// over a temporary or a moved local without a copy.
Args withBody(json::Ordered body)
{
    Args args;
    args.body = std::move(body);
    return args;
}

Args withQuery(Query query)
{
    Args args;
    args.query = std::move(query);
    return args;
}

// Keeps the order and any duplicates of the list. An empty list gives an empty array, not an
// absent field, so updateTeam() with no members still sends member_ids as [].
json::Ordered textArray(const QStringList &items)
{
    json::Ordered out = json::Ordered::array();
    for (const QString &item : items)
        out.append(item);
    return out;
}

// Wraps one id at a time; the slashes around it are joined on outside the call, as in
// "/documents/" + seg(documentId).
QString seg(const QString &id)
{
    return PlatformApi::pathSegment(id);
}

// The suffix is appended exactly as given, so an id inside it must already have gone through
// seg(), as trajectoryEvent() does. For thread "t1" and suffix "/history", agentPath() receives
// "/threads/", the encoded "t1" and "/history" as one string. The agent id is handed to
// agentPath() as it is; callers here do not wrap it themselves.
QString threadPath(const QString &agentId, const QString &threadId, const QString &suffix = {})
{
    return PlatformApi::agentPath(agentId, lit("/threads/") + seg(threadId) + suffix);
}

// Shared by the tree listing and by file reads and writes, so that all three address paths in the
// same way. It must stay a separate constant list that is copied from, never appended to.
const Query kFromWorkspace{{lit("from_workspace"), lit("true")}};

// Puts the path first and the fixed flag second: "docs/a.md" becomes path=docs/a.md,
// from_workspace=true. The path is a query value here, not part of the URL path, so it keeps its
// slashes and does not pass through seg().
Query workspaceQuery(const QString &path)
{
    Query q{{lit("path"), path}};
    q.append(kFromWorkspace);
    return q;
}

} // namespace

// --- identity and sign-in -----------------------------------------------------------

QCoro::Task<UserProfile> PlatformApi::me()
{
    co_return UserProfile::fromJson(requireObject(co_await request(GET, lit("/auth/me"))));
}

// Parameters of these coroutines are taken by value on purpose of lifetime: the copy lives in the
// coroutine frame, while a reference to a caller's temporary could dangle once the coroutine
// suspends. Keep this when adding an endpoint.
QCoro::Task<UserProfile> PlatformApi::updateProfile(QString locale)
{
    // The body holds the locale alone. updateMe() patches the same path with the avatar icon
    // alone, so neither call mentions the other's field.
    const Args args = withBody(json::Ordered::object({{lit("locale"), locale}}));
    const QJsonValue v = co_await request(PATCH, lit("/auth/me"), args);
    co_return UserProfile::fromJson(requireObject(v));
}

QCoro::Task<UserProfile> PlatformApi::updateMe(QString avatarIcon)
{
    const Args args = withBody(json::Ordered::object({{lit("avatar_icon"), avatarIcon}}));
    const QJsonValue v = co_await request(PATCH, lit("/auth/me"), args);
    co_return UserProfile::fromJson(requireObject(v));
}

// Returns the answer without a shape check, unlike the calls that go through requireObject().
// Callers must not assume that the value is an object.
QCoro::Task<QJsonValue> PlatformApi::deleteAvatar()
{
    co_return co_await request(DELETE_, lit("/auth/me/avatar"));
}

// Decodes and returns the sign-in answer without storing anything from it itself; the caller has
// to act on the result.
QCoro::Task<SignInResult> PlatformApi::signIn(QString username, QString password)
{
    const Args args = withBody(json::Ordered::object({{lit("username"), username}, {lit("password"), password}}));
    const QJsonValue v = co_await request(POST, lit("/auth/login"), args);
    co_return SignInResult::fromJson(requireObject(v));
}

// Posts all three values as given, with no check for empty ones. bindPhone() builds the same body
// for a different path, so a change to these keys probably concerns both.
QCoro::Task<SignInResult> PlatformApi::phoneLogin(QString phone, QString code, QString challengeId)
{
    const Args args = withBody(
        json::Ordered::object({{lit("phone"), phone}, {lit("code"), code}, {lit("challenge_id"), challengeId}}));
    const QJsonValue v = co_await request(POST, lit("/auth/phone/login"), args);
    co_return SignInResult::fromJson(requireObject(v));
}

QCoro::Task<PhoneCodeResult> PlatformApi::sendPhoneCode(QString phone)
{
    const Args args = withBody(json::Ordered::object({{lit("phone"), phone}}));
    const QJsonValue v = co_await request(POST, lit("/auth/phone/code"), args);
    co_return PhoneCodeResult::fromJson(requireObject(v));
}

QCoro::Task<PhoneCodeResult> PlatformApi::sendPhoneBindCode(QString phone)
{
    const Args args = withBody(json::Ordered::object({{lit("phone"), phone}}));
    const QJsonValue v = co_await request(POST, lit("/auth/phone/bind-code"), args);
    co_return PhoneCodeResult::fromJson(requireObject(v));
}

// Takes the same three fields as phoneLogin() but hands back the raw answer rather than a decoded
// SignInResult.
QCoro::Task<QJsonValue> PlatformApi::bindPhone(QString phone, QString code, QString challengeId)
{
    const Args args = withBody(
        json::Ordered::object({{lit("phone"), phone}, {lit("code"), code}, {lit("challenge_id"), challengeId}}));
    co_return co_await request(POST, lit("/auth/phone/bind"), args);
}

QCoro::Task<PhoneStatus> PlatformApi::phoneStatus()
{
    co_return PhoneStatus::fromJson(requireObject(co_await request(GET, lit("/auth/phone/status"))));
}

// Checks that the answer is an object but leaves its fields undecoded, so the caller reads them by
// key.
QCoro::Task<QJsonObject> PlatformApi::phoneMe()
{
    co_return requireObject(co_await request(GET, lit("/auth/phone/me")));
}

QCoro::Task<CaptchaChallenge> PlatformApi::captchaChallenge()
{
    co_return CaptchaChallenge::fromJson(requireObject(co_await request(GET, lit("/auth/captcha"))));
}

// --- agents and conversations ------------------------------------------------------------

QCoro::Task<QList<Agent>> PlatformApi::agents()
{
    const QJsonValue v = co_await request(GET, lit("/agents"));
    QList<Agent> out;
    for (const QJsonObject &o : models::objects(v))
        out.append(Agent::fromJson(o));
    co_return out;
}

QCoro::Task<QJsonValue> PlatformApi::markAgentRead(QString agentId)
{
    co_return co_await request(POST, agentPath(agentId, lit("/read")));
}

QCoro::Task<QJsonValue> PlatformApi::deleteAgentAvatar(QString agentId)
{
    co_return co_await request(DELETE_, agentPath(agentId, lit("/avatar")));
}

// Path and arguments of the conversation list are kept in their own two methods, apart from the
// request that threads() makes with them. createThread() spells out the same path itself, so a
// change here has to be repeated there.
QString PlatformApi::threadsPath(const QString& agentId)
{
    return agentPath(agentId, lit("/threads"));
}

// Fixes the list at a limit of 100. threads() sends no cursor and makes one request, so it has no
// way to ask for what lies beyond that limit.
PlatformApi::RequestArgs PlatformApi::threadsArgs()
{
    return withQuery(Query{{lit("limit"), lit("100")}});
}

// Goes through requestRead() rather than request(): the lambda gets the raw body bytes and turns
// them into conversations itself, so there is no QJsonValue step and no requireObject(). The
// lambda captures nothing, so it does not depend on the lifetime of this coroutine's locals.
QCoro::Task<QList<Conversation>> PlatformApi::threads(QString agentId)
{
    QCoro::Task<QList<Conversation>> reading =
        requestRead(GET, threadsPath(agentId), threadsArgs(), [](const QByteArray& body) { return models::conversationsOf(body); });
    // QCoro tasks can be moved but not copied, hence the move of the named task into the await.
    co_return co_await std::move(reading);
}

QCoro::Task<Conversation> PlatformApi::createThread(QString agentId)
{
    co_return Conversation::fromJson(requireObject(co_await request(POST, agentPath(agentId, lit("/threads")))));
}

// Asks for one page of up to 50 entries. The cursor is sent whenever the optional holds a value,
// even an empty string; pass nullopt to leave it out. With the cursor "abc" the query is limit=50,
// cursor=abc.
QCoro::Task<HistoryPage> PlatformApi::history(QString agentId, QString threadId, std::optional<QString> cursor)
{
    Query query{{lit("limit"), lit("50")}};
    if (cursor)
        query.append(std::pair<QString, QString>(lit("cursor"), *cursor));
    // The temporary path and arguments live until the end of the full expression, across the
    // suspension, so request() can use them while it runs.
    const QJsonValue v =
        co_await request(GET, threadPath(agentId, threadId, lit("/history")), withQuery(std::move(query)));
    co_return HistoryPage::fromJson(requireObject(v));
}

QCoro::Task<QJsonValue> PlatformApi::markThreadRead(QString agentId, QString threadId)
{
    co_return co_await request(POST, threadPath(agentId, threadId, lit("/read")));
}

// The two fork points are independent: both, one or neither may be sent, and no rule between them
// is enforced here. Presence is what counts, so 0 turns from the end is still sent as 0.
QCoro::Task<QJsonObject> PlatformApi::forkThread(QString agentId, QString threadId, ForkArgs args)
{
    // Starting from an explicit object means that a call with neither field set sends {} as its
    // body.
    json::Ordered body = json::Ordered::object();
    if (args.messageId)
        body.insert(lit("message_id"), *args.messageId);
    if (args.assistantTurnsFromEnd)
        body.insert(lit("assistant_turns_from_end"), *args.assistantTurnsFromEnd);
    co_return requireObject(
        co_await request(POST, threadPath(agentId, threadId, lit("/fork")), withBody(std::move(body))));
}

// The thread id travels in the body, not in the path, so it is sent as plain text without seg().
QCoro::Task<QJsonObject> PlatformApi::rebindSession(QString agentId, QString threadId)
{
    const Args args = withBody(json::Ordered::object({{lit("thread_id"), threadId}}));
    co_return requireObject(co_await request(PATCH, agentPath(agentId, lit("/session")), args));
}

// Works like history(), but pages backwards by sequence number. A beforeSeq of 120 adds
// before_seq=120, and 0 is also sent, because the test is for presence and not for a non-zero
// value.
QCoro::Task<QJsonObject> PlatformApi::trajectory(QString agentId, QString threadId, std::optional<qint64> beforeSeq)
{
    Query query{{lit("limit"), lit("50")}};
    if (beforeSeq)
        query.append(std::pair<QString, QString>(lit("before_seq"), QString::number(*beforeSeq)));
    co_return requireObject(
        co_await request(GET, threadPath(agentId, threadId, lit("/trajectory")), withQuery(std::move(query))));
}

// The event id becomes part of the suffix, which threadPath() does not encode, so it has to be
// wrapped here.
QCoro::Task<QJsonObject> PlatformApi::trajectoryEvent(QString agentId, QString threadId, QString eventId)
{
    co_return requireObject(
        co_await request(GET, threadPath(agentId, threadId, lit("/trajectory/events/") + seg(eventId))));
}

QCoro::Task<QJsonObject> PlatformApi::contextUsage(QString agentId, QString threadId)
{
    co_return requireObject(co_await request(GET, threadPath(agentId, threadId, lit("/context-usage"))));
}

// Accepts two answer shapes: a bare list, or an object that holds the list under "commands". For
// {"commands": [a, b]} the inner list replaces v before it is read; an object without that key
// leaves v undefined.
QCoro::Task<QList<QJsonObject>> PlatformApi::slashCommands()
{
    const Args args = withQuery(Query{{lit("origin"), lit("ui")}});
    QJsonValue v = co_await request(GET, lit("/slash/commands"), args);
    if (v.isObject())
        v = v.toObject().value(lit("commands"));
    co_return models::objects(v);
}

// Reads the same path as resolvedModels(), but decodes the entries into ModelChoice instead of
// returning them raw. The method's name does not hide the models namespace, since a lookup before
// :: ignores functions.
QCoro::Task<QList<ModelChoice>> PlatformApi::models()
{
    const QJsonValue v = co_await request(GET, lit("/providers/resolved"));
    QList<ModelChoice> out;
    for (const QJsonObject &o : models::objects(v))
        out.append(ModelChoice::fromJson(o));
    co_return out;
}

QCoro::Task<QJsonObject> PlatformApi::preferences()
{
    co_return requireObject(co_await request(GET, lit("/preferences")));
}

// Sends exactly the keys the caller put into changes, so leaving a key out and setting it to an
// empty value are different requests.
QCoro::Task<QJsonObject> PlatformApi::updatePreferences(json::Ordered changes)
{
    co_return requireObject(co_await request(PATCH, lit("/preferences"), withBody(std::move(changes))));
}

// An answer without "timezone" passes requireObject() and reaches anyText() as an undefined value,
// together with "UTC". An answer that is not an object still throws.
QCoro::Task<QString> PlatformApi::serverTimezone()
{
    const QJsonObject o = requireObject(co_await request(GET, lit("/settings/timezone")));
    co_return models::anyText(o.value(lit("timezone")), lit("UTC"));
}

// --- workspace files, knowledge bases, skills ----------------------------------------------

QCoro::Task<QList<WorkspaceFile>> PlatformApi::files(QString agentId, QString folder)
{
    const QJsonValue v =
        co_await request(GET, agentPath(agentId, lit("/workspace/tree")), withQuery(workspaceQuery(folder)));
    QList<WorkspaceFile> out;
    for (const QJsonObject &o : models::objects(v))
        out.append(WorkspaceFile::fromJson(o));
    co_return out;
}

// Requires an object around the content, so a bare string as the answer raises DecodeError.
QCoro::Task<QString> PlatformApi::readFile(QString agentId, QString path)
{
    const QJsonObject o = requireObject(
        co_await request(GET, agentPath(agentId, lit("/workspace/file")), withQuery(workspaceQuery(path))));
    co_return models::anyText(o.value(lit("content")));
}

// Carries both a body and a query: the content goes into the body and the path into the query, the
// same one readFile() uses. The answer is dropped, so a caller learns of a failure through an
// exception from the awaited task.
QCoro::Task<void> PlatformApi::saveFile(QString agentId, QString path, QString content)
{
    Args args = withBody(json::Ordered::object({{lit("content"), content}}));
    args.query = workspaceQuery(path);
    co_await request(PUT, agentPath(agentId, lit("/workspace/file")), std::move(args));
}

QCoro::Task<QList<QJsonObject>> PlatformApi::knowledgeBases()
{
    co_return models::objects(co_await request(GET, lit("/knowledge-bases")));
}

QCoro::Task<QJsonObject> PlatformApi::knowledgeCapability()
{
    co_return requireObject(co_await request(GET, lit("/knowledge-bases/capability")));
}

QCoro::Task<QJsonObject> PlatformApi::createKnowledgeBase(QString name, QString description)
{
    const Args args = withBody(json::Ordered::object({{lit("name"), name}, {lit("description"), description}}));
    co_return requireObject(co_await request(POST, lit("/knowledge-bases"), args));
}

QCoro::Task<QJsonValue> PlatformApi::deleteKnowledgeBase(QString baseId)
{
    co_return co_await request(DELETE_, lit("/knowledge-bases/") + seg(baseId));
}

QCoro::Task<QList<QJsonObject>> PlatformApi::knowledgeDocuments(QString baseId)
{
    co_return models::objects(co_await request(GET, lit("/knowledge-bases/") + seg(baseId) + lit("/documents")));
}

// Each id is wrapped separately, before the fixed words are joined on, so the "/documents/"
// between them stays a real path separator.
QCoro::Task<QJsonValue> PlatformApi::deleteKnowledgeDocument(QString baseId, QString documentId)
{
    co_return co_await request(DELETE_, lit("/knowledge-bases/") + seg(baseId) + lit("/documents/") + seg(documentId));
}

QCoro::Task<QList<QJsonObject>> PlatformApi::skills(QString agentId)
{
    co_return models::objects(co_await request(GET, agentPath(agentId, lit("/skills"))));
}

// The skill is addressed by its name, which therefore needs the same wrapping as an id.
// createSkill() sends the name in the body and so leaves it unwrapped.
QCoro::Task<QJsonObject> PlatformApi::skillDetail(QString agentId, QString skillName)
{
    co_return requireObject(co_await request(GET, agentPath(agentId, lit("/skills/") + seg(skillName))));
}

QCoro::Task<QJsonObject> PlatformApi::createSkill(QString agentId, QString name, QString content)
{
    const Args args = withBody(json::Ordered::object({{lit("name"), name}, {lit("content"), content}}));
    co_return requireObject(co_await request(POST, agentPath(agentId, lit("/skills")), args));
}

// Forwards the address under the key "url" without checking or fetching it in this method.
QCoro::Task<QJsonObject> PlatformApi::importSkill(QString agentId, QString address)
{
    const Args args = withBody(json::Ordered::object({{lit("url"), address}}));
    co_return requireObject(co_await request(POST, agentPath(agentId, lit("/skills/import")), args));
}

// The flag selects the last word of the path and no body is sent: true posts to .../enable, false
// to .../disable.
QCoro::Task<QJsonValue> PlatformApi::setSkillEnabled(QString agentId, QString skillName, bool enabled)
{
    // Built outside the co_await expression: GCC 12 destroys a temporary of a
    // conditional expression inside one twice.
    const QString path =
        agentPath(agentId, lit("/skills/") + seg(skillName) + (enabled ? lit("/enable") : lit("/disable")));
    co_return co_await request(POST, path);
}

QCoro::Task<QJsonValue> PlatformApi::deleteSkill(QString agentId, QString skillName)
{
    co_return co_await request(DELETE_, agentPath(agentId, lit("/skills/") + seg(skillName)));
}

QCoro::Task<QList<QJsonObject>> PlatformApi::skillPackages()
{
    co_return models::objects(co_await request(GET, lit("/skill-packages")));
}

QCoro::Task<QJsonObject> PlatformApi::createSkillPackage(QString name, QString description)
{
    const Args args = withBody(json::Ordered::object({{lit("name"), name}, {lit("description"), description}}));
    co_return requireObject(co_await request(POST, lit("/skill-packages"), args));
}

QCoro::Task<QJsonObject> PlatformApi::updateSkillPackage(QString packageId, QString name)
{
    const Args args = withBody(json::Ordered::object({{lit("name"), name}}));
    co_return requireObject(co_await request(PATCH, lit("/skill-packages/") + seg(packageId), args));
}

QCoro::Task<QJsonValue> PlatformApi::deleteSkillPackage(QString packageId)
{
    co_return co_await request(DELETE_, lit("/skill-packages/") + seg(packageId));
}

// --- teams, connectors, bridges, runners, browser, terminal -----------------------------------

QCoro::Task<QList<QJsonObject>> PlatformApi::teams()
{
    co_return models::objects(co_await request(GET, lit("/teams")));
}

QCoro::Task<QJsonObject> PlatformApi::createTeam(QString name, QString description, QStringList memberIds)
{
    const Args args = withBody(json::Ordered::object(
        {{lit("name"), name}, {lit("description"), description}, {lit("member_ids"), textArray(memberIds)}}));
    co_return requireObject(co_await request(POST, lit("/teams"), args));
}

// Sends all three fields on each call, although the method is PATCH. To change the name alone,
// pass the current description and the full member list too, or the request will carry empty
// values for them.
QCoro::Task<QJsonObject> PlatformApi::updateTeam(QString teamId, QString name, QString description,
                                                 QStringList memberIds)
{
    const Args args = withBody(json::Ordered::object(
        {{lit("name"), name}, {lit("description"), description}, {lit("member_ids"), textArray(memberIds)}}));
    co_return requireObject(co_await request(PATCH, lit("/teams/") + seg(teamId), args));
}

QCoro::Task<QJsonValue> PlatformApi::deleteTeam(QString teamId)
{
    co_return co_await request(DELETE_, lit("/teams/") + seg(teamId));
}

QCoro::Task<QList<QJsonObject>> PlatformApi::connectorInstances()
{
    co_return models::objects(co_await request(GET, lit("/connector-instances")));
}

QCoro::Task<QList<QJsonObject>> PlatformApi::connectorCatalog()
{
    co_return models::objects(co_await request(GET, lit("/connectors/catalog")));
}

// The credentials object is nested unchanged under its own key. The two flags are fixed at false,
// so a caller cannot create a shared or default-open instance through this method.
QCoro::Task<QJsonObject> PlatformApi::createConnectorInstance(QString kind, QString displayName,
                                                              json::Ordered credentials)
{
    const Args args = withBody(json::Ordered::object({{lit("kind"), kind},
                                                      {lit("display_name"), displayName},
                                                      {lit("credentials"), credentials},
                                                      {lit("shared"), false},
                                                      {lit("default_open"), false}}));
    co_return requireObject(co_await request(POST, lit("/connector-instances"), args));
}

QCoro::Task<QJsonObject> PlatformApi::testConnectorInstance(QString instanceId)
{
    co_return requireObject(co_await request(POST, lit("/connector-instances/") + seg(instanceId) + lit("/test")));
}

QCoro::Task<QJsonValue> PlatformApi::deleteConnectorInstance(QString instanceId)
{
    co_return co_await request(DELETE_, lit("/connector-instances/") + seg(instanceId));
}

QCoro::Task<QList<QJsonObject>> PlatformApi::bridgeConnections()
{
    co_return models::objects(co_await request(GET, lit("/bridge/connections")));
}

QCoro::Task<QJsonObject> PlatformApi::createBridgeConnection(json::Ordered fields)
{
    co_return requireObject(co_await request(POST, lit("/bridge/connections"), withBody(std::move(fields))));
}

// The fields form the whole body and the connection id appears in the path alone, so the caller
// need not repeat it among the fields.
QCoro::Task<QJsonObject> PlatformApi::patchBridgeConnection(QString connectionId, json::Ordered fields)
{
    co_return requireObject(
        co_await request(PATCH, lit("/bridge/connections/") + seg(connectionId), withBody(std::move(fields))));
}

QCoro::Task<QJsonObject> PlatformApi::connectBridgeConnection(QString connectionId)
{
    co_return requireObject(co_await request(POST, lit("/bridge/connections/") + seg(connectionId) + lit("/connect")));
}

QCoro::Task<QJsonObject> PlatformApi::disconnectBridgeConnection(QString connectionId)
{
    co_return requireObject(
        co_await request(POST, lit("/bridge/connections/") + seg(connectionId) + lit("/disconnect")));
}

QCoro::Task<QJsonValue> PlatformApi::deleteBridgeConnection(QString connectionId)
{
    co_return co_await request(DELETE_, lit("/bridge/connections/") + seg(connectionId));
}

QCoro::Task<QJsonObject> PlatformApi::acpConfig(QString agentId)
{
    co_return requireObject(co_await request(GET, agentPath(agentId, lit("/acp"))));
}

QCoro::Task<QJsonObject> PlatformApi::updateAcpConfig(QString agentId, json::Ordered configuration)
{
    co_return requireObject(co_await request(PUT, agentPath(agentId, lit("/acp")), withBody(std::move(configuration))));
}

QCoro::Task<QJsonObject> PlatformApi::browserEnvStatus()
{
    co_return requireObject(co_await request(GET, lit("/browser/env-status")));
}

QCoro::Task<QJsonObject> PlatformApi::terminalContext(QString agentId)
{
    co_return requireObject(co_await request(GET, agentPath(agentId, lit("/terminal/context"))));
}

// --- usage and the user's runtime ---------------------------------------------------------------

QCoro::Task<QJsonObject> PlatformApi::usageSummary(QString window, QString granularity, std::optional<QString> agentId)
{
    Query query{{lit("window"), window}, {lit("granularity"), granularity}};
    if (agentId && !agentId->isEmpty())
        query.append(std::pair<QString, QString>(lit("agent_id"), *agentId));
    co_return requireObject(co_await request(GET, lit("/usage/summary"), withQuery(std::move(query))));
}

QCoro::Task<QJsonObject> PlatformApi::userRuntime()
{
    co_return requireObject(co_await request(GET, lit("/user-runtime")));
}

// The comparison is exact and case-sensitive, so "Start" is refused. The check comes before the
// request, so nothing is sent for an unknown word, and since this is a coroutine the
// invalid_argument surfaces when the task is awaited. A new action must be added to the check as
// well.
QCoro::Task<QJsonObject> PlatformApi::userRuntimeAction(QString action)
{
    // The word goes into the path unencoded, so only the three known words may.
    if (action != QLatin1String("start") && action != QLatin1String("stop") && action != QLatin1String("remove"))
        throw std::invalid_argument("unknown runtime action");
    co_return requireObject(co_await request(POST, lit("/user-runtime/") + action));
}

// --- administration ----------------------------------------------------------------------------------

QCoro::Task<QList<QJsonObject>> PlatformApi::adminUsers()
{
    co_return models::objects(co_await request(GET, lit("/users")));
}

// The role is fixed to "user", so an account with another role cannot be created through this
// call.
QCoro::Task<QJsonObject> PlatformApi::createUser(QString username, QString password)
{
    const Args args = withBody(
        json::Ordered::object({{lit("username"), username}, {lit("password"), password}, {lit("role"), lit("user")}}));
    co_return requireObject(co_await request(POST, lit("/users"), args));
}

// A user id is an integer, and its decimal text contains no character that needs encoding, so
// seg() is not used. It also cannot clash with the sibling paths /users/roles and
// /users/permissions.
QCoro::Task<QJsonObject> PlatformApi::patchUser(qint64 userId, json::Ordered changes)
{
    co_return requireObject(
        co_await request(PATCH, lit("/users/") + QString::number(userId), withBody(std::move(changes))));
}

QCoro::Task<QJsonValue> PlatformApi::deleteUser(qint64 userId)
{
    co_return co_await request(DELETE_, lit("/users/") + QString::number(userId));
}

QCoro::Task<QJsonValue> PlatformApi::unlockUser(qint64 userId)
{
    co_return co_await request(POST, lit("/users/") + QString::number(userId) + lit("/unlock-login"));
}

QCoro::Task<QJsonValue> PlatformApi::resetUserPassword(qint64 userId, QString newPassword)
{
    const Args args = withBody(json::Ordered::object({{lit("new_password"), newPassword}}));
    co_return co_await request(POST, lit("/users/") + QString::number(userId) + lit("/reset-password"), args);
}

QCoro::Task<QList<QJsonObject>> PlatformApi::permissionCatalog()
{
    co_return models::objects(co_await request(GET, lit("/users/permissions")));
}

QCoro::Task<QList<QJsonObject>> PlatformApi::userRoles()
{
    co_return models::objects(co_await request(GET, lit("/users/roles")));
}

// Sends an explicit empty permission list, so the request grants nothing; updateUserRole() is the
// call that sends permission keys.
QCoro::Task<QJsonObject> PlatformApi::createUserRole(QString roleName)
{
    const Args args = withBody(
        json::Ordered::object({{lit("user_role_name"), roleName}, {lit("permissions"), json::Ordered::array()}}));
    co_return requireObject(co_await request(POST, lit("/users/roles"), args));
}

// Role ids are text, unlike the numeric user ids, so they go through seg(). The given keys are
// sent as the complete list with no merging here; an empty list is sent as [].
QCoro::Task<QJsonObject> PlatformApi::updateUserRole(QString roleId, QStringList permissionKeys)
{
    const Args args = withBody(json::Ordered::object({{lit("permissions"), textArray(permissionKeys)}}));
    co_return requireObject(co_await request(PATCH, lit("/users/roles/") + seg(roleId), args));
}

QCoro::Task<QJsonValue> PlatformApi::deleteUserRole(QString roleId)
{
    co_return co_await request(DELETE_, lit("/users/roles/") + seg(roleId));
}

QCoro::Task<QList<QJsonObject>> PlatformApi::providers()
{
    co_return models::objects(co_await request(GET, lit("/providers")));
}

// Raw counterpart of models(): same request, but the caller gets the undecoded objects with all
// their fields.
QCoro::Task<QList<QJsonObject>> PlatformApi::resolvedModels()
{
    co_return models::objects(co_await request(GET, lit("/providers/resolved")));
}

QCoro::Task<QJsonObject> PlatformApi::securityPolicy()
{
    co_return requireObject(co_await request(GET, lit("/admin/security")));
}

QCoro::Task<QList<QJsonObject>> PlatformApi::environmentVariables()
{
    co_return models::objects(co_await request(GET, lit("/envs")));
}

QCoro::Task<QJsonObject> PlatformApi::updateStatus()
{
    co_return requireObject(co_await request(GET, lit("/update/status")));
}

// Uses POST to trigger a check, whereas updateStatus() reads with GET; both require an object as
// the answer.
QCoro::Task<QJsonObject> PlatformApi::checkUpdate()
{
    co_return requireObject(co_await request(POST, lit("/update/check")));
}
