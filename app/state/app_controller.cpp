#include "state/app_controller.h"
#include "state/completion.h"

#include "core/app_log.h"
#include "core/detached.h"
#include "core/signal_wait.h"
#include "core/still_wanted.h"
#include "core/text.h"
#include "data/api_error.h"
#include "data/chat_connection.h"

#include <QDateTime>
#include <QTimer>
#include <QWebSocket>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <chrono>

namespace {

QCoro::Task<void> nothingToDo()
{
    co_return;
}

// Runs a request whose outcome nobody waits for; its failure is ignored.
template <typename T>
QCoro::Task<void> ignoreOutcome(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        AppLog::ignored("background request");
    }
}

std::optional<int> statusOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AppError& e) {
        return e.status();
    } catch (...) {
    }
    return std::nullopt;
}

// Ids that HistoryPage gives messages the server sent without one.
bool isFallbackId(const QString& id)
{
    static const QString prefix = QStringLiteral("history-");
    if (!id.startsWith(prefix) || id.size() == prefix.size())
        return false;
    return std::all_of(id.cbegin() + prefix.size(), id.cend(), [](QChar c) { return c.isDigit(); });
}

}  // namespace

const QString AppController::kUnreadableStorageText = QStringLiteral("无法读取本机安全登录信息，请重新登录。");
const QString AppController::kExpiredText = QStringLiteral("登录已过期，请重新登录。");
const QString AppController::kWrongPasswordText = QStringLiteral("用户名或密码不正确。");
const QString AppController::kNotPersistedText =
    QStringLiteral("已登录，但本机未能安全保存登录状态；关闭应用后可能需要重新登录。");
const QString AppController::kCleanupFailedText =
    QStringLiteral("已退出当前会话，但本机安全存储清理失败；请在设备设置中清除应用数据后再关闭客户端。");
const QString AppController::kIdentityStaleText = QStringLiteral("暂未同步账号状态，可稍后刷新。");
const QString AppController::kHistorySyncingText = QStringLiteral("历史记录仍在同步，可稍后刷新。");

AppController::AppController(PlatformApi* api, std::shared_ptr<SecureSessionStore> store,
                             AppControllerSettings settings, QObject* parent)
    : QObject(parent), m_api(api), m_store(std::move(store)), m_settings(settings)
{
    m_api->setParent(this);
    m_pushRetryTimer = new QTimer(this);
    m_pushRetryTimer->setSingleShot(true);
    connect(m_pushRetryTimer, &QTimer::timeout, this, [this] {
        if (!m_disposed && m_phase == SessionPhase::workspace)
            runDetached(_connectNotifications());
    });
    m_historyRetryTimer = new QTimer(this);
    m_historyRetryTimer->setSingleShot(true);
    connect(m_historyRetryTimer, &QTimer::timeout, this, [this] { runDetached(refreshHistory(m_historyRetryAttempt, false)); });

    QPointer<AppController> self(this);
    m_api->setOnTokenRenewed([self](const QString& token) {
        if (self && self->m_rememberLogin)
            runDetached(self->_saveToken(token));
    });
    m_api->setOnUnauthorized([self] {
        if (self)
            self->expire();
    });
}

AppController::~AppController()
{
    if (!m_disposed)
        dispose();
    if (m_pushSocket) {
        m_pushSocket->disconnect(this);
        m_pushSocket->abort();
        m_pushSocket->deleteLater();
    }
}

// --- small pieces -------------------------------------------------------------------

void AppController::_notify()
{
    _notify(AllParts, MessagesChange());
}

void AppController::_notify(unsigned parts)
{
    _notify(parts, MessagesChange());
}

namespace {

// Two changes of the messages in one batch, as one.
AppController::MessagesChange merged(const std::optional<AppController::MessagesChange>& before,
                                     const AppController::MessagesChange& next)
{
    using Kind = AppController::MessagesChange::Kind;
    if (!before)
        return next;
    if (before->kind == Kind::Row && next.kind == Kind::Row && before->row == next.row) {
        AppController::MessagesChange both = next;
        both.grew = before->grew && next.grew;
        return both;
    }
    return {};
}

}  // namespace

