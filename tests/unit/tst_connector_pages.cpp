// The rules of the connectors, bridge and coding-runner pages that need no
// server: credential fields from declared fields or the auth kind, the setup
// dialog's check and what it sends, the catalogue's chips and search, the
// test answer's text, the bridge status pills and dialog bodies with the
// address check, and the runner editor's parsers, size field and the runner
// object it writes.
#include "core/json.h"
#include "ui/workbench/acp_page.h"
#include "ui/workbench/bridge_page.h"
#include "ui/workbench/connectors_page.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// Text that does not parse gives an empty object, so a typo in a literal looks like an entry
// without fields. The parser wants UTF-8, hence the toUtf8() calls on QString columns.
QJsonObject object(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

// "key:label:required:secret:help" per field.
QStringList describe(const QList<QJsonObject>& fields)
{
    // Missing texts become empty parts, and flags that are missing or not booleans read as "-". A
    // field with just the key "pin" therefore reads "pin::-:-:".
    QStringList out;
    for (const QJsonObject& f : fields)
        out << QStringList{f.value("key").toString(), f.value("label").toString(),
                           f.value("required").toBool() ? "req" : "-", f.value("secret").toBool() ? "secret" : "-",
                           f.value("help").toString()}
                   .join(':');
    return out;
}

// The kind is unique within the catalogue below, so it is enough to identify an entry and check
// the order.
QStringList kinds(const QList<QJsonObject>& entries)
{
    QStringList out;
    for (const QJsonObject& e : entries)
        out << e.value("kind").toString();
    return out;
}

// Shared by the catalogue rows. "weather" has no category and "sheet" an empty one, so neither may
// produce a chip. "gitlab" is named "Lab", so a search for "git" can find it through its kind
// alone.
const QList<QJsonObject> kCatalogue{
    object(R"({"kind":"github","name":"GitHub","category":"开发"})"),
    object(R"({"kind":"notes","name":"Team Notes","category":"文档"})"),
    object(R"({"kind":"weather","name":"天气"})"),
    object(R"({"kind":"gitlab","name":"Lab","category":"开发"})"),
    object(R"({"kind":"sheet","name":"表格","category":""})"),
};

}  // namespace

// The tests call static functions or build dialog models directly, with a null pointer where a
// model takes a connection. Bodies and error texts can then be compared exactly without a server.
class TestConnectorPages : public QObject {
    Q_OBJECT

private slots:
    // --- connectors ------------------------------------------------------------------------

