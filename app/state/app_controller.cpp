/*
 * Joins session, agent directory, conversation and notifications behind one object for the
 * interface. These parts share m_context, with its API, hub, status, selection and epochs, and
 * reach each other through callbacks given at construction. What they report to the hub comes back
 * through _announce() as signals. Leaving a selection, expiring the session and disposing raise
 * epochs, by which work resumed after a wait can tell that it is outdated. Many methods only
 * forward to a part, and the QML entry points start the same tasks detached.
 */
#include "state/app_controller.h"

#include "core/app_log.h"
#include "core/detached.h"
#include "core/signal_wait.h"
#include "core/still_wanted.h"
#include "state/completion.h"

#include <QPointer>

#include <array>
#include <chrono>

namespace {

// Runs a request whose outcome nobody waits for; its failure is ignored.
template <typename T>
QCoro::Task<void> ignoreOutcome(QCoro::Task<T> task)
{
    // The result is dropped and an exception of any type ends here, so a caller that awaits this
    // always gets to its next step.
    try {
        co_await std::move(task);
    } catch (...) {
        AppLog::ignored("background request");
    }
}

// Runs a request as ignoreOutcome() does and marks `end` once it is over.
QCoro::Task<void> ignoreOutcomeThenFinish(QCoro::Task<QJsonValue> task, std::shared_ptr<Completion> end)
{
    // Named, not a temporary of the awaited expression (GCC 12 destroys
    // such temporaries twice).
    QCoro::Task<void> request = ignoreOutcome(std::move(task));
    co_await std::move(request);
    // Reached after a failed request too, since ignoreOutcome() lets no exception through. Without
    // this mark finishPendingWork() would wait until its time is used up.
    end->finish();
}

}  // namespace

// The session must be built before the notification stream, which is given a reference to it. The
// callbacks capture only this and look up the other parts when called, so they may name parts that
// are built further down, but must not run before those exist.
AppController::AppController(PlatformApi* api, std::shared_ptr<SecureSessionStore> store,
                             AppControllerSettings settings, QObject* parent)
    : QObject(parent)
{
    // As a child object the API is deleted together with this controller.
    api->setParent(this);
    m_context.api = api;
    m_context.settings = settings;
    m_context.hub.setAnnouncer([this](unsigned parts, std::optional<MessagesChange> messages) {
        _announce(parts, messages);
    });
    m_session = std::make_unique<Session>(m_context, std::move(store),
                                          Session::Links{
                                              [this] { _enterWorkspaceServices(); },
                                              [this] { return refreshAgents(); },
                                              [this] { expire(); },
                                              [this] { composer().resetKeptSettings(); },
                                          });
    m_notifications =
        std::make_unique<NotificationStream>(m_context, *m_session, [this] { return refreshAgents(); });
    connect(m_notifications.get(), &NotificationStream::retryScheduled, this, &AppController::pushRetryScheduled);
    m_directory = std::make_unique<Directory>(m_context, Directory::Links{
                                                             [this](Agent agent) { return chooseAgent(agent); },
                                                             [this](std::optional<Conversation> conversation) {
                                                                 return chooseConversation(conversation);
                                                             },
                                                             [this] { _resetSelectionForNoAgent(); },
                                                         });
    m_conversation = std::make_unique<ConversationState>(
        m_context, ConversationState::Links{
                       [this] { return refreshConversations(); },
                       [this](std::optional<Conversation> conversation) { return chooseConversation(conversation); },
                       [this](const QString& threadId) { return m_directory->findThread(threadId); },
                       [this] { return m_directory->threads(); },
                       [this](const QString& threadId) { m_directory->turnEnded(threadId); },
                   });
}

// The parts still exist while this body runs, so dispose() can close their connections here unless
// that was done earlier.
AppController::~AppController()
{
    if (!disposed())
        dispose();
}

// --- announcing -------------------------------------------------------------------------

void AppController::_announce(unsigned parts, const std::optional<MessagesChange>& messages)
{
    // A listener may dispose of this controller, or close the hub, mid-way.
    const StillWanted alive(this);
    // Tested again after every signal, because any handler may end this object. The test of alive
    // comes first, so m_context is not touched once the controller is gone.
    const auto still = [&] { return alive && !m_context.hub.closed(); };
    if (parts & SessionPart)
        emit sessionChanged();
    if (still() && (parts & AgentsPart))
        emit agentsChanged();
    if (still() && (parts & ConversationsPart))
        emit conversationsChanged();
    // The conversation's signals, each before the controller's own.
    if (still() && messages) {
        // These signals run handlers as well, hence the further test before the controller emits
        // its own.
        m_conversation->announceMessages(*messages);
        if (still())
            emit messagesChanged();
    }
    if (still() && (parts & TurnPart)) {
        m_conversation->announceTurn();
        if (still())
            emit turnChanged();
    }
    // A change of messages alone emits no partsChanged. When another part changed too, the full
    // set goes out: messages and turn together arrive with both bits set.
    if (still() && (parts & ~unsigned(MessagesPart)))
        emit partsChanged(parts);
    if (still())
        emit changed();
}

