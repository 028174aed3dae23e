// What the sign-in and phone-code endpoints answer, read strictly.
#pragma once

#include "app_export.h"
#include "data/models.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// A sign-in answer: the access token as sent and the user.
struct TESSALY_APP_EXPORT SignInResult {
    QString token;
    UserProfile user;

    // "access_token" must be a non-empty text, else AppError
    // "登录响应不完整，请重试。"; "user" must be an object (else json::DecodeError).
    static SignInResult fromJson(const QJsonObject& o);
};

// A text-message code sent: the challenge to answer and the wait before the next code.
struct TESSALY_APP_EXPORT PhoneCodeResult {
    QString challengeId;
    qint64 cooldown = 60;   // seconds

    // "challenge_id", else "challengeId", as text (empty or missing: AppError
    // "验证码发送响应不完整，请重试。"); "cooldown", else "cooldown_seconds",
    // a number truncated (60 when both are absent; another type: json::DecodeError).
    static PhoneCodeResult fromJson(const QJsonObject& o);
};

// Whether phone sign-in is set up on the server.
struct TESSALY_APP_EXPORT PhoneStatus {
    bool configured = false;
    std::optional<QString> provider;

    static PhoneStatus fromJson(const QJsonObject& o);
};
