// The stored session: the access token kept in the per-user protected storage
// when the user chooses to stay signed in. Nothing else of a session outlives
// the program, and nothing else reads or writes that storage.
//
//     auto store = std::make_shared<SecureSessionStore>(std::make_unique<KeychainBackend>());
//     co_await store->writeToken(token);          // writes, reads back, compares
//     std::optional<QString> t = co_await store->read();
//     co_await store->clear();                    // deleting a missing entry succeeds
#pragma once

#include "app_export.h"
#include "platform/platform.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <stdexcept>

// The value read back after a write differs from the one written. Never shown
// to the user: the controller reports its own notice.
class TESSALY_APP_EXPORT StorageStateError : public std::logic_error {
public:
    StorageStateError() : std::logic_error("Secure storage did not persist the session") {}
};

class TESSALY_APP_EXPORT SecureSessionStore {
public:
    // The protected-storage key of the access token.
    static const QString kTokenKey;   // "orvanta.native.access-token"

    explicit SecureSessionStore(std::shared_ptr<platform::SecretBackend> backend);

    // The stored token, or none. Failures of the storage (platform::SecretStoreError) propagate.
    QCoro::Task<std::optional<QString>> read();
    // Completes only when the value read back equals the token; otherwise
    // throws StorageStateError. Failures of the storage propagate unchanged.
    QCoro::Task<void> writeToken(QString token);
    // Deletes the entry; succeeds when there is none.
    QCoro::Task<void> clear();

private:
    std::shared_ptr<platform::SecretBackend> m_backend;
};
