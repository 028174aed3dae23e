/*
 * Turns the JSON answers of the sign-in and phone-code endpoints into typed values, checking what
 * a caller depends on before any value is returned. Each reader works alone on the object it is
 * given and keeps no state.
 */
#include "data/auth_records.h"

#include "data/api_error.h"

SignInResult SignInResult::fromJson(const QJsonObject& o)
{
    // The token is checked before the user, so an answer that lacks both gives the AppError, not
    // the DecodeError.
    const QJsonValue token = o.value(QStringLiteral("access_token"));
    if (!token.isString() || token.toString().isEmpty())
        throw AppError(QStringLiteral("登录响应不完整，请重试。"));
    const QJsonValue user = o.value(QStringLiteral("user"));
    if (!user.isObject())
        throw json::DecodeError(QStringLiteral("sign-in answer without a user"));
    return SignInResult{token.toString(), UserProfile::fromJson(user.toObject())};
}

PhoneCodeResult PhoneCodeResult::fromJson(const QJsonObject& o)
{
    QJsonValue id = o.value(QStringLiteral("challenge_id"));
    if (models::isAbsent(id))
        id = o.value(QStringLiteral("challengeId"));
    const QString challenge = models::isAbsent(id) ? QString() : models::anyText(id);
    if (challenge.isEmpty())
        throw AppError(QStringLiteral("验证码发送响应不完整，请重试。"));
    // The cooldown is read only once the challenge id is known to be there: without an id the wait
    // is of no use and the answer is refused.
    QJsonValue cooldown = o.value(QStringLiteral("cooldown"));
    if (models::isAbsent(cooldown))
        cooldown = o.value(QStringLiteral("cooldown_seconds"));
    PhoneCodeResult result;
    result.challengeId = challenge;
    result.cooldown = models::isAbsent(cooldown) ? 60 : models::integerValue(cooldown);
    return result;
}

PhoneStatus PhoneStatus::fromJson(const QJsonObject& o)
{
    return PhoneStatus{models::flag(o, QStringLiteral("configured")),
                       models::optText(o, QStringLiteral("provider"))};
}
