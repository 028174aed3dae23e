// The compact sign-in screen's state (MobileLoginPage.qml binds to a
// MobileLoginModel): account and password with their checks, the password
// toggle and the keep-signed-in flag; signing in is the controller's.
//
//     MobileLoginModel { controller: root.controller }
//     model.account = "ada"; model.password = "secret"; model.submit();
#pragma once

#include "app_export.h"
#include "core/detached.h"
#include "state/app_controller.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class TESSALY_APP_EXPORT MobileLoginModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppController* controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(QString account READ account WRITE setAccount NOTIFY fieldsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY fieldsChanged)
    // The fields' check texts, "" when they pass (set by submit()).
    Q_PROPERTY(QString accountError READ accountError NOTIFY validationChanged)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY validationChanged)
    Q_PROPERTY(bool passwordVisible READ passwordVisible WRITE setPasswordVisible NOTIFY fieldsChanged)
    Q_PROPERTY(QString passwordToggleTip READ passwordToggleTip NOTIFY fieldsChanged)
    Q_PROPERTY(bool keepSignedIn READ keepSignedIn WRITE setKeepSignedIn NOTIFY fieldsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY sessionChanged)
    Q_PROPERTY(QString error READ error NOTIFY sessionChanged)

public:
    explicit MobileLoginModel(QObject* parent = nullptr);

    AppController* controller() const { return m_controller; }
    void setController(AppController* controller);
    QString account() const { return m_account; }
    void setAccount(const QString& account);
    QString password() const { return m_password; }
    void setPassword(const QString& password);
    QString accountError() const { return m_accountError; }
    QString passwordError() const { return m_passwordError; }
    bool passwordVisible() const { return m_passwordVisible; }
    void setPasswordVisible(bool visible);
    QString passwordToggleTip() const;
    bool keepSignedIn() const { return m_keepSignedIn; }
    void setKeepSignedIn(bool keep);
    bool busy() const;
    QString error() const;

    // The sign-in button and Enter in the password field. Does nothing while
    // a sign-in runs; sends nothing when a check fails.
    Q_INVOKABLE void submit() { runDetached(submitTask()); }
    QCoro::Task<void> submitTask();
    Q_INVOKABLE void clearError();

signals:
    void controllerChanged();
    void fieldsChanged();
    void validationChanged();
    void sessionChanged();
    // Signed in: the view closes the autofill context without saving.
    void signedIn();

private:
    bool validate();

    QPointer<AppController> m_controller;
    QString m_account;
    QString m_password;
    QString m_accountError;
    QString m_passwordError;
    bool m_passwordVisible = false;
    bool m_keepSignedIn = true;
};
