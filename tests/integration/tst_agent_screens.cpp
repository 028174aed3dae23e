// The models of the agents page, the agent editor, the agent avatar, the
// experts page and the thread inspector against the stand-in: the editor's
// bodies as the server receives them (POST for a new agent, PATCH for an
// existing one), the owner's menu actions, the avatar's encoded path and its
// stale answers, overlapping market loads, installing and the installed
// markers, and the inspector's paging and its two error texts.
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fake_ui_services.h"
#include "support/fakes.h"
#include "support/images.h"
#include "support/signed_in.h"
#include "support/standin.h"
#include "support/standin_test.h"
#include "ui/chat/agent_avatar.h"
#include "ui/chat/agents_page.h"
#include "ui/chat/composer.h"
#include "ui/chat/experts_page.h"
#include "ui/chat/conversation_details.h"

#include <QBuffer>
#include <algorithm>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;
using testsupport::await;

namespace {

QByteArray pngOf(QColor color)
{
    return testsupport::solidPng(QSize(8, 8), color);
}

// A picture answer; with a gate's name, held until the test opens it.
QJsonObject pngAnswer(QColor color, const QString& gate = {})
{
    QJsonObject r{{"status", 200}, {"body_base64", QString::fromLatin1(pngOf(color).toBase64())},
                  {"headers", QJsonObject{{"Content-Type", "image/png"}}}};
    if (!gate.isEmpty())
        r["hold"] = gate;
    return r;
}

const Agent* findAgent(const AppController& c, const QString& id)
{
    for (const Agent& a : c.agents())
        if (a.agentId == id)
            return &a;
    return nullptr;
}

QStringList names(const QList<ExpertTemplate>& list)
{
    QStringList out;
    for (const ExpertTemplate& t : list)
        out << t.name;
    return out;
}

}  // namespace

class TestAgentScreens : public testsupport::StandinTest {
    Q_OBJECT

    std::unique_ptr<AppController> m_controller;
    std::unique_ptr<testsupport::FakeUiServices> m_ui;

    AppController& signIn()
    {
        m_controller = testsupport::signedIn(testsupport::shortRetries(standin));
        return *m_controller;
    }

    // Requests that change something (anything but GET), or GETs under the prefix.
    int requestsBeyondReads(const QString& getPrefix = QStringLiteral("\x01"))
    {
        int n = 0;
        for (const QJsonValue& e : standin.requestLog()) {
            const QJsonObject o = e.toObject();
            if (o["method"].toString() != "GET" || o["path"].toString().startsWith(getPrefix))
                ++n;
        }
        return n;
    }

    void world(const QJsonObject& patch) { standin.control("POST", "/_standin/world", patch); }
    void script(const QString& method, const QString& path, const QJsonArray& responses, const QJsonObject& query = {})
    {
        standin.control("POST", "/_standin/script",
                          QJsonObject{{"method", method}, {"path", path}, {"responses", responses}, {"query", query}});
    }

private slots:
    void init()
    {
        standin.reset();
        m_ui = std::make_unique<testsupport::FakeUiServices>();
    }
    void cleanup()
    {
        m_controller.reset();
        m_ui.reset();
    }

    // --- the agent editor ---------------------------------------------------------------

