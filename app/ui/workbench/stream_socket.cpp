/*
 * Delivers a WebSocket's text messages to one pair of handlers, reports its end once, and closes
 * it. The disconnected signal, the error signal and a check for a socket that was already closed
 * all lead to ended(), where flags let only the first through. Closing either waits, in close(),
 * or goes on in the background from the destructor; both unsubscribe first and give the handshake
 * at most the close wait.
 */
#include "ui/workbench/stream_socket.h"

#include "data/progress_wait.h"

#include <QTimer>
#include <QWebSocket>

StreamSocket::StreamSocket(QWebSocket* socket, std::chrono::milliseconds closeWait, QObject* parent)
    : QObject(parent), m_socket(socket), m_closeWait(closeWait)
{
}

StreamSocket::~StreamSocket()
{
    unsubscribe();
    QWebSocket* socket = m_socket.data();
    if (!socket)
        return;
    // No handshake is left to wait for. The deletion is deferred because the destructor may run
    // inside one of the socket's own signals, when an end handler destroys this object.
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    // Closed in the background: the closing handshake may finish, and the
    // connection is cut when it does not within the close wait.
    socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    // The socket is also the timer's context, so if it is deleted first the callback is dropped
    // with it. Nothing here captures `this`, which is gone by then.
    QTimer::singleShot(m_closeWait, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
}

bool StreamSocket::isOpen() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void StreamSocket::subscribe(std::function<void(const QString&)> onText, std::function<void()> onEnd)
{
    // Without this a second subscribe() would leave both sets of connections in place and deliver
    // each message twice.
    unsubscribe();
    if (!m_socket)
        return;
    m_onText = std::move(onText);
    m_onEnd = std::move(onEnd);
    m_subscribed = true;
    QObject::connect(m_socket, &QWebSocket::textMessageReceived, this, [this](const QString& text) {
        if (m_subscribed && m_onText)
            m_onText(text);
    });
    QObject::connect(m_socket, &QWebSocket::disconnected, this, &StreamSocket::ended);
    QObject::connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                     &StreamSocket::ended);
    // Already gone before anyone listened: that is the end, too.
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        QTimer::singleShot(0, this, &StreamSocket::ended);
}

void StreamSocket::unsubscribe()
{
    m_subscribed = false;
    m_onText = nullptr;
    m_onEnd = nullptr;
    if (m_socket)
        QObject::disconnect(m_socket, nullptr, this, nullptr);
}

void StreamSocket::ended()
{
    // A broken connection can raise both error and disconnected. The flag is not reset by
    // subscribe(), so a later subscription does not hear of the same end again.
    if (!m_subscribed || m_endReported)
        return;
    m_endReported = true;
    // The handler may destroy this object.
    const std::function<void()> onEnd = m_onEnd;
    if (onEnd)
        onEnd();
}

bool StreamSocket::send(const json::Ordered& frame)
{
    if (!isOpen())
        return false;
    m_socket->sendTextMessage(QString::fromUtf8(frame.toJson()));
    return true;
}

QCoro::Task<void> StreamSocket::close()
{
    unsubscribe();
    // From the first await on only locals are used, as this object may be destroyed meanwhile; the
    // QPointer shows whether the socket still exists.
    QPointer<QWebSocket> socket = m_socket;
    if (!socket || socket->state() == QAbstractSocket::UnconnectedState)
        co_return;
    ProgressRelay relay;
    relay.follow(socket);
    socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
    // One fixed deadline for the whole loop, so repeated wake-ups do not extend the wait.
    // m_closeWait is read here, before anything suspends.
    const auto deadline = progress::Clock::now() + m_closeWait;
    while (socket && socket->state() != QAbstractSocket::UnconnectedState) {
        ProgressAwaiter wait(&relay, progress::left(deadline));
        // A true result cuts the connection and ends the wait; otherwise the loop looks at the
        // socket's state again.
        if (co_await ProgressAwaiter::Ref{&wait}) {
            if (socket)
                socket->abort();
            break;
        }
    }
}

std::optional<std::pair<QString, QJsonObject>> typedFrame(const QString& text)
{
    QJsonValue value;
    try {
        // Any JSON value parses here, so a bare number or an array gets through and is turned away
        // by the object check below.
        value = json::parseAny(text.toUtf8());
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject frame = value.toObject();
    const QJsonValue type = frame.value(QLatin1String("type"));
    if (!type.isString())
        return std::nullopt;
    return std::make_pair(type.toString(), frame);
}
