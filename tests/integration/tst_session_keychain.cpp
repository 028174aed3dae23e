// The stored session in the real Secret Service: "stay signed in" puts the
// token into the keyring, and a new controller restores it straight into the
// workspace. Runs under a D-Bus session with an unlocked keyring
// (QTKEYCHAIN_BACKEND=libsecret), as scripts/test provides.
#include "platform/keychain_backend.h"
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/signed_in.h"
#include "support/standin.h"

#include <QtTest>

using testsupport::await;
using namespace std::chrono_literals;

class TestSessionKeychain : public QObject {
    Q_OBJECT

    testsupport::Standin standin;
    std::shared_ptr<KeychainBackend> keyring = std::make_shared<KeychainBackend>();

    std::unique_ptr<AppController> make()
    {
        return testsupport::makeController(standin.apiConfig(), keyring);
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a D-Bus session with a Secret Service (run through scripts/test)");
        QVERIFY2(standin.start(), qPrintable(standin.error()));
        // Clearing first removes a token left by an aborted run. The probe then writes and removes
        // an entry, so an unusable service stops the run here with its own message instead of
        // failing a later test.
        try {
            await(SecureSessionStore(keyring).clear());
            await(keyring->write(QStringLiteral("tessaly.test.probe"), QStringLiteral("probe")));
            await(keyring->remove(QStringLiteral("tessaly.test.probe")));
        } catch (const std::exception &e) {
            QFAIL(qPrintable(QStringLiteral("the Secret Service is not usable: %1").arg(QString::fromUtf8(e.what()))));
        }
    }
    void cleanupTestCase()
    {
        // QtTest calls this slot even after initTestCase has skipped, so the bus check is
        // repeated.
        if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            await(SecureSessionStore(keyring).clear());
    }

    void backendRoundTrip()
    {
        const QString key = QStringLiteral("tessaly.test.round-trip");
        // An entry left by an aborted run would break the empty read that follows.
        await(keyring->remove(key));
        QCOMPARE(await(keyring->read(key)), std::nullopt);
        await(keyring->write(key, QStringLiteral("wert-值")));
        QCOMPARE(await(keyring->read(key)), std::optional<QString>(QStringLiteral("wert-值")));
        await(keyring->remove(key));
        await(keyring->remove(key));   // deleting a missing entry succeeds
        QCOMPARE(await(keyring->read(key)), std::nullopt);
    }

    void staySignedInRestoresTheSession()
    {
        QString token;
        {
            // The block ends this controller's life before the next one is made.
            auto first = make();
            await(first->login(QStringLiteral("demo"), QStringLiteral("demo1234"), true));
            QCOMPARE(first->phase(), SessionPhase::workspace);
            QVERIFY(!first->notice());
            token = *first->api()->token();
            QCOMPARE(await(keyring->read(SecureSessionStore::kTokenKey)), std::optional<QString>(token));
        }
        auto restored = make();
        QList<SessionPhase> phases;
        connect(restored.get(), &AppController::changed, this, [&] {
            // changed can fire repeatedly within one phase; only transitions are recorded.
            if (phases.isEmpty() || phases.last() != restored->phase())
                phases << restored->phase();
        });
        await(restored->start());
        // The exact list also rules out detours: passing through any other phase would add an
        // entry.
        QCOMPARE(phases, (QList<SessionPhase>{SessionPhase::starting, SessionPhase::connecting, SessionPhase::workspace}));
        QCOMPARE(restored->userName(), QStringLiteral("demo"));

        // Signing out deletes the stored token.
        restored->logout();
        // logout() is not awaited, so each poll reads the keyring afresh.
        QTRY_COMPARE_WITH_TIMEOUT(await(keyring->read(SecureSessionStore::kTokenKey)), std::nullopt, 5000);
    }
};

QTEST_MAIN(TestSessionKeychain)
#include "tst_session_keychain.moc"
