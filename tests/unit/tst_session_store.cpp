/*
 * Checks SecureSessionStore against replaceable secret backends: a token can be written, read back
 * and cleared, a write succeeds only if the value read afterwards matches, and backend failures
 * reach the caller. Each test gives the store its own backend through a shared pointer and runs
 * the store's coroutines to their end with await, or with failureOf where the error text matters.
 * Tests that keep the pointer use it to set faults or inspect what was stored.
 */
#include "data/session_store.h"
#include "support/async_wait.h"
#include "support/fakes.h"

#include <QtTest>

#include <qcoro/qcorotask.h>

using testsupport::await;

namespace {
QString failureOf(QCoro::Task<void> task)
{
    // QCoro tasks can be moved but not copied, hence the move; a task that succeeds gives an empty
    // string.
    return testsupport::whatOf(testsupport::failureOf(std::move(task)));
}
}  // namespace

class TestSessionStore : public QObject {
    Q_OBJECT
private slots:
    void writeReadClear()
    {
        auto backend = std::make_shared<testsupport::FakeSecretBackend>();
        SecureSessionStore store(backend);
        QCOMPARE(await(store.read()), std::nullopt);

        await(store.writeToken(QStringLiteral("tok-1")));
        QCOMPARE(backend->values.value(QStringLiteral("orvanta.native.access-token")), QStringLiteral("tok-1"));
        QCOMPARE(await(store.read()), std::optional<QString>(QStringLiteral("tok-1")));

        await(store.clear());
        QCOMPARE(await(store.read()), std::nullopt);
        // Clearing an entry that is gone still succeeds.
        QCOMPARE(failureOf(store.clear()), QString());
        // Both clear() calls reach the backend, the second one although the entry is already gone.
        QCOMPARE(backend->removes, 2);
    }

    void writeIsVerified_data()
    {
        QTest::addColumn<bool>("corrupt");
        QTest::addColumn<bool>("failWrite");
        QTest::addColumn<QString>("failure");
        QTest::newRow("other value read back") << true << false << "Secure storage did not persist the session";
        QTest::newRow("storage failure propagates") << false << true << "fake write failure";
    }
    void writeIsVerified()
    {
        QFETCH(bool, corrupt);
        QFETCH(bool, failWrite);
        QFETCH(QString, failure);
        auto backend = std::make_shared<testsupport::FakeSecretBackend>();
        if (corrupt)
            backend->corruptWritesTo = QStringLiteral("something else");
        backend->failWrites = failWrite;
        SecureSessionStore store(backend);
        QCOMPARE(failureOf(store.writeToken(QStringLiteral("tok"))), failure);
    }

    void entryRemovedBehindOurBackIsNotPersisted()
    {
        // A storage that accepts the write but keeps nothing.
        class ForgetfulBackend final : public platform::SecretBackend {
        public:
            // Reading back finds no entry at all, which must fail the write just as a wrong value
            // does.
            QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
            QCoro::Task<void> write(QString, QString) override { co_return; }
            QCoro::Task<void> remove(QString) override { co_return; }
        };
        SecureSessionStore store(std::make_shared<ForgetfulBackend>());
        QCOMPARE(failureOf(store.writeToken(QStringLiteral("tok"))),
                 QStringLiteral("Secure storage did not persist the session"));
    }

    void readFailurePropagates()
    {
        auto backend = std::make_shared<testsupport::FakeSecretBackend>();
        backend->failReads = true;
        SecureSessionStore store(backend);
        // A failed read must not look like std::nullopt, which stands for no stored token.
        QVERIFY_THROWS_EXCEPTION(platform::SecretStoreError, await(store.read()));
    }
};

QTEST_GUILESS_MAIN(TestSessionStore)
#include "tst_session_store.moc"
