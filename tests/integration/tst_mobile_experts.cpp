// The compact expert catalogue and detail against the stand-in: the lists
// load once per section (a failed built-in load again on the next choice),
// the search waits for the last edit of a burst, an answer for an older
// query changes nothing, a scene chip loads at once, and the detail's create
// body with and without a default model, its name check and the late answer
// after the page has gone.
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fakes.h"
#include "support/signed_in.h"
#include "support/standin.h"
#include "ui/mobile/mobile_experts.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

using testsupport::await;
using namespace std::chrono_literals;

class TestMobileExperts : public QObject {
    Q_OBJECT

    testsupport::Standin standin;
    std::unique_ptr<AppController> controller;

    int count(const char* method, const char* path) { return int(standin.requestsTo(method, path).size()); }
    QJsonObject bodyOf(const QJsonValue& request)
    {
        return QJsonDocument::fromJson(request.toObject().value("body").toString().toUtf8()).object();
    }
    QJsonObject queryOf(const QJsonValue& request) { return request.toObject().value("query").toObject(); }

private slots:
    void initTestCase()
    {
        testsupport::clearProxyEnvironment();
        QVERIFY2(standin.start(), qPrintable(standin.error()));
        standin.reset();
        PlatformApi::Config config = standin.apiConfig();
        config.timing.socketClose = 1000ms;
        controller = testsupport::signedIn(config);
        standin.waitForSignInLoads();
    }
    void cleanupTestCase() { controller.reset(); }
    void init() { standin.clearLog(); }

    void eachSectionLoadsOnce()
    {
        MobileExpertCatalogModel catalogue;
        catalogue.setController(controller.get());
        catalogue.setSection("builtin");
        // The first built-in load fails: it is repeated on the next choice of the section.
        standin.script("GET", "/api/experts", QJsonArray{QJsonObject{{"status", 500}}});
        catalogue.start();
        QTRY_VERIFY(!catalogue.builtinLoading());
        QVERIFY(!catalogue.builtinError().isEmpty());
        QCOMPARE(count("GET", "/api/experts"), 1);
        QCOMPARE(count("GET", "/api/experts/hub"), 0);
        QCOMPARE(count("GET", "/api/experts/published"), 0);

        catalogue.setSection("market");
        QTRY_VERIFY(catalogue.marketLoaded() && !catalogue.publishedLoading());
        QCOMPARE(count("GET", "/api/experts/hub"), 1);
        QCOMPARE(count("GET", "/api/experts/published"), 1);
        QCOMPARE(catalogue.publishedRows().size(), 1);
        QCOMPARE(catalogue.sceneChips().first().toMap().value("label").toString(), QString("全部"));

        catalogue.setSection("builtin");
        QTRY_VERIFY(catalogue.builtinLoaded());
        QVERIFY(catalogue.builtinError().isEmpty());
        QCOMPARE(count("GET", "/api/experts"), 2);

        // Loaded once: switching reloads nothing.
        catalogue.setSection("market");
        catalogue.setSection("builtin");
        QTest::qWait(100);
        QCOMPARE(count("GET", "/api/experts"), 2);
        QCOMPARE(count("GET", "/api/experts/hub"), 1);
        QCOMPARE(count("GET", "/api/experts/published"), 1);
    }

    void searchWaitsForTheLastEdit()
    {
        MobileExpertCatalogModel catalogue;
        catalogue.setSettings({60});
        catalogue.setController(controller.get());
        catalogue.search("翻");
        catalogue.search("翻译");
        catalogue.search("翻译 ");
        QCOMPARE(count("GET", "/api/experts/hub"), 0);
        QTRY_COMPARE(count("GET", "/api/experts/hub"), 1);
        QTest::qWait(120);
        const QJsonArray sent = standin.requestsTo("GET", "/api/experts/hub");
        QCOMPARE(sent.size(), 1);
        // The page keeps the text as typed; the request trims it.
        QCOMPARE(catalogue.query(), QString("翻译 "));
        QCOMPARE(queryOf(sent.at(0)).value("q").toString(), QString("翻译"));

        // Query values are percent-encoded: a "+" is no space at the server.
        catalogue.search("c++");
        QTRY_COMPARE(count("GET", "/api/experts/hub"), 2);
        QCOMPARE(queryOf(standin.requestsTo("GET", "/api/experts/hub").last()).value("q").toString(), QString("c++"));
    }

