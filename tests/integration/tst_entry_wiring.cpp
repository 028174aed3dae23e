// The root object wired to the application controller against the stand-in,
// as the entry point wires them: the screen of each session phase with its
// model, signing in through the sign-in screen's model, expiry, the
// connection screen's two ways out, the profile language and disposal.
#include "core/i18n.h"
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fakes.h"
#include "support/signed_in.h"
#include "support/standin.h"
#include "ui/shell/connection_screen.h"
#include "ui/shell/login.h"
#include "ui/shell/orvanta_app.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using testsupport::await;
using namespace std::chrono_literals;

namespace {

// Serves both as the message of the scripted 503 and as the text expected from the controller and
// the connection model, so equal values show that the server's message reaches the screen
// unchanged.
const QString kMaintenance = QStringLiteral("服务维护中，请稍后再试。");

// The entry point's objects over the stand-in and fake stores.
struct Root {
    // Members are destroyed in reverse order, so clock, prefs and secrets outlive the controller
    // and the root object that are built on them. Keep the two unique_ptrs last.
    testsupport::FakeClock clock;
    testsupport::FakePreferenceStore prefs;
    // Shared with the controller, so a test can put a token into the map before startSession() and
    // look at what is left in it afterwards.
    std::shared_ptr<testsupport::FakeSecretBackend> secrets = std::make_shared<testsupport::FakeSecretBackend>();
    std::unique_ptr<AppController> controller;
    std::unique_ptr<OrvantaApp> app;

    // Builds and attaches but does not start the session: a test first seeds the token, scripts
    // answers or sets up spies, then calls startSession() itself or through reachSignIn().
    explicit Root(testsupport::Standin& standin, const QString& environmentLocale = QString())
    {
        PlatformApi::Config config = standin.apiConfig();
        // A small unit keeps repeated requests well inside the waits of the tests.
        config.timing.retryUnit = 10ms;
        config.timing.socketClose = 1000ms;
        controller = testsupport::makeController(config, secrets);
        OrvantaAppSettings settings;
        settings.environmentLocale = environmentLocale;
        settings.mobileLayout = false;
        app = std::make_unique<OrvantaApp>(&prefs, OrvantaApp::ProfileLocale(), settings);
        // Passes a raw pointer: Root stays the owner of the controller and must keep it alive for
        // as long as the root object uses it.
        app->attachController(controller.get(), clock, nullptr);
    }
    ~Root()
    {
        // The root object goes first because it was given the raw pointer to the controller; the
        // other order would leave it pointing at a deleted object.
        app.reset();
        controller.reset();
    }

    // A missing key gives an empty string, just as an empty stored value would. Tests that mean
    // "no token is kept" therefore ask the map with contains().
    QString storedToken() const { return secrets->values.value(SecureSessionStore::kTokenKey); }
    bool onScreen(const QString& name) const { return app->screenName() == name; }
    // Gives null on a screen without a "model" property; the workspace, for one, is handed
    // "controller" and "app" instead.
    QObject* shownModel() const { return app->screenProperties().value("model").value<QObject*>(); }

    // Starts with no stored token and waits for the sign-in screen.
    bool reachSignIn()
    {
        app->startSession();
        // Spins the event loop for up to 10 s and asks for the screen name and the model together,
        // so callers can use loginModel() at once when this returns true.
        return QTest::qWaitFor([this] { return onScreen("LoginPage") && app->loginModel(); }, 10000);
    }
    // Signs in as a person does: the sign-in screen's fields and its button.
    void signInAsDemo()
    {
        // QVERIFY leaves the function with a plain return, which is why this helper is void while
        // reachSignIn() reports through a bool.
        QVERIFY(reachSignIn());
        LoginModel* model = app->loginModel();
        // The options come in by their own requests; waiting for them here keeps their answers
        // from mixing with the sign-in that follows.
        QTRY_VERIFY(model->optionsLoaded());
        model->setAccount("demo");
        model->setPassword("demo1234");
        // Runs the whole submission to its end, so the phase can be compared directly on the next
        // line instead of being polled.
        await(model->submitTask());
        QCOMPARE(controller->phase(), SessionPhase::workspace);
    }
};

}  // namespace

