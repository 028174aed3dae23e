/*
 * Checks how JSON is decoded into records, along with the text, time and path helpers that go with
 * them. The record cases come from fixture files: a reader decodes the input, a dump overload
 * turns the record back into JSON, and expectSubset compares that with what the fixture states. A
 * fixture can instead demand that decoding fails. The other cases call the helpers directly on
 * short literals and share no state.
 */
#include "data/models.h"

#include <QFile>
#include <QtTest>

#include <algorithm>
#include <functional>

namespace {

// An unset optional becomes JSON null, so a fixture can state null to demand that a field was left
// unset. The two overloads below follow the same rule.
QJsonValue opt(const std::optional<QString>& v) { return v ? QJsonValue(*v) : QJsonValue(); }
QJsonValue opt(const std::optional<QJsonObject>& v) { return v ? QJsonValue(*v) : QJsonValue(); }
QJsonValue opt(const std::optional<QDateTime>& v)
{
    // Milliseconds since the epoch name the instant itself, so the expected number does not depend
    // on the time zone of the machine running the test.
    return v ? QJsonValue(v->toMSecsSinceEpoch()) : QJsonValue();
}
QJsonArray objectsArray(const QList<QJsonObject>& list)
{
    QJsonArray a;
    for (const auto& o : list)
        a.append(o);
    return a;
}

// Each record as a JSON object, so fixtures can state the expected fields.
QJsonObject dump(const Agent& a)
{
    // running() is a getter, not a stored field. Dumping it beside the state lets a fixture check
    // what is derived from that state.
    return {{"agentId", a.agentId}, {"name", a.name}, {"description", a.description}, {"state", a.state},
            {"running", a.running()}, {"defaultModel", opt(a.defaultModel)}, {"expertId", opt(a.expertId)},
            {"publishedExpertId", opt(a.publishedExpertId)}, {"iconUrl", opt(a.iconUrl)},
            {"isOwner", a.isOwner}, {"isShared", a.isShared}, {"unreadCount", a.unreadCount}};
}
QJsonObject dump(const Conversation& c)
{
    return {{"threadId", c.threadId}, {"title", c.title}, {"sessionKey", c.sessionKey},
            {"modelRef", opt(c.modelRef)}, {"pinned", c.pinned}, {"conversationMode", c.conversationMode},
            {"lastActive", c.lastActive}, {"createdAt", c.createdAt}, {"turnActive", c.turnActive},
            {"awaitingUser", c.awaitingUser}, {"reasoningMode", c.reasoningMode},
            {"reasoningEffort", c.reasoningEffort}};
}
QJsonObject dump(const ModelChoice& m) { return {{"id", m.id}, {"label", m.label}}; }
QJsonObject dump(const UserProfile& u)
{
    // The permissions are a set without a fixed order, so they are sorted before the dump. A
    // fixture must list them sorted too: "tasks" and "skills" are expected as ["skills", "tasks"].
    QStringList perms(u.permissions.begin(), u.permissions.end());
    perms.sort();
    return {{"id", u.id}, {"username", u.username}, {"displayName", u.displayName}, {"role", u.role},
            {"permissions", QJsonArray::fromStringList(perms)}, {"workspaceOwner", u.workspaceOwner},
            {"locale", u.locale}, {"avatarUrl", u.avatarUrl}, {"avatarIcon", u.avatarIcon},
            {"ssoIdentities", QJsonArray::fromStringList(u.ssoIdentities)}, {"ssoLinked", u.ssoLinked},
            {"hasPassword", u.hasPassword}};
}
QJsonObject dump(const WorkspaceFile& f)
{
    return {{"name", f.name}, {"path", f.path}, {"isDir", f.isDir}, {"size", f.size}};
}
QJsonObject dump(const ChatMessage& m)
{
    // The tool runs appear only as their count, so a fixture states a number under "toolRuns".
    // Attachments are dumped whole.
    return {{"id", m.id}, {"role", m.role}, {"createdAt", opt(m.createdAt)}, {"text", m.text},
            {"reasoning", m.reasoning}, {"failed", m.failed}, {"pending", m.pending}, {"queued", m.queued},
            {"clientId", opt(m.clientId)}, {"tools", QJsonArray::fromStringList(m.tools)},
            {"attachments", objectsArray(m.attachments)}, {"toolRuns", m.toolRuns.size()},
            {"usage", opt(m.usage)}};
}
QJsonObject dump(const HistoryPage& p)
{
    // Messages go through their own dump overload. expectSubset recognises this array by its key
    // "messages", so renaming the key would change how it is compared.
    QJsonArray messages;
    for (const auto& m : p.messages)
        messages.append(dump(m));
    return {{"messages", messages}, {"hasMore", p.hasMore}, {"turnActive", p.turnActive},
            {"historyLoading", p.historyLoading}, {"nextCursor", opt(p.nextCursor)},
            {"hitlPending", opt(p.hitlPending)}};
}

// Compares only the keys the expectation names (arrays of objects element by element).
void expectSubset(const QJsonValue& actual, const QJsonValue& expected, const QString& where)
{
    // Extra fields in the actual record pass unnoticed, so a fixture needs to list only what its
    // case is about. A failed QVERIFY2 returns from the current call alone, so the loop of an
    // outer call carries on with its next key.
    if (expected.isObject() && actual.isObject()) {
        const QJsonObject e = expected.toObject();
        const QJsonObject a = actual.toObject();
        for (auto it = e.begin(); it != e.end(); ++it) {
            // A key absent from the dump is accepted only where null is expected. The recursion
            // then receives an undefined value, which is turned into null further down.
            QVERIFY2(a.contains(it.key()) || it.value().isNull(), qPrintable(where + "." + it.key() + " missing"));
            expectSubset(a.value(it.key()), it.value(), where + "." + it.key());
        }
        return;
    }
    // Only a non-empty array of objects whose path ends in "messages" is compared element by
    // element. Other arrays, such as attachments, fall through to the exact comparison, so their
    // objects must be given with all their keys. An expected empty array also falls through and
    // demands an empty one.
    if (expected.isArray() && actual.isArray() && !expected.toArray().isEmpty()
        && expected.toArray().first().isObject() && where.endsWith(QLatin1String("messages"))) {
        const QJsonArray e = expected.toArray();
        const QJsonArray a = actual.toArray();
        // Checked before the loop so that both indexes stay in range. Unlike an extra key, an
        // extra message is a failure.
        QCOMPARE(a.size(), e.size());
        for (int i = 0; i < e.size(); ++i)
            expectSubset(a[i], e[i], where + "[" + QString::number(i) + "]");
        return;
    }
    // Qt treats undefined and null as different values. Without this step a missing key would not
    // equal an expected null.
    const QJsonValue actualNormalised = actual.isUndefined() ? QJsonValue() : actual;
    // Values of different kinds, such as an object where a string is expected, also end up here
    // and fail with both sides printed.
    QVERIFY2(actualNormalised == expected,
             qPrintable(where + ": got " + QString::fromUtf8(json::write(actual)) + ", expected "
                        + QString::fromUtf8(json::write(expected))));
}

QJsonArray loadCases(const QString& file)
{
    // The source folder is compiled in, so the fixtures are found whatever the working directory
    // is.
    QFile f(QStringLiteral(TESSALY_SOURCE_DIR "/tests/unit/fixtures/records/") + file);
    // Stops the whole run, because a fixture file that merely yielded no rows would drop its cases
    // without a failure.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot open fixture %s", qPrintable(file));
    return json::parseAny(f.readAll()).toObject().value("cases").toArray();
}

using Reader = std::function<QJsonObject(const QJsonObject&)>;

}  // namespace

