/*
 * Turns the controller's threads, agents and user into the list models and texts of the compact
 * workspace. Each followed controller change runs rebuild(), which derives all rows anew, so the
 * rows are never edited in place. User actions come back as ids or keys, are looked up again in
 * the controller's current data and then run as detached coroutines. Pages are opened by signals
 * that carry a URL, and a page whose URL is empty is treated as not available. Coroutines that
 * touch the model after an await test StillWanted first.
 */
#include "ui/mobile/mobile_workspace.h"

#include "core/detached.h"
#include "core/still_wanted.h"
#include "state/session_list.h"
#include "ui/chat/agents_page.h"
#include "ui/components/common.h"
#include "ui/components/controller_binding.h"
#include "ui/components/module_components.h"
#include "ui/components/qml_ui_services.h"
#include "ui/shell/workspace_model.h"

#include <QGuiApplication>
#include <QQmlEngine>

namespace {

// No length is passed, so the source text must end with a null character.
const QString kUntitled = QString::fromUtf16(session_list::kUntitled);

QVariantMap entry(const char* text, const char* value)
{
    return QVariantMap{{QStringLiteral("text"), QString::fromUtf8(text)},
                       {QStringLiteral("value"), QString::fromUtf8(value)}};
}

// Also serves as the availability test for serviceTiles(), so rebuild() and openService() agree on
// which tiles exist.
bool pageInBuild(const QString& component)
{
    return !module_components::url(component).isEmpty();
}

// Shared by the recent and the conversation lists. The keys must match the role names given to
// both list models in the constructor.
QVariantMap threadRow(const Conversation& c)
{
    return QVariantMap{{QStringLiteral("threadId"), c.threadId},
                       {QStringLiteral("title"), mobile::threadTitle(c)},
                       {QStringLiteral("status"), mobile::threadStatus(c)},
                       {QStringLiteral("pinned"), c.pinned},
                       {QStringLiteral("menu"), mobile::threadMenu(c)}};
}

}  // namespace

// A missing user gives "你好，朋友". A user with an empty display name is greeted by username, so "ada"
// gives "你好，ada".
QString mobile::greeting(const UserProfile* user)
{
    QString name = QStringLiteral("朋友");
    if (user)
        name = user->displayName.isEmpty() ? user->username : user->displayName;
    return QStringLiteral("你好，") + name;
}

QString mobile::threadTitle(const Conversation& thread)
{
    return thread.title.isEmpty() ? kUntitled : thread.title;
}

QString mobile::threadStatus(const Conversation& thread)
{
    return thread.pinned ? QStringLiteral("已置顶") : QStringLiteral("继续这段对话");
}

// Lower-cases the query once for all threads and keeps the threads in their given order.
QList<Conversation> mobile::filterThreads(const QList<Conversation>& threads, const QString& query)
{
    const QString needle = query.toLower();
    QList<Conversation> out;
    for (const Conversation& c : threads) {
        if (session_list::titleMatches(c, needle))
            out << c;
    }
    return out;
}

// Both pin labels carry the value "pin", so the value alone does not tell pinning from unpinning;
// that depends on the thread's pinned state.
QVariantList mobile::threadMenu(const Conversation& thread)
{
    return {entry("重命名", "rename"), thread.pinned ? entry("取消置顶", "pin") : entry("置顶", "pin"),
            entry("删除对话", "delete")};
}

// Only owners get entries. Unlike pinning, starting and stopping have separate values, picked by
// the agent's running state when the row is built.
QVariantList mobile::agentMenu(const Agent& agent)
{
    if (!agent.isOwner)
        return {};
    return {entry("编辑助手", "edit"), agent.running() ? entry("停止助手", "stop") : entry("启动助手", "start"),
            entry("删除助手", "delete")};
}

QString mobile::agentStatusLine(const Agent& agent)
{
    return (agent.isOwner ? QStringLiteral("我的专家") : QStringLiteral("共享专家")) + QStringLiteral(" · ") +
           (agent.running() ? QStringLiteral("已就绪") : QStringLiteral("未运行"));
}

