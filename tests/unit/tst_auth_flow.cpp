/*
 * Checks two parts of signing in: how a captcha provider's name becomes a CaptchaKind, and the
 * PhoneChallenge value that holds a phone number, the id of the code sent, the time of sending and
 * the cooldown. PhoneChallenge is used as a value: withPhone, sent and letCooldown each give a
 * changed copy, so the tests chain them and compare the results. Time comes from a FakeClock
 * passed to each question, so a minute of cooldown passes without waiting.
 */
#include "core/json.h"
#include "data/auth_flow.h"
#include "support/fakes.h"

#include <QtTest>

using namespace std::chrono_literals;

// Lets the enum travel through addColumn and QFETCH, which need a registered type; it has to stand
// before their first use with CaptchaKind.
Q_DECLARE_METATYPE(CaptchaKind)

class TestAuthFlow : public QObject {
    Q_OBJECT
private slots:
    void kindOf_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<CaptchaKind>("kind");
        // An empty name, "none" and "off" all mean that no captcha is asked for, while a name that
        // is not known gives unknown. Case does not matter.
        QTest::newRow("empty") << "" << CaptchaKind::none;
        QTest::newRow("none") << "none" << CaptchaKind::none;
        QTest::newRow("OFF") << "OFF" << CaptchaKind::none;
        QTest::newRow("Slider") << "Slider" << CaptchaKind::slider;
        QTest::newRow("turnstile") << "turnstile" << CaptchaKind::turnstile;
        QTest::newRow("hcaptcha") << "hcaptcha" << CaptchaKind::hcaptcha;
        QTest::newRow("recaptcha") << "recaptcha" << CaptchaKind::recaptcha;
        QTest::newRow("recaptcha_v2") << "recaptcha_v2" << CaptchaKind::recaptcha;
        QTest::newRow("reCAPTCHA_v3") << "reCAPTCHA_v3" << CaptchaKind::recaptcha;
        QTest::newRow("tencent") << "tencent" << CaptchaKind::tencent;
        QTest::newRow("tencent_captcha") << "tencent_captcha" << CaptchaKind::tencent;
        QTest::newRow("geetest") << "geetest" << CaptchaKind::geetest;
        QTest::newRow("GEETEST_V4") << "GEETEST_V4" << CaptchaKind::geetest;
        // Trimming is left to CaptchaChallenge::fromJson, whose first data row reads " slider\t"
        // as the slider.
        QTest::newRow("leading blank not trimmed here") << " slider" << CaptchaKind::unknown;
        QTest::newRow("other") << "friendly" << CaptchaKind::unknown;
        // Names are compared whole, not by their beginning: v2 and v3 are known, v4 is not.
        QTest::newRow("recaptcha_v4") << "recaptcha_v4" << CaptchaKind::unknown;
    }
    void kindOf()
    {
        QFETCH(QString, provider);
        QFETCH(CaptchaKind, kind);
        QCOMPARE(captchaKindOf(provider), kind);
    }

    void challengeFromDescriptor_data()
    {
        QTest::addColumn<QByteArray>("descriptor");
        QTest::addColumn<CaptchaKind>("kind");
        QTest::addColumn<bool>("slider");
        QTest::newRow("padded slider") << QByteArray("{\"provider\":\" slider\\t\"}") << CaptchaKind::slider << true;
        // A missing provider and a null one both read as no captcha.
        QTest::newRow("no provider") << QByteArray("{}") << CaptchaKind::none << false;
        QTest::newRow("null provider") << QByteArray("{\"provider\":null}") << CaptchaKind::none << false;
        QTest::newRow("turnstile") << QByteArray("{\"provider\":\"turnstile\",\"site_key\":\"k\"}") << CaptchaKind::turnstile << false;
    }
    void challengeFromDescriptor()
    {
        QFETCH(QByteArray, descriptor);
        QFETCH(CaptchaKind, kind);
        QFETCH(bool, slider);
        const CaptchaChallenge c = CaptchaChallenge::fromJson(json::parseAny(descriptor).toObject());
        QCOMPARE(c.kind(), kind);
        QCOMPARE(c.needsLocalSlider(), slider);
    }

    // A provider of the wrong type is an error and does not pass for a missing one, which would
    // mean that no captcha is needed.
    void providerOfWrongTypeFails()
    {
        QVERIFY_THROWS_EXCEPTION(json::DecodeError,
                                 CaptchaChallenge::fromJson(json::parseAny("{\"provider\":1}").toObject()));
    }

    void initialValue()
    {
        const PhoneChallenge p = PhoneChallenge::initial();
        QCOMPARE(p.phone(), QString());
        QVERIFY(!p.challengeId());
        QVERIFY(!p.sentAt());
        // The cooldown has its length from the start but only counts from a time of sending. With
        // none set, a code may be requested at once.
        QCOMPARE(p.cooldown(), PhoneChallenge::Duration(60s));
        testsupport::FakeClock clock;
        QVERIFY(p.canSendCode(clock));
        QCOMPARE(p.remaining(clock), PhoneChallenge::Duration::zero());
        QCOMPARE(p.remainingSeconds(clock), 0);
    }

    // Time after sending, remaining, whole seconds shown (rounded up).
    void cooldown_data()
    {
        QTest::addColumn<qint64>("afterMs");
        QTest::addColumn<qint64>("remainingMs");
        QTest::addColumn<qint64>("shownSeconds");
        QTest::addColumn<bool>("canSend");
        QTest::newRow("just sent") << qint64(0) << qint64(60000) << qint64(60) << false;
        QTest::newRow("1 ms later") << qint64(1) << qint64(59999) << qint64(60) << false;
        // What remains is the cooldown less the time passed: 60000 - 59001 is 999 ms, shown as 1
        // second because part of a second counts as a whole one.
        QTest::newRow("59.001 s later") << qint64(59001) << qint64(999) << qint64(1) << false;
        QTest::newRow("last millisecond") << qint64(59999) << qint64(1) << qint64(1) << false;
        QTest::newRow("exactly over") << qint64(60000) << qint64(0) << qint64(0) << true;
        QTest::newRow("61 s later") << qint64(61000) << qint64(0) << qint64(0) << true;
        // With the clock 5 s behind the time of sending, the wait grows to 60000 + 5000 ms; only
        // the lower end is held, at zero.
        QTest::newRow("clock went back") << qint64(-5000) << qint64(65000) << qint64(65) << false;
    }
    void cooldown()
    {
        QFETCH(qint64, afterMs);
        QFETCH(qint64, remainingMs);
        QFETCH(qint64, shownSeconds);
        QFETCH(bool, canSend);
        testsupport::FakeClock clock;
        // The time of sending is taken before the clock moves, so afterMs is exactly the time
        // passed.
        const PhoneChallenge p = PhoneChallenge::initial().withPhone("13800000000").sent(clock.now(), "c1");
        clock.advanceMs(afterMs);
        QCOMPARE(p.remaining(clock).count(), remainingMs);
        QCOMPARE(p.remainingSeconds(clock), shownSeconds);
        QCOMPARE(p.canSendCode(clock), canSend);
        if (!canSend)
            QCOMPARE(p.cooldownRefusal(clock),
                     QString::fromUtf8("请 ") + QString::number(shownSeconds) + QString::fromUtf8(" 秒后再获取验证码"));
    }

    void refusalNeverSaysZero()
    {
        testsupport::FakeClock clock;
        const PhoneChallenge p = PhoneChallenge::initial().sent(clock.now(), "c");
        // Leaves 500 ms. Rounding down would refuse the request and yet tell the user to wait 0
        // seconds.
        clock.advanceMs(59500);
        QVERIFY(!p.canSendCode(clock));
        QCOMPARE(p.cooldownRefusal(clock), QString::fromUtf8("请 1 秒后再获取验证码"));
    }

    void withPhone()
    {
        testsupport::FakeClock clock;
        const PhoneChallenge p = PhoneChallenge::initial().withPhone(" 13800000000 ").sent(clock.now(), "c1");
        QCOMPARE(p.phone(), QString("13800000000"));
        QVERIFY(p.hasChallenge());

        // The ideographic space and the tab are trimmed too, so this is the same number, and
        // typing it again keeps both the code sent and the running cooldown.
        const PhoneChallenge same = p.withPhone("\u300013800000000\t");
        QCOMPARE(same, p);
        QVERIFY(same.hasChallenge());
        QVERIFY(!same.canSendCode(clock));

        // Another number drops the id and the time of sending, since the code went to the old one.
        // The cooldown's length of 90 s stays, but with no time of sending it does not block.
        const PhoneChallenge other = p.letCooldown(90s).withPhone("13900000000");
        QCOMPARE(other.phone(), QString("13900000000"));
        QVERIFY(!other.hasChallenge());
        QVERIFY(!other.sentAt());
        QCOMPARE(other.cooldown(), PhoneChallenge::Duration(90s));
        QVERIFY(other.canSendCode(clock));
    }

    void letCooldownKeepsTheRest()
    {
        testsupport::FakeClock clock;
        // A length set after sending applies to the wait already running: 120 - 61 leaves 59
        // seconds, where the initial 60 would have been over.
        const PhoneChallenge p = PhoneChallenge::initial().withPhone("1").sent(clock.now(), "c").letCooldown(120s);
        QCOMPARE(p.challengeId(), std::optional<QString>("c"));
        QCOMPARE(p.sentAt(), std::optional<QDateTime>(clock.now()));
        clock.advanceMs(61000);
        QCOMPARE(p.remainingSeconds(clock), 59);
    }

    // An empty id cannot be used to confirm a code, but the sending still took place, so its time
    // counts.
    void emptyChallengeIdIsNoChallenge()
    {
        testsupport::FakeClock clock;
        const PhoneChallenge p = PhoneChallenge::initial().sent(clock.now(), "");
        QVERIFY(!p.hasChallenge());
        QVERIFY(!p.canSendCode(clock));   // the cooldown still runs
    }
};

// Needs no display: a QCoreApplication is enough for these values.
QTEST_GUILESS_MAIN(TestAuthFlow)
#include "tst_auth_flow.moc"
