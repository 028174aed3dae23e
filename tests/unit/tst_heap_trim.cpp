// The heap trim follows the controller: a trim a while after another
// conversation is opened or a turn ends, one for a burst of such changes,
// none for changes within the same conversation.
#include "data/session_store.h"
#include "state/app_controller.h"
#include "state/heap_trim.h"
#include "support/fakes.h"

#include <QtTest>

namespace {

constexpr int kDelayMs = 30;

// A controller without a network: conversations chosen without an agent
// are opened at once.
class Fixture {
public:
    AppController controller{new PlatformApi(config()),
                             std::make_shared<SecureSessionStore>(std::make_shared<testsupport::FakeSecretBackend>())};
    int trims = 0;
    HeapTrim trim{[this] { ++trims; }, HeapTrim::Settings{kDelayMs}};

    Fixture()
    {
        open(QStringLiteral("th_1"));
        trim.follow(&controller);
    }
    static PlatformApi::Config config()
    {
        PlatformApi::Config c;
        c.baseUrl = QStringLiteral("https://127.0.0.1:9");   // never contacted
        return c;
    }
    void open(const QString& threadId)
    {
        Conversation thread;
        thread.threadId = threadId;
        controller.chooseConversation(thread);
    }
    void setStreaming(bool on) { controller.conversation().turn().setStreaming(on); }
    // Waits past the delay and returns the trims made by then.
    int trimsAfterDelay()
    {
        QTest::qWait(kDelayMs * 4);
        return trims;
    }
};

}  // namespace

class TestHeapTrim : public QObject {
    Q_OBJECT

private slots:
    void trimsAfterLeavingAConversation()
    {
        Fixture f;
        QCOMPARE(f.trimsAfterDelay(), 0);
        f.open(QStringLiteral("th_2"));
        QCOMPARE(f.controller.threadId(), QStringLiteral("th_2"));
        QVERIFY(f.trim.pending());
        QCOMPARE(f.trims, 0);   // not before the delay: the views let go later
        QCOMPARE(f.trimsAfterDelay(), 1);

        // The same conversation again, or a list refresh: nothing was let go.
        f.open(QStringLiteral("th_2"));
        emit f.controller.conversationsChanged();
        QVERIFY(!f.trim.pending());
        QCOMPARE(f.trimsAfterDelay(), 1);
    }

    void trimsOnceAfterATurnEnds()
    {
        Fixture f;
        f.setStreaming(true);
        QTRY_VERIFY(f.controller.streaming());
        QCOMPARE(f.trimsAfterDelay(), 0);
        f.setStreaming(false);
        QTRY_VERIFY(!f.controller.streaming());
        QCOMPARE(f.trimsAfterDelay(), 1);
        // Other changes of the turn (the composer) do not trim.
        emit f.controller.turnChanged();
        QCOMPARE(f.trimsAfterDelay(), 1);
    }

    void aBurstOfChangesTrimsOnce()
    {
        Fixture f;
        f.setStreaming(true);
        QTRY_VERIFY(f.controller.streaming());
        f.setStreaming(false);
        f.open(QStringLiteral("th_2"));
        f.trim.request();
        f.open(QStringLiteral("th_3"));
        QCOMPARE(f.trimsAfterDelay(), 1);
    }
};

QTEST_GUILESS_MAIN(TestHeapTrim)
#include "tst_heap_trim.moc"
