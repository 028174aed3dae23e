// Gathers changes into at most one update per frame: schedule() as often as
// changes come; the step runs once the frame's interval has passed, or at
// once with flush(). An interval of 0 or less runs the step on every
// schedule() (tests that want to see each change). A step run early leaves
// the frame's timer running (it then finds nothing to do), so that a change
// of every word does not start and stop a system timer each time.
#pragma once

#include <QTimer>

#include <functional>
#include <utility>

class FrameCoalescer {
public:
    explicit FrameCoalescer(std::function<void()> step, int intervalMs = 16) : m_step(std::move(step))
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { flush(); });
    }
    FrameCoalescer(const FrameCoalescer&) = delete;
    FrameCoalescer& operator=(const FrameCoalescer&) = delete;

    int interval() const { return m_timer.interval(); }
    void setInterval(int ms) { m_timer.setInterval(ms); }
    bool pending() const { return m_pending; }

    void schedule()
    {
        if (m_timer.interval() <= 0) {
            m_step();
            return;
        }
        m_pending = true;
        if (!m_timer.isActive())
            m_timer.start();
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
    std::function<void()> m_step;
    QTimer m_timer;
    bool m_pending = false;
};
