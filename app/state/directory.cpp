#include "state/directory.h"

#include "core/app_log.h"
#include "core/detached.h"
#include "core/off_thread.h"
#include "core/signal_wait.h"
#include "core/still_wanted.h"
#include "core/text.h"
#include "data/api_error.h"
#include "state/completion.h"
#include "state/write_outcome.h"

#include <QPointer>

#include <algorithm>

namespace {

QString threadPath(const QString& agentId, const QString& threadId)
{
    return PlatformApi::agentPath(agentId, QStringLiteral("/threads/") + PlatformApi::pathSegment(threadId));
}

// A list as a load brings it, made ready off the GUI thread.
struct LoadedList {
    QList<Conversation> threads;
    session_list::SearchIndex index;
    qsizetype selected = -1;
};

// The list of the answer `body`, with the records equal to those of
// `previous` taken from it (`previous` itself when nothing changed), its
// search index and the position of `selectedId`.
LoadedList loadedList(const QByteArray& body, const QList<Conversation>& previous, const QString& selectedId)
{
    LoadedList out;
    out.threads = models::sharingRecords(models::conversationsOf(body), previous);
    if (out.threads.constData() == previous.constData())
        return out;
    out.index = session_list::SearchIndex::of(out.threads);
    for (qsizetype i = 0; i < out.threads.size() && !selectedId.isEmpty(); ++i) {
        if (out.threads.at(i).threadId == selectedId) {
            out.selected = i;
            break;
        }
    }
    return out;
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
    const StillWanted wanted(this);
    QCoro::Task<bool> loading = _loadThreads(false);
    co_await std::move(loading);
    // Asked again while a turn runs elsewhere: also when the list could not
    // be read, or came back as it was (and so was not taken).
    if (wanted)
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

Directory::~Directory() = default;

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
    _takeThreads(std::move(threads), session_list::SearchIndex(), QString(), -1);
}

void Directory::_takeThreads(QList<Conversation> threads, session_list::SearchIndex index, const QString& selectedId,
                             qsizetype selected)
{
    QList<Conversation> old = std::exchange(m_threads, std::move(threads));
    session_list::SearchIndex oldIndex = std::exchange(m_searchIndex, std::move(index));
    // The open conversation is named by the server after its first message
    // (or renamed): the header shows the listed title, not the one it had
    // when it was opened or created.
    if (m_selection.thread) {
        // Where the load found it (-1: not listed), when it looked for this one.
        const bool known = !selectedId.isEmpty() && selectedId == m_selection.thread->threadId
                           && selected < m_threads.size()
                           && (selected < 0 || m_threads.at(selected).threadId == selectedId);
        if (!known) {
            selected = -1;
            for (qsizetype i = 0; i < m_threads.size(); ++i) {
                if (m_threads.at(i).threadId == m_selection.thread->threadId) {
                    selected = i;
                    break;
                }
            }
        }
        if (selected >= 0)
            m_selection.thread->title = m_threads.at(selected).title;
    }
    watchRunning();
    m_context.hub.notify(StateParts::ConversationsPart);
    // The screens have taken the new list: a long old one is freed elsewhere.
    off_thread::release(std::pair{std::move(old), std::move(oldIndex)});
}

void Directory::turnEnded(const QString& threadId)
{
    // The turn has ended here; until a reload says otherwise (the server may
    // still be running it), the list no longer shows it as running.
    for (qsizetype i = 0; i < m_threads.size(); ++i) {
        if (m_threads.at(i).threadId == threadId && m_threads.at(i).turnActive) {
            QList<Conversation> list = m_threads;
            list[i].turnActive = false;
            // Titles, times and pins are as they were: so is the search's index.
            session_list::SearchIndex index = m_searchIndex;
            if (index.madeOf(m_threads))
                index.rebase(list);
            _takeThreads(std::move(list), std::move(index), QString(), -1);
            return;
        }
    }
}

void Directory::clear()
{
    m_agents.clear();
    m_models.clear();
    m_threads.clear();
    m_searchIndex = session_list::SearchIndex();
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
    const StillWanted wanted(this);
    try {
        co_await m_context.api->markAgentRead(agentId);
    } catch (...) {
        AppLog::ignored("marking an assistant read");
        co_return;
    }
    if (!wanted)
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
    // Reloads run for one selection: asks for an older one are answered,
    // since nothing they wait for will come.
    if (m_reloads.running && m_reloads.epoch != m_selection.epoch) {
        if (m_reloads.next)
            std::exchange(m_reloads.next, nullptr)->finish();
        m_reloads.running = false;
    }
    // An ask while a reload runs waits for the round after it (whose answer
    // is made after the ask), which all asks meanwhile share.
    if (!m_reloads.next)
        m_reloads.next = std::make_shared<Completion>();
    const QPointer<Completion> round = m_reloads.next.get();
    if (!m_reloads.running)
        runDetached(_runReloads());
    if (round && !round->done)
        co_await signal_wait::next(round.data(), &Completion::finished);
}

QCoro::Task<void> Directory::_runReloads()
{
    const StillWanted wanted(this);
    const StateContext::Epoch epoch = m_selection.epoch;
    m_reloads.running = true;
    m_reloads.epoch = epoch;
    while (m_reloads.next) {
        const std::shared_ptr<Completion> round = std::exchange(m_reloads.next, nullptr);
        QCoro::Task<bool> loading = _loadThreads(true);
        co_await std::move(loading);
        round->finish();
        // Gone, or a newer selection's reloads run now and own the state.
        if (!wanted || !m_reloads.running || m_reloads.epoch != epoch)
            co_return;
        if (m_selection.epoch != epoch) {
            if (m_reloads.next)
                std::exchange(m_reloads.next, nullptr)->finish();
            break;
        }
    }
    m_reloads.running = false;
}

QCoro::Task<bool> Directory::_loadThreads(bool showFailure)
{
    if (!m_selection.agent)
        co_return false;
    const StillWanted wanted(this, m_selection.epoch);
    const qint64 ticket = ++m_loadsAsked;
    try {
        // A long list takes longer than a frame to decode, compare with the
        // one shown and index for search: that is done off this thread.
        const QString selectedId = m_selection.threadId();
        const QString agentId = m_selection.agent->agentId;
        QCoro::Task<LoadedList> reading = m_context.api->requestRead(
            QStringLiteral("GET"), PlatformApi::threadsPath(agentId), PlatformApi::threadsArgs(),
            [previous = m_threads, selectedId](const QByteArray& body) { return loadedList(body, previous, selectedId); });
        LoadedList loaded = co_await std::move(reading);
        if (!wanted)
            co_return false;
        // The list of a load asked for later is shown already.
        if (ticket < m_loadTaken)
            co_return true;
        m_loadTaken = ticket;
        // The same list as before: nothing changed, nothing to announce.
        if (loaded.threads.constData() == m_threads.constData() && loaded.threads.size() == m_threads.size())
            co_return true;
        // Only the list changed: the sidebar follows it, the other screens
        // are not asked to look again.
        _takeThreads(std::move(loaded.threads), std::move(loaded.index), selectedId, loaded.selected);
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
    const StillWanted wanted(this);
    PlatformApi::RequestArgs args;
    args.body = body;
    const QString threadId = conversation.threadId;
    const QJsonObject changes = body.toJsonValue().toObject();
    // When the answer is lost the list read back tells: a conversation
    // listed with every change made has been changed.
    QCoro::Task<QJsonValue> writing = write_outcome::confirmIfUnknown<QJsonValue>(
        m_context.api->request(QStringLiteral("PATCH"), threadPath(m_selection.agent->agentId, threadId), args),
        [this, wanted, threadId, changes]() -> QCoro::Task<std::optional<QJsonValue>> {
            if (!wanted)
                co_return std::nullopt;
            QCoro::Task<bool> loading = _loadThreads(false);
            const bool loaded = co_await std::move(loading);
            const std::optional<Conversation> listed = loaded && wanted ? findThread(threadId) : std::nullopt;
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
    if (wanted)
        co_await refreshConversations();
}

QCoro::Task<void> Directory::deleteThread(Conversation conversation)
{
    // A conversation without an id cannot be named to the server.
    if (!m_selection.agent || conversation.threadId.isEmpty())
        co_return;
    const StillWanted wanted(this);
    const QString threadId = conversation.threadId;
    // When the answer is lost the list read back tells: a conversation no
    // longer listed is gone, as if the delete had been answered.
    QCoro::Task<QJsonValue> writing = write_outcome::confirmIfUnknown<QJsonValue>(
        m_context.api->request(QStringLiteral("DELETE"), threadPath(m_selection.agent->agentId, threadId)),
        [this, wanted, threadId]() -> QCoro::Task<std::optional<QJsonValue>> {
            if (!wanted)
                co_return std::nullopt;
            QCoro::Task<bool> loading = _loadThreads(false);
            const bool loaded = co_await std::move(loading);
            if (loaded && wanted && !findThread(threadId))
                co_return QJsonValue();
            co_return std::nullopt;
        });
    co_await std::move(writing);
    if (!wanted)
        co_return;
    QCoro::Task<void> leaving = _leaveDeleted(threadId);
    co_await std::move(leaving);
    if (wanted)
        co_await refreshConversations();
}

QCoro::Task<void> Directory::_leaveDeleted(QString threadId)
{
    if (m_selection.thread && m_selection.thread->threadId == threadId) {
        QCoro::Task<void> leaving = m_links.chooseConversation(std::nullopt);
        co_await std::move(leaving);
    }
}
