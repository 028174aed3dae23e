// The token usage, runtime, model provider and security pages over the real
// controller signed in at the stand-in as its administrator: what each load
// and action sends and in which order, which of two overlapping answers
// wins, what the export saves through the save dialog, and that no provider
// key or environment value reaches the log or the environment dialog.
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fake_ui_services.h"
#include "support/opened_page.h"
#include "support/signed_in.h"
#include "support/standin_test.h"
#include "ui/account/admin_advanced.h"
#include "ui/account/admin_models.h"
#include "ui/account/token_usage.h"
#include "ui/account/user_runtime.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::await;

namespace {

QJsonArray answers(const QJsonValue& json, int status = 200)
{
    return QJsonArray{QJsonObject{{"status", status}, {"json", json}}};
}

// The body of a refusal. Its status is passed to answers() separately, and the pages are expected
// to show the message text as it stands.
QJsonObject failure(const QString& message)
{
    return QJsonObject{{"error", "conflict"}, {"error_code", "conflict"}, {"message", message}};
}

// An answer that lets the route answer once the test opens the gate.
QJsonArray held(const char* gate)
{
    return QJsonArray{QJsonObject{{"pass", true}, {"hold", gate}}};
}

// "METHOD path" of the requests under the prefixes, in order.
QStringList requests(const QJsonArray& log, const QStringList& prefixes)
{
    // The result keeps the log's order, which is what the sequence tests compare. A prefix also
    // covers longer paths: /api/user-runtime takes in /api/user-runtime/start.
    QStringList out;
    for (const QJsonValue& v : log)
        for (const QString& p : prefixes)
            if (v["path"].toString().startsWith(p)) {
                out << v["method"].toString() + " " + v["path"].toString();
                // An entry that fits two prefixes is listed once.
                break;
            }
    return out;
}

// The query as a list of [name, value] arrays in the order sent. Comparing this form also checks
// the order of the parameters and that none is added, which an object could not show.
QJsonArray queryOf(const QJsonValue& entry)
{
    return entry["query_items"].toArray();
}

// Builds the form queryOf() returns: {{"window", "today"}} becomes [["window", "today"]].
QJsonArray pairs(std::initializer_list<std::pair<const char*, QString>> items)
{
    QJsonArray out;
    for (const auto& [k, v] : items)
        out.append(QJsonArray{QString::fromLatin1(k), v});
    return out;
}

// One text per button, with + for enabled and - for disabled, so a single comparison covers
// labels, order and state: 启动+ is a start button that can be pressed.
QStringList buttonTexts(const UserRuntimePageModel& page)
{
    QStringList out;
    for (const QVariant& a : page.actions())
        out << a.toMap().value("text").toString() + (a.toMap().value("enabled").toBool() ? "+" : "-");
    return out;
}

// Every message logged while alive.
class LogCapture {
public:
    // Qt takes a plain function as message handler, so the lambda can capture nothing and the
    // lines have to be static. One capture at a time is therefore the rule: a second one would
    // clear the lines of the first.
    LogCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            s_lines << text;
        });
    }
    // Restoring in the destructor also covers a test that returns early from a failed check.
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    QString all() const { return s_lines.join('\n'); }

private:
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

}  // namespace

class TestAccountStatusPages : public testsupport::StandinTest {
    Q_OBJECT

    // The page shown and its first load ended; the log then starts empty
    // unless `keepLog`. `beforeShown` runs after the sign-in's own loads.
    template <typename Page>
    std::unique_ptr<testsupport::OpenedPage<Page>> open(bool keepLog = false,
                                                        const std::function<void()>& beforeShown = {})
    {
        auto controller = testsupport::signedInController(standin);
        // Drops the sign-in's own requests, so that with keepLog the log holds just what the page
        // sent when it was shown.
        standin.clearLog();
        if (beforeShown)
            beforeShown();
        auto o = testsupport::openPage<Page>(std::move(controller));
        // A page that failed to open comes back as null, which is why callers check the result
        // before using it.
        if (o && !keepLog)
            standin.clearLog();
        return o;
    }

