/*
 * Runs the steps of many coalescers from one repeating timer per interval. A scheduled coalescer
 * puts itself in its clock's due list once, and the next tick swaps that list out and flushes each
 * entry. The listed flag must match the lists, or a coalescer would be queued twice or not at all.
 */
#include "ui/components/frame_coalescer.h"

#include <QCoreApplication>

#include <algorithm>
#include <map>

namespace {

// The clocks of the application's thread, by interval.
std::map<int, FrameClock*>& clocks()
{
    static std::map<int, FrameClock*> all;
    return all;
}

}  // namespace

FrameClock* FrameClock::of(int intervalMs)
{
    // A reference to the map's slot: a new interval gets a null entry, which the line below fills.
    FrameClock*& clock = clocks()[intervalMs];
    if (!clock)
        clock = new FrameClock(intervalMs, QCoreApplication::instance());
    return clock;
}

FrameClock::FrameClock(int intervalMs, QObject* parent) : QObject(parent)
{
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &FrameClock::tick);
}

FrameClock::~FrameClock()
{
    const auto it = clocks().find(interval());
    if (it != clocks().end() && it->second == this)
        clocks().erase(it);
    // Lets these coalescers ask for a new clock at their next schedule().
    for (FrameCoalescer* coalescer : m_due)
        if (coalescer)
            coalescer->m_listed = false;
}

void FrameClock::tick()
{
    m_running.swap(m_due);
    if (m_running.empty()) {
        m_timer.stop();
        return;
    }
    // By index: a step may withdraw another coalescer (it then reads null).
    for (size_t i = 0; i < m_running.size(); ++i) {
        FrameCoalescer* coalescer = std::exchange(m_running[i], nullptr);
        if (!coalescer)
            continue;
        // Cleared before the step runs, so a step that schedules itself again enters the next
        // tick's list.
        coalescer->m_listed = false;
        coalescer->flush();
    }
    m_running.clear();
}

void FrameClock::request(FrameCoalescer* coalescer)
{
    coalescer->m_listed = true;
    m_due.push_back(coalescer);
    if (!m_timer.isActive())
        m_timer.start();
}

void FrameClock::withdraw(FrameCoalescer* coalescer)
{
    // Entries are nulled, not erased, so the indexes of a tick under way stay valid.
    for (std::vector<FrameCoalescer*>* list : {&m_due, &m_running})
        std::replace(list->begin(), list->end(), coalescer, static_cast<FrameCoalescer*>(nullptr));
    coalescer->m_listed = false;
}

void FrameCoalescer::setInterval(int ms)
{
    if (m_clock)
        m_clock->withdraw(this);
    m_interval = ms;
    m_clock = nullptr;   // found at the next schedule()
    if (m_pending && ms > 0) {
        m_clock = FrameClock::of(ms);
        m_clock->request(this);
    }
}
