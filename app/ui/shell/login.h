// The desktop sign-in screen's state: the password and the phone-code forms,
// their validation, the local slider check, the phone-code cooldown, the
// login options and the wide/narrow layout choice. LoginPage.qml binds to a
// LoginModel and nothing else.
//
// The model reaches the session and the server only through SignInBackend,
// so the root object hands it an adapter over the controller and tests a
// fake:
//
//     LoginModel model(backend, clock, &uiServices);
//     model.setAccount("ada"); model.setPassword("secret");
//     co_await model.submitTask();
#pragma once

#include "app_export.h"
#include "core/detached.h"
#include "data/auth_flow.h"
#include "platform/platform.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class UiServices;

// What the sign-in screen needs of the session and of the server.
class TESSALY_APP_EXPORT SignInBackend : public QObject {
    Q_OBJECT
public:
    // The answer to a code request.
    struct PhoneCode {
        QString challengeId;
        int cooldownSeconds = 60;
    };

    using QObject::QObject;

    // A sign-in is running.
    virtual bool busy() const = 0;
    // The session's error text, "" when none.
    virtual QString error() const = 0;
    virtual void clearError() = 0;

    // Signs in; never fails to the caller (the outcome is in error() and the
    // session phase). The texts are handed over as typed.
    virtual QCoro::Task<void> login(QString account, QString password, bool remember) = 0;
    virtual QCoro::Task<void> loginWithPhone(QString phone, QString code, QString challengeId,
                                             bool remember) = 0;
    // Asks the server to text a sign-in code; failures reach the caller.
    virtual QCoro::Task<PhoneCode> requestPhoneCode(QString phone) = 0;

    // The login options: which human check the server asks for, and whether
    // phone sign-in is configured. Failures reach the caller.
    virtual QCoro::Task<CaptchaChallenge> captchaChallenge() = 0;
    virtual QCoro::Task<bool> phoneSignInConfigured() = 0;

signals:
    // busy() or error() changed.
    void changed();
};

