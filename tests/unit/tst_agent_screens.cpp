// The pure rules of the agents and experts pages and the thread inspector:
// the owner's menu, the editor's request body, the installed marker by the
// template's source, the market grid's columns, and the inspector's event
// texts and payload JSON.
#include "core/json.h"
#include "data/models.h"
#include "ui/chat/agents_page.h"
#include "ui/chat/experts_page.h"
#include "ui/chat/conversation_details.h"

#include <QtTest>

namespace {

QStringList values(const QVariantList& entries)
{
    // Takes only the values of the entries, so the menu test depends on the actions and their
    // order and not on the texts shown.
    QStringList out;
    for (const QVariant& e : entries)
        out << e.toMap().value("value").toString();
    return out;
}

Agent agent(const QString& state, std::optional<QString> icon)
{
    // The agent is marked as owned in each case, so the rows differ only in the state and the
    // icon.
    Agent a;
    a.agentId = "ag_1";
    a.state = state;
    a.iconUrl = std::move(icon);
    a.isOwner = true;
    return a;
}

ExpertTemplate expert(ExpertSource source, const QString& id)
{
    // Only the source and the id are set, as these are what the installed marker is tested on.
    ExpertTemplate t;
    t.source = source;
    t.id = id;
    return t;
}

}  // namespace

// These tests call static and free functions with values built on the spot, so no page, network or
// stored data is needed.
class TestAgentScreens : public QObject {
    Q_OBJECT
private slots:
    void ownerMenu_data()
    {
        QTest::addColumn<QString>("state");
        // A QVariant column can hold "no icon" as an invalid value, distinct from an empty text.
        // ownerMenu() turns it into an empty optional.
        QTest::addColumn<QVariant>("icon");
        QTest::addColumn<QStringList>("entries");
        const QStringList stopped{"edit", "start", "avatar", "delete"};
        QTest::newRow("stopped, no icon") << "stopped" << QVariant() << stopped;
        // Only "running" offers stop; an unknown state is treated like a stopped one, so the owner
        // can still start the agent.
        QTest::newRow("unknown state starts") << "unknown" << QVariant() << stopped;
        QTest::newRow("running stops") << "running" << QVariant()
                                       << QStringList{"edit", "stop", "avatar", "delete"};
        // An icon that is not an uploaded picture cannot be removed, so the menu is the same as
        // with no icon.
        QTest::newRow("icon without /avatar") << "stopped" << QVariant("/static/robot.png") << stopped;
        // The path is recognised although a query follows it. The extra entry for removing the
        // picture comes right after the one for setting it.
        QTest::newRow("uploaded picture") << "running" << QVariant("/api/agents/ag_1/avatar?v=3")
                                          << QStringList{"edit", "stop", "avatar", "avatar-delete", "delete"};
    }
    void ownerMenu()
    {
        QFETCH(QString, state);
        QFETCH(QVariant, icon);
        QFETCH(QStringList, entries);
        const QVariantList menu = AgentsPageModel::menuEntries(
            agent(state, icon.isValid() ? std::optional<QString>(icon.toString()) : std::nullopt));
        QCOMPARE(values(menu), entries);
    }

    void editorBodyKeepsAllFiveKeys()
    {
        // Name and description trimmed (also of U+3000 and U+FEFF), the prompt as typed.
        QCOMPARE(agents::agentBody(QString::fromUtf8("\u3000 写手 \uFEFF"), " 简介\n", "  保持简洁  ", true,
                                   QString("standin/deep"))
                     .toJson(),
                 QByteArray(R"({"name":"写手","description":"简介","system_prompt":"  保持简洁  ","is_shared":true,"default_model":"standin/deep"})"));
        // Empty fields are still sent: texts as "" and a missing model as null. No key is left out
        // of the body.
        QCOMPARE(agents::agentBody("a", "", "", false, std::nullopt).toJson(),
                 QByteArray(R"({"name":"a","description":"","system_prompt":"","is_shared":false,"default_model":null})"));
    }

