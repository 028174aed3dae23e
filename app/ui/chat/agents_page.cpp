/*
 * Turns the controller's agents into cards and carries out what the user chooses on them. A menu
 * choice runs through chooseTask(), which handles the avatar entries itself and hands the others
 * to runOwnerAction(); editing goes on to editAgent(), which opens a dialog over an
 * AgentEditorModel. Writes are followed by refreshAgents(), and the page's rebuild() makes the
 * cards anew from the controller's list. The coroutines hold the controller in a QPointer and the
 * page, model or context in a StillWanted, because either can disappear while they wait.
 */
#include "ui/chat/agents_page.h"

#include "core/detached.h"
#include "core/still_wanted.h"
#include "core/text.h"
#include "data/api.h"
#include "data/api_error.h"
#include "state/app_controller.h"
#include "state/write_outcome.h"
#include "ui/components/common.h"
#include "ui/components/controller_binding.h"
#include "ui/components/keyed_list_model.h"
#include "ui/components/qml_ui_services.h"

#include <QQmlEngine>
#include <QSet>
#include <QUrl>
#include <QVariantMap>

#include <functional>

namespace {

const QString kConnectionText = QStringLiteral("连接暂时未完成，请检查网络后重试。");

// The text is read as UTF-8 because the labels are Chinese; the value is a plain ASCII word that
// comes back unchanged through choose().
QVariantMap entry(const char* text, const char* value)
{
    return QVariantMap{{QStringLiteral("text"), QString::fromUtf8(text)},
                       {QStringLiteral("value"), QString::fromLatin1(value)}};
}

// Throws instead of returning null, so callers can chain a request directly. In editAgent() and
// saveTask() a missing controller then ends in the same catch block as a failed request.
PlatformApi* apiOf(const QPointer<AppController>& controller)
{
    if (!controller || !controller->api())
        throw AppError(kConnectionText);
    return controller->api();
}

// The agents read back after a write whose answer was lost (write_outcome):
// the page shows what the server holds before the person tries again.
std::function<QCoro::Task<void>()> readAgentsBack(QPointer<AppController> controller)
{
    // The captured pointer lives in the closure, not in the coroutine's frame, so the returned
    // function has to stay alive until the task it started has finished.
    return [controller]() -> QCoro::Task<void> {
        if (controller)
            co_await controller->refreshAgents();
    };
}

// A snapshot taken before a create, against which the list read afterwards is compared. Without a
// controller the set is empty.
QSet<QString> agentIds(const QPointer<AppController>& controller)
{
    QSet<QString> ids;
    if (controller)
        for (const Agent& agent : controller->agents())
            ids.insert(agent.agentId);
    return ids;
}

}  // namespace

namespace agents {

const QString kEditorDialog = QStringLiteral("qrc:/qt/qml/TessalyAi/ui/chat/AgentEditorDialog.qml");

json::Ordered agentBody(const QString& name, const QString& description, const QString& systemPrompt, bool shared,
                        const std::optional<QString>& defaultModel)
{
    // The trimmed name is also what saveTask() looks for after a lost answer, so both places have
    // to trim alike: " Bot " is sent, and later searched for, as "Bot".
    return json::Ordered::object({
        {QStringLiteral("name"), text::trim(name)},
        {QStringLiteral("description"), text::trim(description)},
        {QStringLiteral("system_prompt"), systemPrompt},
        {QStringLiteral("is_shared"), shared},
        {QStringLiteral("default_model"), defaultModel ? json::Ordered(*defaultModel) : json::Ordered()},
    });
}

QCoro::Task<void> editAgent(UiServices& ui, QObject* context, AppController* controller, std::optional<Agent> agent)
{
    const StillWanted wanted(context);
    // The raw controller pointer may dangle once the request below has suspended; this one turns
    // null instead.
    QPointer<AppController> owner(controller);
    QJsonObject detail;
    if (agent) {
        try {
            const QJsonValue answer =
                co_await apiOf(owner)->request(QStringLiteral("GET"), brand::agentPath(agent->agentId));
            // Thrown inside the try block so that an unusable answer takes the same way out as a
            // failed request.
            if (!answer.isObject())
                throw json::DecodeError(QStringLiteral("the agent's detail is not an object"));
            detail = answer.toObject();
        } catch (...) {
            if (wanted)
                ui.showSnackBar(common::failureText(std::current_exception()));
            co_return;
        }
    }
    // Tested again because the detail request may have taken a while. When creating, nothing has
    // suspended yet and the detail stays empty.
    if (!wanted || !owner)
        co_return;
    // The model has no parent, so this coroutine owns it and has to delete it after the dialog.
    auto* model = new AgentEditorModel(owner, agent, detail);
    QPointer<AgentEditorModel> alive(model);
    const QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue<QObject*>(model)}};
    co_await ui.showDialog(QUrl(kEditorDialog), properties);
    // dismiss() comes first because a save may still be waiting for its answer and must find the
    // dialog closed. deleteLater() keeps the model in place until control is back in the event
    // loop, which matters if the dialog closes from within the model's own saved() signal.
    if (alive) {
        alive->dismiss();
        alive->deleteLater();
    }
}

}  // namespace agents

