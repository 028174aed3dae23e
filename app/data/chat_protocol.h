// ChatProtocol: the reader of a chat stream's frames for the controller. It
// decodes each frame once into a typed ChatFrame (one struct per frame kind),
// follows the running turn (its id and phase) and the server's reports on the
// follow-up messages sent into it (steering messages), and answers each frame
// with what the controller has to do: end the turn, reload the history, queue
// an approval request, drop or fail follow-up messages. It holds no
// transcript; the controller applies the frame's content itself (with
// applyToolFrame for the tool runs), reading the decoded fields only.
//
//     ChatProtocol protocol;
//     protocol.trackSteer(id);                          // a follow-up went out
//     const ChatFrame frame = ChatProtocol::decode(json);
//     const ChatFrameEffect effect = protocol.apply(frame);
//     if (effect.finished) ...close the stream, reload when effect.refresh...
//     if (const TokenFrame* token = frame.as<TokenFrame>()) ...append token->content...
//
// The same frames arrive on the chat socket and on the approval resume stream.
#pragma once

#include "app_export.h"
#include "core/json.h"
#include "data/models.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <variant>

enum class TurnPhase { idle, sending, running, awaitingApproval };

// localPending: sent, not yet acknowledged; queued: waiting in the server's
// queue; applied: taken into the turn (or drained or discarded); withdrawn:
// removed by the server; rejected: refused by the server.
enum class SteerStatus { localPending, queued, applied, withdrawn, rejected };

struct SteerEntry {
    QString clientPendingId;
    SteerStatus status = SteerStatus::localPending;

    // applied, withdrawn or rejected.
    bool settled() const
    {
        return status == SteerStatus::applied || status == SteerStatus::withdrawn || status == SteerStatus::rejected;
    }
};

// --- the frames, decoded ------------------------------------------------------------------

// "token": words of the reply.
struct TokenFrame {
    QString content;
    bool operator==(const TokenFrame&) const = default;
};
// "reasoning": words of the reply's reasoning.
struct ReasoningFrame {
    QString content;
    bool operator==(const ReasoningFrame&) const = default;
};
// What "tool_call_chunk" and "tool_result" share: the run's id ("id", else
// "tool_call_id", else "toolCallId", else the name), its name and display
// name, and the label the reply's tool list shows ("display_name", else "name").
struct ToolFrameBase {
    QString id;
    QString name;
    QString displayName;
    QString label;
    bool operator==(const ToolFrameBase&) const = default;
};
// "tool_call_chunk": the run's input so far ("" when the frame has none).
struct ToolCallFrame : ToolFrameBase {
    QString input;
    bool operator==(const ToolCallFrame&) const = default;
};
// "tool_result": the run's output, and whether it failed ("error_code" set).
struct ToolResultFrame : ToolFrameBase {
    QString output;
    bool failed = false;
    bool operator==(const ToolResultFrame&) const = default;
};
// "usage": the figures, when "usage" holds an object.
struct UsageFrame {
    std::optional<QJsonObject> usage;
    bool operator==(const UsageFrame&) const = default;
};
// "attachment": the frame itself is the attachment's descriptor.
struct AttachmentFrame {
    QJsonObject descriptor;
    bool operator==(const AttachmentFrame&) const = default;
};
// "user": the server's echo of a user message ("" client id: none named).
struct UserFrame {
    QString clientId;
    QString content;
    bool operator==(const UserFrame&) const = default;
};
// "turn.started" or "turn.resumed".
struct TurnStartedFrame {
    std::optional<QString> turnId;
    bool operator==(const TurnStartedFrame&) const = default;
};
// "turn_status".
struct TurnStatusFrame {
    bool active = false;
    std::optional<QString> turnId;
    bool operator==(const TurnStatusFrame&) const = default;
};
// "turn.ended" or "done".
struct TurnEndedFrame {
    bool hitlPaused = false;
    bool operator==(const TurnEndedFrame&) const = default;
};
// "hitl_required": the approval request, when the frame carries one.
struct ApprovalFrame {
    std::optional<QJsonObject> request;
    bool operator==(const ApprovalFrame&) const = default;
};
// "error": the text to show (passed through the one filter of server texts).
struct ErrorFrame {
    QString shown;
    bool operator==(const ErrorFrame&) const = default;
};
// "steer.queue_snapshot": the follow-up ids still queued, none when the
// frame holds no list.
struct SteerSnapshotFrame {
    std::optional<QStringList> queuedIds;
    bool operator==(const SteerSnapshotFrame&) const = default;
};
// "steer.queued", "steer.drained", "steer.discarded", "steer.removed",
// "steer.rejected" with a follow-up id.
struct SteerFrame {
    SteerStatus status = SteerStatus::queued;
    QString clientPendingId;
    bool operator==(const SteerFrame&) const = default;
};
// Any other frame (no type, an unknown type, a steer frame without an id).
struct OtherFrame {
    bool operator==(const OtherFrame&) const = default;
};

