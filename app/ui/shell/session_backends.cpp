/*
 * Adapts the application controller to the interfaces of the sign-in and connection screens. Each
 * call is forwarded to the controller, or to the API object it holds, and controller notifications
 * come back as changed(). Both backends hold the controller through a QPointer and test it before
 * use, since a screen may outlive it. Once it is gone, plain actions do nothing, while requests
 * that must yield an answer throw.
 */
#include "ui/shell/session_backends.h"

#include "data/auth_records.h"
#include "state/app_controller.h"
#include "ui/components/controller_binding.h"

#include <stdexcept>

namespace {

// A screen outliving the controller (only during shut-down) asks nothing.
[[noreturn]] void noSession()
{
    // Thrown inside a coroutine, this does not reach the caller at the call itself; it is rethrown
    // when the returned task is awaited.
    throw std::runtime_error("the session has ended");
}

}  // namespace

ControllerSignInBackend::ControllerSignInBackend(AppController& controller, QObject* parent)
    : SignInBackend(parent), m_controller(&controller)
{
    // Subscribes for the session and turn parts, with this object as the receiver of the forwarded
    // signal.
    ui_binding::onParts(&controller, AppController::SessionPart | AppController::TurnPart, this,
                        &SignInBackend::changed);
}

bool ControllerSignInBackend::busy() const
{
    return m_controller && m_controller->busy();
}

QString ControllerSignInBackend::error() const
{
    return m_controller ? m_controller->errorText() : QString();
}

void ControllerSignInBackend::clearError()
{
    if (m_controller)
        m_controller->clearError();
}

QCoro::Task<void> ControllerSignInBackend::login(QString account, QString password, bool remember)
{
    QPointer<AppController> controller = m_controller;
    // Without a controller the task completes normally, so the caller sees no exception and no
    // sign-in takes place.
    if (!controller)
        co_return;
    QCoro::Task<void> signingIn = controller->login(std::move(account), std::move(password), remember);
    co_await std::move(signingIn);
}

QCoro::Task<void> ControllerSignInBackend::loginWithPhone(QString phone, QString code, QString challengeId,
                                                          bool remember)
{
    QPointer<AppController> controller = m_controller;
    if (!controller)
        co_return;
    QCoro::Task<void> signingIn =
        controller->loginWithPhone(std::move(phone), std::move(code), std::move(challengeId), remember);
    co_await std::move(signingIn);
}

QCoro::Task<SignInBackend::PhoneCode> ControllerSignInBackend::requestPhoneCode(QString phone)
{
    QPointer<AppController> controller = m_controller;
    // Unlike login(), this has a value to return, and an empty challenge id could pass for a real
    // one, so it throws instead.
    if (!controller)
        noSession();
    QCoro::Task<PhoneCodeResult> requesting = controller->requestPhoneCode(std::move(phone));
    const PhoneCodeResult result = co_await std::move(requesting);
    // After the wait only the local result is read, not this object. The cooldown is narrowed to
    // the int that PhoneCode carries.
    co_return PhoneCode{result.challengeId, static_cast<int>(result.cooldown)};
}

QCoro::Task<CaptchaChallenge> ControllerSignInBackend::captchaChallenge()
{
    // The API pointer is fetched anew for each request and may be null even while the controller
    // exists; both cases end in noSession().
    PlatformApi* api = m_controller ? m_controller->api() : nullptr;
    if (!api)
        noSession();
    QCoro::Task<CaptchaChallenge> loading = api->captchaChallenge();
    co_return co_await std::move(loading);
}

QCoro::Task<bool> ControllerSignInBackend::phoneSignInConfigured()
{
    // Same rule as captchaChallenge(): without an API the question fails instead of being answered
    // with false.
    PlatformApi* api = m_controller ? m_controller->api() : nullptr;
    if (!api)
        noSession();
    QCoro::Task<PhoneStatus> loading = api->phoneStatus();
    const PhoneStatus status = co_await std::move(loading);
    co_return status.configured;
}

ControllerConnectionBackend::ControllerConnectionBackend(AppController& controller, QObject* parent)
    : ConnectionBackend(parent), m_controller(&controller)
{
    ui_binding::onParts(&controller, AppController::SessionPart | AppController::TurnPart, this,
                        &ConnectionBackend::changed);
}

QString ControllerConnectionBackend::error() const
{
    return m_controller ? m_controller->errorText() : QString();
}

QCoro::Task<void> ControllerConnectionBackend::reconnect()
{
    QPointer<AppController> controller = m_controller;
    // A controller that is gone makes this a completed no-op, as in login().
    if (!controller)
        co_return;
    QCoro::Task<void> connecting = controller->reconnect();
    co_await std::move(connecting);
}

void ControllerConnectionBackend::logout()
{
    if (m_controller)
        m_controller->logout();
}
