/*
 * Keeps one token under a fixed key of a secret backend, through coroutines that await the
 * backend. A write is followed by a read of the same key and fails unless both values agree.
 */
#include "data/session_store.h"

const QString SecureSessionStore::kTokenKey = QStringLiteral("orvanta.native.access-token");

SecureSessionStore::SecureSessionStore(std::shared_ptr<platform::SecretBackend> backend)
    : m_backend(std::move(backend))
{
}

QCoro::Task<std::optional<QString>> SecureSessionStore::read()
{
    // The backend is held for the whole call, whatever happens to the store.
    const std::shared_ptr<platform::SecretBackend> backend = m_backend;
    co_return co_await backend->read(kTokenKey);
}

QCoro::Task<void> SecureSessionStore::writeToken(QString token)
{
    // The coroutine's own reference: the read after the first await then needs no member of the
    // store.
    const std::shared_ptr<platform::SecretBackend> backend = m_backend;
    co_await backend->write(kTokenKey, token);
    const std::optional<QString> stored = co_await backend->read(kTokenKey);
    if (!stored || *stored != token)
        throw StorageStateError();
}

QCoro::Task<void> SecureSessionStore::clear()
{
    const std::shared_ptr<platform::SecretBackend> backend = m_backend;
    co_await backend->remove(kTokenKey);
}
