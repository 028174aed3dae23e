// Server calls that a test holds open and answers later, in any order: each
// call() waits until the test settles it with a value or a failure, so
// overlapping loads, late answers and pages that leave mid-flight can be
// played out without a server.
//
//     testsupport::HeldCalls<QList<QJsonObject>> loads;
//     ... page.fetchRows() { co_return co_await loads.call(); }
//     loads.answer(0, rows);          // the first call completes
//     loads.fail(1, AppError("x"));   // the second one fails
#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <QObject>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace testsupport {

class HeldCall : public QObject {
    Q_OBJECT
public:
    bool settled = false;
    std::exception_ptr failure;
signals:
    void done();
};

template <typename T>
class HeldCalls {
public:
    HeldCalls() = default;
    HeldCalls(const HeldCalls&) = delete;
    HeldCalls& operator=(const HeldCalls&) = delete;
    // A call still open when the test ends fails, so the code waiting on it
    // runs to its end (and its guards) instead of staying suspended forever.
    ~HeldCalls()
    {
        for (Entry& entry : m_calls) {
            if (!entry.call->settled)
                settle(entry, std::make_exception_ptr(std::runtime_error("the test ended")));
        }
    }

    int count() const { return int(m_calls.size()); }
    int open() const
    {
        int n = 0;
        for (const auto& c : m_calls)
            n += c.call->settled ? 0 : 1;
        return n;
    }

    QCoro::Task<T> call()
    {
        m_calls.push_back(Entry{std::make_shared<HeldCall>(), std::make_shared<std::optional<T>>()});
        Entry entry = m_calls.back();
        if (!entry.call->settled)
            co_await qCoro(entry.call.get(), &HeldCall::done);
        if (entry.call->failure)
            std::rethrow_exception(entry.call->failure);
        co_return std::move(**entry.value);
    }

    // Completes call number `index` (0 = the first made) and lets the event
    // loop run what follows.
    void answer(int index, T value)
    {
        Entry& entry = m_calls.at(size_t(index));
        *entry.value = std::move(value);
        settle(entry, nullptr);
    }
    template <typename E>
    void fail(int index, E error)
    {
        settle(m_calls.at(size_t(index)), std::make_exception_ptr(error));
    }

private:
    struct Entry {
        std::shared_ptr<HeldCall> call;
        std::shared_ptr<std::optional<T>> value;
    };
    void settle(Entry& entry, std::exception_ptr failure)
    {
        entry.call->settled = true;
        entry.call->failure = failure;
        emit entry.call->done();
        QCoreApplication::processEvents();
    }
    std::vector<Entry> m_calls;
};

}  // namespace testsupport
