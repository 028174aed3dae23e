// PlatformApi's live streams: the chat, notification and terminal sockets,
// the browser-stream address and the approval resume read as server-sent
// events.
#include "data/api.h"
#include "data/http_clients.h"

#include "core/still_wanted.h"
#include "data/api_error.h"
#include "data/chat_connection.h"
#include "data/progress_wait.h"
#include "data/reply_release.h"
#include "data/sse.h"
#include "data/stream_stop.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QWebSocket>


#include <chrono>

namespace {

// Thrown with status 401 before any request is made, so a missing token looks to callers like a
// refusal by the server.
const QString kSignInFirstText = QStringLiteral("请先登录。");

// Aborts and releases a reply when the exchange ends early.
struct ReplyGuard {
    // Turns null if the reply is deleted elsewhere while the coroutine is suspended.
    QPointer<QNetworkReply> reply;
    ~ReplyGuard()
    {
        reply_release::release(reply);
    }
};

bool hasStatus(QNetworkReply* reply)
{
    // The attribute is valid once the status line has been read, which separates an answer from a
    // reply that is still waiting or failed without one.
    return reply && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

}  // namespace

// --- addresses -----------------------------------------------------------------

QUrl PlatformApi::socketUrl(const QString& path, const Query& query) const
{
    QUrl address = url(path, query);
    address.setScheme(QStringLiteral("wss"));
    return address;
}

QUrl PlatformApi::terminalSocketUrl(const QString& agentId, int cols, int rows, const QString& sessionId) const
{
    // Must come before the query is built, which dereferences the token.
    if (!m_token)
        throw AppError(kSignInFirstText, 401);
    return socketUrl(agentPath(agentId, QStringLiteral("/terminal/ws")),
                     Query{{QStringLiteral("token"), *m_token},
                           {QStringLiteral("session_id"), sessionId},
                           {QStringLiteral("cols"), QString::number(cols)},
                           {QStringLiteral("rows"), QString::number(rows)}});
}

QUrl PlatformApi::browserStreamUrl() const
{
    if (!m_token)
        throw AppError(kSignInFirstText, 401);
    return socketUrl(QStringLiteral("/browser-stream/ws"), Query{{QStringLiteral("token"), *m_token}});
}

// --- sockets ----------------------------------------------------------------------

QNetworkProxy PlatformApi::socketProxy()
{
    // Chosen at the first socket and kept until close().
    if (!m_socketProxy)
        m_socketProxy = proxyFromEnvironment().value_or(QNetworkProxy(QNetworkProxy::NoProxy));
    // With no proxy in the environment an explicit NoProxy is stored, so that result is kept too
    // and the environment is not read again.
    return *m_socketProxy;
}

// Opens a socket, waits until it is connected or has failed, and only then adds the ping timers.
// Every failure of the wait becomes an AppError with failureText. The parameters are taken by
// value because the coroutine frame must hold them across the suspension.
QCoro::Task<QWebSocket*> PlatformApi::openSocket(QUrl address, QString failureText, bool ping, bool direct,
                                                 std::optional<Millis> silence)
{
    const StillWanted wanted(this);
    // Copied before the wait: after resuming, the code uses locals and not members of this object,
    // which may be gone by then.
    const Timing timing = m_config.timing;
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, nullptr);
    QPointer<QWebSocket> guard(socket);
    socket->setSslConfiguration(tlsConfiguration());
    const QNetworkProxy proxy = direct ? QNetworkProxy(QNetworkProxy::NoProxy) : socketProxy();
    socket->setProxy(proxy);
    // Listed before it is opened, so _closeSockets() also reaches a socket that is still
    // connecting. Direct sockets are not listed.
    if (proxy.type() != QNetworkProxy::NoProxy)
        m_proxiedSockets.append(guard);

