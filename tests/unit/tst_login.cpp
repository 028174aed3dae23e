// The sign-in and connection screens' state machines against fake backends
// and a fake clock.
#include "support/fake_sign_in.h"
#include "support/fake_ui_services.h"
#include "support/fakes.h"
#include "ui/shell/connection_screen.h"
#include "ui/shell/login.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using testsupport::FakeClock;
using testsupport::FakeConnectionBackend;
using testsupport::FakeSignInBackend;

namespace {

// Shown when a sign-in is tried before the slider check has passed, and compared twice in
// sliderGate.
const QString kSliderFirst = QStringLiteral("请先拖动滑块完成安全验证");

// A login model with its fakes. The model is built on references to them, so it is declared last:
// members are destroyed in reverse order, and the model goes before the backend, clock and
// services it uses.
struct Screen {
    FakeSignInBackend backend;
    FakeClock clock;
    testsupport::FakeUiServices ui;
    std::unique_ptr<LoginModel> model;

    explicit Screen(QString provider = QString(), bool configured = true)
    {
        // The answers have to be in place before the model is created, because creating it starts
        // the loading of the options. With nothing held back, tests can read needsSlider() right
        // after construction.
        backend.captchaProvider = provider;
        backend.configured = configured;
        model = std::make_unique<LoginModel>(backend, clock, &ui);
    }
    // A phone form with a code already requested for `number`.
    void codeSentFor(const QString& number)
    {
        // The model starts on the password form and toggleMode flips between the two, so calling
        // this helper twice on one screen would end up on the password form again.
        model->toggleMode();
        model->setPhone(number);
        QCoro::waitFor(model->sendCodeTask());
    }
};

}  // namespace

