// The client's TLS set-up against the stand-in server: a request reaches it
// and is logged, and a server certificate from an unknown CA is refused.
#include "support/standin.h"

#include "data/tls_trust.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Sends the request and runs the event loop until the reply has finished or 15 seconds are over.
// After a timeout the reply comes back unfinished, so callers check isFinished() first. The caller
// owns it.
QNetworkReply* get(QNetworkAccessManager& nam, const QString& url, const QSslConfiguration& tls)
{
    QNetworkRequest request{QUrl(url)};
    request.setSslConfiguration(tls);
    request.setRawHeader("Accept", "application/json");
    QNetworkReply* reply = nam.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(15000);
    return reply;
}
}  // namespace

class TestStandinTls : public QObject {
    Q_OBJECT
private slots:
    void requestReachesServerAndIsLogged()
    {
        testsupport::Standin standin;
        QVERIFY2(standin.start(), qPrintable(standin.error()));
        QNetworkAccessManager nam;
        std::unique_ptr<QNetworkReply> reply(
            get(nam, standin.baseUrl() + "/api/auth/me?probe=1", testsupport::Standin::trustedTls()));
        QVERIFY(reply->isFinished());
        // Without a token the server answers 401: the TLS handshake succeeded.
        QCOMPARE(reply->error(), QNetworkReply::AuthenticationRequiredError);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);

        // The log keeps the query apart from the path, so the request is found by its bare path
        // and the parameter is read from its own object.
        const QJsonArray log = standin.requestsTo("GET", "/api/auth/me");
        QCOMPARE(log.size(), 1);
        QCOMPARE(log.first().toObject().value("query").toObject().value("probe").toString(), QString("1"));
    }

    void certificateOfAnotherCaIsRefused()
    {
        QTemporaryDir otherCa;
        QVERIFY(otherCa.isValid());
        testsupport::Standin standin;
        testsupport::StandinOptions options;
        // With a directory of its own this server's certificate comes from a CA that trustedTls()
        // does not hold.
        options.caDir = otherCa.path();
        QVERIFY2(standin.start(options), qPrintable(standin.error()));
        QNetworkAccessManager nam;
        std::unique_ptr<QNetworkReply> reply(
            get(nam, standin.baseUrl() + "/api/auth/me", testsupport::Standin::trustedTls()));
        QVERIFY(reply->isFinished());
        QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
        // The handshake fails before any HTTP is sent, so the server has no request to log.
        QVERIFY(standin.requestsTo("GET", "/api/auth/me").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestStandinTls)
#include "tst_standin_tls.moc"
