// AppController: the one state object that every screen shares, a façade over
// the parts that hold the state: the session (phase, user, stored token,
// preferences), the notification stream, the directory (agents, models,
// conversations, the selection) and the selected conversation (transcript,
// turn, composer). Screens read its accessors (or the QML properties), listen
// to the signal of each part of the state they show and call its operations.
// The parts report every change to one change hub, which announces a batch
// through the controller's signals.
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
#include "data/chat_protocol.h"
#include "data/models.h"
#include "data/notifications.h"
#include "data/session_phase.h"
#include "data/session_store.h"
#include "state/change_hub.h"
#include "state/conversation_state.h"
#include "state/directory.h"
#include "state/notification_stream.h"
#include "state/session.h"
#include "state/state_context.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>

class QWebSocket;

class TESSALY_APP_EXPORT AppController : public QObject, public StateParts {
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
    using Epoch = StateContext::Epoch;
    // How the messages changed in the batch `messagesChanged` announces.
    using MessagesChange = ::MessagesChange;

    static inline const QString& kUnreadableStorageText = Session::kUnreadableStorageText;
    static inline const QString& kExpiredText = Session::kExpiredText;
    static inline const QString& kWrongPasswordText = Session::kWrongPasswordText;
    static inline const QString& kNotPersistedText = Session::kNotPersistedText;
    static inline const QString& kCleanupFailedText = Session::kCleanupFailedText;
    static inline const QString& kIdentityStaleText = Session::kIdentityStaleText;
    static inline const QString& kHistorySyncingText = ConversationState::kHistorySyncingText;

    // Takes over `api` (it becomes a child and is closed by dispose()).
    AppController(PlatformApi* api, std::shared_ptr<SecureSessionStore> store,
                  AppControllerSettings settings = {}, QObject* parent = nullptr);
    ~AppController() override;

    // --- state --------------------------------------------------------------------
    PlatformApi* api() const { return m_context.api; }
    SessionPhase phase() const { return m_session->phase(); }
    int phaseValue() const { return int(phase()); }
    const std::optional<UserProfile>& user() const { return m_session->user(); }
    bool signedIn() const { return user().has_value(); }
    QString userName() const { return user() ? user()->username : QString(); }
    QString displayName() const { return user() ? user()->displayName : QString(); }
    bool rememberLogin() const { return m_session->rememberLogin(); }
    const std::optional<QString>& error() const { return m_context.status.error; }
    const std::optional<QString>& notice() const { return m_context.status.notice; }
    QString errorText() const { return error().value_or(QString()); }
    QString noticeText() const { return notice().value_or(QString()); }
    bool busy() const { return m_context.status.busy; }
    const QString& serverTimezone() const { return m_session->serverTimezone(); }
    const NavLayout& sidebarNav() const { return m_session->sidebarNav(); }
    const NotificationCenter& notifications() const { return m_notifications->center(); }
    int notificationUnread() const { return int(notifications().unread()); }
    // Every agent's unread count plus the notification centre's.
    qint64 totalUnread() const;
    int totalUnreadValue() const { return int(totalUnread()); }

    const QList<Agent>& agents() const { return m_directory->agents(); }
    const QList<ModelChoice>& models() const { return m_directory->models(); }
    const std::optional<Agent>& agent() const { return m_context.selection.agent; }
    QString agentId() const { return m_context.selection.agentId(); }
    QString agentName() const { return agent() ? agent()->name : QString(); }
    const QList<Conversation>& threads() const { return m_directory->threads(); }
    const session_list::SearchIndex& threadSearchIndex() const { return m_directory->searchIndex(); }
    const std::optional<Conversation>& thread() const { return m_context.selection.thread; }
    QString threadId() const { return m_context.selection.threadId(); }
    // The transcript. Adding or removing a message replaces the list; the
    // streaming assistant message (and the flags of echoed or queued user
    // messages) change in place, in the same row. A listener that keeps its
    // own copy of the list between notifications makes every such change
    // copy the whole list: read it through this reference instead.
    const QList<ChatMessage>& messages() const { return transcript().messages(); }
    // What the last `messagesChanged` announced, and a counter that grows
    // with every announcement.
    const MessagesChange& messagesChange() const { return transcript().change(); }
    qint64 messagesRevision() const { return transcript().revision(); }
    bool hasMore() const { return transcript().hasMore(); }
    // The open conversation's history could not be read: its transcript is
    // not the conversation (ConversationState::historyFailed).
    bool historyFailed() const { return m_conversation->historyFailed(); }
    const std::optional<QString>& nextCursor() const { return transcript().nextCursor(); }
    const QString& draft() const { return composer().draft(); }
    // The draft key of the selection: agent id ("" for none), "/", thread id ("new" for none).
    QString draftKey() const { return composer().draftKey(); }
    const QHash<QString, QString>& drafts() const { return composer().drafts(); }

