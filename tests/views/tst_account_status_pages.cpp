// The token usage, runtime, model provider and security pages on screen over
// the stand-in, signed in as its administrator: the usage tiles and buckets,
// its failed first load over the empty state, the runtime's status and
// buttons, the provider cards without their keys, the providers' empty state
// above the resolved models, and the security page with its environment
// dialog (masked values) and the raw policy opened.
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fakes.h"
#include "support/language.h"
#include "support/page_screen.h"
#include "support/page_view.h"
#include "support/page_view_test.h"
#include "support/signed_in.h"
#include "support/standin.h"
#include "support/view_fixture.h"
#include "ui/components/qml_ui_services.h"
#include "ui/shell/page_registry.h"

#include <QJsonArray>
#include <QQuickItem>
#include <QtTest>


namespace {

// Builds a script of one reply, an array holding a single {status, json} object. The status
// defaults to 200; the failed usage load passes 503 with an error body instead.
QJsonArray answers(const QJsonValue& json, int status = 200)
{
    return QJsonArray{QJsonObject{{"status", status}, {"json", json}}};
}

// Two providers that differ where the page has to choose its wording. The first has a non-blank
// key, which adminModels expects as 已配置（已隐藏）; the second has a key of two spaces, which must count
// as none and read 未配置. The first key ends in a marker that adminModels searches for in the
// visible texts, so changing one means changing the other.
QJsonArray providerList()
{
    // The last model of the first provider has an id but no name, and adminModels expects it on
    // screen as legacy-1. The input lists become words: text and image for gpt-demo read 文本/图片,
    // text and audio for qwen-local read 文本/音频.
    return QJsonArray{
        QJsonObject{{"name", "OpenAI 兼容"},
                    {"kind", "openai"},
                    {"api_key", "sk-provider-never-on-screen"},
                    {"base_url", "https://models.example.invalid/v1"},
                    {"models", QJsonArray{QJsonObject{{"name", "gpt-demo"}, {"input", QJsonArray{"text", "image"}}},
                                          QJsonObject{{"name", "gpt-mini"}, {"input", QJsonArray{"text"}}},
                                          QJsonObject{{"id", "legacy-1"}, {"enabled", false}}}}},
        QJsonObject{{"name", "本地推理"},
                    {"kind", "ollama"},
                    {"api_key", "  "},
                    {"base_url", "http://10.0.0.8:11434"},
                    {"models", QJsonArray{QJsonObject{{"name", "qwen-local"}, {"input", QJsonArray{"text", "audio"}}}}}}};
}

// The reply for the resolved models, shared by both model tests.
QJsonArray resolvedList()
{
    // The first entry is complete and gives 演示模型 · OpenAI 兼容 with 输入 text/image · 支持思考. The second
    // has no name, input or reasoning, so the page must fall back to the model for its title,
    // qwen-local · 本地推理, and to plain text for its input.
    return QJsonArray{QJsonObject{{"name", "演示模型"}, {"model", "gpt-demo"}, {"provider_name", "OpenAI 兼容"},
                                  {"input", QJsonArray{"text", "image"}}, {"reasoning", true}},
                      QJsonObject{{"model", "qwen-local"}, {"provider_name", "本地推理"}}};
}

}  // namespace

// Most slots open one page through open(), keep the returned screen in `s` and read it through
// `s->view` by object name. `v` is a reference into that screen, so `s` has to live as long as `v`
// is used. Replies and world state are set before the page exists, because its first load starts
// from them.
class TestAccountStatusPagesView : public testsupport::PageViewTest {
    Q_OBJECT

    using Screen = testsupport::ModelScreen;

    // The page component signed in; `beforeShown` scripts answers after the
    // sign-in's own loads.
    std::unique_ptr<Screen> open(const QByteArray& component, const QString& objectName,
                                 const std::function<void()>& beforeShown = {})
    {
        auto controller = testsupport::signedInController(standin);
        // The default argument is an empty std::function, which tests as false; calling it would
        // throw std::bad_function_call.
        if (beforeShown)
            beforeShown();
        // The controller is moved into the screen here, so nothing after this call may use the
        // local variable.
        return testsupport::openModelScreen(std::move(controller), component, objectName, QSize(1080, 680));
    }