    // The address is handed to the socket only: it carries the token and is
    // never written to a log or into an error text.
    QNetworkRequest request(address);
    ProgressRelay relay;
    relay.follow(socket);
    // A refused upgrade (an error status instead of 101) leaves the socket
    // connecting until the server hangs up: any error before the socket is
    // open ends the wait at once.
    bool refused = false;
    // The relay is the context object, so this connection, whose handler writes to a local
    // variable, ends together with the coroutine frame.
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &relay,
                     [&refused] { refused = true; });
    socket->open(request);
    // Settled means only that waiting is over. A refused, deleted or unconnected socket counts as
    // well, and success is judged after the loop.
    const auto settled = [&guard, &refused] {
        return refused || !guard || guard->state() == QAbstractSocket::ConnectedState
            || guard->state() == QAbstractSocket::UnconnectedState;
    };
    // Fixed once, so wake-ups do not extend the limit: with 10 s allowed, a wake-up after 4 s
    // leaves 6 s for the next wait.
    const auto deadline = progress::Clock::now() + timing.socketOpen;
    bool inTime = true;
    while (!settled()) {
        ProgressAwaiter wait(&relay, progress::left(deadline));
        // Resumed at once when the socket opens: the caller connects its
        // handlers before the socket reads the frames that follow the
        // handshake, so the server's first frames are not lost.
        const QMetaObject::Connection opened =
            QObject::connect(socket, &QWebSocket::connected, &relay, [&wait] { wait.wakeNow(); });
        const bool timedOut = co_await ProgressAwaiter::Ref{&wait};
        // The handler refers to wait, which is destroyed at the end of this pass, so it must not
        // stay connected.
        QObject::disconnect(opened);
        if (timedOut) {
            inTime = false;
            break;
        }
    }
    const bool open = inTime && !refused && guard && wanted && guard->state() == QAbstractSocket::ConnectedState;
    if (!open) {
        if (guard) {
            // Cut off first, so the signals caused by abort() no longer reach the relay.
            // deleteLater() is used because the coroutine may be running inside one of the
            // socket's own signals.
            guard->disconnect(&relay);
            guard->abort();
            guard->deleteLater();
        }
        throw AppError(failureText);
    }
    socket->disconnect(&relay);
    if (ping) {
        // The silence limit runs from the first ping that nothing answered;
        // any frame or pong stops it.
        QTimer* watchdog = nullptr;
        if (silence) {
            // Owned by the socket, as is the ping timer below, so both go when it is deleted.
            watchdog = new QTimer(socket);
            watchdog->setSingleShot(true);
            watchdog->setInterval(*silence);
            QObject::connect(watchdog, &QTimer::timeout, socket, [socket] { socket->abort(); });
            const auto heard = [watchdog] { watchdog->stop(); };
            QObject::connect(socket, &QWebSocket::pong, watchdog, heard);
            QObject::connect(socket, &QWebSocket::textMessageReceived, watchdog, heard);
            QObject::connect(socket, &QWebSocket::binaryMessageReceived, watchdog, heard);
        }
        auto* timer = new QTimer(socket);
        timer->setInterval(timing.socketPing);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, watchdog] {
            // The timer keeps ticking after the connection closes, until the socket is deleted;
            // this keeps such ticks from pinging or starting the watchdog.
            if (socket->state() != QAbstractSocket::ConnectedState)
                return;
            socket->ping();
            // A running watchdog is not restarted, or each ping would push the limit back. With
            // pings every 20 s and a limit of 45 s, an unanswered ping at 20 s starts it, those at
            // 40 s and 60 s leave it alone, and it aborts at 65 s.
            if (watchdog && !watchdog->isActive())
                watchdog->start();
        });
        timer->start();
    }
    // The socket has no parent, so the caller must take charge of its lifetime.
    co_return socket;
}

QCoro::Task<std::unique_ptr<ChatConnection>> PlatformApi::connect(QString agentId)
{
    if (!m_token)
        throw AppError(kSignInFirstText, 401);
    const QUrl address = socketUrl(agentPath(agentId, QStringLiteral("/chat/ws")),
                                   Query{{QStringLiteral("token"), *m_token}});
    // Read before the wait, so that no member is needed after resuming.
    const std::chrono::milliseconds closeWait = m_config.timing.socketClose;
    QWebSocket* socket = co_await openSocket(address, QStringLiteral("对话连接未建立，请检查网络后重试。"), true, false,
                                             m_config.timing.socketSilence);
    co_return std::make_unique<LiveChatConnection>(socket, closeWait);
}

