// Whether an answer that arrives after a `co_await` is still wanted.
//
// Taken right before the await:
//
//     const StillWanted wanted(this, m_generation);   // or StillWanted(this)
//     const auto reply = co_await api->getJson(path);
//     if (!wanted)
//         co_return;
//
// it is false once the owner has been destroyed or, when a counter was
// given, once the counter has moved on (a newer request, a stop, a sign-out).
// The counter must belong to the owner: it is only read while the owner is
// alive. A page that keeps its liveness in another object passes that object.
//
// Which to take:
// - `StillWanted(this)` when only the owner's death makes the answer unwanted
//   (a write whose result is adopted whatever happened since, a one-off load);
// - `StillWanted(this, m_generation)` when something newer does too: another
//   selection, a newer request of the same kind, a stop, a sign-out. The
//   counter is the one that step bumps;
// - `StillWanted(this, m_generation, value)` when the step works for a value
//   of the counter taken earlier (a step handed the epoch it was started in).
//
// It copies, so a callback or a read-back lambda can carry it by value.
#pragma once

#include <QObject>
#include <QPointer>

#include <concepts>

class StillWanted {
public:
    explicit StillWanted(QObject* owner) : m_owner(owner) {}

    template <std::integral Counter>
    StillWanted(QObject* owner, const Counter& counter)
        : m_owner(owner), m_read([](const void* c) { return qint64(*static_cast<const Counter*>(c)); }),
          m_counter(&counter), m_taken(qint64(counter))
    {
    }

    template <std::integral Counter>
    StillWanted(QObject* owner, const Counter& counter, Counter expected)
        : m_owner(owner), m_read([](const void* c) { return qint64(*static_cast<const Counter*>(c)); }),
          m_counter(&counter), m_taken(qint64(expected))
    {
    }

    // The owner is alive and, with a counter, it still holds its value.
    explicit operator bool() const { return m_owner && (!m_counter || m_read(m_counter) == m_taken); }

    // The owner alone, whatever the counter says now.
    bool ownerAlive() const { return !m_owner.isNull(); }

    // The counter's value when this was taken (0 without one).
    qint64 taken() const { return m_taken; }

private:
    QPointer<QObject> m_owner;
    qint64 (*m_read)(const void*) = nullptr;
    const void* m_counter = nullptr;
    qint64 m_taken = 0;
};
