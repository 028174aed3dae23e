#include "support/standin.h"

#include "core/json.h"
#include "data/tls_trust.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace testsupport {

// Asks the process to terminate and gives it 5 s, then kills it and waits up to 2 s more. The
// pointer is null afterwards, and a null one is accepted, so stopping twice does no harm.
void endProcess(std::unique_ptr<QProcess>& process)
{
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(2000);
        }
    }
    process.reset();
}

Standin::Standin() = default;

Standin::~Standin()
{
    stop();
}

QSslConfiguration Standin::trustedTls()
{
    return tls::configurationWithCaFile(QStringLiteral(TESSALY_TEST_CA_DIR "/ca.pem"));
}

bool Standin::start(const StandinOptions& options)
{
    // A second start replaces the running server, so ports and settings taken from the first no
    // longer hold.
    stop();
    m_error.clear();
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(QStringLiteral("/usr/bin/python3"));
    QStringList args{QStringLiteral(TESSALY_SOURCE_DIR "/tools/standin/standin.py"),
                     QStringLiteral("--port"), QStringLiteral("0"),
                     QStringLiteral("--ca-dir"),
                     options.caDir.isEmpty() ? QStringLiteral(TESSALY_TEST_CA_DIR) : options.caDir};
    if (!options.scenario.isEmpty())
        args << QStringLiteral("--scenario") << options.scenario;
    // Tests whether a value is present, not its size, so a timeout of 0 is still passed on.
    if (options.keepAliveSeconds)
        args << QStringLiteral("--keepalive-timeout") << QString::number(*options.keepAliveSeconds);
    args << options.extraArguments;
    m_process->setArguments(args);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setWorkingDirectory(QStringLiteral(TESSALY_SOURCE_DIR));
    m_process->start();
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("the stand-in did not start");
        return false;
    }
    QDeadlineTimer deadline(20000);
    QByteArray line;
    while (!deadline.hasExpired()) {
        // Looked at before the process state, so that a line written just before the child exited
        // is still read.
        if (m_process->canReadLine()) {
            line = m_process->readLine().trimmed();
            break;
        }
        if (m_process->state() != QProcess::Running)
            break;
        m_process->waitForReadyRead(100);
    }
    bool ok = false;
    // Also catches a timeout or an early exit: the line is then empty and does not convert.
    m_port = line.toInt(&ok);
    if (!ok || m_port <= 0) {
        m_error = QStringLiteral("the stand-in did not report its port: ")
            + QString::fromUtf8(line + m_process->readAllStandardError());
        stop();
        return false;
    }
    m_nam = std::make_unique<QNetworkAccessManager>();
    return true;
}

void Standin::stop()
{
    // The client goes before the server, taking its open connections and any replies it still owns
    // with it.
    m_nam.reset();
    endProcess(m_process);
    m_port = 0;
}

QString Standin::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(m_port);
}

// Blocks the caller in a nested event loop, so timers and sockets of the running test go on being
// served meanwhile. Gives null when the server is not started, the answer is empty or 15 s pass.
QJsonValue Standin::control(const QByteArray& verb, const QString& path, const QJsonValue& body)
{
    if (!m_nam)
        return {};
    QNetworkRequest request(QUrl(baseUrl() + path));
    request.setSslConfiguration(trustedTls());
    // A redirect is handed back as the answer instead of being followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // An undefined body sends no bytes, while an empty object sends an empty JSON object.
    const QByteArray payload = body.isUndefined() ? QByteArray() : json::write(body);
    QNetworkReply* reply = m_nam->sendCustomRequest(request, verb, payload);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop is the timer's context, so a reply that comes first ends the loop and drops the
    // timer with it.
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray data = reply->isFinished() ? reply->readAll() : QByteArray();
    reply->deleteLater();
    if (data.isEmpty())
        return {};
    try {
        return json::parseAny(data);
    } catch (const json::DecodeError&) {
        // An answer that is not JSON comes back as a plain string, which the array and object
        // readers below turn into empty values.
        return QJsonValue(QString::fromUtf8(data));
    }
}