// Works in two steps: first the tiles that ownership and permissions allow, then those whose page
// is available. The two grounds are independent: with no agent and only the "knowledge_bases"
// permission, the result is the knowledge tile alone. Both library tiles open the same component
// and differ in the knowledgeMode argument. An empty function filters nothing.
QList<mobile::ServiceTile> mobile::serviceTiles(const UserProfile* user, const std::optional<Agent>& agent,
                                                const std::function<bool(const QString&)>& available)
{
    QList<ServiceTile> all;
    if (agent && agent->isOwner) {
        all << ServiceTile{"files", "folder", "工作文件", "查看与管理助手文件", "FilesPage", {}};
        all << ServiceTile{"tasks", "clock", "定时任务", "计划和自动执行", "TasksPage", {}};
    }
    if (user && user->permits(QStringLiteral("skill_packages")))
        all << ServiceTile{"skill-packages", "puzzle", "技能库", "管理助手技能", "LibrariesPage",
                           {{QStringLiteral("knowledgeMode"), false}}};
    if (user && user->permits(QStringLiteral("knowledge_bases")))
        all << ServiceTile{"knowledge", "book", "知识库", "管理知识资料", "LibrariesPage",
                           {{QStringLiteral("knowledgeMode"), true}}};
    QList<ServiceTile> out;
    for (const ServiceTile& t : all) {
        if (!available || available(t.component))
            out << t;
    }
    return out;
}

// The second argument of each list model names the role that identifies a row, and it must be one
// of the roles listed before it. The list models are children of this object and are deleted with
// it.
MobileWorkspaceModel::MobileWorkspaceModel(QObject* parent)
    : QObject(parent),
      m_recent(new KeyedListModel({"threadId", "title", "status", "pinned", "menu"}, "threadId", this)),
      m_conversations(new KeyedListModel({"threadId", "title", "status", "pinned", "menu"}, "threadId", this)),
      m_assistants(new KeyedListModel({"agentId", "name", "statusLine", "description", "menu"}, "agentId", this)),
      m_services(new KeyedListModel({"key", "iconKey", "title", "subtitle"}, "key", this))
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Resumed: back in the foreground after being hidden or suspended.
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // The previous state must be read before it is overwritten in the next line. Going
            // from Suspended straight to Active calls resumed(), while Inactive to Active does
            // not, so a brief loss of focus causes no refresh.
            const bool away = m_appState == Qt::ApplicationHidden || m_appState == Qt::ApplicationSuspended;
            m_appState = state;
            if (away && state == Qt::ApplicationActive)
                resumed();
        });
    }
}

// The explicit rebuild() fills the lists for the new controller without waiting for its first
// change. With a null controller it empties them.
void MobileWorkspaceModel::setController(AppController* controller)
{
    if (!ui_binding::followController(m_controller, controller, this, &MobileWorkspaceModel::rebuild,
                                      AppController::AllParts))
        return;
    rebuild();
    emit controllerChanged();
}

// The guard also tests m_uiIsObject: after setUiServices() the stored object is null, and
// setUi(nullptr) must still take effect then. An object that does not implement UiServices leaves
// m_ui null, and uiServices() falls back to the engine's services.
void MobileWorkspaceModel::setUi(QObject* ui)
{
    if (m_uiIsObject && ui == m_uiObject)
        return;
    m_uiObject = ui;
    m_ui = dynamic_cast<UiServices*>(ui);
    m_uiIsObject = true;
    emit controllerChanged();
}

// Keeps a plain pointer without taking ownership, so the services must outlive their use here.
void MobileWorkspaceModel::setUiServices(UiServices* ui)
{
    m_ui = ui;
    m_uiObject = nullptr;
    m_uiIsObject = false;
}

