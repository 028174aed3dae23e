// The connection screen's state: shown while the session starts or connects.
// Without an error it says that the connection is being made; with one it
// shows the error with "重新连接" and "切换账号". ConnectionPage.qml binds to a
// ConnectionModel, which reaches the session through ConnectionBackend.
#pragma once

#include "app_export.h"
#include "core/detached.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

// What the connection screen needs of the session.
class TESSALY_APP_EXPORT ConnectionBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The session's error text, "" when none.
    virtual QString error() const = 0;
    // Asks the server for the signed-in user again; clears the error text and
    // notifies before it waits. Never fails to the caller.
    virtual QCoro::Task<void> reconnect() = 0;
    // Ends the session without waiting for the server (the sign-in screen follows).
    virtual void logout() = 0;

signals:
    // error() changed.
    void changed();
};

// How long the progress ring stays still after the screen is made. Most
// starts leave the screen sooner; a turning ring redraws the whole window
// every frame, which on a machine without graphics hardware takes the
// processor the start itself needs.
struct ConnectionModelSettings {
    int stillMs = 500;
};

class TESSALY_APP_EXPORT ConnectionModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created by the root object")
    // The session's error text as it holds it, "" when none.
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // The error and the two actions are shown (else the progress ring).
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    // The progress ring turns: once the screen has been up for the settings'
    // still time, and from then on.
    Q_PROPERTY(bool ringTurning READ ringTurning NOTIFY ringTurningChanged)

public:
    explicit ConnectionModel(ConnectionBackend& backend, QObject* parent = nullptr)
        : ConnectionModel(backend, ConnectionModelSettings(), parent)
    {
    }
    ConnectionModel(ConnectionBackend& backend, ConnectionModelSettings settings, QObject* parent = nullptr);

    QString error() const;
    bool failed() const;
    bool ringTurning() const { return m_ringTurning; }

    // "重新连接": ignored while an attempt started here still runs.
    Q_INVOKABLE void reconnect() { runDetached(reconnectTask()); }
    QCoro::Task<void> reconnectTask();
    // "切换账号".
    Q_INVOKABLE void switchAccount();

signals:
    void changed();
    void ringTurningChanged();

private:
    QPointer<ConnectionBackend> m_backend;
    bool m_reconnecting = false;
    bool m_ringTurning = false;
    QTimer m_still;
};
