#include "state/directory.h"

#include "core/app_log.h"
#include "core/detached.h"
#include "core/still_wanted.h"
#include "data/api_error.h"
#include "core/text.h"
#include "state/write_outcome.h"

#include <QPointer>

#include <algorithm>

namespace {

QString threadPath(const QString& agentId, const QString& threadId)
{
    return PlatformApi::agentPath(agentId, QStringLiteral("/threads/") + PlatformApi::pathSegment(threadId));
}

}  // namespace

Directory::Directory(StateContext& context, Links links, QObject* parent)
    : QObject(parent), m_context(context), m_selection(context.selection), m_links(std::move(links))
{
    m_runningPoll = new QTimer(this);
    m_runningPoll->setSingleShot(true);
    connect(m_runningPoll, &QTimer::timeout, this, [this] { runDetached(_pollRunning()); });
}

QCoro::Task<void> Directory::_pollRunning()
{
    QPointer<Directory> self(this);
    QCoro::Task<bool> loading = _loadThreads(false);
    const bool loaded = co_await std::move(loading);
    // A list that could not be read is asked for again later.
    if (!loaded && self)
        watchRunning();
}

void Directory::watchRunning()
{
    const QString open = m_selection.thread ? m_selection.thread->threadId : QString();
    const bool elsewhere = std::any_of(m_threads.cbegin(), m_threads.cend(), [&open](const Conversation& c) {
        return c.turnActive && c.threadId != open;
    });
    if (!elsewhere)
        m_runningPoll->stop();
    else if (!m_runningPoll->isActive())
        m_runningPoll->start(m_context.settings.runningListPoll);
}

std::optional<Agent> Directory::findAgent(const QString& agentId) const
{
    for (const Agent& a : m_agents)
        if (a.agentId == agentId)
            return a;
    return std::nullopt;
}

std::optional<Conversation> Directory::findThread(const QString& threadId) const
{
    for (const Conversation& c : m_threads)
        if (c.threadId == threadId)
            return c;
    return std::nullopt;
}

void Directory::setThreads(QList<Conversation> threads)
{
    m_threads = std::move(threads);
    // The open conversation is named by the server after its first message
    // (or renamed): the header shows the listed title, not the one it had
    // when it was opened or created.
    if (m_selection.thread) {
        for (const Conversation& c : std::as_const(m_threads)) {
            if (c.threadId == m_selection.thread->threadId) {
                m_selection.thread->title = c.title;
                break;
            }
        }
    }
    watchRunning();
    m_context.hub.notify(StateParts::ConversationsPart);
}

void Directory::turnEnded(const QString& threadId)
{
    // The turn has ended here; until a reload says otherwise (the server may
    // still be running it), the list no longer shows it as running.
    for (qsizetype i = 0; i < m_threads.size(); ++i) {
        if (m_threads.at(i).threadId == threadId && m_threads.at(i).turnActive) {
            QList<Conversation> list = m_threads;
            list[i].turnActive = false;
            setThreads(std::move(list));
            return;
        }
    }
}

void Directory::clear()
{
    m_agents.clear();
    m_models.clear();
    m_threads.clear();
    m_runningPoll->stop();
    m_selection.agent.reset();
    m_selection.thread.reset();
}

QCoro::Task<void> Directory::refreshAgents()
{
    const StillWanted wanted(this, m_context.sessionEpoch);
    try {
        QList<Agent> list = co_await m_context.api->agents();
        if (!wanted)
            co_return;
        m_agents = list;
        QList<ModelChoice> models;
        try {
            models = co_await m_context.api->models();
        } catch (...) {
            AppLog::ignored("loading models");
        }
        if (!wanted)
            co_return;
        m_models = models;

        std::optional<Agent> found = m_selection.agent ? findAgent(m_selection.agent->agentId) : std::nullopt;
        if (!found && !m_agents.isEmpty())
            found = m_agents.first();

        if (found && (!m_selection.agent || found->agentId != m_selection.agent->agentId)) {
            QCoro::Task<void> choosing = m_links.chooseAgent(*found);
            co_await std::move(choosing);
            if (wanted.ownerAlive())
                m_context.hub.notify();
            co_return;
        }
        if (!found) {
            m_links.noAgent();
            m_context.hub.notify();
            co_return;
        }
        m_selection.agent = found;
        co_await refreshConversations();
        if (wanted.ownerAlive())
            m_context.hub.notify();
    } catch (...) {
        if (!wanted)
            co_return;
        m_context.fail(std::current_exception());
    }
}

