// The texts of the token usage, runtime, model provider and security pages:
// the usage number and percent formats and bucket rows, the runtime's status
// line, limits and button matrix, the provider cards and resolved rows, the
// environment masking rule, the approval and update texts and the raw policy.
#include "ui/account/admin_advanced.h"
#include "ui/account/admin_models.h"
#include "ui/account/token_usage.h"
#include "ui/account/user_runtime.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// Malformed text, or text that is not an object, gives an empty QJsonObject instead of an error. A
// typo in a row's JSON therefore shows up as missing members, not as a parse failure.
QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// The member `key` of {"v": <json>}: a JSON value of any type, or missing for "".
QJsonValue value(const QByteArray& json)
{
    // Undefined is what QJsonObject::value() returns for an absent key, and it is distinct from
    // null. The "missing" and "null" rows need that difference.
    if (json.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    // The wrapping object is needed because a QJsonDocument holds an object or an array at its top
    // level, not a bare number or text.
    return QJsonDocument::fromJson("{\"v\":" + json + "}").object().value("v");
}

// "key:text:enabled" of each runtime button.
QStringList buttons(const QVariantList& actions)
{
    // The order of the list is kept, so comparing the result also fixes the order of the buttons.
    // An action without an "enabled" member reads as off, since an invalid QVariant converts to
    // false.
    QStringList out;
    for (const QVariant& a : actions) {
        const QVariantMap m = a.toMap();
        out << m.value("key").toString() + ":" + m.value("text").toString() + ":"
                   + (m.value("enabled").toBool() ? "on" : "off");
    }
    return out;
}

QStringList tileValues(const QVariantList& tiles)
{
    // A tile without a "value" adds an empty text rather than being skipped, so the comparison
    // also checks the number of tiles. Labels are left out; usageTiles() compares them separately.
    QStringList out;
    for (const QVariant& t : tiles)
        out << t.toMap().value("value").toString();
    return out;
}

// Every text a row map holds, nested lists and maps included.
QStringList allTexts(const QVariant& v)
{
    // Recurses through QVariantMap and QVariantList and takes anything else as a leaf by
    // toString(), so numbers and booleans are collected as text too. Only the values of a map are
    // gathered, not its keys.
    QStringList out;
    if (v.typeId() == QMetaType::QVariantMap)
        for (const QVariant& x : v.toMap())
            out << allTexts(x);
    else if (v.typeId() == QMetaType::QVariantList)
        for (const QVariant& x : v.toList())
            out << allTexts(x);
    else
        out << v.toString();
    return out;
}

}  // namespace

// Qt Test runs each private slot as a test. Where a slot with the same name plus "_data" exists,
// it runs first and the test is then called once per row. The page models are used through static
// functions alone, so no page is built and no test leaves state for the next.
class TestAccountStatusPages : public QObject {
    Q_OBJECT

private slots:
    // --- token usage ------------------------------------------------------------------------

