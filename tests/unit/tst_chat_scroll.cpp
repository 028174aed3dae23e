// The chat screen's scrolling rules without a window: the back-to-bottom chip
// (80 vs 80.5), following the end (180) and scrolling away from it (24), the
// repeated jumps after the first frame, a new conversation and a content
// change, the load-older anchor (12 frames, growth above 0.5), and the
// approval area's height.
#include "data/models.h"
#include "ui/chat/chat_scroll.h"

#include <QtTest>

namespace {

using Metrics = ChatScroll::Metrics;

Metrics at(qreal distance, qreal maxExtent = 5000)
{
    return Metrics{true, maxExtent, maxExtent - distance};
}

// Draws frames until nothing waits (at most `limit`), counting the jumps.
int drainJumps(ChatScroll& s, const Metrics& m = at(0), int limit = 100)
{
    int jumps = 0;
    for (int i = 0; i < limit && s.wantsFrame(); ++i)
        jumps += s.frameDrawn(true, m).jumpsToEnd;
    return jumps;
}

// A scroll state after its first frames, following the end of "a/t".
ChatScroll settled()
{
    ChatScroll s;
    s.setMetrics(at(0));
    s.notified("a/t", 10);
    s.firstFrame();
    drainJumps(s);
    return s;
}

}  // namespace

class TestChatScroll : public QObject {
    Q_OBJECT
private slots:
    void chipThreshold_data()
    {
        QTest::addColumn<qreal>("distance");
        QTest::addColumn<bool>("chip");
        QTest::newRow("at the end") << qreal(0) << false;
        QTest::newRow("exactly 80") << qreal(80) << false;
        QTest::newRow("80.5") << qreal(80.5) << true;
        QTest::newRow("far") << qreal(3000) << true;
    }
    void chipThreshold()
    {
        QFETCH(qreal, distance);
        QFETCH(bool, chip);
        ChatScroll s = settled();
        QCOMPARE(s.scrolled(at(distance), false), chip);
        QCOMPARE(s.showBackToBottom(), chip);
        // The same state again is no change (the page is not rebuilt).
        QVERIFY(!s.scrolled(at(distance), false));
        // Past the end (overscroll) counts as the end.
        QCOMPARE(s.scrolled(Metrics{true, 100, 120}, false), chip);
        QCOMPARE(s.showBackToBottom(), false);
    }

    // The chip follows the list's metrics without a scroll too: a list that
    // got shorter (the history reloaded after the reply) with its end in
    // view shows no chip, and one that grew away from the view shows it.
    void chipFollowsTheListWithoutAScroll()
    {
        ChatScroll s = settled();
        QVERIFY(s.scrolled(at(600), false));
        QVERIFY(s.showBackToBottom());
        QVERIFY(s.setMetrics(Metrics{true, 300, 300}));
        QVERIFY(!s.showBackToBottom());
        QVERIFY(!s.setMetrics(Metrics{true, 380, 300}));
        QVERIFY(s.setMetrics(Metrics{true, 381, 300}));
        QVERIFY(s.showBackToBottom());
    }

    void scrollingAway_data()
    {
        QTest::addColumn<qreal>("distance");
        QTest::addColumn<bool>("byUser");
        QTest::addColumn<bool>("sticks");
        QTest::newRow("user, 24") << qreal(24) << true << true;
        QTest::newRow("user, 24.5") << qreal(24.5) << true << false;
        QTest::newRow("user, 300") << qreal(300) << true << false;
        QTest::newRow("program, 300") << qreal(300) << false << true;
    }
    void scrollingAway()
    {
        QFETCH(qreal, distance);
        QFETCH(bool, byUser);
        QFETCH(bool, sticks);
        ChatScroll s = settled();
        s.notified("a/t", 20);   // a jump chain with frames to repeat
        QVERIFY(s.scrollFrames() > 0);
        QVERIFY(s.jumpPending());
        s.scrolled(at(distance), byUser);
        QCOMPARE(s.stickToBottom(), sticks);
        QCOMPARE(s.scrollFrames() == 0, !sticks);
        // The jump already waiting for the next frame goes too: the person's
        // scroll is not taken back to the end after it.
        QCOMPARE(s.jumpPending(), sticks);
        QCOMPARE(drainJumps(s, at(distance)) > 0, sticks);
    }