void AppController::_notify(unsigned parts, MessagesChange messages)
{
    if (m_disposed)
        return;
    m_dirtyParts |= parts;
    if (parts & MessagesPart) {
        m_dirtyMessages = merged(m_dirtyMessages, messages);
        // An older page keeps the ids it added itself (see refreshHistory).
        if (messages.kind == MessagesChange::Kind::Any)
            ++m_membershipRevision;
    }
    if (m_notifyHold > 0)
        return;
    _announce();
}

void AppController::_announce()
{
    // Taken first: a listener may change the state again, which announces anew.
    const unsigned parts = std::exchange(m_dirtyParts, 0u);
    const std::optional<MessagesChange> messages = std::exchange(m_dirtyMessages, std::nullopt);
    if (parts == 0)
        return;
    QPointer<AppController> self(this);
    const auto still = [&] { return self && !m_disposed; };
    if (parts & SessionPart)
        emit sessionChanged();
    if (still() && (parts & AgentsPart))
        emit agentsChanged();
    if (still() && (parts & ConversationsPart))
        emit conversationsChanged();
    if (still() && messages) {
        m_messagesChange = *messages;
        ++m_messagesRevision;
        emit messagesChanged();
    }
    if (still() && (parts & TurnPart))
        emit turnChanged();
    if (still() && (parts & ~unsigned(MessagesPart)))
        emit partsChanged(parts);
    if (still())
        emit changed();
}

AppController::NotifyBatch::NotifyBatch(AppController* owner) : m_owner(owner)
{
    ++owner->m_notifyHold;
}

AppController::NotifyBatch::~NotifyBatch()
{
    if (!m_owner || --m_owner->m_notifyHold > 0 || m_owner->m_dirtyParts == 0 || m_owner->m_disposed)
        return;
    m_owner->_announce();
}

qint64 AppController::totalUnread() const
{
    qint64 sum = m_notifications.unread();
    for (const Agent& a : m_agents)
        sum += a.unreadCount;
    return sum;
}

QString AppController::draftKey() const
{
    return (m_agent ? m_agent->agentId : QString()) + QLatin1Char('/')
        + (m_thread ? m_thread->threadId : QStringLiteral("new"));
}

void AppController::setDraft(const QString& text)
{
    m_draft = text;
    m_drafts.insert(draftKey(), text);
}

QString AppController::_id()
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    return QStringLiteral("local-%1-%2").arg(micros).arg(m_localSeq++);
}

ChatMessage& AppController::_ensureAssistant()
{
    if (!m_messages.isEmpty() && m_messages.last().role == QLatin1String("assistant") && m_messages.last().pending)
        return m_messages.last();
    ChatMessage message(_id(), QStringLiteral("assistant"));
    message.pending = true;
    message.createdAt = QDateTime::currentDateTime();
    m_messages.append(message);
    return m_messages.last();
}

void AppController::clearError()
{
    m_error.reset();
    m_notice.reset();
    _notify();
}

void AppController::clearNotifications()
{
    m_notifications.clear();
    _notify();
}

void AppController::markNotificationsRead()
{
    m_notifications.markAllRead();
    _notify();
}

// --- storage queue ------------------------------------------------------------------

QCoro::Task<void> AppController::_queueStorage(std::function<QCoro::Task<void>()> step)
{
    // Only the parameters and the tickets are used after waiting: the
    // controller may be gone by then, the step still runs in its turn.
    auto ticket = std::make_shared<Completion>();
    std::shared_ptr<Completion> previous = std::exchange(m_storageTail, ticket);
    if (previous && !previous->done)
        co_await signal_wait::next(previous.get(), &Completion::finished);
    try {
        co_await step();
    } catch (...) {
        ticket->finish();
        throw;
    }
    ticket->finish();
}

