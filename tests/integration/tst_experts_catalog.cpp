// The experts catalogue against the stand-in: each source lists, a template's
// detail comes from its own resource, installing creates an agent, and the
// texts of incomplete answers.
#include "support/await_task.h"
#include "support/standin.h"

#include "data/api.h"
#include "data/api_error.h"
#include "data/experts.h"
#include "data/models.h"

#include <QtTest>

using testsupport::awaitTask;
using testsupport::Standin;

namespace {
// Turns each outcome of a task into one string, so a test needs a single comparison: an AppError
// gives its message, another exception "not an AppError", and success "no failure". The two fixed
// texts differ from the messages expected, so a wrong outcome cannot pass for the right one.
template <typename T>
QString appErrorOf(QCoro::Task<T> task)
{
    try {
        // The failure inside the coroutine is thrown again here, in the caller, which is what lets
        // the handlers below sort it.
        awaitTask(std::move(task));
    } catch (const AppError& e) {
        return e.message();
    } catch (...) {
        return QStringLiteral("not an AppError");
    }
    return QStringLiteral("no failure");
}
}  // namespace

class TestExpertsCatalog : public QObject {
    Q_OBJECT
    Standin m_standin;
    std::unique_ptr<PlatformApi> m_api;

    QJsonObject lastRequest()
    {
        // Reads the log anew on each call, so a test must look before it sends anything else. An
        // empty log gives an empty object, whose fields read as empty strings.
        const QJsonArray log = m_standin.requestLog();
        return log.isEmpty() ? QJsonObject() : log.last().toObject();
    }

private slots:
    void initTestCase() { QVERIFY2(m_standin.start(), qPrintable(m_standin.error())); }
    void init()
    {
        m_standin.reset();
        // The token is issued through the control interface after the reset, so no sign-in is
        // needed and the reset cannot take it away.
        const QString token = m_standin.control("POST", "/_standin/token", QJsonObject{{"username", "demo"}})
                                  .toObject()
                                  .value("token")
                                  .toString();
        PlatformApi::Config config = m_standin.apiConfig();
        m_api = std::make_unique<PlatformApi>(config);
        m_api->setToken(token);
    }
    void cleanup() { m_api.reset(); }

    void listsEachSource()
    {
        ExpertCatalogApi catalogue(m_api.get());
        const QList<ExpertTemplate> builtins = awaitTask(catalogue.builtins());
        QVERIFY(!builtins.isEmpty());
        // The source is checked for each list because detail() and install() later choose their
        // resource by it.
        QCOMPARE(builtins.first().source, ExpertSource::builtin);
        QCOMPARE(builtins.first().id, QStringLiteral("writer"));
        const QList<ExpertTemplate> published = awaitTask(catalogue.published());
        QVERIFY(!published.isEmpty());
        QCOMPARE(published.first().source, ExpertSource::published);
        const ExpertMarketList market = awaitTask(catalogue.market());
        QCOMPARE(market.items.size(), 2);
        QCOMPARE(market.items.first().source, ExpertSource::market);
        QVERIFY(!market.scenes.isEmpty());
        // The market was asked last, so this is its request: without a search text or a scene it
        // carries no query at all.
        QCOMPARE(lastRequest().value("query_string").toString(), QString());
    }