class TestEntryWiring : public QObject {
    Q_OBJECT

    testsupport::Standin standin;

    // The close code the client sent on the notification socket (-1: not closed).
    int notificationCloseCode()
    {
        // Takes the first close event logged for the notification socket. A close without a
        // numeric code also reads as -1, so only a real code can satisfy a caller that waits for
        // one.
        for (const QJsonValue& f : standin.frameLog()) {
            if (f["socket"].toString() == "notifications" && f["event"].toString() == "close")
                return f["close_code"].toInt(-1);
        }
        return -1;
    }

private slots:
    // A failure in initTestCase makes Qt Test skip the test functions, so none of them runs
    // against a server that did not start.
    void initTestCase() { QVERIFY2(standin.start(), qPrintable(standin.error())); }
    void init()
    {
        standin.reset();
        // The language lives in a singleton that outlasts each Root. Without this line a row that
        // ends in English would carry over into the next test, where Chinese texts are expected.
        L10n::instance()->setLanguage("zh");
    }

    void withoutStoredTokenTheSignInScreenShows()
    {
        Root root(standin);
        // Before the start: the connection screen with its model.
        QVERIFY(root.onScreen("ConnectionPage"));
        QVERIFY(root.app->connectionModel());
        // The model handed to QML and the one returned by the accessor must be the same object, or
        // the screen would show one state while code changes another.
        QCOMPARE(root.shownModel(), root.app->connectionModel());
        QVERIFY(root.app->screenSource().toString().endsWith("/ui/shell/ConnectionPage.qml"));
        QCOMPARE(root.app->controller(), root.controller.get());

        // Made before the start, so the count covers the whole way from the connection screen to
        // the sign-in screen; that way is exactly one rebuild.
        QSignalSpy rebuilt(root.app.get(), &OrvantaApp::screenContentChanged);
        QVERIFY(root.reachSignIn());
        QCOMPARE(root.controller->phase(), SessionPhase::login);
        QVERIFY(root.controller->errorText().isEmpty());
        QCOMPARE(rebuilt.count(), 1);
        // Only the model of the shown screen exists: leaving the connection screen makes its
        // accessor return null.
        QVERIFY(!root.app->connectionModel());
        QCOMPARE(root.shownModel(), root.app->loginModel());
        QVERIFY(root.app->screenSource().toString().endsWith("/ui/shell/LoginPage.qml"));
        // An empty key means that nobody is signed in; after signing in it is the user's id as
        // text.
        QCOMPARE(root.app->userKey(), QString());

        // The login options come from the server through the controller's client.
        LoginModel* model = root.app->loginModel();
        QTRY_VERIFY(model->optionsLoaded());
        QVERIFY(model->phoneConfigured());
        QVERIFY(!model->needsSlider());
        // One request each shows that showing the screen and loading its model do not ask for the
        // same options twice.
        QCOMPARE(standin.requestsTo("GET", "/api/auth/captcha").size(), 1);
        QCOMPARE(standin.requestsTo("GET", "/api/auth/phone/status").size(), 1);
        // A second start request does nothing.
        root.app->startSession();
        // The absence of a change has no signal to wait for, so the event loop gets a fixed 50 ms
        // in which a second start could have shown itself.
        QTest::qWait(50);
        QCOMPARE(rebuilt.count(), 1);
    }

