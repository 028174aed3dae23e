// Fakes of the sign-in and connection screens' backends: they record every
// call, answer from scripted values and can hold a call until release().
#pragma once

#include "data/api_error.h"
#include "ui/shell/connection_screen.h"
#include "ui/shell/login.h"

#include <QCoro/QCoroSignal>
#include <QList>
#include <QStringList>

#include <exception>
#include <optional>
#include <stdexcept>

namespace testsupport {

class FakeSignInBackend final : public SignInBackend {
    Q_OBJECT
public:
    struct Login {
        QString account;
        QString password;
        bool remember;
    };
    struct PhoneLogin {
        QString phone;
        QString code;
        QString challengeId;
        bool remember;
    };

    // The session.
    bool busyFlag = false;
    QString errorText;
    // What a sign-in leaves as the error text ("" for success).
    QString loginError;

    // The options: a provider text, or a failure of the captcha request or
    // of the phone status request.
    QString captchaProvider;
    bool captchaFails = false;
    bool statusFails = false;
    bool configured = true;

    // The code request: the challenge id answered, or a failure.
    QString challengeId = QStringLiteral("challenge-1");
    std::exception_ptr codeFailure;

    // Calls wait for release() while set.
    bool holdOptions = false;
    bool holdLogin = false;
    bool holdCode = false;

    QList<Login> logins;
    QList<PhoneLogin> phoneLogins;
    QStringList codeRequests;
    int captchaCalls = 0;
    int statusCalls = 0;
    int clearErrorCalls = 0;

    void release() { emit released(); }
    void setError(const QString& text)
    {
        errorText = text;
        emit changed();
    }

    bool busy() const override { return busyFlag; }
    QString error() const override { return errorText; }
    void clearError() override
    {
        ++clearErrorCalls;
        setError(QString());
    }

    QCoro::Task<void> login(QString account, QString password, bool remember) override
    {
        logins << Login{account, password, remember};
        co_await signIn();
    }
    QCoro::Task<void> loginWithPhone(QString phone, QString code, QString challenge, bool remember) override
    {
        phoneLogins << PhoneLogin{phone, code, challenge, remember};
        co_await signIn();
    }
    QCoro::Task<PhoneCode> requestPhoneCode(QString phone) override
    {
        codeRequests << phone;
        if (holdCode)
            co_await qCoro(this, &FakeSignInBackend::released);
        if (codeFailure)
            std::rethrow_exception(codeFailure);
        co_return PhoneCode{challengeId, 90};
    }
    QCoro::Task<CaptchaChallenge> captchaChallenge() override
    {
        ++captchaCalls;
        if (holdOptions)
            co_await qCoro(this, &FakeSignInBackend::released);
        if (captchaFails)
            throw AppError(QStringLiteral("服务暂时不可用"));
        co_return CaptchaChallenge{captchaProvider};
    }
    QCoro::Task<bool> phoneSignInConfigured() override
    {
        ++statusCalls;
        if (statusFails)
            throw std::runtime_error("no status");
        co_return configured;
    }

signals:
    void released();

private:
    QCoro::Task<void> signIn()
    {
        busyFlag = true;
        errorText.clear();
        emit changed();
        if (holdLogin)
            co_await qCoro(this, &FakeSignInBackend::released);
        busyFlag = false;
        errorText = loginError;
        emit changed();
    }
};

class FakeConnectionBackend final : public ConnectionBackend {
    Q_OBJECT
public:
    QString errorText;
    // What the next reconnect leaves as the error text ("" for success).
    QString reconnectError;
    bool holdReconnect = false;
    int reconnects = 0;
    int logouts = 0;

    void release() { emit released(); }

    QString error() const override { return errorText; }
    QCoro::Task<void> reconnect() override
    {
        ++reconnects;
        errorText.clear();
        emit changed();
        if (holdReconnect)
            co_await qCoro(this, &FakeConnectionBackend::released);
        errorText = reconnectError;
        emit changed();
    }
    void logout() override
    {
        ++logouts;
        errorText.clear();
        emit changed();
    }

signals:
    void released();
};

}  // namespace testsupport
