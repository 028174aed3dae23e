/*
 * Derives what the workspace frame shows from the controller's state and the requested
 * destination: destinations, header, agent picker, conversation rows and page. The free functions
 * in `workspace` up to `unreadBadge` hold the rules and read no model state; `refresh` applies
 * them, stores the results and then signals. User actions change the request or start a detached
 * controller task, then rely on `refresh` instead of patching derived fields. Actions that wait
 * for a dialog are coroutines, so they check again after the wait that the model and controller
 * still stand.
 */
#include "ui/shell/workspace_model.h"

#include "core/detached.h"
#include "core/i18n.h"
#include "core/navigation.h"
#include "core/still_wanted.h"
#include "state/permissions.h"
#include "state/session_list.h"
#include "state/app_controller.h"
#include "ui/components/common.h"
#include "ui/components/controller_binding.h"
#include "ui/components/module_components.h"
#include "ui/shell/nav_customize.h"
#include "ui/shell/page_registry.h"

#include <QGuiApplication>
#include <QHash>
#include <QQuickWindow>

#include <algorithm>

namespace {

// What admits a candidate: nothing further, the user's permission for its id, or a selected agent
// that the user owns.
enum class Offer { always, allowed, ownedAgent };

// One candidate destination, in the order of the list.
struct Candidate {
    // Ids, icons and layout keys are read as Latin-1 and titles as UTF-8, so only `title` may hold
    // Chinese text.
    const char* id;
    const char* title;      // Chinese
    const char* icon;
    Offer offer;
    // The navigation key whose place ranks it; none: `fixedRank`.
    const char* layoutKey;
    // Read only when `layoutKey` is null. Layout ranks are whole positions from 0, so 0.5 places
    // an entry between the first and the second navigation entry.
    double fixedRank;
};

// "admin-roles", "admin-models", "terminal" and "browser" have no navigation
// entry of their own: they rank with the entry that admits their permission
// ("admin-users", "models", "workbench"). "teams" has none to share and
// follows every ranked destination.
constexpr Candidate kCandidates[] = {
    {"chat", "灵感对话", "chat", Offer::always, "chat", 0},
    {"agents", "专家", "sparkles", Offer::allowed, "experts", 0},
    {"files", "工作文件", "folder", Offer::ownedAgent, nullptr, 0.5},
    {"tasks", "定时任务", "clock", Offer::allowed, "tasks", 0},
    {"token-usage", "Token 统计", "insights", Offer::allowed, "token-usage", 0},
    {"admin-users", "用户管理", "manage_accounts", Offer::allowed, "admin-users", 0},
    {"admin-roles", "角色模板", "badge", Offer::allowed, "admin-users", 0},
    {"admin-advanced", "安全与高级", "shield", Offer::allowed, "admin-advanced", 0},
    {"admin-models", "模型设置", "robot", Offer::allowed, "models", 0},
    {"connectors", "连接器", "hub", Offer::allowed, "connectors", 0},
    {"acp", "ACP 协作", "terminal_prompt", Offer::allowed, "acp", 0},
    {"bridge", "云端协同", "cloud_sync", Offer::always, "bridge", 0},
    {"terminal", "终端", "terminal", Offer::allowed, "workbench", 0},
    {"browser", "浏览器", "globe", Offer::allowed, "workbench", 0},
    {"teams", "专家团队", "group", Offer::allowed, nullptr, workspace::kUnrankedRank},
    {"skill-packages", "技能包", "inventory", Offer::allowed, "skill-packages", 0},
    {"user-runtime", "运行环境", "cloud", Offer::allowed, "user-runtime", 0},
    {"skills", "技能库", "puzzle", Offer::allowed, "skill-packages", 0},
    {"agent-skills", "技能", "wrench", Offer::allowed, "personalization", 0},
    {"knowledge", "知识库", "books", Offer::allowed, "knowledge-bases", 0},
};

const QString kChat = QStringLiteral("chat");
const QString kAccount = QStringLiteral("account");
const QString kAccountTitle = QStringLiteral("账户与偏好");
const QString kUntitled = QString::fromUtf16(session_list::kUntitled);

// One check shared by every WorkspaceModel of the process. Being local to the function, it is
// built on first use, so it can be set before any model exists.
WorkspaceModel::AutoUpdateCheck& autoUpdateCheck()
{
    static WorkspaceModel::AutoUpdateCheck check;
    return check;
}

}  // namespace

