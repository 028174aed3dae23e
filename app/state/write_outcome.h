// After a write (POST, PUT, PATCH, DELETE) fails, the screen may no longer
// show the server's state: when the request went out and no answer came, the
// server may have carried it out. The client cannot know, so it reads back
// what the write touched and shows that, while the failure still reaches the
// caller (and the person) as it came.
//
//     QCoro::Task<QJsonValue> writing = write_outcome::readBackIfUnknown(
//         api->request("DELETE", path), [this, wanted]() -> QCoro::Task<void> { ... reload the list ... });
//     co_await std::move(writing);   // not awaited in the call's own expression: its temporaries
//                                    // would outlive their place in the coroutine frame
//
// A failure the server answered (an error status) or a request that never
// reached it (refused, no such host, the handshake failed) changed nothing
// there: no read-back.
#pragma once

#include "app_export.h"
#include "core/app_log.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace write_outcome {

// True when the failed write may have been carried out by the server: it was
// sent and no answer came (a connection that broke or stayed silent after
// the request went out), or the server accepted it and its answer could not
// be read. False for an answer with an error status, for a request that
// never left the client and for no failure.
TESSALY_APP_EXPORT bool unknown(const std::exception_ptr& failure);

// As readBackIfUnknown (below), for a write whose effect the read-back can
// see: when the failure leaves the outcome unknown, `confirm` reads back and
// tells whether the server carried the write out (true; for a write with a
// value, the value it would have answered). Then the write has succeeded and
// that is what the caller gets; otherwise its failure goes on unchanged.
// `confirm` guards its owner itself; its own failures are logged and count
// as "not seen".
template <typename T>
using Confirmed = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

template <typename T>
QCoro::Task<T> confirmIfUnknown(QCoro::Task<T> write, std::function<QCoro::Task<Confirmed<T>>()> confirm)
{
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(write);
            co_return;
        } else {
            co_return co_await std::move(write);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    Confirmed<T> seen{};
    if (confirm && unknown(failure)) {
        try {
            seen = co_await confirm();
        } catch (...) {
            AppLog::ignored("reading back after a write of unknown outcome");
        }
    }
    if (seen) {
        if constexpr (std::is_void_v<T>)
            co_return;
        else
            co_return std::move(*seen);
    }
    std::rethrow_exception(failure);
}

// Awaits `write`; when it fails and unknown() holds, awaits `readBack` first
// (its own failures are logged, never shown: the write's failure is what the
// person sees), then the write's failure goes on to the caller unchanged.
// `readBack` guards its owner itself: it runs after the write's await.
template <typename T>
QCoro::Task<T> readBackIfUnknown(QCoro::Task<T> write, std::function<QCoro::Task<void>()> readBack)
{
    std::function<QCoro::Task<Confirmed<T>>()> reading;
    if (readBack)
        reading = [readBack]() -> QCoro::Task<Confirmed<T>> {
            co_await readBack();
            co_return Confirmed<T>{};
        };
    QCoro::Task<T> writing = confirmIfUnknown<T>(std::move(write), std::move(reading));
    if constexpr (std::is_void_v<T>)
        co_await std::move(writing);
    else
        co_return co_await std::move(writing);
}

}  // namespace write_outcome