    bool streaming() const { return turn().streaming(); }
    bool uploading() const { return composer().uploading(); }
    const QList<QJsonObject>& hitlQueue() const { return turn().hitlQueue(); }
    const std::optional<QJsonObject>& hitlPending() const { return turn().hitlPending(); }
    const QList<QJsonObject>& pendingAttachments() const { return composer().pendingAttachments(); }
    const std::optional<QString>& model() const { return composer().model(); }
    const QString& conversationMode() const { return composer().conversationMode(); }
    const QString& reasoningMode() const { return composer().reasoningMode(); }
    const QString& reasoningEffort() const { return composer().reasoningEffort(); }
    // id → name, in the order they were added.
    const QList<std::pair<QString, QString>>& mountedKnowledgeBases() const { return composer().mountedKnowledgeBases(); }
    const QList<std::pair<QString, QString>>& mountedSkills() const { return composer().mountedSkills(); }
    const QList<QJsonObject>& slashCommands() const { return composer().slashCommands(); }
    // The chat-stream state: the running turn's id and phase, the follow-up messages.
    const ChatProtocol& protocol() const { return turn().protocol(); }

    // Generation counters (read-only; for the turn machinery and tests).
    Epoch sessionEpoch() const { return m_context.sessionEpoch; }
    Epoch selectionEpoch() const { return m_context.selection.epoch; }
    Epoch historySeq() const { return transcript().historySeq(); }
    Epoch connectionSeq() const { return turn().connectionSeq(); }
    bool disposed() const { return m_context.hub.closed(); }
    // The open notification socket (none between sessions and while reconnecting).
    QWebSocket* pushSocket() const { return m_notifications->socket(); }

    // --- the parts --------------------------------------------------------------------
    // Each part's own operations reach what the façade does not offer (tests
    // and benchmarks stand in for the server through them).
    Session& session() { return *m_session; }
    NotificationStream& notificationStream() { return *m_notifications; }
    Directory& directory() { return *m_directory; }
    ConversationState& conversation() { return *m_conversation; }
    const ConversationState& conversation() const { return *m_conversation; }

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
    // What a sign-out leaves running and the end of the program waits for:
    // the stored session's pending deletes and writes, then the server's
    // sign-out request, together at most the settings' exitWorkLimit.
    // Completes at once when nothing is pending. Call it before dispose(),
    // which aborts the requests in flight.
    QCoro::Task<void> finishPendingWork();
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

    // --- turns (TurnStream; none of them fails to its caller) --------------------------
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

    // --- composer settings (Composer) and thread actions (ConversationState) ------------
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

private:
    const Transcript& transcript() const { return m_conversation->transcript(); }
    const TurnStream& turn() const { return m_conversation->turn(); }
    const Composer& composer() const { return m_conversation->composer(); }
    Composer& composer() { return m_conversation->composer(); }

    // Emits the signals of the parts a batch changed, then `changed`.
    void _announce(unsigned parts, const std::optional<MessagesChange>& messages);
    void _enterWorkspaceServices();
    // The selection is left: answers for it are refused from here on (its
    // history requests too) and its turn protocol starts over. Its chat
    // connection is each caller's to end.
    void _leaveSelection();
    // Starts a change of the selection: keeps the draft, leaves the selection
    // and ends its chat connection. False when the controller is gone or a
    // later change has overtaken this one.
    QCoro::Task<bool> _beginSelection();
    void _resetSelectionForNoAgent();

    StateContext m_context;
    std::unique_ptr<Session> m_session;
    std::unique_ptr<NotificationStream> m_notifications;
    std::unique_ptr<Directory> m_directory;
    std::unique_ptr<ConversationState> m_conversation;
    // The last sign-out request sent to the server (its end, whatever the outcome).
    std::shared_ptr<Completion> m_signOutRequest;
};
