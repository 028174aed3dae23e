// Starts nginx (Debian's package) on free loopback ports in front of a
// running stand-in for one test: TLS with a certificate of the test CA, one
// listener offering HTTP/2 and one speaking HTTP/1.1 only, the socket paths
// proxied with their upgrade, the approval resume unbuffered, and a short
// keep-alive time-out. Its configuration is tools/frontserver/*.conf.in,
// filled here; every file it writes lives in a temporary folder.
#pragma once

#include "data/api.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

class Standin;

struct FrontServerOptions {
    // Seconds an idle client connection stays open.
    int keepAliveSeconds = 3;
    // nginx directives of the test, written into the http block (e.g.
    // "keepalive_requests 2;") and into both server blocks, before the
    // shared routes (e.g. a "location = /api/x { ... }" of its own).
    QString httpDirectives;
    QString serverDirectives;
};

class FrontServer {
public:
    enum class Listener { Http2, Http1 };

    FrontServer();
    ~FrontServer();
    FrontServer(const FrontServer&) = delete;
    FrontServer& operator=(const FrontServer&) = delete;

    // Starts it before `upstream` (which must run) and waits until both
    // listeners accept connections. Returns false (with nginx's output in
    // error()) when it did not come up.
    bool start(const Standin& upstream, const FrontServerOptions& options = {});
    void stop();

    int port(Listener listener) const { return listener == Listener::Http2 ? m_http2Port : m_http1Port; }
    // "https://127.0.0.1:<port>" of one listener.
    QString baseUrl(Listener listener) const;
    // The client's settings for one listener: its address and the test CA.
    PlatformApi::Config apiConfig(Listener listener) const;
    QString error() const { return m_error; }
    // The requests nginx answered so far, one line each: "port method path
    // protocol status connection" (e.g. "41234 POST /api/auth/login HTTP/2.0
    // 200 7", the last field numbering the client connections).
    QStringList accessLog() const;
    // What nginx wrote to its error log so far.
    QString errorLog() const;

private:
    bool startOnce(const Standin& upstream, const FrontServerOptions& options);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    int m_http2Port = 0;
    int m_http1Port = 0;
    QString m_error;
};

}  // namespace testsupport