// --- the editor ------------------------------------------------------------------------

AgentEditorModel::AgentEditorModel(AppController* controller, std::optional<Agent> agent, QJsonObject detail,
                                   QObject* parent)
    : QObject(parent), m_controller(controller), m_agent(std::move(agent))
{
    if (m_agent) {
        m_name = m_agent->name;
        m_description = m_agent->description;
        m_modelId = m_agent->defaultModel;
        m_shared = m_agent->isShared;
    }
    // The prompt comes from the separately loaded detail, not from the agent. For a new agent the
    // detail is empty, the value is undefined and the prompt stays empty.
    const QJsonValue prompt = detail.value(QStringLiteral("system_prompt"));
    if (prompt.isString())
        m_systemPrompt = prompt.toString();
    // An empty id becomes "no id", so the platform default has a single form; setModelId()
    // compares against that form and agentBody() writes it as null.
    if (m_modelId && m_modelId->isEmpty())
        m_modelId.reset();
}

QString AgentEditorModel::title() const
{
    return creating() ? QStringLiteral("创建助手") : QStringLiteral("编辑助手");
}

void AgentEditorModel::setName(const QString& name)
{
    // Returning on an equal value keeps a two-way binding with a text field from signalling back
    // and forth. The other setters do the same.
    if (name == m_name)
        return;
    m_name = name;
    emit fieldsChanged();
}

void AgentEditorModel::setDescription(const QString& description)
{
    if (description == m_description)
        return;
    m_description = description;
    emit fieldsChanged();
}

void AgentEditorModel::setSystemPrompt(const QString& prompt)
{
    if (prompt == m_systemPrompt)
        return;
    m_systemPrompt = prompt;
    emit fieldsChanged();
}

void AgentEditorModel::setModelId(const QString& id)
{
    std::optional<QString> next = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    if (next == m_modelId)
        return;
    m_modelId = std::move(next);
    // modelEntries and modelIndex depend on the id and use this signal too, so the list and its
    // selection are read again together.
    emit fieldsChanged();
}

void AgentEditorModel::setShared(bool shared)
{
    if (shared == m_shared)
        return;
    m_shared = shared;
    emit fieldsChanged();
}

QVariantList AgentEditorModel::modelEntries() const
{
    QVariantList out{QVariantMap{{QStringLiteral("text"), QStringLiteral("平台默认")}, {QStringLiteral("value"), QString()}}};
    const QList<ModelChoice> models = m_controller ? m_controller->models() : QList<ModelChoice>();
    // Keeps an id the controller doesn't list selectable, so that opening and saving the editor
    // doesn't change it. With models a and b and the current id x, the entries are default, x, a,
    // b and modelIndex() is 1; with the current id b they are default, a, b and the index is 2.
    if (m_modelId) {
        const bool known = std::any_of(models.begin(), models.end(),
                                       [&](const ModelChoice& m) { return m.id == *m_modelId; });
        if (!known)
            out << QVariantMap{{QStringLiteral("text"), *m_modelId}, {QStringLiteral("value"), *m_modelId}};
    }
    for (const ModelChoice& m : models)
        out << QVariantMap{{QStringLiteral("text"), m.label}, {QStringLiteral("value"), m.id}};
    return out;
}

