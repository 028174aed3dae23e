// TurnStream: the turn of the open conversation. It sends a turn on a fresh
// chat connection, follows its stream frame by frame into the transcript,
// ends and stops it, answers approval requests over the resume stream and
// sends follow-up messages into a running turn. None of its operations fails
// to its caller: failures show in the context's status.
//
//     TurnStream turn(context, transcript, composer, links);
//     co_await turn.send();              // the composer's draft as a turn
//     turn.apply(event.frame, context.selection.epoch);   // a chat event's frame, as the listener applies it
#pragma once

#include "app_export.h"
#include "core/json.h"
#include "data/chat_connection.h"
#include "data/chat_protocol.h"
#include "state/state_context.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ChatSubscription;
class Composer;
class Transcript;

class TESSALY_APP_EXPORT TurnStream : public QObject {
public:
    using Epoch = StateContext::Epoch;

    // What a turn asks of the rest of the state: reloading the history and
    // the conversation list, and calling off a history retry when its
    // connection ends.
    struct Links {
        std::function<QCoro::Task<void>()> refreshHistory;
        std::function<QCoro::Task<void>()> refreshConversations;
        std::function<void()> stopHistoryRetry;
        // The turn of the selected conversation ended here.
        std::function<void()> turnEnded;
    };
    // Re-attaching to a turn that the history reports as still running:
    // true once a turn stream is attached; throws when the connection
    // cannot be opened.
    using Attach = std::function<QCoro::Task<bool>(Epoch selectionEpoch)>;

    TurnStream(StateContext& context, Transcript& transcript, Composer& composer, Links links,
               QObject* parent = nullptr);
    ~TurnStream() override;

    bool streaming() const { return m_streaming; }
    const QList<QJsonObject>& hitlQueue() const { return m_hitlQueue; }
    const std::optional<QJsonObject>& hitlPending() const { return m_hitlPending; }
    // The chat-stream state: the running turn's id and phase, the follow-up messages.
    const ChatProtocol& protocol() const { return m_protocol; }
    // Grows whenever the chat connection is opened or ended.
    const Epoch& connectionSeq() const { return m_connectionSeq; }

    // Sends the draft with the pending attachments as a new turn (creating the
    // conversation first when none is selected), or, while a turn streams, the
    // draft as a follow-up message into it. Returns once the frame is sent or
    // the attempt has failed; true when a "user_turn" frame went out.
    QCoro::Task<bool> send();
    // Asks the server to cancel the running turn ("cancel") and ends it locally.
    QCoro::Task<void> stop();
    // Answers the approval request `pendingId` ("" when it has none) with the
    // decisions (and the policy), sent unchanged; the rest of the turn streams
    // from the answer. Returns once the stream is started.
    QCoro::Task<void> resume(QJsonArray decisions, QString pendingId, std::optional<QJsonObject> policy);
    // Applies one decoded frame of the current chat connection or resume
    // stream; ends with exactly one notification (none for a frame of another
    // conversation).
    void apply(const ChatFrame& frame, Epoch generation);

    // Follows a turn that the history reports as still running: shows the
    // pending assistant message at once (notifies) and re-attaches (see
    // Attach). When nothing streams then, the flag does not block sending
    // and an untouched placeholder goes; a failure to attach shows in `error`.
    QCoro::Task<void> rejoin(Epoch selectionEpoch);
    // By default opens the agent's chat connection under `selectionEpoch` and
    // sends "subscribe", so the rest of the turn streams into the pending
    // assistant message.
    QCoro::Task<bool> attachToRunningTurn(Epoch selectionEpoch);
    // Stands in for re-attaching (none: the chat connection again).
    void setAttach(Attach attach) { m_attach = std::move(attach); }
    // Marks a turn as streaming (or not) on `connection` (or without one), as
    // if it had been sent, for stand-ins of a running turn; notifies.
    void setStreaming(bool on, std::unique_ptr<ChatConnection> connection = nullptr);

    // Listens to `connection` as to a chat connection just opened for the
    // selection (the one before it is let go): benchmarks hand over theirs.
    void followConnection(std::unique_ptr<ChatConnection> connection);
    // Ends the chat connection (or the approval resume stream) of the selection.
    QCoro::Task<void> endConnection();
    // Forgets the turn's id and follow-ups (a cut-off turn's must not reach
    // the next selection's turns).
    void resetProtocol() { m_protocol.reset(); }
    // No turn and no approval requests; does not notify.
    void clear();
    // The approval request a history page reports as waiting.
    void setPendingApproval(std::optional<QJsonObject> request) { m_hitlPending = std::move(request); }

private:
    QCoro::Task<void> _sendSteer();
    // Opens the chat connection of the selected agent for the generation and
    // listens to it; with `subscribe` sends "subscribe". Failing to open fails.
    QCoro::Task<void> _listen(Epoch generation, bool subscribe = false);
    // Listens to m_chatConnection, opened as `connection` for `generation`.
    void _follow(Epoch generation, Epoch connection);
    QCoro::Task<void> _followChat(std::shared_ptr<ChatSubscription> subscription,
                                  QCoro::AsyncGenerator<ChatEvent> events, Epoch generation, Epoch connection);
    QCoro::Task<void> _followResume(std::shared_ptr<ChatSubscription> subscription,
                                    QCoro::AsyncGenerator<QJsonObject> events, Epoch generation,
                                    std::optional<QJsonObject> answered, qsizetype answeredAt);
    void _restoreAnswered(const std::optional<QJsonObject>& answered, qsizetype answeredAt);
    json::Ordered _userTurnFrame(const QString& clientRequestId, const QString& text,
                                 const QList<QJsonObject>& attachments) const;
    // Ends the turn locally (reloading history and conversations with `refresh`); notifies.
    void _finish(Epoch generation, bool refresh = true);
    // Ends the turn after a lost connection; notifies.
    void _interrupted(Epoch generation);

    StateContext& m_context;
    StateContext::Selection& m_selection;
    Transcript& m_transcript;
    Composer& m_composer;
    Links m_links;
    Attach m_attach;

    bool m_streaming = false;
    QList<QJsonObject> m_hitlQueue;
    std::optional<QJsonObject> m_hitlPending;
    ChatProtocol m_protocol;
    std::unique_ptr<ChatConnection> m_chatConnection;
    // The listener on the chat connection's events or on the resume stream.
    std::shared_ptr<ChatSubscription> m_chatSubscription;
    Epoch m_connectionSeq = 0;
    // The send attempt whose "user_turn" frame has not gone out yet (while
    // its conversation is created and its connection opens).
    std::optional<Epoch> m_connectingTurn;
    Epoch m_sendSeq = 0;
};
