// ChatProtocol: the reader of a chat stream's frames for the controller. It
// follows the running turn (its id and phase) and the server's reports on the
// follow-up messages sent into it (steering messages), and answers each frame
// with what the controller has to do: end the turn, reload the history, queue
// an approval request, drop or fail follow-up messages. It holds no
// transcript; the controller applies the frame's content itself, with the two
// helpers below (applyToolFrame, newClientRequestId).
//
//     ChatProtocol protocol;
//     protocol.trackSteer(id);                          // a follow-up went out
//     const ChatFrameEffect effect = protocol.handle(frame);
//     if (effect.finished) ...close the stream, reload when effect.refresh...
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

    // Reads one frame, updates the state and answers what to do. Never fails.
    ChatFrameEffect handle(const QJsonObject& frame);
    // The same, for a frame whose "type" (as text) the caller has read already.
    ChatFrameEffect handle(const QJsonObject& frame, const QString& type);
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
    void applyQueueSnapshot(const QJsonObject& frame);
    SteerEntry* find(const QString& clientPendingId);

    std::optional<QString> m_turnId;
    TurnPhase m_phase = TurnPhase::idle;
    std::deque<SteerEntry> m_steers;
    QHash<QString, std::size_t> m_steerIndex;
};

// Applies a "tool_call_chunk" or "tool_result" frame to an assistant
// message's tool runs: a chunk creates the run or replaces its input, a result
// sets the output (and the error mark) of the matching runs or appends a run.
// Frames of any other type change nothing.
TESSALY_APP_EXPORT void applyToolFrame(QList<ToolRun>& runs, const QJsonObject& frame);

// A random UUID of version 4 in its lowercase 36-character form, from 16
// bytes of the system's secure random source.
TESSALY_APP_EXPORT QString newClientRequestId();
