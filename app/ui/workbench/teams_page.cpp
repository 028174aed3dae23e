/*
 * Lists the user's teams and drives the dialog that creates or changes one. The page model turns
 * each team object into a row and, after a save or delete, has the controller load its agents
 * again. The dialog model copies the team's name, description and member ids into its own fields,
 * lets the form edit those, and sends them in submit as a create or an update. Both sides hold the
 * controller through a QPointer, since it can disappear while a request or dialog is pending.
 */
#include "ui/workbench/teams_page.h"

#include "core/text.h"
#include "data/api.h"
#include "data/models.h"
#include "ui/components/controller_binding.h"

#include <QJsonArray>

namespace {

const char kEditorDialog[] = "TeamEditor";

// Wraps a bare value in a one-field object, so that list entries become text by the same rules as
// object fields read with PageModel::text.
QString valueText(const QJsonValue& value)
{
    return PageModel::text(QJsonObject{{QStringLiteral("v"), value}}, QStringLiteral("v"));
}

}  // namespace

// --- the page --------------------------------------------------------------------------------

TeamsPageModel::TeamsPageModel(QObject* parent) : PageModel({"title", "description", "members"}, parent) {}

// Rows, edit, delete and the dialog's update all take the id from here, so they address the same
// team.
QString TeamsPageModel::teamId(const QJsonObject& team)
{
    const QString id = text(team, QStringLiteral("team_id"));
    return id.isEmpty() ? text(team, QStringLiteral("agent_id")) : id;
}

QVariantMap TeamsPageModel::teamRow(const QJsonObject& team)
{
    QStringList members;
    for (const QJsonObject& member : models::objects(team.value(QLatin1String("members")))) {
        // A member without a name is shown by its agent id, so its chip still says who is meant.
        QString label = shownText(member, QStringLiteral("name"));
        if (label.isEmpty())
            label = shownText(member, QStringLiteral("agent_id"));
        members << label;
    }
    QVariantMap row{{QStringLiteral("title"), shownText(team, QStringLiteral("name"))},
                    {QStringLiteral("description"), shownText(team, QStringLiteral("description"))},
                    {QStringLiteral("members"), members}};
    const QString id = teamId(team);
    if (!id.isEmpty())
        row.insert(QStringLiteral("key"), id);
    return row;
}

QCoro::Task<QList<QJsonObject>> TeamsPageModel::fetchRows()
{
    PlatformApi* api = this->api();
    // Reported as a failed load, since an empty list would say that the user has no teams.
    if (!api)
        throw std::runtime_error("no connection");
    co_return co_await api->teams();
}

QCoro::Task<void> TeamsPageModel::editTeam(std::optional<QJsonObject> team)
{
    if (!controller() || !shown())
        co_return;
    // The check applies only to an existing team; a new one has no id yet.
    if (team && !identified(teamId(*team)))
        co_return;   // nothing to address the change to
    // Held weakly across the dialog, which may stay open for long: the controller is tested again
    // before its agents are refreshed.
    QPointer<AppController> agents(controller());
    const QUrl editor = componentUrl(QLatin1String(kEditorDialog));
    auto* dialog = new TeamEditorModel(controller(), team);
    bool saved = false;
    if (team)
        saved = co_await openDialog(editor, dialog);
    else
        saved = co_await openCreateDialog(editor, dialog, QStringLiteral("团队已创建"));
    // A cancelled dialog changed nothing, so the agent list is left as it is.
    if (saved && agents)
        co_await agents->refreshAgents();   // teams are among the agents
}

QCoro::Task<void> TeamsPageModel::removeTeam(QJsonObject team)
{
    const QString id = teamId(team);
    if (!api())
        co_return;
    QString name = shownText(team, QStringLiteral("name"));
    // The question must name what will be deleted, so the id stands in for a missing name.
    if (name.isEmpty())
        name = shownText(id);
    PlatformApi* api = this->api();
    QPointer<AppController> agents(controller());
    // The refresh sits inside the Action, after the delete: if deleteTeam throws, it is skipped.
    // The id is captured by value, so the call does not depend on this coroutine's locals.
    Action call = [api, agents, id]() -> QCoro::Task<void> {
        co_await api->deleteTeam(id);
        if (agents)
            co_await agents->refreshAgents();
    };
    co_await confirmThenRun(id, QStringLiteral("删除团队“") + name + QStringLiteral("”？"),
                            QStringLiteral("团队会话与配置会一并删除，成员助手不受影响。"), std::move(call),
                            QStringLiteral("团队已删除"));
}