    void firstFrameJumpsNineTimes()
    {
        ChatScroll s;
        s.firstFrame();
        QVERIFY(s.wantsFrame());
        QVERIFY(s.jumpPending());
        // Frame 1 turns following on; the jump runs after frame 2 and after each of the next 8.
        QCOMPARE(s.frameDrawn(true, at(0)).jumpsToEnd, 0);
        QVERIFY(s.stickToBottom());
        QCOMPARE(s.scrollFrames(), ChatScroll::kFirstFrames);
        QCOMPARE(drainJumps(s), 9);
        QVERIFY(!s.wantsFrame());
    }

    void aPageNoLongerShownDoesNothing()
    {
        ChatScroll s;
        s.firstFrame();
        const ChatScroll::FrameActions a = s.frameDrawn(false, at(0));
        QCOMPARE(a.jumpsToEnd, 0);
        QVERIFY(!s.wantsFrame());
    }

    void newConversationJumpsElevenTimes()
    {
        ChatScroll s = settled();
        s.scrolled(at(600), true);
        QVERIFY(!s.stickToBottom());
        s.setMetrics(at(600));
        // Another conversation: following is back on; its first content
        // change jumps after the next frame and after each of the 10 after it.
        s.notified("a/other", 10);
        QVERIFY(s.stickToBottom());
        QCOMPARE(s.scrollFrames(), ChatScroll::kNewConversationFrames);
        QVERIFY(!s.wantsFrame());   // the same content: nothing to follow yet
        s.notified("a/other", 42);
        QCOMPARE(drainJumps(s), 11);
    }

    void followingWhileStreaming()
    {
        ChatScroll s = settled();
        // The person drags 300 up: growing text leaves the list where it is.
        s.scrolled(at(300), true);
        s.setMetrics(at(300));
        s.notified("a/t", 11);
        s.notified("a/t", 12);
        QVERIFY(!s.wantsFrame());
        // Back within 180 of the end (by the wheel): the next growth jumps,
        // after the next frame and each of the two after it.
        s.scrolled(at(179.5), false);
        s.notified("a/t", 13);
        QCOMPARE(s.scrollFrames(), ChatScroll::kGrowthFrames);
        QCOMPARE(drainJumps(s), 3);
        // At exactly 180 the list is not near the end.
        s.scrolled(at(180), true);
        s.notified("a/t", 14);
        QVERIFY(!s.wantsFrame());
        // A change of tool runs or flags alone (same signature) never jumps.
        s.setMetrics(at(0));
        s.notified("a/t", 14);
        QVERIFY(!s.wantsFrame());
    }

    void wordsWithoutFramesKeepOneJumpWaiting()
    {
        // A reply streams while no frame is drawn (the window is hidden):
        // the jumps do not pile up with the words. The first frame jumps
        // once, then each of the growth frames after it.
        ChatScroll s = settled();
        for (int word = 1; word <= 1000; ++word)
            s.notified("a/t", 10 + word);
        QCOMPARE(drainJumps(s), 1 + ChatScroll::kGrowthFrames);
        QVERIFY(!s.wantsFrame());
    }

    void notAttachedCountsAsNearTheEnd()
    {
        ChatScroll s = settled();
        s.scrolled(at(900), true);
        s.setMetrics(Metrics{});
        s.notified("a/t", 99);
        QCOMPARE(drainJumps(s, Metrics{}), 0);   // jumps need an attached list
        QCOMPARE(s.scrollFrames(), 0);
    }

    void chipJumpKeepsFollowingAsItIs()
    {
        ChatScroll s = settled();
        s.scrolled(at(900), true);
        QVERIFY(!s.stickToBottom());
        s.scrollToBottom();
        QCOMPARE(drainJumps(s), 1);
        QVERIFY(!s.stickToBottom());
    }

    void loadOlderWhileBusyDoesNothing()
    {
        ChatScroll s = settled();
        QVERIFY(!s.loadOlder(true, Metrics{true, 400, 0}));
        QVERIFY(s.stickToBottom());
        QCOMPARE(s.anchorFrames(), 0);
    }