// The order matters. When the source is an object and that object is null, the answer is null at
// once, without using m_ui or the engine's services. Otherwise a set service wins, and the
// engine's is the last resort. Callers must expect null.
UiServices* MobileWorkspaceModel::uiServices() const
{
    if (m_uiIsObject && !m_uiObject)
        return nullptr;
    if (m_ui)
        return m_ui;
    return QmlUiServices::forEngine(qmlEngine(this));
}

void MobileWorkspaceModel::setTab(int tab)
{
    if (tab == m_tab)
        return;
    m_tab = tab;
    emit tabChanged();
}

// The rows are replaced before the signals go out, so a handler finds them matching the new query.
// changed() is sent as well because the empty-list title depends on the query.
void MobileWorkspaceModel::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    rebuildConversations();
    emit queryChanged();
    emit changed();
}

QString MobileWorkspaceModel::error() const
{
    return m_controller ? m_controller->errorText() : QString();
}

QString MobileWorkspaceModel::notice() const
{
    return m_controller ? m_controller->noticeText() : QString();
}

// The pointer leads into the controller's own user value and is used only during this call.
QString MobileWorkspaceModel::greetingText() const
{
    return mobile::greeting(m_controller && m_controller->user() ? &*m_controller->user() : nullptr);
}

QString MobileWorkspaceModel::profileName() const
{
    if (!m_controller || !m_controller->user())
        return {};
    const UserProfile& u = *m_controller->user();
    return u.displayName.isEmpty() ? u.username : u.displayName;
}

bool MobileWorkspaceModel::hasAgent() const
{
    return m_controller && m_controller->agent().has_value();
}

QString MobileWorkspaceModel::agentName() const
{
    return hasAgent() ? m_controller->agent()->name : QString();
}

QString MobileWorkspaceModel::agentRole() const
{
    if (!hasAgent())
        return {};
    return m_controller->agent()->isOwner ? QStringLiteral("我的专家") : QStringLiteral("共享专家");
}

QString MobileWorkspaceModel::sectionTitle() const
{
    return hasAgent() ? agentName() : QStringLiteral("当前助手");
}

QString MobileWorkspaceModel::conversationsEmptyTitle() const
{
    return m_query.isEmpty() ? QStringLiteral("暂无会话") : QStringLiteral("没有找到会话");
}

bool MobileWorkspaceModel::catalogueAvailable() const
{
    return pageInBuild(QStringLiteral("MobileExpertCatalogPage"));
}

bool MobileWorkspaceModel::accountAvailable() const
{
    return pageInBuild(QStringLiteral("AccountPage"));
}

bool MobileWorkspaceModel::compactChat() const
{
    return pageInBuild(QStringLiteral("MobileChatPage"));
}

// Prefers the compact chat page and falls back to the general one. The result is empty when
// neither has a URL.
QUrl MobileWorkspaceModel::chatPageUrl() const
{
    const QUrl mobile = module_components::url(QStringLiteral("MobileChatPage"));
    return mobile.isEmpty() ? module_components::url(QStringLiteral("ChatPage")) : mobile;
}

// Separate from rebuild() so that typing in the search field refreshes this list alone. Without a
// controller the list is emptied.
void MobileWorkspaceModel::rebuildConversations()
{
    QList<QVariantMap> rows;
    if (m_controller) {
        for (const Conversation& c : mobile::filterThreads(m_controller->threads(), m_query))
            rows << threadRow(c);
    }
    m_conversations->replace(rows);
}