// Adds the unread notifications to the unread counts of all agents: 2 notifications and two agents
// with 3 and 1 give 6.
qint64 AppController::totalUnread() const
{
    qint64 sum = notifications().unread();
    for (const Agent& a : agents())
        sum += a.unreadCount;
    return sum;
}

void AppController::setDraft(const QString& text)
{
    composer().setDraft(text);
}

void AppController::clearError()
{
    // Error and notice go together, whereas expire() resets only the notice.
    m_context.status.error.reset();
    m_context.status.notice.reset();
    m_context.hub.notify();
}

void AppController::clearNotifications()
{
    m_notifications->center().clear();
    m_context.hub.notify();
}

void AppController::markNotificationsRead()
{
    m_notifications->center().markAllRead();
    m_context.hub.notify();
}

// --- session ----------------------------------------------------------------------------

QCoro::Task<void> AppController::start()
{
    return m_session->start();
}

QCoro::Task<void> AppController::reconnect(std::optional<Epoch> epoch)
{
    return m_session->reconnect(epoch);
}

QCoro::Task<void> AppController::login(QString username, QString password, bool remember)
{
    // This is no coroutine itself: its parameters die on return while the returned task may still
    // be waiting, so the strings are moved into the call instead of being lent. The other
    // forwarding methods follow the same pattern.
    return m_session->login(std::move(username), std::move(password), remember);
}

QCoro::Task<void> AppController::loginWithPhone(QString phone, QString code, QString challengeId, bool remember)
{
    return m_session->loginWithPhone(std::move(phone), std::move(code), std::move(challengeId), remember);
}

QCoro::Task<PhoneCodeResult> AppController::requestPhoneCode(QString phone)
{
    return m_session->requestPhoneCode(std::move(phone));
}

QCoro::Task<void> AppController::refreshIdentity()
{
    return m_session->refreshIdentity();
}

QCoro::Task<void> AppController::updateMe(QString avatarIcon)
{
    return m_session->updateMe(std::move(avatarIcon));
}

QCoro::Task<void> AppController::loadPreferences()
{
    return m_session->loadPreferences();
}

QCoro::Task<void> AppController::saveNavLayout(NavLayout layout)
{
    return m_session->saveNavLayout(std::move(layout));
}

// Called by the session through its link. The three tasks run side by side and nobody waits for
// them, so no order among their results may be assumed.
void AppController::_enterWorkspaceServices()
{
    runDetached(m_session->loadPreferences());
    runDetached(m_session->loadServerTimezone());
    runDetached(m_notifications->open());
}

// Signs out on this side without waiting for the server's answer. The Completion made here lets
// finishPendingWork() give the request time to end before the program exits.
void AppController::logout()
{
    // The request takes the current token at once.
    m_signOutRequest = std::make_shared<Completion>();
    runDetached(ignoreOutcomeThenFinish(api()->request(QStringLiteral("POST"), QStringLiteral("/auth/logout")),
                                        m_signOutRequest));
    // Must come after the request was started, because it removes the token that the request is
    // sent with.
    expire();
    clearError();
}

// Ends the session locally, both for logout() and when the session asks for it through its link.
// The epochs rise before anything is cleared, so that work still under way for the old session
// counts as outdated by then.
void AppController::expire()
{
    ++m_context.sessionEpoch;
    _leaveSelection();
    api()->bumpEpoch();
    runDetached(m_conversation->endConnection());
    runDetached(m_notifications->close());
    m_notifications->center().clear();

    api()->setToken(std::nullopt);
    m_directory->clear();
    m_conversation->clear();
    composer().forgetDrafts();
    composer().forgetModel();
    m_context.status.notice.reset();

    m_session->signOut();
    // Comes after all the clearing, so listeners reading the state on this notice find nothing
    // half removed.
    m_context.hub.notify();
}

