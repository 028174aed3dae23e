/*
 * Lists one agent's scheduled tasks and sends changes to them to the platform API. A load goes
 * through fetchRows, which turns the answer into objects that taskRow formats into display texts.
 * Actions take a copy of the task's object, derive its request path with pathOf and stop quietly
 * when there is none. The time zone is asked for separately and shared through m_timezone: rows
 * format their last-run time with it and the editor receives it.
 */
#include "ui/workbench/tasks_page.h"

#include "core/detached.h"
#include "core/server_time.h"
#include "core/still_wanted.h"
#include "data/api.h"
#include "data/models.h"
#include "ui/workbench/task_editor.h"

#include <QPointer>

namespace {
const char kEditorDialog[] = "TaskEditor";
// The card shows at most four lines of the prompt; the safe-text filter
// refuses longer texts whole, so only what fits is offered to it.
constexpr qsizetype kPromptShown = 300;
}  // namespace

const QString TasksPageModel::kUnknownZone = QStringLiteral("服务器时区");

// These names match the keys that taskRow fills. Its extra "key" entry is not among them, and a
// task without an id lacks it.
TasksPageModel::TasksPageModel(QObject* parent)
    : PageModel({"title", "prompt", "schedule", "enabled", "result", "failure"}, parent)
{
}

// The empty result for no agent is what callers test before building any request, so no path with
// an empty agent part is formed.
QString TasksPageModel::collectionPath(const QString& agentId)
{
    return agentId.isEmpty() ? QString() : PlatformApi::agentPath(agentId, QStringLiteral("/cron"));
}

std::optional<QString> TasksPageModel::taskPath(const QString& collection, const QJsonObject& task)
{
    const QString id = text(task, QStringLiteral("id"));
    if (id.isEmpty() || collection.isEmpty())
        return std::nullopt;
    // The id is encoded as one segment, so a slash inside it cannot add a level to the path. With
    // collection "/agents/a1/cron" and id "t7" this gives "/agents/a1/cron/t7".
    return collection + u'/' + PlatformApi::pathSegment(id);
}

QString TasksPageModel::statusText(const QString& status)
{
    if (status == QLatin1String("success") || status == QLatin1String("ok"))
        return QStringLiteral("成功");
    if (status == QLatin1String("error") || status == QLatin1String("failed"))
        return QStringLiteral("失败");
    if (status == QLatin1String("running"))
        return QStringLiteral("执行中");
    // An unknown status passes through unchanged, so a state the server adds later still shows up
    // in the row.
    return status;
}

QVariantMap TasksPageModel::taskRow(const QJsonObject& task, const QString& zone)
{
    QString title = shownText(models::textOf(task.value(QLatin1String("name"))));
    if (title.isEmpty())
        title = QStringLiteral("定时任务");
    const bool enabled = flag(task, QStringLiteral("enabled"));
    // A task with trigger "daily" that is switched on reads "计划：daily · 已启用".
    const QString schedule = QStringLiteral("计划：") + shownText(task, QStringLiteral("trigger")) + QStringLiteral(" · ")
                             + (enabled ? QStringLiteral("已启用") : QStringLiteral("已暂停"));
    QString result;
    // The run time is only looked at inside this branch: a task with "last_run_at" but no
    // "last_status" gets an empty result line.
    if (task.contains(QLatin1String("last_status"))) {
        result = QStringLiteral("最近结果：") + shownText(statusText(text(task, QStringLiteral("last_status"))));
        if (task.contains(QLatin1String("last_run_at"))) {
            // A time that is not a number is shown as none ("—").
            const QJsonValue at = task.value(QLatin1String("last_run_at"));
            const std::optional<double> seconds = at.isDouble() ? std::optional<double>(at.toDouble()) : std::nullopt;
            result += QStringLiteral(" · ") + server_time::formatServerTime(seconds, zone);
        }
    }
    const QString lastError = shownText(models::textOf(task.value(QLatin1String("last_error"))));
    QVariantMap row{{QStringLiteral("title"), title},
                    {QStringLiteral("prompt"),
                     shownText(models::textOf(task.value(QLatin1String("prompt"))).left(kPromptShown))},
                    {QStringLiteral("schedule"), schedule},
                    {QStringLiteral("enabled"), enabled},
                    {QStringLiteral("result"), result},
                    {QStringLiteral("failure"), lastError.isEmpty() ? QString() : QStringLiteral("最近错误：") + lastError}};
    const QString id = text(task, QStringLiteral("id"));
    // The key is left out, not set to an empty text, so that several tasks without an id do not
    // share one key.
    if (!id.isEmpty())
        row.insert(QStringLiteral("key"), id);
    return row;
}

// --- loading ------------------------------------------------------------------------------