QCoro::Task<QWebSocket*> PlatformApi::notificationsSocket()
{
    if (!m_token)
        throw AppError(kSignInFirstText, 401);
    const QUrl address = socketUrl(QStringLiteral("/notifications/ws"), Query{{QStringLiteral("token"), *m_token}});
    // Pings are sent but no silence limit is given, so a missing pong does not abort this socket.
    co_return co_await openSocket(address, QStringLiteral("通知连接未建立，请检查网络后重试。"), true);
}

QCoro::Task<QWebSocket*> PlatformApi::terminalSocket(QString agentId, int cols, int rows, QString sessionId)
{
    // A missing token throws inside the coroutine, so the caller sees the error when it awaits the
    // task.
    const QUrl address = terminalSocketUrl(agentId, cols, rows, sessionId);
    co_return co_await openSocket(address, QStringLiteral("终端连接未建立，请检查网络后重试。"), false);
}

QCoro::Task<QWebSocket*> PlatformApi::browserSocket()
{
    const QUrl address = browserStreamUrl();
    // The last argument bypasses the environment's proxy, so _closeSockets() does not abort this
    // socket.
    co_return co_await openSocket(address, kConnectionFailedText, false, true);
}

void PlatformApi::_closeSockets()
{
    // The list is emptied before the loop, so handlers that run during abort() can change the
    // member without disturbing the iteration.
    const QList<QPointer<QWebSocket>> sockets = std::exchange(m_proxiedSockets, {});
    for (const QPointer<QWebSocket>& socket : sockets)
        if (socket)
            socket->abort();
    m_socketProxy.reset();
}

// --- the approval resume --------------------------------------------------------------