int AgentEditorModel::modelIndex() const
{
    const QVariantList entries = modelEntries();
    // An unset model gives "", which matches the first entry, the platform default.
    const QString current = modelIdText();
    for (int i = 0; i < entries.size(); ++i) {
        if (entries[i].toMap().value(QStringLiteral("value")).toString() == current)
            return i;
    }
    return 0;
}

void AgentEditorModel::save()
{
    runDetached(saveTask());
}

QCoro::Task<void> AgentEditorModel::saveTask()
{
    // The flag is set below before anything suspends, so a second click during a save ends here
    // and sends no second request.
    if (m_saving)
        co_return;
    if (text::isBlank(m_name)) {
        m_error = QStringLiteral("请输入助手名称。");
        emit stateChanged();
        co_return;
    }
    m_saving = true;
    m_error.clear();
    emit stateChanged();
    const StillWanted wanted(this);
    // A local copy, because after a wait the model and its members may no longer exist.
    QPointer<AppController> controller = m_controller;
    std::optional<QString> failure;
    try {
        PlatformApi::RequestArgs args;
        // The body is built before the first wait, so typing during the save doesn't alter what is
        // sent.
        args.body = agents::agentBody(m_name, m_description, m_systemPrompt, m_shared, m_modelId);
        if (m_agent) {
            QCoro::Task<QJsonValue> writing = write_outcome::readBackIfUnknown(
                apiOf(controller)->request(QStringLiteral("PATCH"), brand::agentPath(m_agent->agentId), args),
                readAgentsBack(controller));
            co_await std::move(writing);
        } else {
            // A create whose answer was lost: the assistant listed now under
            // its name that was not before is the one made, and the dialog
            // closes as after an answer (a second save would make another).
            const QSet<QString> before = agentIds(controller);
            const QString name = text::trim(m_name);
            QCoro::Task<QJsonValue> writing = write_outcome::confirmIfUnknown<QJsonValue>(
                apiOf(controller)->request(QStringLiteral("POST"), QStringLiteral("/agents"), args),
                [controller, before, name]() -> QCoro::Task<std::optional<QJsonValue>> {
                    if (!controller)
                        co_return std::nullopt;
                    co_await controller->refreshAgents();
                    // If a1 and a2 were listed before and a7 with the wanted name is there now,
                    // the count is 1 and the create counts as done. With 0 nothing new is visible,
                    // and with 2 or more it is unclear which one is ours, so both leave the
                    // outcome unconfirmed.
                    int made = 0;
                    if (controller)
                        for (const Agent& agent : controller->agents())
                            made += !before.contains(agent.agentId) && agent.name == name ? 1 : 0;
                    if (made != 1)
                        co_return std::nullopt;
                    // An empty value is enough: the result only has to be present, since the code
                    // after the wait doesn't read it.
                    co_return QJsonValue();
                });
            co_await std::move(writing);
        }
        if (controller)
            co_await controller->refreshAgents();
    } catch (...) {
        failure = common::failureText(std::current_exception());
    }
    // The first test covers a destroyed model and must come first, since m_shown is a member. The
    // second covers a model whose dialog has closed but which is not yet deleted.
    if (!wanted || !m_shown)
        co_return;
    m_saving = false;
    if (failure)
        m_error = *failure;
    // Sent before saved(), so whoever closes the dialog already sees saving as false.
    emit stateChanged();
    if (!failure)
        emit saved();
}

// --- the page --------------------------------------------------------------------------

AgentsPageModel::AgentsPageModel(QObject* parent)
    : QObject(parent),
      m_cards(new KeyedListModel({"agentId", "name", "description", "isOwner", "iconUrl", "statusLine", "menu"},
                                 "agentId", this))
{
}

AgentsPageModel::~AgentsPageModel() = default;

void AgentsPageModel::setController(AppController* controller)
{
    if (!ui_binding::followController(m_controller, controller, this, &AgentsPageModel::rebuild,
                                      AppController::SessionPart | AppController::AgentsPart))
        return;
    emit controllerChanged();
    // Called directly because the new controller may already hold agents, and without one the old
    // cards have to go.
    rebuild();
}

