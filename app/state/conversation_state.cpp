/*
 * Loads the selected conversation's history, and turns a reply into a fork or asks its question
 * again. refreshHistory fetches a page, hands it to the transcript and the turn stream, and then
 * either joins a turn that is still running or arms a timer that calls it again. Both actions on a
 * reply share _fork, which finds the new conversation through the reloaded list, and then switch
 * to it through the links. Selection and object may change during any wait, so results are used
 * only after a guard has been checked.
 */
#include "state/conversation_state.h"

#include "core/detached.h"
#include "core/still_wanted.h"
#include "core/text.h"
#include "data/api_error.h"
#include "state/write_outcome.h"

#include <QSet>

#include <QTimer>

#include <stdexcept>

namespace {

const QString kForkedText = QStringLiteral("已从该回复分叉出新会话");
const QString kRegeneratedText = QStringLiteral("已在新会话中重新生成");

// The transcript holds copies: a message is the one given when every field
// that tells messages apart agrees.
bool sameMessage(const ChatMessage& a, const ChatMessage& b)
{
    // The id alone would not do: it can be empty, as forkFromMessage's test for it shows.
    return a.id == b.id && a.role == b.role && a.text == b.text && a.createdAt == b.createdAt
        && a.clientId == b.clientId;
}

}  // namespace

const QString ConversationState::kHistorySyncingText = QStringLiteral("历史记录仍在同步，可稍后刷新。");

// The turn stream receives references to the transcript and the composer, so both must stay
// declared before it in the class. Its links capture `this` and are meant for later calls: the
// retry timer they use is created only in the constructor's body.
ConversationState::ConversationState(StateContext& context, Links links, QObject* parent)
    : QObject(parent), m_context(context), m_links(std::move(links)), m_transcript(context),
      m_composer(context, this),
      m_turn(context, m_transcript, m_composer,
             TurnStream::Links{
                 [this] { return refreshHistory(); },
                 [this] { return m_links.refreshConversations(); },
                 [this] { m_historyRetryTimer->stop(); },
                 [this] {
                     if (m_links.turnEnded && m_context.selection.thread)
                         m_links.turnEnded(m_context.selection.thread->threadId);
                 },
             },
             this)
{
    m_context.hub.setOnMembershipChange([this] { m_transcript.membershipChanged(); });
    m_historyRetryTimer = new QTimer(this);
    m_historyRetryTimer->setSingleShot(true);
    // A timeout carries no arguments, so the number of the next attempt waits in a member. A retry
    // always reads the newest page, even if the request that armed the timer asked for an older
    // one.
    connect(m_historyRetryTimer, &QTimer::timeout, this,
            [this] { runDetached(refreshHistory(m_historyRetryAttempt, false)); });
}

ConversationState::~ConversationState() = default;

void ConversationState::announceMessages(const MessagesChange& change)
{
    // Recorded before the signal, since listeners read transcript().change() while they handle it.
    m_transcript.announced(change);
    emit messagesChanged();
}

void ConversationState::clear()
{
    m_historyFailure.reset();
    m_transcript.clear();
    m_composer.dropAttachments();
    m_turn.clear();
    // A history request that has been overtaken returns without resetting this, so it has to be
    // reset here. The draft and the settings are kept.
    m_context.status.busy = false;
}

QCoro::Task<void> ConversationState::endConnection()
{
    return m_turn.endConnection();
}

// --- history -----------------------------------------------------------------------------------