    void marketQuery_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("scene");
        QTest::addColumn<QString>("sent");
        // The ideographic space U+3000 counts as blank too, so a search text made of such spaces
        // is left out instead of being sent empty.
        QTest::newRow("blanks and no scene send nothing") << " \u3000 " << "" << "";
        QTest::newRow("query trimmed") << "  翻译 " << "" << "q=翻译";
        // The scene is passed on as it stands: " office" arrives with its leading blank, unlike
        // the search text, which is trimmed.
        QTest::newRow("scene untrimmed") << "" << " office" << "scene= office";
        QTest::newRow("both") << "a" << "b" << "q=a&scene=b";
    }
    void marketQuery()
    {
        QFETCH(QString, query);
        QFETCH(QString, scene);
        QFETCH(QString, sent);
        ExpertCatalogApi catalogue(m_api.get());
        awaitTask(catalogue.market(query, scene));
        QCOMPARE(lastRequest().value("path").toString(), QStringLiteral("/api/experts/hub"));
        QCOMPARE(lastRequest().value("query_string").toString(), sent);
    }

    void detailAndInstallByTheSourcesResource_data()
    {
        // The enum travels through the table as an int and is cast back in the test.
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("slug");
        QTest::addColumn<QString>("detailPath");
        QTest::addColumn<QString>("installPath");
        // Only here do id and slug lead to different market paths: the slug "translator" is used
        // and "mk_1" does not appear.
        QTest::newRow("market by slug") << int(ExpertSource::market) << "mk_1" << "translator"
                                        << "/api/experts/hub/translator" << "/api/experts/hub/translator/install";
        QTest::newRow("market without slug by id") << int(ExpertSource::market) << "mk_2" << "mk_2"
                                                   << "/api/experts/hub/mk_2" << "/api/experts/hub/mk_2/install";
        // The slug "weekly" is filled in but must be ignored: published templates are addressed by
        // their id.
        QTest::newRow("published by id") << int(ExpertSource::published) << "pub_1" << "weekly"
                                         << "/api/experts/published/pub_1" << "/api/experts/published/pub_1/install";
        // For built-in templates the two paths have different roots: the detail lies under
        // experts, the installation under agents.
        QTest::newRow("builtin by id") << int(ExpertSource::builtin) << "writer" << "writer"
                                       << "/api/experts/writer" << "/api/agents/from-expert/writer";
    }
    void detailAndInstallByTheSourcesResource()
    {
        QFETCH(int, source);
        QFETCH(QString, id);
        QFETCH(QString, slug);
        QFETCH(QString, detailPath);
        QFETCH(QString, installPath);
        ExpertCatalogApi catalogue(m_api.get());
        ExpertTemplate expert;
        expert.source = ExpertSource(source);
        expert.id = id;
        expert.slug = slug;

        const ExpertTemplate full = awaitTask(catalogue.detail(expert));
        QCOMPARE(lastRequest().value("raw_path").toString(), detailPath);
        QCOMPARE(full.source, expert.source);
        // The answer must keep the id that was asked for even where the request went by slug, as
        // with "mk_1" and "translator".
        QCOMPARE(full.id, id);

        const QString agentId = awaitTask(catalogue.install(expert, QStringLiteral("p/model"), QStringLiteral("  我的写手 ")));
        // Copied before agents() is called below, since that call becomes the last request in the
        // log.
        const QJsonObject sent = lastRequest();
        QCOMPARE(sent.value("method").toString(), QStringLiteral("POST"));
        QCOMPARE(sent.value("raw_path").toString(), installPath);
        // Compares the raw text, so the key order and the compact form count as well. The name has
        // lost its blanks and the model is passed as given.
        QCOMPARE(sent.value("body").toString(),
                 QStringLiteral("{\"name\":\"我的写手\",\"default_model\":\"p/model\",\"enable_trajectory\":true}"));
        QVERIFY(!agentId.isEmpty());
        bool listed = false;
        // Asks the server for its agents, which shows that the returned id belongs to one that
        // really exists and is not just a value from the answer.
        for (const Agent& agent : awaitTask(m_api->agents()))
            listed = listed || agent.agentId == agentId;
        QVERIFY(listed);
    }

    // An empty model and no model at all mean the same: the field is left out rather than sent as
    // an empty string or null.
    void installWithoutDefaultModel()
    {
        ExpertCatalogApi catalogue(m_api.get());
        ExpertTemplate expert;
        expert.id = QStringLiteral("writer");
        awaitTask(catalogue.install(expert, QString(), QStringLiteral("写手")));
        QCOMPARE(lastRequest().value("body").toString(),
                 QStringLiteral("{\"name\":\"写手\",\"enable_trajectory\":true}"));
        awaitTask(catalogue.install(expert, std::nullopt, QStringLiteral("写手")));
        QCOMPARE(lastRequest().value("body").toString(),
                 QStringLiteral("{\"name\":\"写手\",\"enable_trajectory\":true}"));
    }

    // Each step scripts one answer of the wrong shape and then makes the call that receives it.
    // Detail, installation and market have their own texts, while the published list takes a wrong
    // shape as empty.
    void incompleteAnswers()
    {
        ExpertCatalogApi catalogue(m_api.get());
        // A list where an object with items is expected counts as incomplete.
        m_standin.script("GET", "/api/experts/hub", QJsonArray{QJsonObject{{"json", QJsonArray{}}}});
        QCOMPARE(appErrorOf(catalogue.market()), QStringLiteral("专家市场响应不完整，请稍后重试。"));
        ExpertTemplate expert;
        expert.id = QStringLiteral("writer");
        m_standin.script("GET", "/api/experts/writer", QJsonArray{QJsonObject{{"json", "x"}}});
        QCOMPARE(appErrorOf(catalogue.detail(expert)), QStringLiteral("专家详情响应不完整，请稍后重试。"));
        // The id is present but is a number. It is not converted to text; the text asks for a
        // refresh because the agent may already have been created.
        m_standin.script("POST", "/api/agents/from-expert/writer",
                         QJsonArray{QJsonObject{{"json", QJsonObject{{"agent_id", 12}}}}});
        QCOMPARE(appErrorOf(catalogue.install(expert, std::nullopt, "n")),
                 QStringLiteral("专家创建响应不完整，请刷新后查看。"));
        // An object in place of the list gives no templates and no failure, in contrast to the
        // market above.
        m_standin.script("GET", "/api/experts/published", QJsonArray{QJsonObject{{"json", QJsonObject{}}}});
        QVERIFY(awaitTask(catalogue.published()).isEmpty());
        // The items are fine and only "scenes" has the wrong type. This fails too, but with
        // another exception type, so the market's own text does not appear.
        m_standin.script("GET", "/api/experts/hub",
                         QJsonArray{QJsonObject{{"json", QJsonObject{{"items", QJsonArray{}}, {"scenes", "x"}}}}});
        QCOMPARE(appErrorOf(catalogue.market()), QStringLiteral("not an AppError"));
    }
};

// Needs no GUI application: the tests use only the data layer and an event loop.
QTEST_GUILESS_MAIN(TestExpertsCatalog)
#include "tst_experts_catalog.moc"
