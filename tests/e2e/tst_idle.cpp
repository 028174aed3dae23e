// Actions after the server has closed the idle connections: the real
// program against a stand-in that keeps an idle connection only briefly
// sends a message and a decision, each after a pause longer than that; each
// reaches the server once and goes through.
#include "e2e_fixture.h"

#include <QtTest>

using namespace e2e;

namespace {

constexpr double kKeepAliveSeconds = 3;

testsupport::StandinOptions briefKeepAlive()
{
    testsupport::StandinOptions options;
    options.keepAliveSeconds = kKeepAliveSeconds;
    return options;
}

// Longer than the stand-in keeps an idle connection (it checks once a second).
void pauseLongerThanTheKeepAlive()
{
    QTest::qWait(int(kKeepAliveSeconds * 1000) + 1500);
}

}  // namespace

class TestIdle : public Case {
    Q_OBJECT
public:
    TestIdle() : Case(true, briefKeepAlive()) {}

private slots:
    void sendAndDecideAfterIdlePauses()
    {
        QVERIFY(h.waitForQuiet(500));
        pauseLongerThanTheKeepAlive();
        QVERIFY(h.send("please approve the plan"));
        QVERIFY(h.waitFor(Find{"需要你的决定", true}, 30000));
        const QJsonArray created = h.requests("POST", "/api/agents/*/threads");
        QCOMPARE(created.size(), 1);
        QCOMPARE(created.at(0)["status"].toInt(), 200);

        QVERIFY(h.waitForQuiet(500));
        pauseLongerThanTheKeepAlive();
        QVERIFY(h.approve());
        QVERIFY(h.waitFor(Find{"已完成"}, 30000));
        // Answered once the stream has ended.
        QVERIFY(waitUntil([this] {
            const QJsonArray resumes = h.requests("POST", "/api/agents/*/chat/hitl/resume");
            return !resumes.isEmpty() && resumes.at(0)["status"].toInt() == 200;
        }));
        QCOMPARE(h.requests("POST", "/api/agents/*/chat/hitl/resume").size(), 1);
        QVERIFY(h.waitGone(Find{"连接暂时未完成"}, 1000));
    }
};

QTEST_GUILESS_MAIN(TestIdle)
#include "tst_idle.moc"
