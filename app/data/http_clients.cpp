#include "data/http_clients.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

HttpClients::HttpClients(QNetworkProxy proxy, std::chrono::milliseconds idle, QObject* parent)
    : QObject(parent), m_proxy(std::move(proxy)), m_idle(idle)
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
    return client;
}

QNetworkAccessManager* HttpClients::current(qint64 now)
{
    Client& client = m_clients.last();
    const qint64 idle = m_idle.count();
    // Nothing ran for `idle`: the transport has dropped the kept connections.
    if (client.running == 0 && client.quietSince >= 0 && now - client.quietSince >= idle)
        client.oldestIdle.reset();
    if (client.oldestIdle && now - *client.oldestIdle > idle) {
        // A kept connection may have been idle longer, requests having kept
        // the client busy meanwhile: new requests go to a new client. This
        // one goes now when nothing of it runs, else with its last reply.
        if (client.running == 0) {
            client.manager->deleteLater();
            m_clients.removeLast();
        }
        m_clients.append(newClient());
    }
    return m_clients.last().manager;
}

QNetworkReply* HttpClients::send(QNetworkRequest request, const QByteArray& method, QIODevice* body)
{
    if (m_closed)
        return nullptr;
    QNetworkAccessManager* manager = current(m_clock.elapsed());
    // Whole seconds, rounded down: the transport drops the connections this
    // long after the last request to the server ended.
    request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute,
                         int(std::chrono::duration_cast<std::chrono::seconds>(m_idle).count()));
    ++m_clients.last().running;
    QNetworkReply* reply = manager->sendCustomRequest(request, method, body);
    connect(reply, &QObject::destroyed, this,
            [this, from = QPointer<QNetworkAccessManager>(manager)] { replyGone(from.data()); });
    return reply;
}

void HttpClients::replyGone(QNetworkAccessManager* manager)
{
    if (!manager)
        return;   // the client itself is going
    for (qsizetype i = 0; i < m_clients.size(); ++i) {
        Client& client = m_clients[i];
        if (client.manager != manager)
            continue;
        const qint64 now = m_clock.elapsed();
        --client.running;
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
    const QList<Client> clients = std::exchange(m_clients, {});
    for (const Client& client : clients) {
        QNetworkAccessManager* manager = client.manager;
        if (!manager)
            continue;
        manager->deleteLater();
        for (QNetworkReply* reply : manager->findChildren<QNetworkReply*>())
            reply->abort();
    }
}
