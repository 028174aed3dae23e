// The TLS configuration every connection of the client uses: the system's
// trusted certificate authorities plus the optional extra CA file of the
// build, with peer verification always on.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

namespace tls {

// The configuration for requests and sockets to the platform server.
QSslConfiguration clientConfiguration();

// The same, trusting the system CAs and the certificates in `caFile`
// (empty: the build's extra CA file, when it has one).
QSslConfiguration configurationWithCaFile(const QString& caFile);

}  // namespace tls
