// The sign-in and connection screens' backends over the application
// controller: the session operations are the controller's, the login options
// come from the controller's PlatformApi.
//
//     ControllerSignInBackend signIn(controller);
//     LoginModel model(signIn, clock, &uiServices);
#pragma once

#include "app_export.h"
#include "ui/shell/connection_screen.h"
#include "ui/shell/login.h"

#include <QPointer>

class AppController;

class TESSALY_APP_EXPORT ControllerSignInBackend final : public SignInBackend {
    Q_OBJECT
public:
    // Emits changed() on every notification of the controller.
    explicit ControllerSignInBackend(AppController& controller, QObject* parent = nullptr);

    bool busy() const override;
    QString error() const override;
    void clearError() override;

    QCoro::Task<void> login(QString account, QString password, bool remember) override;
    QCoro::Task<void> loginWithPhone(QString phone, QString code, QString challengeId, bool remember) override;
    QCoro::Task<PhoneCode> requestPhoneCode(QString phone) override;
    QCoro::Task<CaptchaChallenge> captchaChallenge() override;
    QCoro::Task<bool> phoneSignInConfigured() override;

private:
    QPointer<AppController> m_controller;
};

class TESSALY_APP_EXPORT ControllerConnectionBackend final : public ConnectionBackend {
    Q_OBJECT
public:
    explicit ControllerConnectionBackend(AppController& controller, QObject* parent = nullptr);

    QString error() const override;
    QCoro::Task<void> reconnect() override;
    void logout() override;

private:
    QPointer<AppController> m_controller;
};