// The fakes count calls and record arguments. A "hold" flag keeps an answer back until release(),
// which lets a test look at the state in between. The functions ending in Task are awaited to
// their end, while submit(), sendCode() and reconnect() only start the work, as a click would.
class TestLogin : public QObject {
    Q_OBJECT
private slots:
    // The captcha kind is asked for first and the phone status second. If either fails, both fall
    // back to their defaults: no slider and phone sign-in not configured.
    void optionsLoad_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<bool>("captchaFails");
        QTest::addColumn<bool>("statusFails");
        QTest::addColumn<bool>("needsSlider");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<int>("statusCalls");
        QTest::newRow("slider") << "slider" << false << false << true << true << 1;
        // The provider name is compared without regard to case.
        QTest::newRow("Slider") << "Slider" << false << false << true << true << 1;
        QTest::newRow("turnstile checks nothing here") << "turnstile" << false << false << false << true << 1;
        QTest::newRow("none") << "" << false << false << false << true << 1;
        QTest::newRow("captcha fails: no status asked") << "slider" << true << false << false << false << 0;
        // The slider answer had already arrived when the status failed. It is dropped as well, so
        // needsSlider() is false although the provider is "slider".
        QTest::newRow("status fails: captcha dropped too") << "slider" << false << true << false << false << 1;
    }
    void optionsLoad()
    {
        QFETCH(QString, provider);
        QFETCH(bool, captchaFails);
        QFETCH(bool, statusFails);
        FakeSignInBackend backend;
        backend.captchaProvider = provider;
        backend.captchaFails = captchaFails;
        backend.statusFails = statusFails;
        // Holding the answers back makes the state before loading visible: no note under the phone
        // form and a disabled code button.
        backend.holdOptions = true;
        FakeClock clock;
        LoginModel model(backend, clock, nullptr);
        QVERIFY(!model.optionsLoaded());
        QCOMPARE(model.phoneNote(), QString());
        QVERIFY(!model.codeButtonEnabled());

        backend.release();
        QTRY_VERIFY(model.optionsLoaded());
        QCOMPARE(backend.captchaCalls, 1);
        // QTEST compares with the row's column of that name, so these columns need no QFETCH.
        QTEST(backend.statusCalls, "statusCalls");
        QTEST(model.needsSlider(), "needsSlider");
        QTEST(model.phoneConfigured(), "configured");
        QCOMPARE(model.codeButtonEnabled(), model.phoneConfigured());
        QCOMPARE(model.phoneNoteIsError(), !model.phoneConfigured());
        QCOMPARE(model.phoneNote(), model.phoneConfigured()
                                        ? QString("未注册的手机号验证成功后将自动创建账号并登录。")
                                        : QString("当前服务未配置短信登录，请联系平台管理员。"));
        // A failure shows nothing of its own.
        QCOMPARE(model.localError(), QString());
    }

    // The model is destroyed while the captcha answer is pending. When that answer arrives, the
    // rest of the loading must not run on the dead object. A status call would show that it did,
    // so the count has to stay 0.
    void optionsArrivingAfterTheScreenIsGoneAreDropped()
    {
        FakeSignInBackend backend;
        backend.holdOptions = true;
        FakeClock clock;
        auto model = std::make_unique<LoginModel>(backend, clock, nullptr);
        model.reset();
        backend.release();
        // Lets queued continuations run now; without it the check below could pass merely because
        // nothing had been delivered yet.
        QCoreApplication::processEvents();
        QCOMPARE(backend.statusCalls, 0);
    }

    // The account must hold more than blanks, while a password of blanks is valid since blanks may
    // be part of it. Trimming serves the check only: both values reach the backend exactly as
    // typed.
    void passwordValidation_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("accountError");
        QTest::addColumn<QString>("passwordError");
        QTest::newRow("both empty") << "" << "" << "请输入账号" << "请输入密码";
        QTest::newRow("blank account") << " \t\u3000" << "pw" << "请输入账号" << "";
        QTest::newRow("blank password counts") << "ada" << "  " << "" << "";
        QTest::newRow("valid, sent as typed") << "  ada " << " pw " << "" << "";
    }
    void passwordValidation()
    {
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(QString, accountError);
        QFETCH(QString, passwordError);
        Screen s;
        s.model->setAccount(account);
        s.model->setPassword(password);
        QCoro::waitFor(s.model->submitTask());
        QCOMPARE(s.model->accountError(), accountError);
        QCOMPARE(s.model->passwordError(), passwordError);
        const bool valid = accountError.isEmpty() && passwordError.isEmpty();
        QCOMPARE(s.backend.logins.size(), valid ? 1 : 0);
        if (valid) {
            QCOMPARE(s.backend.logins[0].account, account);
            QCOMPARE(s.backend.logins[0].password, password);
            // The box for staying signed in was not touched, so this also fixes its default as on.
            QCOMPARE(s.backend.logins[0].remember, true);
        }
    }

    // An error goes as soon as its own field passes the check. A single blank does not pass for
    // the account, and filling the account leaves the password's message alone.
    void validationTextGoesOnceTheFieldIsFilled()
    {
        Screen s;
        QCoro::waitFor(s.model->submitTask());
        QCOMPARE(s.model->accountError(), QString("请输入账号"));
        s.model->setAccount(" ");
        QCOMPARE(s.model->accountError(), QString("请输入账号"));
        s.model->setAccount("ada");
        QCOMPARE(s.model->accountError(), QString());
        QCOMPARE(s.model->passwordError(), QString("请输入密码"));
        s.model->setPassword("x");
        QCOMPARE(s.model->passwordError(), QString());
    }

    // The slider is checked before the fields, it passes from 0.99 on, and once passed it stays
    // passed for the life of the screen.
    void sliderGate()
    {
        Screen s(QStringLiteral("slider"));
        QVERIFY(s.model->needsSlider());
        // Untouched: the gate speaks first and the fields are not validated.
        QCoro::waitFor(s.model->submitTask());
        QCOMPARE(s.model->localError(), kSliderFirst);
        QCOMPARE(s.model->accountError(), QString());
        QVERIFY(s.backend.logins.isEmpty());

        // Just under the limit: the check does not pass, and the message from the refused sign-in
        // stays. At 0.99 both change together.
        s.model->verifySlider(0.98);
        QVERIFY(!s.model->sliderVerified());
        QCOMPARE(s.model->localError(), kSliderFirst);
        s.model->verifySlider(0.99);
        QVERIFY(s.model->sliderVerified());
        QCOMPARE(s.model->localError(), QString());
        // Moving back keeps the check passed, also after a failed sign-in.
        s.model->verifySlider(0.0);
        QVERIFY(s.model->sliderVerified());
        QCOMPARE(s.model->sliderValue(), 0.0);

        // The backend now refuses the sign-in. Its text appears in error(), separate from
        // localError(), which holds the screen's own messages.
        s.backend.loginError = QStringLiteral("用户名或密码不正确。");
        s.model->setAccount("ada");
        s.model->setPassword("pw");
        QCoro::waitFor(s.model->submitTask());
        QCOMPARE(s.backend.logins.size(), 1);
        QCOMPARE(s.model->error(), QString("用户名或密码不正确。"));
        QVERIFY(s.model->sliderVerified());
        // A failed sign-in leaves the fields as they were.
        QCOMPARE(s.model->account(), QString("ada"));
        QCOMPARE(s.model->password(), QString("pw"));
    }

    // Only the slider kind is enforced on this screen. The other kinds, including unknown names,
    // let the sign-in through to the backend without any message.
    void otherCaptchaKindsHoldNothingBack_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::newRow("none") << "";
        QTest::newRow("turnstile") << "turnstile";
        QTest::newRow("geetest") << "geetest_v4";
        QTest::newRow("unknown") << "mystery";
    }
    void otherCaptchaKindsHoldNothingBack()
    {
        QFETCH(QString, provider);
        Screen s(provider);
        QVERIFY(!s.model->needsSlider());
        s.model->setAccount("ada");
        s.model->setPassword("pw");
        QCoro::waitFor(s.model->submitTask());
        QCOMPARE(s.backend.logins.size(), 1);
        QCOMPARE(s.model->localError(), QString());
    }

    void busyKeepsASecondSignInOut()
    {
        Screen s;
        // The first sign-in stays unanswered, so the model remains busy during the attempts that
        // follow.
        s.backend.holdLogin = true;
        QSignalSpy busySpy(s.model.get(), &LoginModel::backendChanged);
        s.model->setAccount("ada");
        s.model->setPassword("pw");
        s.model->setKeepSignedIn(false);
        s.model->submit();
        QVERIFY(s.model->busy());
        QVERIFY(busySpy.count() >= 1);
        QVERIFY(!s.model->codeButtonEnabled());
        s.model->submit();
        // Switching to the phone form must not open a second way in: the submit after it is
        // ignored as well, and neither list of calls grows.
        s.model->toggleMode();
        s.model->submit();
        QCOMPARE(s.backend.logins.size(), 1);
        QVERIFY(s.backend.phoneLogins.isEmpty());
        // Unchecking "keep signed in" hands remember = false over.
        QCOMPARE(s.backend.logins[0].remember, false);
        s.backend.release();
        QTRY_VERIFY(!s.model->busy());
        // Busy was the only thing that disabled the button; no code had been requested, so no
        // cooldown holds it back.
        QVERIFY(s.model->codeButtonEnabled());
    }

    // This error belongs to the backend and the model only passes it on. Clearing therefore has to
    // go through the backend, or the text would come back at the next read.
    void controllerErrorIsClearedThroughTheBackend()
    {
        Screen s;
        s.backend.setError(QStringLiteral("登录已过期，请重新登录。"));
        QCOMPARE(s.model->error(), QString("登录已过期，请重新登录。"));
        s.model->clearError();
        QCOMPARE(s.backend.clearErrorCalls, 1);
        QCOMPARE(s.model->error(), QString());
    }

    // The refusals have an order. The first two rows have no requested code either, yet they show
    // their own message, so the configuration and the phone number are checked before the
    // challenge.
    void phoneSubmitRefusals_data()
    {
        QTest::addColumn<bool>("configured");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("requested");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("not configured") << false << "13800000000" << "123456" << false
                                        << "手机号登录未配置，请联系平台管理员。";
        QTest::newRow("no phone") << true << "  " << "123456" << false << "请输入手机号";
        QTest::newRow("no code") << true << "13800000000" << " " << true << "请输入验证码";
        QTest::newRow("no code requested") << true << "13800000000" << "123456" << false << "请先获取验证码";
    }
    void phoneSubmitRefusals()
    {
        QFETCH(bool, configured);
        QFETCH(QString, phone);
        QFETCH(QString, code);
        QFETCH(bool, requested);
        Screen s(QString(), configured);
        s.model->toggleMode();
        s.model->setPhone(phone);
        // Only the row with a blank code needs a real challenge, so that the code is the only
        // thing missing there.
        if (requested)
            QCoro::waitFor(s.model->sendCodeTask());
        s.model->setCode(code);
        QCoro::waitFor(s.model->submitTask());
        QTEST(s.model->localError(), "refusal");
        QVERIFY(s.backend.phoneLogins.isEmpty());
        // Switching the form clears the screen's own error.
        s.model->toggleMode();
        QCOMPARE(s.model->localError(), QString());
    }

    // The phone number and the code go to the backend with their blanks, exactly as typed. The
    // challenge id is the one from the backend's answer to the code request, not something the
    // screen makes up.
    void phoneSignInHandsTheChallengeOver()
    {
        Screen s;
        s.codeSentFor(QStringLiteral(" 13800000000 "));
        QCOMPARE(s.backend.codeRequests, QStringList{" 13800000000 "});
        s.model->setCode(QStringLiteral(" 246810 "));
        s.model->setKeepSignedIn(false);
        QCoro::waitFor(s.model->submitTask());
        QCOMPARE(s.backend.phoneLogins.size(), 1);
        const auto& call = s.backend.phoneLogins[0];
        QCOMPARE(call.phone, QString(" 13800000000 "));
        QCOMPARE(call.code, QString(" 246810 "));
        QCOMPARE(call.challengeId, QString("challenge-1"));
        QCOMPARE(call.remember, false);
        QVERIFY(s.backend.logins.isEmpty());
    }

    // A number needs at least six characters after trimming. "  12345  " is nine characters long
    // but holds only five digits, so it is refused before any request.
    void sendCodeChecksTheNumber_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("sent");
        QTest::newRow("five digits") << "12345" << false;
        QTest::newRow("five digits padded") << "  12345  " << false;
        QTest::newRow("six digits padded") << " 123456 " << true;
    }
    void sendCodeChecksTheNumber()
    {
        QFETCH(QString, phone);
        QFETCH(bool, sent);
        Screen s;
        s.model->toggleMode();
        s.model->setPhone(phone);
        QCoro::waitFor(s.model->sendCodeTask());
        QCOMPARE(s.backend.codeRequests.size(), sent ? 1 : 0);
        QCOMPARE(s.model->localError(), sent ? QString() : QString("请输入有效手机号"));
        QCOMPARE(s.model->phoneChallenge().hasChallenge(), sent);
    }

    // The number is valid here, so the refusal comes from the configuration alone, and no request
    // goes out.
    void sendCodeRefusedWhenNotConfigured()
    {
        Screen s(QString(), false);
        s.model->toggleMode();
        s.model->setPhone("13800000000");
        QCoro::waitFor(s.model->sendCodeTask());
        QCOMPARE(s.model->localError(), QString("手机号登录未配置，请联系平台管理员。"));
        QVERIFY(s.backend.codeRequests.isEmpty());
    }

    // The shown seconds are rounded up: the button offers a new code exactly
    // when one may be requested, and the refusal never reads "0 秒".
    void cooldown_data()
    {
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("just sent") << qint64(0) << "60s 后重发" << "请 60 秒后再获取验证码";
        // 59,999 ms are left, which rounds up to 60 seconds, so the label does not change yet.
        QTest::newRow("1 ms later") << qint64(1) << "60s 后重发" << "请 60 秒后再获取验证码";
        QTest::newRow("after 1 s") << qint64(1000) << "59s 后重发" << "请 59 秒后再获取验证码";
        // 60,000 - 59,001 = 999 ms are left, shown as 1 second. Rounding down would show 0 while a
        // request would still be refused.
        QTest::newRow("last second") << qint64(59'001) << "1s 后重发" << "请 1 秒后再获取验证码";
        QTest::newRow("last millisecond") << qint64(59'999) << "1s 后重发" << "请 1 秒后再获取验证码";
        QTest::newRow("over") << qint64(60'000) << "获取验证码" << "";
        QTest::newRow("long over") << qint64(61'000) << "获取验证码" << "";
    }
    void cooldown()
    {
        QFETCH(qint64, elapsedMs);
        QFETCH(QString, label);
        QFETCH(QString, refusal);
        Screen s;
        s.codeSentFor(QStringLiteral("13800000000"));
        QCOMPARE(s.model->codeButtonLabel(), QString("60s 后重发"));
        // Attached after the code was sent, so it counts only the changes that come from the clock
        // moving on.
        QSignalSpy labelSpy(s.model.get(), &LoginModel::codeButtonChanged);
        s.clock.advanceMs(elapsedMs);
        // The fake clock moves without any timer firing, so the model has to be told to read it
        // again.
        s.model->refresh();
        QCOMPARE(s.model->codeButtonLabel(), label);
        // After 0 or 1 ms the label is still "60s", so no signal is demanded for those rows.
        if (elapsedMs >= 1000)
            QVERIFY(labelSpy.count() >= 1);
        // Tries a second request at that moment. Within the cooldown it is refused and the count
        // stays 1; from 60,000 ms on it goes out as the second.
        QCoro::waitFor(s.model->sendCodeTask());
        QCOMPARE(s.model->localError(), refusal);
        QCOMPARE(s.backend.codeRequests.size(), refusal.isEmpty() ? 2 : 1);
    }

    void cooldownLabelTicksByItself()
    {
        // The screen refreshes the label while the cooldown runs (real time here).
        testsupport::FakeSignInBackend backend;
        // The fake clock stands still unless a test moves it, so the model's own timer needs a
        // running clock to have any effect on the label.
        struct RealClock final : platform::Clock {
            qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
        } clock;
        LoginModel model(backend, clock, nullptr);
        model.toggleMode();
        model.setPhone("13800000000");
        QCoro::waitFor(model.sendCodeTask());
        QCOMPARE(model.codeButtonLabel(), QString("60s 后重发"));
        // The label is due to change after about one second; the limit of 2.5 seconds leaves room
        // for a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(model.codeButtonLabel(), QString("59s 后重发"), 2500);
    }

    // A challenge belongs to the number it was requested for. Changing the number drops it for
    // good and ends the cooldown too, since that cooldown concerned the other number. Numbers are
    // compared after trimming.
    void changingTheNumberDropsTheChallenge()
    {
        Screen s;
        s.codeSentFor(QStringLiteral("13800000000"));
        s.model->setPhone(QStringLiteral("13900000000"));
        QVERIFY(!s.model->phoneChallenge().hasChallenge());
        QCOMPARE(s.model->codeButtonLabel(), QString("获取验证码"));
        s.model->setCode("123456");
        QCoro::waitFor(s.model->submitTask());
        QCOMPARE(s.model->localError(), QString("请先获取验证码"));
        // Back to the first number: the earlier challenge does not return.
        s.model->setPhone(QStringLiteral("13800000000"));
        QVERIFY(!s.model->phoneChallenge().hasChallenge());
        // A code for the new number can be requested at once.
        s.model->setPhone(QStringLiteral("13900000000"));
        QCoro::waitFor(s.model->sendCodeTask());
        QCOMPARE(s.model->localError(), QString());
        QCOMPARE(s.backend.codeRequests.size(), 2);
        // The same number padded with blanks keeps the challenge.
        s.model->setPhone(QStringLiteral(" 13900000000 "));
        QVERIFY(s.model->phoneChallenge().hasChallenge());
    }

    void sendingCode()
    {
        Screen s;
        s.backend.holdCode = true;
        s.model->toggleMode();
        s.model->setPhone("13800000000");
        // Started without waiting, because the held answer would never let the task finish. The
        // second call below is ignored while this one runs.
        s.model->sendCode();
        QVERIFY(s.model->sendingCode());
        QCOMPARE(s.model->codeButtonLabel(), QString("发送中…"));
        QVERIFY(!s.model->codeButtonEnabled());
        s.model->sendCode();
        QCOMPARE(s.backend.codeRequests.size(), 1);
        s.backend.release();
        QTRY_VERIFY(!s.model->sendingCode());
        QCOMPARE(s.model->codeButtonLabel(), QString("60s 后重发"));
        // The server's cooldown (90 s here) is not used on this screen.
        QCOMPARE(s.model->phoneChallenge().cooldown(), std::chrono::milliseconds(60'000));
        QCOMPARE(*s.model->phoneChallenge().challengeId(), QString("challenge-1"));
    }

    // The text of an AppError is meant for the user and is shown as it is. Any other exception
    // gives a general message, so the internal word "socket" does not reach the screen.
    void sendCodeFailure_data()
    {
        QTest::addColumn<bool>("appError");
        QTest::addColumn<QString>("shown");
        QTest::newRow("AppError") << true << "短信发送过于频繁";
        QTest::newRow("anything else") << false << "连接暂时未完成，请检查网络后重试。";
    }
    void sendCodeFailure()
    {
        QFETCH(bool, appError);
        Screen s;
        // An exception_ptr can hold either type, so the fake needs only one field for both kinds
        // of failure.
        s.backend.codeFailure = appError
            ? std::make_exception_ptr(AppError(QStringLiteral("短信发送过于频繁")))
            : std::make_exception_ptr(std::runtime_error("socket"));
        s.codeSentFor(QStringLiteral("13800000000"));
        QTEST(s.model->localError(), "shown");
        QVERIFY(!s.model->sendingCode());
        // The cooldown does not start.
        QVERIFY(!s.model->phoneChallenge().hasChallenge());
        QCOMPARE(s.model->codeButtonLabel(), QString("获取验证码"));
    }

    // The answer arrives after the model is destroyed. What counts is that delivering it does not
    // touch the dead model; the request count only confirms that the call was made once and not
    // repeated.
    void codeAnswerAfterTheScreenIsGoneIsDropped()
    {
        FakeSignInBackend backend;
        backend.holdCode = true;
        FakeClock clock;
        auto model = std::make_unique<LoginModel>(backend, clock, nullptr);
        model->toggleMode();
        model->setPhone("13800000000");
        model->sendCode();
        model.reset();
        backend.release();
        QCoreApplication::processEvents();
        QCOMPARE(backend.codeRequests.size(), 1);
    }

    // The wide layout begins at exactly 1000. The row 999.5 shows that the width is compared as it
    // is, without being rounded up first.
    void layoutSplit_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<bool>("wide");
        QTest::newRow("999") << 999.0 << false;
        QTest::newRow("999.5") << 999.5 << false;
        QTest::newRow("1000") << 1000.0 << true;
        QTest::newRow("1600") << 1600.0 << true;
    }
    void layoutSplit()
    {
        QFETCH(qreal, width);
        Screen s;
        QSignalSpy spy(s.model.get(), &LoginModel::layoutChanged);
        s.model->setAvailableWidth(width);
        QTEST(s.model->wide(), "wide");
        // Setting the width once gives one signal, also when the layout stays narrow.
        QCOMPARE(spy.count(), 1);
    }

    void passwordToggleAndFooter()
    {
        Screen s;
        QCOMPARE(s.model->passwordToggleTip(), QString("显示密码"));
        s.model->setPasswordVisible(true);
        QCOMPARE(s.model->passwordToggleTip(), QString("隐藏密码"));
        QCOMPARE(s.model->footer(), QString("TessalyAi · 2.5.2"));
        QVERIFY(s.model->keepSignedIn());
    }

    // The notice is opened through the UI services by the address of its component, so the fake
    // can record it without any QML being loaded. The backend is not involved.
    void forgotPasswordShowsTheNotice()
    {
        Screen s;
        QCoro::waitFor(s.model->showForgotPasswordTask());
        QCOMPARE(s.ui.dialogs.size(), 1);
        QCOMPARE(s.ui.dialogs[0].component,
                 QUrl("qrc:/qt/qml/TessalyAi/ui/shell/ForgotPasswordDialog.qml"));
        QVERIFY(s.backend.logins.isEmpty());
    }

    // The screen's failed state follows the backend's error text and is read again at its changed
    // signal. A new attempt hides the failure at once, although the old text has not been replaced
    // yet.
    void connectionScreen()
    {
        FakeConnectionBackend backend;
        ConnectionModel model(backend);
        QVERIFY(!model.failed());
        backend.errorText = QStringLiteral("连接暂时未完成，请检查网络后重试。");
        emit backend.changed();
        QVERIFY(model.failed());
        QCOMPARE(model.error(), backend.errorText);

        // Pressing "重新连接" removes the actions at once; a second press
        // does not reach the session while the first attempt runs.
        backend.holdReconnect = true;
        // The held attempt will end with this text, which differs from the first one, so the test
        // can tell a fresh failure from the old one.
        backend.reconnectError = QStringLiteral("服务器开小差了");
        model.reconnect();
        QVERIFY(!model.failed());
        model.reconnect();
        QCOMPARE(backend.reconnects, 1);
        backend.release();
        // Failing again shows the new text with both actions.
        QTRY_VERIFY(model.failed());
        QCOMPARE(model.error(), QString("服务器开小差了"));

        // Switching the account signs out through the backend and clears the failed state as well,
        // so the actions do not stay on screen.
        model.switchAccount();
        QCOMPARE(backend.logouts, 1);
        QVERIFY(!model.failed());
    }

    // The ring turns once the screen has been up for the still time, not
    // before, and stays turning through a failure and a new attempt.
    void connectionRingTurnsAfterTheStillTime()
    {
        FakeConnectionBackend backend;
        // The still time is cut to 80 ms to keep the test short. The wait of 20 ms below stays
        // well inside it, so the ring must not be turning yet.
        ConnectionModel model(backend, ConnectionModelSettings{80});
        QSignalSpy turning(&model, &ConnectionModel::ringTurningChanged);
        QVERIFY(!model.ringTurning());
        QTest::qWait(20);
        QVERIFY(!model.ringTurning());
        QTRY_VERIFY(model.ringTurning());
        QCOMPARE(turning.count(), 1);
        backend.errorText = QStringLiteral("连接暂时未完成，请检查网络后重试。");
        emit backend.changed();
        model.reconnect();
        QVERIFY(model.ringTurning());
        // The signal was sent once and not again: neither the failure nor the new attempt stopped
        // and restarted the ring.
        QCOMPARE(turning.count(), 1);
    }

    // As on the sign-in screen, an answer for a destroyed model must be dropped. The attempt is
    // still held when the model goes, and releasing it afterwards must not touch the model.
    void connectionAnswerAfterTheScreenIsGoneIsDropped()
    {
        FakeConnectionBackend backend;
        backend.holdReconnect = true;
        auto model = std::make_unique<ConnectionModel>(backend);
        model->reconnect();
        model.reset();
        backend.release();
        QCoreApplication::processEvents();
        QCOMPARE(backend.reconnects, 1);
    }
};

// Waiting for coroutines, timers and queued answers needs an event loop, which the core
// application provides; no window is opened.
QTEST_GUILESS_MAIN(TestLogin)
#include "tst_login.moc"
