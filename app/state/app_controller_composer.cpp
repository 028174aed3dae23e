// AppController's composer settings (attachments, model, modes, reasoning,
// per-turn mounts, slash commands) and the two thread actions of the message
// menu (fork at a reply, regenerate a reply in a new conversation).
#include "state/app_controller.h"

#include "core/app_log.h"
#include "core/still_wanted.h"
#include "core/text.h"
#include "data/api_error.h"

#include <stdexcept>

namespace {

const QString kForkedText = QStringLiteral("已从该回复分叉出新会话");
const QString kRegeneratedText = QStringLiteral("已在新会话中重新生成");

// The transcript holds copies: a message is the one given when every field
// that tells messages apart agrees.
bool sameMessage(const ChatMessage& a, const ChatMessage& b)
{
    // The fields are compared together, so an empty or repeated id alone cannot pick the wrong
    // row. The text counts too: a copy taken before a reply grew no longer matches its row, and
    // regenerateFrom then stops without a change.
    return a.id == b.id && a.role == b.role && a.text == b.text && a.createdAt == b.createdAt
        && a.clientId == b.clientId;
}

// An entry is appended only after the whole list was searched without a match, so an id occurs at
// most once and the loop can return at its first hit. Unmounting an id that is not in the list
// does nothing.
void toggle(QList<std::pair<QString, QString>>& mounts, const QString& id, const QString& name, bool mounted)
{
    for (qsizetype i = 0; i < mounts.size(); ++i) {
        if (mounts.at(i).first != id)
            continue;
        if (mounted)
            mounts[i].second = name;
        else
            mounts.removeAt(i);
        return;
    }
    if (mounted)
        mounts.append({id, name});
}

// Returns a copy, which stays valid when a later refresh replaces the list.
std::optional<Conversation> findThread(const QList<Conversation>& threads, const QString& threadId)
{
    for (const Conversation& c : threads)
        if (c.threadId == threadId)
            return c;
    return std::nullopt;
}

}  // namespace

// --- attachments -------------------------------------------------------------------------------

QCoro::Task<void> AppController::attach(QString fileName, QByteArray bytes)
{
    // Taken before the upload starts and bound to the selection epoch of that moment. Everything
    // after the await that touches the controller is behind this check, so a descriptor or an
    // error for a selection that was left is dropped.
    const StillWanted wanted(this, m_selectionEpoch);
    if (!m_agent)
        co_return;
    m_uploading = true;
    _notify();
    try {
        const QString agentId = m_agent->agentId;
        const QJsonObject descriptor = co_await m_api->upload(agentId, fileName, bytes);
        if (wanted)
            m_pendingAttachments.append(descriptor);
    } catch (...) {
        if (wanted)
            m_error = failureMessage(std::current_exception());
    }
    // Reached after success and failure alike, so a failed upload also ends the uploading state.
    if (wanted) {
        m_uploading = false;
        _notify();
    }
}

void AppController::removeAttachment(int index)
{
    // The index comes from QML as a signed int, so a negative one such as -1 is refused as well as
    // one past the end.
    if (index < 0 || index >= m_pendingAttachments.size())
        return;
    QList<QJsonObject> rest = m_pendingAttachments;
    rest.removeAt(index);
    m_pendingAttachments = rest;
    _notify();
}

// --- model, modes, reasoning -------------------------------------------------------------------

void AppController::selectModel(std::optional<QString> modelRef)
{
    m_model = std::move(modelRef);
    _notify();
}

void AppController::setConversationMode(const QString& mode)
{
    // The match is exact and case-sensitive; a refused value leaves the mode as it was and sends
    // no notification.
    if (mode != QLatin1String("ask") && mode != QLatin1String("plan") && mode != QLatin1String("craft"))
        return;
    m_conversationMode = mode;
    _notify();
}

void AppController::setReasoningMode(const QString& mode)
{
    if (mode != QLatin1String("auto") && mode != QLatin1String("enabled") && mode != QLatin1String("disabled"))
        return;
    m_reasoningMode = mode;
    // Together with setReasoningEffort this keeps "disabled" from standing beside a non-empty
    // effort: whichever of the two is set last adjusts the other.
    if (mode == QLatin1String("disabled"))
        m_reasoningEffort.clear();
    _notify();
}

void AppController::setReasoningEffort(const QString& effort)
{
    m_reasoningEffort = effort;
    // With the mode "disabled", setting the effort "high" yields "auto" with "high". Clearing the
    // effort afterwards leaves "auto" in place, because an empty effort does not touch the mode.
    if (!effort.isEmpty() && m_reasoningMode == QLatin1String("disabled"))
        m_reasoningMode = QStringLiteral("auto");
    _notify();
}

// --- per-turn mounts ------------------------------------------------------------------------------

void AppController::toggleSkill(const QString& id, const QString& name, bool mounted)
{
    toggle(m_mountedSkills, id, name, mounted);
    _notify();
}

void AppController::toggleKnowledgeBase(const QString& id, const QString& name, bool mounted)
{
    toggle(m_mountedKnowledgeBases, id, name, mounted);
    _notify();
}

void AppController::clearTurnMounts()
{
    m_mountedSkills.clear();
    m_mountedKnowledgeBases.clear();
    _notify();
}

// --- slash commands -------------------------------------------------------------------------------

QCoro::Task<void> AppController::loadSlashCommands()
{
    // A filled list is kept and not asked for again. After a failure or an empty answer the list
    // is still empty, so the next call asks the server once more.
    if (!m_slashCommands.isEmpty())
        co_return;
    QPointer<AppController> self(this);
    try {
        const QList<QJsonObject> commands = co_await m_api->slashCommands();
        if (!self)
            co_return;
        m_slashCommands = commands;
        _notify();
    } catch (...) {
        // This path touches no member, so it needs no check that the controller still exists, and
        // the user sees no error.
        AppLog::ignored("loading slash commands");
    }
}