namespace workspace {

// Filters the candidates by `offer`, ranks them by the user's layout and sorts. For example, if
// the applied layout starts with "experts" and then "chat", "agents" gets 0, "files" 0.5 and
// "chat" 1, so an owned agent's files appear between the two. Without a user the list is empty.
QList<Destination> destinations(const UserProfile* user, const std::optional<Agent>& agent, const NavLayout& layout)
{
    if (!user)
        return {};
    const QList<NavEntry> applied = nav_layout::applyNavLayout(navigation::buildSidebarNavigation(user), layout);
    QHash<QString, double> rank;
    for (int i = 0; i < applied.size(); ++i)
        rank.insert(applied.at(i).id, double(i));

    struct Ranked {
        Destination destination;
        double rank;
    };
    QList<Ranked> kept;
    for (const Candidate& c : kCandidates) {
        const QString id = QString::fromLatin1(c.id);
        bool included = false;
        switch (c.offer) {
        case Offer::always: included = true; break;
        // The permission is asked for the candidate's own id, not its layout key: "admin-roles" is
        // checked as itself although it ranks with "admin-users".
        case Offer::allowed: included = navigation::nativeDestinationAllowed(user, id); break;
        case Offer::ownedAgent: included = agent.has_value() && agent->isOwner; break;
        }
        if (!included)
            continue;
        double r = c.fixedRank;
        if (c.layoutKey) {
            const auto it = rank.constFind(QString::fromLatin1(c.layoutKey));
            // A key missing from the applied layout drops the candidate, even a permitted one or
            // one with `Offer::always`. Only candidates without a key are independent of the
            // layout.
            if (it == rank.constEnd())
                continue;
            r = *it;
        }
        const QString chinese = QString::fromUtf8(c.title);
        kept.append({Destination{QString::fromLatin1(c.icon), id, L10n::dest(id, chinese)}, r});
    }
    // The sort must be stable because candidates share ranks: "skill-packages" and "skills" have
    // the same key, and so do "terminal" and "browser". Ties keep the table's order.
    std::stable_sort(kept.begin(), kept.end(), [](const Ranked& a, const Ranked& b) { return a.rank < b.rank; });
    QList<Destination> out;
    out.reserve(kept.size());
    for (const Ranked& r : std::as_const(kept))
        out.append(r.destination);
    return out;
}

// The account page is reachable without being in the list. Any other id that is not offered falls
// back to chat, and so does every other id when the list is empty, as it is without a user.
QString effectiveDestination(const QString& requested, const QList<Destination>& offered)
{
    if (requested == kAccount)
        return requested;
    for (const Destination& d : offered) {
        if (d.id == requested)
            return requested;
    }
    return kChat;
}

// Expects an id that `effectiveDestination` returned, so the last return serves only ids outside
// `offered`. Chat shows the open thread's title, a placeholder if that title is empty, or the
// general chat title without a thread.
QString headerTitle(const QString& effectiveId, const std::optional<Conversation>& thread,
                    const QList<Destination>& offered)
{
    if (effectiveId == kAccount)
        return kAccountTitle;
    if (effectiveId == kChat) {
        if (thread)
            return thread->title.isEmpty() ? kUntitled : thread->title;
        return L10n::tr(QStringLiteral("灵感对话"));
    }
    for (const Destination& d : offered) {
        if (d.id == effectiveId)
            return d.title;
    }
    return L10n::tr(QStringLiteral("灵感对话"));
}

bool isWide(qreal width)
{
    return width >= kWideWidth;
}

// 999 is still written out and 1000 becomes "999+". Zero gives "0", which `unreadVisible` lets the
// frame hide.
QString unreadBadge(qint64 count)
{
    return count > 999 ? QStringLiteral("999+") : QString::number(count);
}

}  // namespace workspace

// --- WorkspaceModel ------------------------------------------------------------------------------

void WorkspaceModel::setAutoUpdateCheck(AutoUpdateCheck check)
{
    autoUpdateCheck() = std::move(check);
}

