// AppController: the one state object that every screen shares. It holds the
// session (phase, user, stored token, notification stream), the shared lists
// (agents, models, conversations, transcript) with the selection, and the
// composer drafts. Screens read its accessors (or the QML properties), listen
// to the signal of each part of the state they show and call its operations.
//
//     auto* api = new PlatformApi;
//     auto store = std::make_shared<SecureSessionStore>(std::make_shared<KeychainBackend>());
//     AppController controller(api, store);          // takes over `api`
//     QObject::connect(&controller, &AppController::messagesChanged, ...);   // or another part
//     controller.start();                             // restores a stored session
//     controller.setDraft(text); controller.send();   // a turn; the reply streams into messages()
//
// The state comes in parts, each with its own signal: the session
// (`sessionChanged`), the agents and models (`agentsChanged`), the
// conversations and the selection (`conversationsChanged`), the open
// conversation's messages (`messagesChanged`, with messagesChange() saying
// which rows) and the turn with the composer state (`turnChanged`). A screen
// listens only to the parts it shows: while a reply streams only
// `messagesChanged` fires, for the one streaming row. `partsChanged` names
// what a batch changed besides the messages (for a listener of several
// parts), and `changed` follows every batch, for whoever needs everything. One notification per batch of
// changes; `setDraft` alone does not notify, and nothing notifies after
// `dispose`. Every asynchronous operation returns a
// QCoro::Task; those documented as "never fails" report in `error`/`notice`.
#pragma once

#include "app_export.h"
#include "core/json.h"
#include "core/nav_layout.h"
#include "data/api.h"
#include "data/auth_records.h"
#include "data/chat_connection.h"
#include "data/chat_protocol.h"
#include "data/models.h"
#include "data/notifications.h"
#include "data/session_phase.h"
#include "data/session_store.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class ChatConnection;
class ChatSubscription;
class Completion;
class QTimer;
class QWebSocket;

// The controller's durations, so tests can shrink them.
struct AppControllerSettings {
    // One second of the notification stream's back-off (2, 4, ... 60 "seconds").
    std::chrono::milliseconds pushRetryUnit{1000};
    // The pause before a history request is repeated while the server still loads it.
    std::chrono::milliseconds historyRetryDelay{1000};
};

class TESSALY_APP_EXPORT AppController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The controller is created by the root object")

    // SessionPhase as a number: 0 starting, 1 login, 2 connecting, 3 workspace.
    Q_PROPERTY(int phase READ phaseValue NOTIFY sessionChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY sessionChanged)
    Q_PROPERTY(QString userName READ userName NOTIFY sessionChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY sessionChanged)
    Q_PROPERTY(bool rememberLogin READ rememberLogin NOTIFY sessionChanged)
    // "" when there is none.
    Q_PROPERTY(QString error READ errorText NOTIFY sessionChanged)
    Q_PROPERTY(QString notice READ noticeText NOTIFY sessionChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY turnChanged)
    Q_PROPERTY(QString serverTimezone READ serverTimezone NOTIFY sessionChanged)
    Q_PROPERTY(int totalUnread READ totalUnreadValue NOTIFY sessionChanged)
    Q_PROPERTY(int notificationUnread READ notificationUnread NOTIFY sessionChanged)
    // "" when no agent / conversation is selected.
    Q_PROPERTY(QString agentId READ agentId NOTIFY agentsChanged)
    Q_PROPERTY(QString agentName READ agentName NOTIFY agentsChanged)
    Q_PROPERTY(QString threadId READ threadId NOTIFY conversationsChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY conversationsChanged)
    Q_PROPERTY(bool streaming READ streaming NOTIFY turnChanged)
    Q_PROPERTY(bool uploading READ uploading NOTIFY turnChanged)
    Q_PROPERTY(QString draft READ draft NOTIFY turnChanged)
    Q_PROPERTY(QString conversationMode READ conversationMode NOTIFY turnChanged)
    Q_PROPERTY(QString reasoningMode READ reasoningMode NOTIFY turnChanged)
    Q_PROPERTY(QString reasoningEffort READ reasoningEffort NOTIFY turnChanged)

