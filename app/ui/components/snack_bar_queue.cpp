#include "ui/components/snack_bar_queue.h"

SnackBarQueue::SnackBarQueue(QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SnackBarQueue::dismiss);
    m_gap.setSingleShot(true);
    m_gap.setInterval(kGapMs);
    connect(&m_gap, &QTimer::timeout, this, &SnackBarQueue::next);
}

void SnackBarQueue::show(const QString& text, int durationMs)
{
    m_queue.push_back(Entry{text, durationMs > 0 ? durationMs : 4000});
    if (!m_showing && !m_gap.isActive())
        next();
    else
        emit changed();
}

void SnackBarQueue::dismiss()
{
    m_timer.stop();
    if (!m_showing)
        return;
    // The bar leaves before the next message comes in, so each one shows as
    // a bar of its own (also a message the same as the one before).
    m_showing = false;
    if (!m_queue.empty())
        m_gap.start();
    emit changed();
}

void SnackBarQueue::clear()
{
    m_timer.stop();
    m_gap.stop();
    m_queue.clear();
    m_showing = false;
    m_text.clear();
    emit changed();
}

void SnackBarQueue::next()
{
    if (m_queue.empty()) {
        emit changed();
        return;
    }
    const Entry entry = m_queue.front();
    m_queue.pop_front();
    m_text = entry.text;
    m_showing = true;
    m_timer.start(entry.durationMs);
    emit changed();
}