    // Scripts the next answer of one route that also matches the query.
    void scriptQuery(const QString& method, const QString& path, const QJsonObject& query, const QJsonArray& responses)
    {
        // Goes through control() because the query condition has to be part of the script; the
        // answer is then not used up by a request with another query.
        standin.control("POST", "/_standin/script",
                        QJsonObject{{"method", method}, {"path", path}, {"query", query}, {"responses", responses}});
    }

    bool arrived(const QString& method, const QString& path) { return !standin.requestsTo(method, path).isEmpty(); }

private slots:
    // --- token usage ------------------------------------------------------------------------

    void usageQueryOrderAndScope()
    {
        auto o = open<TokenUsagePageModel>(true);
        QVERIFY(o);
        QVERIFY(o->controller->agent());
        const QString agent = o->controller->agent()->agentId;
        QJsonArray sent = standin.requestsTo("GET", "/api/usage/summary");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(queryOf(sent[0]), pairs({{"window", "last_30d"}, {"granularity", "by_day"}, {"agent_id", agent}}));
        // The agent's figures (the stand-in halves them for one agent), two day rows.
        QCOMPARE(o->page.metrics().at(0).toMap().value("value").toString(), QString("86500"));
        QCOMPARE(o->page.metrics().at(3).toMap().value("value").toString(), QString("37.5%"));
        QCOMPARE(o->page.count(), 2);
        QCOMPARE(o->page.rows()->rows().at(1).value("trailing").toString(), QString("59000 tokens"));

        // All agents drops agent_id, back again sends it; each reloads at once.
        standin.clearLog();
        o->page.chooseScope(false);
        // Read before the event loop runs again, so choosing a scope has to mark the page busy at
        // once.
        QVERIFY(o->page.busy());
        // Each load is waited for before the next choice; otherwise the loads would overlap and
        // the order of the log would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(!o->page.busy(), 10000);
        o->page.chooseScope(true);
        QTRY_VERIFY_WITH_TIMEOUT(!o->page.busy(), 10000);
        o->page.chooseWindow("today");
        QTRY_VERIFY_WITH_TIMEOUT(!o->page.busy(), 10000);
        o->page.chooseWindow("today");   // the selected chip reloads too
        QTRY_VERIFY_WITH_TIMEOUT(!o->page.busy(), 10000);
        sent = standin.requestsTo("GET", "/api/usage/summary");
        // Two scope changes and two choices of the same window. The third and fourth requests are
        // alike, so it is enough to look at the last.
        QCOMPARE(sent.size(), 4);
        QCOMPARE(queryOf(sent[0]), pairs({{"window", "last_30d"}, {"granularity", "by_day"}}));
        QCOMPARE(queryOf(sent[1]), pairs({{"window", "last_30d"}, {"granularity", "by_day"}, {"agent_id", agent}}));
        QCOMPARE(queryOf(sent[3]), pairs({{"window", "today"}, {"granularity", "by_day"}, {"agent_id", agent}}));
    }

    void usageWithoutSelectedAgent()
    {
        // Scripted before the sign-in, because the controller picks its agent from this list.
        standin.script("GET", "/api/agents", answers(QJsonArray{}));
        auto o = open<TokenUsagePageModel>(true);
        QVERIFY(o);
        QVERIFY(!o->controller->agent());
        // The page still stands on the agent scope, but without an agent there is no id to send,
        // so the query is the one for all agents.
        QVERIFY(o->page.agentScope());
        const QJsonArray sent = standin.requestsTo("GET", "/api/usage/summary");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(queryOf(sent[0]), pairs({{"window", "last_30d"}, {"granularity", "by_day"}}));
    }

