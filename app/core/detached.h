// Starting a task that nobody awaits.
//
// A task runs from its call up to its first suspension and then finishes on
// its own; dropping the returned task does not stop it. Every place that
// starts one without awaiting it says so by passing it here, so a forgotten
// `co_await` cannot hide among intended background work. The task handles
// its own failures: nothing is reported back to the caller.
#pragma once

#include <QCoro/QCoroTask>

#include <utility>

template <typename T>
void runDetached(QCoro::Task<T>&& task)
{
    QCoro::Task<T> running = std::move(task);
}