    // Compares whole texts: QStringList::contains looks for an equal element, so "86500" must be
    // the full text of some item and not part of a longer one. A failed QVERIFY2 leaves this
    // helper alone; the calling slot is marked as failed but runs on.
    static void expectTexts(const testsupport::ViewFixture& v, std::initializer_list<const char*> texts)
    {
        // Read once for the whole list, so the page must have settled before the call.
        const QStringList shown = v.visibleTexts();
        for (const char* t : texts)
            QVERIFY2(shown.contains(QString::fromUtf8(t)), t);
    }

private slots:
    // Opened in English, the pages show no Chinese text of the table.
    void englishAtStart_data()
    {
        // The columns must exist before the first newRow, and every row has to fill them in the
        // same order and with the same types. That is why the models row passes an empty
        // QStringList rather than leaving the value out.
        englishColumns();
        QTest::newRow("token usage") << QString("TokenUsagePage") << QString("tokenUsagePage") << QStringList{"今天", "昨天", "近 7 天", "当前助手"};
        QTest::newRow("user runtime") << QString("UserRuntimePage") << QString("userRuntimePage") << QStringList{"停止"};
        QTest::newRow("admin models") << QString("AdminModelsPage") << QString("adminModelsPage") << QStringList();
        QTest::newRow("admin advanced") << QString("AdminAdvancedPage") << QString("adminAdvancedPage") << QStringList{"已是最新版本", "检查更新"};
    }
    void englishAtStart()
    {
        checkEnglishAtStart([this](const QString& component, const QString& objectName) { return open(component.toUtf8(), objectName); });
    }

    void destinationsReachThesePages()
    {
        const std::pair<const char*, const char*> pages[] = {{"token-usage", "TokenUsagePage"},
                                                             {"user-runtime", "UserRuntimePage"},
                                                             {"admin-models", "AdminModelsPage"},
                                                             {"admin-advanced", "AdminAdvancedPage"}};
        // Compares the end of the URL, so the test does not depend on the prefix under which the
        // QML module is stored.
        for (const auto& [id, component] : pages)
            QVERIFY2(page_registry::sourceFor(id).toString().endsWith(QString("/account/") + component + ".qml"), id);
        // The usage page is made anew for each agent; the others are not.
        QCOMPARE(page_registry::keyFor("token-usage", "ag_writer"), QString("usage-ag_writer"));
        // Compares the keys of two agents with each other and not with a literal: what matters is
        // that the agent leaves the key unchanged, whatever its text.
        QCOMPARE(page_registry::keyFor("user-runtime", "ag_writer"), page_registry::keyFor("user-runtime", "ag_other"));
    }

    void tokenUsageWithBuckets()
    {
        auto s = open("TokenUsagePage", "tokenUsagePage");
        QVERIFY(s);
        testsupport::ViewFixture& v = s->view;
        // The total is the sum of the two day buckets: 27500 for 12-13 and 59000 for 12-14 make
        // 86500.
        expectTexts(v, {"Token 统计", "今天", "昨天", "近 7 天", "近 30 天", "全部", "当前助手", "导出明细", "总计",
                        "按天", "按助手", "按模型", "总 Tokens", "86500", "缓存命中", "37.5%", "场均 Tokens", "4119",
                        "12-13", "轮次 9 · 调用 17", "27500 tokens", "12-14", "59000 tokens"});
        // The page opens on the 30-day window. The next line checks a second tile, so a page that
        // marked all of them as chosen would fail.
        QVERIFY(v.find("window_last_30d")->property("checked").toBool());
        QVERIFY(!v.find("window_today")->property("checked").toBool());
        QVERIFY(v.enabled("pageRefresh"));
        QVERIFY(v.enabled("usageExport"));
        QVERIFY(v.visible("usageBuckets"));
        QVERIFY(!v.visible("usageEmpty"));
        testsupport::shootBothThemes(v, "token_usage");

        // Grouped by model over all agents: a bucket without a label shows its key.
        QVERIFY(testsupport::clickItem(v, "window_all"));
        // The scope is switched by calling the page's method by name and not through a click. The
        // result of invokeMethod is ignored; a renamed method would show up as a missing 全部助手
        // below.
        QMetaObject::invokeMethod(s->page, "chooseScope", Q_ARG(bool, false));
        QVERIFY(testsupport::clickItem(v, "segment3"));
        // Window, scope and grouping are changed one after the other, and the test waits once,
        // after the last, for up to ten seconds. The short settle afterwards lets the view catch
        // up with the new data.
        QTRY_VERIFY_WITH_TIMEOUT(!s->page->property("busy").toBool(), 10000);
        v.settle(100);
        // 173000 in place of the earlier 86500 shows that the page took the answer for the wider
        // choice and did not just relabel the old one.
        expectTexts(v, {"全部助手", "173000", "gpt-demo", "local-small", "160000 tokens"});
        QVERIFY(v.find("window_all")->property("checked").toBool());
        QCOMPARE(s->page->property("granularity").toString(), QString("by_model"));
        testsupport::shootBothThemes(v, "token_usage_by_model");
    }

