// Blocking wait for a coroutine in a test, with its failure rethrown.
//
// QCoro::waitFor (this QCoro version) never returns when the task throws: the
// exception stays inside its helper coroutine and the nested loop keeps
// running. awaitTask catches it there and rethrows it to the test.
#pragma once

#include <QEventLoop>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

namespace testsupport {

namespace detail {
template <typename T>
QCoro::Task<> runCatching(QCoro::Task<T> task, std::optional<T>& result, std::exception_ptr& failure,
                          bool& done, QEventLoop& loop)
{
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        failure = std::current_exception();
    }
    done = true;
    loop.quit();
}

inline QCoro::Task<> runCatchingVoid(QCoro::Task<> task, std::exception_ptr& failure, bool& done,
                                     QEventLoop& loop)
{
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    done = true;
    loop.quit();
}
}  // namespace detail

template <typename T>
T awaitTask(QCoro::Task<T>&& task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        detail::runCatchingVoid(std::move(task), failure, done, loop);
        if (!done)
            loop.exec();
        if (failure)
            std::rethrow_exception(failure);
    } else {
        std::optional<T> result;
        detail::runCatching(std::move(task), result, failure, done, loop);
        if (!done)
            loop.exec();
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*result);
    }
}

// True when the failure is (or derives from) E.
template <typename E>
bool holds(const std::exception_ptr& failure)
{
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const E&) {
        return true;
    } catch (...) {
    }
    return false;
}

}  // namespace testsupport
