// The state of the password dialog (PasswordDialog.qml): the three fields
// as typed, the check, and the change request. A failed check or a refusal
// stays in the dialog as its error, with the fields intact; a successful
// change closes it and shows "密码已修改".
#pragma once

#include "app_export.h"
#include "state/app_controller.h"
#include "ui/components/edit_dialog_model.h"

#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class UiServices;

class TESSALY_APP_EXPORT PasswordDialogModel : public EditDialogModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(AppController* controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(QString oldPassword MEMBER m_old NOTIFY fieldsChanged)
    Q_PROPERTY(QString newPassword MEMBER m_new NOTIFY fieldsChanged)
    Q_PROPERTY(QString repeatPassword MEMBER m_repeat NOTIFY fieldsChanged)
    // "修改密码", or "保存中…" while saving.
    Q_PROPERTY(QString submitText READ submitText NOTIFY stateChanged)

public:
    static const QString kCheckText;   // "请输入原密码；新密码至少8位，且两次输入保持一致。"
    static constexpr int kMinimumLength = 8;

    explicit PasswordDialogModel(QObject* parent = nullptr);

    AppController* controller() const { return m_controller; }
    void setController(AppController* controller);
    // The snack bar of a successful change (QML: found through the engine).
    void setServices(UiServices* ui) { m_ui = ui; }
    void setFields(QString oldPassword, QString newPassword, QString repeat);
    QString submitText() const;

signals:
    void controllerChanged();
    void fieldsChanged();

protected:
    QString check() const override;
    QCoro::Task<void> submit() override;

private:
    UiServices* services();

    QPointer<AppController> m_controller;
    UiServices* m_ui = nullptr;
    QString m_old;
    QString m_new;
    QString m_repeat;
};
