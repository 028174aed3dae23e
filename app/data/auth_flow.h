// Sign-in helpers: which human check the server asks for, and the state of a
// text-message code request with its cooldown. Both are immutable values.
//
//     CaptchaChallenge c = CaptchaChallenge::fromJson(descriptor);  // may throw json::DecodeError
//     if (c.needsLocalSlider()) ...
//
//     PhoneChallenge p = PhoneChallenge::initial().withPhone(field);
//     if (!p.canSendCode(clock)) showError(p.cooldownRefusal(clock));
//     ... on success: p = p.sent(clock.now(), challengeId);
//     label: p.remainingSeconds(clock)  (whole seconds, rounded up)
#pragma once

#include "platform/platform.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <optional>

enum class CaptchaKind { none, slider, turnstile, hcaptcha, recaptcha, tencent, geetest, unknown };

// The kind of a provider text, lower-cased (not trimmed); unknown texts give CaptchaKind::unknown.
CaptchaKind captchaKindOf(const QString& provider);

struct CaptchaChallenge {
    QString provider;   // trimmed, "" when absent

    CaptchaKind kind() const { return captchaKindOf(provider); }
    // Only the slider is checked on the client (the sign-in screen's drag slider).
    bool needsLocalSlider() const { return kind() == CaptchaKind::slider; }

    // "provider" must be a text or absent.
    static CaptchaChallenge fromJson(const QJsonObject& descriptor);
};

class PhoneChallenge {
public:
    using Duration = std::chrono::milliseconds;

    // Phone "", no challenge, no send time, 60 seconds of cooldown.
    static PhoneChallenge initial();

    PhoneChallenge() = default;
    PhoneChallenge(QString phone, std::optional<QString> challengeId, std::optional<QDateTime> sentAt,
                   Duration cooldown);

    const QString& phone() const { return m_phone; }
    const std::optional<QString>& challengeId() const { return m_challengeId; }
    const std::optional<QDateTime>& sentAt() const { return m_sentAt; }
    Duration cooldown() const { return m_cooldown; }

    // Cooldown minus the time since the send time; zero when nothing was sent or it has passed.
    Duration remaining(const QDateTime& now) const;
    Duration remaining(const platform::Clock& clock) const { return remaining(clock.now()); }
    bool canSendCode(const QDateTime& now) const { return remaining(now) == Duration::zero(); }
    bool canSendCode(const platform::Clock& clock) const { return canSendCode(clock.now()); }
    // The seconds still to wait as shown to a person: rounded up, so a wait
    // that is not over never reads as 0.
    qint64 remainingSeconds(const QDateTime& now) const;
    qint64 remainingSeconds(const platform::Clock& clock) const { return remainingSeconds(clock.now()); }
    // "请 N 秒后再获取验证码" with N = remainingSeconds(now).
    QString cooldownRefusal(const QDateTime& now) const;
    QString cooldownRefusal(const platform::Clock& clock) const { return cooldownRefusal(clock.now()); }

    bool hasChallenge() const { return m_challengeId && !m_challengeId->isEmpty(); }

    // The same value when the trimmed number equals phone(); otherwise a fresh
    // value for the trimmed number that keeps only the cooldown.
    PhoneChallenge withPhone(const QString& phone) const;
    // A copy that records the code sent at `now` with its challenge id.
    PhoneChallenge sent(const QDateTime& now, const QString& challengeId) const;
    // A copy with another cooldown (the one the server answered).
    PhoneChallenge letCooldown(Duration cooldown) const;

    bool operator==(const PhoneChallenge&) const = default;

private:
    QString m_phone;
    std::optional<QString> m_challengeId;
    std::optional<QDateTime> m_sentAt;
    Duration m_cooldown = std::chrono::seconds(60);
};
