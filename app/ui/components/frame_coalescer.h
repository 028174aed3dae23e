// Gathers changes into at most one update per frame: schedule() as often as
// changes come; the step runs at the next tick of the frame clock, or at once
// with flush(). An interval of 0 or less runs the step on every schedule()
// (tests that want to see each change).
//
// Every coalescer of the thread with the same interval shares one FrameClock:
// a repeating timer that keeps running while changes come frame after frame
// and stops after a tick that found nothing due. So a reply streaming a word
// a frame starts and stops no system timer per word, however many models
// listen.
#pragma once

#include "app_export.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

class FrameCoalescer;

class TESSALY_APP_EXPORT FrameClock : public QObject {
public:
    // The clock of this interval, made at first use (it dies with the
    // application object).
    static FrameClock* of(int intervalMs);
    ~FrameClock() override;

    int interval() const { return m_timer.interval(); }
    bool running() const { return m_timer.isActive(); }
    // One tick, as the timer runs it every interval: the steps due run in
    // the order they were scheduled (a step scheduled meanwhile waits for
    // the next tick); a tick with none due stops the clock.
    void tick();
    // The timer whose events run the ticks (a benchmark delivers them as
    // the event loop does).
    QTimer* timer() { return &m_timer; }

private:
    friend class FrameCoalescer;
    explicit FrameClock(int intervalMs, QObject* parent);
    void request(FrameCoalescer* coalescer);
    void withdraw(FrameCoalescer* coalescer);

    QTimer m_timer;
    std::vector<FrameCoalescer*> m_due;
    std::vector<FrameCoalescer*> m_running;   // the steps of the tick under way
};

class TESSALY_APP_EXPORT FrameCoalescer {
public:
    explicit FrameCoalescer(std::function<void()> step, int intervalMs = 16) : m_step(std::move(step))
    {
        setInterval(intervalMs);
    }
    FrameCoalescer(const FrameCoalescer&) = delete;
    FrameCoalescer& operator=(const FrameCoalescer&) = delete;
    ~FrameCoalescer()
    {
        if (m_clock)
            m_clock->withdraw(this);
    }

    int interval() const { return m_interval; }
    void setInterval(int ms);
    bool pending() const { return m_pending; }

    void schedule()
    {
        if (m_interval <= 0) {
            m_step();
            return;
        }
        m_pending = true;
        if (!m_listed) {
            if (!m_clock)
                m_clock = FrameClock::of(m_interval);
            m_clock->request(this);
        }
    }
    // Runs the step now when one is scheduled.
    void flush()
    {
        if (std::exchange(m_pending, false))
            m_step();
    }
    // Forgets a scheduled step (the step itself calls this when it runs early).
    void cancel() { m_pending = false; }

private:
    friend class FrameClock;

    std::function<void()> m_step;
    QPointer<FrameClock> m_clock;
    int m_interval = 0;
    bool m_pending = false;
    bool m_listed = false;   // in the clock's list of what is due
};
