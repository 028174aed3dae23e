// NotificationStream: the session's notification socket and what it brings.
// It opens the socket once the workspace is entered, keeps the notification
// centre (unread counts, the latest pushes) and, when the socket fails or
// ends, opens it again after a back-off of 2, 4, ... up to 60 retry units.
#pragma once

#include "app_export.h"
#include "data/notifications.h"
#include "state/state_context.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class QTimer;
class QWebSocket;
class Session;

class TESSALY_APP_EXPORT NotificationStream : public QObject {
    Q_OBJECT
public:
    // `refreshAgents` runs after every notification (the agents' unread counts move).
    NotificationStream(StateContext& context, const Session& session,
                       std::function<QCoro::Task<void>()> refreshAgents, QObject* parent = nullptr);
    ~NotificationStream() override;

    const NotificationCenter& center() const { return m_notifications; }
    NotificationCenter& center() { return m_notifications; }
    // The open socket (none between sessions and while reconnecting).
    QWebSocket* socket() const { return m_pushSocket.data(); }

    // Opens the stream for the current session (closing an open one first).
    QCoro::Task<void> open();
    // Closes the stream and calls off a scheduled reconnection.
    QCoro::Task<void> close();
    void stopRetrying();

signals:
    // The reconnection was scheduled after `seconds` (of the back-off).
    void retryScheduled(int seconds);

private:
    void _scheduleRetry();
    void _onText(const QString& text);
    void _onEnded(QWebSocket* socket);

    StateContext& m_context;
    const Session& m_session;
    std::function<QCoro::Task<void>()> m_refreshAgents;
    NotificationCenter m_notifications;
    QPointer<QWebSocket> m_pushSocket;
    QTimer* m_pushRetryTimer = nullptr;
    int m_pushRetryDelay = 2;
};