// Collects all rows first and replaces the lists afterwards, with changed() last, so that handlers
// of changed() see the new rows. The recent list ignores the search query; only the conversation
// list is filtered.
void MobileWorkspaceModel::rebuild()
{
    QList<QVariantMap> recent, agents, services;
    if (m_controller) {
        const QList<Conversation>& threads = m_controller->threads();
        // Takes the first threads in the controller's order, at most kRecentCount, and fewer when
        // there are not that many.
        for (qsizetype i = 0; i < threads.size() && i < mobile::kRecentCount; ++i)
            recent << threadRow(threads.at(i));
        for (const Agent& a : m_controller->agents()) {
            agents << QVariantMap{{QStringLiteral("agentId"), a.agentId},
                                  {QStringLiteral("name"), a.name},
                                  {QStringLiteral("statusLine"), mobile::agentStatusLine(a)},
                                  {QStringLiteral("description"), a.description},
                                  {QStringLiteral("menu"), mobile::agentMenu(a)}};
        }
        const UserProfile* user = m_controller->user() ? &*m_controller->user() : nullptr;
        // The rows leave out the component and its arguments; openService() finds them again by
        // key.
        for (const mobile::ServiceTile& t : mobile::serviceTiles(user, m_controller->agent(), pageInBuild)) {
            services << QVariantMap{{QStringLiteral("key"), t.key},
                                    {QStringLiteral("iconKey"), t.icon},
                                    {QStringLiteral("title"), t.title},
                                    {QStringLiteral("subtitle"), t.subtitle}};
        }
    }
    m_recent->replace(recent);
    m_assistants->replace(agents);
    m_services->replace(services);
    rebuildConversations();
    emit changed();
}

// Returns a copy, not a pointer into the controller's list, so callers can keep it across an await
// while that list is replaced.
std::optional<Conversation> MobileWorkspaceModel::findThread(const QString& threadId) const
{
    if (m_controller) {
        for (const Conversation& c : m_controller->threads()) {
            if (c.threadId == threadId)
                return c;
        }
    }
    return std::nullopt;
}

std::optional<Agent> MobileWorkspaceModel::findAgent(const QString& agentId) const
{
    if (m_controller) {
        for (const Agent& a : m_controller->agents()) {
            if (a.agentId == agentId)
                return a;
        }
    }
    return std::nullopt;
}

void MobileWorkspaceModel::openChat(const QString& agentId, const QString& threadId)
{
    runDetached(openChatTask(agentId, threadId));
}

// The ids are taken by value because a coroutine outlives the call that started it, and references
// could dangle after the first suspension. An empty threadId passes no conversation on, while an
// id that is not found stops the task. An agent that is not found does not stop it: the current
// agent is used.
QCoro::Task<void> MobileWorkspaceModel::openChatTask(QString agentId, QString threadId)
{
    const StillWanted wanted(this);
    QPointer<AppController> controller = m_controller;
    if (!controller)
        co_return;
    // Looked up before the agent switch, so the copy stays usable whatever that switch does to the
    // controller's threads.
    const std::optional<Conversation> thread = threadId.isEmpty() ? std::nullopt : findThread(threadId);
    if (!threadId.isEmpty() && !thread)
        co_return;
    if (!agentId.isEmpty()) {
        const std::optional<Agent> agent = findAgent(agentId);
        // The switch must finish before the conversation is chosen, and it is skipped when the
        // agent is already current. Both the model and the controller can be gone after the await,
        // so both are tested.
        if (agent && controller->agentId() != agent->agentId) {
            co_await controller->chooseAgent(*agent);
            if (!wanted || !controller)
                co_return;
        }
    }
    if (!controller->agent())
        co_return;
    co_await controller->chooseConversation(thread);
    if (wanted && controller)
        emit openChatRequested();
}

void MobileWorkspaceModel::threadAction(const QString& threadId, const QString& action)
{
    runDetached(threadActionTask(threadId, action));
}

// Looks the thread up when the action runs, so a menu entry for a thread that has since left the
// list does nothing.
QCoro::Task<void> MobileWorkspaceModel::threadActionTask(QString threadId, QString action)
{
    UiServices* ui = uiServices();
    const std::optional<Conversation> thread = findThread(threadId);
    if (!ui || !thread || threadId.isEmpty())
        co_return;
    co_await workspace::runThreadAction(*ui, this, m_controller, *thread, action, false);
}

void MobileWorkspaceModel::agentAction(const QString& agentId, const QString& action)
{
    runDetached(agentActionTask(agentId, action));
}

