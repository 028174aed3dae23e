// Blocking waits on coroutines for tests. QCoro::waitFor loses a failure of
// the awaited task (its loop never ends), so failures are caught inside.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace testsupport {

namespace detail {
struct Outcome {
    std::exception_ptr failure;
};
template <typename T>
QCoro::Task<Outcome> captureInto(QCoro::Task<T> task, std::optional<T>* result)
{
    try {
        *result = co_await std::move(task);
    } catch (...) {
        co_return Outcome{std::current_exception()};
    }
    co_return Outcome{};
}
inline QCoro::Task<Outcome> captureVoid(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        co_return Outcome{std::current_exception()};
    }
    co_return Outcome{};
}
}  // namespace detail

// Runs the task to its end; returns its failure, or null.
inline std::exception_ptr failureOf(QCoro::Task<void> task)
{
    return QCoro::waitFor(detail::captureVoid(std::move(task))).failure;
}

// The text of a failure ("" for none).
inline QString whatOf(const std::exception_ptr& failure)
{
    if (!failure)
        return {};
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

// Runs the task to its end and gives its value; rethrows its failure.
template <typename T>
T await(QCoro::Task<T> task)
{
    std::optional<T> result;
    if (std::exception_ptr failure = QCoro::waitFor(detail::captureInto(std::move(task), &result)).failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}
inline void await(QCoro::Task<void> task)
{
    if (std::exception_ptr failure = failureOf(std::move(task)))
        std::rethrow_exception(failure);
}

// Lets the work that a finished test left behind end: requests of objects
// already destroyed resume from the event loop, find their owner gone and
// release what they hold, before the next test or the end of the program.
inline void settle(int rounds = 20)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace testsupport