QJsonArray Standin::requestLog()
{
    return control("GET", QStringLiteral("/_standin/log")).toArray();
}

QJsonArray Standin::frameLog()
{
    return control("GET", QStringLiteral("/_standin/frames")).toArray();
}

void Standin::clearLog()
{
    control("DELETE", QStringLiteral("/_standin/log"));
}

void Standin::reset()
{
    control("POST", QStringLiteral("/_standin/reset"), QJsonObject{});
}

void Standin::script(const QString& method, const QString& path, const QJsonArray& responses)
{
    control("POST", QStringLiteral("/_standin/script"),
            QJsonObject{{QStringLiteral("method"), method}, {QStringLiteral("path"), path},
                        {QStringLiteral("responses"), responses}});
}

void Standin::scriptChat(const QJsonObject& plan)
{
    control("POST", QStringLiteral("/_standin/chat"), plan);
}

QList<int> Standin::openConnections()
{
    QList<int> out;
    for (const QJsonValue& port : control("GET", QStringLiteral("/_standin/connections")).toObject().value(
             QStringLiteral("open")).toArray())
        out.append(port.toInt());
    return out;
}

bool Standin::waitForConnectionClosed(int peerPort, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (!openConnections().contains(peerPort))
            return true;
        QTest::qWait(50);
    }
    // One last look after the deadline, for a connection that closed during the final 50 ms pause;
    // with a timeout of 0 it is the only look.
    return !openConnections().contains(peerPort);
}

// Compares method and path exactly and keeps the log's order, which lets callers address a request
// by its index.
QJsonArray Standin::requestsTo(const QString& method, const QString& path)
{
    QJsonArray out;
    for (const QJsonValue& entry : requestLog()) {
        const QJsonObject o = entry.toObject();
        if (o.value(QStringLiteral("method")).toString() == method
            && o.value(QStringLiteral("path")).toString() == path)
            out.append(o);
    }
    return out;
}

void Standin::openGate(const QString& name)
{
    control("POST", QStringLiteral("/_standin/gate"), QJsonObject{{QStringLiteral("open"), name}});
}

bool Standin::waitForRequests(const QString& method, const QString& path, int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return requestsTo(method, path).size() >= count; }, timeoutMs);
}

// The index counts from 0 among the matching requests: index 1 needs two of them in the log, the
// second with a status other than null.
bool Standin::waitAnswered(const QString& method, const QString& path, int index, int timeoutMs)
{
    return QTest::qWaitFor([&] {
        const QJsonArray log = requestsTo(method, path);
        return log.size() > index && !log.at(index).toObject().value(QStringLiteral("status")).isNull();
    }, timeoutMs);
}

// Call it after a successful start, since the port is copied into the address here and is 0 before
// that.
PlatformApi::Config Standin::apiConfig() const
{
    PlatformApi::Config config;
    config.baseUrl = baseUrl();
    config.tls = trustedTls();
    return config;
}

// Works in two phases under one time limit: first until a POST marking something read under the
// agents path is logged, then until the log stops growing. Running out of time is not reported;
// the method just returns.
void Standin::waitForSignInLoads(int quietMs, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    const auto markedRead = [this] {
        for (const QJsonValue& r : requestLog())
            if (r["method"].toString() == QLatin1String("POST") && r["path"].toString().endsWith(QLatin1String("/read"))
                && r["path"].toString().startsWith(QLatin1String("/api/agents/")))
                return true;
        return false;
    };
    while (!markedRead() && clock.elapsed() < timeoutMs)
        QTest::qWait(50);
    // No log has size -1, so at least one quiet pause comes before the log can count as settled.
    // With sizes 7, 9 and 9 on successive looks, the third ends the wait after two pauses.
    qsizetype seen = -1;
    while (clock.elapsed() < timeoutMs) {
        const qsizetype now = requestLog().size();
        if (now == seen)
            break;
        seen = now;
        QTest::qWait(quietMs);
    }
}

}  // namespace testsupport
