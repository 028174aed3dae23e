/*
 * Keeps the pieces of the next turn as plain members and, when a turn is sent, writes the settings
 * among them into its frame. Text, files and settings live side by side but end differently:
 * drafts are filed under a key computed from the current selection, files are taken out by the
 * turn, and mounts stay until they are unmounted or cleared. The two coroutines wait for the
 * server and then check a guard before they touch a member. Since the draft key follows the
 * selection, a draft must be kept before the selection changes and taken back after it.
 */
#include "state/composer.h"

#include "core/app_log.h"
#include "core/still_wanted.h"
#include "data/api_error.h"

namespace {

// Matches by id alone and stops at the first hit, so an id stays unique in the list. With [(a, A),
// (b, B)], mounting a as X gives [(a, X), (b, B)] and unmounting a gives [(b, B)]; unmounting an
// id that is not there changes nothing.
void toggle(Composer::Mounts& mounts, const QString& id, const QString& name, bool mounted)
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

// Names are left out and the mounting order is kept: [(k1, Docs), (k2, Wiki)] becomes ["k1",
// "k2"].
json::Ordered idList(const Composer::Mounts& mounts)
{
    json::Ordered ids = json::Ordered::array();
    for (const auto& mount : mounts)
        ids.append(mount.first);
    return ids;
}

}  // namespace

Composer::Composer(StateContext& context, QObject* parent) : QObject(parent), m_context(context) {}

// --- draft ---------------------------------------------------------------------------------------

QString Composer::draftKey() const
{
    // Agent "a1" without an open thread gives "a1/new", so every conversation of that agent not
    // yet created shares one draft.
    const StateContext::Selection& selection = m_context.selection;
    return selection.agentId() + QLatin1Char('/')
        + (selection.thread ? selection.thread->threadId : QStringLiteral("new"));
}

void Composer::setDraft(const QString& text)
{
    // An empty text is stored too, so a draft the user has cleared does not come back with its
    // older words.
    m_draft = text;
    m_drafts.insert(draftKey(), text);
}

void Composer::forgetDrafts()
{
    // The current text is held apart from the kept ones: left in place, it would be filed again by
    // the next keepDraft().
    m_drafts.clear();
    m_draft.clear();
}

// --- attachments ---------------------------------------------------------------------------------

QCoro::Task<void> Composer::attach(QString fileName, QByteArray bytes)
{
    // Bound to the selection's epoch as it is before the wait: a descriptor or an error that
    // arrives after the selection has moved on is dropped.
    const StillWanted wanted(this, m_context.selection.epoch);
    if (!m_context.selection.agent)
        co_return;
    m_uploading = true;
    m_context.hub.notify();
    try {
        const QString agentId = m_context.selection.agent->agentId;
        const QJsonObject descriptor = co_await m_context.api->upload(agentId, fileName, bytes);
        if (wanted)
            m_pendingAttachments.append(descriptor);
    } catch (...) {
        if (wanted)
            m_context.status.error = failureMessage(std::current_exception());
    }
    // An outdated upload leaves the flag alone, because by now it may belong to an upload of the
    // newer selection.
    if (wanted) {
        m_uploading = false;
        m_context.hub.notify();
    }
}

void Composer::removeAttachment(int index)
{
    if (index < 0 || index >= m_pendingAttachments.size())
        return;
    QList<QJsonObject> rest = m_pendingAttachments;
    rest.removeAt(index);
    m_pendingAttachments = rest;
    m_context.hub.notify();
}

void Composer::dropAttachments()
{
    // The flag is cleared here because an upload outdated by a new epoch does not clear it itself.
    m_pendingAttachments = {};
    m_uploading = false;
}

// --- settings ------------------------------------------------------------------------------------

void Composer::selectModel(std::optional<QString> modelRef)
{
    m_model = std::move(modelRef);
    m_context.hub.notify();
}

void Composer::setConversationMode(const QString& mode)
{
    if (mode != QLatin1String("ask") && mode != QLatin1String("plan") && mode != QLatin1String("craft"))
        return;
    m_conversationMode = mode;
    m_context.hub.notify();
}

