/*
 * Formats skill packages as list rows and runs the create, rename and delete dialogs. Each
 * operation first asks the user, then hands PageModel's helpers an Action holding the API call,
 * together with the message for success. Without a connection each operation ends before it asks
 * anything.
 */
#include "ui/workbench/skill_packages_page.h"

#include "data/api.h"

SkillPackagesPageModel::SkillPackagesPageModel(QObject* parent)
    : PageModel({"title", "subtitle", "writable"}, parent)
{
}

QString SkillPackagesPageModel::displayName(const QJsonObject& package)
{
    // Only a missing or null name falls back to the id: a null name with id "p1" shows "p1", while
    // an empty name stays empty.
    if (package.contains(QLatin1String("name")) && !package.value(QLatin1String("name")).isNull())
        return text(package, QStringLiteral("name"));
    return text(package, QStringLiteral("id"));
}

QVariantMap SkillPackagesPageModel::packageRow(const QJsonObject& package)
{
    // A package with skill_count 3, no description and no creator reads "3 个技能 · 创建者 —"; an absent
    // count is shown as 0.
    QString count = text(package, QStringLiteral("skill_count"));
    if (count.isEmpty())
        count = QStringLiteral("0");
    QString subtitle = shownText(count) + QStringLiteral(" 个技能");
    const QString description = shownText(package, QStringLiteral("description"));
    if (!description.isEmpty())
        subtitle += QStringLiteral(" · ") + description;
    QString creator = shownText(package, QStringLiteral("creator_username"));
    if (creator.isEmpty())
        creator = QStringLiteral("—");
    subtitle += QStringLiteral(" · 创建者 ") + creator;
    // The title and subtitle are made for display with shownText(), but the key keeps the id as
    // plain text.
    return {
        {QStringLiteral("title"), shownText(displayName(package))},
        {QStringLiteral("subtitle"), subtitle},
        {QStringLiteral("writable"), flag(package, QStringLiteral("can_write"))},
        {QStringLiteral("key"), text(package, QStringLiteral("id"))},
    };
}

QCoro::Task<QList<QJsonObject>> SkillPackagesPageModel::fetchRows()
{
    co_return co_await api()->skillPackages();
}

QCoro::Task<void> SkillPackagesPageModel::createPackage()
{
    if (!api())
        co_return;
    // Cancelling the description still creates the package, without one.
    const std::optional<NamedText> asked =
        co_await promptNameAndDescription(QStringLiteral("新建技能包"), QStringLiteral("技能包名称"));
    if (!asked)
        co_return;
    PlatformApi* api = this->api();
    // A coroutine lambda reads its captures from the closure, not from its own frame, so the
    // Action must stay alive until the task it returned has finished.
    Action call = [api, n = asked->name, d = asked->description]() -> QCoro::Task<void> {
        co_await api->createSkillPackage(n, d);
    };
    co_await runAction(std::move(call), QStringLiteral("技能包已创建"));
}

// The package is taken by value: the coroutine is suspended while the prompt is open, and a
// reference to the caller's temporary would dangle by then.
QCoro::Task<void> SkillPackagesPageModel::renamePackage(QJsonObject package)
{
    const QString id = text(package, QStringLiteral("id"));
    if (!api() || !identified(id))
        co_return;
    common::InputRequest request;
    request.title = QStringLiteral("重命名技能包");
    request.initial = displayName(package);
    request.label = QStringLiteral("名称");
    // The connection is looked up when the name arrives, not when the prompt opens, so the call
    // uses the one current at that moment.
    AnswerCall callFor = [this, id](const QString& name) -> Action {
        PlatformApi* api = this->api();
        return [api, id, name]() -> QCoro::Task<void> { co_await api->updateSkillPackage(id, name); };
    };
    co_await promptThenRun(request, std::move(callFor), QStringLiteral("名称已更新"));
}

QCoro::Task<void> SkillPackagesPageModel::removePackage(QJsonObject package)
{
    const QString id = text(package, QStringLiteral("id"));
    if (!api())
        co_return;
    // The question uses the same name as the row, so a package without a name is confirmed by its
    // id.
    const QString title = QStringLiteral("删除技能包“") + shownText(displayName(package)) + QStringLiteral("”？");
    PlatformApi* api = this->api();
    Action call = [api, id]() -> QCoro::Task<void> { co_await api->deleteSkillPackage(id); };
    co_await confirmThenRun(id, title, QStringLiteral("包内技能会一并删除，已挂载的助手需要重新挂载。"), std::move(call),
                            QStringLiteral("技能包已删除"));
}
