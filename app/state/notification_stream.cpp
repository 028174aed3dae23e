/*
 * Keeps one notification socket open for as long as the session is in the workspace. An opening
 * first closes the current socket, awaits a new one and wires its signals; each readable push then
 * goes into the notification centre, notifies the hub and starts an agents refresh. A failure or
 * an end leads to the retry timer, which calls the opening again. Since the owner or the session
 * may go during any wait, the coroutines check what is still valid before they touch members.
 */
#include "state/notification_stream.h"
#include "state/session.h"

#include "core/app_log.h"
#include "core/detached.h"
#include "core/json.h"
#include "core/signal_wait.h"
#include "core/still_wanted.h"

#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <chrono>

NotificationStream::NotificationStream(StateContext& context, const Session& session,
                                       std::function<QCoro::Task<void>()> refreshAgents, QObject* parent)
    : QObject(parent), m_context(context), m_session(session), m_refreshAgents(std::move(refreshAgents))
{
    m_pushRetryTimer = new QTimer(this);
    m_pushRetryTimer->setSingleShot(true);
    connect(m_pushRetryTimer, &QTimer::timeout, this, [this] {
        // Checked again when the timer fires, as the session may have left the workspace during
        // the delay.
        if (!m_context.hub.closed() && m_session.phase() == SessionPhase::workspace)
            runDetached(open());
    });
}

NotificationStream::~NotificationStream()
{
    if (m_pushSocket) {
        // Disconnected before the abort, so that the socket's last signals do not call into an
        // object being destroyed.
        m_pushSocket->disconnect(this);
        m_pushSocket->abort();
        m_pushSocket->deleteLater();
    }
}

void NotificationStream::stopRetrying()
{
    m_pushRetryTimer->stop();
}

QCoro::Task<void> NotificationStream::open()
{
    // The stream belongs to the session: selection changes (choosing the
    // first agent right after sign-in) leave it open.
    const StillWanted wanted(this, m_context.sessionEpoch);
    QCoro::Task<void> closing = close();
    co_await std::move(closing);
    if (!wanted || m_context.hub.closed())
        co_return;

    QWebSocket* socket = nullptr;
    try {
        socket = co_await m_context.api->notificationsSocket();
    } catch (...) {
        if (wanted)
            _scheduleRetry();
        co_return;
    }
    // With the owner gone no member may be used, not even the context for a close timeout, so the
    // socket is dropped without waiting.
    if (!wanted.ownerAlive()) {
        socket->abort();
        socket->deleteLater();
        co_return;
    }
    if (!wanted || m_context.hub.closed()) {
        // The closing and the wait can run other code that deletes the socket, hence the guarded
        // pointer.
        QPointer<QWebSocket> stale(socket);
        socket->close(QWebSocketProtocol::CloseCodeNormal);
        if (stale && stale->state() != QAbstractSocket::UnconnectedState)
            co_await signal_wait::next(stale.data(), &QWebSocket::disconnected, m_context.socketClose());
        if (stale)
            stale->deleteLater();
        co_return;
    }
    // A second opening that overlapped this one: only one stream stays open.
    if (m_pushSocket) {
        QWebSocket* earlier = m_pushSocket.data();
        // While m_pushSocket still names the earlier socket, its disconnected signal would count
        // as the stream's end and schedule a retry.
        earlier->disconnect(this);
        earlier->close(QWebSocketProtocol::CloseCodeNormal);
        earlier->deleteLater();
    }
    socket->setParent(this);
    m_pushSocket = socket;
    m_pushRetryDelay = 2;
    m_pushRetryTimer->stop();
    connect(socket, &QWebSocket::textMessageReceived, this, &NotificationStream::_onText);
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError) { _scheduleRetry(); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { _onEnded(socket); });
    // A socket that ended before the connections above were made will not signal it again, so its
    // end is handled here.
    if (socket->state() != QAbstractSocket::ConnectedState)
        _onEnded(socket);
}

void NotificationStream::_onText(const QString& text)
{
    std::optional<DashboardPush> push;
    try {
        // Text that cannot be parsed is logged and dropped, and the stream stays open.
        push = DashboardPush::parse(json::parseAny(text.toUtf8()));
    } catch (...) {
        AppLog::ignored("reading a notification");
        return;
    }
    if (!push)
        return;
    m_notifications.add(*push);
    m_context.hub.notify();
    runDetached(m_refreshAgents());
}

void NotificationStream::_onEnded(QWebSocket* socket)
{
    // Only the current socket's end matters; one already replaced or closed must not clear its
    // successor.
    if (m_pushSocket != socket)
        return;
    socket->disconnect(this);
    socket->deleteLater();
    m_pushSocket.clear();
    _scheduleRetry();
}

void NotificationStream::_scheduleRetry()
{
    if (m_context.hub.closed() || m_session.phase() != SessionPhase::workspace)
        return;
    m_pushRetryTimer->stop();
    // The delay used now is stored doubled for the next attempt: 2, 4, 8, 16, 32, then 60, because
    // 64 is clamped.
    const int delay = std::clamp(m_pushRetryDelay, 2, 60);
    m_pushRetryDelay = std::clamp(delay * 2, 2, 60);
    m_pushRetryTimer->start(m_context.settings.pushRetryUnit * delay);
    emit retryScheduled(delay);
}

QCoro::Task<void> NotificationStream::close()
{
    m_pushRetryTimer->stop();
    QPointer<QWebSocket> socket = m_pushSocket;
    // Cleared before the wait, so that a socket opened meanwhile is not the one closed here.
    m_pushSocket.clear();
    if (!socket)
        co_return;
    socket->disconnect(this);
    // Read before the wait; after it only the local pointer is used, so this object may be gone by
    // then.
    const std::chrono::milliseconds wait = m_context.socketClose();
    if (socket->state() != QAbstractSocket::UnconnectedState) {
        socket->close(QWebSocketProtocol::CloseCodeNormal);
        // close() may finish at once, and then there would be no disconnected signal left to wait
        // for.
        if (socket && socket->state() != QAbstractSocket::UnconnectedState)
            co_await signal_wait::next(socket.data(), &QWebSocket::disconnected, wait);
    }
    if (socket)
        socket->deleteLater();
}

