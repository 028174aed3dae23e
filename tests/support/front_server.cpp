#include "support/front_server.h"

#include "support/standin.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace testsupport {

namespace {

// A loopback port that was free a moment ago.
int freePort()
{
    QTcpServer probe;
    // Port 0 lets the system choose. The probe closes on return, which frees the port for nginx; a
    // result of 0 means that none could be had.
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Tests the bare TCP connection for up to 200 ms, without a TLS handshake.
bool accepts(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    const bool connected = socket.waitForConnected(200);
    socket.abort();
    return connected;
}

// A file that cannot be opened reads as empty: callers take that as a missing template, or as a
// log with nothing in it yet.
QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

FrontServer::FrontServer() = default;

FrontServer::~FrontServer()
{
    stop();
}

bool FrontServer::start(const Standin& upstream, const FrontServerOptions& options)
{
    // Another program may take a port between its choice and nginx's start:
    // then nginx ends at once and new ports are chosen.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (startOnce(upstream, options))
            return true;
        if (m_process)
            m_error += QString::fromUtf8(m_process->readAll());
        // The log has to be read before stop() removes its folder.
        const bool portTaken = errorLog().contains(QLatin1String("Address already in use"));
        stop();
        // Other failures, such as a missing template or a bad directive, would come back on a
        // second try.
        if (!portTaken)
            return false;
    }
    return false;
}

bool FrontServer::startOnce(const Standin& upstream, const FrontServerOptions& options)
{
    stop();
    m_error.clear();
    // A new folder for each attempt also means a new error log, so a port clash of the attempt
    // before is not found again.
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("no temporary folder for the front server");
        return false;
    }
    const QString dir = m_dir->path();

    // A certificate like the stand-in's, from the test CA.
    QProcess issue;
    issue.setProcessChannelMode(QProcess::MergedChannels);
    issue.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(TESSALY_SOURCE_DIR "/tools/standin/standin.py"), QStringLiteral("--issue-cert"),
                 dir + QStringLiteral("/tls"), QStringLiteral("--ca-dir"), QStringLiteral(TESSALY_TEST_CA_DIR)});
    if (!issue.waitForFinished(30000) || issue.exitCode() != 0) {
        m_error = QStringLiteral("no certificate for the front server: ") + QString::fromUtf8(issue.readAll());
        return false;
    }

    m_http2Port = freePort();
    m_http1Port = freePort();
    // The first probe has closed by the time the second one asks, so the system may hand out the
    // same number twice.
    while (m_http1Port == m_http2Port)
        m_http1Port = freePort();
    // The test's directives first, so that they may use the fields too.
    const QList<std::pair<QString, QString>> fields{
        {QStringLiteral("@HTTP_EXTRA@"), options.httpDirectives},
        {QStringLiteral("@SERVER_EXTRA@"), options.serverDirectives},
        {QStringLiteral("@DIR@"), dir},
        {QStringLiteral("@CERT@"), dir + QStringLiteral("/tls/server.pem")},
        {QStringLiteral("@KEY@"), dir + QStringLiteral("/tls/server.key")},
        {QStringLiteral("@CA@"), QStringLiteral(TESSALY_TEST_CA_DIR "/ca.pem")},
        {QStringLiteral("@KEEPALIVE@"), QString::number(options.keepAliveSeconds)},
        {QStringLiteral("@HTTP2_PORT@"), QString::number(m_http2Port)},
        {QStringLiteral("@HTTP1_PORT@"), QString::number(m_http1Port)},
        {QStringLiteral("@UPSTREAM_PORT@"), QString::number(upstream.port())},
    };
    for (const QString& name : {QStringLiteral("nginx.conf"), QStringLiteral("locations.conf")}) {
        QString text = readAll(QStringLiteral(TESSALY_SOURCE_DIR "/tools/frontserver/") + name + QStringLiteral(".in"));
        if (text.isEmpty()) {
            m_error = QStringLiteral("no template ") + name;
            return false;
        }
        // Fields are replaced in list order, so "@DIR@" inside a test's httpDirectives is filled
        // in by the later "@DIR@" entry.
        for (const auto& [field, value] : fields)
            text.replace(field, value);
        // Goes out of scope at the end of each round, which closes the file and flushes it before
        // nginx reads it.
        QFile out(dir + u'/' + name);
        if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0) {
            m_error = QStringLiteral("cannot write ") + out.fileName();
            return false;
        }
    }

    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setWorkingDirectory(dir);
    // -p makes the folder the base for relative paths. -e sends messages from before the
    // configuration is read to the same error.log that errorLog() and the port check look at.
    m_process->start(QStringLiteral("/usr/sbin/nginx"),
                     {QStringLiteral("-p"), dir, QStringLiteral("-c"), dir + QStringLiteral("/nginx.conf"),
                      QStringLiteral("-e"), dir + QStringLiteral("/error.log")});
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("nginx did not start");
        return false;
    }
    QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        // nginx must stay in the foreground: if it went into the background, the started process
        // would end and count as a failure here.
        if (m_process->state() != QProcess::Running) {
            m_error = QStringLiteral("nginx ended: ") + errorLog();
            return false;
        }
        if (accepts(m_http2Port) && accepts(m_http1Port))
            return true;
        // Serves as the pause between polls and lets QProcess notice an exit, since no event loop
        // runs here to update its state. It returns early when nginx ends.
        m_process->waitForFinished(50);
    }
    m_error = QStringLiteral("nginx did not listen: ") + errorLog();
    return false;
}

// Ends the process before removing the folder it writes to. It may be called with nothing running,
// as startOnce() does first; m_error is kept so that start() can still report the cause.
void FrontServer::stop()
{
    endProcess(m_process);
    m_dir.reset();
    m_http2Port = 0;
    m_http1Port = 0;
}

QString FrontServer::baseUrl(Listener listener) const
{
    // The numeric address matches the one the port probes use, so no name lookup can lead to
    // another interface.
    return QStringLiteral("https://127.0.0.1:%1").arg(port(listener));
}

PlatformApi::Config FrontServer::apiConfig(Listener listener) const
{
    PlatformApi::Config config;
    config.baseUrl = baseUrl(listener);
    config.tls = Standin::trustedTls();
    return config;
}

QStringList FrontServer::accessLog() const
{
    // Read afresh on each call, and empty once stopped. Skipping empty parts drops the one after
    // the final line break.
    return m_dir ? readAll(m_dir->path() + QStringLiteral("/access.log")).split(u'\n', Qt::SkipEmptyParts)
                 : QStringList();
}

QString FrontServer::errorLog() const
{
    return m_dir ? readAll(m_dir->path() + QStringLiteral("/error.log")) : QString();
}

}  // namespace testsupport