QCoro::Task<QList<QJsonObject>> TasksPageModel::fetchRows()
{
    if (!m_zoneAsked) {
        // Once, beside the first load, without waiting for it.
        m_zoneAsked = true;
        // The flag is set before this call, so a reload that comes while the zone request is still
        // under way does not start a second one.
        runDetached(loadZone());
    }
    PlatformApi* api = this->api();
    const QString root = collectionPath(agentId());
    // Throwing makes the load fail, where an empty list would look like an agent that has no
    // tasks.
    if (!api || root.isEmpty())
        throw std::runtime_error("no agent selected");
    co_return models::objects(co_await api->request(QStringLiteral("GET"), root));
}

QCoro::Task<void> TasksPageModel::loadZone()
{
    PlatformApi* api = this->api();
    if (!api)
        co_return;
    // Taken before the request, because the page can go away while the answer is awaited. It is
    // tested first afterwards, before m_timezone is read or written.
    const StillWanted wanted(liveness());
    QJsonValue answer;
    try {
        answer = co_await api->request(QStringLiteral("GET"), QStringLiteral("/settings/timezone"));
    } catch (...) {
        co_return;   // the header keeps "服务器时区"
    }
    if (!wanted || !answer.isObject() || !answer.toObject().contains(QLatin1String("timezone")))
        co_return;
    const QString zone = text(answer.toObject(), QStringLiteral("timezone"));
    // Without a change there is nothing to announce, and the rows need not be formatted again.
    if (zone == m_timezone)
        co_return;
    m_timezone = zone;
    emit timezoneChanged();
    refreshRows();   // last-run times follow the zone
}

// --- actions ---------------------------------------------------------------------------------

std::optional<QString> TasksPageModel::pathOf(const QJsonObject& task)
{
    const QString root = collectionPath(agentId());
    // The agent is checked first, so identified() is asked about the id only when a collection
    // exists.
    if (root.isEmpty() || !identified(text(task, QStringLiteral("id"))))
        return std::nullopt;
    return taskPath(root, task);
}

// The task comes by value because setEnabled passes a temporary and runs this detached. A
// reference would dangle once the coroutine suspends.
QCoro::Task<void> TasksPageModel::toggle(QJsonObject task, bool enabled)
{
    const std::optional<QString> path = pathOf(task);
    if (!path || !api())
        co_return;
    PlatformApi* api = this->api();
    // The captures live in the closure and not in the coroutine's frame, so the Action must
    // outlive the request it starts. This holds for the Actions in run and removeTask too.
    Action call = [api, path = *path, enabled]() -> QCoro::Task<void> {
        PlatformApi::RequestArgs args;
        // Only "enabled" is sent, so the request carries no stale copy of the task's other fields.
        args.body = json::Ordered::object({{QStringLiteral("enabled"), enabled}});
        co_await api->request(QStringLiteral("PATCH"), path, std::move(args));
    };
    co_await runAction(std::move(call));
}

QCoro::Task<void> TasksPageModel::run(QJsonObject task)
{
    const std::optional<QString> path = pathOf(task);
    if (!path || !api())
        co_return;
    PlatformApi* api = this->api();
    // The task's own path is extended, for example to "/agents/a1/cron/t7/run-now". The request is
    // made when the Action is called, not here.
    Action call = [api, path = *path]() -> QCoro::Task<void> {
        co_await api->request(QStringLiteral("POST"), path + QStringLiteral("/run-now"));
    };
    co_await confirmThenRun(*path, QStringLiteral("立即执行任务？"),
                            QStringLiteral("将使用该助手的模型开始一次任务，可能消耗模型额度。"), QStringLiteral("执行"),
                            std::move(call), QStringLiteral("任务已提交"));
}

QCoro::Task<void> TasksPageModel::removeTask(QJsonObject task)
{
    const std::optional<QString> path = pathOf(task);
    if (!path || !api())
        co_return;
    PlatformApi* api = this->api();
    Action call = [api, path = *path]() -> QCoro::Task<void> {
        co_await api->request(QStringLiteral("DELETE"), path);
    };
    co_await confirmThenRun(*path, QStringLiteral("删除任务？"), QStringLiteral("删除后将不再按此计划执行。"), std::move(call));
}

// Serves both editing and creating: no task means a new one, and the choice decides which dialog
// call is used below.
QCoro::Task<void> TasksPageModel::editTask(std::optional<QJsonObject> task)
{
    const QString root = collectionPath(agentId());
    if (root.isEmpty() || !controller() || !shown())
        co_return;
    if (task && !pathOf(*task))
        co_return;   // an existing task without an id has no path to change
    // The editor gets the collection path, not the task's own, and the zone as known at this
    // moment, which is kUnknownZone until loadZone has succeeded.
    auto* dialog = new TaskEditorModel(controller(), root, m_timezone, task);
    // Detached, so that opening the dialog does not wait for the options to arrive.
    runDetached(dialog->loadOptions());
    const QUrl editor = componentUrl(QLatin1String(kEditorDialog));
    bool saved = false;
    if (task)
        saved = co_await openDialog(editor, dialog);
    else
        saved = co_await openCreateDialog(editor, dialog, QStringLiteral("任务已创建"));
    // openDialog reloads after a save; a cancel reloads too.
    if (!saved && shown())
        co_await reload();
}