    void installedBySource_data()
    {
        // The source is carried as an int and cast back to ExpertSource in the test.
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("expertId");
        QTest::addColumn<QString>("publishedId");
        QTest::addColumn<bool>("installed");
        const int market = int(ExpertSource::market), published = int(ExpertSource::published),
                  builtin = int(ExpertSource::builtin);
        QTest::newRow("market by expert id") << market << "tpl" << "" << true;
        // The id to look at depends on the source: market and built-in templates go by the expert
        // id, published ones by the published id. The same "tpl" in the other field must not
        // count.
        QTest::newRow("market ignores the published id") << market << "" << "tpl" << false;
        QTest::newRow("built-in by expert id") << builtin << "tpl" << "" << true;
        QTest::newRow("published by published id") << published << "" << "tpl" << true;
        QTest::newRow("published ignores the expert id") << published << "tpl" << "" << false;
        QTest::newRow("another template") << market << "other" << "other" << false;
    }
    void installedBySource()
    {
        QFETCH(int, source);
        QFETCH(QString, expertId);
        QFETCH(QString, publishedId);
        QFETCH(bool, installed);
        // An agent made from no template comes first in the list, so a match has to be found
        // beyond the first entry.
        Agent plain;
        plain.agentId = "ag_plain";
        Agent made;
        made.agentId = "ag_made";
        // An empty column means the field stays at its default instead of being assigned an empty
        // text.
        if (!expertId.isEmpty())
            made.expertId = expertId;
        if (!publishedId.isEmpty())
            made.publishedExpertId = publishedId;
        QCOMPARE(experts_page::installed(expert(ExpertSource(source), "tpl"), {plain, made}), installed);
        // With only the plain agent the answer is no for each source, so unset ids do not match a
        // template.
        QVERIFY(!experts_page::installed(expert(ExpertSource(source), "tpl"), {plain}));
    }

    void gridColumns_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<int>("columns");
        // A width of zero still gives one column, so the division by the column count in the test
        // is defined.
        QTest::newRow("zero") << 0.0 << 1;
        QTest::newRow("one tile fits") << 380.0 << 1;
        QTest::newRow("just over one tile") << 381.0 << 2;
        // 772 is two tiles of 380 and a gap of 12. One more pixel would stretch the two tiles
        // beyond the limit, so the next row needs a third column.
        QTest::newRow("two tiles and a gap") << 772.0 << 2;
        QTest::newRow("just over two") << 773.0 << 3;
        // Four columns would leave (1600 - 3 * 12) / 4 = 391 for a tile, above 380; five leave
        // (1600 - 4 * 12) / 5 = 310.4.
        QTest::newRow("wide") << 1600.0 << 5;
    }
    void gridColumns()
    {
        QFETCH(qreal, width);
        QFETCH(int, columns);
        const int n = experts_page::gridColumns(width);
        QCOMPARE(n, columns);
        // Every tile stays within the limit.
        QVERIFY((width - experts_page::kTileGap * (n - 1)) / n <= experts_page::kTileMaxWidth);
    }

    void eventTexts_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        // The time is in seconds since 1970 and shown in UTC: 86400 is exactly one day, hence
        // midnight of January 2.
        QTest::newRow("full") << R"({"kind":"tool_call","seq":7,"summary":"读取文件","ts":86400})"
                              << "读取文件" << "tool_call · #7 · 1970-01-02 00:00 (UTC)";
        // A time of 0 is shown as a dash, as if none was given, and not as January 1, 1970.
        QTest::newRow("no summary: kind") << R"({"kind":"turn","seq":2,"ts":0})" << "turn" << "turn · #2 · —";
        // Missing members leave their places empty but keep the separators, so the subtitle has
        // the same three parts for each event.
        QTest::newRow("nothing") << "{}" << "" << " · # · —";
    }
    void eventTexts()
    {
        QFETCH(QString, event);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        const QJsonObject e = json::parseAny(event.toUtf8()).toObject();
        QCOMPARE(conversation_details::eventTitle(e), title);
        QCOMPARE(conversation_details::eventSubtitle(e), subtitle);
    }

    void detailShowsThePayloadIndentedByTwo()
    {
        const QJsonObject withPayload = json::parseAny(R"({"event_id":"e1","payload":{"a":[1,2],"b":"x"}})").toObject();
        // Only the payload is shown when there is one, so the event id must not appear. List
        // elements each take a line of their own.
        QCOMPARE(conversation_details::detailText(withPayload),
                 QString("{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": \"x\"\n}"));
        const QJsonObject without = json::parseAny(R"({"event_id":"e1"})").toObject();
        // Without a payload the whole event is shown instead, so the view is not left empty.
        QCOMPARE(conversation_details::detailText(without), QString("{\n  \"event_id\": \"e1\"\n}"));
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display. A test that
// needs windows or fonts would need QTEST_MAIN instead.
QTEST_GUILESS_MAIN(TestAgentScreens)
#include "tst_agent_screens.moc"
