// Starts the stand-in platform server on a free loopback port for one test
// and talks to its control routes.
#pragma once

#include "data/api.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace testsupport {

// Unsets the proxy variables, so the client talks to the stand-in directly.
inline void clearProxyEnvironment()
{
    for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
        qunsetenv(name);
}

// Ends a helper server process of a test: asks it to stop (SIGTERM), kills
// it when it does not, and releases it.
void endProcess(std::unique_ptr<QProcess>& process);

struct StandinOptions {
    QString scenario = QStringLiteral("demo");
    // Folder of the CA that signs the server's certificate; empty: the test CA
    // that the build trusts.
    QString caDir;
    // Seconds the server keeps an idle keep-alive connection open (none: its
    // library's default, 75 s).
    std::optional<double> keepAliveSeconds;
    QStringList extraArguments;
};

class Standin {
public:
    Standin();
    ~Standin();
    Standin(const Standin&) = delete;
    Standin& operator=(const Standin&) = delete;

    // Starts the server and waits until it accepts connections. Returns false
    // (with the server's output in error()) when it did not come up.
    bool start(const StandinOptions& options = {});
    void stop();

    int port() const { return m_port; }
    // "https://127.0.0.1:<port>"
    QString baseUrl() const;
    QString error() const { return m_error; }

    // The TLS configuration that trusts the build's test CA.
    static QSslConfiguration trustedTls();
    // The client's settings for this server: its address and the trusted test CA.
    PlatformApi::Config apiConfig() const;

    // Control routes (synchronous for test convenience).
    QJsonArray requestLog();
    QJsonArray frameLog();
    void clearLog();
    void reset();
    // Scripts the next answers of one route.
    void script(const QString& method, const QString& path, const QJsonArray& responses);
    // Scripts the frames of the next chat turn.
    void scriptChat(const QJsonObject& plan);
    QJsonValue control(const QByteArray& verb, const QString& path, const QJsonValue& body = {});

    // The client ports of the connections the server keeps open (closing
    // ones left out); a log entry's "peer_port" names the one it came on.
    QList<int> openConnections();
    // Waits until the server no longer keeps the connection from `peerPort`
    // open; false after `timeoutMs`.
    bool waitForConnectionClosed(int peerPort, int timeoutMs);

    // Requests of the log whose method and path match (path without query).
    QJsonArray requestsTo(const QString& method, const QString& path);
    // Opens a gate: the scripted answers held at it ("hold": name) go on, and
    // later ones pass at once.
    void openGate(const QString& name);
    // Waits until `count` requests of the method and path are logged (a held
    // one is logged while it waits at its gate); false after `timeoutMs`.
    bool waitForRequests(const QString& method, const QString& path, int count, int timeoutMs = 10000);
    // Waits until the server has answered request number `index` (0 = the
    // first) of the method and path; false after `timeoutMs`.
    bool waitAnswered(const QString& method, const QString& path, int index = 0, int timeoutMs = 10000);
    // After a sign-in: waits for the requests that it starts in the
    // background (marking the chosen agent read, that agent's
    // conversations) until no request has come for `quietMs`, so a
    // test's one-shot script is not taken by one of them. Gives up after
    // `timeoutMs`.
    void waitForSignInLoads(int quietMs = 250, int timeoutMs = 5000);

private:
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QNetworkAccessManager> m_nam;
    int m_port = 0;
    QString m_error;
};

}  // namespace testsupport