QCoro::Task<void> AppController::_saveToken(QString token)
{
    const StillWanted wanted(this, m_sessionEpoch);
    const std::shared_ptr<SecureSessionStore> store = m_store;
    try {
        // Named, not a temporary of the awaited expression (GCC 12 destroys
        // such temporaries twice).
        std::function<QCoro::Task<void>()> step = [wanted, store, token]() -> QCoro::Task<void> {
            if (!wanted)
                return nothingToDo();
            return store->writeToken(token);
        };
        QCoro::Task<void> queued = _queueStorage(std::move(step));
        co_await std::move(queued);
    } catch (...) {
        if (wanted) {
            m_notice = kNotPersistedText;
            _notify();
        }
    }
}

QCoro::Task<void> AppController::_clearStoredToken(Epoch epoch)
{
    QPointer<AppController> self(this);
    const std::shared_ptr<SecureSessionStore> store = m_store;
    try {
        std::function<QCoro::Task<void>()> step = [store]() { return store->clear(); };
        QCoro::Task<void> queued = _queueStorage(std::move(step));
        co_await std::move(queued);
    } catch (...) {
        if (self && self->m_sessionEpoch == epoch) {
            self->m_error = kCleanupFailedText;
            self->_notify();
        }
    }
}

// --- session ------------------------------------------------------------------------

QCoro::Task<void> AppController::start()
{
    ++m_sessionEpoch;
    const StillWanted wanted(this, m_sessionEpoch);
    m_phase = SessionPhase::starting;
    m_error.reset();
    _notify();

    const std::shared_ptr<SecureSessionStore> store = m_store;
    std::optional<QString> token;
    bool unreadable = false;
    try {
        token = co_await store->read();
    } catch (...) {
        unreadable = true;
    }
    if (!wanted)
        co_return;
    if (unreadable) {
        m_phase = SessionPhase::login;
        m_error = kUnreadableStorageText;
        _notify();
        co_return;
    }
    if (!token || token->isEmpty()) {
        m_phase = SessionPhase::login;
        _notify();
        co_return;
    }
    m_api->setToken(*token);
    co_await reconnect(wanted.taken());
}

QCoro::Task<void> AppController::reconnect(std::optional<Epoch> epoch)
{
    QPointer<AppController> self(this);
    const Epoch working = epoch.value_or(m_sessionEpoch);
    m_phase = SessionPhase::connecting;
    m_error.reset();
    _notify();

    std::exception_ptr failure;
    try {
        UserProfile me = co_await m_api->me();
        if (!self || m_sessionEpoch != working)
            co_return;
        _adoptUser(me);
        m_phase = SessionPhase::workspace;
        _notify();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || m_sessionEpoch != working)
        co_return;
    if (failure) {
        if (statusOf(failure) == 401) {
            expire();
            co_return;
        }
        m_error = failureMessage(failure);
        _notify();
        co_return;
    }
    _enterWorkspaceServices();
    co_await refreshAgents();
}

void AppController::_enterWorkspaceServices()
{
    runDetached(loadPreferences());
    runDetached(_loadServerTimezone());
    runDetached(_connectNotifications());
}

void AppController::_adoptUser(const UserProfile& user)
{
    // What expiry keeps belongs to the user it was made for: another user
    // starts from the defaults.
    if (m_keptStateOwner && *m_keptStateOwner != user.id) {
        m_sidebarNav = NavLayout();
        m_conversationMode = QStringLiteral("craft");
        m_reasoningMode = QStringLiteral("auto");
        m_reasoningEffort.clear();
        m_mountedKnowledgeBases.clear();
        m_mountedSkills.clear();
        m_slashCommands.clear();
    }
    m_keptStateOwner = user.id;
    m_user = user;
}

AppController::Epoch AppController::_beginSignIn(bool remember)
{
    const Epoch epoch = ++m_sessionEpoch;
    m_busy = true;
    m_error.reset();
    m_rememberLogin = remember;
    _notify();
    return epoch;
}

QCoro::Task<void> AppController::login(QString username, QString password, bool remember)
{
    const Epoch epoch = _beginSignIn(remember);
    QCoro::Task<void> run = _finishSignIn(m_api->signIn(text::trim(username), password), epoch, remember, true);
    co_await std::move(run);
}

