/*
 * Checks the three password fields and sends the change as one POST request. The base dialog model
 * drives it through check() and submit(), and its saved signal leads to the snack bar.
 */
#include "ui/account/password_dialog.h"

#include "ui/components/qml_ui_services.h"

#include <QQmlEngine>

const QString PasswordDialogModel::kCheckText = QStringLiteral("请输入原密码；新密码至少8位，且两次输入保持一致。");

PasswordDialogModel::PasswordDialogModel(QObject* parent) : EditDialogModel(parent)
{
    connect(this, &EditDialogModel::saved, this, [this] {
        if (UiServices* ui = services())
            ui->showSnackBar(QStringLiteral("密码已修改"));
    });
}

void PasswordDialogModel::setController(AppController* controller)
{
    if (controller == m_controller)
        return;
    m_controller = controller;
    emit controllerChanged();
}

void PasswordDialogModel::setFields(QString oldPassword, QString newPassword, QString repeat)
{
    m_old = std::move(oldPassword);
    m_new = std::move(newPassword);
    m_repeat = std::move(repeat);
    emit fieldsChanged();
}

QString PasswordDialogModel::submitText() const
{
    return saving() ? QStringLiteral("保存中…") : QStringLiteral("修改密码");
}

UiServices* PasswordDialogModel::services()
{
    // Looked up on first use, unless setServices has already supplied one; the engine is found
    // through this object.
    if (!m_ui)
        m_ui = QmlUiServices::forEngine(qmlEngine(this));
    return m_ui;
}

// An empty result means the fields pass. The length counts UTF-16 units: seven are refused, eight
// accepted if the repeat is identical.
QString PasswordDialogModel::check() const
{
    // The texts exactly as typed: a trailing space counts.
    if (m_old.isEmpty() || m_new.size() < kMinimumLength || m_repeat != m_new)
        return kCheckText;
    return {};
}

QCoro::Task<void> PasswordDialogModel::submit()
{
    // Throws rather than returns, because a normal return would count as a successful change.
    if (!m_controller)
        throw std::runtime_error("no controller");
    // The texts as typed. Built outside the co_await expression (GCC 12
    // destroys a braced temporary inside one twice).
    PlatformApi::RequestArgs args;
    args.body = json::Ordered::object({{QStringLiteral("old_password"), m_old}, {QStringLiteral("new_password"), m_new}});
    co_await m_controller->api()->request(QStringLiteral("POST"), QStringLiteral("/auth/change-password"), args);
}