// --- thread actions --------------------------------------------------------------------------------

QCoro::Task<void> AppController::forkFromMessage(ChatMessage message)
{
    // The message id is the point the server forks at, so a message without one cannot be forked
    // here.
    if (!m_agent || !m_thread || message.id.isEmpty())
        co_return;
    // The controller can be destroyed while the coroutine is suspended. The pointer then becomes
    // null, which is why it is tested after each await before a member is used.
    QPointer<AppController> self(this);
    try {
        const QString agentId = m_agent->agentId;
        const QString threadId = m_thread->threadId;
        PlatformApi::ForkArgs args;
        args.messageId = message.id;
        const QJsonObject answer = co_await m_api->forkThread(agentId, threadId, args);
        if (!self)
            co_return;
        const QString forkId = models::anyText(answer.value(QLatin1String("thread_id")));
        // The fork is opened from the conversation list, so the list has to be reloaded before the
        // new id can be found in it.
        co_await refreshConversations();
        if (!self)
            co_return;
        // If the answer has no id, or the list does not hold it, the selection stays where it is
        // and no notice is set.
        if (!forkId.isEmpty()) {
            if (const std::optional<Conversation> fork = findThread(m_threads, forkId)) {
                co_await chooseConversation(*fork);
                if (!self)
                    co_return;
                m_notice = kForkedText;
            }
        }
        _notify();
    } catch (...) {
        if (!self)
            co_return;
        m_error = failureMessage(std::current_exception());
        _notify();
    }
}

QCoro::Task<void> AppController::regenerateFrom(ChatMessage message)
{
    // A running turn rules this out: a draft sent while a reply streams joins that turn as a
    // follow-up instead of starting a new one.
    if (!m_agent || message.role != QLatin1String("assistant") || m_streaming)
        co_return;
    qsizetype at = -1;
    for (qsizetype i = 0; i < m_messages.size(); ++i)
        if (sameMessage(m_messages.at(i), message)) {
            at = i;
            break;
        }
    if (at < 0)
        co_return;

    QString question;
    // Walks back from the reply to the nearest user message with visible text; blank ones, such as
    // a message of spaces only, are passed over.
    for (qsizetype i = at - 1; i >= 0 && question.isEmpty(); --i)
        if (m_messages.at(i).role == QLatin1String("user"))
            question = text::trim(m_messages.at(i).text);
    if (question.isEmpty())
        co_return;

    // The message's place among the replies that have text (b), and how many
    // assistant turns from the end the fork keeps out.
    qsizetype replies = 0;
    // Stays -1 when the chosen reply has no text of its own, which leads to a fresh conversation
    // just as the first reply (0) does.
    qsizetype b = -1;
    for (qsizetype i = 0; i < m_messages.size(); ++i) {
        const ChatMessage& m = m_messages.at(i);
        if (m.role != QLatin1String("assistant") || text::trim(m.text).isEmpty())
            continue;
        if (i == at)
            b = replies;
        ++replies;
    }
    // The result is the place of the reply before the chosen one, counted from the end with the
    // last as 1. With three replies and the second chosen, b is 1 and the value is 3 - 1 + 1 = 3,
    // the first reply.
    const std::optional<qint64> turnsFromEnd = b >= 1 ? std::optional<qint64>(replies - b + 1) : std::nullopt;

    QPointer<AppController> self(this);
    try {
        if (!m_thread || !turnsFromEnd) {
            // Start over in a new conversation; answers for the previous one
            // are dropped, and so is what the previous one held for its next
            // turn: its approval requests and the files prepared for it.
            m_thread.reset();
            m_messages = {};
            m_nextCursor.reset();
            ++m_selectionEpoch;
            m_hitlQueue.clear();
            m_hitlPending.reset();
            m_pendingAttachments = {};
            // An upload begun under the old epoch no longer counts as wanted and will not clear
            // this flag itself, so it is cleared here.
            m_uploading = false;
            _resetProtocol();
        } else {
            const QString agentId = m_agent->agentId;
            const QString threadId = m_thread->threadId;
            PlatformApi::ForkArgs args;
            args.assistantTurnsFromEnd = *turnsFromEnd;
            const QJsonObject answer = co_await m_api->forkThread(agentId, threadId, args);
            if (!self)
                co_return;
            const QString forkId = models::anyText(answer.value(QLatin1String("thread_id")));
            co_await refreshConversations();
            if (!self)
                co_return;
            const std::optional<Conversation> fork =
                forkId.isEmpty() ? std::nullopt : findThread(m_threads, forkId);
            // The exception is caught below and becomes the error text, so the question is not
            // sent into the conversation that is still open.
            if (!fork)
                throw std::runtime_error("the fork is not in the conversation list");
            co_await chooseConversation(*fork);
            if (!self)
                co_return;
        }
        // Drafts are kept per agent and thread, so the question is stored only after the selection
        // has changed; earlier it would land under the old conversation's key.
        setDraft(question);
        QCoro::Task<bool> sending = _sendTurn();
        const bool sent = co_await std::move(sending);
        if (!self)
            co_return;
        // A turn that did not go out is not reported as regenerated: send has
        // shown why (or the draft holds the question for a later send).
        if (sent)
            m_notice = kRegeneratedText;
        _notify();
    } catch (...) {
        if (!self)
            co_return;
        m_error = failureMessage(std::current_exception());
        _notify();
    }
}