    void credentialFields_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QStringList>("fields");
        // One declared object is enough to ignore the auth kind. The missing label of "pin" stays
        // empty at this stage; the setup dialog is what puts the key in its place.
        QTest::newRow("declared fields win over the auth kind")
            << R"({"auth_kind":"api_key","credential_fields":[{"key":"host","label":"主机","required":true},{"key":"pin"}]})"
            << QStringList{"host:主机:req:-:", "pin::-:-:"};
        // A text and a number are not field objects, so nothing is left of the list. An empty
        // result counts as no declaration, the same as the empty list in the oauth2 row.
        QTest::newRow("a list without objects falls back to the auth kind")
            << R"({"auth_kind":"api_key","credential_fields":["token",3]})" << QStringList{"api_key:API Key:req:secret:"};
        QTest::newRow("personal token") << R"({"auth_kind":"personal_token"})"
                                        << QStringList{"token:访问令牌（Token）:req:secret:"};
        QTest::newRow("oauth2 with its help line")
            << R"({"auth_kind":"oauth2","credential_fields":[]})"
            << QStringList{"access_token:Access Token:req:secret:推荐在网页版点击「一键授权」；也可粘贴已有 Access Token"};
        QTest::newRow("auth code is not masked") << R"({"auth_kind":"auth_code"})" << QStringList{"code:授权码:req:-:"};
        QTest::newRow("another kind: none") << R"({"auth_kind":"browser"})" << QStringList{};
        QTest::newRow("case counts") << R"({"auth_kind":"API_KEY"})" << QStringList{};
        // An object where a list is expected is not read as a declaration, and there is no auth
        // kind to fall back on.
        QTest::newRow("no kind: none") << R"({"credential_fields":{"key":"x"}})" << QStringList{};
    }
    void credentialFields()
    {
        QFETCH(QString, entry);
        QFETCH(QStringList, fields);
        QCOMPARE(describe(connectorCredentialFields(object(entry.toUtf8()))), fields);
    }

    // Follows one dialog from its labels through a refused and an accepted confirm to the values
    // it sends. The steps build on each other, since the inputs set earlier remain in the model.
    void setupDialog()
    {
        const QJsonObject entry = object(R"({"kind":"gitlab","name":"GitLab","description":"代码"})");
        // The second field has no label, so its key is shown. The last one has "required" as a
        // text, which does not count: it gets no " *" and may stay empty.
        const QList<QJsonObject> fields{object(R"({"key":"url","label":"地址","required":true})"),
                                        object(R"({"key":"token","required":true,"secret":true})"),
                                        object(R"({"key":"group","label":"分组"})"),
                                        object(R"({"key":"note","label":"备注","required":"true"})")};
        ConnectorSetupModel setup(entry, fields);
        QCOMPARE(setup.title(), QString("连接 GitLab"));
        QCOMPARE(setup.displayName(), QString("GitLab"));
        QStringList labels;
        for (const QVariant& f : setup.fields())
            labels << f.toMap().value("label").toString();
        QCOMPARE(labels, (QStringList{"地址 *", "token *", "分组", "备注"}));

        // Blanks do not fill a required field; the labels come without " *", in order.
        setup.setValue("url", "   ");
        // A refused confirm leaves the reason in error(), naming all the missing fields at once.
        // The accepted one further down must clear it again.
        QVERIFY(!setup.confirm());
        QCOMPARE(setup.error(), QString("请填写必填项：地址、token"));
        setup.setValue("url", " https://lab.example ");
        setup.setValue("token", " t0k ");
        setup.setValue("group", "  ");
        QVERIFY(setup.confirm());
        QCOMPARE(setup.error(), QString());
        // As typed, in field order; an empty optional input is left out.
        {
            // Trimming is used to judge required fields, not to change what is sent, so the blanks
            // around the token survive. "group" holds two blanks and is kept; "note" was never
            // filled and is left out.
            const QByteArray expected = "{\"url\":\" https://lab.example \",\"token\":\" t0k \",\"group\":\"  \"}";
            QCOMPARE(setup.credentials().toJson(), expected);
        }
        // The display name is trimmed, unlike the credentials. If nothing remains, the kind
        // "gitlab" is sent, not the catalogue's name "GitLab".
        setup.setDisplayName("  我的 Lab ");
        QCOMPARE(setup.nameToSend(), QString("我的 Lab"));
        setup.setDisplayName("   ");
        QCOMPARE(setup.nameToSend(), QString("gitlab"));

        // Without a name the kind stands in for it.
        ConnectorSetupModel unnamed(object(R"({"kind":"k1"})"), fields);
        QCOMPARE(unnamed.title(), QString("连接 k1"));
        QCOMPARE(unnamed.displayName(), QString("k1"));
    }

    // Category and search must both hold, and an empty one does not restrict. Results keep the
    // catalogue's order.
    void catalogue_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("everything") << "" << "" << QStringList{"github", "notes", "weather", "gitlab", "sheet"};
        QTest::newRow("a category") << "开发" << "" << QStringList{"github", "gitlab"};
        // "  GIT " becomes "git". It finds "gitlab" by kind, because the name "Lab" does not
        // contain it.
        QTest::newRow("kind or name, trimmed and ignoring case") << "" << "  GIT " << QStringList{"github", "gitlab"};
        // Blanks are trimmed at the ends alone. "team n" matches across the blank in "Team Notes",
        // and the kind "notes" would not match it.
        QTest::newRow("blanks inside take part") << "" << "team n" << QStringList{"notes"};
        QTest::newRow("name match in a category") << "开发" << "lab" << QStringList{"gitlab"};
        // A category that has gone gives an empty list and does not fall back to showing
        // everything.
        QTest::newRow("a category no entry has any more") << "设计" << "" << QStringList{};
    }
    void catalogue()
    {
        QFETCH(QString, category);
        QFETCH(QString, search);
        QFETCH(QStringList, found);
        // The chips come from the full catalogue whatever the row filters. "开发" occurs twice but
        // makes one chip, placed by its first entry.
        QCOMPARE(kinds(ConnectorsPageModel::filter(kCatalogue, category, search)), found);
        // Chips in order of first appearance; no chip for an empty or missing category.
        QCOMPARE(ConnectorsPageModel::categoriesOf(kCatalogue), (QStringList{"开发", "文档"}));
    }

    void rows()
    {
        QVariantMap entry = ConnectorsPageModel::entryRow(object(R"({"kind":"jira","phase":"beta"})"));
        // Without a name the kind serves as the title.
        QCOMPARE(entry.value("title").toString(), QString("jira"));
        QCOMPARE(entry.value("available").toBool(), false);
        QCOMPARE(ConnectorsPageModel::entryRow(object(R"({"kind":"x","phase":"available"})")).value("available").toBool(),
                 true);
        // The phase is compared exactly, so a different case counts as not available, just as
        // "beta" does.
        QCOMPARE(ConnectorsPageModel::entryRow(object(R"({"kind":"x","phase":"Available"})")).value("available").toBool(),
                 false);

        // Without "instance_id" the "id" is used, and without a name that id becomes the title
        // too. The subtitle keeps its separator even though nothing follows it.
        const QJsonObject byId = object(R"({"id":"ci_9","kind":"github"})");
        QCOMPARE(ConnectorsPageModel::instanceId(byId), QString("ci_9"));
        QCOMPARE(ConnectorsPageModel::instanceRow(byId).value("title").toString(), QString("ci_9"));
        QCOMPARE(ConnectorsPageModel::instanceRow(byId).value("subtitle").toString(), QString("github · "));
        // "instance_id" wins when both are present. With neither, the id is empty; the kind does
        // not stand in for it.
        QCOMPARE(ConnectorsPageModel::instanceId(object(R"({"instance_id":"ci_1","id":"x"})")), QString("ci_1"));
        QCOMPARE(ConnectorsPageModel::instanceId(object(R"({"kind":"github"})")), QString());
    }

    // The flag "ok" decides the first half of the text; the second half is the detail, if there is
    // one that may be shown. Dropping the detail must never change the verdict.
    void testOutcome_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ok with a message") << R"({"ok":true,"message":"API 响应 200"})" << "连接正常：API 响应 200";
        QTest::newRow("failed without a detail") << R"({"ok":false})" << "连接失败";
        // An empty message counts as missing, so the text in "error" takes its place.
        QTest::newRow("the error when the message is empty") << R"({"ok":false,"message":"","error":"凭据过期"})"
                                                             << "连接失败：凭据过期";
        // The flag must be a JSON boolean. The text "true" reads as false, yet the message is
        // still shown.
        QTest::newRow("ok as a text is not ok") << R"({"ok":"true","message":"好"})" << "连接失败：好";
        // The whole detail is dropped, not just the token in it, and the verdict remains without a
        // colon.
        QTest::newRow("a detail holding a token is not shown")
            << "{\"ok\":false,\"message\":\"GET https://x/?token=abc failed\"}" << "连接失败";
        // The detail comes from "error" because there is no message. Text with tags is left out
        // entirely and is not escaped or stripped.
        QTest::newRow("markup is not shown") << R"({"ok":true,"error":"<b>boom</b>"})" << "连接正常";
    }
    void testOutcome()
    {
        QFETCH(QString, answer);
        QFETCH(QString, shown);
        QCOMPARE(ConnectorsPageModel::testOutcome(object(answer.toUtf8())), shown);
    }

    // --- bridge ------------------------------------------------------------------------------

    void bridgeStatus_data()
    {
        // The label is what the user reads and the tone picks the pill's look. An absent status
        // and "disconnected" share both.
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("tone");
        QTest::newRow("connected") << "connected" << "已连接" << "connected";
        QTest::newRow("connecting") << "connecting" << "连接中" << "connecting";
        QTest::newRow("error") << "error" << "异常" << "error";
        QTest::newRow("disconnected") << "disconnected" << "未连接" << "outline";
        QTest::newRow("absent") << "" << "未连接" << "outline";
        // Statuses are matched by exact case. An unknown one is passed through as its own label
        // with the neutral tone, and its row does not count as connected.
        QTest::newRow("other case is shown as sent") << "Connected" << "Connected" << "outline";
    }
    void bridgeStatus()
    {
        QFETCH(QString, status);
        QFETCH(QString, label);
        QFETCH(QString, tone);
        QCOMPARE(BridgePageModel::statusLabel(status), label);
        QCOMPARE(BridgePageModel::statusTone(status), tone);
        QJsonObject c{{"connection_id", "br"}};
        // Leaving the key out lets the "absent" row test a connection without any status, not one
        // with an empty text.
        if (!status.isEmpty())
            c.insert("status", status);
        QCOMPARE(BridgePageModel::connectionRow(c).value("connected").toBool(), status == "connected");
    }

    void bridgeRows()
    {
        // The error text here carries a bearer token, so the row must come back with an empty
        // lastError while its other fields stay filled.
        QVariantMap row = BridgePageModel::connectionRow(
            object("{\"connection_id\":\"br_1\",\"display_name\":\"总部\",\"peer_base_url\":\"https://hq\",\"peer_username\":\"demo\","
                   R"("last_error":"login failed: Bearer abc.def"})"));
        QCOMPARE(row.value("subtitle").toString(), QString("demo @ https://hq"));
        // The remote side's text passes the filter: a bearer token never shows.
        QCOMPARE(row.value("lastError").toString(), QString());
        QCOMPARE(row.value("key").toString(), QString("br_1"));
        // An ordinary error text is shown trimmed. The missing user name and address leave just
        // the separator in the subtitle.
        row = BridgePageModel::connectionRow(object(R"({"last_error":"  远端超时 "})"));
        QCOMPARE(row.value("lastError").toString(), QString("远端超时"));
        QCOMPARE(row.value("subtitle").toString(), QString(" @ "));
    }

    // One model serves both dialogs, and "checked" means something different in each: it is sent
    // as "connect" when adding and as "auto_reconnect" when editing.
    void bridgeBodies()
    {
        BridgeConnectionDialogModel add(nullptr);
        QCOMPARE(add.address, QString("https://"));
        QVERIFY(add.checked);
        // Name, address and user name are trimmed before sending. The password is not, since
        // blanks may be part of it.
        add.displayName = " 总部 ";
        add.address = " https://hq.example ";
        add.userName = " demo ";
        add.password = " pa ss ";
        add.notes = "   ";
        {
            // The comparison is by bytes, so the order of the keys counts too. It is not
            // alphabetical, which a QJsonObject could not reproduce.
            const QByteArray expected = "{\"display_name\":\"总部\",\"peer_base_url\":\"https://hq.example\",\"peer_username\":\"demo\","
                            R"("password":" pa ss ","notes":null,"connect":true})";
            QCOMPARE(add.body().toJson(), expected);
        }

        const QJsonObject connection = object(
            "{\"connection_id\":\"br_1\",\"display_name\":\"总部\",\"peer_base_url\":\"https://hq\",\"peer_username\":\"demo\",\"notes\":\"旧\"}");
        BridgeConnectionDialogModel edit(nullptr, connection);
        // The password field starts empty when editing. An untouched field leaves the key out of
        // the body, and typing one appends it at the end, as the third body shows.
        QCOMPARE(edit.password, QString());
        QVERIFY(!edit.checked);   // auto_reconnect absent
        // Blank notes become an empty text when editing, replacing the old "旧", whereas the add
        // dialog sends null for them.
        edit.notes = "  ";
        {
            const QByteArray expected = "{\"display_name\":\"总部\",\"peer_base_url\":\"https://hq\",\"peer_username\":\"demo\","
                            R"("notes":"","auto_reconnect":false})";
            QCOMPARE(edit.body().toJson(), expected);
        }
        edit.password = " new ";
        edit.checked = true;
        {
            const QByteArray expected = "{\"display_name\":\"总部\",\"peer_base_url\":\"https://hq\",\"peer_username\":\"demo\","
                            R"("notes":"","auto_reconnect":true,"password":" new "})";
            QCOMPARE(edit.body().toJson(), expected);
        }
    }

    void bridgeChecks_data()
    {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        // There are two texts for missing input because adding needs a password and editing does
        // not.
        const QString missingAdd = "请填写名称、地址、用户名和密码";
        const QString badAddress = "远端地址须为 http:// 或 https:// 开头并带主机名的网址";
        QTest::newRow("add without a password") << false << "https://hq" << "" << missingAdd;
        // The password is checked for being empty, not blank, in line with being sent untrimmed.
        // The address is trimmed first, so two blanks count as missing in the editing row below.
        QTest::newRow("add with a blank password passes") << false << "https://hq" << "  " << "";
        QTest::newRow("edit without a password passes") << true << "https://hq" << "" << "";
        QTest::newRow("edit with a blank address")
            << true << "  " << "" << "名称、地址、用户名不能为空";
        // This text passes the check for missing input but has no host, so a user who leaves the
        // prefilled value alone is still stopped.
        QTest::newRow("the prefilled scheme alone") << false << "https://" << "p" << badAddress;
        QTest::newRow("no scheme") << false << "hq.example.com" << "p" << badAddress;
        QTest::newRow("another scheme") << true << "ftp://hq.example.com" << "" << badAddress;
        QTest::newRow("script address") << true << "javascript:alert(1)" << "" << badAddress;
        // Outer blanks, a port and a path are all accepted, and an IP address counts as a host.
        QTest::newRow("plain http with a port and path") << true << " http://10.0.0.2:8080/arvel " << "" << "";
        QTest::newRow("upper-case scheme") << false << "HTTPS://HQ.example" << "p" << "";
    }
    void bridgeChecks()
    {
        QFETCH(bool, editing);
        QFETCH(QString, address);
        QFETCH(QString, password);
        QFETCH(QString, error);
        // Passing a connection object is what puts the dialog into editing mode.
        auto dialog = editing ? std::make_unique<BridgeConnectionDialogModel>(nullptr, QJsonObject{{"connection_id", "b"}})
                              : std::make_unique<BridgeConnectionDialogModel>(nullptr);
        dialog->displayName = "总部";
        dialog->userName = "demo";
        dialog->address = address;
        dialog->password = password;
        // Only the check runs: without a connection the save itself would fail with another text.
        dialog->saveNow();
        // An empty expected error means that the check passed, so the text for a missing
        // connection must appear. Expecting no error at all would be wrong here.
        if (error.isEmpty())
            QCOMPARE(dialog->error(), QString("连接暂时未完成，请检查网络后重试。"));
        else
            QCOMPARE(dialog->error(), error);
    }

    // --- runners -----------------------------------------------------------------------------

    void envLines()
    {
        // "=3" has no name and "C" has no "=", so both are dropped. "D==x" splits at the first
        // "=", leaving "=x" as its value. The second "A" replaces the value but keeps the first
        // one's place, which leaves three pairs in the order A, B, D.
        const auto env = acp::parseEnv("A=1\n B = 2 \n=3\nC\nD==x\nA=again\n\n");
        QCOMPARE(env.size(), 3);
        QCOMPARE(env.at(0), (QPair<QString, QString>("A", "again")));
        QCOMPARE(env.at(1), (QPair<QString, QString>("B", "2")));
        QCOMPARE(env.at(2), (QPair<QString, QString>("D", "=x")));
        // One line is one argument. Outer blanks go and blank lines are skipped, but the two
        // blanks inside "--model  x" stay and do not split it.
        QCOMPARE(acp::parseArgs("--stdio\n\n  --model  x \n \n"), (QStringList{"--stdio", "--model  x"}));
        QCOMPARE(acp::parseArgs(""), QStringList{});
    }

    // Stored bytes are rounded to whole MiB for the field. Whatever does not give at least 1 falls
    // back to 50.
    void initialSize_data()
    {
        QTest::addColumn<QJsonValue>("bytes");
        QTest::addColumn<qint64>("mb");
        QTest::newRow("8 MiB") << QJsonValue(8388608) << qint64(8);
        // 1572864 / 1048576 = 1.5, and the half rounds up to 2.
        QTest::newRow("one and a half rounds up") << QJsonValue(1572864) << qint64(2);
        QTest::newRow("half a MiB rounds up") << QJsonValue(524288) << qint64(1);
        // One byte below half a MiB rounds to 0, which is no usable size, so the default of 50
        // appears.
        QTest::newRow("less than half") << QJsonValue(524287) << qint64(50);
        QTest::newRow("zero") << QJsonValue(0) << qint64(50);
        QTest::newRow("negative") << QJsonValue(-8388608) << qint64(50);
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << qint64(50);
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << qint64(50);
        // The value is capped instead of overflowing the 64-bit number. The cap is one above the
        // largest size that sizeBytes() accepts, so the field shows a size that is refused, not
        // one that looks valid.
        QTest::newRow("beyond what can be sent") << QJsonValue(1e300) << qint64(8589934592LL);
    }
    void initialSize()
    {
        QFETCH(QJsonValue, bytes);
        QFETCH(qint64, mb);
        QCOMPARE(acp::initialMb(bytes), mb);
    }

    // The reverse of initialMb(): text in MB becomes bytes or an error. "Not a positive integer"
    // and "too large" have separate texts.
    void sizeField_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("bytes");   // -1: refused
        QTest::addColumn<QString>("error");
        const QString notPositive = "stdio 缓冲须为大于 0 的整数（MB）";
        const QString tooLarge = "stdio 缓冲过大，最多 8589934591 MB";
        QTest::newRow("plain") << "50" << qint64(52428800) << "";
        QTest::newRow("blanks around") << " 8 " << qint64(8388608) << "";
        QTest::newRow("zero is refused") << "0" << qint64(-1) << notPositive;
        QTest::newRow("negative is refused") << "-5" << qint64(-1) << notPositive;
        QTest::newRow("letters after a number are refused, not read as the number") << "12ab" << qint64(-1)
                                                                                     << notPositive;
        QTest::newRow("empty") << "" << qint64(-1) << notPositive;
        QTest::newRow("a fraction") << "1.5" << qint64(-1) << notPositive;
        // 8589934591 * 1048576 is 2^53 - 2^20. One MB more would reach 2^53, the point from which
        // a JSON number held as a double no longer represents all integers exactly.
        QTest::newRow("the largest exact byte count") << "8589934591" << qint64(8589934591LL * 1048576) << "";
        QTest::newRow("one above it") << "8589934592" << qint64(-1) << tooLarge;
        // The digits do not fit into 64 bits, yet this must be reported as too large and not as
        // something other than a number.
        QTest::newRow("beyond 64 bits") << "99999999999999999999999" << qint64(-1) << tooLarge;
    }
    void sizeField()
    {
        QFETCH(QString, text);
        QFETCH(qint64, bytes);
        QFETCH(QString, error);
        const acp::SizeResult result = acp::sizeBytes(text);
        // A refused size has no value, so it is mapped to the -1 used in the rows. No accepted
        // size can be negative, so the two cannot be confused.
        QCOMPARE(result.bytes.value_or(-1), bytes);
        QCOMPARE(result.error, error);
    }

    void runnerObject()
    {
        // A new runner with only a name and a command.
        RunnerEditorModel fresh(nullptr, "ag_1");
        QVERIFY(fresh.isNew());
        // A new runner has no stored size and gets the same default as initialMb() gives for a
        // missing value. It is written below as 50 * 1048576 = 52428800 bytes.
        QCOMPARE(fresh.size, QString("50"));
        QCOMPARE(fresh.parseModeIndex(), 0);
        fresh.name = "mine";
        fresh.command = "  opencode acp ";
        {
            const QByteArray expected = R"({"enabled":true,"command":"opencode acp","args":[],"env":{},"trusted":false,)"
                            R"("tool_parse_mode":"update_detail","stdio_buffer_limit_bytes":52428800})";
            QCOMPARE(fresh.runner().toJson(), expected);
        }

        // An existing runner: its fields come in, its unknown keys stay, its
        // unknown parse mode goes back unchanged.
        const QJsonObject stored = object(R"({"enabled":false,"command":"run","args":["-a",2],"env":{"K":"v","N":1},)"
                                          R"("trusted":true,"tool_parse_mode":"fancy","stdio_buffer_limit_bytes":1572864,)"
                                          R"("restart_policy":"always","limits":{"cpu":2}})");
        // The number 2 in the arguments and the 1 in the environment become text in the fields.
        // They would go back as text, as the "2" in the expected object shows.
        RunnerEditorModel edit(nullptr, "ag_1", "r1", stored);
        QVERIFY(!edit.isNew());
        QCOMPARE(edit.args, QString("-a\n2"));
        QCOMPARE(edit.env, QString("K=v\nN=1"));
        QCOMPARE(edit.size, QString("2"));
        QVERIFY(edit.trusted);
        // An index of -1 means that the stored mode is not among the known ones. The original text
        // is kept beside it and written back.
        QCOMPARE(edit.parseModeIndex(), -1);
        // The field replaces the whole environment, so "N" disappears from the result because its
        // line is gone.
        edit.env = "K=w";
        {
            // The known keys come first in a fixed order, followed by the unknown ones sorted by
            // name. The size was not touched but still changes: 1572864 was shown as 2 and is
            // written as 2 * 1048576 = 2097152.
            const QByteArray expected = R"({"enabled":false,"command":"run","args":["-a","2"],"env":{"K":"w"},"trusted":true,)"
                            R"("tool_parse_mode":"fancy","stdio_buffer_limit_bytes":2097152,)"
                            R"("limits":{"cpu":2},"restart_policy":"always"})";
            QCOMPARE(edit.runner().toJson(), expected);
        }

        // "enabled" missing counts as on once edited.
        RunnerEditorModel noFlag(nullptr, "ag_1", "r2", object(R"({"command":"x"})"));
        QVERIFY(noFlag.runner().toJson().startsWith(R"({"enabled":true,)"));
    }

    void runnerRules()
    {
        // Built-in names are matched whole and by exact case, so neither a longer name nor "Codex"
        // counts.
        QVERIFY(acp::isBuiltIn("claude_code"));
        QVERIFY(!acp::isBuiltIn("codex2"));
        QVERIFY(!acp::isBuiltIn("Codex"));
        // Null counts as absent for both keys. A value of the wrong type, in the three lines that
        // follow, makes the runner not editable.
        QVERIFY(acp::isEditable(object(R"({"args":null,"env":null})")));
        QVERIFY(!acp::isEditable(object(R"({"args":"--stdio"})")));
        QVERIFY(!acp::isEditable(object(R"({"env":["A=1"]})")));
        QVERIFY(!acp::isEditable(object(R"({"stdio_buffer_limit_bytes":"50"})")));

        // An empty map and no value are different answers. Absent or null runners mean that there
        // are none; a list, or a single entry that is not an object, makes the whole answer
        // unreadable, even though "a" alone would be fine.
        QVERIFY(acp::runnersOf(object(R"({"tool_enabled":true})")).value().isEmpty());
        QVERIFY(acp::runnersOf(object(R"({"runners":null})")).value().isEmpty());
        QVERIFY(!acp::runnersOf(object(R"({"runners":[]})")));
        QVERIFY(!acp::runnersOf(object(R"({"runners":{"a":{},"b":3}})")));

        // Cards list names capitals first and hide the environment's values.
        const auto runners = acp::runnersOf(object(R"({"runners":{"beta":{},"Zed":{},"alpha":{}}})")).value();
        QCOMPARE(runners.keys(), (QStringList{"Zed", "alpha", "beta"}));
        // The mask has four dots for the six-letter value and for the one-letter one, so it does
        // not give the length away. "enabled" as a text does not count as on.
        const QVariantMap row = AcpPageModel::runnerRow("codex", object(R"({"enabled":"true","env":{"API_KEY":"s3cret","MODE":"x"}})"));
        QCOMPARE(row.value("env").toString(), QString("API_KEY=••••  MODE=••••"));
        QVERIFY(!row.value("enabled").toBool());
        QVERIFY(row.value("builtIn").toBool());
    }
};

QTEST_MAIN(TestConnectorPages)
#include "tst_connector_pages.moc"
