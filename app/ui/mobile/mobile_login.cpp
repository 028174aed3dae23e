/*
 * Holds the sign-in form's fields and their checks, and hands them to the controller's login().
 * Busy state and error text are not stored here but read from the controller, with sessionChanged
 * telling QML to read them again. submitTask() must pass its checks before login() starts.
 */
#include "ui/mobile/mobile_login.h"

#include "core/still_wanted.h"
#include "core/text.h"
#include "data/session_phase.h"
#include "ui/components/controller_binding.h"

MobileLoginModel::MobileLoginModel(QObject* parent) : QObject(parent) {}

void MobileLoginModel::setController(AppController* controller)
{
    if (!ui_binding::followController(m_controller, controller, this, &MobileLoginModel::sessionChanged,
                                      AppController::SessionPart | AppController::TurnPart))
        return;
    emit controllerChanged();
    emit sessionChanged();
}

void MobileLoginModel::setAccount(const QString& account)
{
    if (account == m_account)
        return;
    m_account = account;
    emit fieldsChanged();
}

void MobileLoginModel::setPassword(const QString& password)
{
    if (password == m_password)
        return;
    m_password = password;
    emit fieldsChanged();
}

void MobileLoginModel::setPasswordVisible(bool visible)
{
    if (visible == m_passwordVisible)
        return;
    m_passwordVisible = visible;
    emit fieldsChanged();
}

QString MobileLoginModel::passwordToggleTip() const
{
    return m_passwordVisible ? QStringLiteral("隐藏密码") : QStringLiteral("显示密码");
}

// Refused while a sign-in runs, since login() has already been given the flag.
void MobileLoginModel::setKeepSignedIn(bool keep)
{
    if (keep == m_keepSignedIn || busy())
        return;
    m_keepSignedIn = keep;
    emit fieldsChanged();
}

bool MobileLoginModel::busy() const
{
    return m_controller && m_controller->busy();
}

QString MobileLoginModel::error() const
{
    return m_controller ? m_controller->errorText() : QString();
}

void MobileLoginModel::clearError()
{
    if (m_controller)
        m_controller->clearError();
}

// Runs both checks before answering, so both messages appear together. An account of spaces fails,
// but a password of spaces passes.
bool MobileLoginModel::validate()
{
    m_accountError = text::isBlank(m_account) ? QStringLiteral("请输入账号") : QString();
    m_passwordError = m_password.isEmpty() ? QStringLiteral("请输入密码") : QString();
    emit validationChanged();
    return m_accountError.isEmpty() && m_passwordError.isEmpty();
}

// The busy test comes before validate(), so a second press leaves the check texts alone. A failed
// login shows through error(); signedIn needs the workspace phase, not just a finished call.
QCoro::Task<void> MobileLoginModel::submitTask()
{
    if (busy() || !m_controller || !validate())
        co_return;
    const StillWanted wanted(this);
    QPointer<AppController> controller = m_controller;
    co_await controller->login(m_account, m_password, m_keepSignedIn);
    if (wanted && controller && controller->phase() == SessionPhase::workspace)
        emit signedIn();
}