WorkspaceModel::WorkspaceModel(QObject* parent)
    : QObject(parent),
      m_now([] { return QDateTime::currentDateTime(); }),
      m_destinationRows({"key", "destinationId", "title", "iconName", "selected"}, "key")
{
    // Without a GUI application the cast yields null and the model works without following the
    // application's state.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        m_appState = app->applicationState();
        connect(app, &QGuiApplication::applicationStateChanged, this, &WorkspaceModel::applicationStateChanged);
    }
    connect(L10n::notifier(), &L10n::languageChanged, this, &WorkspaceModel::refresh);
    m_queryRows.setSingleShot(true);
    // A zero interval fires on a later pass of the event loop, and restarting a pending timer does
    // not add a second run, so several quick query changes cost one filtering.
    m_queryRows.setInterval(0);
    connect(&m_queryRows, &QTimer::timeout, this, &WorkspaceModel::followQuery);
    // Runs without a controller here, which leaves a consistent start: no destinations, chat as
    // the effective one, and its page chosen.
    refresh();
}

WorkspaceModel::~WorkspaceModel() = default;

void WorkspaceModel::setController(AppController* controller)
{
    // The turn shows here only as whether the history may be synchronised.
    if (!ui_binding::followController(m_controller, controller, this, &WorkspaceModel::refresh,
                                      AppController::SessionPart | AppController::AgentsPart
                                          | AppController::ConversationsPart))
        return;
    if (controller) {
        // A turn can change `busy` or `streaming`, both read by `refreshEnabled`. Comparing with
        // the cached value emits `changed` only when the answer flips and spares a full refresh on
        // each turn notification.
        connect(controller, &AppController::partsChanged, this, [this](unsigned parts) {
            if ((parts & AppController::TurnPart) && refreshEnabled() != m_refreshEnabled) {
                m_refreshEnabled = refreshEnabled();
                emit changed();
            }
        });
    }
    emit controllerChanged();
    refresh();
}

// A plain pointer is not tracked: the caller must keep the services alive until others are set.
// Clearing the flag tells `uiServices` not to test the object pointer.
void WorkspaceModel::setUiServices(UiServices* ui)
{
    m_ui = ui;
    m_uiObject = nullptr;
    m_uiIsObject = false;
}

void WorkspaceModel::setUi(QObject* ui)
{
    // The flag matters for null: after `setUiServices` the object pointer is null too, and
    // comparing pointers alone would make `setUi(nullptr)` return early and keep the plain
    // services.
    if (m_uiIsObject && ui == m_uiObject)
        return;
    m_uiObject = ui;
    // A cross-cast from QObject to the interface; an object that does not implement UiServices
    // gives null, which `uiServices` then returns.
    m_ui = dynamic_cast<UiServices*>(ui);
    m_uiIsObject = true;
    emit controllerChanged();
}

UiServices* WorkspaceModel::uiServices() const
{
    // Services given as a QML object are used only while that object lives.
    if (m_uiIsObject && !m_uiObject)
        return nullptr;
    return m_ui;
}

void WorkspaceModel::setApp(QObject* app)
{
    if (app == m_app)
        return;
    m_app = app;
    emit controllerChanged();
    // `pageProperties` hands the app to pages that take it, so a new app makes the current page's
    // properties stale.
    emit pageChanged();
}

void WorkspaceModel::setView(QQuickItem* view)
{
    if (view == m_view)
        return;
    if (m_view)
        disconnect(m_view, nullptr, this, nullptr);
    m_view = view;
    // The item may get its window later or move to another one; either way the watch is set up
    // again. The direct call below covers an item that is already in a window.
    if (view)
        connect(view, &QQuickItem::windowChanged, this, &WorkspaceModel::watchWindow);
    emit controllerChanged();
    watchWindow();
}

void WorkspaceModel::watchWindow()
{
    // Dropping the previous connection first keeps at most one, however often the view or its
    // window changes. The watch is not renewed once the first frame has been seen.
    disconnect(m_frameConnection);
    if (m_firstFrameSeen || !m_view || !m_view->window())
        return;
    // frameSwapped may come from the render thread: handle it on this one.
    m_frameConnection = connect(m_view->window(), &QQuickWindow::frameSwapped, this,
                                &WorkspaceModel::onFrameSwapped, Qt::QueuedConnection);
}

void WorkspaceModel::onFrameSwapped()
{
    // Delivery is queued, so frames swapped before the disconnect may still arrive. This guard
    // keeps the update check and `firstFrameDrawn` to one time per model.
    if (m_firstFrameSeen)
        return;
    m_firstFrameSeen = true;
    disconnect(m_frameConnection);
    // An unset check is false and is skipped. The services passed on can be null, so the installed
    // check has to accept that.
    if (const AutoUpdateCheck& check = autoUpdateCheck())
        check(uiServices(), this);
    emit firstFrameDrawn();
}

