#include "data/http_clients.h"

#include "data/reply_release.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// The reply's mark: it went out on a kept connection that had sat idle at
// least `idleClose`.
constexpr const char* kKeptAfterIdle = "tessalyKeptAfterIdle";

// What the transport says of an HTTP/2 stream that the server did not
// process (its own texts, not translated).
bool saysNotProcessed(QNetworkReply::NetworkError error, const QString& text)
{
    switch (error) {
    case QNetworkReply::ContentReSendError:
        // A GOAWAY whose last stream is below this one.
        return text.contains(QLatin1String("Server stopped accepting new streams before this stream was established"));
    case QNetworkReply::ProtocolUnknownError:
        // Queued on a connection that had received GOAWAY: never started.
        return text.contains(QLatin1String("GOAWAY received, cannot start a request"));
    case QNetworkReply::ProtocolFailure:
        // RST_STREAM with REFUSED_STREAM.
        return text.contains(QLatin1String("Server refused a stream"));
    default:
        return false;
    }
}

// How long to use an HTTP/1.1 connection whose server keeps it `timeout`
// idle: a second less, half of it below two seconds, in whole seconds (the
// transport's own drop counts whole seconds).
milliseconds keepWithin(seconds timeout, milliseconds ceiling)
{
    const milliseconds announced = timeout;
    const milliseconds margin = std::min<milliseconds>(seconds(1), announced / 2);
    const seconds kept = std::chrono::duration_cast<seconds>(announced - margin);
    return std::min<milliseconds>(kept, ceiling);
}

}  // namespace

HttpClients::HttpClients(QNetworkProxy proxy, milliseconds idle, milliseconds multiplexedIdle, milliseconds idleClose,
                         QObject* parent)
    : QObject(parent), m_proxy(std::move(proxy)), m_idle(idle), m_multiplexedIdle(multiplexedIdle),
      m_idleClose(idleClose), m_keep(idle)
{
    m_clock.start();
    m_clients.append(newClient());
}

// The clients go with this object, their replies with them (destroyed, not
// aborted: a wait on one ends at once, with no event loop needed).
HttpClients::~HttpClients() = default;

HttpClients::Client HttpClients::newClient()
{
    ++m_made;
    Client client;
    client.manager = new QNetworkAccessManager(this);
    client.manager->setProxy(m_proxy);
    client.manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    client.keep = m_keep;
    client.multiplexed = m_multiplexed;
    return client;
}

QNetworkAccessManager* HttpClients::current(qint64 now)
{
    Client& client = m_clients.last();
    const qint64 keep = client.keep.count();
    // Nothing ran for `keep`: the transport has dropped the kept connections.
    if (client.running == 0 && client.quietSince >= 0 && now - client.quietSince >= keep)
        client.oldestIdle.reset();
    // A server that ends its connections with GOAWAY says which requests it
    // did not take; others close without a word, so a kept connection that
    // may have been idle longer than `keep` (requests having kept the client
    // busy meanwhile) is not used. And a client made for another bound
    // gives way to one for the bound the server now announces.
    const bool stale = !client.multiplexed && client.oldestIdle && now - *client.oldestIdle > keep;
    const bool outdated = client.keep != m_keep || client.multiplexed != m_multiplexed;
    if (stale || outdated) {
        // This one goes now when nothing of it runs, else with its last reply.
        if (client.running == 0) {
            client.manager->deleteLater();
            m_clients.removeLast();
        }
        m_clients.append(newClient());
    }
    return m_clients.last().manager;
}

QNetworkReply* HttpClients::sendOn(Client& client, QNetworkRequest request, const QByteArray& method,
                                   QIODevice* body)
{
    // Whole seconds, rounded down: the transport drops the connections this
    // long after the last request to the server ended.
    request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute,
                         int(std::chrono::duration_cast<seconds>(client.keep).count()));
    // Whether a kept connection that sat idle long enough to be closed for
    // it may carry the request: a connection of the client that a reply
    // ended on, none of the client's requests since for `idleClose`.
    const qint64 now = m_clock.elapsed();
    const bool afterIdle = client.oldestIdle && client.lastEnd >= 0 && now - client.lastEnd >= m_idleClose.count();
    ++client.running;
    QNetworkAccessManager* manager = client.manager;
    QNetworkReply* reply = manager->sendCustomRequest(request, method, body);
    reply->setProperty(kKeptAfterIdle, afterIdle);
    // A connection made for the request is not a kept one.
    connect(reply, &QNetworkReply::socketStartedConnecting, reply, [reply] { reply->setProperty(kKeptAfterIdle, false); });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] { learn(reply); });
    connect(reply, &QObject::destroyed, this,
            [this, from = QPointer<QNetworkAccessManager>(manager)] { replyGone(from.data()); });
    return reply;
}