QCoro::Task<void> AppController::finishPendingWork()
{
    // Only these are used after waiting: the controller may be gone by then.
    const std::array<std::shared_ptr<Completion>, 2> steps{m_session->storageTail(), m_signOutRequest};
    // One deadline covers both steps. With a limit of 3000 ms and a first step that takes 2000,
    // the second gets at most 1000; when the first uses up everything, the second is not waited
    // for.
    const auto deadline = std::chrono::steady_clock::now() + m_context.settings.exitWorkLimit;
    for (const std::shared_ptr<Completion>& step : steps) {
        // The sign-out step is null when logout() was never called. A step already done is
        // skipped, as waiting for a finished signal that has already been emitted would only waste
        // the time left.
        if (!step || step->done)
            continue;
        // Rounding up turns a remainder of 0.4 ms into 1 ms, so zero or less means that the
        // deadline has really been reached.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero())
            co_return;
        co_await signal_wait::next(step.get(), &Completion::finished, left);
    }
}

// Shuts down connections and pending work but, unlike expire(), does not itself clear the token,
// the lists or the messages. A repeated call returns at once.
void AppController::dispose()
{
    if (disposed())
        return;
    // Closing the hub first also makes an _announce() that is under way stop before its next
    // signal, for instance when one of its handlers called this.
    m_context.hub.close();
    m_notifications->stopRetrying();
    // Both epochs rise, so work bound to the session and work bound to the selection are outdated
    // alike.
    ++m_context.sessionEpoch;
    ++m_context.selection.epoch;
    runDetached(m_conversation->endConnection());
    runDetached(m_notifications->close());
    if (m_context.api)
        m_context.api->close();
    // The null receiver and method act as wildcards: every listener of changed is cut off, while
    // connections to the other signals stay.
    disconnect(this, &AppController::changed, nullptr, nullptr);
}

// --- agents and conversations --------------------------------------------------------------

QCoro::Task<void> AppController::refreshAgents()
{
    return m_directory->refreshAgents();
}

QCoro::Task<void> AppController::refreshConversations()
{
    return m_directory->refreshConversations();
}

QCoro::Task<void> AppController::updateThread(Conversation conversation, json::Ordered body)
{
    return m_directory->updateThread(std::move(conversation), std::move(body));
}

QCoro::Task<void> AppController::deleteThread(Conversation conversation)
{
    return m_directory->deleteThread(std::move(conversation));
}

// The directory calls this through its link. The draft is put away while the old agent and thread
// are still selected and fetched once both are reset; moving either call would run it against the
// wrong selection.
void AppController::_resetSelectionForNoAgent()
{
    // The selection goes with its chat connection and streaming state, so
    // nothing of a vanished agent stays open or blocks sending.
    composer().keepDraft();
    _leaveSelection();
    runDetached(m_conversation->endConnection());
    m_context.selection.agent.reset();
    m_context.selection.thread.reset();
    m_directory->forgetThreads();
    m_conversation->clear();
    composer().takeKeptDraft();
}

// Makes work begun for the present selection outdated but leaves the chosen agent and thread in
// place; the callers replace or reset those afterwards.
void AppController::_leaveSelection()
{
    ++m_context.selection.epoch;
    m_conversation->transcript().nextHistoryRequest();
    // A cut-off turn's id and follow-ups must not reach the next selection's turns.
    m_conversation->turn().resetProtocol();
}

// The shared first half of chooseAgent() and chooseConversation(). It gives true only if no other
// selection began while the old connection was ending. Say choosing A raises the epoch from 4 to 5
// and choosing B raises it to 6 during that wait: A then gets false and stops, and B goes on.
QCoro::Task<bool> AppController::_beginSelection()
{
    composer().keepDraft();
    _leaveSelection();
    // Made after the epoch was raised; made earlier, it would be outdated by this very call.
    const StillWanted wanted(this, m_context.selection.epoch);
    QCoro::Task<void> ending = m_conversation->endConnection();
    co_await std::move(ending);
    co_return bool(wanted);
}

QCoro::Task<void> AppController::chooseAgent(Agent agent)
{
    // On false a newer choice owns the selection, or the controller is gone, so nothing of this
    // object may be touched any more.
    const bool current = co_await _beginSelection();
    if (!current)
        co_return;

    m_context.selection.agent = agent;
    // The thread belonged to the previous agent, so it is dropped together with that agent's list
    // and messages.
    m_context.selection.thread.reset();
    m_directory->forgetThreads();
    m_conversation->clear();
    composer().forgetModel();
    composer().takeKeptDraft();
    m_context.status.error.reset();
    // Announced before the conversations are fetched, so the interface can show the new agent at
    // once, with its old contents already cleared.
    m_context.hub.notify();

    m_notifications->center().markAgentRead(agent.agentId);
    // The local notifications are marked just above; the directory's own marking runs detached, so
    // loading the conversations does not wait for it.
    runDetached(m_directory->markAgentRead(agent.agentId));
    co_await refreshConversations();
}

