// Waiting for one emission of a signal without arguments, with an optional
// time limit.
//
//     const bool fired = co_await signal_wait::next(watch, &Watch::changed, 500ms);
//
// Unlike QCoro's signal awaiter (0.8), a signal emitted several times before
// the first emission is delivered cannot reach a waiter that is already gone:
// every delivery goes through a shared state that the first one disarms.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>

namespace signal_wait {

namespace detail {
struct State {
    std::coroutine_handle<> waiter;
    QMetaObject::Connection connection;
    QTimer* timer = nullptr;   // released later: it may be the one calling wake()
    bool fired = false;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State()
    {
        QObject::disconnect(connection);
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    }

    void wake(bool byEmission)
    {
        if (!waiter)
            return;
        fired = byEmission;
        QObject::disconnect(connection);
        if (timer)
            timer->stop();
        std::exchange(waiter, {}).resume();
    }
};

template <typename T, typename Signal>
struct Awaiter {
    QPointer<T> object;
    Signal signal;
    std::chrono::milliseconds limit;   // negative: none
    std::shared_ptr<State> state = std::make_shared<State>();

    bool await_ready() const noexcept { return object.isNull(); }
    void await_suspend(std::coroutine_handle<> waiter)
    {
        state->waiter = waiter;
        std::weak_ptr<State> weak = state;
        state->connection = QObject::connect(
            object.data(), signal, object.data(),
            [weak] {
                if (auto s = weak.lock())
                    s->wake(true);
            },
            Qt::QueuedConnection);
        // The object going away ends the wait as well.
        QObject::connect(object.data(), &QObject::destroyed, object.data(), [weak] {
            if (!weak.expired()) {
                QTimer::singleShot(0, [weak] {
                    if (auto s = weak.lock())
                        s->wake(false);
                });
            }
        });
        if (limit.count() >= 0) {
            state->timer = new QTimer();
            state->timer->setSingleShot(true);
            QObject::connect(state->timer, &QTimer::timeout, state->timer, [weak] {
                if (auto s = weak.lock())
                    s->wake(false);
            });
            state->timer->start(limit);
        }
    }
    bool await_resume() const noexcept { return state->fired; }
};
}  // namespace detail

// True when the signal came, false on the time limit (or when the object went away).
template <typename T, typename Signal>
detail::Awaiter<T, Signal> next(T* object, Signal signal,
                                std::chrono::milliseconds limit = std::chrono::milliseconds(-1))
{
    return detail::Awaiter<T, Signal>{QPointer<T>(object), signal, limit};
}

}  // namespace signal_wait