    void anOlderAnswerChangesNothing()
    {
        MobileExpertCatalogModel catalogue;
        catalogue.setSettings({0});
        catalogue.setController(controller.get());
        // The answer for "ab" comes late, after "abc" was typed and answered.
        standin.script("GET", "/api/experts/hub",
                       QJsonArray{QJsonObject{{"status", 500}, {"hold", "older"}}});
        catalogue.search("ab");
        QTRY_COMPARE(count("GET", "/api/experts/hub"), 1);
        catalogue.search("abc");
        QTRY_VERIFY_WITH_TIMEOUT(catalogue.marketLoaded() && !catalogue.marketLoading(), 5000);
        const QVariantList applied = catalogue.marketRows();
        standin.openGate("older");
        QVERIFY(standin.waitAnswered("GET", "/api/experts/hub", 0));
        QTest::qWait(150);   // nothing to wait on: the older failure changes nothing
        QVERIFY(catalogue.marketError().isEmpty());
        QVERIFY(!catalogue.marketLoading());
        QCOMPARE(catalogue.marketRows(), applied);

        // A chip loads at once, also the selected one again.
        catalogue.chooseScene("data");
        catalogue.chooseScene("data");
        QTRY_COMPARE(count("GET", "/api/experts/hub"), 4);
        QCOMPARE(queryOf(standin.requestsTo("GET", "/api/experts/hub").last()).value("scene").toString(),
                 QString("data"));
    }

    void createBodies()
    {
        ExpertTemplate market;
        market.source = ExpertSource::market;
        market.id = "mk_2";
        market.slug = "mk_2";
        market.name = "数据分析师";

        MobileExpertDetailModel detail(controller.get(), market);
        QSignalSpy created(&detail, &MobileExpertDetailModel::created);
        await(detail.loadTask());
        QVERIFY(detail.createEnabled());
        QCOMPARE(detail.modelEntries().first().toMap().value("text").toString(), QString("自动选择"));

        // A name of spaces: the check, nothing sent.
        detail.setName("   ");
        await(detail.createTask());
        QCOMPARE(detail.error(), QString("请输入专家名称。"));
        QCOMPARE(count("POST", "/api/experts/hub/mk_2/install"), 0);

        detail.setName(" 我的分析师 ");
        await(detail.createTask());
        QCOMPARE(created.size(), 1);
        detail.setModelId(controller->models().first().id);
        await(detail.createTask());
        QCOMPARE(created.size(), 2);
        const QJsonArray sent = standin.requestsTo("POST", "/api/experts/hub/mk_2/install");
        QCOMPARE(sent.size(), 2);
        QCOMPARE(bodyOf(sent.at(0)).value("name").toString(), QString("我的分析师"));
        QVERIFY(!bodyOf(sent.at(0)).contains("default_model"));
        QCOMPARE(bodyOf(sent.at(1)).value("default_model").toString(), controller->models().first().id);
    }

    void detailLoadFailureAndLateAnswer()
    {
        ExpertTemplate builtin;
        builtin.id = "writer";
        builtin.name = "写手";
        standin.script("GET", "/api/experts/writer", QJsonArray{QJsonObject{{"status", 500}}});
        MobileExpertDetailModel detail(controller.get(), builtin);
        await(detail.loadTask());
        QVERIFY(detail.retryVisible());
        QVERIFY(!detail.createEnabled());
        QCOMPARE(detail.title(), QString("写手"));
        QCOMPARE(detail.description(), QString("一位面向具体任务的专业助手。"));

        // Gone before the answer: nothing is touched.
        standin.script("GET", "/api/experts/writer",
                       QJsonArray{QJsonObject{{"pass", true}, {"hold", "gone"}}});
        const int loads = count("GET", "/api/experts/writer");
        auto* late = new MobileExpertDetailModel(controller.get(), builtin);
        late->load();
        QVERIFY(standin.waitForRequests("GET", "/api/experts/writer", loads + 1));
        delete late;
        standin.openGate("gone");
        QVERIFY(standin.waitAnswered("GET", "/api/experts/writer", loads));
        QTest::qWait(100);   // nothing to wait on: the answer finds its model gone
    }
};

QTEST_MAIN(TestMobileExperts)
#include "tst_mobile_experts.moc"
