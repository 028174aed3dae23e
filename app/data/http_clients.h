// HttpClients: the HTTP clients of one PlatformApi. They keep connections
// to the server as long as that is safe, never send a request on a kept
// connection that may have gone stale while idle, and send a request that the
// server said it did not process once more on a connection of its own.
//
// Servers close keep-alive connections that stay idle (front servers after 5
// to 75 s). A request written onto a connection that the server has already
// closed never reaches it, and the transport cannot send it again by itself
// (PlatformApi's request bodies are read once, so that nothing that reached
// the server is ever sent twice): the request would be lost. How long a kept
// connection may be used depends on what the server says:
// - HTTP/2: the server announces the end of a connection (GOAWAY, RFC 9113
//   §6.8) and names the last request it took; any later one on that
//   connection it did not process, and the transport reports it as such
//   (notProcessed). So a connection is kept as long as the server keeps it,
//   up to `multiplexedIdle` without any request.
// - HTTP/1.1 with "Keep-Alive: timeout=N": the server keeps an idle connection
//   N seconds; the client uses it up to N - 1 s (N/2 for N < 2 s, in whole
//   seconds), so a request never crosses the server's close on the way.
// - HTTP/1.1 otherwise: nothing tells, so a kept connection is used only
//   within `idle` (2 s) of the last answer on it.
// The bound is learned from the answers and applies to the clients made
// after them:
// - every request asks the transport to drop the connections to its server
//   that long after the last request to it ended;
// - over HTTP/1.1 the connections stay while requests keep running, and one
//   of them may have been idle for longer: a request made then goes out on a
//   new client (a QNetworkAccessManager with connections of its own). A
//   client made before the bound changed is replaced the same way. The
//   former client is released once its last reply is gone.
// A server that closes an idle connection without a word may do it just as a
// request goes out on it, and a server whose TLS layer says goodbye but keeps
// the socket open leaves the connection looking usable: either way the
// request meets a connection already closed. The transport then finds the
// connection closed or reset before any byte of an answer, and would send
// the request again by itself, which it may not (see PlatformApi's one-shot
// bodies). Such a request is sent once more, on a new connection, when it
// went out on a kept connection (it opened none of its own) that had sat
// idle at least `idleClose`: a server closes a connection for its idleness
// only once it has been idle, while one that fails inside a run of requests
// (it may have taken the request) is never asked again.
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
    HttpClients(QNetworkProxy proxy, std::chrono::milliseconds idle, std::chrono::milliseconds multiplexedIdle,
                std::chrono::milliseconds idleClose, QObject* parent = nullptr);
    ~HttpClients() override;

    // False once closed.
    bool isOpen() const { return !m_closed; }
    // Sends one request on a client whose kept connections are all fresh
    // enough; null once closed. The reply belongs to that client.
    QNetworkReply* send(QNetworkRequest request, const QByteArray& method, QIODevice* body);
    // Sends one request on a new connection of its own (a client made for it
    // and released with its reply); null once closed. For a request the
    // server did not process: on the connection that refused it, or on one
    // shared with other refused requests, it could be refused again.
    QNetworkReply* sendAlone(QNetworkRequest request, const QByteArray& method, QIODevice* body);
    // Aborts every running reply and releases every client.
    void close();
    // How many clients were made so far (the first one included).
    int clientsMade() const { return m_made; }
    // How long a kept connection is used now (learned from the answers).
    std::chrono::milliseconds keptFor() const { return m_keep; }

    // True when `reply` ended without an answer because the server said that
    // it did not process the request: an HTTP/2 stream above the last one of
    // the server's GOAWAY, one refused (RST_STREAM with REFUSED_STREAM), or
    // one that was still waiting to start when the GOAWAY came. Such a
    // request may be sent again, whatever its method (RFC 9113 §8.7). Any
    // other failure may have reached the server.
    static bool notProcessed(const QNetworkReply* reply);
    // True when `reply` ended without any byte of an answer because the kept
    // connection it went out on had been closed by the server while idle:
    // the transport found it closed or reset before an answer began (and
    // could not send it again itself), the request opened no connection of
    // its own, and the connection had sat idle at least `idleClose` before
    // it. Such a request may be sent again once, on a new connection.
    static bool closedWhileKept(const QNetworkReply* reply);
    // Either of the two: the request may go again, once, on a new connection.
    static bool mayGoAgain(const QNetworkReply* reply) { return notProcessed(reply) || closedWhileKept(reply); }
    // The seconds of a "Keep-Alive" header's timeout parameter, if any.
    static std::optional<int> keepAliveTimeout(const QByteArray& header);

private:
    struct Client {
        QPointer<QNetworkAccessManager> manager;
        std::chrono::milliseconds keep{0};  // how long its connections are used
        bool multiplexed = false;           // the server ends its connections with GOAWAY
        int running = 0;                    // replies alive
        qint64 quietSince = -1;             // when the last one went (ms of m_clock); -1: never used
        qint64 lastEnd = -1;                // when the latest reply went, whatever else still runs
        std::optional<qint64> oldestIdle;   // the earliest end of a reply whose connection may still be kept
    };

    // The client for a request starting at `now`.
    QNetworkAccessManager* current(qint64 now);
    QNetworkReply* sendOn(Client& client, QNetworkRequest request, const QByteArray& method, QIODevice* body);
    void learn(const QNetworkReply* reply);
    void replyGone(QNetworkAccessManager* manager);
    Client newClient();

    QNetworkProxy m_proxy;
    std::chrono::milliseconds m_idle;
    std::chrono::milliseconds m_multiplexedIdle;
    std::chrono::milliseconds m_idleClose;
    std::chrono::milliseconds m_keep;   // for clients made now
    bool m_multiplexed = false;         // for clients made now
    QElapsedTimer m_clock;
    QList<Client> m_clients;   // the last one takes new requests
    QList<Client> m_alone;     // each made for one request
    int m_made = 0;
    bool m_closed = false;
};