// Lets QTest carry a std::function as a data column. The macro has to stand at global scope,
// outside the unnamed namespace, and before the first addColumn<Reader>.
Q_DECLARE_METATYPE(Reader)

class TestModels : public QObject {
    Q_OBJECT
private slots:
    void records_data()
    {
        QTest::addColumn<Reader>("reader");
        QTest::addColumn<QJsonObject>("input");
        QTest::addColumn<QJsonValue>("expected");
        QTest::addColumn<bool>("fails");
        // Each lambda ties a fixture file to one record type; the return type of fromJson selects
        // the dump overload. A new record type needs an entry here, a dump overload and a file
        // with a "cases" array.
        const std::pair<const char*, Reader> files[] = {
            {"agent.json", [](const QJsonObject& o) { return dump(Agent::fromJson(o)); }},
            {"conversation.json", [](const QJsonObject& o) { return dump(Conversation::fromJson(o)); }},
            {"model_choice.json", [](const QJsonObject& o) { return dump(ModelChoice::fromJson(o)); }},
            {"user_profile.json", [](const QJsonObject& o) { return dump(UserProfile::fromJson(o)); }},
            {"workspace_file.json", [](const QJsonObject& o) { return dump(WorkspaceFile::fromJson(o)); }},
            {"history_page.json", [](const QJsonObject& o) { return dump(HistoryPage::fromJson(o)); }},
        };
        for (const auto& [file, reader] : files) {
            for (const QJsonValue& c : loadCases(QLatin1String(file))) {
                const QJsonObject cs = c.toObject();
                // The part before the first dot prefixes the case's name, so a case from
                // agent.json is reported as "agent: " followed by that name.
                const QString name = QString::fromLatin1(file).section('.', 0, 0) + ": " + cs.value("name").toString();
                // A missing "fails" reads as false, so only the cases that must fail have to state
                // it.
                QTest::newRow(qPrintable(name)) << reader << cs.value("json").toObject() << cs.value("expect")
                                               << cs.value("fails").toBool();
            }
        }
    }
    void records()
    {
        QFETCH(Reader, reader);
        QFETCH(QJsonObject, input);
        QFETCH(QJsonValue, expected);
        QFETCH(bool, fails);
        // Such a case passes only on a DecodeError, and its "expect" value is not looked at.
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(json::DecodeError, reader(input));
            return;
        }
        // Declared outside the try block so that the comparison can follow it. A decode error in a
        // case meant to succeed is reported with the reader's own message.
        QJsonObject actual;
        try {
            actual = reader(input);
        } catch (const json::DecodeError& e) {
            QFAIL(e.what());
        }
        // The last argument is the root of the path shown in failures, for example
        // "record.messages[0].text".
        expectSubset(actual, expected, QStringLiteral("record"));
    }

    void decodeErrorIsNotAnAppError()
    {
        // Readers throw json::DecodeError, a std::runtime_error and nothing else.
        try {
            // An empty object lacks what an agent requires, so this call must throw; the line
            // after it is reached only if it does not.
            Agent::fromJson(QJsonObject{});
            QFAIL("no failure");
        } catch (const json::DecodeError&) {
        }
    }

    void localTextTime()
    {
        // A time without offset is local time; with a blank instead of "T" too.
        const auto t = models::parseTime(QJsonValue("2024-05-01 10:00:00"));
        QVERIFY(t);
        // This QDateTime constructor also means local time, so the comparison holds in whatever
        // zone the test runs.
        QCOMPARE(*t, QDateTime(QDate(2024, 5, 1), QTime(10, 0)));
        QCOMPARE(t->timeSpec(), Qt::LocalTime);
        const auto dateOnly = models::parseTime(QJsonValue("2024-05-01"));
        QVERIFY(dateOnly);
        QCOMPARE(dateOnly->date(), QDate(2024, 5, 1));
        const auto utc = models::parseTime(QJsonValue("2024-05-01T10:00:00Z"));
        QVERIFY(utc);
        // A time given in UTC is handed back converted to local time. Its clock reading therefore
        // varies by machine, and the next check compares the instant instead: 10:00 UTC on 1 May
        // 2024 is 1714557600000 ms.
        QCOMPARE(utc->timeSpec(), Qt::LocalTime);
        QCOMPARE(utc->toMSecsSinceEpoch(), Q_INT64_C(1714557600000));
    }

    void textOf_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("absent") << QByteArray("null") << "";
        QTest::newRow("string") << QByteArray("\"s\"") << "s";
        QTest::newRow("number") << QByteArray("3") << "";
        QTest::newRow("bool") << QByteArray("true") << "";
        // The empty string and the number contribute no text and no blank line, so only "a" and
        // "b" are joined by a line break.
        QTest::newRow("array drops empty") << QByteArray("[\"a\",\"\",{\"text\":\"b\"},3]") << "a\nb";
        QTest::newRow("file without name") << QByteArray("{\"type\":\"file\"}") << "[附件]";
        QTest::newRow("image filename first") << QByteArray("{\"type\":\"image\",\"filename\":\"f\",\"name\":\"n\"}") << "f";
        QTest::newRow("image_url name") << QByteArray("{\"type\":\"image_url\",\"name\":\"n\"}") << "n";
        // The key that loses comes first in the input here and in the next row, so taking simply
        // the first key would fail both.
        QTest::newRow("zh before en") << QByteArray("{\"en\":\"E\",\"zh\":\"中\"}") << "中";
        QTest::newRow("text before content") << QByteArray("{\"content\":\"c\",\"text\":\"t\"}") << "t";
        QTest::newRow("nested content") << QByteArray("{\"content\":[{\"text\":\"x\"},{\"text\":\"y\"}]}") << "x\ny";
        QTest::newRow("empty object") << QByteArray("{}") << "";
    }
    void textOf()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, text);
        QCOMPARE(models::textOf(json::parseAny(value)), text);
        // Read in place under a key of an object: the same text.
        const QJsonObject holder = json::parseAny("{\"k\":" + value + ",\"z\":1}").toObject();
        // The value is placed under "k" with another key after it, for example {"k":3,"z":1}, so
        // the in-place read must stop at the end of its own value.
        QCOMPARE(models::textAt(holder, QLatin1String("k")), text);
    }

    // anyText and its in-place form, which also says whether the key holds a value.
    void anyTextAt_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("present");
        QTest::newRow("missing") << QByteArray("{\"a\":\"x\"}") << "" << false;
        // A null counts as absent, just like a missing key, while the empty string in the next row
        // counts as present although its text is the same.
        QTest::newRow("null") << QByteArray("{\"k\":null}") << "" << false;
        QTest::newRow("empty string") << QByteArray("{\"k\":\"\"}") << "" << true;
        QTest::newRow("string") << QByteArray("{\"b\":1,\"k\":\"中文\",\"z\":2}") << "中文" << true;
        QTest::newRow("number") << QByteArray("{\"k\":42}") << "42" << true;
        QTest::newRow("bool") << QByteArray("{\"k\":false}") << "false" << true;
        QTest::newRow("object") << QByteArray("{\"k\":{\"a\":1}}") << "{\"a\":1}" << true;
    }
    void anyTextAt()
    {
        QFETCH(QByteArray, object);
        QFETCH(QString, text);
        QFETCH(bool, present);
        const QJsonObject o = json::parseAny(object).toObject();
        // Starts as the opposite of the expected answer, so a call that leaves the flag untouched
        // fails the check.
        bool found = !present;
        QCOMPARE(models::anyTextAt(o, QLatin1String("k"), &found), text);
        QCOMPARE(found, present);
        // For a missing key value() returns undefined, which must read as empty text as well.
        QCOMPARE(models::anyText(o.value(QLatin1String("k"))), text);
    }

    void objectsCopiesOnlyObjects()
    {
        QCOMPARE(models::objects(json::parseAny("[1,{\"a\":1},\"x\",null,{\"b\":2}]")).size(), 2);
        // A lone object is not wrapped into a list of one; anything but an array gives an empty
        // list.
        QVERIFY(models::objects(json::parseAny("{\"a\":1}")).isEmpty());
        QVERIFY(models::objects(QJsonValue()).isEmpty());
    }

    void permits()
    {
        UserProfile admin = UserProfile::fromJson(json::parseAny("{\"id\":1,\"role\":\"admin\"}").toObject());
        UserProfile user = UserProfile::fromJson(json::parseAny("{\"id\":2,\"permissions\":[\"skills\"]}").toObject());
        // The admin's JSON lists no permissions, so the role alone grants this. The other profile
        // names no role and is held to its list.
        QVERIFY(admin.permits("anything"));
        QVERIFY(user.permits("skills"));
        QVERIFY(!user.permits("tasks"));
    }

    void toolRunGetters()
    {
        ToolRun run;
        run.id = "1";
        run.name = "search";
        // Without a display name the label falls back to the name; once one is set below, it takes
        // over.
        QCOMPARE(run.label(), QString("search"));
        QVERIFY(!run.hasOutput());
        run.displayName = "搜索";
        run.output = "done";
        QCOMPARE(run.label(), QString("搜索"));
        QVERIFY(run.hasOutput());
    }

    void agentPath()
    {
        // The slash inside the id becomes %2F, so the id stays a single path segment, while the
        // suffix is appended with its own slash intact.
        QCOMPARE(brand::agentPath("a b/c", "/threads"), QString("/agents/a%20b%2Fc/threads"));
        // The listed punctuation stays as it is; é is encoded as its two UTF-8 bytes, C3 and A9.
        QCOMPARE(brand::agentPath("x-_.!~*'()é", ""), QString("/agents/x-_.!~*'()%C3%A9"));
        // A dot inside a longer id is left alone; only ids that consist of dots, as below, have
        // them encoded.
        QCOMPARE(brand::agentPath("a.b", ""), QString("/agents/a.b"));
        // A bare dot segment would climb out of /agents/ once the URL is normalised.
        QCOMPARE(brand::agentPath("..", "/chat/ws"), QString("/agents/%2E%2E/chat/ws"));
        QCOMPARE(brand::agentPath(".", ""), QString("/agents/%2E"));
    }
};

QTEST_GUILESS_MAIN(TestModels)
#include "tst_models.moc"
