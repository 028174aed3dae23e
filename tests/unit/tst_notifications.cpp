/*
 * Checks how pushed frames become notifications and how the notification centre stores and counts
 * them. Parsing turns loosely typed JSON into an optional push, empty when the frame does not
 * qualify. The centre holds a limited list, newest first, and a separate unread count. The two can
 * differ, since the count goes on beyond the limit and marking one agent read recomputes it from
 * the stored pushes.
 */
#include "core/json.h"
#include "data/notifications.h"

#include <QtTest>

namespace {
// The agent name stays empty, as the centre tests depend only on agent and text.
DashboardPush push(const QString& agent, const QString& text)
{
    return DashboardPush{agent, text, QString()};
}
}  // namespace

class TestNotifications : public QObject {
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("recognised");
        QTest::addColumn<QString>("agentId");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("agentName");
        // The text is trimmed and the unknown member x is ignored.
        QTest::newRow("full") << QByteArray("{\"type\":\"dashboard_push\",\"text\":\"  hi \",\"agent_id\":\"a1\",\"agent_name\":\"写手\",\"x\":1}")
                              << true << "a1" << "hi" << QString::fromUtf8("写手");
        // Only type and text are required; missing agent fields become empty strings.
        QTest::newRow("no agent") << QByteArray("{\"type\":\"dashboard_push\",\"text\":\"t\"}") << true << "" << "t" << "";
        // Numbers are accepted as text, so 42 and 7 arrive as "42" and "7".
        QTest::newRow("loose types") << QByteArray("{\"type\":\"dashboard_push\",\"text\":42,\"agent_id\":7}") << true << "7" << "42" << "";
        // An ideographic space and a byte order mark count as blank too, so nothing is left of the
        // text and the frame is refused.
        QTest::newRow("blank text") << QByteArray("{\"type\":\"dashboard_push\",\"text\":\" \\u3000\\ufeff \"}") << false << "" << "" << "";
        QTest::newRow("no text") << QByteArray("{\"type\":\"dashboard_push\"}") << false << "" << "" << "";
        QTest::newRow("other type") << QByteArray("{\"type\":\"ping\",\"text\":\"t\"}") << false << "" << "" << "";
        QTest::newRow("no type") << QByteArray("{\"text\":\"t\"}") << false << "" << "" << "";
        // The frame itself must be an object; a fitting object inside an array is not searched
        // for.
        QTest::newRow("array") << QByteArray("[{\"type\":\"dashboard_push\",\"text\":\"t\"}]") << false << "" << "" << "";
        QTest::newRow("string") << QByteArray("\"dashboard_push\"") << false << "" << "" << "";
    }
    void parse()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, recognised);
        QFETCH(QString, agentId);
        QFETCH(QString, text);
        QFETCH(QString, agentName);
        const auto p = DashboardPush::parse(json::parseAny(frame));
        QCOMPARE(p.has_value(), recognised);
        // For a refused frame there is no push to compare, so its three text columns go unused.
        if (p)
            QCOMPARE(*p, (DashboardPush{agentId, text, agentName}));
    }

    void fiftyFirstPushDropsTheOldest()
    {
        NotificationCenter center;
        for (int i = 1; i <= 51; ++i) {
            center.add(push("a", QString::number(i)));
            // Unread grows with every push, also with the 51st, when the list can no longer grow.
            QCOMPARE(center.unread(), qint64(i));
        }
        QCOMPARE(center.items().size(), 50);
        QCOMPARE(center.items().first().text, QString("51"));
        // Push 1 was dropped, so 2 is now the oldest.
        QCOMPARE(center.items().last().text, QString("2"));
        QCOMPARE(center.unread(), qint64(51));
        center.add(push("a", "52"));
        QCOMPARE(center.items().size(), 50);
        QCOMPARE(center.unread(), qint64(52));
    }

    void markAgentReadCountsOtherAgents()
    {
        NotificationCenter center;
        center.add(push("A", "1"));
        center.add(push("A", "2"));
        center.add(push("B", "3"));
        // Starting from zero shows that the next call recounts instead of subtracting.
        center.markAllRead();
        QCOMPARE(center.unread(), qint64(0));
        QCOMPARE(center.items().size(), 3);

        center.markAgentRead("A");
        QCOMPARE(center.unread(), qint64(1));   // B's push, read or not
        center.markAgentRead("C");              // no pushes: unchanged
        QCOMPARE(center.unread(), qint64(1));
        center.markAgentRead("A");
        QCOMPARE(center.unread(), qint64(1));
        // The two pushes from A count again, although everything was marked read before.
        center.markAgentRead("B");
        QCOMPARE(center.unread(), qint64(2));
        QCOMPARE(center.items().size(), 3);
    }

    void markAgentReadWithOnlyThatAgent()
    {
        NotificationCenter center;
        center.add(push("A", "1"));
        center.add(push("A", "2"));
        center.markAgentRead("A");
        QCOMPARE(center.unread(), qint64(0));
        NotificationCenter empty;
        // Neither an empty list nor an empty agent id takes the count below zero.
        empty.markAgentRead("");
        QCOMPARE(empty.unread(), qint64(0));
    }

    void clearAndMarkAllRead()
    {
        NotificationCenter center;
        center.add(push("A", "1"));
        center.add(push("", "2"));
        center.markAllRead();
        QCOMPARE(center.items().size(), 2);
        QCOMPARE(center.unread(), qint64(0));
        // Gives clear() both a stored push and an unread one to remove; marking all read above had
        // kept the items.
        center.add(push("A", "3"));
        center.clear();
        QVERIFY(center.items().isEmpty());
        QCOMPARE(center.unread(), qint64(0));
        QCOMPARE(center.capacity(), 50);
    }
};

QTEST_GUILESS_MAIN(TestNotifications)
#include "tst_notifications.moc"