QCoro::Task<void> ConversationState::refreshHistory(int attempt, bool older)
{
    // Copies, because the selection may be changed or emptied while the request is under way.
    const std::optional<Agent> agent = m_context.selection.agent;
    const std::optional<Conversation> thread = m_context.selection.thread;
    const StillWanted sameSelection(this, m_context.selection.epoch);
    // Must come before the guard below is made, so that the guard holds this request's own number
    // and those of earlier requests no longer match.
    m_transcript.nextHistoryRequest();
    const StillWanted latest(this, m_transcript.historySeq());
    if (!agent || !thread)
        co_return;
    // Still the selection's newest history request.
    const auto current = [&] { return sameSelection && latest; };

    m_context.status.busy = true;
    m_context.hub.notify(StateParts::TurnPart);
    // Older messages put in front, while nothing else has announced the messages since.
    std::optional<qsizetype> prepended;
    try {
        const std::optional<QString> cursor = older ? m_transcript.nextCursor() : std::nullopt;
        HistoryPage page = co_await m_context.api->history(agent->agentId, thread->threadId, cursor);
        if (!current())
            co_return;   // a newer request owns `busy`
        if (page.historyLoading) {
            // Attempts 0 to 3 arm the timer with 1 to 4, and attempt 4 gives up with the notice,
            // so a history that stays unready is requested five times in all. A page still loading
            // changes neither messages, paging nor approvals.
            if (attempt >= 4) {
                m_context.status.notice = kHistorySyncingText;
            } else {
                m_historyRetryAttempt = attempt + 1;
                m_historyRetryTimer->start(m_context.settings.historyRetryDelay);
            }
        } else {
            bool keptOlder = false;
            if (older) {
                prepended = m_transcript.mergeOlderPage(page.messages);
            } else if (!page.messages.isEmpty() || m_transcript.messages().isEmpty()) {
                // An empty newest page does not wipe messages already shown; it is taken only when
                // the transcript is empty as well.
                keptOlder = m_transcript.takeNewestPage(page.messages);
            }
            // Older pages loaded before stay, and so does the way to the next one.
            if (!keptOlder)
                m_transcript.setPaging(page.hasMore, page.nextCursor);
            m_turn.setPendingApproval(page.hitlPending);

            // Joined only if no stream runs here already, so that one turn is not followed twice.
            if (page.turnActive && !m_turn.streaming()) {
                // The rejoined turn announces the page at once.
                prepended.reset();
                // This guard covers just the object's life, which is enough to go on; whether the
                // page still counts is asked again through current() at the end.
                const StillWanted wanted(this);
                QCoro::Task<void> rejoining = m_turn.rejoin(sameSelection.taken());
                co_await std::move(rejoining);
                if (!wanted)
                    co_return;
            }
        }
        // The error is removed only while it is still the one the history put there. If reading
        // failed with "A" and a later action has since shown "B", a successful reading leaves "B"
        // standing.
        if (!older && !page.historyLoading) {
            // Read now: the failure of an earlier reading is over.
            if (m_historyFailure && m_context.status.error == m_historyFailure)
                m_context.status.error.reset();
            m_historyFailure.reset();
        }
    } catch (...) {
        if (current()) {
            m_context.status.error = failureMessage(std::current_exception());
            // A failed older page does not count as a history failure, because the newest messages
            // shown are still valid.
            if (!older)
                m_historyFailure = m_context.status.error;
        }
    }
    // Also reached when a retry has been armed, so `busy` is off between two attempts.
    if (current()) {
        m_context.status.busy = false;
        _announceLoaded(prepended);
    }
}

void ConversationState::_announceLoaded(std::optional<qsizetype> prepended)
{
    const unsigned loaded = StateParts::SessionPart | StateParts::ConversationsPart | StateParts::TurnPart;
    // An empty optional does not equal 0, so it falls through to the last branch and announces
    // everything. With 0 the message rows are not announced at all; with 30 the listeners are told
    // that 30 rows were put in front.
    if (prepended == 0)
        m_context.hub.notify(loaded);
    else if (prepended)
        m_context.hub.notify(loaded | StateParts::MessagesPart, {MessagesChange::Kind::Prepended, -1, *prepended});
    else
        m_context.hub.notify();
}

qsizetype ConversationState::showOlderPage(const QList<ChatMessage>& page)
{
    // Merged before the announcement, so listeners find the rows in place. The paging is not set
    // here, unlike in refreshHistory.
    const qsizetype added = m_transcript.mergeOlderPage(page);
    _announceLoaded(added);
    return added;
}

// --- thread actions ----------------------------------------------------------------------------

QCoro::Task<std::optional<Conversation>> ConversationState::_fork(PlatformApi::ForkArgs args)
{
    // Callers must have made sure that an agent and a thread are selected; both are read here
    // without a test. The guard has no epoch, so a change of selection does not stop the fork.
    const StillWanted wanted(this);
    const QString agentId = m_context.selection.agent->agentId;
    const QString threadId = m_context.selection.thread->threadId;
    // A fork made without its answer is listed once read back: the one
    // conversation listed then that was not before is the fork.
    QSet<QString> before;
    // Collected before the request goes out; afterwards the fork might already be listed and would
    // not stand out as new.
    for (const Conversation& listed : m_links.threads())
        before.insert(listed.threadId);
    QCoro::Task<QJsonObject> forking = write_outcome::confirmIfUnknown<QJsonObject>(
        m_context.api->forkThread(agentId, threadId, args),
        [this, wanted, before]() -> QCoro::Task<std::optional<QJsonObject>> {
            if (!wanted)
                co_return std::nullopt;
            QCoro::Task<void> refreshing = m_links.refreshConversations();
            co_await std::move(refreshing);
            if (!wanted)
                co_return std::nullopt;
            QStringList added;
            for (const Conversation& listed : m_links.threads())
                if (!before.contains(listed.threadId))
                    added << listed.threadId;
            // With t1 and t2 listed before, finding t3 as well names the fork. Finding both t3 and
            // t4 leaves it open which one it is, and finding none proves nothing, so the outcome
            // stays unknown.
            if (added.size() != 1)
                co_return std::nullopt;
            // Shaped like the server's answer, so the code below reads the id the same way in both
            // cases.
            co_return QJsonObject{{QStringLiteral("thread_id"), added.first()}};
        });
    const QJsonObject answer = co_await std::move(forking);
    if (!wanted)
        co_return std::nullopt;
    const QString forkId = models::anyText(answer.value(QLatin1String("thread_id")));
    // Needed because findThread searches the listed conversations, where a new fork appears only
    // after a reload.
    QCoro::Task<void> refreshing = m_links.refreshConversations();
    co_await std::move(refreshing);
    if (!wanted || forkId.isEmpty())
        co_return std::nullopt;
    co_return m_links.findThread(forkId);
}