// An empty value keeps the agent but selects no thread. The state is then reset and announced like
// for any other choice, and the method ends before asking for history.
QCoro::Task<void> AppController::chooseConversation(std::optional<Conversation> conversation)
{
    const bool current = co_await _beginSelection();
    if (!current)
        co_return;

    m_context.selection.thread = conversation;
    // The conversation left may still be running: the list follows it.
    m_directory->watchRunning();
    m_conversation->clear();
    composer().adoptSettingsOf(conversation);
    composer().takeKeptDraft();
    m_context.status.error.reset();
    m_context.hub.notify();

    if (!conversation)
        co_return;
    // The read mark needs an agent's id, and its failure must not keep the history from loading,
    // so it runs detached with its outcome ignored.
    if (m_context.selection.agent)
        runDetached(ignoreOutcome(api()->markThreadRead(m_context.selection.agent->agentId, conversation->threadId)));
    // Starts with attempt 0 and asks for the current history; loadOlderHistory() passes true to go
    // further back.
    co_await refreshHistory(0, false);
}

QCoro::Task<void> AppController::refreshHistory(int attempt, bool older)
{
    return m_conversation->refreshHistory(attempt, older);
}

// --- the conversation -------------------------------------------------------------------------

QCoro::Task<void> AppController::send()
{
    QCoro::Task<bool> sending = m_conversation->turn().send();
    // The turn's yes-or-no result is dropped, so a caller learns that sending is over but not
    // which it was.
    co_await std::move(sending);
}

QCoro::Task<void> AppController::stop()
{
    return m_conversation->turn().stop();
}

QCoro::Task<void> AppController::resume(QJsonArray decisions, QString pendingId, std::optional<QJsonObject> policy)
{
    return m_conversation->turn().resume(std::move(decisions), std::move(pendingId), std::move(policy));
}

QCoro::Task<void> AppController::attach(QString fileName, QByteArray bytes)
{
    return composer().attach(std::move(fileName), std::move(bytes));
}

void AppController::removeAttachment(int index)
{
    composer().removeAttachment(index);
}

void AppController::selectModel(std::optional<QString> modelRef)
{
    composer().selectModel(std::move(modelRef));
}

void AppController::setConversationMode(const QString& mode)
{
    composer().setConversationMode(mode);
}

void AppController::setReasoningMode(const QString& mode)
{
    composer().setReasoningMode(mode);
}

void AppController::setReasoningEffort(const QString& effort)
{
    composer().setReasoningEffort(effort);
}

void AppController::toggleSkill(const QString& id, const QString& name, bool mounted)
{
    composer().toggleSkill(id, name, mounted);
}

void AppController::toggleKnowledgeBase(const QString& id, const QString& name, bool mounted)
{
    composer().toggleKnowledgeBase(id, name, mounted);
}

void AppController::clearTurnMounts()
{
    composer().clearTurnMounts();
}

QCoro::Task<void> AppController::loadSlashCommands()
{
    return composer().loadSlashCommands();
}

QCoro::Task<void> AppController::forkFromMessage(ChatMessage message)
{
    return m_conversation->forkFromMessage(std::move(message));
}

QCoro::Task<void> AppController::regenerateFrom(ChatMessage message)
{
    return m_conversation->regenerateFrom(std::move(message));
}

// --- QML entry points ------------------------------------------------------------------------

void AppController::signIn(const QString& username, const QString& password, bool remember)
{
    // login() takes its strings by value, so the detached task has its own copies after the
    // references from QML have ended.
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
    // An id that the directory does not hold is ignored and the selection stays as it is. The
    // agent found is passed by value, so a later refresh of the list cannot pull it from under the
    // task.
    if (const std::optional<Agent> agent = m_directory->findAgent(agentId))
        runDetached(chooseAgent(*agent));
}

void AppController::selectConversation(const QString& threadId)
{
    // An empty id deliberately selects no conversation, while an unknown one, looked up below,
    // changes nothing.
    if (threadId.isEmpty()) {
        runDetached(chooseConversation(std::nullopt));
        return;
    }
    if (const std::optional<Conversation> conversation = m_directory->findThread(threadId))
        runDetached(chooseConversation(*conversation));
}

void AppController::loadOlderHistory()
{
    runDetached(refreshHistory(0, true));
}