// `now` must be callable, since `refreshConversationRows` calls it without a test. The refresh
// rebuilds the rows, which are computed against the current time.
void WorkspaceModel::setClock(std::function<QDateTime()> now)
{
    m_now = std::move(now);
    refresh();
}

void WorkspaceModel::setAvailableWidth(qreal width)
{
    if (qFuzzyCompare(width, m_width))
        return;
    m_width = width;
    // Closing the drawer here keeps the rule that it is never open in a wide frame, and it stays
    // closed when the frame becomes narrow again.
    if (wide())
        m_drawerOpen = false;
    emit changed();
}

void WorkspaceModel::setDrawerOpen(bool open)
{
    // A request to open in a wide frame turns into a request to close, which is then a no-op if
    // the drawer is closed already.
    open = open && !wide();
    if (open == m_drawerOpen)
        return;
    m_drawerOpen = open;
    emit changed();
}

bool WorkspaceModel::refreshEnabled() const
{
    return m_controller && !m_controller->busy() && !m_controller->streaming();
}

QString WorkspaceModel::error() const
{
    return m_controller ? m_controller->errorText() : QString();
}

QString WorkspaceModel::notice() const
{
    return m_controller ? m_controller->noticeText() : QString();
}

// Starts from the registry's fixed arguments and adds the live objects the page asks for. It reads
// `m_pageId`, so it describes the page chosen by the last `refresh`, not a request still to be
// applied.
QVariantMap WorkspaceModel::pageProperties() const
{
    const PageEntry& page = page_registry::entryFor(m_pageId);
    QVariantMap properties = page.arguments;
    if (page.takesApp)
        properties.insert(QStringLiteral("app"), QVariant::fromValue<QObject*>(m_app.data()));
    // The const_cast is needed because this getter is const while the page receives a mutable
    // QObject pointer.
    if (page.takesWorkspace)
        properties.insert(QStringLiteral("workspace"), QVariant::fromValue<QObject*>(const_cast<WorkspaceModel*>(this)));
    return properties;
}

bool WorkspaceModel::agentSelected() const
{
    return m_controller && m_controller->agent().has_value();
}

bool WorkspaceModel::searchVisible() const
{
    return m_controller && !m_controller->threads().isEmpty();
}

void WorkspaceModel::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    emit queryChanged();
    // Off the key's path: keys typed while the list follows are all taken
    // before it follows again, once, with what they typed (or before when
    // the rows are asked for).
    m_queryRows.start();
}

void WorkspaceModel::followQuery()
{
    // Stopping first does two things: a direct call from `conversationsModel` cancels the pending
    // run, and a listener that reads the model during `changed` finds the timer inactive and does
    // not recurse.
    m_queryRows.stop();
    refreshConversationRows();
    emit changed();
}

// Reading has a side effect: a query still waiting for the timer is applied now, so the caller
// never gets rows filtered by the previous text.
ConversationListModel* WorkspaceModel::conversationsModel()
{
    if (m_queryRows.isActive())
        followQuery();
    return &m_conversationRows;
}

bool WorkspaceModel::unreadVisible() const
{
    return m_controller && m_controller->totalUnread() > 0;
}

QString WorkspaceModel::unreadBadgeText() const
{
    return workspace::unreadBadge(m_controller ? m_controller->totalUnread() : 0);
}

// Quotes the first push as agent name, full-width colon and text. With no push to quote, a general
// line stands in.
QString WorkspaceModel::unreadTitle() const
{
    if (!m_controller)
        return {};
    const QList<DashboardPush>& pushes = m_controller->notifications().items();
    if (pushes.isEmpty())
        return L10n::tr(QStringLiteral("有未读消息"));
    return pushes.first().agentName + QStringLiteral("：") + pushes.first().text;
}

QString WorkspaceModel::userTitle() const
{
    if (!m_controller || !m_controller->user())
        return {};
    const UserProfile& user = *m_controller->user();
    return user.displayName.isEmpty() ? user.username : user.displayName;
}