    void signingInReachesTheWorkspace()
    {
        Root root(standin);
        // Both spies exist before the sign-in begins, so the single user change below is counted
        // over the complete path from start to workspace.
        QSignalSpy users(root.app.get(), &OrvantaApp::signedInUserChanged);
        QSignalSpy rebuilt(root.app.get(), &OrvantaApp::screenContentChanged);
        root.signInAsDemo();
        QVERIFY(root.onScreen("Workspace"));
        QCOMPARE(root.app->userKey(), QString::number(root.controller->user()->id));
        QCOMPARE(users.count(), 1);
        QVERIFY(!root.app->loginModel());
        QVERIFY(!root.controller->busy());
        // The token kept in the secret store is the very one the client sends. This holds with the
        // model's initial setting; the phone test turns keeping off and finds nothing stored.
        QCOMPARE(root.storedToken(), *root.controller->api()->token());

        // The workspace frame gets the controller and the root object; it is
        // built once, however many notifications the loading sends.
        const QVariantMap properties = root.app->screenProperties();
        QCOMPARE(properties.value("controller").value<QObject*>(), root.controller.get());
        QCOMPARE(properties.value("app").value<QObject*>(), root.app.get());
        // Compares two conditions rather than a fixed path: the source is empty exactly when
        // Workspace.qml is not among the compiled resources, so the check holds whether or not the
        // binary contains it.
        QCOMPARE(root.app->screenSource().isEmpty(), !QFile::exists(":/qt/qml/TessalyAi/ui/shell/Workspace.qml"));
        // Taken after the sign-in as a baseline, so that only rebuilds caused by the two refreshes
        // below would count.
        const int builds = rebuilt.count();
        await(root.controller->refreshAgents());
        await(root.controller->refreshIdentity());
        QCOMPARE(rebuilt.count(), builds);
        QCOMPARE(users.count(), 1);
    }

    void wrongPasswordStaysOnTheSameSignInScreen()
    {
        Root root(standin);
        QVERIFY(root.reachSignIn());
        // Kept as a pointer to compare later: a rebuilt sign-in screen would bring a new model and
        // lose the typed account.
        LoginModel* model = root.app->loginModel();
        model->setAccount("demo");
        model->setPassword("wrong");
        await(model->submitTask());
        QVERIFY(root.onScreen("LoginPage"));
        QCOMPARE(root.app->loginModel(), model);   // the same state: the fields stay
        QCOMPARE(model->error(), AppController::kWrongPasswordText);
        QCOMPARE(model->account(), QString("demo"));
        // The model must leave its busy state after a refusal as well, or the person could not try
        // again.
        QVERIFY(!model->busy());
    }

    void phoneCodeSignInThroughTheScreen()
    {
        Root root(standin);
        QVERIFY(root.reachSignIn());
        LoginModel* model = root.app->loginModel();
        QTRY_VERIFY(model->optionsLoaded());
        model->toggleMode();
        // The surrounding blanks are part of the test: the number must still be accepted, which
        // the empty localError() below shows.
        model->setPhone(" 13800001234 ");
        await(model->sendCodeTask());
        QCOMPARE(model->localError(), QString());
        QVERIFY(model->phoneChallenge().hasChallenge());
        // The label starts its countdown at 60 once the code has been sent; until then no
        // challenge exists for the code to belong to.
        QCOMPARE(model->codeButtonLabel(), QString("60s 后重发"));
        model->setCode("123456");
        // Has to be set before submitting, since it decides whether the token is written to the
        // secret store.
        model->setKeepSignedIn(false);
        await(model->submitTask());
        QCOMPARE(root.controller->phase(), SessionPhase::workspace);
        QVERIFY(root.onScreen("Workspace"));
        // Asks for the key itself, because storedToken() could not tell an absent token from an
        // empty one.
        QVERIFY(!root.secrets->values.contains(SecureSessionStore::kTokenKey));
    }