    void anchorKeepsTheViewportStill()
    {
        ChatScroll s = settled();
        QVERIFY(s.loadOlder(false, Metrics{true, 400, 30}));
        QVERIFY(!s.stickToBottom());
        QCOMPARE(s.scrollFrames(), 0);
        QCOMPARE(s.anchorFrames(), ChatScroll::kAnchorFrames);

        // Growth of 0.5 is ignored.
        QVERIFY(!s.frameDrawn(true, Metrics{true, 400.5, 30}).jumpTo);
        // The older page arrives: the offset grows by the same amount.
        std::optional<qreal> jump = s.frameDrawn(true, Metrics{true, 1600, 30}).jumpTo;
        QVERIFY(jump);
        QCOMPARE(*jump, qreal(1230));
        // Notifications during the anchor never jump to the end.
        s.notified("a/t", 500);
        QVERIFY(!s.jumpPending());
        int frames = 2;
        while (s.wantsFrame()) {
            const ChatScroll::FrameActions a = s.frameDrawn(true, Metrics{true, 1600, 1230});
            QCOMPARE(a.jumpsToEnd, 0);
            QCOMPARE(*a.jumpTo, qreal(1230));
            ++frames;
        }
        QCOMPARE(frames, ChatScroll::kAnchorFrames);
        QCOMPARE(s.anchorFrames(), 0);
        QVERIFY(!s.anchorExtent());
        QVERIFY(!s.anchorPixels());
        // After the anchor a growth near the end follows again.
        s.setMetrics(at(0));
        s.notified("a/t", 600);
        QVERIFY(s.jumpPending());
    }

    void anchorJumpIsClamped()
    {
        ChatScroll s = settled();
        // Taken while the list was pulled past its end.
        s.loadOlder(false, Metrics{true, 400, 420});
        const std::optional<qreal> jump = s.frameDrawn(true, Metrics{true, 500, 0}).jumpTo;
        QVERIFY(jump);
        QCOMPARE(*jump, qreal(500));
        ChatScroll t = settled();
        t.loadOlder(false, Metrics{true, 400, 380});
        // The anchored extent shrank: nothing moves.
        QVERIFY(!t.frameDrawn(true, Metrics{true, 300, 0}).jumpTo);
    }

    void detachedListGetsNoAnchor()
    {
        ChatScroll s = settled();
        QVERIFY(s.loadOlder(false, Metrics{}));
        QCOMPARE(s.anchorFrames(), 0);
        QVERIFY(!s.wantsFrame());
    }

    void approvalArea_data()
    {
        QTest::addColumn<qreal>("window");
        QTest::addColumn<qreal>("height");
        QTest::newRow("400") << qreal(400) << qreal(240);
        QTest::newRow("800") << qreal(800) << qreal(360);
        QTest::newRow("1200") << qreal(1200) << qreal(460);
        QTest::newRow("600") << qreal(600) << qreal(270);
    }
    void approvalArea()
    {
        QFETCH(qreal, window);
        QFETCH(qreal, height);
        QCOMPARE(chat::approvalAreaMaxHeight(window), height);
    }

    void keyAndSignature()
    {
        QCOMPARE(chat::conversationKey(std::nullopt, std::nullopt), QString("null/null"));
        Agent agent;
        agent.agentId = "ag";
        Conversation thread;
        thread.threadId = "th";
        QCOMPARE(chat::conversationKey(agent, std::nullopt), QString("ag/null"));
        QCOMPARE(chat::conversationKey(agent, thread), QString("ag/th"));

        ChatMessage a("1", "user");
        a.text = "hello";
        ChatMessage b("2", "assistant");
        b.reasoning = "hm";
        b.toolRuns << ToolRun{};
        QCOMPARE(chat::contentSignature({}), qint64(0));
        QCOMPARE(chat::contentSignature({a, b}), qint64(5 + 1 + 2 + 1));
    }
};

QTEST_APPLESS_MAIN(TestChatScroll)
#include "tst_chat_scroll.moc"