// The agent and the texts are taken by value, since the coroutine outlives the caller's variables
// and the list may be reloaded while a question is open.
QCoro::Task<void> agents::runOwnerAction(UiServices& ui, QObject* context, AppController* owner, Agent agent,
                                         QString value, QString deleteMessage)
{
    const StillWanted wanted(context);
    QPointer<AppController> controller(owner);
    const QString id = agent.agentId;
    if (!controller || !agent.isOwner)
        co_return;
    if (value == QLatin1String("edit")) {
        co_await agents::editAgent(ui, context, controller, agent);
        co_return;
    }
    if (value == QLatin1String("start") || value == QLatin1String("stop")) {
        const bool stopping = value == QLatin1String("stop");
        if (stopping) {
            const bool confirmed = co_await common::confirm(ui, context, QStringLiteral("停止助手？"),
                                                            QStringLiteral("正在执行的任务可能被中断。"));
            // The context can vanish while the question is open, so a yes alone is not enough to
            // go on.
            if (!confirmed || !wanted)
                co_return;
        }
        // The value doubles as the last path segment: "start" posts to the agent's path plus
        // "/start". Only the two words tested above can get here. The closure captures copies and
        // no reference to the page.
        std::function<QCoro::Task<void>()> action = [controller, id, value]() -> QCoro::Task<void> {
            QCoro::Task<QJsonValue> writing = write_outcome::readBackIfUnknown(
                apiOf(controller)->request(QStringLiteral("POST"), brand::agentPath(id, QLatin1Char('/') + value)),
                readAgentsBack(controller));
            co_await std::move(writing);
            if (controller)
                co_await controller->refreshAgents();
        };
        // The wording speaks of a request because the answer to the post doesn't show that the
        // agent has reached the new state.
        const QString success = stopping ? QStringLiteral("已请求停止") : QStringLiteral("已请求启动");
        co_await common::runUi(ui, context, std::move(action), success);
        co_return;
    }
    if (value == QLatin1String("delete")) {
        const bool confirmed =
            co_await common::confirm(ui, context, QStringLiteral("删除助手？"), deleteMessage, QStringLiteral("删除"));
        if (!confirmed || !wanted)
            co_return;
        std::function<QCoro::Task<void>()> action = [controller, id]() -> QCoro::Task<void> {
            QCoro::Task<QJsonValue> writing = write_outcome::readBackIfUnknown(
                apiOf(controller)->request(QStringLiteral("DELETE"), brand::agentPath(id)), readAgentsBack(controller));
            co_await std::move(writing);
            if (controller)
                co_await controller->refreshAgents();
        };
        co_await common::runUi(ui, context, std::move(action));
    }
}

void AgentsPageModel::componentComplete()
{
    // Services given through setServices() win over the engine's. If neither is there, m_ui stays
    // null and createAgent() and chooseTask() do nothing.
    if (m_ui)
        return;
    if (QmlUiServices* found = QmlUiServices::forEngine(qmlEngine(this)))
        m_ui = found;
}

bool AgentsPageModel::empty() const
{
    return m_cards->count() == 0;
}

QVariantList AgentsPageModel::menuEntries(const Agent& agent)
{
    QVariantList out{entry("编辑助手", "edit")};
    out << (agent.running() ? entry("停止助手", "stop") : entry("启动助手", "start"));
    out << entry("上传头像", "avatar");
    // The same "/avatar" mark that AgentAvatarPaint::uploaded() looks for; an agent without an
    // address counts as an empty text and gets no delete entry. A running agent with an uploaded
    // picture has edit, stop, avatar, avatar-delete, delete.
    if (agent.iconUrl.value_or(QString()).contains(QLatin1String("/avatar")))
        out << entry("删除头像", "avatar-delete");
    out << entry("删除助手", "delete");
    return out;
}

