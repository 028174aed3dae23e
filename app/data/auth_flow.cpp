/*
 * Maps captcha provider names to the kinds the app knows, and tracks a phone verification code as
 * a value. withPhone(), sent() and letCooldown() return a new PhoneChallenge, so the caller must
 * keep the result. The clock is passed in as now.
 */
#include "data/auth_flow.h"

#include "core/text.h"
#include "data/models.h"

#include <QHash>

CaptchaKind captchaKindOf(const QString& provider)
{
    static const QHash<QString, CaptchaKind> kinds = {
        {QString(), CaptchaKind::none},
        {QStringLiteral("none"), CaptchaKind::none},
        {QStringLiteral("off"), CaptchaKind::none},
        {QStringLiteral("slider"), CaptchaKind::slider},
        {QStringLiteral("turnstile"), CaptchaKind::turnstile},
        {QStringLiteral("hcaptcha"), CaptchaKind::hcaptcha},
        {QStringLiteral("recaptcha"), CaptchaKind::recaptcha},
        {QStringLiteral("recaptcha_v2"), CaptchaKind::recaptcha},
        {QStringLiteral("recaptcha_v3"), CaptchaKind::recaptcha},
        {QStringLiteral("tencent"), CaptchaKind::tencent},
        {QStringLiteral("tencent_captcha"), CaptchaKind::tencent},
        {QStringLiteral("geetest"), CaptchaKind::geetest},
        {QStringLiteral("geetest_v4"), CaptchaKind::geetest},
    };
    // The keys are lower case, hence toLower(). A name not listed gives unknown, not none, so it
    // is not mistaken for "no captcha".
    return kinds.value(provider.toLower(), CaptchaKind::unknown);
}

CaptchaChallenge CaptchaChallenge::fromJson(const QJsonObject& descriptor)
{
    return CaptchaChallenge{text::trim(models::text(descriptor, QStringLiteral("provider")))};
}

PhoneChallenge PhoneChallenge::initial()
{
    return PhoneChallenge();
}

PhoneChallenge::PhoneChallenge(QString phone, std::optional<QString> challengeId,
                               std::optional<QDateTime> sentAt, Duration cooldown)
    : m_phone(std::move(phone)), m_challengeId(std::move(challengeId)), m_sentAt(std::move(sentAt)),
      m_cooldown(cooldown)
{
}

PhoneChallenge::Duration PhoneChallenge::remaining(const QDateTime& now) const
{
    if (!m_sentAt)
        return Duration::zero();
    const Duration elapsed(m_sentAt->msecsTo(now));
    // With a cooldown of 60 s and 18.5 s elapsed, 41.5 s are left.
    const Duration left = m_cooldown - elapsed;
    return left < Duration::zero() ? Duration::zero() : left;
}

qint64 PhoneChallenge::remainingSeconds(const QDateTime& now) const
{
    const qint64 ms = remaining(now).count();
    // Rounds up: 41500 ms gives 42 and 1 ms gives 1, so 0 appears only once the cooldown is over.
    return ms / 1000 + (ms % 1000 != 0 ? 1 : 0);
}

QString PhoneChallenge::cooldownRefusal(const QDateTime& now) const
{
    return QStringLiteral("请 ") + QString::number(remainingSeconds(now)) + QStringLiteral(" 秒后再获取验证码");
}

PhoneChallenge PhoneChallenge::withPhone(const QString& phone) const
{
    const QString trimmed = text::trim(phone);
    if (trimmed == m_phone)
        return *this;
    // A different number drops the challenge and the sending time, so its cooldown does not run
    // yet.
    return PhoneChallenge(trimmed, std::nullopt, std::nullopt, m_cooldown);
}

PhoneChallenge PhoneChallenge::sent(const QDateTime& now, const QString& challengeId) const
{
    return PhoneChallenge(m_phone, challengeId, now, m_cooldown);
}

PhoneChallenge PhoneChallenge::letCooldown(Duration cooldown) const
{
    // The sending time stays: 20 s after sending, a new cooldown of 90 s leaves 70 s.
    return PhoneChallenge(m_phone, m_challengeId, m_sentAt, cooldown);
}
