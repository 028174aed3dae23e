/*
 * Lists one agent's skills and runs the actions on them: reading, switching, deleting, writing and
 * importing. fetchRows() supplies the objects and skillRow() shapes them, keeping the raw name as
 * the row's key. An action captures the API pointer, the agent and its inputs by value in a
 * lambda, so the request itself does not read the page while it is in flight. A shared helper then
 * runs that lambda. Names pass through shownText() only for display; requests carry the unfiltered
 * name.
 */
#include "ui/workbench/agent_skills_page.h"

#include "core/still_wanted.h"
#include "data/api.h"

#include <QStringList>
#include <QUrl>

namespace {
const char kDetailDialog[] = "SkillDetailDialog";
}

AgentSkillsPageModel::AgentSkillsPageModel(QObject* parent)
    : PageModel({"title", "subtitle", "enabled"}, parent)
{
}

// An unknown kind comes back raw, so a caller that displays the result has to filter it, as
// skillRow() does.
QString AgentSkillsPageModel::kindLabel(const QString& kind)
{
    if (kind == QLatin1String("builtin"))
        return QStringLiteral("内置");
    if (kind == QLatin1String("package"))
        return QStringLiteral("技能包");
    if (kind == QLatin1String("workspace"))
        return QStringLiteral("工作区");
    return kind;
}

// Empty parts are left out before joining, so the separator appears only between two real parts:
// kind "builtin" with description "Reads files" gives "内置 · Reads files", and without a
// description just "内置".
QVariantMap AgentSkillsPageModel::skillRow(const QJsonObject& skill)
{
    QStringList parts;
    const QString label = shownText(kindLabel(text(skill, QStringLiteral("kind"))));
    if (!label.isEmpty())
        parts << label;
    const QString description = shownText(skill, QStringLiteral("description"));
    if (!description.isEmpty())
        parts << description;
    return {
        {QStringLiteral("title"), shownText(skill, QStringLiteral("name"))},
        {QStringLiteral("subtitle"), parts.join(QStringLiteral(" · "))},
        {QStringLiteral("enabled"), onUnlessFalse(skill, QStringLiteral("enabled"))},
        {QStringLiteral("key"), text(skill, QStringLiteral("name"))},
    };
}

// A key counts only when it holds a non-empty string: with `content` "" or null and `body` "abc"
// the result is "abc". Text of only spaces is not empty and wins.
QString AgentSkillsPageModel::detailText(const QJsonObject& detail)
{
    for (const char* key : {"content", "body", "description"}) {
        const QJsonValue value = detail.value(QLatin1String(key));
        if (value.isString() && !value.toString().isEmpty())
            return value.toString();
    }
    return {};
}

QCoro::Task<QList<QJsonObject>> AgentSkillsPageModel::fetchRows()
{
    // Without a selected agent there is nothing to ask for.
    const QString agent = agentId();
    if (agent.isEmpty())
        co_return QList<QJsonObject>();
    co_return co_await api()->skills(agent);
}

QCoro::Task<void> AgentSkillsPageModel::detail(QJsonObject skill)
{
    const QString name = text(skill, QStringLiteral("name"));
    if (!services() || !api() || !identified(name))
        co_return;
    PlatformApi* api = this->api();
    UiServices* ui = services();
    // The dialog request can outlast the page, so `wanted` is tested after the fetch and before
    // anything is shown.
    const StillWanted wanted(liveness());
    const QString agent = agentId();
    const QUrl component = componentUrl(QLatin1String(kDetailDialog));
    // The captures live in the lambda object, not in its coroutine frame, so the action must stay
    // alive until the request ends. It needs no `this`, because the helpers it calls are static.
    Action action = [api, ui, wanted, agent, name, component]() -> QCoro::Task<void> {
        const QJsonObject detail = co_await api->skillDetail(agent, name);
        if (!wanted)
            co_return;
        QVariantMap properties;
        properties.insert(QStringLiteral("titleText"), shownText(name));
        properties.insert(QStringLiteral("text"), detailText(detail));
        properties.insert(QStringLiteral("monoFont"), monoFont(12));
        co_await ui->showDialog(component, properties);
    };
    co_await common::runUi(*ui, liveness(), std::move(action));
}

// `enabled` is the state to reach, not a flip of the stored one, and it also selects the success
// text.
QCoro::Task<void> AgentSkillsPageModel::toggle(QJsonObject skill, bool enabled)
{
    const QString name = text(skill, QStringLiteral("name"));
    if (!api() || !identified(name))
        co_return;
    PlatformApi* api = this->api();
    const QString agent = agentId();
    Action call = [api, agent, name, enabled]() -> QCoro::Task<void> {
        co_await api->setSkillEnabled(agent, name, enabled);
    };
    co_await runAction(std::move(call), enabled ? QStringLiteral("已启用") : QStringLiteral("已禁用"));
}

QCoro::Task<void> AgentSkillsPageModel::removeSkill(QJsonObject skill)
{
    const QString name = text(skill, QStringLiteral("name"));
    if (!api())
        co_return;
    // The filtered name appears only in the question; the deletion below uses the raw one.
    const QString title = QStringLiteral("删除技能“") + shownText(name) + QStringLiteral("”？");
    PlatformApi* api = this->api();
    const QString agent = agentId();
    Action call = [api, agent, name]() -> QCoro::Task<void> { co_await api->deleteSkill(agent, name); };
    co_await confirmThenRun(name, title, QStringLiteral("删除后无法恢复。"), std::move(call), QStringLiteral("已删除"));
}

// Asks for the name, then the content. Leaving either prompt without a value ends here, so nothing
// is sent until both answers exist.
QCoro::Task<void> AgentSkillsPageModel::createSkill()
{
    if (!api() || !hasAgent())
        co_return;
    common::InputRequest nameRequest;
    nameRequest.title = QStringLiteral("新建技能");
    nameRequest.label = QStringLiteral("技能名称（英文短横线）");
    const std::optional<QString> name = co_await promptValue(nameRequest);
    if (!name)
        co_return;
    common::InputRequest contentRequest;
    contentRequest.title = QStringLiteral("技能内容");
    contentRequest.label = QStringLiteral("SKILL.md 内容");
    contentRequest.lines = 8;
    const std::optional<QString> content = co_await promptValue(contentRequest);
    if (!content)
        co_return;
    PlatformApi* api = this->api();
    const QString agent = agentId();
    Action call = [api, agent, n = *name, c = *content]() -> QCoro::Task<void> {
        co_await api->createSkill(agent, n, c);
    };
    co_await runAction(std::move(call), QStringLiteral("技能已创建"));
}

QCoro::Task<void> AgentSkillsPageModel::importSkill()
{
    if (!api() || !hasAgent())
        co_return;
    common::InputRequest request;
    request.title = QStringLiteral("从 URL 导入技能");
    request.label = QStringLiteral("https://example.com/skill.zip");
    // The address is known only after the prompt, so this builds the call from the answer. The API
    // pointer and agent are read when it is invoked, and the inner lambda then keeps its own
    // copies.
    AnswerCall callFor = [this](const QString& address) -> Action {
        PlatformApi* api = this->api();
        const QString agent = agentId();
        return [api, agent, address]() -> QCoro::Task<void> { co_await api->importSkill(agent, address); };
    };
    co_await promptThenRun(request, std::move(callFor), QStringLiteral("导入完成"));
}
