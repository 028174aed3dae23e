// ConversationState: the state of the selected conversation, in three parts:
// the transcript (messages, the change record, history paging), the turn
// stream (sending, frames, approvals) and the composer (draft, attachments,
// settings, slash commands). It loads the conversation's history, forks and
// regenerates at a reply, and announces the messages (`messagesChanged`,
// with transcript().change() saying which rows) and the turn with the
// composer (`turnChanged`) as the change hub's announcer hands it a batch.
#pragma once

#include "app_export.h"
#include "data/models.h"
#include "state/composer.h"
#include "state/state_context.h"
#include "state/transcript.h"
#include "state/turn_stream.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QTimer;

class TESSALY_APP_EXPORT ConversationState : public QObject {
    Q_OBJECT
public:
    using Epoch = StateContext::Epoch;

    static const QString kHistorySyncingText;   // "历史记录仍在同步，可稍后刷新。"

    // What the conversation asks of the directory.
    struct Links {
        std::function<QCoro::Task<void>()> refreshConversations;
        std::function<QCoro::Task<void>(std::optional<Conversation>)> chooseConversation;
        // The listed conversation with the id, if any.
        std::function<std::optional<Conversation>(const QString& threadId)> findThread;
        // The listed conversations.
        std::function<QList<Conversation>()> threads;
        // The turn of the conversation ended here.
        std::function<void(const QString& threadId)> turnEnded;
    };

    ConversationState(StateContext& context, Links links, QObject* parent = nullptr);
    ~ConversationState() override;

    Transcript& transcript() { return m_transcript; }
    const Transcript& transcript() const { return m_transcript; }
    Composer& composer() { return m_composer; }
    const Composer& composer() const { return m_composer; }
    TurnStream& turn() { return m_turn; }
    const TurnStream& turn() const { return m_turn; }

    // Loads the newest page of the history (or, with `older`, the page
    // before the shown ones); repeats while the server still loads it, up to
    // four times. Never fails.
    QCoro::Task<void> refreshHistory(int attempt = 0, bool older = false);
    // The newest page of the history could not be read (and has not been
    // since): what the transcript holds is not the conversation.
    bool historyFailed() const { return m_historyFailure.has_value(); }
    // Puts an older page in front of the transcript as refreshHistory does
    // and announces it; returns how many messages it added.
    qsizetype showOlderPage(const QList<ChatMessage>& page);
    // Ends the chat connection (or resume stream) and a pending history retry.
    QCoro::Task<void> endConnection();
    // No messages, attachments, approvals, turn or paging; does not notify.
    void clear();

    // Forks the conversation at the message and opens the fork.
    QCoro::Task<void> forkFromMessage(ChatMessage message);
    // Asks the question before this assistant reply again in a new conversation
    // (a fork that ends before the reply, or a fresh conversation).
    QCoro::Task<void> regenerateFrom(ChatMessage message);

    // For the change hub's announcer: records how the messages changed and
    // emits `messagesChanged`; emits `turnChanged`.
    void announceMessages(const MessagesChange& change);
    void announceTurn() { emit turnChanged(); }

signals:
    // transcript().change() tells what changed.
    void messagesChanged();
    void turnChanged();

private:
    // Forks the selected conversation on the server and reloads the
    // conversation list: the fork as listed (none when it is not). Fails to
    // the caller.
    QCoro::Task<std::optional<Conversation>> _fork(PlatformApi::ForkArgs args);
    // Announces a loaded page with `prepended` older messages (none: anything may have changed).
    void _announceLoaded(std::optional<qsizetype> prepended);

    StateContext& m_context;
    Links m_links;
    Transcript m_transcript;
    Composer m_composer;
    TurnStream m_turn;
    QTimer* m_historyRetryTimer = nullptr;
    // The error text the last failed reading of the newest page showed.
    std::optional<QString> m_historyFailure;
    int m_historyRetryAttempt = 0;
};