// Hands the action over with the agent's current record and the text that tells the user what
// deleting removes.
QCoro::Task<void> MobileWorkspaceModel::agentActionTask(QString agentId, QString action)
{
    UiServices* ui = uiServices();
    const std::optional<Agent> agent = findAgent(agentId);
    if (!ui || !agent)
        co_return;
    co_await agents::runOwnerAction(*ui, this, m_controller, *agent, action,
                                    QStringLiteral("助手及其关联数据将被删除。"));
}

// Uses the same editor as the edit action, here called without an agent.
void MobileWorkspaceModel::createAgent()
{
    if (UiServices* ui = uiServices(); ui && m_controller)
        runDetached(agents::editAgent(*ui, this, m_controller));
}

void MobileWorkspaceModel::refreshAgents()
{
    if (m_controller)
        runDetached(m_controller->refreshAgents());
}

// Does nothing until an agent is chosen.
void MobileWorkspaceModel::refreshConversations()
{
    if (m_controller && m_controller->agent())
        runDetached(m_controller->refreshConversations());
}

void MobileWorkspaceModel::refresh()
{
    runDetached(refreshTask());
}

// A second pull while one runs ends at once, because the flag is set before the first await.
// Agents are refreshed first and conversations after them. If the controller goes away in between,
// the second step is skipped but the flag is still reset, so the indicator does not stay on.
QCoro::Task<void> MobileWorkspaceModel::refreshTask()
{
    const StillWanted wanted(this);
    QPointer<AppController> controller = m_controller;
    if (!controller || m_refreshing)
        co_return;
    m_refreshing = true;
    emit refreshingChanged();
    co_await controller->refreshAgents();
    if (controller)
        co_await controller->refreshConversations();
    if (!wanted)
        co_return;
    m_refreshing = false;
    emit refreshingChanged();
}

void MobileWorkspaceModel::clearError()
{
    if (m_controller)
        m_controller->clearError();
}

// Builds the tiles again instead of trusting the shown row, so a tile whose permission or agent
// has gone since then opens nothing.
void MobileWorkspaceModel::openService(const QString& key)
{
    if (!m_controller)
        return;
    const UserProfile* user = m_controller->user() ? &*m_controller->user() : nullptr;
    for (const mobile::ServiceTile& t : mobile::serviceTiles(user, m_controller->agent(), pageInBuild)) {
        if (t.key == key) {
            emit openPageRequested(t.title, module_components::url(t.component), t.arguments, false);
            return;
        }
    }
}

// No signal goes out when the page has no URL, so the view is not asked to load an empty one.
void MobileWorkspaceModel::openAccount()
{
    if (accountAvailable())
        emit openPageRequested(QStringLiteral("账户与偏好"), module_components::url(QStringLiteral("AccountPage")),
                               {}, true);
}

void MobileWorkspaceModel::openCatalogue(const QString& section)
{
    if (catalogueAvailable())
        emit openCatalogueRequested(module_components::url(QStringLiteral("MobileExpertCatalogPage")), section);
}

void MobileWorkspaceModel::catalogueClosed(const QString& agentId)
{
    runDetached(catalogueClosedTask(agentId));
}

// An empty id means nothing was created, and the tab stays as it is. Otherwise the agents are
// refreshed before the tab changes, so the list is requested anew by the time the message points
// the user to it. The controller is not used after the await, so only the model itself is tested.
QCoro::Task<void> MobileWorkspaceModel::catalogueClosedTask(QString agentId)
{
    const StillWanted wanted(this);
    QPointer<AppController> controller = m_controller;
    if (agentId.isEmpty() || !controller)
        co_return;
    co_await controller->refreshAgents();
    if (!wanted)
        co_return;
    setTab(2);
    if (UiServices* ui = uiServices())
        ui->showSnackBar(QStringLiteral("专家已创建，可在这里启动并开始对话。"), 4000);
}

// Called on return from the background. It asks for the identity again, but only for a signed-in
// session.
void MobileWorkspaceModel::resumed()
{
    if (m_controller && m_controller->signedIn())
        runDetached(m_controller->refreshIdentity());
}