    void usageOverlappingLoads_data()
    {
        QTest::addColumn<QString>("delayed");   // the granularity whose answer comes late
        QTest::newRow("the older answer arrives last") << "by_model";
        QTest::newRow("the newer answer arrives last") << "total";
    }
    void usageOverlappingLoads()
    {
        QFETCH(QString, delayed);
        auto o = open<TokenUsagePageModel>();
        QVERIFY(o);
        // Only the request with this granularity is held at the gate; the other one is answered
        // straight away. The two rows thus produce both orders of arrival from the same pair of
        // clicks.
        scriptQuery("GET", "/api/usage/summary", {{"granularity", delayed}}, held("late"));
        o->page.chooseGranularity("by_model");
        o->page.chooseGranularity("total");
        // The choice shown follows the last click, without waiting for either answer.
        QCOMPARE(o->page.granularityIndex(), 0);
        QVERIFY(standin.waitForRequests("GET", "/api/usage/summary", 2));
        const auto answered = [&](const QString& granularity) {
            for (const QJsonValue& e : standin.requestsTo("GET", "/api/usage/summary"))
                if (e["query"]["granularity"].toString() == granularity)
                    return !e["status"].isNull();
            return false;
        };
        // The quick answer has been handled: only the newest load ends busy.
        if (delayed == "total") {
            // The older load has its answer while the newer one is held. The page must stay busy
            // and still show by_day, the summary of its first load, and not by_model for a moment.
            QTRY_VERIFY_WITH_TIMEOUT(answered("by_model"), 5000);
            QTest::qWait(150);   // nothing to wait on: the older answer ends nothing
            QVERIFY(o->page.busy());
            QCOMPARE(o->page.summary()->value("granularity").toString(), QString("by_day"));
        } else {
            // Here the newer load is answered first and ends busy although the older request is
            // still open.
            QTRY_VERIFY_WITH_TIMEOUT(!o->page.busy(), 5000);
            QCOMPARE(o->page.summary()->value("granularity").toString(), QString("total"));
        }
        standin.openGate("late");
        QTRY_VERIFY_WITH_TIMEOUT(answered(delayed), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!o->page.busy(), 5000);
        QTest::qWait(150);   // nothing to wait on: a dropped older answer changes nothing
        QVERIFY(!o->page.busy());
        // Both rows end alike: the load started last decides, whatever the order of the answers.
        QCOMPARE(o->page.summary()->value("granularity").toString(), QString("total"));
        QCOMPARE(o->page.count(), 0);   // "total" has no buckets
        QVERIFY(o->page.error().isEmpty());
    }

    void usageFailedLoadKeepsTheSummary()
    {
        auto o = open<TokenUsagePageModel>();
        QVERIFY(o);
        standin.script("GET", "/api/usage/summary", answers(failure("统计服务繁忙。"), 503));
        o->page.chooseGranularity("by_agent");
        QTRY_VERIFY_WITH_TIMEOUT(!o->page.busy(), 10000);
        QCOMPARE(o->page.error(), QString("统计服务繁忙。"));
        // The old summary stays under the error, so its granularity is still by_day although
        // by_agent was chosen. Its two rows remain as well, which is why the empty notice may not
        // appear.
        QCOMPARE(o->page.summary()->value("granularity").toString(), QString("by_day"));
        QCOMPARE(o->page.count(), 2);
        QVERIFY(!o->page.showNoData());
    }