QCoro::Task<void> Directory::markAgentRead(QString agentId)
{
    QPointer<Directory> self(this);
    try {
        co_await m_context.api->markAgentRead(agentId);
    } catch (...) {
        AppLog::ignored("marking an assistant read");
        co_return;
    }
    if (!self)
        co_return;
    // The server has counted the agent read: its count is zero now. The lists
    // were loaded with the choice of the agent; loading them again for one
    // count would ask for each of them twice.
    bool changed = false;
    for (Agent& a : m_agents) {
        if (a.agentId == agentId && a.unreadCount != 0) {
            a.unreadCount = 0;
            changed = true;
        }
    }
    if (m_selection.agent && m_selection.agent->agentId == agentId && m_selection.agent->unreadCount != 0) {
        m_selection.agent->unreadCount = 0;
        changed = true;
    }
    if (changed)
        m_context.hub.notify(StateParts::AgentsPart);
}

QCoro::Task<void> Directory::refreshConversations()
{
    QCoro::Task<bool> loading = _loadThreads(true);
    co_await std::move(loading);
}

QCoro::Task<bool> Directory::_loadThreads(bool showFailure)
{
    if (!m_selection.agent)
        co_return false;
    const StillWanted wanted(this, m_selection.epoch);
    try {
        QList<Conversation> list = co_await m_context.api->threads(m_selection.agent->agentId);
        if (!wanted)
            co_return false;
        // Only the list changed: the sidebar follows it, the other screens
        // are not asked to look again.
        setThreads(std::move(list));
        co_return true;
    } catch (...) {
        if (!wanted)
            co_return false;
        if (!showFailure) {
            AppLog::ignored("reloading the conversations");
            co_return false;
        }
        m_context.status.error = failureMessage(std::current_exception());
    }
    m_context.hub.notify();
    co_return false;
}

QCoro::Task<void> Directory::updateThread(Conversation conversation, json::Ordered body)
{
    // A conversation without an id cannot be named to the server.
    if (!m_selection.agent || conversation.threadId.isEmpty())
        co_return;
    QPointer<Directory> self(this);
    PlatformApi::RequestArgs args;
    args.body = body;
    const QString threadId = conversation.threadId;
    const QJsonObject changes = body.toJsonValue().toObject();
    // When the answer is lost the list read back tells: a conversation
    // listed with every change made has been changed.
    QCoro::Task<QJsonValue> writing = write_outcome::confirmIfUnknown<QJsonValue>(
        m_context.api->request(QStringLiteral("PATCH"), threadPath(m_selection.agent->agentId, threadId), args),
        [self, threadId, changes]() -> QCoro::Task<std::optional<QJsonValue>> {
            if (!self)
                co_return std::nullopt;
            QCoro::Task<bool> loading = self->_loadThreads(false);
            const bool loaded = co_await std::move(loading);
            const std::optional<Conversation> listed = loaded && self ? self->findThread(threadId) : std::nullopt;
            if (!listed || changes.isEmpty())
                co_return std::nullopt;
            for (auto it = changes.begin(); it != changes.end(); ++it) {
                const bool made = it.key() == QLatin1String("title")    ? listed->title == text::trim(it->toString())
                                  : it.key() == QLatin1String("pinned") ? listed->pinned == it->toBool()
                                                                        : false;
                if (!made)
                    co_return std::nullopt;
            }
            co_return QJsonValue();
        });
    co_await std::move(writing);
    if (self)
        co_await refreshConversations();
}

QCoro::Task<void> Directory::deleteThread(Conversation conversation)
{
    // A conversation without an id cannot be named to the server.
    if (!m_selection.agent || conversation.threadId.isEmpty())
        co_return;
    QPointer<Directory> self(this);
    const QString threadId = conversation.threadId;
    // When the answer is lost the list read back tells: a conversation no
    // longer listed is gone, as if the delete had been answered.
    QCoro::Task<QJsonValue> writing = write_outcome::confirmIfUnknown<QJsonValue>(
        m_context.api->request(QStringLiteral("DELETE"), threadPath(m_selection.agent->agentId, threadId)),
        [self, threadId]() -> QCoro::Task<std::optional<QJsonValue>> {
            if (!self)
                co_return std::nullopt;
            QCoro::Task<bool> loading = self->_loadThreads(false);
            const bool loaded = co_await std::move(loading);
            if (loaded && self && !self->findThread(threadId))
                co_return QJsonValue();
            co_return std::nullopt;
        });
    co_await std::move(writing);
    if (!self)
        co_return;
    QCoro::Task<void> leaving = _leaveDeleted(threadId);
    co_await std::move(leaving);
    if (self)
        co_await refreshConversations();
}

QCoro::Task<void> Directory::_leaveDeleted(QString threadId)
{
    if (m_selection.thread && m_selection.thread->threadId == threadId) {
        QCoro::Task<void> leaving = m_links.chooseConversation(std::nullopt);
        co_await std::move(leaving);
    }
}