QCoro::Task<void> AppController::loginWithPhone(QString phone, QString code, QString challengeId, bool remember)
{
    const Epoch epoch = _beginSignIn(remember);
    QCoro::Task<void> run =
        _finishSignIn(m_api->phoneLogin(text::trim(phone), text::trim(code), challengeId), epoch, remember, false);
    co_await std::move(run);
}

QCoro::Task<void> AppController::_finishSignIn(QCoro::Task<SignInResult> call, Epoch epoch, bool remember,
                                               bool passwordLogin)
{
    QPointer<AppController> self(this);
    bool tokenGiven = false;
    try {
        SignInResult result = co_await std::move(call);
        if (self && m_sessionEpoch == epoch) {
            m_api->setToken(result.token);
            m_api->bumpEpoch();
            _adoptUser(result.user);
            tokenGiven = true;
            if (remember) {
                co_await _saveToken(result.token);
            } else {
                const std::shared_ptr<SecureSessionStore> store = m_store;
                std::function<QCoro::Task<void>()> step = [store]() { return store->clear(); };
                QCoro::Task<void> queued = _queueStorage(std::move(step));
                co_await std::move(queued);
            }
            if (self && m_sessionEpoch == epoch) {
                m_phase = SessionPhase::workspace;
                _enterWorkspaceServices();
                co_await refreshAgents();
            }
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (self && m_sessionEpoch == epoch) {
            m_error = passwordLogin && statusOf(failure) == 401 ? kWrongPasswordText : failureMessage(failure);
            if (tokenGiven) {
                // The sign-in did not complete (an earlier stored token could
                // not be deleted): nothing of it stays.
                m_api->setToken(std::nullopt);
                m_api->bumpEpoch();
                m_user.reset();
            }
        }
    }
    if (self && m_sessionEpoch == epoch) {
        m_busy = false;
        _notify();
    }
}

QCoro::Task<PhoneCodeResult> AppController::requestPhoneCode(QString phone)
{
    co_return co_await m_api->sendPhoneCode(phone);
}

void AppController::logout()
{
    // The request takes the current token at once.
    runDetached(ignoreOutcome(m_api->request(QStringLiteral("POST"), QStringLiteral("/auth/logout"))));
    expire();
    m_error.reset();
    m_notice.reset();
    _notify();
}

void AppController::expire()
{
    ++m_sessionEpoch;
    ++m_selectionEpoch;
    ++m_historySeq;
    _resetProtocol();
    m_api->bumpEpoch();
    runDetached(_disconnect());
    runDetached(_closeNotifications());
    m_notifications.clear();

    m_api->setToken(std::nullopt);
    m_user.reset();
    m_agents.clear();
    m_models.clear();
    m_threads.clear();
    m_agent.reset();
    m_thread.reset();
    _clearTurnState();
    m_drafts.clear();
    m_draft.clear();
    m_model.reset();
    m_notice.reset();

    m_phase = SessionPhase::login;
    m_error = kExpiredText;
    runDetached(_clearStoredToken(m_sessionEpoch));
    _notify();
}

QCoro::Task<void> AppController::refreshIdentity()
{
    if (m_phase != SessionPhase::workspace)
        co_return;
    const StillWanted wanted(this, m_sessionEpoch);
    try {
        UserProfile me = co_await m_api->me();
        if (!wanted)
            co_return;
        _adoptUser(me);
    } catch (...) {
        if (!wanted)
            co_return;
        m_notice = kIdentityStaleText;
    }
    _notify();
}

QCoro::Task<void> AppController::updateMe(QString avatarIcon)
{
    QPointer<AppController> self(this);
    UserProfile me = co_await m_api->updateMe(avatarIcon);
    if (!self)
        co_return;
    m_user = me;
    _notify();
}

QCoro::Task<void> AppController::loadPreferences()
{
    const StillWanted wanted(this, m_sessionEpoch);
    try {
        const QJsonObject prefs = co_await m_api->preferences();
        if (!wanted)
            co_return;
        m_sidebarNav = NavLayout::fromJson(prefs.value(QLatin1String("sidebar_nav")));
        _notify();
    } catch (...) {
        AppLog::ignored("loading preferences");
    }
}

QCoro::Task<void> AppController::_loadServerTimezone()
{
    QPointer<AppController> self(this);
    try {
        const QString zone = co_await m_api->serverTimezone();
        if (!self || zone.isEmpty() || zone == m_serverTimezone)
            co_return;
        m_serverTimezone = zone;
        _notify();
    } catch (...) {
        AppLog::ignored("loading the server time zone");
    }
}

QCoro::Task<void> AppController::saveNavLayout(NavLayout layout)
{
    QPointer<AppController> self(this);
    json::Ordered changes = json::Ordered::object();
    changes.insert(QStringLiteral("sidebar_nav"), layout.toJson());
    co_await m_api->updatePreferences(changes);
    if (!self)
        co_return;
    m_sidebarNav = layout;
    _notify();
}

void AppController::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    m_pushRetryTimer->stop();
    ++m_sessionEpoch;
    ++m_selectionEpoch;
    runDetached(_disconnect());
    runDetached(_closeNotifications());
    if (m_api)
        m_api->close();
    disconnect(this, &AppController::changed, nullptr, nullptr);
}