// The message is taken by value because the transcript may drop its copy during the waits.
QCoro::Task<void> ConversationState::forkFromMessage(ChatMessage message)
{
    StateContext::Selection& selection = m_context.selection;
    if (!selection.agent || !selection.thread || message.id.isEmpty())
        co_return;
    const StillWanted wanted(this);
    try {
        PlatformApi::ForkArgs args;
        args.messageId = message.id;
        QCoro::Task<std::optional<Conversation>> forking = _fork(args);
        const std::optional<Conversation> fork = co_await std::move(forking);
        if (!wanted)
            co_return;
        // Without a listed fork the current conversation stays open and no notice is shown.
        if (fork) {
            QCoro::Task<void> choosing = m_links.chooseConversation(*fork);
            co_await std::move(choosing);
            if (!wanted)
                co_return;
            m_context.status.notice = kForkedText;
        }
        m_context.hub.notify();
    } catch (...) {
        if (!wanted)
            co_return;
        m_context.fail(std::current_exception());
    }
}

QCoro::Task<void> ConversationState::regenerateFrom(ChatMessage message)
{
    StateContext::Selection& selection = m_context.selection;
    const QList<ChatMessage>& messages = m_transcript.messages();
    if (!selection.agent || message.role != QLatin1String("assistant") || m_turn.streaming())
        co_return;
    qsizetype at = -1;
    for (qsizetype i = 0; i < messages.size(); ++i)
        if (sameMessage(messages.at(i), message)) {
            at = i;
            break;
        }
    // The transcript may have been replaced since the message was shown; without its position
    // there is no question to look for.
    if (at < 0)
        co_return;

    // Walks back to the nearest user message that is not blank. For "Q1", a reply, a blank user
    // message and a second reply, regenerating the second reply asks "Q1".
    QString question;
    for (qsizetype i = at - 1; i >= 0 && question.isEmpty(); --i)
        if (messages.at(i).role == QLatin1String("user"))
            question = text::trim(messages.at(i).text);
    if (question.isEmpty())
        co_return;

    // The message's place among the replies that have text (b), and how many
    // assistant turns from the end the fork keeps out.
    qsizetype replies = 0;
    qsizetype b = -1;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const ChatMessage& m = messages.at(i);
        if (m.role != QLatin1String("assistant") || text::trim(m.text).isEmpty())
            continue;
        if (i == at)
            b = replies;
        ++replies;
    }
    // With three replies that have text, the second has b = 1 and gives 3 - 1 + 1 = 3, which is
    // the first reply's place counted from the end; the third gives 2. The first reply (b = 0) has
    // none before it, and a reply without text keeps b = -1: both give no value and lead to a new
    // conversation.
    const std::optional<qint64> turnsFromEnd = b >= 1 ? std::optional<qint64>(replies - b + 1) : std::nullopt;

    // Made without an epoch on purpose of the flow below, which raises the epoch or switches
    // conversation itself and must still carry on.
    const StillWanted wanted(this);
    try {
        if (!selection.thread || !turnsFromEnd) {
            // Start over in a new conversation; answers for the previous one
            // are dropped, and so is what the previous one held for its next
            // turn: its approval requests and the files prepared for it.
            selection.thread.reset();
            // `messages` refers to this very list and is empty from here on; the question was
            // copied out above.
            m_transcript.messages() = {};
            m_transcript.setPaging(m_transcript.hasMore(), std::nullopt);
            // Outdates every guard taken on the former epoch, such as that of a running history
            // request or upload.
            ++selection.epoch;
            m_turn.clear();
            m_composer.dropAttachments();
            m_turn.resetProtocol();
        } else {
            PlatformApi::ForkArgs args;
            args.assistantTurnsFromEnd = *turnsFromEnd;
            QCoro::Task<std::optional<Conversation>> forking = _fork(args);
            const std::optional<Conversation> fork = co_await std::move(forking);
            if (!wanted)
                co_return;
            // Stops before anything is sent, as the question would otherwise go into the
            // conversation still open. The handler below reports it.
            if (!fork)
                throw std::runtime_error("the fork is not in the conversation list");
            QCoro::Task<void> choosing = m_links.chooseConversation(*fork);
            co_await std::move(choosing);
            if (!wanted)
                co_return;
        }
        // Has to follow the switch: the draft is filed under the selection's key, which now names
        // the fork or the new conversation.
        m_composer.setDraft(question);
        QCoro::Task<bool> sending = m_turn.send();
        const bool sent = co_await std::move(sending);
        if (!wanted)
            co_return;
        // A turn that did not go out is not reported as regenerated: send has
        // shown why (or the draft holds the question for a later send).
        if (sent)
            m_context.status.notice = kRegeneratedText;
        m_context.hub.notify();
    } catch (...) {
        if (!wanted)
            co_return;
        m_context.fail(std::current_exception());
    }
}