class TESSALY_APP_EXPORT LoginModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created by the root object")

    // The four fields, as typed.
    Q_PROPERTY(QString account READ account WRITE setAccount NOTIFY accountChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY phoneChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    // The fields' validation texts, "" when valid (set by a password sign-in).
    Q_PROPERTY(QString accountError READ accountError NOTIFY validationChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY validationChanged)

    Q_PROPERTY(bool passwordVisible READ passwordVisible WRITE setPasswordVisible NOTIFY passwordVisibleChanged)
    Q_PROPERTY(QString passwordToggleTip READ passwordToggleTip NOTIFY passwordVisibleChanged)
    Q_PROPERTY(bool keepSignedIn READ keepSignedIn WRITE setKeepSignedIn NOTIFY keepSignedInChanged)
    Q_PROPERTY(bool phoneMode READ phoneMode NOTIFY phoneModeChanged)

    // The session: a sign-in runs, and its error text.
    Q_PROPERTY(bool busy READ busy NOTIFY backendChanged)
    Q_PROPERTY(QString error READ error NOTIFY backendChanged)
    // This screen's own error text, "" when none.
    Q_PROPERTY(QString localError READ localError NOTIFY localErrorChanged)

    // The login options.
    Q_PROPERTY(bool optionsLoaded READ optionsLoaded NOTIFY optionsChanged)
    Q_PROPERTY(bool phoneConfigured READ phoneConfigured NOTIFY optionsChanged)
    Q_PROPERTY(bool needsSlider READ needsSlider NOTIFY optionsChanged)
    // The note under the phone form ("" until the options are loaded) and
    // whether it reads in the error colour.
    Q_PROPERTY(QString phoneNote READ phoneNote NOTIFY optionsChanged)
    Q_PROPERTY(bool phoneNoteIsError READ phoneNoteIsError NOTIFY optionsChanged)

    // The slider check.
    Q_PROPERTY(qreal sliderValue READ sliderValue NOTIFY sliderChanged)
    Q_PROPERTY(bool sliderVerified READ sliderVerified NOTIFY sliderChanged)

    // The send-code button.
    Q_PROPERTY(bool sendingCode READ sendingCode NOTIFY codeButtonChanged)
    Q_PROPERTY(QString codeButtonLabel READ codeButtonLabel NOTIFY codeButtonChanged)
    Q_PROPERTY(bool codeButtonEnabled READ codeButtonEnabled NOTIFY codeButtonChanged)

    // The layout: the width the screen has, and whether it is split into the
    // hero panel and the form (at least kWideWidth).
    Q_PROPERTY(qreal availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY layoutChanged)
    Q_PROPERTY(bool wide READ wide NOTIFY layoutChanged)

    // "TessalyAi · 2.5.2".
    Q_PROPERTY(QString footer READ footer CONSTANT)

public:
    static constexpr qreal kWideWidth = 1000;
    static constexpr qreal kSliderVerifiedAt = 0.985;

    static bool isWide(qreal width) { return width >= kWideWidth; }

    // Starts loading the login options at once. `ui` shows the forgot-password
    // dialog (may be null: then nothing is shown).
    LoginModel(SignInBackend& backend, const platform::Clock& clock, UiServices* ui,
               QObject* parent = nullptr);
    ~LoginModel() override;

    QString account() const { return m_account; }
    void setAccount(const QString& account);
    QString password() const { return m_password; }
    void setPassword(const QString& password);
    QString phone() const { return m_phone; }
    // Also replaces the phone challenge by its withPhone() of the new text.
    void setPhone(const QString& phone);
    QString code() const { return m_code; }
    void setCode(const QString& code);
    QString accountError() const { return m_accountError; }
    QString passwordError() const { return m_passwordError; }

    bool passwordVisible() const { return m_passwordVisible; }
    void setPasswordVisible(bool visible);
    QString passwordToggleTip() const;
    bool keepSignedIn() const { return m_keepSignedIn; }
    void setKeepSignedIn(bool keep);
    bool phoneMode() const { return m_phoneMode; }

    bool busy() const;
    QString error() const;
    QString localError() const { return m_localError; }

    bool optionsLoaded() const { return m_optionsLoaded; }
    bool phoneConfigured() const { return m_phoneConfigured; }
    bool needsSlider() const { return m_captcha && m_captcha->needsLocalSlider(); }
    const std::optional<CaptchaChallenge>& captcha() const { return m_captcha; }
    QString phoneNote() const;
    bool phoneNoteIsError() const { return m_optionsLoaded && !m_phoneConfigured; }

    qreal sliderValue() const { return m_sliderValue; }
    bool sliderVerified() const { return m_sliderVerified; }

    bool sendingCode() const { return m_sendingCode; }
    QString codeButtonLabel() const;
    bool codeButtonEnabled() const;
    const PhoneChallenge& phoneChallenge() const { return m_challenge; }

    qreal availableWidth() const { return m_width; }
    void setAvailableWidth(qreal width);
    bool wide() const { return isWide(m_width); }

    QString footer() const;

    // The submit button and Enter in the password field: signs in with the
    // form of the current mode. Does nothing while a sign-in runs.
    Q_INVOKABLE void submit() { runDetached(submitTask()); }
    QCoro::Task<void> submitTask();
    // The send-code button.
    Q_INVOKABLE void sendCode() { runDetached(sendCodeTask()); }
    QCoro::Task<void> sendCodeTask();
    // The slider's new position; from kSliderVerifiedAt on the check is passed
    // for the life of the screen.
    Q_INVOKABLE void verifySlider(qreal value);
    // Switches between the password and the phone form; clears the local error.
    Q_INVOKABLE void toggleMode();
    Q_INVOKABLE void clearLocalError();
    // Clears the session's error text.
    Q_INVOKABLE void clearError();
    Q_INVOKABLE void showForgotPassword();
    QCoro::Task<void> showForgotPasswordTask();
    // Re-reads the clock for the cooldown label (a timer does it while a
    // cooldown runs).
    Q_INVOKABLE void refresh();

    // Loads the captcha challenge, then the phone status (the constructor
    // starts it; it runs once).
    QCoro::Task<void> loadOptions();

signals:
    void accountChanged();
    void passwordChanged();
    void phoneChanged();
    void codeChanged();
    void validationChanged();
    void passwordVisibleChanged();
    void keepSignedInChanged();
    void phoneModeChanged();
    void backendChanged();
    void localErrorChanged();
    void optionsChanged();
    void sliderChanged();
    void codeButtonChanged();
    void layoutChanged();

private:
    QCoro::Task<void> submitPhone();
    void setLocalError(const QString& text);
    void setChallenge(const PhoneChallenge& challenge);
    void setSendingCode(bool sending);
    bool validate();
    void scheduleTick();

    QPointer<SignInBackend> m_backend;
    const platform::Clock& m_clock;
    UiServices* m_ui = nullptr;

    QString m_account;
    QString m_password;
    QString m_phone;
    QString m_code;
    QString m_accountError;
    QString m_passwordError;
    bool m_passwordVisible = false;
    bool m_keepSignedIn = true;
    std::optional<CaptchaChallenge> m_captcha;
    bool m_optionsLoaded = false;
    bool m_optionsStarted = false;
    bool m_sliderVerified = false;
    qreal m_sliderValue = 0.0;
    QString m_localError;
    bool m_phoneMode = false;
    bool m_phoneConfigured = false;
    bool m_sendingCode = false;
    PhoneChallenge m_challenge = PhoneChallenge::initial();
    qreal m_width = 0;
    QString m_lastCodeLabel;
    QTimer m_tick;
};
