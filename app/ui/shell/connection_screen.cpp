#include "ui/shell/connection_screen.h"
#include "core/still_wanted.h"

ConnectionModel::ConnectionModel(ConnectionBackend& backend, ConnectionModelSettings settings, QObject* parent)
    : QObject(parent), m_backend(&backend)
{
    connect(&backend, &ConnectionBackend::changed, this, &ConnectionModel::changed);
    m_still.setSingleShot(true);
    connect(&m_still, &QTimer::timeout, this, [this] {
        m_ringTurning = true;
        emit ringTurningChanged();
    });
    m_still.start(settings.stillMs);
}

QString ConnectionModel::error() const
{
    return m_backend ? m_backend->error() : QString();
}

bool ConnectionModel::failed() const
{
    return !m_reconnecting && !error().isEmpty();
}

QCoro::Task<void> ConnectionModel::reconnectTask()
{
    if (m_reconnecting || !m_backend)
        co_return;
    // The buttons go at once, so a second press cannot start a second attempt.
    m_reconnecting = true;
    emit changed();
    const StillWanted wanted(this);
    QPointer<ConnectionBackend> backend = m_backend;
    co_await backend->reconnect();
    if (!wanted)
        co_return;
    m_reconnecting = false;
    emit changed();
}

void ConnectionModel::switchAccount()
{
    if (m_backend)
        m_backend->logout();
}
