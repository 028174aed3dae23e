// The protected storage of the desktop: the user's keyring through qtkeychain
// (the Secret Service on Linux), under the service name "TessalyAi". The
// insecure plain-text fallback stays off: a missing or broken keyring is an
// error, never a file in the clear.
#pragma once

#include "app_export.h"
#include "platform/platform.h"

class TESSALY_APP_EXPORT KeychainBackend final : public platform::SecretBackend {
public:
    static const QString kServiceName;   // "TessalyAi"

    explicit KeychainBackend(QString service = kServiceName);

    // Throw platform::SecretStoreError for every failure but a missing entry.
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString m_service;
};
