// Directory: what the workspace lists and which of it is selected: the
// agents, the models, the selected agent's conversations, and the selection
// kept in the context (the agent, the conversation). It loads the lists,
// renames and deletes conversations and marks an agent read; changing the
// selection itself is the owner's (Links), since the open conversation's
// state changes with it.
#pragma once

#include "app_export.h"
#include "core/json.h"
#include "data/models.h"
#include "state/session_list.h"
#include "state/state_context.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class Completion;

class TESSALY_APP_EXPORT Directory : public QObject {
public:
    // Changing the selection.
    struct Links {
        std::function<QCoro::Task<void>(Agent)> chooseAgent;
        std::function<QCoro::Task<void>(std::optional<Conversation>)> chooseConversation;
        // The selected agent is gone and none is left.
        std::function<void()> noAgent;
    };

    Directory(StateContext& context, Links links, QObject* parent = nullptr);
    ~Directory() override;

    const QList<Agent>& agents() const { return m_agents; }
    const QList<ModelChoice>& models() const { return m_models; }
    const QList<Conversation>& threads() const { return m_threads; }
    // What a search reads of threads(), made with the list when a load
    // brought it (else made of another list, and then of no use).
    const session_list::SearchIndex& searchIndex() const { return m_searchIndex; }
    std::optional<Agent> findAgent(const QString& agentId) const;
    std::optional<Conversation> findThread(const QString& threadId) const;

    // Never fail: failures show in the status. The agents keep the selected
    // one when it is still listed, else the first is chosen.
    QCoro::Task<void> refreshAgents();
    // Reloads the conversations. The list is read off the GUI thread, and a
    // reload asked for while one runs is folded into one more after it
    // (however many were asked meanwhile), which all those asks await.
    QCoro::Task<void> refreshConversations();
    // Both fail to the caller. When the answer is lost after the request went
    // out, the list is read back first (and a deleted conversation that was
    // open and is no longer listed is left), so it shows the server's state;
    // when it shows the change made (the title and pin as asked, the
    // conversation gone) the call has succeeded.
    QCoro::Task<void> updateThread(Conversation conversation, json::Ordered body);
    QCoro::Task<void> deleteThread(Conversation conversation);
    // Tells the server, then counts the agent as read; never fails.
    QCoro::Task<void> markAgentRead(QString agentId);
    // Replaces the conversation list as a load does; notifies the conversations.
    void setThreads(QList<Conversation> threads);
    // The turn of the conversation `threadId` ended here: its row stops
    // showing it as running (a reload may bring the mark back).
    void turnEnded(const QString& threadId);
    // While the list shows the turn of a conversation other than the open
    // one running (one left while its reply streamed, one running elsewhere),
    // nothing here hears of its end: the list is read again after
    // `runningListPoll`, until none shows running.
    void watchRunning();
    // No agents, models, conversations or selection; does not notify.
    void clear();
    // The selected agent's conversations are not known yet; does not notify.
    void forgetThreads()
    {
        m_threads.clear();
        m_runningPoll->stop();
    }

private:
    // Loads the selected agent's conversations; false when they could not be
    // loaded (shown in the status when `showFailure`, else only logged) or
    // the answer came for a selection that is gone. An answer that comes
    // after that of a load asked for later is dropped (the list is newer).
    QCoro::Task<bool> _loadThreads(bool showFailure);
    // Runs the rounds of refreshConversations() while one is asked for.
    QCoro::Task<void> _runReloads();
    // Takes a loaded list (and its search index); `selected` is the position
    // in it of the conversation `selectedId` (-1: not listed), which is
    // looked for when `selectedId` is not the open one ("" for not known).
    void _takeThreads(QList<Conversation> threads, session_list::SearchIndex index, const QString& selectedId,
                      qsizetype selected);
    // Leaves the open conversation when it is `threadId`.
    QCoro::Task<void> _leaveDeleted(QString threadId);
    QCoro::Task<void> _pollRunning();

    StateContext& m_context;
    StateContext::Selection& m_selection;
    Links m_links;
    QList<Agent> m_agents;
    QList<ModelChoice> m_models;
    QList<Conversation> m_threads;
    session_list::SearchIndex m_searchIndex;
    // The reloads of refreshConversations(): whether they run and for which
    // selection, and the round asked for (while one runs, the one after it).
    struct Reloads {
        bool running = false;
        StateContext::Epoch epoch = 0;
        std::shared_ptr<Completion> next;
    } m_reloads;
    // Loads asked for, and the last whose list was taken.
    qint64 m_loadsAsked = 0;
    qint64 m_loadTaken = 0;
    QTimer* m_runningPoll = nullptr;
};