using ChatFrameBody = std::variant<OtherFrame, TokenFrame, ReasoningFrame, ToolCallFrame, ToolResultFrame, UsageFrame,
                                   AttachmentFrame, UserFrame, TurnStartedFrame, TurnStatusFrame, TurnEndedFrame,
                                   ApprovalFrame, ErrorFrame, SteerSnapshotFrame, SteerFrame>;

// One frame of a chat stream, decoded.
struct ChatFrame {
    // "thread_id" as text when the frame names a conversation (not null).
    std::optional<QString> threadId;
    ChatFrameBody body;

    bool operator==(const ChatFrame&) const = default;

    template <typename T>
    const T* as() const
    {
        return std::get_if<T>(&body);
    }
    // A frame of the streaming reply's content (its words, reasoning, tool
    // runs, usage, attachments): it changes the one reply message.
    bool isReplyContent() const
    {
        return std::holds_alternative<TokenFrame>(body) || std::holds_alternative<ReasoningFrame>(body)
            || std::holds_alternative<ToolCallFrame>(body) || std::holds_alternative<ToolResultFrame>(body)
            || std::holds_alternative<UsageFrame>(body) || std::holds_alternative<AttachmentFrame>(body);
    }
};

// What one frame asks of the controller.
struct ChatFrameEffect {
    bool finished = false;           // the turn is over for the client; the stream can be closed
    bool refresh = false;            // reload the history page and the conversation list
    bool approvalRequired = false;   // the frame carries an approval request
    QStringList removedClientIds;    // follow-up messages the server withdrew
    QStringList rejectedClientIds;   // follow-up messages the server refused

    bool operator==(const ChatFrameEffect&) const = default;

    // The shared effects of the frames that carry no id.
    static const ChatFrameEffect& none();
    static const ChatFrameEffect& finishedWithRefresh();
    static const ChatFrameEffect& finishedWithoutRefresh();
    static const ChatFrameEffect& approval();
};

class TESSALY_APP_EXPORT ChatProtocol {
public:
    const std::optional<QString>& turnId() const { return m_turnId; }
    TurnPhase phase() const { return m_phase; }
    // The controller sets sending when it sends a turn, idle when it ends one.
    void setPhase(TurnPhase phase) { m_phase = phase; }

    // The follow-up messages since the last reset, in the order they were tracked.
    const std::deque<SteerEntry>& steers() const { return m_steers; }
    // The entry tracked under the id, or null.
    const SteerEntry* steer(const QString& clientPendingId) const;

    // Reads a frame's JSON into its typed form. Never fails: what it does not
    // know is an OtherFrame.
    static ChatFrame decode(const QJsonObject& frame);
    // Updates the state by one decoded frame and answers what to do. Never fails.
    ChatFrameEffect apply(const ChatFrame& frame);
    // decode, then apply.
    ChatFrameEffect handle(const QJsonObject& frame) { return apply(decode(frame)); }
    // turnId none, phase idle, steers emptied.
    void reset();
    // A new entry (localPending) under the id; an entry with the same id keeps
    // its place and starts over. The reference stays valid until reset().
    SteerEntry& trackSteer(const QString& clientPendingId);

    // The follow-up "user_turn" frame: type, thread_id, delivery "auto",
    // expected_turn_id (only when known), client_pending_id, text, messages.
    static json::Ordered steerTurn(const QString& clientPendingId, const std::optional<QString>& expectedTurnId,
                                   const QString& text, const QString& threadId);

private:
    struct FrameVisitor;
    void applyQueueSnapshot(const QStringList& queuedIds);
    SteerEntry* find(const QString& clientPendingId);

    std::optional<QString> m_turnId;
    TurnPhase m_phase = TurnPhase::idle;
    std::deque<SteerEntry> m_steers;
    QHash<QString, std::size_t> m_steerIndex;
};

// Applies a "tool_call_chunk" or "tool_result" frame to an assistant
// message's tool runs: a chunk creates the run or replaces its input, a result
// sets the output (and the error mark) of the matching runs or appends a run.
// A frame without id and name, and frames of any other kind, change nothing.
TESSALY_APP_EXPORT void applyToolFrame(QList<ToolRun>& runs, const ToolCallFrame& frame);
TESSALY_APP_EXPORT void applyToolFrame(QList<ToolRun>& runs, const ToolResultFrame& frame);
TESSALY_APP_EXPORT void applyToolFrame(QList<ToolRun>& runs, const ChatFrame& frame);

// A random UUID of version 4 in its lowercase 36-character form, from 16
// bytes of the system's secure random source.
TESSALY_APP_EXPORT QString newClientRequestId();