public:
    using Epoch = qint64;

    // How the messages changed in the batch `messagesChanged` announces.
    struct MessagesChange {
        enum class Kind {
            Row,         // one message changed in place (`row`); no message came or went
            Prepended,   // `count` older messages were put in front; the others are as they were
            Any,         // anything may have changed
        };
        Kind kind = Kind::Any;
        qsizetype row = -1;
        qsizetype count = 0;
        // Row: the message's text and reasoning only grew at their ends
        // (words of a reply), and nothing else of it changed.
        bool grew = false;
        bool operator==(const MessagesChange&) const = default;
    };
    // The parts of the state, for _notify.
    enum Part : unsigned {
        SessionPart = 1,         // phase, user, remembered login, error, notice, time zone, layout, notifications, unread
        AgentsPart = 2,          // agents, models, the selected agent
        ConversationsPart = 4,   // conversations, the selected one, more history
        MessagesPart = 8,        // messages()
        TurnPart = 16,           // busy, streaming, uploads, approvals, attachments, composer settings, mounts, draft
        AllParts = 31,
    };

    static const QString kUnreadableStorageText;   // "无法读取本机安全登录信息，请重新登录。"
    static const QString kExpiredText;             // "登录已过期，请重新登录。"
    static const QString kWrongPasswordText;       // "用户名或密码不正确。"
    static const QString kNotPersistedText;        // "已登录，但本机未能安全保存登录状态；..."
    static const QString kCleanupFailedText;       // "已退出当前会话，但本机安全存储清理失败；..."
    static const QString kIdentityStaleText;       // "暂未同步账号状态，可稍后刷新。"
    static const QString kHistorySyncingText;      // "历史记录仍在同步，可稍后刷新。"

    // Takes over `api` (it becomes a child and is closed by dispose()).
    AppController(PlatformApi* api, std::shared_ptr<SecureSessionStore> store,
                  AppControllerSettings settings = {}, QObject* parent = nullptr);
    ~AppController() override;

    // --- state --------------------------------------------------------------------
    PlatformApi* api() const { return m_api; }
    SessionPhase phase() const { return m_phase; }
    int phaseValue() const { return int(m_phase); }
    const std::optional<UserProfile>& user() const { return m_user; }
    bool signedIn() const { return m_user.has_value(); }
    QString userName() const { return m_user ? m_user->username : QString(); }
    QString displayName() const { return m_user ? m_user->displayName : QString(); }
    bool rememberLogin() const { return m_rememberLogin; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& notice() const { return m_notice; }
    QString errorText() const { return m_error.value_or(QString()); }
    QString noticeText() const { return m_notice.value_or(QString()); }
    bool busy() const { return m_busy; }
    const QString& serverTimezone() const { return m_serverTimezone; }
    const NavLayout& sidebarNav() const { return m_sidebarNav; }
    const NotificationCenter& notifications() const { return m_notifications; }
    int notificationUnread() const { return int(m_notifications.unread()); }
    // Every agent's unread count plus the notification centre's.
    qint64 totalUnread() const;
    int totalUnreadValue() const { return int(totalUnread()); }

    const QList<Agent>& agents() const { return m_agents; }
    const QList<ModelChoice>& models() const { return m_models; }
    const std::optional<Agent>& agent() const { return m_agent; }
    QString agentId() const { return m_agent ? m_agent->agentId : QString(); }
    QString agentName() const { return m_agent ? m_agent->name : QString(); }
    const QList<Conversation>& threads() const { return m_threads; }
    const std::optional<Conversation>& thread() const { return m_thread; }
    QString threadId() const { return m_thread ? m_thread->threadId : QString(); }
    // The transcript. Adding or removing a message replaces the list; the
    // streaming assistant message (and the flags of echoed or queued user
    // messages) change in place, in the same row. A listener that keeps its
    // own copy of the list between notifications makes every such change
    // copy the whole list: read it through this reference instead.
    const QList<ChatMessage>& messages() const { return m_messages; }
    // What the last `messagesChanged` announced, and a counter that grows
    // with every announcement.
    const MessagesChange& messagesChange() const { return m_messagesChange; }
    qint64 messagesRevision() const { return m_messagesRevision; }
    bool hasMore() const { return m_hasMore; }
    const std::optional<QString>& nextCursor() const { return m_nextCursor; }
    const QString& draft() const { return m_draft; }
    // The draft key of the selection: agent id ("" for none), "/", thread id ("new" for none).
    QString draftKey() const;
    const QHash<QString, QString>& drafts() const { return m_drafts; }

    bool streaming() const { return m_streaming; }
    bool uploading() const { return m_uploading; }
    const QList<QJsonObject>& hitlQueue() const { return m_hitlQueue; }
    const std::optional<QJsonObject>& hitlPending() const { return m_hitlPending; }
    const QList<QJsonObject>& pendingAttachments() const { return m_pendingAttachments; }
    const std::optional<QString>& model() const { return m_model; }
    const QString& conversationMode() const { return m_conversationMode; }
    const QString& reasoningMode() const { return m_reasoningMode; }
    const QString& reasoningEffort() const { return m_reasoningEffort; }
    // id → name, in the order they were added.
    const QList<std::pair<QString, QString>>& mountedKnowledgeBases() const { return m_mountedKnowledgeBases; }
    const QList<std::pair<QString, QString>>& mountedSkills() const { return m_mountedSkills; }
    const QList<QJsonObject>& slashCommands() const { return m_slashCommands; }
    // The chat-stream state: the running turn's id and phase, the follow-up messages.
    const ChatProtocol& protocol() const { return m_protocol; }

    // Generation counters (read-only; for the turn machinery and tests).
    Epoch sessionEpoch() const { return m_sessionEpoch; }
    Epoch selectionEpoch() const { return m_selectionEpoch; }
    Epoch historySeq() const { return m_historySeq; }
    Epoch connectionSeq() const { return m_connectionSeq; }
    bool disposed() const { return m_disposed; }
    // The open notification socket (none between sessions and while reconnecting).
    QWebSocket* pushSocket() const { return m_pushSocket.data(); }

    // --- session --------------------------------------------------------------------
    // Restores the session from the stored token.
    QCoro::Task<void> start();
    // Asks for the signed-in user and enters the workspace; `epoch` defaults to the current session.
    QCoro::Task<void> reconnect(std::optional<Epoch> epoch = std::nullopt);
    // Never fail; the outcome is in phase() and error().
    QCoro::Task<void> login(QString username, QString password, bool remember);
    QCoro::Task<void> loginWithPhone(QString phone, QString code, QString challengeId, bool remember);
    // Fails to the caller; changes no state.
    QCoro::Task<PhoneCodeResult> requestPhoneCode(QString phone);
    Q_INVOKABLE void logout();
    Q_INVOKABLE void expire();
    QCoro::Task<void> refreshIdentity();
    // Fails to the caller.
    QCoro::Task<void> updateMe(QString avatarIcon);
    QCoro::Task<void> loadPreferences();
    // Fails to the caller; on success sidebarNav() is the given layout.
    QCoro::Task<void> saveNavLayout(NavLayout layout);
    Q_INVOKABLE void clearNotifications();
    Q_INVOKABLE void markNotificationsRead();
    Q_INVOKABLE void clearError();
    Q_INVOKABLE void dispose();

    // --- agents, conversations, history (never fail unless noted) ---------------------
    QCoro::Task<void> refreshAgents();
    QCoro::Task<void> chooseAgent(Agent agent);
    QCoro::Task<void> refreshConversations();
    // None starts a new conversation.
    QCoro::Task<void> chooseConversation(std::optional<Conversation> conversation);
    QCoro::Task<void> refreshHistory(int attempt = 0, bool older = false);
    // Both fail to the caller.
    QCoro::Task<void> updateThread(Conversation conversation, json::Ordered body);
    QCoro::Task<void> deleteThread(Conversation conversation);
    // Keeps the composer text under the current draft key; does not notify.
    Q_INVOKABLE void setDraft(const QString& text);

    // --- QML entry points: start the operation, the outcome shows in the properties ----
    Q_INVOKABLE void signIn(const QString& username, const QString& password, bool remember);
    Q_INVOKABLE void signInWithPhone(const QString& phone, const QString& code, const QString& challengeId,
                                     bool remember);
    Q_INVOKABLE void retryConnection();
    Q_INVOKABLE void selectAgent(const QString& agentId);
    // "" starts a new conversation.
    Q_INVOKABLE void selectConversation(const QString& threadId);
    Q_INVOKABLE void loadOlderHistory();

    // --- turns (app_controller_turns.cpp; none of them fails to its caller) ------------
    // Sends the draft with the pending attachments as a new turn (creating the
    // conversation first when none is selected), or, while a turn streams, the
    // draft as a follow-up message into it. Returns once the frame is sent or
    // the attempt has failed; the reply streams into messages().
    QCoro::Task<void> send();
    // Asks the server to cancel the running turn ("cancel") and ends it locally.
    QCoro::Task<void> stop();
    // Answers the approval request `pendingId` ("" when it has none) with the
    // decisions (and the policy), sent unchanged; the rest of the turn streams
    // from the answer. Returns once the stream is started.
    QCoro::Task<void> resume(QJsonArray decisions, QString pendingId, std::optional<QJsonObject> policy);

    // --- composer settings and thread actions (app_controller_composer.cpp) ----------
    // Uploads a file for the next turn (pendingAttachments() grows by its descriptor).
    QCoro::Task<void> attach(QString fileName, QByteArray bytes);
    // A position outside pendingAttachments() changes nothing.
    Q_INVOKABLE void removeAttachment(int index);
    // None: the agent's default model.
    void selectModel(std::optional<QString> modelRef);
    // "ask", "plan" or "craft"; anything else is ignored.
    Q_INVOKABLE void setConversationMode(const QString& mode);
    // "auto", "enabled" or "disabled" ("disabled" clears the effort); anything else is ignored.
    Q_INVOKABLE void setReasoningMode(const QString& mode);
    // "" for none; a non-empty effort turns "disabled" into "auto".
    Q_INVOKABLE void setReasoningEffort(const QString& effort);
    // Mounts (or unmounts) a skill / knowledge base for every following turn;
    // a mounted id keeps its place and takes the new name.
    Q_INVOKABLE void toggleSkill(const QString& id, const QString& name, bool mounted);
    Q_INVOKABLE void toggleKnowledgeBase(const QString& id, const QString& name, bool mounted);
    Q_INVOKABLE void clearTurnMounts();
    // Loads the slash commands while the list is empty; failures leave it empty.
    QCoro::Task<void> loadSlashCommands();
    // Forks the conversation at the message and opens the fork.
    QCoro::Task<void> forkFromMessage(ChatMessage message);
    // Asks the question before this assistant reply again in a new conversation
    // (a fork that ends before the reply, or a fresh conversation).
    QCoro::Task<void> regenerateFrom(ChatMessage message);

signals:
    void sessionChanged();
    void agentsChanged();
    void conversationsChanged();
    // messagesChange() tells what changed.
    void messagesChanged();
    void turnChanged();
    // After the part signals of a batch that changed more than the messages:
    // the Part bits of what it changed (for a listener of several parts).
    void partsChanged(unsigned parts);
    // After the part signals of every batch of changes.
    void changed();
    // The notification stream's reconnection was scheduled after `seconds` (of the back-off).
    void pushRetryScheduled(int seconds);

protected:
    // Re-attaching to a turn that the history reports as still running: opens
    // the agent's chat connection under `selectionEpoch` and sends "subscribe",
    // so the rest of the turn streams into the pending assistant message.
    // Returns true when a turn stream is now attached; throws when the
    // connection cannot be opened. (Virtual so tests can stand in for it.)
    virtual QCoro::Task<bool> _attachToRunningTurn(Epoch selectionEpoch);
    void _resetProtocol() { m_protocol.reset(); }

    // Every part may have changed.
    void _notify();
    // Only these parts changed; the messages (with MessagesPart) as `messages`
    // says, anyhow without it.
    void _notify(unsigned parts);
    void _notify(unsigned parts, MessagesChange messages);
    // Ends the chat connection (or the approval resume stream) of the
    // selection and a pending history retry.
    QCoro::Task<void> _disconnect();
    // A local message id: "local-<microseconds>-<localSeq>".
    QString _id();
    // The pending assistant message at the end of the transcript (appended when missing).
    ChatMessage& _ensureAssistant();
    QCoro::Task<void> _queueStorage(std::function<QCoro::Task<void>()> step);
    // Emits the signals of the changed parts, then `changed`.
    void _announce();
    // Puts the messages of an older history page that are not shown yet in
    // front of the transcript; returns how many. Announces nothing.
    qsizetype _mergeOlderPage(const QList<ChatMessage>& page);

    // The turn machinery (app_controller_turns.cpp).
    // Opens the chat connection of the selected agent for the generation and
    // listens to it; with `subscribe` sends "subscribe". Failing to open fails.
    QCoro::Task<void> _listen(Epoch generation, bool subscribe = false);
    // Applies one decoded frame of the current chat connection or resume
    // stream; ends with exactly one notification (none for a frame of another
    // conversation).
    void _frame(const ChatFrame& frame, Epoch generation);
    // A frame of words for the pending reply, applied; false for any other frame.
    bool _appendWords(const ChatFrame& frame);
    // Ends the turn locally (reloading history and conversations with `refresh`); notifies.
    void _finish(Epoch generation, bool refresh = true);
    // Ends the turn after a lost connection; notifies.
    void _interrupted(Epoch generation);

    std::unique_ptr<ChatConnection> m_chatConnection;
    bool m_streaming = false;
    QList<ChatMessage> m_messages;
    QList<Conversation> m_threads;

private:
    // Holds `changed` back until the outermost batch ends, then emits it once
    // when anything notified inside.
    class NotifyBatch {
    public:
        explicit NotifyBatch(AppController* owner);
        ~NotifyBatch();
        NotifyBatch(const NotifyBatch&) = delete;
        NotifyBatch& operator=(const NotifyBatch&) = delete;

    private:
        QPointer<AppController> m_owner;
    };

    // Sends the turn; true once the "user_turn" frame went out.
    QCoro::Task<bool> _sendTurn();
    QCoro::Task<void> _sendSteer();
    QCoro::Task<void> _followChat(std::shared_ptr<ChatSubscription> subscription,
                                  QCoro::AsyncGenerator<ChatEvent> events, Epoch generation, Epoch connection);
    QCoro::Task<void> _followResume(std::shared_ptr<ChatSubscription> subscription,
                                    QCoro::AsyncGenerator<QJsonObject> events, Epoch generation,
                                    std::optional<QJsonObject> answered, qsizetype answeredAt);
    void _restoreAnswered(const std::optional<QJsonObject>& answered, qsizetype answeredAt);
    json::Ordered _userTurnFrame(const QString& clientRequestId, const QString& text,
                                 const QList<QJsonObject>& attachments) const;
    // Messages whose client id is `clientId`, by position.
    QList<qsizetype> _withClientId(const QString& clientId) const;

    Epoch _beginSignIn(bool remember);
    QCoro::Task<void> _finishSignIn(QCoro::Task<SignInResult> call, Epoch epoch, bool remember, bool passwordLogin);
    void _adoptUser(const UserProfile& user);
    void _enterWorkspaceServices();
    QCoro::Task<void> _saveToken(QString token);
    QCoro::Task<void> _clearStoredToken(Epoch epoch);
    QCoro::Task<void> _loadServerTimezone();
    QCoro::Task<void> _connectNotifications();
    void _schedulePushRetry();
    QCoro::Task<void> _closeNotifications();
    void _onPushText(const QString& text);
    void _onPushEnded(QWebSocket* socket);
    void _resetSelectionForNoAgent();
    void _clearTurnState();
    // Starts a change of the selection: keeps the draft, bumps the counters and
    // ends the turn protocol and the chat connection. False when the controller
    // is gone or a later change has overtaken this one.
    QCoro::Task<bool> _beginSelection();
    QCoro::Task<void> _markAgentRead(QString agentId);

    QPointer<PlatformApi> m_api;
    std::shared_ptr<SecureSessionStore> m_store;
    AppControllerSettings m_settings;

    SessionPhase m_phase = SessionPhase::starting;
    std::optional<UserProfile> m_user;
    // The user whose kept state (layout, composer settings, mounts) is held.
    std::optional<qint64> m_keptStateOwner;
    bool m_rememberLogin = true;
    std::optional<QString> m_error;
    std::optional<QString> m_notice;
    bool m_busy = false;
    QString m_serverTimezone = QStringLiteral("UTC");
    NavLayout m_sidebarNav;
    NotificationCenter m_notifications;
    QPointer<QWebSocket> m_pushSocket;
    QTimer* m_pushRetryTimer = nullptr;
    int m_pushRetryDelay = 2;

    QList<Agent> m_agents;
    QList<ModelChoice> m_models;
    std::optional<Agent> m_agent;
    std::optional<Conversation> m_thread;
    bool m_hasMore = false;
    std::optional<QString> m_nextCursor;
    QString m_draft;
    QHash<QString, QString> m_drafts;
    QTimer* m_historyRetryTimer = nullptr;
    int m_historyRetryAttempt = 0;

    QList<QJsonObject> m_hitlQueue;
    std::optional<QJsonObject> m_hitlPending;
    QList<QJsonObject> m_pendingAttachments;
    bool m_uploading = false;
    std::optional<QString> m_model;
    QString m_conversationMode = QStringLiteral("craft");
    QString m_reasoningMode = QStringLiteral("auto");
    QString m_reasoningEffort;
    QList<std::pair<QString, QString>> m_mountedKnowledgeBases;
    QList<std::pair<QString, QString>> m_mountedSkills;
    QList<QJsonObject> m_slashCommands;

    ChatProtocol m_protocol;
    // The listener on the chat connection's events or on the resume stream.
    std::shared_ptr<ChatSubscription> m_chatSubscription;
    int m_notifyHold = 0;
    // The parts changed since the last announcement, and how the messages did.
    unsigned m_dirtyParts = 0;
    std::optional<MessagesChange> m_dirtyMessages;
    MessagesChange m_messagesChange;
    qint64 m_messagesRevision = 0;
    // Grows whenever messages may have come or gone; the ids of the shown
    // messages (for merging older pages) are kept for one value of it.
    qint64 m_membershipRevision = 0;
    qint64 m_shownIdsRevision = -1;
    qsizetype m_shownIdsCount = -1;
    QSet<QString> m_shownIds;

    Epoch m_sessionEpoch = 0;
    Epoch m_selectionEpoch = 0;
    Epoch m_historySeq = 0;
    Epoch m_connectionSeq = 0;
    Epoch m_localSeq = 0;
    // The send attempt whose "user_turn" frame has not gone out yet (while
    // its conversation is created and its connection opens).
    std::optional<Epoch> m_connectingTurn;
    Epoch m_sendSeq = 0;
    // The last queued storage step (its completion, failures swallowed).
    std::shared_ptr<Completion> m_storageTail;
    bool m_disposed = false;
};