    void expiredSessionReturnsToSignInWithTheExpiredText()
    {
        Root root(standin);
        root.signInAsDemo();
        const QString token = *root.controller->api()->token();
        // Created after the sign-in, so the one change counted below is the user going away.
        QSignalSpy users(root.app.get(), &OrvantaApp::signedInUserChanged);
        // Revokes on the server only. The client still believes in its session until the next
        // request, here refreshIdentity(), is turned down.
        standin.control("POST", "/_standin/token", QJsonObject{{"username", "demo"}, {"revoke", token}});

        await(root.controller->refreshIdentity());
        QCOMPARE(root.controller->phase(), SessionPhase::login);
        QVERIFY(root.onScreen("LoginPage"));
        QCOMPARE(users.count(), 1);
        QCOMPARE(root.app->userKey(), QString());
        // A fresh sign-in screen that shows why.
        LoginModel* model = root.app->loginModel();
        QVERIFY(model);
        QCOMPARE(model->error(), AppController::kExpiredText);
        // The account typed as "demo" earlier is gone, which shows that this is a new model and
        // not the one used to sign in.
        QCOMPARE(model->account(), QString());
        // Polled because the removal from the store may finish after the phase has already
        // changed.
        QTRY_VERIFY(!root.secrets->values.contains(SecureSessionStore::kTokenKey));

        // Its strip's close button clears the text.
        model->clearError();
        QCOMPARE(model->error(), QString());
    }

    void connectionFailureOffersReconnectAndSwitchAccount_data()
    {
        // The three rows share the failed start and part afterwards: reconnecting succeeds, the
        // account is switched, or the second attempt fails like the first.
        QTest::addColumn<QString>("choice");
        QTest::newRow("重新连接") << "reconnect";
        QTest::newRow("切换账号") << "switch";
        QTest::newRow("fails again") << "again";
    }
    void connectionFailureOffersReconnectAndSwitchAccount()
    {
        QFETCH(QString, choice);
        Root root(standin);
        // The token is a valid one, so the start goes past the sign-in screen and only the
        // scripted 503 keeps it from succeeding.
        const QJsonValue issued = standin.control("POST", "/_standin/token", QJsonObject{{"username", "demo"}});
        root.secrets->values.insert(SecureSessionStore::kTokenKey, issued["token"].toString());
        const QJsonObject failure{{"status", 503}, {"json", QJsonObject{{"message", kMaintenance}}}};
        standin.script("GET", "/api/auth/me", choice == "again" ? QJsonArray{failure, failure} : QJsonArray{failure});

        QSignalSpy rebuilt(root.app.get(), &OrvantaApp::screenContentChanged);
        root.app->startSession();
        QTRY_COMPARE(root.controller->errorText(), kMaintenance);
        // A failed start stays in the connecting phase. The error text alone turns the screen from
        // waiting to offering its two buttons.
        QCOMPARE(root.controller->phase(), SessionPhase::connecting);
        QVERIFY(root.onScreen("ConnectionPage"));
        // Starting and connecting share the connection screen: it is not rebuilt.
        QCOMPARE(rebuilt.count(), 0);
        ConnectionModel* model = root.app->connectionModel();
        QVERIFY(model);
        QVERIFY(model->failed());
        QCOMPARE(model->error(), kMaintenance);

        if (choice == "switch") {
            // The screen changes within this call, so it is checked directly; clearing the stored
            // token and telling the server go on in the background and are polled.
            model->switchAccount();
            QVERIFY(root.onScreen("LoginPage"));
            QVERIFY(root.app->loginModel());
            // No error follows to the sign-in screen.
            QCOMPARE(root.app->loginModel()->error(), QString());
            QTRY_VERIFY(!root.secrets->values.contains(SecureSessionStore::kTokenKey));
            QTRY_COMPARE(standin.requestsTo("POST", "/api/auth/logout").size(), 1);
            return;
        }

        QSignalSpy changes(model, &ConnectionModel::changed);
        // A QCoro task starts running when it is called, up to its first suspension. That makes
        // the state during the attempt visible before it is awaited.
        QCoro::Task<void> attempt = model->reconnectTask();
        // The buttons go at once.
        QVERIFY(!model->failed());
        QVERIFY(changes.count() >= 1);
        // The task is move-only, so the running attempt is handed over to await().
        await(std::move(attempt));
        if (choice == "again") {
            QVERIFY(root.onScreen("ConnectionPage"));
            // A second failure reuses the model: the screen is not rebuilt and the buttons return
            // on the same object.
            QCOMPARE(root.app->connectionModel(), model);
            QVERIFY(model->failed());
            QCOMPARE(model->error(), kMaintenance);
            return;
        }
        QCOMPARE(root.controller->phase(), SessionPhase::workspace);
        QVERIFY(root.onScreen("Workspace"));
        QCOMPARE(root.controller->userName(), QString("demo"));
        QVERIFY(!root.app->connectionModel());
    }