// --- notification stream --------------------------------------------------------------

QCoro::Task<void> AppController::_connectNotifications()
{
    // The stream belongs to the session: selection changes (choosing the
    // first agent right after sign-in) leave it open.
    const StillWanted wanted(this, m_sessionEpoch);
    co_await _closeNotifications();
    if (!wanted || m_disposed)
        co_return;

    QWebSocket* socket = nullptr;
    try {
        socket = co_await m_api->notificationsSocket();
    } catch (...) {
        if (wanted)
            _schedulePushRetry();
        co_return;
    }
    if (!wanted.ownerAlive()) {
        socket->abort();
        socket->deleteLater();
        co_return;
    }
    if (!wanted || m_disposed) {
        QPointer<QWebSocket> stale(socket);
        socket->close(QWebSocketProtocol::CloseCodeNormal);
        if (stale && stale->state() != QAbstractSocket::UnconnectedState)
            co_await signal_wait::next(stale.data(), &QWebSocket::disconnected,
                                       m_api ? m_api->timing().socketClose : std::chrono::milliseconds(5000));
        if (stale)
            stale->deleteLater();
        co_return;
    }
    // A second opening that overlapped this one: only one stream stays open.
    if (m_pushSocket) {
        QWebSocket* earlier = m_pushSocket.data();
        earlier->disconnect(this);
        earlier->close(QWebSocketProtocol::CloseCodeNormal);
        earlier->deleteLater();
    }
    socket->setParent(this);
    m_pushSocket = socket;
    m_pushRetryDelay = 2;
    m_pushRetryTimer->stop();
    connect(socket, &QWebSocket::textMessageReceived, this, &AppController::_onPushText);
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this](QAbstractSocket::SocketError) { _schedulePushRetry(); });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { _onPushEnded(socket); });
    if (socket->state() != QAbstractSocket::ConnectedState)
        _onPushEnded(socket);
}

void AppController::_onPushText(const QString& text)
{
    std::optional<DashboardPush> push;
    try {
        push = DashboardPush::parse(json::parseAny(text.toUtf8()));
    } catch (...) {
        AppLog::ignored("reading a notification");
        return;
    }
    if (!push)
        return;
    m_notifications.add(*push);
    _notify();
    runDetached(refreshAgents());
}

void AppController::_onPushEnded(QWebSocket* socket)
{
    if (m_pushSocket != socket)
        return;
    socket->disconnect(this);
    socket->deleteLater();
    m_pushSocket.clear();
    _schedulePushRetry();
}