    void editorSendsItsBody_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::newRow("new agent: POST") << false << "POST" << "/api/agents"
            << R"({"name":"新助手","description":"一句话简介","system_prompt":"  保持简洁  ","is_shared":true,"default_model":"standin/fast"})";
        QTest::newRow("existing agent: PATCH with every key") << true << "PATCH" << "/api/agents/ag_writer"
            << R"({"name":"新助手","description":"一句话简介","system_prompt":"  保持简洁  ","is_shared":true,"default_model":null})";
    }
    void editorSendsItsBody()
    {
        QFETCH(bool, existing);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, body);
        AppController& c = signIn();
        QObject context;
        QVariantMap shownFields;
        m_ui->dialogHandler = [&](testsupport::FakeUiServices::Dialog dialog) -> QCoro::Task<QVariant> {
            auto* editor = qobject_cast<AgentEditorModel*>(dialog.properties.value("model").value<QObject*>());
            if (!editor)
                co_return QVariant();
            for (const char* key : {"title", "name", "description", "systemPrompt", "modelId", "shared"})
                shownFields.insert(key, editor->property(key));
            editor->setName(QString::fromUtf8("  新助手 \u3000"));
            editor->setDescription(" 一句话简介 ");
            editor->setSystemPrompt("  保持简洁  ");
            editor->setShared(true);
            editor->setModelId(existing ? "" : "standin/fast");
            QSignalSpy saved(editor, &AgentEditorModel::saved);
            co_await editor->saveTask();
            co_return saved.isEmpty() ? QVariant() : QVariant(true);
        };
        std::optional<Agent> agent;
        if (existing)
            agent = *findAgent(c, "ag_writer");
        standin.clearLog();
        await(agents::editAgent(*m_ui, &context, &c, agent));

        QCOMPARE(m_ui->dialogs.size(), 1);
        QCOMPARE(m_ui->dialogs[0].component, QUrl(agents::kEditorDialog));
        if (existing) {
            // The detail came first; the name and description from the list, the prompt from the detail.
            const QJsonArray detail = standin.requestsTo("GET", "/api/agents/ag_writer");
            QCOMPARE(detail.size(), 1);
            QVERIFY(detail[0]["seq"].toInt() < standin.requestsTo(method, path)[0].toObject()["seq"].toInt());
            QCOMPARE(shownFields["title"].toString(), QString("编辑助手"));
            QCOMPARE(shownFields["name"].toString(), QString("写作助手"));
            QCOMPARE(shownFields["systemPrompt"].toString(), QString("你是一位细致的写作助手。"));
            QCOMPARE(shownFields["modelId"].toString(), QString("standin/deep"));
        } else {
            QCOMPARE(shownFields["title"].toString(), QString("创建助手"));
            QCOMPARE(shownFields["name"].toString(), QString());
            QCOMPARE(shownFields["shared"].toBool(), false);
        }
        const QJsonArray sent = standin.requestsTo(method, path);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0]["status"].toInt(), existing ? 200 : 201);   // the stand-in checks every key and type
        QCOMPARE(sent[0]["body"].toString(), body);
        // The list was reloaded and shows what was saved.
        const Agent* saved = nullptr;
        for (const Agent& a : c.agents())
            if (a.name == QString("新助手"))
                saved = &a;
        QVERIFY(saved);
        QCOMPARE(saved->isShared, true);
        QCOMPARE(saved->defaultModel, existing ? std::nullopt : std::optional<QString>("standin/fast"));
        QCOMPARE(c.agents().size(), existing ? 2 : 3);
    }

    void editorRefusalsAndFailures()
    {
        AppController& c = signIn();
        QObject context;

        // A detail that cannot be loaded: a snack bar and no editor.
        script("GET", "/api/agents/ag_writer", {QJsonObject{{"status", 500}, {"json", QJsonObject{{"message", "详情暂不可用"}}}}});
        await(agents::editAgent(*m_ui, &context, &c, *findAgent(c, "ag_writer")));
        QCOMPARE(m_ui->dialogs.size(), 0);
        QCOMPARE(m_ui->snackTexts(), QStringList{"详情暂不可用"});

        // A default model that is not among the models shows as its own entry.
        Agent odd = *findAgent(c, "ag_writer");
        odd.defaultModel = "gone/model";
        AgentEditorModel editor(&c, odd, QJsonObject{{"system_prompt", 42}});
        QCOMPARE(editor.systemPrompt(), QString());   // not text: empty
        const QVariantList entries = editor.modelEntries();
        QCOMPARE(entries.size(), 2 + c.models().size());
        QCOMPARE(entries[0].toMap()["text"].toString(), QString("平台默认"));
        QCOMPARE(entries[1].toMap()["value"].toString(), QString("gone/model"));
        QCOMPARE(editor.modelIndex(), 1);

        // A blank name is refused locally.
        standin.clearLog();
        editor.setName(QString::fromUtf8(" \u3000 "));
        await(editor.saveTask());
        QCOMPARE(editor.error(), QString("请输入助手名称。"));
        QCOMPARE(requestsBeyondReads(), 0);

        // A failed save keeps the dialog open with the fields as typed.
        script("PATCH", "/api/agents/ag_writer", {QJsonObject{{"status", 409}, {"json", QJsonObject{{"message", "助手正在运行任务"}}}}});
        editor.setName("改名");
        QSignalSpy saved(&editor, &AgentEditorModel::saved);
        await(editor.saveTask());
        QCOMPARE(editor.error(), QString("助手正在运行任务"));
        QVERIFY(!editor.saving());
        QCOMPARE(editor.name(), QString("改名"));
        QCOMPARE(saved.size(), 0);
        QCOMPARE(findAgent(c, "ag_writer")->name, QString("写作助手"));
    }

    // --- the owner's menu -----------------------------------------------------------------

    void ownerMenuActions()
    {
        AppController& c = signIn();
        AgentsPageModel page;
        page.setServices(m_ui.get());
        page.setController(&c);
        QCOMPARE(page.cards()->count(), 2);
        QCOMPARE(page.cards()->value(1, "menu").toList().size(), 0);   // shared with the user: no menu
        QCOMPARE(page.cards()->value(0, "statusLine").toString(), QString("我的助手 · 已就绪"));
        QCOMPARE(page.cards()->value(1, "statusLine").toString(), QString("共享助手 · 未运行"));

        // Stop asks first; declining sends nothing.
        standin.clearLog();
        m_ui->confirmAnswers = {false};
        await(page.chooseTask("ag_writer", "stop"));
        QCOMPARE(m_ui->confirmations.size(), 1);
        QCOMPARE(m_ui->confirmations[0].title, QString("停止助手？"));
        QCOMPARE(m_ui->confirmations[0].message, QString("正在执行的任务可能被中断。"));
        QCOMPARE(requestsBeyondReads(), 0);
        m_ui->confirmAnswers = {true};
        await(page.chooseTask("ag_writer", "stop"));
        QCOMPARE(standin.requestsTo("POST", "/api/agents/ag_writer/stop").size(), 1);
        QCOMPARE(m_ui->snackTexts().last(), QString("已请求停止"));
        QCOMPARE(findAgent(c, "ag_writer")->state, QString("stopped"));
        QVERIFY(page.cards()->value(0, "statusLine").toString().endsWith("未运行"));

        // Start does not ask.
        await(page.chooseTask("ag_writer", "start"));
        QCOMPARE(m_ui->confirmations.size(), 2);
        QCOMPARE(standin.requestsTo("POST", "/api/agents/ag_writer/start").size(), 1);
        QCOMPARE(m_ui->snackTexts().last(), QString("已请求启动"));

        // A cancelled file dialog sends and shows nothing.
        const int snacks = m_ui->snacks.size();
        standin.clearLog();
        await(page.chooseTask("ag_writer", "avatar"));
        QCOMPARE(m_ui->snacks.size(), snacks);
        QCOMPARE(requestsBeyondReads(), 0);
        // A picked picture is uploaded; the card then offers "删除头像".
        QTemporaryDir dir;
        QFile file(dir.filePath("me.png"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pngOf(Qt::red));
        file.close();
        m_ui->files.openAnswers.push_back(platform::PickedFile{file.fileName(), "me.png"});
        await(page.chooseTask("ag_writer", "avatar"));
        QCOMPARE(standin.requestsTo("POST", "/api/agents/ag_writer/avatar").size(), 1);
        QCOMPARE(m_ui->snackTexts().last(), QString("头像已更新"));
        QVERIFY(findAgent(c, "ag_writer")->iconUrl.value_or("").contains("/avatar"));
        QVariantList menu = page.cards()->value(0, "menu").toList();
        QCOMPARE(menu[3].toMap()["value"].toString(), QString("avatar-delete"));
        // Removing it asks nothing.
        await(page.chooseTask("ag_writer", "avatar-delete"));
        QCOMPARE(standin.requestsTo("DELETE", "/api/agents/ag_writer/avatar").size(), 1);
        QCOMPARE(m_ui->snackTexts().last(), QString("头像已删除"));
        QCOMPARE(m_ui->confirmations.size(), 2);
        QCOMPARE(page.cards()->value(0, "menu").toList().size(), 4);

        // A failed delete reports and keeps the list; a confirmed one removes the agent.
        script("DELETE", "/api/agents/ag_writer", {QJsonObject{{"status", 500}, {"json", QJsonObject{{"message", "删除失败"}}}}});
        m_ui->confirmAnswers = {true, true};
        await(page.chooseTask("ag_writer", "delete"));
        QCOMPARE(m_ui->confirmations.last().title, QString("删除助手？"));
        QCOMPARE(m_ui->confirmations.last().button, QString("删除"));
        QCOMPARE(m_ui->snackTexts().last(), QString("删除失败"));
        QCOMPARE(page.cards()->count(), 2);
        const int before = m_ui->snacks.size();
        await(page.chooseTask("ag_writer", "delete"));
        QCOMPARE(m_ui->snacks.size(), before);   // no success text
        QCOMPARE(page.cards()->count(), 1);
        QVERIFY(!findAgent(c, "ag_writer"));

        // Someone else's agent takes no owner action.
        standin.clearLog();
        await(page.chooseTask("ag_research", "stop"));
        QCOMPARE(requestsBeyondReads(), 0);
    }

    // --- the avatar ---------------------------------------------------------------------

    void avatarPathEncodesTheId_data()
    {
        QTest::addColumn<QString>("agentId");
        QTest::addColumn<QString>("rawPath");
        QTest::newRow("slash") << "team/alpha" << "/api/agents/team%2Falpha/avatar";
        QTest::newRow("climbing: not sent") << "../auth/me" << "";
        QTest::newRow("question mark") << "a?b=1" << "/api/agents/a%3Fb%3D1/avatar";
        QTest::newRow("dots only: not sent") << ".." << "";
        QTest::newRow("dots inside") << "a..b" << "/api/agents/a..b/avatar";
    }
    void avatarPathEncodesTheId()
    {
        QFETCH(QString, agentId);
        QFETCH(QString, rawPath);
        signIn();
        world(QJsonObject{{"agents", QJsonArray{QJsonObject{{"agent_id", agentId}, {"name", "特殊"}, {"owner", "demo"},
                                                            {"icon_url", "/api/agents/x/avatar?v=1"}}}}});
        standin.clearLog();
        AgentAvatarPaint avatar;
        avatar.setApi(m_controller->api());
        avatar.setAgentId(agentId);
        avatar.setIconUrl("/api/agents/x/avatar?v=1");   // an item made in C++ is complete: this loads
        const auto avatarRequests = [&] {
            QJsonArray out;
            for (const QJsonValue& e : standin.requestLog())
                if (e.toObject()["raw_path"].toString().endsWith("/avatar"))
                    out << e;
            return out;
        };
        if (rawPath.isEmpty()) {
            // A dot segment never leaves the client (the address library would undo its encoding).
            QTest::qWait(300);
            QCOMPARE(avatarRequests().size(), 0);
            QVERIFY(!avatar.hasPicture());
            return;
        }
        QTRY_VERIFY(!avatarRequests().isEmpty());
        const QJsonArray log = avatarRequests();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0]["raw_path"].toString(), rawPath);
        // The stand-in found the agent by its decoded id.
        QCOMPARE(log[0]["status"].toInt(), 200);
        QTRY_VERIFY(avatar.hasPicture());
    }

    void avatarKeepsOnlyTheLatestLoad()
    {
        signIn();
        const QString path = "/api/agents/ag_writer/avatar";
        AgentAvatarPaint avatar;
        avatar.setApi(m_controller->api());
        avatar.setAgentId("ag_writer");

        // No "/avatar" in the address: no request, the default mark.
        standin.clearLog();
        avatar.setIconUrl(QVariant());
        avatar.setIconUrl("/static/robot.png");
        QTest::qWait(100);
        QCOMPARE(requestsBeyondReads("/api/agents/ag_writer/avatar"), 0);
        QVERIFY(!avatar.hasPicture());

        // Two overlapping loads: the older answer arrives last and is dropped.
        script("GET", path, {pngAnswer(Qt::red, "older"), pngAnswer(Qt::blue)});
        avatar.setIconUrl("/api/agents/ag_writer/avatar?v=1");
        QVERIFY(standin.waitForRequests("GET", path, 1));
        avatar.setIconUrl("/api/agents/ag_writer/avatar?v=2");
        QTRY_VERIFY(avatar.hasPicture());
        QCOMPARE(avatar.picture().pixelColor(4, 4), QColor(Qt::blue));
        standin.openGate("older");
        QTRY_VERIFY(std::ranges::all_of(standin.requestsTo("GET", path),
                                        [](const QJsonValue& e) { return e["status"].toInt() == 200; }));
        QTest::qWait(150);   // nothing to wait on: the dropped answer changes nothing
        QCOMPARE(avatar.picture().pixelColor(4, 4), QColor(Qt::blue));

        // The same address loads nothing; a failing reload keeps the picture silently.
        avatar.setIconUrl("/api/agents/ag_writer/avatar?v=2");
        QCOMPARE(standin.requestsTo("GET", path).size(), 2);
        script("GET", path, {QJsonObject{{"status", 500}}});
        avatar.setIconUrl("/api/agents/ag_writer/avatar?v=3");
        QVERIFY(standin.waitAnswered("GET", path, 2));
        QTest::qWait(100);   // nothing to wait on: the failure changes nothing
        QCOMPARE(avatar.picture().pixelColor(4, 4), QColor(Qt::blue));

        // A load under way when the picture is removed is dropped with it.
        script("GET", path, {pngAnswer(Qt::green, "removed")});
        avatar.setIconUrl("/api/agents/ag_writer/avatar?v=4");
        QVERIFY(standin.waitForRequests("GET", path, 4));
        avatar.setIconUrl(QVariant());
        QVERIFY(!avatar.hasPicture());
        standin.openGate("removed");
        QVERIFY(standin.waitAnswered("GET", path, 3));
        QTest::qWait(150);   // nothing to wait on: the dropped answer changes nothing
        QVERIFY(!avatar.hasPicture());
    }

    // --- the experts page -------------------------------------------------------------------

    void newerMarketLoadWins_data()
    {
        QTest::addColumn<bool>("olderLast");
        QTest::newRow("older answers last") << true;
        QTest::newRow("older answers first") << false;
    }
    void newerMarketLoadWins()
    {
        QFETCH(bool, olderLast);
        signIn();
        const auto answer = [](const char* name) {
            return QJsonObject{{"status", 200}, {"hold", name},
                               {"json", QJsonObject{{"items", QJsonArray{QJsonObject{{"id", name}, {"name", name}}}},
                                                    {"scenes", QJsonArray{QString(name) + "-scene"}}}}};
        };
        script("GET", "/api/experts/hub", {answer("older")}, QJsonObject{{"q", "翻译"}});
        script("GET", "/api/experts/hub", {answer("newer")}, QJsonObject{{"q", "数据"}});
        ExpertsPageModel page;
        page.setServices(m_ui.get());
        page.setController(m_controller.get());
        page.setQuery("翻译");
        page.submitSearch();
        page.setQuery("数据");
        page.submitSearch();
        QVERIFY(page.marketLoading());
        // Until the newer load ends the flag stays on, whatever finished before it.
        QVERIFY(standin.waitForRequests("GET", "/api/experts/hub", 2));
        const auto answered = [&](const char* query) {
            for (const QJsonValue& e : standin.requestsTo("GET", "/api/experts/hub"))
                if (e["query"]["q"].toString() == QString::fromUtf8(query))
                    return !e["status"].isNull();
            return false;
        };
        if (!olderLast) {
            standin.openGate("older");
            QTRY_VERIFY(answered("翻译"));
            QTest::qWait(150);   // nothing to wait on: the older answer ends nothing
            QVERIFY(page.marketLoading());
        }
        standin.openGate("newer");
        QTRY_VERIFY_WITH_TIMEOUT(!page.marketLoading(), 5000);
        QCOMPARE(names(page.marketTemplates()), QStringList{"newer"});
        QCOMPARE(page.scenes(), QStringList{"newer-scene"});
        standin.openGate("older");
        QTRY_VERIFY(answered("翻译"));
        QTest::qWait(150);   // nothing to wait on: the older answer changes nothing
        QCOMPARE(names(page.marketTemplates()), QStringList{"newer"});
        QVERIFY(!page.marketLoading());
    }

    void newerLoadKeepsTheFlagOn()
    {
        signIn();
        script("GET", "/api/experts/hub",
               {QJsonObject{{"status", 200}, {"json", QJsonObject{{"items", QJsonArray{}}}}}},
               QJsonObject{{"q", "快"}});
        script("GET", "/api/experts/hub",
               {QJsonObject{{"status", 200}, {"hold", "slow"}, {"json", QJsonObject{{"items", QJsonArray{}}}}}},
               QJsonObject{{"q", "慢"}});
        ExpertsPageModel page;
        page.setServices(m_ui.get());
        page.setController(m_controller.get());
        page.setQuery("快");
        page.submitSearch();
        page.setQuery("慢");
        page.submitSearch();
        QVERIFY(standin.waitForRequests("GET", "/api/experts/hub", 2));
        QTRY_VERIFY(std::ranges::any_of(standin.requestsTo("GET", "/api/experts/hub"),
                                        [](const QJsonValue& e) { return e["status"].toInt() == 200; }));
        QTest::qWait(150);   // nothing to wait on: the fast answer ends nothing
        QVERIFY(page.marketLoading());   // the fast, older load did not end the newer one's flag
        standin.openGate("slow");
        QTRY_VERIFY_WITH_TIMEOUT(!page.marketLoading(), 5000);
    }

    void installingMarksTheTemplates()
    {
        AppController& c = signIn();
        ExpertsPageModel page;
        page.setServices(m_ui.get());
        page.setController(&c);
        page.start();
        QTRY_VERIFY(!page.marketLoading() && !page.publishedLoading());
        QCOMPARE(names(page.marketTemplates()), QStringList({"翻译专家", "数据分析师"}));
        QCOMPARE(names(page.publishedTemplates()), QStringList{"周报专家"});
        QVERIFY(!page.marketRows()[0].toMap()["installed"].toBool());

        // The dialog installs under the trimmed name; the page reloads the agents.
        m_ui->dialogHandler = [&](testsupport::FakeUiServices::Dialog dialog) -> QCoro::Task<QVariant> {
            auto* install = qobject_cast<ExpertInstallModel*>(dialog.properties.value("model").value<QObject*>());
            if (!install)
                co_return QVariant();
            install->setName("  我的翻译  ");
            install->setModelId("standin/deep");
            QString result;
            QObject::connect(install, &ExpertInstallModel::installed, install, [&](const QString& n) { result = n; });
            co_await install->saveTask();
            co_return result.isEmpty() ? QVariant() : QVariant(result);
        };
        await(page.installTask(page.marketTemplates()[0]));
        const QJsonArray installs = standin.requestsTo("POST", "/api/experts/hub/translator/install");
        QCOMPARE(installs.size(), 1);
        QCOMPARE(installs[0]["status"].toInt(), 200);
        QCOMPARE(installs[0]["body"].toString(),
                 QString(R"({"name":"我的翻译","default_model":"standin/deep","enable_trajectory":true})"));
        QCOMPARE(m_ui->snackTexts(), QStringList{"已创建专家，可在「我的助手」中查看"});
        QCOMPARE(page.tab(), 0);
        QVERIFY(page.marketRows()[0].toMap()["installed"].toBool());
        QVERIFY(!page.marketRows()[1].toMap()["installed"].toBool());
        QVERIFY(!page.publishedRows()[0].toMap()["installed"].toBool());

        // A published template is matched by the agents' published expert id.
        await(page.installTask(page.publishedTemplates()[0]));
        QCOMPARE(standin.requestsTo("POST", "/api/experts/published/pub_1/install").size(), 1);
        QVERIFY(page.publishedRows()[0].toMap()["installed"].toBool());
        QVERIFY(!page.marketRows()[1].toMap()["installed"].toBool());

        // A failed install stays in the dialog with its text; a cancelled one changes nothing.
        QString shownError;
        m_ui->dialogHandler = [&](testsupport::FakeUiServices::Dialog dialog) -> QCoro::Task<QVariant> {
            auto* install = qobject_cast<ExpertInstallModel*>(dialog.properties.value("model").value<QObject*>());
            install->setName(" ");
            co_await install->saveTask();
            shownError = install->error();
            co_return QVariant();
        };
        const int agents = c.agents().size();
        await(page.installTask(page.marketTemplates()[1]));
        QCOMPARE(shownError, QString("请输入名称。"));
        QCOMPARE(c.agents().size(), agents);
        QCOMPARE(m_ui->snacks.size(), 2);
    }

    void refreshAndDetails()
    {
        AppController& c = signIn();
        ExpertsPageModel page;
        page.setServices(m_ui.get());
        page.setController(&c);
        page.start();
        QTRY_VERIFY(!page.marketLoading() && !page.publishedLoading());

        // On the agents tab refresh reloads the published list.
        standin.clearLog();
        page.refresh();
        QTRY_COMPARE(standin.requestsTo("GET", "/api/experts/published").size(), 1);
        page.setTab(2);
        page.chooseScene("data");
        QTRY_COMPARE(names(page.marketTemplates()), QStringList{"数据分析师"});
        QCOMPARE(standin.requestsTo("GET", "/api/experts/hub").last().toObject()["query"].toObject()["scene"].toString(), QString("data"));
        page.chooseScene("");
        QTRY_COMPARE(page.marketTemplates().size(), 2);
        QVERIFY(!standin.requestsTo("GET", "/api/experts/hub").last().toObject()["query"].toObject().contains("scene"));

        // A failed load shows on the page and keeps the list.
        script("GET", "/api/experts/hub", {QJsonObject{{"status", 503}, {"json", QJsonObject{{"message", "市场维护中"}}}}});
        page.refresh();
        QTRY_COMPARE(page.error(), QString("市场维护中"));
        QCOMPARE(page.marketTemplates().size(), 2);

        // Details: the detail's texts; "安装" from there opens the install dialog.
        m_ui->dialogAnswers = {QVariant("install"), QVariant()};
        await(page.detailTask(page.marketTemplates()[0]));
        QCOMPARE(m_ui->dialogs.size(), 2);
        QCOMPARE(m_ui->dialogs[0].component, QUrl(experts_page::kDetailDialog));
        QCOMPARE(m_ui->dialogs[0].properties["title"].toString(), QString("翻译专家"));
        QCOMPARE(m_ui->dialogs[0].properties["description"].toString(), QString("中英互译"));
        QCOMPARE(m_ui->dialogs[1].component, QUrl(experts_page::kInstallDialog));
        // A failed detail shows a snack bar and no dialog.
        script("GET", "/api/experts/hub/analyst", {QJsonObject{{"status", 404}, {"json", QJsonObject{{"message", "专家不存在。"}}}}});
        await(page.detailTask(page.marketTemplates()[1]));
        QCOMPARE(m_ui->dialogs.size(), 2);
        QCOMPARE(m_ui->snackTexts().last(), QString("专家不存在。"));
    }

    // --- the thread inspector ------------------------------------------------------------------

    void inspectorPagesAndRefreshDropsAnOlderPage()
    {
        AppController& c = signIn();
        await(c.chooseConversation(c.threads().first()));
        const QString base = "/api/agents/ag_writer/threads/" + c.threadId();
        const auto page = [](int from, int to, bool more, const char* gate = nullptr) {
            QJsonArray events;
            for (int seq = from; seq > to; --seq)
                events << QJsonObject{{"event_id", QString("ev%1").arg(seq)}, {"kind", "step"}, {"seq", seq}};
            QJsonObject answer{{"events", events}, {"has_more", more}};
            if (more)
                answer["next_before_seq"] = to + 1;
            QJsonObject r{{"status", 200}, {"json", answer}};
            if (gate)
                r["hold"] = gate;
            return r;
        };
        script("GET", base + "/trajectory", {page(10, 7, true)}, QJsonObject{{"limit", "50"}});
        ThreadInspectorModel inspector(&c, m_ui.get());
        QVERIFY(inspector.eventsLoading() && inspector.contextLoading());
        inspector.load();
        QTRY_VERIFY(!inspector.eventsLoading() && !inspector.contextLoading());
        QCOMPARE(inspector.events().size(), 3);
        QCOMPARE(inspector.nextBeforeSeq(), std::optional<qint64>(8));
        QVERIFY(inspector.hasMore());

        // The older page is appended and brings its own cursor.
        script("GET", base + "/trajectory", {page(7, 4, true)}, QJsonObject{{"before_seq", "8"}});
        await(inspector.loadEvents(true));
        QCOMPARE(inspector.events().size(), 6);
        QCOMPARE(inspector.events().last()["seq"].toInt(), 5);
        QCOMPARE(inspector.nextBeforeSeq(), std::optional<qint64>(5));

        // A refresh while an older page loads discards that page.
        script("GET", base + "/trajectory", {page(4, 1, false, "older")}, QJsonObject{{"before_seq", "5"}});
        script("GET", base + "/trajectory", {page(12, 9, true)}, QJsonObject{{"limit", "50"}});
        inspector.loadMore();
        QVERIFY(inspector.loadingMore());
        inspector.refresh();
        QVERIFY(!inspector.loadingMore());
        QTRY_VERIFY(!inspector.eventsLoading());
        QCOMPARE(inspector.events().size(), 3);
        QCOMPARE(inspector.events().first()["seq"].toInt(), 12);
        const auto olderAnswered = [&] {
            for (const QJsonValue& e : standin.requestsTo("GET", base + "/trajectory"))
                if (e["query"]["before_seq"].toString() == "5")
                    return !e["status"].isNull();
            return false;
        };
        standin.openGate("older");
        QTRY_VERIFY(olderAnswered());
        QTest::qWait(150);   // nothing to wait on: the older page is dropped
        QCOMPARE(inspector.events().size(), 3);
        QCOMPARE(inspector.nextBeforeSeq(), std::optional<qint64>(10));
        QVERIFY(!inspector.loadingMore());

        // "has_more" without a cursor: loading more sends nothing.
        QJsonObject noCursor = page(3, 1, false);
        noCursor["json"] = QJsonObject{{"events", QJsonArray{QJsonObject{{"seq", 1}}}}, {"has_more", true}};
        script("GET", base + "/trajectory", {noCursor}, QJsonObject{{"limit", "50"}});
        await(inspector.loadEvents(false));
        QVERIFY(inspector.hasMore());
        standin.clearLog();
        await(inspector.loadEvents(true));
        QCOMPARE(requestsBeyondReads(base), 0);

        // An event without "event_id" opens nothing; one with an id opens its payload.
        await(inspector.showEventTask(0));
        QCOMPARE(m_ui->dialogs.size(), 0);
    }

    void composerOpensTheInspector()
    {
        AppController& c = signIn();
        ComposerModel composer;
        composer.setServices(m_ui.get());
        composer.setController(&c);
        QVERIFY(composer.inspectorAvailable());   // the dialog is part of the build
        QVERIFY(!composer.inspectorEnabled());    // no conversation yet
        await(c.chooseConversation(c.threads().first()));
        QVERIFY(composer.inspectorEnabled());
        QPointer<ThreadInspectorModel> shown;
        m_ui->dialogHandler = [&](testsupport::FakeUiServices::Dialog dialog) -> QCoro::Task<QVariant> {
            shown = qobject_cast<ThreadInspectorModel*>(dialog.properties.value("model").value<QObject*>());
            co_return QVariant();
        };
        await(composer.openInspectorTask());
        QCOMPARE(m_ui->dialogs.size(), 1);
        QCOMPARE(m_ui->dialogs[0].component, QUrl(ComposerModel::kInspectorDialog));
        QVERIFY(shown);   // its loads were started; it is released after the dialog closed
        QTRY_VERIFY(!shown);
    }

    void inspectorKeepsTwoErrorTexts()
    {
        AppController& c = signIn();
        await(c.chooseConversation(c.threads().first()));
        const QString base = "/api/agents/ag_writer/threads/" + c.threadId();
        ThreadInspectorModel inspector(&c, m_ui.get());

        // The context fails first, the trajectory succeeds afterwards: the strip keeps the failure.
        script("GET", base + "/context-usage", {QJsonObject{{"status", 500}, {"json", QJsonObject{{"message", "上下文暂不可用"}}}}});
        script("GET", base + "/trajectory", {QJsonObject{{"status", 200}, {"hold", "trajectory"},
                                                         {"json", QJsonObject{{"events", QJsonArray{
                                                             QJsonObject{{"event_id", "e1"}, {"kind", "tool_call"}, {"seq", 3}, {"ts", 86400}}}}}}}});
        inspector.load();
        QTRY_VERIFY(!inspector.contextLoading());
        QVERIFY(inspector.eventsLoading());
        standin.openGate("trajectory");
        QTRY_VERIFY(!inspector.eventsLoading());
        QCOMPARE(inspector.error(), QString("上下文暂不可用"));
        QVERIFY(!inspector.hasContext());
        QCOMPARE(inspector.events().size(), 1);

        // Now the trajectory fails and the context loads: only the trajectory's text remains.
        script("GET", base + "/trajectory", {QJsonObject{{"status", 502}, {"json", QJsonObject{{"message", "轨迹服务繁忙"}}}}});
        await(inspector.loadContext());
        QCOMPARE(inspector.error(), QString());
        await(inspector.loadEvents(false));
        QCOMPARE(inspector.error(), QString("轨迹服务繁忙"));
        QCOMPARE(inspector.events().size(), 1);   // what was shown stays
        QVERIFY(inspector.hasContext());
        QVERIFY(inspector.usageText().startsWith("已用 "));
        QVERIFY(inspector.usageText().endsWith(" / 128000 tokens"));

        // The event's detail opens with its payload; a failed detail shows a snack bar.
        await(inspector.showEventTask(0));
        QCOMPARE(m_ui->dialogs.size(), 1);
        QCOMPARE(m_ui->dialogs[0].component, QUrl(conversation_details::kEventDialog));
        QCOMPARE(m_ui->dialogs[0].properties["title"].toString(), QString("tool_call · #3"));
        QCOMPARE(m_ui->dialogs[0].properties["text"].toString(),
                 QString("{\n  \"event\": \"e1\",\n  \"thread_id\": \"%1\"\n}").arg(c.threadId()));
        script("GET", base + "/trajectory/events/e1", {QJsonObject{{"status", 500}, {"json", QJsonObject{{"message", "事件不可读"}}}}});
        await(inspector.showEventTask(0));
        QCOMPARE(m_ui->dialogs.size(), 1);
        QCOMPARE(m_ui->snackTexts(), QStringList{"事件不可读"});

        // After the dialog closed, answers change nothing.
        script("GET", base + "/context-usage", {QJsonObject{{"status", 500}, {"hold", "dismissed"}}});
        const int contextLoads = standin.requestsTo("GET", base + "/context-usage").size();
        inspector.refresh();
        inspector.dismiss();
        QVERIFY(standin.waitForRequests("GET", base + "/context-usage", contextLoads + 1));
        standin.openGate("dismissed");
        QVERIFY(standin.waitAnswered("GET", base + "/context-usage", contextLoads));
        QTest::qWait(150);   // nothing to wait on: the answer after the dismissal changes nothing
        QCOMPARE(inspector.error(), QString("轨迹服务繁忙"));
    }
};

QTEST_GUILESS_MAIN(TestAgentScreens)
#include "tst_agent_screens.moc"
