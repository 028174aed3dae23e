// Waiting inside a coroutine for "something happened" on a socket, a reply
// or a queue, with an optional time limit. Each wait makes a timer and a
// context object: right for a handshake or a reply's progress, not for every
// frame of a stream (the chat connection drains its frames through
// EventQueue::Next, one wait as long as the connection lives).
//
//     ProgressRelay relay;  relay.follow(socket);
//     while (!ready()) {
//         ProgressAwaiter wait(&relay, limit);        // negative limit: none
//         if (co_await ProgressAwaiter::Ref{&wait}) ...timed out...
//     }
//
// The relay's signal and the timer are direct connections cut at the first
// trigger, and the coroutine is resumed once from the event loop through a
// context object that dies with the awaiter: a late signal, a second signal
// or a coroutine destroyed while waiting can never resume a finished wait.
#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>

#include <chrono>
#include <coroutine>
#include <utility>

class ProgressRelay : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void follow(QWebSocket* socket)
    {
        QObject::connect(socket, &QWebSocket::connected, this, &ProgressRelay::changed);
        QObject::connect(socket, &QWebSocket::disconnected, this, &ProgressRelay::changed);
        QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
                         &ProgressRelay::changed);
        QObject::connect(socket, &QObject::destroyed, this, &ProgressRelay::changed);
    }
    void follow(QNetworkReply* reply)
    {
        QObject::connect(reply, &QNetworkReply::metaDataChanged, this, &ProgressRelay::changed);
        QObject::connect(reply, &QNetworkReply::readyRead, this, &ProgressRelay::changed);
        QObject::connect(reply, &QNetworkReply::finished, this, &ProgressRelay::changed);
        QObject::connect(reply, &QObject::destroyed, this, &ProgressRelay::changed);
    }
signals:
    void changed();
};

class ProgressAwaiter {
public:
    ProgressAwaiter(ProgressRelay* relay, std::chrono::milliseconds limit) : m_relay(relay), m_limit(limit) {}
    ProgressAwaiter(const ProgressAwaiter&) = delete;
    ProgressAwaiter& operator=(const ProgressAwaiter&) = delete;
    ~ProgressAwaiter() { cut(); }

    bool await_ready() const noexcept { return m_relay.isNull(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_handle = handle;
        m_changed = QObject::connect(m_relay.data(), &ProgressRelay::changed, &m_context, [this] { finish(false); });
        m_gone = QObject::connect(m_relay.data(), &QObject::destroyed, &m_context, [this] { finish(false); });
        if (m_limit.count() >= 0) {
            m_timer.setSingleShot(true);
            m_timer.setTimerType(Qt::PreciseTimer);
            m_timeout = QObject::connect(&m_timer, &QTimer::timeout, &m_context, [this] { finish(true); });
            m_timer.start(m_limit);
        }
    }
    // True when the time ran out.
    bool await_resume() const noexcept { return m_timedOut; }
    // Resumes the waiting coroutine at once, inside the caller's own call (a
    // signal handler), before anything else runs. The awaiter may be gone
    // when this returns.
    void wakeNow()
    {
        if (!m_handle)
            return;
        cut();
        const std::coroutine_handle<> handle = std::exchange(m_handle, {});
        handle.resume();
    }

    // A copyable handle for co_await (promises take awaitables by value).
    struct Ref {
        ProgressAwaiter* awaiter;
        bool await_ready() const noexcept { return awaiter->await_ready(); }
        void await_suspend(std::coroutine_handle<> handle) { awaiter->await_suspend(handle); }
        bool await_resume() const noexcept { return awaiter->await_resume(); }
    };

private:
    void cut()
    {
        QObject::disconnect(m_changed);
        QObject::disconnect(m_gone);
        QObject::disconnect(m_timeout);
        m_timer.stop();
    }
    void finish(bool timedOut)
    {
        if (!m_handle || m_scheduled)
            return;
        cut();
        m_timedOut = timedOut;
        m_scheduled = true;
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                const std::coroutine_handle<> handle = std::exchange(m_handle, {});
                if (handle)
                    handle.resume();
            },
            Qt::QueuedConnection);
    }

    QPointer<ProgressRelay> m_relay;
    std::chrono::milliseconds m_limit;
    QObject m_context;
    QTimer m_timer;
    QMetaObject::Connection m_changed;
    QMetaObject::Connection m_gone;
    QMetaObject::Connection m_timeout;
    std::coroutine_handle<> m_handle;
    bool m_scheduled = false;
    bool m_timedOut = false;
};

namespace progress {
using Clock = std::chrono::steady_clock;
// What is left of a limit until `deadline`, at least 0.
inline std::chrono::milliseconds left(Clock::time_point deadline)
{
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return rest.count() < 0 ? std::chrono::milliseconds(0) : rest;
}
}  // namespace progress