void AgentsPageModel::rebuild()
{
    QList<QVariantMap> rows;
    if (m_controller) {
        for (const Agent& a : m_controller->agents()) {
            const QString line = (a.isOwner ? QStringLiteral("我的助手") : QStringLiteral("共享助手")) +
                                 QStringLiteral(" · ") + (a.running() ? QStringLiteral("已就绪") : QStringLiteral("未运行"));
            // Agents shared by others get an empty menu, and chooseTask() checks ownership again.
            // A missing address becomes an unset variant, not an empty text.
            rows << QVariantMap{{QStringLiteral("agentId"), a.agentId},
                                {QStringLiteral("name"), a.name},
                                {QStringLiteral("description"), a.description},
                                {QStringLiteral("isOwner"), a.isOwner},
                                {QStringLiteral("iconUrl"), a.iconUrl ? QVariant(*a.iconUrl) : QVariant()},
                                {QStringLiteral("statusLine"), line},
                                {QStringLiteral("menu"), a.isOwner ? menuEntries(a) : QVariantList()}};
        }
    }
    // Read before replace(), because empty() counts the cards themselves. Going from 0 to 3 cards
    // signals, going from 3 to 2 doesn't.
    const bool wasEmpty = empty();
    m_cards->replace(rows);
    if (wasEmpty != empty())
        emit changed();
}

// Returns a copy, so a coroutine can keep using the agent after the controller's list has been
// replaced.
std::optional<Agent> AgentsPageModel::agentById(const QString& agentId) const
{
    if (!m_controller)
        return std::nullopt;
    for (const Agent& a : m_controller->agents()) {
        if (a.agentId == agentId)
            return a;
    }
    return std::nullopt;
}

void AgentsPageModel::refresh()
{
    if (m_controller)
        runDetached(m_controller->refreshAgents());
}

void AgentsPageModel::createAgent()
{
    if (m_ui && m_controller)
        runDetached(agents::editAgent(*m_ui, this, m_controller));
}

void AgentsPageModel::startChat(const QString& agentId)
{
    runDetached(startChatTask(agentId));
}

// Takes the id by value: the caller's reference ends when startChat() returns, while this may
// still be waiting.
QCoro::Task<void> AgentsPageModel::startChatTask(QString agentId)
{
    const std::optional<Agent> agent = agentById(agentId);
    if (!agent || !m_controller)
        co_return;
    const StillWanted wanted(this);
    co_await m_controller->chooseAgent(*agent);
    if (wanted)
        emit openChatRequested();
}

void AgentsPageModel::choose(const QString& agentId, const QString& value)
{
    runDetached(chooseTask(agentId, value));
}

QCoro::Task<void> AgentsPageModel::chooseTask(QString agentId, QString value)
{
    const std::optional<Agent> agent = agentById(agentId);
    // Looked up afresh, because the card that was clicked may be older than the list: the agent
    // can have been removed or changed owner since.
    if (!agent || !agent->isOwner || !m_ui || !m_controller)
        co_return;
    UiServices& ui = *m_ui;
    const StillWanted wanted(this);
    QPointer<AppController> controller = m_controller;
    const QString id = agent->agentId;

    if (value == QLatin1String("avatar")) {
        // No success text for a cancelled file dialog: the action says it itself.
        std::function<QCoro::Task<void>()> action = [&ui, wanted, controller, id]() -> QCoro::Task<void> {
            const std::optional<common::PickedBytes> picked = co_await common::pickFile(ui);
            // Cancelling ends the action before any request, reload or message.
            if (!picked)
                co_return;
            QCoro::Task<QJsonObject> writing = write_outcome::readBackIfUnknown(
                apiOf(controller)->uploadAgentAvatar(id, picked->name, picked->bytes), readAgentsBack(controller));
            co_await std::move(writing);
            if (controller)
                co_await controller->refreshAgents();
            // Only the message depends on the page; the upload and the reload are completed
            // without it.
            if (wanted)
                ui.showSnackBar(QStringLiteral("头像已更新"));
        };
        co_await common::runUi(ui, this, std::move(action));
        co_return;
    }
    if (value == QLatin1String("avatar-delete")) {
        std::function<QCoro::Task<void>()> action = [controller, id]() -> QCoro::Task<void> {
            QCoro::Task<QJsonValue> writing = write_outcome::readBackIfUnknown(
                apiOf(controller)->deleteAgentAvatar(id), readAgentsBack(controller));
            co_await std::move(writing);
            if (controller)
                co_await controller->refreshAgents();
        };
        co_await common::runUi(ui, this, std::move(action), QStringLiteral("头像已删除"));
        co_return;
    }
    // The remaining values go to the shared owner actions, with this page's own warning for the
    // delete question.
    co_await agents::runOwnerAction(ui, this, controller, *agent, value,
                                    QStringLiteral("此操作会删除助手配置，请确认已保存需要的资料。"));
}