void AppController::_schedulePushRetry()
{
    if (m_disposed || m_phase != SessionPhase::workspace)
        return;
    m_pushRetryTimer->stop();
    const int delay = std::clamp(m_pushRetryDelay, 2, 60);
    m_pushRetryDelay = std::clamp(delay * 2, 2, 60);
    m_pushRetryTimer->start(m_settings.pushRetryUnit * delay);
    emit pushRetryScheduled(delay);
}

QCoro::Task<void> AppController::_closeNotifications()
{
    m_pushRetryTimer->stop();
    QPointer<QWebSocket> socket = m_pushSocket;
    m_pushSocket.clear();
    if (!socket)
        co_return;
    socket->disconnect(this);
    const std::chrono::milliseconds wait = m_api ? m_api->timing().socketClose : std::chrono::milliseconds(5000);
    if (socket->state() != QAbstractSocket::UnconnectedState) {
        socket->close(QWebSocketProtocol::CloseCodeNormal);
        if (socket && socket->state() != QAbstractSocket::UnconnectedState)
            co_await signal_wait::next(socket.data(), &QWebSocket::disconnected, wait);
    }
    if (socket)
        socket->deleteLater();
}

// --- agents ---------------------------------------------------------------------------------

QCoro::Task<void> AppController::refreshAgents()
{
    const StillWanted wanted(this, m_sessionEpoch);
    try {
        QList<Agent> list = co_await m_api->agents();
        if (!wanted)
            co_return;
        m_agents = list;
        QList<ModelChoice> models;
        try {
            models = co_await m_api->models();
        } catch (...) {
            AppLog::ignored("loading models");
        }
        if (!wanted)
            co_return;
        m_models = models;

        std::optional<Agent> found;
        if (m_agent) {
            for (const Agent& a : m_agents)
                if (a.agentId == m_agent->agentId)
                    found = a;
        }
        if (!found && !m_agents.isEmpty())
            found = m_agents.first();

        if (found && (!m_agent || found->agentId != m_agent->agentId)) {
            co_await chooseAgent(*found);
            if (wanted.ownerAlive())
                _notify();
            co_return;
        }
        if (!found) {
            _resetSelectionForNoAgent();
            _notify();
            co_return;
        }
        m_agent = found;
        co_await refreshConversations();
        if (wanted.ownerAlive())
            _notify();
    } catch (...) {
        if (!wanted)
            co_return;
        m_error = failureMessage(std::current_exception());
        _notify();
    }
}

void AppController::_clearTurnState()
{
    m_messages.clear();
    m_pendingAttachments.clear();
    m_hitlPending.reset();
    m_hitlQueue.clear();
    m_streaming = false;
    m_busy = false;
    m_uploading = false;
    m_hasMore = false;
    m_nextCursor.reset();
}

void AppController::_resetSelectionForNoAgent()
{
    // The selection goes with its chat connection and streaming state, so
    // nothing of a vanished agent stays open or blocks sending.
    m_drafts.insert(draftKey(), m_draft);
    ++m_selectionEpoch;
    ++m_historySeq;
    _resetProtocol();
    runDetached(_disconnect());
    m_agent.reset();
    m_thread.reset();
    m_threads.clear();
    _clearTurnState();
    m_draft = m_drafts.value(draftKey());
}

QCoro::Task<bool> AppController::_beginSelection()
{
    m_drafts.insert(draftKey(), m_draft);
    ++m_selectionEpoch;
    const StillWanted wanted(this, m_selectionEpoch);
    ++m_historySeq;
    // A cut-off turn's id and follow-ups must not reach the next selection's turns.
    _resetProtocol();
    co_await _disconnect();
    co_return bool(wanted);
}

QCoro::Task<void> AppController::chooseAgent(Agent agent)
{
    const bool current = co_await _beginSelection();
    if (!current)
        co_return;

    m_agent = agent;
    m_thread.reset();
    m_threads.clear();
    _clearTurnState();
    m_model.reset();
    m_draft = m_drafts.value(draftKey());
    m_error.reset();
    _notify();

    m_notifications.markAgentRead(agent.agentId);
    runDetached(_markAgentRead(agent.agentId));
    co_await refreshConversations();
}

