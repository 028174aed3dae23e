/*
 * Builds the TLS configuration from Qt's default one, requiring peer verification and adding PEM
 * certificates from the given path or the build's own.
 */
#include "data/tls_trust.h"

#include "build_config.h"

#include <QFile>

namespace tls {

QSslConfiguration configurationWithCaFile(const QString& caFile)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::SecureProtocols);
    const QString path = caFile.isEmpty() ? QString::fromUtf8(buildconfig::kExtraCaFile) : caFile;
    if (!path.isEmpty()) {
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(path, QSsl::Pem);
        if (!extra.isEmpty()) {
            QList<QSslCertificate> cas = config.caCertificates();
            cas.append(extra);
            config.setCaCertificates(cas);
        }
    }
    return config;
}

QSslConfiguration clientConfiguration()
{
    // Built on the first call and then reused, so later calls return copies without loading the CA
    // file again.
    static const QSslConfiguration config = configurationWithCaFile({});
    return config;
}

}  // namespace tls