    void tokenUsageFailedFirstLoad()
    {
        // The 503 is scripted from the hook, before the page is created, so that it meets the
        // page's first request for the summary.
        auto s = open("TokenUsagePage", "tokenUsagePage", [this] {
            standin.script("GET", "/api/usage/summary",
                           answers(QJsonObject{{"error_code", "unavailable"}, {"message", "统计服务暂时不可用。"}}, 503));
        });
        QVERIFY(s);
        testsupport::ViewFixture& v = s->view;
        // The error and the empty state appear together while the body stays hidden. The error
        // text comes from the reply's message field, so the wording in the script and in the check
        // must match.
        QVERIFY(v.visible("pageError"));
        QVERIFY(v.visible("usageEmpty"));
        QVERIFY(!v.visible("usageBody"));
        expectTexts(v, {"统计服务暂时不可用。", "还没有用量数据", "完成一次对话后即可看到 Token 统计。"});
        // Export stays available even though the summary could not be loaded.
        QVERIFY(v.enabled("usageExport"));
        testsupport::shootBothThemes(v, "token_usage_failed");
    }

    void userRuntime()
    {
        // Set before the page opens so that its first status request finds it. The values reappear
        // formatted: memory_mib 4096 as 4096 MiB, cpus 1.5 as 1.5 核, disk_gib 20 as 20 GiB, and
        // seeded as 已完成.
        standin.control("POST", "/_standin/world",
                        QJsonObject{{"user_runtime", QJsonObject{{"demo", QJsonObject{{"installed", true},
                                                                                       {"running", true},
                                                                                       {"memory_mib", 4096},
                                                                                       {"cpus", 1.5},
                                                                                       {"disk_gib", 20},
                                                                                       {"pids_limit", 512},
                                                                                       {"seeded", true}}}}}});
        auto s = open("UserRuntimePage", "userRuntimePage");
        QVERIFY(s);
        testsupport::ViewFixture& v = s->view;
        expectTexts(v, {"我的运行环境", "运行中", "内存", "4096 MiB", "1.5 核", "20 GiB", "512", "已完成", "启动", "停止",
                        "移除", "数据保留说明"});
        // A running runtime can be stopped or removed but not started again.
        QVERIFY(!v.enabled("runtime_start"));
        QVERIFY(v.enabled("runtime_stop"));
        QVERIFY(v.enabled("runtime_remove"));
        QCOMPARE(v.find("runtimeStatusIcon")->property("name").toString(), QString("play_circle"));
        testsupport::shootBothThemes(v, "user_runtime");

        // Stop through its button: the reload leaves it installed, not running.
        QVERIFY(testsupport::clickItem(v, "runtime_stop"));
        // Waits for both conditions. An empty busyAction alone could also describe the moment
        // before the action began, while the start button was disabled above and is enabled only
        // once the page knows that the runtime has stopped.
        QTRY_VERIFY_WITH_TIMEOUT(s->page->property("busyAction").toString().isEmpty() && v.enabled("runtime_start"),
                                 10000);
        v.settle(100);
        QCOMPARE(v.text("runtimeStatusText"), QString("已安装未运行"));
        QVERIFY(!v.enabled("runtime_stop"));
        QVERIFY(v.enabled("runtime_remove"));
        testsupport::shootBothThemes(v, "user_runtime_stopped");
    }

    void adminModels()
    {
        auto s = open("AdminModelsPage", "adminModelsPage", [this] {
            // The two lists come from separate endpoints, and both are replaced so that provider
            // names and resolved names agree.
            standin.script("GET", "/api/providers", answers(providerList()));
            standin.script("GET", "/api/providers/resolved", answers(resolvedList()));
        });
        QVERIFY(s);
        testsupport::ViewFixture& v = s->view;
        expectTexts(v, {"模型设置", "只读", "OpenAI 兼容", "openai", "已配置（已隐藏）", "https://models.example.invalid/v1",
                        "gpt-demo · 文本/图片", "legacy-1", "本地推理", "未配置", "qwen-local · 文本/音频", "已解析模型能力",
                        "演示模型 · OpenAI 兼容", "输入 text/image · 支持思考", "qwen-local · 本地推理", "输入 text"});
        // Searches inside each text, so a key shown as part of a longer line is caught as well.
        for (const QString& t : v.visibleTexts())
            QVERIFY2(!t.contains("never-on-screen"), qPrintable(t));
        QVERIFY(!v.visible("modelsEmpty"));
        testsupport::shootBothThemes(v, "admin_models");
    }