// --- the dialog ---------------------------------------------------------------------------------

TeamEditorModel::TeamEditorModel(AppController* controller, std::optional<QJsonObject> team, QObject* parent)
    : EditDialogModel(parent), m_controller(controller), m_team(std::move(team))
{
    // Reads m_team and not the parameter, which was moved from in the initializer list. For a new
    // team the fields stay empty.
    if (m_team) {
        m_name = PageModel::text(*m_team, QStringLiteral("name"));
        m_description = PageModel::text(*m_team, QStringLiteral("description"));
        m_members = memberIdsOf(*m_team);
    }
    // The candidates follow the controller's agent list.
    if (m_controller)
        ui_binding::onParts(m_controller, AppController::AgentsPart, this, &TeamEditorModel::formChanged);
}

QStringList TeamEditorModel::memberIdsOf(const QJsonObject& team)
{
    QStringList out;
    const QJsonValue ids = team.value(QLatin1String("member_ids"));
    // A list wins even when it is empty: "member_ids" [] gives no members, whatever "members"
    // holds. Duplicates keep their first place, so ["a","b","a"] becomes a, b.
    if (ids.isArray()) {
        for (const QJsonValue& id : ids.toArray())
            if (!out.contains(valueText(id)))
                out << valueText(id);
        return out;
    }
    for (const QJsonObject& member : models::objects(team.value(QLatin1String("members")))) {
        const QString id = PageModel::text(member, QStringLiteral("agent_id"));
        if (!id.isEmpty() && !out.contains(id))
            out << id;
    }
    return out;
}

void TeamEditorModel::setName(const QString& v)
{
    // Setting the same value emits nothing, which keeps a two-way binding from the form from going
    // round in circles.
    if (v == m_name)
        return;
    m_name = v;
    emit formChanged();
}

void TeamEditorModel::setDescription(const QString& v)
{
    if (v == m_description)
        return;
    m_description = v;
    emit formChanged();
}

// Built anew on each read from the controller's agents and m_members. Any formChanged, including
// one caused by a changed agent list, therefore makes the form read fresh check marks.
QVariantList TeamEditorModel::candidates() const
{
    QVariantList out;
    if (!m_controller)
        return out;
    const QString self = m_team ? PageModel::text(*m_team, QStringLiteral("team_id")) : QString();
    for (const Agent& agent : m_controller->agents()) {
        // A team is also one of its owner's agents, so without this it would be offered as a
        // member of itself.
        if (!self.isEmpty() && agent.agentId == self)
            continue;
        out << QVariantMap{{QStringLiteral("id"), agent.agentId},
                           {QStringLiteral("name"), PageModel::shownText(agent.name)},
                           {QStringLiteral("status"), agent.running() ? QStringLiteral("运行中") : QStringLiteral("未运行")},
                           {QStringLiteral("checked"), m_members.contains(agent.agentId)},
                           // What the row's check calls.
                           {QStringLiteral("editor"), QVariant::fromValue<QObject*>(const_cast<TeamEditorModel*>(this))}};
    }
    return out;
}

void TeamEditorModel::setMember(const QString& agentId, bool member)
{
    // Setting the state an agent already has is ignored, so an id is not appended twice.
    if (agentId.isEmpty() || member == m_members.contains(agentId))
        return;
    // Order follows the checking: with a, b, c, clearing a and checking it again gives b, c, a.
    if (member)
        m_members << agentId;
    else
        m_members.removeAll(agentId);
    emit formChanged();
}

QCoro::Task<void> TeamEditorModel::submit()
{
    PlatformApi* api = m_controller ? m_controller->api() : nullptr;
    if (!api)
        throw std::runtime_error("no connection");
    setError(QString());   // a new attempt starts without the last one's failure
    // Trimmed only for sending; the fields keep what was typed.
    const QString name = text::trim(m_name);
    const QString description = text::trim(m_description);
    // m_team is dereferenced only in the other branch, where isNew() has shown that it holds a
    // team. Both calls send the full member list, not just the changes.
    if (isNew())
        co_await api->createTeam(name, description, m_members);
    else
        co_await api->updateTeam(TeamsPageModel::teamId(*m_team), name, description, m_members);
}
