// Binding a phone number to the account by a text-message code.
//
// PhoneBindingTileModel: the tile's masked number, loaded when the tile is
// first shown and again after every dialog; a failed load keeps what it
// showed. PhoneBindingDialogModel: the dialog's phone and code fields, the
// code request with its cooldown countdown (a ticker on the countdown's
// whole seconds) and the
// bind request. Every failure stays in the dialog as its error text.
#pragma once

#include "app_export.h"
#include "core/detached.h"
#include "data/auth_flow.h"
#include "platform/platform.h"
#include "state/app_controller.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

class UiServices;

class TESSALY_APP_EXPORT PhoneBindingTileModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(AppController* controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // "…" while loading, else the masked number, else "未绑定".
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)

public:
    explicit PhoneBindingTileModel(QObject* parent = nullptr);
    ~PhoneBindingTileModel() override;

    AppController* controller() const { return m_controller; }
    void setController(AppController* controller) { m_controller = controller; emit controllerChanged(); }
    void setServices(UiServices* ui) { m_ui = ui; }
    // The clock of the dialogs it opens (default: the system's).
    void setClock(const platform::Clock* clock) { m_clock = clock; }

    bool loading() const { return m_loading; }
    const std::optional<QString>& masked() const { return m_masked; }
    QString subtitle() const;

    // Never fails; a failure keeps the previous number.
    QCoro::Task<void> load();
    // Opens the dialog and loads again once it has closed.
    Q_INVOKABLE void open() { runDetached(openTask()); }
    QCoro::Task<void> openTask();
    Q_INVOKABLE void leave();

    void classBegin() override {}
    void componentComplete() override;

signals:
    void controllerChanged();
    void changed();

private:
    QPointer<AppController> m_controller;
    UiServices* m_ui = nullptr;
    const platform::Clock* m_clock = nullptr;
    QPointer<QObject> m_liveness;
    bool m_loading = true;
    bool m_started = false;
    std::optional<QString> m_masked;
};

class TESSALY_APP_EXPORT PhoneBindingDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppController* controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY fieldsChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY fieldsChanged)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString sendLabel READ sendLabel NOTIFY changed)
    // "绑定", or "提交中…" while submitting.
    Q_PROPERTY(QString submitText READ submitText NOTIFY changed)

public:
    static constexpr int kMinimumPhoneLength = 11;
    static constexpr int kCodeLength = 6;

    explicit PhoneBindingDialogModel(QObject* parent = nullptr);
    ~PhoneBindingDialogModel() override;

    AppController* controller() const { return m_controller; }
    void setController(AppController* controller) { m_controller = controller; emit controllerChanged(); }
    // Not owned; default: the system's clock.
    void setClock(const platform::Clock* clock);
    // The longest time between two ticks (tests shrink it).
    void setTickMs(int ms) { m_tickMs = ms; }

    QString phone() const { return m_phone; }
    void setPhone(const QString& phone);
    QString code() const { return m_code; }
    void setCode(const QString& code);
    bool sending() const { return m_sending; }
    bool submitting() const { return m_submitting; }
    QString error() const { return m_error; }
    QString sendLabel() const;
    QString submitText() const;
    const PhoneChallenge& challenge() const { return m_challenge; }
    bool ticking() const { return m_ticker.isActive(); }
    // The time until the next tick, as set when the ticker was last armed.
    int nextTickMs() const { return m_ticker.interval(); }

    Q_INVOKABLE void sendCode() { runDetached(sendCodeTask()); }
    Q_INVOKABLE void submit() { runDetached(submitTask()); }
    Q_INVOKABLE void clearError();
    // The dialog has closed (any way): later answers are dropped, the ticker stops.
    Q_INVOKABLE void dismiss();

    QCoro::Task<void> sendCodeTask();
    QCoro::Task<void> submitTask();

signals:
    void controllerChanged();
    void fieldsChanged();
    void changed();
    // The number is bound: the dialog closes.
    void bound();

private:
    void setError(const QString& error);
    // Rebuilds the label and arms the next tick.
    void tick();
    void armTicker();

    QPointer<AppController> m_controller;
    const platform::Clock* m_clock = nullptr;
    QPointer<QObject> m_liveness;
    QString m_phone;
    QString m_code;
    PhoneChallenge m_challenge = PhoneChallenge::initial();
    bool m_sending = false;
    bool m_submitting = false;
    QString m_error;
    QTimer m_ticker;
    int m_tickMs = 1000;
};