// The order matters: destinations decide the effective one, and tiles, titles, conversation
// selection and page all depend on that. Signals come last, so listeners see no half-updated
// state. `m_destination` keeps what was requested even when chat replaces it, so the request takes
// effect again once a later refresh finds it offered.
void WorkspaceModel::refresh()
{
    AppController* c = m_controller;
    const UserProfile* user = c && c->user() ? &*c->user() : nullptr;
    const std::optional<Agent> agent = c ? c->agent() : std::nullopt;
    m_destinations = workspace::destinations(user, agent, c ? c->sidebarNav() : NavLayout::empty());
    m_effective = workspace::effectiveDestination(m_destination, m_destinations);

    QList<QVariantMap> tiles;
    for (const Destination& d : std::as_const(m_destinations)) {
        tiles.append({{QStringLiteral("key"), d.id},
                      {QStringLiteral("destinationId"), d.id},
                      {QStringLiteral("title"), d.title},
                      {QStringLiteral("iconName"), d.icon},
                      {QStringLiteral("selected"), d.id == m_effective}});
    }
    m_destinationRows.replace(std::move(tiles));

    m_title = workspace::headerTitle(m_effective, c ? c->thread() : std::nullopt, m_destinations);
    m_subtitle = agent && m_effective != kAccount ? agent->name : QString();

    m_agentNames.clear();
    m_agentIds.clear();
    // Stays -1 when no agent is selected or the selected one is not in the controller's list.
    m_currentAgentIndex = -1;
    if (c) {
        for (const Agent& a : c->agents()) {
            // The size before the append is the index this agent is about to get: if the third
            // agent matches, two ids are stored and the index is 2.
            if (agent && a.agentId == agent->agentId)
                m_currentAgentIndex = int(m_agentIds.size());
            m_agentIds.append(a.agentId);
            m_agentNames.append(a.name);
        }
    }
    // Must come after `m_effective` is set, because a conversation is marked as selected only
    // while chat is shown.
    refreshConversationRows();

    // The page: a new id, component or key builds a fresh one.
    const QString pageId = page_registry::entryFor(m_effective).id;
    const QUrl source = page_registry::sourceFor(pageId);
    const QString key = page_registry::keyFor(pageId, agent ? agent->agentId : QString());
    // Compared before the members are overwritten. A refresh that only brings new data leaves all
    // three equal, so the page on screen is kept.
    const bool pageMoved = pageId != m_pageId || source != m_pageSource || key != m_pageKey;
    m_pageId = pageId;
    m_pageSource = source;
    m_pageKey = key;
    // Cached for the turn handler in `setController`, which compares against it to notice a flip.
    m_refreshEnabled = refreshEnabled();

    emit changed();
    if (pageMoved)
        emit pageChanged();
}

void WorkspaceModel::refreshConversationRows()
{
    // Gives the reference below something lasting to bind to when there is no controller.
    static const QList<Conversation> none;
    AppController* c = m_controller;
    const QList<Conversation>& threads = c ? c->threads() : none;
    // An empty id selects no row, as on any destination other than chat.
    const QString selectedId = c && m_effective == kChat ? c->threadId() : QString();
    m_conversationRows.update(threads, m_now(), m_query, selectedId, c ? &c->threadSearchIndex() : nullptr);
    // Tells two kinds of empty apart: no conversations at all, or some that the query filters out
    // entirely. Without a controller the text stays empty.
    m_listEmptyText.clear();
    if (c && threads.isEmpty())
        m_listEmptyText = L10n::tr(QStringLiteral("从一个想法开始。"));
    else if (c && m_conversationRows.count() == 0)
        m_listEmptyText = L10n::tr(QStringLiteral("没有匹配的对话。"));
}

// Returns a copy, so a caller can hold it across a dialog while the controller's list changes.
std::optional<Conversation> WorkspaceModel::findThread(const QString& threadId) const
{
    if (!m_controller)
        return std::nullopt;
    for (const Conversation& t : m_controller->threads()) {
        if (t.threadId == threadId)
            return t;
    }
    return std::nullopt;
}

// Takes any id without a check; `refresh` replaces one that is not offered with chat. It also
// refreshes when the id is unchanged.
void WorkspaceModel::navigate(const QString& id)
{
    m_destination = id;
    m_drawerOpen = false;
    refresh();
}

void WorkspaceModel::newChat()
{
    navigate(kChat);
    if (m_controller)
        runDetached(m_controller->chooseConversation(std::nullopt));
}

