// Work too long for the GUI thread's frame (decoding a large reply, releasing
// a large list), done on Qt's shared thread pool.
//
//     const StillWanted wanted(this, m_generation);
//     QList<Conversation> list = co_await off_thread::run([body] { return decode(body); });
//     if (!wanted)
//         co_return;
//
// run() resumes the caller on its own thread once the work is done, with its
// result or its exception; the caller guards what it does with the result as
// after any await. The work must own what it reads (copies of implicitly
// shared values are fine) and touch no object of the caller's thread; what
// it takes by value and drops in its course (a long answer's bytes) is freed
// on the pool.
#pragma once

#include "core/signal_wait.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace off_thread {

template <typename Work>
QCoro::Task<std::invoke_result_t<Work&>> run(Work work)
{
    using T = std::invoke_result_t<Work&>;
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr failure;
    };
    QFuture<Outcome> future = QtConcurrent::run([work = std::move(work)]() mutable {
        Outcome outcome;
        try {
            outcome.value.emplace(work());
        } catch (...) {
            outcome.failure = std::current_exception();
        }
        return outcome;
    });
    // The result is moved out of the future, not copied: what a long list's
    // index holds is not freed on the caller's thread either.
    QFutureWatcher<Outcome> watcher;
    watcher.setFuture(future);
    if (!future.isFinished())
        co_await signal_wait::next(static_cast<QFutureWatcherBase*>(&watcher), &QFutureWatcherBase::finished);
    Outcome outcome = future.takeResult();
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    co_return std::move(*outcome.value);
}

// Drops `value` on the pool: a large list's records are freed there, not
// on the caller's thread. Whatever else still shares it keeps its copy.
template <typename T>
void release(T value)
{
    QThreadPool::globalInstance()->start([held = std::move(value)]() mutable { T gone = std::move(held); });
}

}  // namespace off_thread