void Composer::setReasoningMode(const QString& mode)
{
    if (mode != QLatin1String("auto") && mode != QLatin1String("enabled") && mode != QLatin1String("disabled"))
        return;
    m_reasoningMode = mode;
    // Together with setReasoningEffort this keeps an effort from standing beside "disabled": here
    // the effort gives way, there the mode does. From "disabled", choosing effort "high" gives
    // "auto" with "high"; choosing "disabled" again empties the effort.
    if (mode == QLatin1String("disabled"))
        m_reasoningEffort.clear();
    m_context.hub.notify();
}

void Composer::setReasoningEffort(const QString& effort)
{
    m_reasoningEffort = effort;
    if (!effort.isEmpty() && m_reasoningMode == QLatin1String("disabled"))
        m_reasoningMode = QStringLiteral("auto");
    m_context.hub.notify();
}

void Composer::toggleSkill(const QString& id, const QString& name, bool mounted)
{
    toggle(m_mountedSkills, id, name, mounted);
    m_context.hub.notify();
}

void Composer::toggleKnowledgeBase(const QString& id, const QString& name, bool mounted)
{
    toggle(m_mountedKnowledgeBases, id, name, mounted);
    m_context.hub.notify();
}

void Composer::clearTurnMounts()
{
    m_mountedSkills.clear();
    m_mountedKnowledgeBases.clear();
    m_context.hub.notify();
}

void Composer::adoptSettingsOf(const std::optional<Conversation>& conversation)
{
    // The mounts are not part of what is adopted and carry over from one conversation to the next.
    m_model = conversation ? conversation->modelRef : std::nullopt;
    m_conversationMode = conversation ? conversation->conversationMode : QStringLiteral("craft");
    m_reasoningMode = conversation && !conversation->reasoningMode.isEmpty() ? conversation->reasoningMode
                                                                             : QStringLiteral("auto");
    m_reasoningEffort = conversation ? conversation->reasoningEffort : QString();
}

void Composer::resetKeptSettings()
{
    // The model, the drafts and the attachments are not touched; forgetModel, forgetDrafts and
    // dropAttachments do that. Emptying the slash commands makes the next loadSlashCommands ask
    // the server again.
    m_conversationMode = QStringLiteral("craft");
    m_reasoningMode = QStringLiteral("auto");
    m_reasoningEffort.clear();
    m_mountedKnowledgeBases.clear();
    m_mountedSkills.clear();
    m_slashCommands.clear();
}

void Composer::addSettingsTo(json::Ordered& frame) const
{
    // Unset values are left out of the frame rather than sent empty. A new composer writes just
    // conversation_mode "craft" and reasoning_mode "auto".
    if (m_model)
        frame.insert(QStringLiteral("model"), *m_model);
    frame.insert(QStringLiteral("conversation_mode"), m_conversationMode);
    if (!m_reasoningMode.isEmpty())
        frame.insert(QStringLiteral("reasoning_mode"), m_reasoningMode);
    if (!m_reasoningEffort.isEmpty())
        frame.insert(QStringLiteral("reasoning_effort"), m_reasoningEffort);
    if (!m_mountedKnowledgeBases.isEmpty())
        frame.insert(QStringLiteral("knowledge_base_ids"), idList(m_mountedKnowledgeBases));
    if (!m_mountedSkills.isEmpty())
        frame.insert(QStringLiteral("skills"), idList(m_mountedSkills));
}

// --- slash commands ------------------------------------------------------------------------------

QCoro::Task<void> Composer::loadSlashCommands()
{
    if (!m_slashCommands.isEmpty())
        co_return;
    // No epoch here: the commands do not depend on the selection, so only the composer's own life
    // matters.
    const StillWanted wanted(this);
    try {
        const QList<QJsonObject> commands = co_await m_context.api->slashCommands();
        if (!wanted)
            co_return;
        m_slashCommands = commands;
        m_context.hub.notify();
    } catch (...) {
        // The list is still empty after a failure, so a later call tries again.
        AppLog::ignored("loading slash commands");
    }
}