    void profileLanguageUnderTheEnvironment_data()
    {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<bool>("english");
        // Each row pairs the environment's locale with the language expected after the profile has
        // been set to "en". An empty environment leaves the choice to the profile, "zh" overrides
        // it, and upper-case "EN" does not count as a locale.
        QTest::newRow("profile en") << "" << true;
        QTest::newRow("TS_LOCALE zh over profile en") << "zh" << false;
        QTest::newRow("TS_LOCALE EN ignored") << "EN" << true;
    }
    void profileLanguageUnderTheEnvironment()
    {
        QFETCH(QString, environment);
        QFETCH(bool, english);
        Root root(standin, environment);
        root.signInAsDemo();
        // Signing in leaves the interface Chinese, so a later switch to English can only come from
        // the profile update.
        QVERIFY(!L10n::instance()->isEnglish());
        // Changes the profile on the server only; the refresh after it brings the new locale to
        // the controller and from there to the language.
        await(root.controller->api()->updateProfile("en"));
        await(root.controller->refreshIdentity());
        QCOMPARE(root.controller->user()->locale, QString("en"));
        QCOMPARE(L10n::instance()->isEnglish(), english);
        // The kept choice follows the profile whatever the environment says.
        QCOMPARE(root.prefs.values.value("locale").toString(), QString("en"));

        // Signed out, the kept choice stays.
        root.controller->logout();
        QVERIFY(root.onScreen("LoginPage"));
        // Signing out must not turn the interface back, so the sign-in screen appears in the
        // language the person was using.
        QCOMPARE(L10n::instance()->isEnglish(), english);
    }

    void disposeReleasesTheControllerAndClosesItsStreams()
    {
        Root root(standin);
        root.signInAsDemo();
        // The socket opens after the sign-in has finished. Disposing earlier would leave no
        // notification socket whose close code could be read.
        QTRY_VERIFY_WITH_TIMEOUT(root.controller->pushSocket() != nullptr, 10000);
        // Placed before dispose(), so the zero at the end covers the disposal itself as well as
        // the later expire().
        QSignalSpy rebuilt(root.app.get(), &OrvantaApp::screenContentChanged);
        root.app->dispose();
        QVERIFY(root.app->disposed());
        // Disposing the root object also disposes the controller, although Root still owns the
        // object and deletes it later.
        QVERIFY(root.controller->disposed());
        // 1000 is the WebSocket code for a normal closure: the client ends the stream itself
        // instead of just dropping the connection.
        QTRY_COMPARE_WITH_TIMEOUT(notificationCloseCode(), 1000, 5000);
        // Nothing reaches the root object any more.
        root.controller->expire();
        // Expiry would otherwise lead to the sign-in screen; the unchanged name shows that the
        // root object no longer follows the controller.
        QVERIFY(root.onScreen("Workspace"));
        QCOMPARE(rebuilt.count(), 0);
        // A repeated call has to be harmless, as Root's destructor still deletes both objects
        // after it.
        root.app->dispose();
    }
};

// Sets up the application object and the event loop that the waits above depend on.
QTEST_MAIN(TestEntryWiring)
#include "tst_entry_wiring.moc"