void WorkspaceModel::refreshHistory()
{
    if (!m_controller || !refreshEnabled())
        return;
    // Without an agent there is no history to sync: the agents themselves
    // failed to load (or there were none), and syncing loads them again.
    if (!agentSelected()) {
        m_controller->clearError();
        runDetached(m_controller->refreshAgents());
        return;
    }
    runDetached(m_controller->refreshHistory());
}

void WorkspaceModel::refreshConversations()
{
    // `agentSelected` is false without a controller, so the pointer can be used after this test.
    if (agentSelected())
        runDetached(m_controller->refreshConversations());
}

void WorkspaceModel::clearError()
{
    if (m_controller)
        m_controller->clearError();
}

void WorkspaceModel::chooseAgent(const QString& agentId)
{
    if (!m_controller)
        return;
    // The id is looked up in the current list. One that is no longer there is ignored and the page
    // stays as it is.
    for (const Agent& a : m_controller->agents()) {
        if (a.agentId == agentId) {
            runDetached(m_controller->chooseAgent(a));
            navigate(kChat);
            return;
        }
    }
}

void WorkspaceModel::openConversation(const QString& threadId)
{
    const std::optional<Conversation> thread = findThread(threadId);
    // `findThread` also finds nothing without a controller, so this test covers the pointer used
    // below.
    if (!thread)
        return;
    runDetached(m_controller->chooseConversation(thread));
    navigate(kChat);
}

void WorkspaceModel::threadAction(const QString& threadId, const QString& action)
{
    runDetached(threadActionTask(threadId, action));
}

void WorkspaceModel::showNotifications()
{
    runDetached(showNotificationsTask());
}

void WorkspaceModel::customizeSidebar()
{
    if (UiServices* ui = uiServices(); ui && m_controller)
        openNavCustomizeDialog(*ui, *m_controller);
}

// Takes its strings by value because the coroutine can outlast the caller's arguments. "rebind" is
// handled here; other actions go to `runThreadAction`.
QCoro::Task<void> WorkspaceModel::threadActionTask(QString threadId, QString action)
{
    QPointer<AppController> controller = m_controller;
    UiServices* ui = uiServices();
    const std::optional<Conversation> found = findThread(threadId);
    // A conversation without an id cannot be named to the server.
    if (!controller || !ui || !found || threadId.isEmpty() || !controller->agent())
        co_return;
    const Conversation thread = *found;
    const QString agentId = controller->agentId();

    if (action == QLatin1String("rebind")) {
        // The captures live in this function object, not in the coroutine's frame, so the object
        // must exist until the task ends; it is moved into `runUi`. The agent id is the one from
        // the start, so a later switch of agent does not redirect the call.
        std::function<QCoro::Task<void>()> step = [controller, agentId, thread]() -> QCoro::Task<void> {
            if (controller && controller->api())
                co_await controller->api()->rebindSession(agentId, thread.threadId);
        };
        const std::optional<QString> success = QStringLiteral("已重绑会话");
        co_await common::runUi(*ui, this, std::move(step), success);
        co_return;
    }
    co_await workspace::runThreadAction(*ui, this, controller, thread, action, true);
}