    void usageFormats_data()
    {
        // The type in addColumn() must be the one QFETCH names, or the fetch aborts. The JSON is a
        // QByteArray here so that an empty one can stand for a missing member in value().
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("percent");
        QTest::newRow("integer") << QByteArray("173000") << "173000" << "173000.0%";
        // The two formats treat the same number differently: number() drops the fraction, so
        // 4119.97 gives 4119, while percent() rounds to one decimal, so it gives 4120.0%.
        QTest::newRow("fraction cut, not rounded") << QByteArray("4119.97") << "4119" << "4120.0%";
        QTest::newRow("negative cut towards zero") << QByteArray("-3.7") << "-3" << "-3.7%";
        // Cutting -0.4 leaves zero, and the text must not keep the minus sign as "-0". percent()
        // does keep it, as -0.4 survives at one decimal.
        QTest::newRow("small negative is plain zero") << QByteArray("-0.4") << "0" << "-0.4%";
        // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. number() must
        // read it as an integer to keep the last digit; percent() goes through a double and so
        // ends in 992.
        QTest::newRow("no grouping for large integers") << QByteArray("9007199254740993") << "9007199254740993"
                                                         << "9007199254740992.0%";
        QTest::newRow("exponent form") << QByteArray("1.5e6") << "1500000" << "1500000.0%";
        QTest::newRow("percent keeps one decimal") << QByteArray("12.34") << "12" << "12.3%";
        QTest::newRow("whole percent") << QByteArray("50") << "50" << "50.0%";
        // A number written as text is not converted: number() falls back to 0 and percent() to the
        // dash. Null, missing and boolean members below take the same path.
        QTest::newRow("text") << QByteArray("\"12\"") << "0" << "—";
        QTest::newRow("null") << QByteArray("null") << "0" << "—";
        QTest::newRow("missing") << QByteArray() << "0" << "—";
        QTest::newRow("boolean") << QByteArray("true") << "0" << "—";
    }
    void usageFormats()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, number);
        QFETCH(QString, percent);
        // Both formats are checked on the same input, so a row shows side by side where they part,
        // as in 0 against a dash for a value that is not a number.
        QCOMPARE(TokenUsagePageModel::number(value(json)), number);
        QCOMPARE(TokenUsagePageModel::percent(value(json)), percent);
    }

    void usageTiles()
    {
        // Before any summary: zeros and a dash for the cache hit rate.
        QVariantList tiles = TokenUsagePageModel::metricsOf({});
        // The labels are compared once, on the empty summary. Their order gives the meaning of the
        // positions in the value lists below, which carry no labels of their own.
        QStringList labels;
        for (const QVariant& t : tiles)
            labels << t.toMap().value("label").toString();
        QCOMPARE(labels, (QStringList{"总 Tokens", "输入", "输出", "缓存命中", "轮次", "模型调用", "场均 Tokens"}));
        QCOMPARE(tileValues(tiles), (QStringList{"0", "0", "0", "—", "0", "0", "0"}));
        tiles = TokenUsagePageModel::metricsOf(object(
            R"({"total_tokens":1234567.9,"input_tokens":1000,"output_tokens":234567,"cache_hit_percent":37.46,)"
            R"("turns":42,"model_calls":"86","avg_per_turn":29394.47})"));
        // The fractions of 1234567.9 and 29394.47 are cut, 37.46 is rounded to 37.5%, and "86"
        // counts as 0 because it is a text. These are the rules of usageFormats() applied inside
        // the tiles.
        QCOMPARE(tileValues(tiles), (QStringList{"1234567", "1000", "234567", "37.5%", "42", "0", "29394"}));
    }

    void bucketRows_data()
    {
        QTest::addColumn<QString>("bucket");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("trailing");
        // The label wins although a key is present, and the total of 55000.7 tokens is cut to
        // 55000 as in number().
        QTest::newRow("label first") << R"({"label":"12-13","key":"2026-12-13","turns":18,"model_calls":35,"total_tokens":55000.7})"
                                     << "12-13" << "轮次 18 · 调用 35" << "55000 tokens";
        QTest::newRow("key when the label is missing") << R"({"key":"gpt-demo","turns":2})" << "gpt-demo"
                                                       << "轮次 2 · 调用 0" << "0 tokens";
        // A null label counts as missing, so the title falls back to the key. The key is a number
        // here and is turned into the text "7".
        QTest::newRow("key when the label is null") << R"({"label":null,"key":7})" << "7" << "轮次 0 · 调用 0"
                                                    << "0 tokens";
        // Only a missing or null label falls back to the key. An empty text is a label that was
        // given, so "k" must not appear.
        QTest::newRow("an empty label stays empty") << R"({"label":"","key":"k"})" << "" << "轮次 0 · 调用 0"
                                                    << "0 tokens";
        QTest::newRow("a number as the label, as decoded") << R"({"label":2026.5})" << "2026.5"
                                                          << "轮次 0 · 调用 0" << "0 tokens";
        // The text "3" and the null total both count as 0, so the subtitle and the trailing text
        // stay complete even when no member is usable.
        QTest::newRow("neither: empty title") << R"({"turns":"3","total_tokens":null})" << ""
                                              << "轮次 0 · 调用 0" << "0 tokens";
        // The whole title is dropped, not just the part after "Bearer". The row has no key, so it
        // does not say whether a key would be shown instead.
        QTest::newRow("a label carrying a token is not shown")
            << R"({"label":"Bearer abc.def"})" << "" << "轮次 0 · 调用 0" << "0 tokens";
    }
    void bucketRows()
    {
        QFETCH(QString, bucket);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, trailing);
        // toUtf8() returns a temporary that converts to const char*. It lives until the end of the
        // full expression, which is long enough for object() to parse it.
        const QVariantMap row = TokenUsagePageModel::bucketRow(object(bucket.toUtf8()));
        QCOMPARE(row.value("title").toString(), title);
        QCOMPARE(row.value("subtitle").toString(), subtitle);
        QCOMPARE(row.value("trailing").toString(), trailing);
    }

    // --- user runtime ----------------------------------------------------------------------

    void runtimeStatus_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("busy");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QStringList>("buttons");
        // An empty object stands for the time before the first answer. Nothing is installed or
        // running, so only start is offered.
        QTest::newRow("before any answer") << "{}" << "" << "未安装" << "cloud_off"
                                           << QStringList{"start:启动:on", "stop:停止:off", "remove:移除:off"};
        // Without a pending action, start is on when the runtime is not running, stop when it is
        // running, and remove when it is installed.
        QTest::newRow("installed and running") << R"({"installed":true,"running":true})" << "" << "运行中"
                                               << "play_circle"
                                               << QStringList{"start:启动:off", "stop:停止:on", "remove:移除:on"};
        QTest::newRow("installed, stopped") << R"({"installed":true,"running":false})" << "" << "已安装未运行"
                                            << "pause_circle"
                                            << QStringList{"start:启动:on", "stop:停止:off", "remove:移除:on"};
        // The contradictory status shows which flag each part reads first. The text goes by
        // "installed" and says not installed, the icon goes by "running", stop is on, and remove
        // stays off.
        QTest::newRow("running without installed") << R"({"running":true})" << "" << "未安装" << "play_circle"
                                                   << QStringList{"start:启动:off", "stop:停止:on", "remove:移除:off"};
        // Only the JSON value true sets a flag. The number 1 and the text "true" leave the status
        // as it is for an empty object.
        QTest::newRow("flags that are not exactly true") << R"({"installed":1,"running":"true"})" << "" << "未安装"
                                                         << "cloud_off"
                                                         << QStringList{"start:启动:on", "stop:停止:off", "remove:移除:off"};
        // A pending action switches off all three buttons, so no second one can be started
        // meanwhile. Only the label of the pending button changes; the status text and icon still
        // come from the status.
        QTest::newRow("starting: its busy label, all off") << "{}" << "start" << "未安装" << "cloud_off"
                                                          << QStringList{"start:启动中…:off", "stop:停止:off", "remove:移除:off"};
        QTest::newRow("stopping") << R"({"installed":true,"running":true})" << "stop" << "运行中" << "play_circle"
                                  << QStringList{"start:启动:off", "stop:停止中…:off", "remove:移除:off"};
        // Start would be on for this status if nothing were pending, so the row also shows that a
        // pending remove blocks it.
        QTest::newRow("removing keeps its label") << R"({"installed":true})" << "remove" << "已安装未运行"
                                                  << "pause_circle"
                                                  << QStringList{"start:启动:off", "stop:停止:off", "remove:移除:off"};
    }
    void runtimeStatus()
    {
        QFETCH(QString, status);
        QFETCH(QString, busy);
        QFETCH(QString, text);
        QFETCH(QString, icon);
        QFETCH(QStringList, buttons);
        const QJsonObject s = object(status.toUtf8());
        QCOMPARE(UserRuntimePageModel::statusTextOf(s), text);
        QCOMPARE(UserRuntimePageModel::statusIconOf(s), icon);
        // The leading "::" is needed: the local variable fetched as "buttons" hides the helper
        // function of the same name.
        QCOMPARE(::buttons(UserRuntimePageModel::actionsOf(s, busy)), buttons);
    }

    void runtimeTiles_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("values");
        // A missing limit shows a dash but keeps its unit. The process limit has no unit, and a
        // missing "seeded" reads as not finished.
        QTest::newRow("absent status") << "{}" << QStringList{"— MiB", "— 核", "— GiB", "—", "未完成"};
        QTest::newRow("integers as written") << R"({"memory_mib":4096,"cpus":2,"disk_gib":20,"pids_limit":512,"seeded":true})"
                                             << QStringList{"4096 MiB", "2 核", "20 GiB", "512", "已完成"};
        // A null disk size reads like a missing one, while a text such as "unlimited" is shown as
        // sent. "yes" is not the value true, so seeding counts as not finished.
        QTest::newRow("reals keep their fraction")
            << R"({"memory_mib":1536.5,"cpus":0.5,"disk_gib":null,"pids_limit":"unlimited","seeded":"yes"})"
            << QStringList{"1536.5 MiB", "0.5 核", "— GiB", "unlimited", "未完成"};
        // The decoder keeps no trace of a written ".0": one rule for the text of numbers.
        QTest::newRow("an integral real reads as an integer") << R"({"memory_mib":512.0,"cpus":2.0})"
                                                              << QStringList{"512 MiB", "2 核", "— GiB", "—", "未完成"};
    }
    void runtimeTiles()
    {
        QFETCH(QString, status);
        QFETCH(QStringList, values);
        QCOMPARE(tileValues(UserRuntimePageModel::tilesOf(object(status.toUtf8()))), values);
    }

    // --- model providers --------------------------------------------------------------------

    void providerModelChips_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("paused");
        // With no "enabled" member the model is not paused. The modalities are joined by a slash,
        // and the separator dot comes only between the name and that list.
        QTest::newRow("modalities translated") << R"({"name":"gpt-demo","input":["text","image"]})"
                                               << "gpt-demo · 文本/图片" << false;
        // A modality without a translation passes through unchanged, so "depth" stays visible
        // instead of being lost.
        QTest::newRow("all four and an unknown one")
            << R"({"name":"omni","input":["audio","video","depth"],"enabled":true})" << "omni · 音频/视频/depth"
            << false;
        // An empty input list drops the separator too, so the chip is "m-1" and not "m-1 · ".
        QTest::newRow("id when the name is missing, empty input") << R"({"id":"m-1","input":[]})" << "m-1" << false;
        QTest::newRow("switched off only by false") << R"({"name":"old","enabled":false})" << "old" << true;
        // Two wrong types at once: the text "false" does not pause the model, and an "input" that
        // is a text instead of a list adds no modalities.
        QTest::newRow("a false-ish text is not false") << R"({"name":"x","enabled":"false","input":"text"})" << "x"
                                                       << false;
    }
    void providerModelChips()
    {
        QFETCH(QString, model);
        QFETCH(QString, text);
        QFETCH(bool, paused);
        const QVariantMap chip = AdminModelsPageModel::modelChip(object(model.toUtf8()));
        QCOMPARE(chip.value("text").toString(), text);
        QCOMPARE(chip.value("paused").toBool(), paused);
    }

    void providerCards()
    {
        // The two raw literals are joined into one JSON object. The model list mixes in a text and
        // a number so that skipping them can be counted below.
        const QJsonObject provider = object(
            R"({"name":"OpenAI 兼容","kind":"openai","api_key":"sk-live-SECRET-123","base_url":"https://models.example/v1",)"
            R"("models":[{"name":"a"},"not an object",7,{"id":"b","enabled":false}]})");
        const QVariantMap card = AdminModelsPageModel::providerCard(provider);
        // The hint tells only that a key is set, with no part of the key in it.
        QCOMPARE(card.value("keyHint").toString(), QString("已配置（已隐藏）"));
        QCOMPARE(card.value("baseUrl").toString(), QString("https://models.example/v1"));
        QCOMPARE(card.value("models").toList().size(), 2);   // entries that are not objects are skipped
        // The key is nowhere in what the view receives.
        for (const QString& t : allTexts(card))
            QVERIFY2(!t.contains("SECRET"), qPrintable(t));

        // A key of blanks only counts as no key, the same as null, a missing member and an empty
        // text.
        for (const char* key : {R"({"api_key":"   "})", R"({"api_key":null})", "{}", R"({"api_key":""})"})
            QCOMPARE(AdminModelsPageModel::providerCard(object(key)).value("keyHint").toString(), QString("未配置"));
    }

    void resolvedRows_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("trailing");
        // Unlike the provider chips, the modalities are joined as sent, without translation. The
        // trailing text is the model's id, while the title uses its name.
        QTest::newRow("modalities as sent, reasoning")
            << R"({"name":"演示模型","model":"gpt-demo","provider_name":"OpenAI","input":["text","image"],"reasoning":true})"
            << "演示模型 · OpenAI" << "输入 text/image · 支持思考" << "gpt-demo";
        // The title falls back from the name to the model. With no input given, "text" is assumed,
        // and without "reasoning" nothing is added after it.
        QTest::newRow("model when the name is missing, no input")
            << R"({"model":"local-small","provider_name":"本地"})" << "local-small · 本地" << "输入 text"
            << "local-small";
        // Three fallbacks in one row: a missing provider leaves the separator with nothing after
        // it, an empty input list reads as "text", and a missing model leaves the trailing text
        // empty instead of taking the name.
        QTest::newRow("empty input, reasoning not exactly true")
            << R"({"name":"n","input":[],"reasoning":"true"})" << "n · " << "输入 text" << "";
    }
    void resolvedRows()
    {
        QFETCH(QString, model);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, trailing);
        const QVariantMap row = AdminModelsPageModel::resolvedRow(object(model.toUtf8()));
        QCOMPARE(row.value("title").toString(), title);
        QCOMPARE(row.value("subtitle").toString(), subtitle);
        QCOMPARE(row.value("trailing").toString(), trailing);
    }

    // --- security and advanced ----------------------------------------------------------------

    void environmentMasking_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("masked");
        // The rule looks for "key", "secret", "token" or "password" anywhere in the name, in any
        // letter case. The first four rows take one word each.
        QTest::newRow("api key") << "OPENAI_API_KEY" << true;
        QTest::newRow("lower-case secret") << "client_secret" << true;
        QTest::newRow("mixed-case token") << "GitHubToken" << true;
        QTest::newRow("password inside a word") << "DBPASSWORDFILE" << true;
        QTest::newRow("key at the start of a longer word") << "KEYRING_PATH" << true;
        // MONKEY is masked because the search does not look for word borders. Hiding a harmless
        // value is the accepted result of matching inside words.
        QTest::newRow("key inside a word") << "MONKEY" << true;
        QTest::newRow("none of the four") << "LOG_LEVEL" << false;
        QTest::newRow("pass alone is not password") << "PASSPHRASE_HINT" << false;
        QTest::newRow("empty name") << "" << false;
    }
    void environmentMasking()
    {
        QFETCH(QString, name);
        QFETCH(bool, masked);
        // masksValue() and environmentRow() are checked with the same name, so the rule and the
        // row built from it cannot drift apart unnoticed.
        QCOMPARE(AdminAdvancedPageModel::masksValue(name), masked);
        // The value does not decide: a harmless-looking one is hidden under a
        // secret name, a secret-looking one shown under a plain name.
        const QVariantMap row = AdminAdvancedPageModel::environmentRow(
            QJsonObject{{"key", name}, {"value", masked ? "plain" : "sk-looks-secret"}});
        QCOMPARE(row.value("title").toString(), name);
        // The mask is a fixed text. "plain" has five characters and the mask six bullets, so it
        // does not give away the length of the value.
        QCOMPARE(row.value("subtitle").toString(),
                 masked ? QString("\u2022\u2022\u2022\u2022\u2022\u2022（已隐藏）") : QString("sk-looks-secret"));
    }

    void approvalTexts_data()
    {
        QTest::addColumn<QString>("policy");
        QTest::addColumn<QString>("subtitle");
        // The tools are only counted, while the decisions are listed, joined by a slash.
        QTest::newRow("two tools, two decisions")
            << R"({"hitl":{"enabled":true,"tools":["write_file","run_command"],"allowed_decisions":["approve","reject"]}})"
            << "需审批工具 2 个 · 允许决策 approve/reject";
        // Missing lists count as empty: 0 tools, and the space after the last label stays because
        // nothing is joined to it.
        QTest::newRow("no tools and no decisions") << R"({"hitl":{"enabled":true}})" << "需审批工具 0 个 · 允许决策 ";
        // A "hitl" of any wrong type must read as no policy, not as a policy with empty lists;
        // true stands for that case here.
        QTest::newRow("hitl not an object") << R"({"hitl":true})" << "未读取到安全策略";
        QTest::newRow("no hitl") << R"({"password_min_length":8})" << "未读取到安全策略";
    }
    void approvalTexts()
    {
        QFETCH(QString, policy);
        QFETCH(QString, subtitle);
        QCOMPARE(AdminAdvancedPageModel::approvalSubtitleOf(object(policy.toUtf8())), subtitle);
    }

    void updateTexts()
    {
        const QJsonObject newer = object(R"({"has_update":true,"latest_version":"1.8.1","current_version":"1.8.0",)"
                                         R"("source":"release channel","last_check_time":"2026-12-14 09:00:00"})");
        QCOMPARE(AdminAdvancedPageModel::updateTitleOf(newer), QString("有新版本 1.8.1"));
        QCOMPARE(AdminAdvancedPageModel::updateSubtitleOf(newer),
                 QString("当前 1.8.0 · 来源 release channel · 上次检查 2026-12-14 09:00:00"));
        // Before any status, or with has_update not exactly true.
        QCOMPARE(AdminAdvancedPageModel::updateTitleOf(object(R"({"has_update":"true"})")), QString("已是最新版本"));
        // The missing version leaves an empty text, hence the two spaces after the first word,
        // whereas a missing source and check time become dashes.
        QCOMPARE(AdminAdvancedPageModel::updateSubtitleOf({}), QString("当前  · 来源 — · 上次检查 —"));
    }

    void rawPolicyIsIndentedByTwo()
    {
        // QJsonObject keeps its keys sorted, so the expected text below starts with "extra"
        // although the literal starts with "hitl".
        QJsonObject policy = object(
            R"({"hitl":{"enabled":true,"tools":["write_file"],"allowed_decisions":[]},"password_min_length":8,)"
            R"("session_ttl_hours":72.5,"extra":{}})");
        // The note brings in Chinese characters and quotes: the former must appear unescaped, the
        // latter with a backslash.
        policy.insert("note", QString::fromUtf8("审批 \"严格\""));
        // QJsonDocument's own indented form uses four spaces and ends with a line break, so it
        // would not pass here. Two spaces, empty objects and lists kept on one line, and no final
        // line break are all part of the expected text.
        QCOMPARE(AdminAdvancedPageModel::policyJson(policy),
                 QString("{\n"
                         "  \"extra\": {},\n"
                         "  \"hitl\": {\n"
                         "    \"allowed_decisions\": [],\n"
                         "    \"enabled\": true,\n"
                         "    \"tools\": [\n"
                         "      \"write_file\"\n"
                         "    ]\n"
                         "  },\n"
                         "  \"note\": \"审批 \\\"严格\\\"\",\n"
                         "  \"password_min_length\": 8,\n"
                         "  \"session_ttl_hours\": 72.5\n"
                         "}"));
    }
};

// The moc include after this line is needed because the class with Q_OBJECT is declared in a
// source file, not in a header.
QTEST_MAIN(TestAccountStatusPages)
#include "tst_account_status_pages.moc"