QCoro::Task<void> AppController::_markAgentRead(QString agentId)
{
    QPointer<AppController> self(this);
    try {
        co_await m_api->markAgentRead(agentId);
    } catch (...) {
        AppLog::ignored("marking an assistant read");
        co_return;
    }
    if (self)
        co_await refreshAgents();
}

QCoro::Task<void> AppController::refreshConversations()
{
    if (!m_agent)
        co_return;
    const StillWanted wanted(this, m_selectionEpoch);
    try {
        QList<Conversation> list = co_await m_api->threads(m_agent->agentId);
        if (!wanted)
            co_return;
        m_threads = list;
    } catch (...) {
        if (!wanted)
            co_return;
        m_error = failureMessage(std::current_exception());
    }
    _notify();
}

QCoro::Task<void> AppController::chooseConversation(std::optional<Conversation> conversation)
{
    const bool current = co_await _beginSelection();
    if (!current)
        co_return;

    m_thread = conversation;
    _clearTurnState();
    m_model = conversation ? conversation->modelRef : std::nullopt;
    m_conversationMode = conversation ? conversation->conversationMode : QStringLiteral("craft");
    m_reasoningMode = conversation && !conversation->reasoningMode.isEmpty() ? conversation->reasoningMode
                                                                             : QStringLiteral("auto");
    m_reasoningEffort = conversation ? conversation->reasoningEffort : QString();
    m_draft = m_drafts.value(draftKey());
    m_error.reset();
    _notify();

    if (!conversation)
        co_return;
    if (m_agent)
        runDetached(ignoreOutcome(m_api->markThreadRead(m_agent->agentId, conversation->threadId)));
    co_await refreshHistory(0, false);
}

qsizetype AppController::_mergeOlderPage(const QList<ChatMessage>& page)
{
    // Only ids the server gave identify a message: fallback ids
    // ("history-<position>") repeat on every page. The ids shown are kept
    // from one older page to the next, so a page costs what it holds, not
    // what the conversation holds.
    if (m_shownIdsRevision != m_membershipRevision || m_shownIdsCount != m_messages.size()) {
        m_shownIds.clear();
        for (const ChatMessage& m : std::as_const(m_messages))
            if (!isFallbackId(m.id))
                m_shownIds.insert(m.id);
    }
    QList<ChatMessage> added;
    for (const ChatMessage& m : page)
        if (isFallbackId(m.id) || !m_shownIds.contains(m.id))
            added.append(m);
    for (qsizetype i = added.size() - 1; i >= 0; --i) {
        if (!isFallbackId(added.at(i).id))
            m_shownIds.insert(added.at(i).id);
        m_messages.prepend(added.at(i));
    }
    m_shownIdsRevision = m_membershipRevision;
    m_shownIdsCount = m_messages.size();
    return added.size();
}