// Runs "rename", "pin" or "delete"; another action does nothing. `ui` is a reference used across
// waits and must outlive the task. With `translated` false the dialog texts stay in Chinese.
QCoro::Task<void> workspace::runThreadAction(UiServices& ui, QObject* context, AppController* owner,
                                             Conversation thread, QString action, bool translated)
{
    const StillWanted wanted(context);
    QPointer<AppController> controller(owner);
    if (!controller || !controller->agent())
        co_return;
    const auto tr = [translated](const QString& text) { return translated ? L10n::tr(text) : text; };
    // The conversation belongs to the agent selected now; once another agent
    // is selected the action would reach that agent's conversations instead.
    const QString agentId = controller->agentId();
    // Tested after each dialog, before the change is started. If a dialog opens under agent A and
    // is confirmed after a switch to B, the ids differ and nothing is sent.
    const auto stillHere = [&] { return wanted && controller && controller->agentId() == agentId; };

    if (action == QLatin1String("rename")) {
        common::InputRequest request;
        request.title = tr(QStringLiteral("重命名对话"));
        request.initial = thread.title.isEmpty() ? kUntitled : thread.title;
        const std::optional<QString> text = co_await common::inputDialog(ui, context, request);
        // A cancelled dialog gives no value; that and an empty title both end the action without a
        // change.
        if (!text || text->isEmpty() || !stillHere())
            co_return;
        json::Ordered body = json::Ordered::object();
        body.insert(QStringLiteral("title"), *text);
        std::function<QCoro::Task<void>()> step = [controller, thread, body]() -> QCoro::Task<void> {
            if (controller)
                co_await controller->updateThread(thread, body);
        };
        co_await common::runUi(ui, context, std::move(step));
    } else if (action == QLatin1String("pin")) {
        json::Ordered body = json::Ordered::object();
        // Toggles from the copy passed in: a pinned thread sends false. No dialog is awaited
        // before this, so `stillHere` is not needed.
        body.insert(QStringLiteral("pinned"), !thread.pinned);
        std::function<QCoro::Task<void>()> step = [controller, thread, body]() -> QCoro::Task<void> {
            if (controller)
                co_await controller->updateThread(thread, body);
        };
        co_await common::runUi(ui, context, std::move(step));
    } else if (action == QLatin1String("delete")) {
        const QString title = tr(QStringLiteral("删除这段对话？"));
        const QString message = tr(QStringLiteral("删除后无法恢复。"));
        const QString button = tr(QStringLiteral("删除"));
        const bool confirmed = co_await common::confirm(ui, context, title, message, button);
        if (!confirmed || !stillHere())
            co_return;
        // Captures copies and tests the controller again, since it may be gone by the time `runUi`
        // runs the step.
        std::function<QCoro::Task<void>()> step = [controller, thread]() -> QCoro::Task<void> {
            if (controller)
                co_await controller->deleteThread(thread);
        };
        co_await common::runUi(ui, context, std::move(step));
    }
}

QCoro::Task<void> WorkspaceModel::showNotificationsTask()
{
    const StillWanted wanted(this);
    QPointer<AppController> controller = m_controller;
    UiServices* ui = uiServices();
    if (!controller || !ui)
        co_return;
    // A copy: pushes that arrive while the dialog is open are not added.
    const QList<DashboardPush> pushes = controller->notifications().items();
    QVariantList rows;
    // Rows keep the order of `pushes`, which lets the index in the dialog's answer be used
    // directly on that copy.
    for (const DashboardPush& p : pushes) {
        rows.append(QVariantMap{{QStringLiteral("text"), p.text},
                                {QStringLiteral("agentName"),
                                 p.agentName.isEmpty() ? QStringLiteral("助手") : p.agentName}});
    }
    const QUrl component = module_components::url(QStringLiteral("NotificationsDialog"));
    QVariantMap properties;
    properties.insert(QStringLiteral("pushes"), rows);
    const QVariant answer = co_await ui->showDialog(component, properties);
    if (!wanted || !controller)
        co_return;
    // An answer that is not a map becomes an empty one; the action is then empty and no branch
    // applies.
    const QVariantMap choice = answer.toMap();
    const QString action = choice.value(QStringLiteral("action")).toString();
    if (action == QLatin1String("open")) {
        bool ok = false;
        const int index = choice.value(QStringLiteral("index")).toInt(&ok);
        // The index comes from the dialog and is checked against the copy: with three pushes only
        // 0 to 2 pass.
        if (!ok || index < 0 || index >= pushes.size())
            co_return;
        const QString agentId = pushes.at(index).agentId;
        for (const Agent& a : controller->agents()) {
            // A push without an agent id, or with one no longer listed, switches no agent; chat
            // still opens with the current one.
            if (!agentId.isEmpty() && a.agentId == agentId) {
                runDetached(controller->chooseAgent(a));
                break;
            }
        }
        navigate(kChat);
    } else if (action == QLatin1String("readAll")) {
        controller->markNotificationsRead();
    } else if (action == QLatin1String("clear")) {
        controller->clearNotifications();
    }
}

void WorkspaceModel::applicationStateChanged(Qt::ApplicationState state)
{
    const Qt::ApplicationState before = m_appState;
    m_appState = state;
    // Only a change into the active state refreshes the identity: inactive to active does, a
    // repeated active does not. The state is recorded above even without a controller, so the next
    // comparison is right.
    if (state == Qt::ApplicationActive && before != Qt::ApplicationActive && m_controller)
        runDetached(m_controller->refreshIdentity());
}
