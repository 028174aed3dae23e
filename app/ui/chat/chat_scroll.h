// The scrolling rules of the chat screen's transcript, without a window:
// follow the end while a reply streams, let the person scroll away, show the
// back-to-bottom chip, and keep the viewport still while an older page is put
// in front.
//
//     ChatScroll scroll;
//     scroll.firstFrame();                          // when the page is built
//     scroll.notified(key, signature);              // on every controller change
//     scroll.scrolled(metrics, byUser);             // on every scroll of the list
//     ChatScroll::FrameActions a = scroll.frameDrawn(true, metrics);   // after each frame
//     // a.jumpsToEnd > 0: jump to the end; a.jumpTo: jump to that offset
//
// Work that Flutter-like views schedule "after the next drawn frame" is kept
// here as callbacks that frameDrawn() runs; wantsFrame() says whether one is
// waiting. Offsets and extents are those of the list: the offset runs from 0
// at the top to maxExtent at the end.
#pragma once

#include "app_export.h"

#include <QList>
#include <QString>

#include <optional>

struct Agent;
struct ChatMessage;
struct Conversation;

namespace chat {

// The selected agent's id, "/" and the selected conversation's thread id;
// "null" stands for a missing one.
TESSALY_APP_EXPORT QString conversationKey(const std::optional<Agent>& agent,
                                           const std::optional<Conversation>& thread);
// The sum over the messages of (text length + reasoning length + 1).
TESSALY_APP_EXPORT qint64 contentSignature(const QList<ChatMessage>& messages);
// The approval area's maximum height: 0.45 of the window's height, clamped
// to 240..460.
TESSALY_APP_EXPORT qreal approvalAreaMaxHeight(qreal windowHeight);

}  // namespace chat

class TESSALY_APP_EXPORT ChatScroll {
public:
    static constexpr qreal kChipDistance = 80;      // the chip shows beyond this distance from the end
    static constexpr qreal kNearEnd = 180;          // a change within this distance follows the end
    static constexpr qreal kScrollAway = 24;        // the person's scroll beyond this stops following
    static constexpr qreal kAnchorMinGrowth = 0.5;  // smaller growth is ignored by the anchor
    static constexpr int kFirstFrames = 8;
    static constexpr int kNewConversationFrames = 10;
    static constexpr int kGrowthFrames = 2;
    static constexpr int kAnchorFrames = 12;

    struct Metrics {
        // The list is shown and its metrics are known.
        bool attached = false;
        qreal maxExtent = 0;
        qreal offset = 0;
        // maxExtent - offset, at least 0.
        qreal distanceFromEnd() const;
    };

    struct FrameActions {
        // How many jumps to the end ran after this frame (each lands at the end).
        int jumpsToEnd = 0;
        // The anchor's jump, an offset of the list.
        std::optional<qreal> jumpTo;
    };

    // The list's latest metrics (used by notified()), reported when its
    // content or its height changed: the chip follows them too (a list that
    // got shorter may have its end in view without a scroll). Returns true
    // when the chip's visibility changed.
    bool setMetrics(const Metrics& metrics);
    const Metrics& metrics() const { return m_metrics; }

    // When the page is built: after its first frame following turns on and
    // the end is jumped to, repeated after the next 8 frames.
    void firstFrame();
    // The controller notified with this conversation key and content signature.
    void notified(const QString& key, qint64 signature);
    // A scroll of the transcript list itself (never one of a scrollable inside
    // a row). `byUser`: the person moved the list (drag, wheel, scroll bar),
    // as opposed to a jump of the program. Returns true when the chip's
    // visibility changed.
    bool scrolled(const Metrics& metrics, bool byUser);
    // Jumps to the end after the next frame (the chip; following is unchanged).
    void scrollToBottom();
    // The person sends a message: following turns back on, so the message
    // and its reply come into view wherever the list was scrolled to.
    void sending();
    // The load-older button: returns false while busy (nothing happens);
    // otherwise stops following, anchors the viewport for the next 12 frames
    // (when the list is attached) and returns true: the caller then asks for
    // the older page. The anchor keeps metrics.maxExtent - metrics.offset as
    // it is now, so a view measures both from whatever must stay still.
    bool loadOlder(bool busy, const Metrics& metrics);
    // Runs what was registered for after this frame with the list's metrics
    // now (measured like those given to loadOlder while an anchor runs).
    // `shown`: the page is still shown (otherwise nothing runs and nothing is
    // registered again).
    FrameActions frameDrawn(bool shown, const Metrics& metrics);
    // A callback waits for the next frame.
    bool wantsFrame() const { return !m_callbacks.isEmpty(); }
    // A jump to the end waits for the next frame.
    bool jumpPending() const;

    bool stickToBottom() const { return m_stickToBottom; }
    int scrollFrames() const { return m_scrollFrames; }
    bool showBackToBottom() const { return m_showBackToBottom; }
    int anchorFrames() const { return m_anchorFrames; }
    std::optional<qreal> anchorExtent() const { return m_anchorExtent; }
    std::optional<qreal> anchorPixels() const { return m_anchorPixels; }

private:
    enum class Callback { First, Jump, Anchor };
    // Queues the callback for the next frame unless it waits already.
    void due(Callback callback);

    QString m_lastKey;
    qint64 m_lastSignature = 0;
    bool m_stickToBottom = true;
    int m_scrollFrames = 0;
    bool m_showBackToBottom = false;
    std::optional<qreal> m_anchorExtent;
    std::optional<qreal> m_anchorPixels;
    int m_anchorFrames = 0;
    Metrics m_metrics;
    QList<Callback> m_callbacks;
};
