// HttpClients: the HTTP clients of one PlatformApi, chosen so that no request
// goes out on a kept-alive connection that has sat idle longer than a short
// bound.
//
// Servers close keep-alive connections that stay idle (front servers after 5
// to 75 s). A request written onto a connection that the server has already
// closed never reaches it, and the transport cannot send it again by itself
// (PlatformApi's request bodies are read once, so that nothing that reached
// the server is ever sent twice): the request would be lost. So:
// - every request asks the transport to drop the connections to its server
//   `idle` after the last request to it ended;
// - while requests keep running those connections stay, and one of them may
//   have been idle for longer: a request made then goes out on a new client
//   (a QNetworkAccessManager with connections of its own); the former client
//   is released once its last reply is gone.
#pragma once

#include "app_export.h"

#include <QElapsedTimer>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <optional>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

class TESSALY_APP_EXPORT HttpClients : public QObject {
    Q_OBJECT
public:
    HttpClients(QNetworkProxy proxy, std::chrono::milliseconds idle, QObject* parent = nullptr);
    ~HttpClients() override;

    // False once closed.
    bool isOpen() const { return !m_closed; }
    // Sends one request on a client whose kept connections are all fresh
    // enough; null once closed. The reply belongs to that client.
    QNetworkReply* send(QNetworkRequest request, const QByteArray& method, QIODevice* body);
    // Aborts every running reply and releases every client.
    void close();
    // How many clients were made so far (the first one included).
    int clientsMade() const { return m_made; }

private:
    struct Client {
        QPointer<QNetworkAccessManager> manager;
        int running = 0;                    // replies alive
        qint64 quietSince = -1;             // when the last one went (ms of m_clock); -1: never used
        std::optional<qint64> oldestIdle;   // the earliest end of a reply whose connection may still be kept
    };

    // The client for a request starting at `now`.
    QNetworkAccessManager* current(qint64 now);
    void replyGone(QNetworkAccessManager* manager);
    Client newClient();

    QNetworkProxy m_proxy;
    std::chrono::milliseconds m_idle;
    QElapsedTimer m_clock;
    QList<Client> m_clients;   // the last one takes new requests
    int m_made = 0;
    bool m_closed = false;
};