    void adminModelsWithoutProviders()
    {
        auto s = open("AdminModelsPage", "adminModelsPage", [this] {
            // An empty array with status 200 is a successful answer without providers, a different
            // case from a failed load. The resolved list stays filled to show that the empty state
            // does not take its place.
            standin.script("GET", "/api/providers", answers(QJsonArray{}));
            standin.script("GET", "/api/providers/resolved", answers(resolvedList()));
        });
        QVERIFY(s);
        testsupport::ViewFixture& v = s->view;
        QVERIFY(v.visible("modelsEmpty"));
        QVERIFY(v.visible("resolvedModels"));
        expectTexts(v, {"还没有配置模型服务商", "请管理员在网页端添加服务商与模型。", "已解析模型能力"});
        testsupport::shootBothThemes(v, "admin_models_empty");
    }

    void adminAdvanced()
    {
        auto s = open("AdminAdvancedPage", "adminAdvancedPage");
        QVERIFY(s);
        testsupport::ViewFixture& v = s->view;
        // 共 4 项 counts the variables, whose four names appear in the dialog opened further down.
        expectTexts(v, {"安全与高级", "HITL 审批已开启", "需审批工具 2 个 · 允许决策 approve/reject", "环境变量", "共 4 项",
                        "已是最新版本", "当前 1.8.0 · 来源 release channel · 上次检查 2026-12-14 09:00:00", "检查更新",
                        "服务器时区", "Asia/Shanghai", "安全策略原始配置"});
        QVERIFY(v.enabled("checkUpdate"));
        QVERIFY(v.enabled("environmentRow"));
        // Checked while closed, so that the same check after the click proves the click opened it.
        QVERIFY(!v.visible("rawPolicyText"));
        testsupport::shootBothThemes(v, "admin_advanced");

        // The raw policy opened.
        QVERIFY(testsupport::clickItem(v, "rawPolicyRowHeader"));
        QVERIFY(v.visible("rawPolicyText"));
        // The expected fragment fixes the layout as well as the content: hitl is indented by two
        // spaces and its first key by four. QJsonDocument's indented output uses steps of four and
        // would not match.
        QVERIFY(v.text("rawPolicyText").contains("\n  \"hitl\": {\n    \"allowed_decisions\": [\n"));
        // In a fixed-width face, by the same rule as the thread inspector's event detail.
        const QFont face = v.find("rawPolicyText")->property("font").value<QFont>();
        // QFont holds the families asked for, while QFontInfo describes the font the system
        // matched to them, so the fixed pitch is checked on the face really used.
        QVERIFY2(QFontInfo(face).fixedPitch(), qPrintable(QFontInfo(face).family()));
        QCOMPARE(face.families(), Theme::monoFamilies());
        testsupport::shootBothThemes(v, "admin_advanced_policy");

        // The environment dialog: secret names masked, values never on screen.
        QVERIFY(testsupport::clickItem(v, "environmentRow"));
        // Gives the dialog time to open before its texts are read.
        v.settle(300);
        QVERIFY(v.visible("environmentDialog"));
        expectTexts(v, {"APP_ENV", "standin", "OPENAI_API_KEY", "db_password", "LOG_LEVEL", "info", "关闭"});
        QCOMPARE(v.text("environmentValue1"), QString("••••••（已隐藏）"));
        // Looks for both markers inside every visible text, the rows of the dialog included.
        for (const QString& t : v.visibleTexts())
            QVERIFY2(!t.contains("never-shown") && !t.contains("hunter2"), qPrintable(t));
        testsupport::shootBothThemes(v, "admin_advanced_environment", 250);
        QVERIFY(testsupport::clickItem(v, "environmentClose"));
        v.settle(300);
        QVERIFY(!v.visible("environmentDialog"));

        // A check: its answer shows a newer version.
        QVERIFY(testsupport::clickItem(v, "checkUpdate"));
        // The flag may already be false before the check has started, so the proof that the answer
        // arrived is the version text below: 1.8.1 against the current 1.8.0.
        QTRY_VERIFY_WITH_TIMEOUT(!s->page->property("checking").toBool(), 10000);
        v.settle(100);
        QVERIFY(v.visibleTexts().contains("有新版本 1.8.1"));
    }
};

// Supplies main() with an application object and runs the slots. The .moc include after it is
// needed because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(TestAccountStatusPagesView)
#include "tst_account_status_pages.moc"