    void usageExportName_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("agentScope");
        QTest::addColumn<QString>("name");
        // An empty window means that the test makes no choice, so the name comes from the page's
        // default, last_30d.
        QTest::newRow("default window, the agent") << "" << true << "usage-last_30d.xlsx";
        QTest::newRow("all, all agents") << "all" << false << "usage-all.xlsx";
    }
    void usageExportName()
    {
        QFETCH(QString, window);
        QFETCH(bool, agentScope);
        QFETCH(QString, name);
        auto o = open<TokenUsagePageModel>();
        QVERIFY(o);
        if (!window.isEmpty())
            o->page.chooseWindow(window);
        o->page.chooseScope(agentScope);
        // The choices above start loads. They must be over before the log is cleared, or one of
        // them could be counted below as a reload made by the export.
        QTRY_VERIFY_WITH_TIMEOUT(!o->page.busy(), 10000);
        standin.clearLog();
        QTemporaryDir dir;
        const QString target = dir.filePath("saved.xlsx");
        o->ui.files.saveAnswers = {target};
        await(o->page.exportUsage());

        QCOMPARE(o->ui.files.saveCalls.size(), 1);
        QCOMPARE(o->ui.files.saveCalls.at(0).second, name);
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // Compares the first bytes of the file, which shows that the server's body was written to
        // the chosen path.
        QVERIFY(saved.readAll().startsWith("PK\x05\x06"));
        QCOMPARE(o->ui.snackTexts(), QStringList{"导出已开始"});
        const QJsonArray sent = standin.requestsTo("GET", "/api/usage/export.xlsx");
        QCOMPARE(sent.size(), 1);
        const QString w = window.isEmpty() ? QString("last_30d") : window;
        QCOMPARE(queryOf(sent[0]), agentScope ? pairs({{"window", w}, {"agent_id", o->controller->agent()->agentId}})
                                              : pairs({{"window", w}}));
        // The export neither reloads nor waits for a load.
        QCOMPARE(standin.requestsTo("GET", "/api/usage/summary").size(), 0);
    }

    void usageExportOutcomes()
    {
        auto o = open<TokenUsagePageModel>();
        QVERIFY(o);
        // A cancelled save dialog: started all the same, nothing written.
        await(o->page.exportUsage());
        // This count is the base for the loop below, which expects it to stay at 1.
        QCOMPARE(o->ui.files.saveCalls.size(), 1);
        QCOMPARE(o->ui.snackTexts(), QStringList{"导出已开始"});

        // A redirect is not followed and is a failed export, whatever its status and
        // body: no page saved as a spreadsheet.
        QTemporaryDir dir;
        const QList<QJsonObject> redirects{
            {{"redirect", "/login"}, {"body", "<html>请登录</html>"}},
            {{"status", 301}, {"redirect", "/login"}, {"json", QJsonObject{{"message", "已迁移"}}}},
            {{"status", 307}, {"redirect", "/login"}},
        };
        for (const QJsonObject& redirect : redirects) {
            o->ui.snacks.clear();
            standin.clearLog();
            standin.script("GET", "/api/usage/export.xlsx", QJsonArray{redirect});
            // A path is queued although no dialog should open. If one did, the export would write
            // this file and both checks below would notice.
            o->ui.files.saveAnswers = {dir.filePath("moved.xlsx")};
            await(o->page.exportUsage());
            QCOMPARE(o->ui.files.saveCalls.size(), 1);   // no second dialog
            QVERIFY(!QFile::exists(dir.filePath("moved.xlsx")));
            QCOMPARE(o->ui.snackTexts(), QStringList{"导出暂时不可用，请稍后重试。"});
            QVERIFY(arrived("GET", "/api/usage/export.xlsx"));
            // A followed redirect would appear in the log as a request for /login.
            QVERIFY(!arrived("GET", "/login"));
        }
        // A server's own error answer keeps its text.
        o->ui.snacks.clear();
        standin.script("GET", "/api/usage/export.xlsx",
                       QJsonArray{QJsonObject{{"status", 503}, {"json", QJsonObject{{"message", "统计服务维护中。"}}}}});
        await(o->page.exportUsage());
        QCOMPARE(o->ui.snackTexts(), QStringList{"统计服务维护中。"});

        // The window of the moment of pressing, although it changes meanwhile.
        o->ui.snacks.clear();
        // Assigning replaces the path left over from the redirect loop, where it was never asked
        // for.
        o->ui.files.saveAnswers = {dir.filePath("late.xlsx")};
        standin.clearLog();
        standin.script("GET", "/api/usage/export.xlsx", held("export"));
        // The task runs up to its first suspension before it returns, so it has read last_30d by
        // the time the next line switches to yesterday. The gate keeps the answer back until that
        // has happened.
        auto running = o->page.exportUsage();
        o->page.chooseWindow("yesterday");
        QVERIFY(standin.waitForRequests("GET", "/api/usage/export.xlsx", 1));
        standin.openGate("export");
        await(std::move(running));
        QCOMPARE(o->ui.files.saveCalls.last().second, QString("usage-last_30d.xlsx"));
        // The first pair of the query is the window, and its second element is the value.
        QCOMPARE(queryOf(standin.requestsTo("GET", "/api/usage/export.xlsx")[0]).at(0).toArray().at(1).toString(),
                 QString("last_30d"));
        QVERIFY(QFile::exists(dir.filePath("late.xlsx")));
        QCOMPARE(o->ui.snackTexts(), QStringList{"导出已开始"});
    }

    // --- user runtime ----------------------------------------------------------------------

    void runtimeActionSequence()
    {
        auto o = open<UserRuntimePageModel>();
        QVERIFY(o);
        QCOMPARE(o->page.statusText(), QString("未安装"));
        QCOMPARE(buttonTexts(o->page), (QStringList{"启动+", "停止-", "移除-"}));

        // Start: the POST, its answer shown at once, then the reload; the
        // buttons stay off and the snack waits until the reload has ended.
        standin.script("GET", "/api/user-runtime", held("reload"));
        // run() is started without waiting, so the states in between can be looked at; the later
        // steps use act(), which can be awaited to its end.
        o->page.run("start");
        QCOMPARE(buttonTexts(o->page), (QStringList{"启动中…-", "停止-", "移除-"}));
        // The reload is sent after the answer to the POST has been handled. Once it is in the log,
        // the status must already come from that answer.
        QTRY_VERIFY_WITH_TIMEOUT(arrived("GET", "/api/user-runtime"), 5000);
        QCOMPARE(o->page.statusText(), QString("运行中"));
        QCOMPARE(buttonTexts(o->page), (QStringList{"启动中…-", "停止-", "移除-"}));
        QVERIFY(o->ui.snacks.isEmpty());
        standin.openGate("reload");
        QTRY_VERIFY_WITH_TIMEOUT(o->page.busyAction().isEmpty(), 5000);
        QCOMPARE(o->ui.snackTexts(), QStringList{"启动已提交"});
        // A running environment can be stopped or removed but not started again.
        QCOMPARE(buttonTexts(o->page), (QStringList{"启动-", "停止+", "移除+"}));

        await(o->page.act("stop"));
        QCOMPARE(o->page.statusText(), QString("已安装未运行"));

        // Remove asks first; declining sends nothing and changes nothing.
        o->ui.confirmAnswers = {false};
        await(o->page.act("remove"));
        QCOMPARE(o->ui.confirmations.size(), 1);
        QCOMPARE(o->ui.confirmations.at(0).title, QString("移除运行环境？"));
        QCOMPARE(o->ui.confirmations.at(0).message, QString("私有数据会保留，但容器与已安装依赖会被删除。"));
        QCOMPARE(o->ui.confirmations.at(0).button, QString("移除"));
        // Installed but not running: it can be started and removed, while stop is off.
        QCOMPARE(buttonTexts(o->page), (QStringList{"启动+", "停止-", "移除+"}));
        QVERIFY(!arrived("POST", "/api/user-runtime/remove"));
        o->ui.confirmAnswers = {true};
        await(o->page.act("remove"));
        QCOMPARE(o->page.statusText(), QString("未安装"));

        // Three actions, each a POST followed by its reload. The declined removal left no trace
        // here.
        QCOMPARE(requests(standin.requestLog(), {"/api/user-runtime"}),
                 (QStringList{"POST /api/user-runtime/start", "GET /api/user-runtime", "POST /api/user-runtime/stop",
                              "GET /api/user-runtime", "POST /api/user-runtime/remove", "GET /api/user-runtime"}));
        for (const QJsonValue& e : standin.requestLog())
            if (e["method"].toString() == "POST")
                QVERIFY(e["body"].isNull() || e["body"].toString().isEmpty());
        QCOMPARE(o->ui.snackTexts(), (QStringList{"启动已提交", "停止已提交", "移除已提交"}));
        // A button that is off does nothing.
        await(o->page.act("stop"));
        // Nothing is installed any more, so stop is off, and calling it directly must not get past
        // that: the count stays at 6.
        QCOMPARE(requests(standin.requestLog(), {"/api/user-runtime"}).size(), 6);
    }

    void runtimeEmptyAnswerKeepsTheStatus()
    {
        auto o = open<UserRuntimePageModel>();
        QVERIFY(o);
        // An empty object says nothing about the state, so it must not replace the status shown.
        // The page changes only when the reload reports a running environment.
        standin.script("POST", "/api/user-runtime/start", answers(QJsonObject{}));
        standin.script("GET", "/api/user-runtime",
                       QJsonArray{QJsonObject{{"json", QJsonObject{{"installed", true}, {"running", true}}},
                                              {"hold", "reload"}}});
        o->page.run("start");
        QTRY_VERIFY_WITH_TIMEOUT(arrived("GET", "/api/user-runtime"), 5000);
        // Looked at while the reload is held: the empty answer has been handled by now, and the
        // old status is still there.
        QCOMPARE(o->page.statusText(), QString("未安装"));
        standin.openGate("reload");
        QTRY_VERIFY_WITH_TIMEOUT(o->page.busyAction().isEmpty(), 5000);
        QCOMPARE(o->page.statusText(), QString("运行中"));
    }

    void runtimeFailedAction()
    {
        standin.control("POST", "/_standin/world",
                        QJsonObject{{"user_runtime", QJsonObject{{"demo", QJsonObject{{"installed", true},
                                                                                       {"running", true},
                                                                                       {"memory_mib", 2048}}}}}});
        // Opened after the world was changed, so the first load already finds a running
        // environment.
        auto o = open<UserRuntimePageModel>();
        QVERIFY(o);
        QCOMPARE(o->page.statusText(), QString("运行中"));
        standin.script("POST", "/api/user-runtime/stop", answers(failure("容器正忙，请稍后。"), 409));
        await(o->page.act("stop"));
        QCOMPARE(o->ui.snackTexts(), QStringList{"容器正忙，请稍后。"});
        // A failed action is not followed by a reload; the status and the buttons go back to what
        // they were before the click.
        QCOMPARE(requests(standin.requestLog(), {"/api/user-runtime"}), QStringList{"POST /api/user-runtime/stop"});
        QCOMPARE(o->page.statusText(), QString("运行中"));
        QCOMPARE(buttonTexts(o->page), (QStringList{"启动-", "停止+", "移除+"}));
        // The refusal is shown as a snack bar, not as the page's own error, which stands for a
        // failed load.
        QVERIFY(o->page.error().isEmpty());
    }

    // --- model providers --------------------------------------------------------------------

    void providersLoad()
    {
        // The first provider has a key, the second a key of three spaces, which has to count as
        // not configured. The model with two inputs gives the line gpt-demo · 文本/图片.
        const QJsonArray providers{
            QJsonObject{{"name", "OpenAI 兼容"}, {"kind", "openai"}, {"api_key", "sk-provider-SECRET"},
                        {"base_url", "https://models.example/v1"},
                        {"models", QJsonArray{QJsonObject{{"name", "gpt-demo"}, {"input", QJsonArray{"text", "image"}}},
                                              QJsonObject{{"id", "old"}, {"enabled", false}}}}},
            QJsonObject{{"name", "本地"}, {"kind", "ollama"}, {"api_key", "   "}}};
        standin.script("GET", "/api/providers", answers(providers));
        // Installed before the page is opened, so messages from the sign-in and the first load are
        // captured too.
        LogCapture log;
        auto o = open<AdminModelsPageModel>(true);
        QVERIFY(o);
        QCOMPARE(requests(standin.requestLog(), {"/api/providers"}),
                 (QStringList{"GET /api/providers", "GET /api/providers/resolved"}));
        QCOMPARE(o->page.count(), 2);
        const QVariantMap first = o->page.rows()->rows().at(0);
        QCOMPARE(first.value("keyHint").toString(), QString("已配置（已隐藏）"));
        QCOMPARE(first.value("models").toList().at(0).toMap().value("text").toString(), QString("gpt-demo · 文本/图片"));
        QCOMPARE(o->page.rows()->rows().at(1).value("keyHint").toString(), QString("未配置"));
        QVERIFY(!o->page.resolved().isEmpty());
        // Looks for a part of the key rather than the whole, so a shortened key in a message would
        // be found as well.
        QVERIFY(!log.all().contains("SECRET"));

        // A failure of the second call keeps both lists under the error.
        standin.script("GET", "/api/providers/resolved", answers(failure("解析服务不可用。"), 503));
        const int resolved = int(o->page.resolved().size());
        // The first call succeeds this time and only the second fails. The provider scripted at
        // the start must still be in the first row, so the page may store the two answers only
        // together.
        await(o->page.reload());
        QCOMPARE(o->page.error(), QString("解析服务不可用。"));
        QCOMPARE(o->page.count(), 2);
        QCOMPARE(o->page.rows()->rows().at(0).value("name").toString(), QString("OpenAI 兼容"));
        QCOMPARE(int(o->page.resolved().size()), resolved);

        // No providers, resolved models still listed after the empty state.
        standin.script("GET", "/api/providers", answers(QJsonArray{}));
        await(o->page.reload());
        // The empty state depends on the provider list alone; the resolved models are still there
        // beside it.
        QVERIFY(o->page.showEmpty());
        QCOMPARE(int(o->page.resolved().size()), resolved);
    }

    // --- security and advanced ----------------------------------------------------------------

    void advancedLoadAndEnvironment()
    {
        LogCapture log;
        auto o = open<AdminAdvancedPageModel>(true);
        QVERIFY(o);
        // The four requests are sent one after the other in this order, which the failed load in
        // the next test builds on.
        QCOMPARE(requests(standin.requestLog(), {"/api/admin", "/api/envs", "/api/update", "/api/settings"}),
                 (QStringList{"GET /api/admin/security", "GET /api/envs", "GET /api/update/status",
                              "GET /api/settings/timezone"}));
        QVERIFY(o->page.approvalOn());
        QCOMPARE(o->page.approvalTitle(), QString("HITL 审批已开启"));
        QCOMPARE(o->page.approvalSubtitle(), QString("需审批工具 2 个 · 允许决策 approve/reject"));
        QCOMPARE(o->page.environmentSubtitle(), QString("共 4 项"));
        QCOMPARE(o->page.updateTitle(), QString("已是最新版本"));
        QCOMPARE(o->page.timezoneText(), QString("Asia/Shanghai"));
        // The policy is shown as indented JSON. The last entry shows that a fractional number
        // keeps its form, 72.5.
        QVERIFY(o->page.policyText().endsWith("\n  \"session_ttl_hours\": 72.5\n}"));

        await(o->page.openEnvironment());
        QCOMPARE(o->ui.dialogs.size(), 1);
        QVERIFY(o->ui.dialogs.at(0).component.toString().endsWith("/EnvironmentDialog.qml"));
        // Joins each row as title=subtitle. Names such as OPENAI_API_KEY and db_password must come
        // with the mask in place of the value, while LOG_LEVEL is shown as it is.
        QStringList shown;
        for (const QVariant& r : o->ui.dialogs.at(0).properties.value("rows").toList())
            shown << r.toMap().value("title").toString() + "=" + r.toMap().value("subtitle").toString();
        QCOMPARE(shown, (QStringList{"APP_ENV=standin", "OPENAI_API_KEY=••••••（已隐藏）",
                                     "db_password=••••••（已隐藏）", "LOG_LEVEL=info"}));
        // The rows above cover the dialog; this covers the log, from the sign-in up to the opened
        // dialog.
        for (const char* secret : {"sk-standin-never-shown", "hunter2-standin"})
            QVERIFY2(!log.all().contains(secret), secret);
    }

    void advancedTimezoneAndFailedLoad()
    {
        // The script is set between the sign-in and the page's first load, so it is this load that
        // takes it. An answer without a time zone is shown as UTC.
        auto o = open<AdminAdvancedPageModel>(false, [this] {
            standin.script("GET", "/api/settings/timezone", answers(QJsonObject{}));
        });
        QVERIFY(o);
        QCOMPARE(o->page.timezoneText(), QString("UTC"));
        // The first failure ends the load: nothing of it is stored.
        standin.control("POST", "/_standin/world",
                        QJsonObject{{"security_policy", QJsonObject{{"hitl", QJsonObject{{"enabled", false}}}}}});
        standin.script("GET", "/api/envs", answers(failure("环境变量读取失败。"), 500));
        await(o->page.reload());
        QCOMPARE(o->page.error(), QString("环境变量读取失败。"));
        // The second request fails, so the update status and the time zone are not asked for.
        QCOMPARE(requests(standin.requestLog(), {"/api/admin", "/api/envs", "/api/update", "/api/settings"}),
                 (QStringList{"GET /api/admin/security", "GET /api/envs"}));
        // The first request did succeed and reported approval as off. That it still reads as on
        // shows that the page stores nothing until the whole load has gone through.
        QVERIFY(o->page.approvalOn());
        QCOMPARE(o->page.environmentSubtitle(), QString("共 4 项"));
        QCOMPARE(o->page.timezoneText(), QString("UTC"));
    }

    void checkVersusLoad_data()
    {
        QTest::addColumn<bool>("checkLast");
        QTest::newRow("the check answers last") << true;
        QTest::newRow("the load answers last") << false;
    }
    void checkVersusLoad()
    {
        QFETCH(bool, checkLast);
        auto o = open<AdminAdvancedPageModel>();
        QVERIFY(o);
        // Kept to compare at the end: the load may raise it by one, the check must leave it alone.
        const int generation = o->page.generation();
        // An answer held at its own gate, with a version that names its source, so the title tells
        // at the end which answer was shown last.
        auto status = [](const char* version, const char* gate) {
            return QJsonArray{QJsonObject{{"json", QJsonObject{{"has_update", true}, {"latest_version", version}}},
                                          {"hold", gate}}};
        };
        standin.script("POST", "/api/update/check", status("9.9.9-check", "check"));
        standin.script("GET", "/api/update/status", status("7.7.7-load", "load"));
        if (checkLast) {
            o->page.checkUpdate();
            o->page.load();
        } else {
            o->page.load();
            // The load asks for the update status third. Waiting for it makes sure that the load's
            // request is already out when the check starts.
            QTRY_VERIFY_WITH_TIMEOUT(arrived("GET", "/api/update/status"), 5000);
            o->page.checkUpdate();
        }
        // The two run side by side with separate flags, so neither keeps the other from starting.
        QVERIFY(o->page.checking());
        QVERIFY(o->page.busy());
        QVERIFY(standin.waitForRequests("POST", "/api/update/check", 1));
        QVERIFY(standin.waitForRequests("GET", "/api/update/status", 1));
        if (checkLast) {
            standin.openGate("load");
            QTRY_VERIFY_WITH_TIMEOUT(!o->page.busy(), 5000);
            // The end of the load must not end the check, and in the other branch the end of the
            // check must not end the load.
            QVERIFY(o->page.checking());
            standin.openGate("check");
        } else {
            standin.openGate("check");
            QTRY_VERIFY_WITH_TIMEOUT(!o->page.checking(), 5000);
            QVERIFY(o->page.busy());
            standin.openGate("load");
        }
        QTRY_VERIFY_WITH_TIMEOUT(!o->page.checking() && !o->page.busy(), 5000);
        // The answer handled last is the one shown, whichever request was sent first: in the first
        // row the check started before the load and still has the last word.
        QCOMPARE(o->page.updateTitle(), QString(checkLast ? "有新版本 9.9.9-check" : "有新版本 7.7.7-load"));
        QCOMPARE(o->ui.snackTexts(), QStringList{"已检查更新"});
        QCOMPARE(o->page.generation(), generation + 1);   // only the load counts
        // One request for the policy means that the check did not start a load of its own.
        QCOMPARE(standin.requestsTo("GET", "/api/admin/security").size(), 1);
    }

    void failedCheckKeepsTheStatus()
    {
        auto o = open<AdminAdvancedPageModel>();
        QVERIFY(o);
        standin.script("POST", "/api/update/check", answers(failure("更新源不可达。"), 502));
        await(o->page.runCheck());
        QCOMPARE(o->ui.snackTexts(), QStringList{"更新源不可达。"});
        // The title still comes from the first load, since a failed check brings no status to
        // store.
        QCOMPARE(o->page.updateTitle(), QString("已是最新版本"));
        QVERIFY(!o->page.checking());
        // The log was cleared after opening, so a zero here means that the failed check did not
        // fall back to asking for the status.
        QCOMPARE(standin.requestsTo("GET", "/api/update/status").size(), 0);
    }
};

// A core application is enough here as well: the dialogs are recorded by the fake services, so no
// QML has to be loaded.
QTEST_GUILESS_MAIN(TestAccountStatusPages)
#include "tst_account_status_pages.moc"