QCoro::AsyncGenerator<QJsonObject> PlatformApi::resumeApproval(QString agentId, QString threadId,
                                                               json::Ordered decisions, QString pendingId,
                                                               std::optional<json::Ordered> policy,
                                                               std::shared_ptr<StreamStop> stop)
{
    // The exchange has three stages: send and wait for the status, with at most one repeat; for a
    // status of 300 or more, read the whole body and throw; otherwise yield events as they arrive.
    // A stop ends the stream without an exception.
    const StillWanted wanted(this);
    // The body runs when the stream is first awaited: the token noted now is
    // the one this request is judged by.
    const std::optional<QString> tokenUsed = m_token;
    json::Ordered body = json::Ordered::object({{QStringLiteral("thread_id"), threadId},
                                                {QStringLiteral("decisions"), decisions}});
    // Both optional members are left out of the body when not given, not sent as empty values.
    if (!pendingId.isEmpty())
        body.insert(QStringLiteral("pending_id"), pendingId);
    if (policy)
        body.insert(QStringLiteral("hitl_policy"), *policy);
    QNetworkRequest request = newRequest(url(agentPath(agentId, QStringLiteral("/chat/hitl/resume"))), agentId);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "text/event-stream");
    const auto stopped = [&stop] { return stop && stop->isStopped(); };
    if (stopped())
        co_return;
    if (!client())
        throw StreamError("client closed");

    // Kept for the whole exchange, because a repeat sends the same bytes again.
    const QByteArray payload = body.toJson();
    ReplyGuard guard{sendOnce(request, "POST", payload)};
    ProgressRelay relay;
    if (guard.reply)
        relay.follow(guard.reply.data());
    // Stopping wakes every wait below; the guard then aborts the request.
    if (stop)
        QObject::connect(stop.get(), &StreamStop::stopped, &relay, &ProgressRelay::changed);
    // Looks the pointer up afresh each time, since the reply can be replaced by a repeat or vanish
    // during a wait.
    const auto reply = [&guard] { return guard.reply.data(); };

    bool inTime = true;
    bool sentAgain = false;
    for (;;) {
        // Set inside the loop, so a repeated request gets the full time limit of its own.
        const auto deadline = progress::Clock::now() + m_config.timing.resumeHead;
        while (reply() && !hasStatus(reply()) && !reply()->isFinished()) {
            ProgressAwaiter wait(&relay, progress::left(deadline));
            if (co_await ProgressAwaiter::Ref{&wait}) {
                inTime = false;
                break;
            }
            if (stopped())
                co_return;
        }
        if (stopped())
            co_return;
        // The server did not process it, or the kept connection it went out on
        // had been closed while idle: once more, on a connection of its own.
        if (!inTime || !wanted || sentAgain || hasStatus(reply()) || !HttpClients::mayGoAgain(reply()))
            break;
        // Allows one repeat only; a second failure goes on to the checks below.
        sentAgain = true;
        QNetworkReply* again = sendOnce(request, "POST", payload, true);
        // The first reply is still in the guard, so the checks below judge that one.
        if (!again)
            break;
        // Detached before it is replaced, so late signals of the old reply cannot wake the waits
        // for the new one.
        guard.reply->disconnect(&relay);
        guard.reply->deleteLater();
        guard.reply = again;
        relay.follow(again);
    }
    if (!inTime || !wanted)
        throw StreamError("no answer in time");
    if (!hasStatus(reply())) {
        // RequestNotSent is kept for failures in which the server did not process the request; the
        // StreamError below leaves the outcome open.
        if (reply() && (neverReachedServer(reply()->error()) || HttpClients::mayGoAgain(reply())))
            throw RequestNotSent("not sent");
        throw StreamError("no answer");
    }
    const int status = reply()->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();

    if (status >= 300) {
        // Before any event: the caller gets the server's AppError and may put
        // the request back.
        while (reply() && !reply()->isFinished()) {
            ProgressAwaiter wait(&relay, std::chrono::milliseconds(-1));
            // The result is ignored: this loop ends when the reply finishes or vanishes or on a
            // stop, not on a time limit.
            co_await ProgressAwaiter::Ref{&wait};
            if (stopped())
                co_return;
        }
        // Tested again after the wait, because _check() is a member call and the body is read from
        // the reply.
        if (!wanted || !reply())
            throw StreamError("answer gone");
        const QString text = QString::fromUtf8(reply()->readAll());
        _check(status, text, tokenUsed);
        throw AppError(fallbackApiMessage(status), status);   // not reached for status >= 300
    }

    Answer head;
    head.status = status;
    for (const auto& pair : reply()->rawHeaderPairs())
        head.headers.append(std::pair<QByteArray, QByteArray>(pair.first, pair.second));
    // No suspension lies between the last test of wanted and this member call. Only status and
    // headers are passed on, as the body is still arriving.
    _renew(head, tokenUsed);

    // Lives outside the loop, so an event split over two reads can be completed by the second.
    SseParser parser;
    for (;;) {
        if (stopped())
            co_return;
        if (!reply())
            throw StreamError("answer gone");
        // Waiting bytes are read before isFinished() is looked at; otherwise data that arrived
        // together with the end would be lost.
        if (reply()->bytesAvailable() > 0) {
            const QList<QJsonObject> events = parser.feed(reply()->readAll());
            for (QJsonObject event : events) {
                // The consumer runs while the generator is suspended here and may stop the stream,
                // so the rest of the batch is yielded only after another look at the stop.
                co_yield event;
                if (stopped())
                    co_return;
            }
            // Checked after the yields, so events decoded before the fault still reach the
            // consumer.
            if (parser.failure())
                throw *parser.failure();
            continue;
        }
        if (reply()->isFinished())
            break;
        ProgressAwaiter wait(&relay, std::chrono::milliseconds(-1));
        co_await ProgressAwaiter::Ref{&wait};
    }
    // Checked before finish(), so a broken connection is reported as such. Events already yielded
    // stay delivered.
    if (reply()->error() != QNetworkReply::NoError)
        throw StreamError("event stream broken");
    parser.finish();
    if (parser.failure())
        throw *parser.failure();
}