QNetworkReply* HttpClients::send(QNetworkRequest request, const QByteArray& method, QIODevice* body)
{
    if (m_closed)
        return nullptr;
    current(m_clock.elapsed());
    return sendOn(m_clients.last(), std::move(request), method, body);
}

QNetworkReply* HttpClients::sendAlone(QNetworkRequest request, const QByteArray& method, QIODevice* body)
{
    if (m_closed)
        return nullptr;
    m_alone.append(newClient());
    return sendOn(m_alone.last(), std::move(request), method, body);
}

void HttpClients::learn(const QNetworkReply* reply)
{
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return;
    if (reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool()) {
        m_multiplexed = true;
        m_keep = m_multiplexedIdle;
        return;
    }
    m_multiplexed = false;
    const std::optional<int> timeout = keepAliveTimeout(reply->rawHeader("Keep-Alive"));
    m_keep = timeout ? keepWithin(seconds(*timeout), m_multiplexedIdle) : m_idle;
}

void HttpClients::replyGone(QNetworkAccessManager* manager)
{
    if (!manager)
        return;   // the client itself is going
    for (qsizetype i = 0; i < m_alone.size(); ++i) {
        if (m_alone[i].manager == manager) {
            // Its one request is done: the client and its connection go.
            manager->deleteLater();
            m_alone.removeAt(i);
            return;
        }
    }
    for (qsizetype i = 0; i < m_clients.size(); ++i) {
        Client& client = m_clients[i];
        if (client.manager != manager)
            continue;
        const qint64 now = m_clock.elapsed();
        --client.running;
        client.lastEnd = now;
        if (!client.oldestIdle)
            client.oldestIdle = now;
        if (client.running > 0)
            return;
        client.quietSince = now;
        if (i != m_clients.size() - 1) {
            // A former client goes with its last reply.
            client.manager->deleteLater();
            m_clients.removeAt(i);
        }
        return;
    }
}

void HttpClients::close()
{
    if (m_closed)
        return;
    m_closed = true;
    QList<Client> clients = std::exchange(m_clients, {});
    clients += std::exchange(m_alone, {});
    for (const Client& client : clients) {
        QNetworkAccessManager* manager = client.manager;
        if (!manager)
            continue;
        manager->deleteLater();
        for (QNetworkReply* reply : manager->findChildren<QNetworkReply*>())
            reply_release::abortIfRunning(reply);
    }
}

bool HttpClients::closedWhileKept(const QNetworkReply* reply)
{
    if (!reply || !reply->isFinished() || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
        || !reply->property(kKeptAfterIdle).toBool())
        return false;
    switch (reply->error()) {
    case QNetworkReply::ContentReSendError:
        // The transport found the connection closed before any answer and
        // could not send the request again itself (a GOAWAY says so too, and
        // is notProcessed()'s).
        return !saysNotProcessed(reply->error(), reply->errorString());
    case QNetworkReply::RemoteHostClosedError:
        return true;
    default:
        return false;
    }
}

bool HttpClients::notProcessed(const QNetworkReply* reply)
{
    return reply && reply->isFinished() && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
           && saysNotProcessed(reply->error(), reply->errorString());
}

std::optional<int> HttpClients::keepAliveTimeout(const QByteArray& header)
{
    for (const QByteArray& part : header.split(',')) {
        const qsizetype eq = part.indexOf('=');
        if (eq < 0 || part.left(eq).trimmed().toLower() != "timeout")
            continue;
        bool ok = false;
        const int value = part.mid(eq + 1).trimmed().toInt(&ok);
        if (ok && value >= 0)
            return value;
        return std::nullopt;
    }
    return std::nullopt;
}
