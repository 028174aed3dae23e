/*
 * Decides after each drawn frame whether the transcript jumps to its end, moves to hold its place,
 * or is left alone. Notifications, scrolls and buttons set the state (following, the two frame
 * counters, the anchor's start values) and queue callbacks; frameDrawn() takes the queue, turns it
 * into actions for the view and queues again what must repeat. notified() judges nearness by the
 * metrics stored last, so setMetrics() or scrolled() has to report a change of the list before it.
 */
#include "ui/chat/chat_scroll.h"

#include "data/models.h"

#include <QtGlobal>

#include <algorithm>
#include <utility>

namespace chat {

QString conversationKey(const std::optional<Agent>& agent, const std::optional<Conversation>& thread)
{
    const QString none = QStringLiteral("null");
    return (agent ? agent->agentId : none) + QLatin1Char('/') + (thread ? thread->threadId : none);
}

// The 1 for each message makes an empty one count: lengths 5 and 0 give 7, so a reply that has no
// text yet still changes the signature.
qint64 contentSignature(const QList<ChatMessage>& messages)
{
    qint64 sum = 0;
    for (const ChatMessage& m : messages)
        sum += m.text.size() + m.reasoning.size() + 1;
    return sum;
}

qreal approvalAreaMaxHeight(qreal windowHeight)
{
    return std::clamp(windowHeight * 0.45, 240.0, 460.0);
}

}  // namespace chat

qreal ChatScroll::Metrics::distanceFromEnd() const
{
    return std::max<qreal>(0, maxExtent - offset);
}

void ChatScroll::firstFrame()
{
    due(Callback::First);
}

void ChatScroll::due(Callback callback)
{
    // One of each kind after a frame is all a frame can act on: a reply
    // notifying on every word while no frame is drawn (a hidden window)
    // keeps one jump waiting, not one for each word.
    if (!m_callbacks.contains(callback))
        m_callbacks.append(callback);
}

void ChatScroll::notified(const QString& key, qint64 signature)
{
    const bool nearEnd = !m_metrics.attached || m_metrics.distanceFromEnd() < kNearEnd;
    // This comes before the signature test, so a new conversation's content passes it even if the
    // person had scrolled away in the previous one.
    if (key != m_lastKey) {
        m_stickToBottom = true;
        m_scrollFrames = kNewConversationFrames;
    }
    if (signature != m_lastSignature && m_anchorFrames == 0 && (m_stickToBottom || nearEnd)) {
        // A longer run already under way is kept: the 10 frames of a new conversation are not cut
        // to 2.
        if (m_scrollFrames == 0)
            m_scrollFrames = kGrowthFrames;
        scrollToBottom();
    }
    m_lastKey = key;
    m_lastSignature = signature;
}

bool ChatScroll::setMetrics(const Metrics& metrics)
{
    m_metrics = metrics;
    const bool chip = metrics.distanceFromEnd() > kChipDistance;
    const bool changed = chip != m_showBackToBottom;
    m_showBackToBottom = chip;
    return changed;
}

bool ChatScroll::scrolled(const Metrics& metrics, bool byUser)
{
    const bool changed = setMetrics(metrics);
    const qreal distance = metrics.distanceFromEnd();
    if (byUser && distance > kScrollAway) {
        m_stickToBottom = false;
        m_scrollFrames = 0;
        // The jump waiting for the next frame would take the person's
        // scroll back to the end.
        m_callbacks.removeAll(Callback::Jump);
    }
    return changed;
}

void ChatScroll::scrollToBottom()
{
    due(Callback::Jump);
}

void ChatScroll::sending()
{
    m_stickToBottom = true;
    m_anchorFrames = 0;
    m_anchorExtent.reset();
    m_anchorPixels.reset();
}

bool ChatScroll::loadOlder(bool busy, const Metrics& metrics)
{
    if (busy)
        return false;
    m_stickToBottom = false;
    m_scrollFrames = 0;
    if (metrics.attached) {
        m_anchorExtent = metrics.maxExtent;
        m_anchorPixels = metrics.offset;
        m_anchorFrames = kAnchorFrames;
        due(Callback::Anchor);
    }
    return true;
}

bool ChatScroll::jumpPending() const
{
    return m_callbacks.contains(Callback::Jump) || m_callbacks.contains(Callback::First);
}

ChatScroll::FrameActions ChatScroll::frameDrawn(bool shown, const Metrics& metrics)
{
    FrameActions actions;
    // The queue is emptied before the loop, so due() can queue the same kind for the next frame
    // without changing the list being walked. For a hidden page the callbacks are dropped.
    const QList<Callback> waiting = std::exchange(m_callbacks, {});
    if (!shown)
        return actions;
    for (Callback callback : waiting) {
        switch (callback) {
        case Callback::First:
            m_stickToBottom = true;
            m_scrollFrames = kFirstFrames;
            scrollToBottom();
            break;
        case Callback::Jump:
            if (metrics.attached)
                ++actions.jumpsToEnd;
            // A count of n gives n + 1 jumps: with 2, this frame and the next two each jump.
            if (m_scrollFrames > 0) {
                --m_scrollFrames;
                due(Callback::Jump);
            }
            break;
        case Callback::Anchor:
            if (m_anchorFrames <= 0)
                break;
            if (metrics.attached && m_anchorExtent && m_anchorPixels) {
                // Growth is measured from the start values, not from the last frame, so repeats do
                // not add up: extent 1000 and offset 40, then extent 1600, give 640 each time.
                const qreal growth = metrics.maxExtent - *m_anchorExtent;
                if (growth > kAnchorMinGrowth)
                    actions.jumpTo = std::clamp<qreal>(*m_anchorPixels + growth, 0, std::max<qreal>(0, metrics.maxExtent));
            }
            if (--m_anchorFrames <= 0) {
                m_anchorExtent.reset();
                m_anchorPixels.reset();
            } else {
                due(Callback::Anchor);
            }
            break;
        }
    }
    return actions;
}