QCoro::Task<void> AppController::refreshHistory(int attempt, bool older)
{
    const std::optional<Agent> agent = m_agent;
    const std::optional<Conversation> thread = m_thread;
    const StillWanted sameSelection(this, m_selectionEpoch);
    ++m_historySeq;
    const StillWanted latest(this, m_historySeq);
    if (!agent || !thread)
        co_return;
    // Still the selection's newest history request.
    const auto current = [&] { return sameSelection && latest; };

    m_busy = true;
    _notify(TurnPart);
    // Older messages put in front, while nothing else has announced the messages since.
    std::optional<qsizetype> prepended;
    try {
        const std::optional<QString> cursor = older ? m_nextCursor : std::nullopt;
        HistoryPage page = co_await m_api->history(agent->agentId, thread->threadId, cursor);
        if (!current())
            co_return;   // a newer request owns `busy`
        if (page.historyLoading) {
            if (attempt >= 4) {
                m_notice = kHistorySyncingText;
            } else {
                m_historyRetryAttempt = attempt + 1;
                m_historyRetryTimer->start(m_settings.historyRetryDelay);
            }
        } else {
            if (older) {
                prepended = _mergeOlderPage(page.messages);
            } else if (!page.messages.isEmpty() || m_messages.isEmpty()) {
                m_messages = page.messages;
            }
            m_hasMore = page.hasMore;
            m_nextCursor = page.nextCursor;
            m_hitlPending = page.hitlPending;

            if (page.turnActive && !m_streaming) {
                m_streaming = true;
                const QString placeholder = _ensureAssistant().id;
                // The page shows at once; the socket may take its time.
                prepended.reset();
                _notify();
                std::exception_ptr failure;
                bool attached = false;
                try {
                    attached = co_await _attachToRunningTurn(sameSelection.taken());
                } catch (...) {
                    failure = std::current_exception();
                }
                if (!sameSelection.ownerAlive())
                    co_return;
                if (sameSelection && !attached) {
                    // Nothing streams: the flag must not block sending, and
                    // an untouched placeholder goes with it.
                    m_streaming = false;
                    if (!m_messages.isEmpty() && m_messages.last().id == placeholder
                        && m_messages.last().text.isEmpty() && m_messages.last().pending)
                        m_messages.removeLast();
                    if (failure)
                        m_error = failureMessage(failure);
                }
            }
        }
    } catch (...) {
        if (current())
            m_error = failureMessage(std::current_exception());
    }
    if (current()) {
        m_busy = false;
        if (prepended == 0)
            _notify(SessionPart | ConversationsPart | TurnPart);
        else if (prepended)
            _notify(SessionPart | ConversationsPart | TurnPart | MessagesPart,
                    {MessagesChange::Kind::Prepended, -1, *prepended});
        else
            _notify();
    }
}

QCoro::Task<void> AppController::updateThread(Conversation conversation, json::Ordered body)
{
    // A conversation without an id cannot be named to the server.
    if (!m_agent || conversation.threadId.isEmpty())
        co_return;
    QPointer<AppController> self(this);
    PlatformApi::RequestArgs args;
    args.body = body;
    co_await m_api->request(QStringLiteral("PATCH"),
                            PlatformApi::agentPath(m_agent->agentId, QStringLiteral("/threads/")
                                                                         + PlatformApi::pathSegment(conversation.threadId)),
                            args);
    if (self)
        co_await refreshConversations();
}

QCoro::Task<void> AppController::deleteThread(Conversation conversation)
{
    // A conversation without an id cannot be named to the server.
    if (!m_agent || conversation.threadId.isEmpty())
        co_return;
    QPointer<AppController> self(this);
    co_await m_api->request(QStringLiteral("DELETE"),
                            PlatformApi::agentPath(m_agent->agentId, QStringLiteral("/threads/")
                                                                         + PlatformApi::pathSegment(conversation.threadId)));
    if (!self)
        co_return;
    if (m_thread && m_thread->threadId == conversation.threadId) {
        co_await chooseConversation(std::nullopt);
        if (!self)
            co_return;
    }
    co_await refreshConversations();
}

// --- QML entry points ------------------------------------------------------------------------

void AppController::signIn(const QString& username, const QString& password, bool remember)
{
    runDetached(login(username, password, remember));
}

void AppController::signInWithPhone(const QString& phone, const QString& code, const QString& challengeId,
                                    bool remember)
{
    runDetached(loginWithPhone(phone, code, challengeId, remember));
}

void AppController::retryConnection()
{
    runDetached(reconnect());
}

void AppController::selectAgent(const QString& agentId)
{
    for (const Agent& a : m_agents)
        if (a.agentId == agentId) {
            runDetached(chooseAgent(a));
            return;
        }
}

void AppController::selectConversation(const QString& threadId)
{
    if (threadId.isEmpty()) {
        runDetached(chooseConversation(std::nullopt));
        return;
    }
    for (const Conversation& c : m_threads)
        if (c.threadId == threadId) {
            runDetached(chooseConversation(c));
            return;
        }
}

void AppController::loadOlderHistory()
{
    runDetached(refreshHistory(0, true));
}

