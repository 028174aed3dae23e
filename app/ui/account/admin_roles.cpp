/*
 * Keeps the loaded roles as rows and works out the selected role's detail from them, then saves,
 * deletes or creates roles through the server API. A load fetches the roles and the permission
 * catalogue and puts both in place in one commit. The selection is held as an id text, not as a
 * row, so it survives a load that reorders the roles, and each detail getter looks the role up
 * again by that id. Chip switches change only the role objects held here; saveRole sends the key
 * list and reloads.
 */
#include "ui/account/admin_roles.h"

#include "core/json.h"
#include "core/still_wanted.h"
#include "data/api.h"

#include <QJsonArray>
#include <QPointer>

#include <memory>

namespace {

const QString kId = QStringLiteral("user_role_id");
const QString kName = QStringLiteral("user_role_name");
const QString kPermissions = QStringLiteral("permissions");
const QString kOther = QStringLiteral("其他");

// Selection, row highlight and API calls share this one text form of the id, so they compare and
// address the same value.
QString roleId(const QJsonObject& role)
{
    return PageModel::text(role, kId);
}

}  // namespace

AdminRolesPageModel::AdminRolesPageModel(QObject* parent)
    : PageModel({"title", "subtitle", "selected"}, parent)
{
    // The detail properties notify through detailChanged only. Without this link a load or a chip
    // switch would leave their bindings stale, since neither emits that signal itself.
    connect(this, &PageModel::stateChanged, this, &AdminRolesPageModel::detailChanged);
}

// The fetch only awaits and returns a closure; that closure alone writes members. If either
// request throws, no closure exists, so the old roles and the old catalogue stay together.
QCoro::Task<void> AdminRolesPageModel::loadStep()
{
    PlatformApi* api = this->api();
    std::function<QCoro::Task<Commit>()> fetch = [this, api]() -> QCoro::Task<Commit> {
        // Thrown inside the fetch, so a missing connection takes the same path as a failed
        // request.
        if (!api)
            throw std::runtime_error("no connection");
        QList<QJsonObject> roles = co_await api->userRoles();
        QList<QJsonObject> catalogue = co_await api->permissionCatalog();
        co_return [this, roles, catalogue]() {
            m_catalogue = catalogue;
            // Selects the first role only when nothing is selected. It has to come before
            // setObjects, because formatRow reads m_selectedId for the highlight.
            if (!m_selectedId && !roles.isEmpty())
                m_selectedId = roleId(roles.first());
            setObjects(roles);
        };
    };
    co_await runLoad(std::move(fetch));
}

// --- reading ------------------------------------------------------------------------------

QStringList AdminRolesPageModel::permissionsOf(const QJsonObject& role)
{
    QStringList keys;
    const QJsonArray list = role.value(kPermissions).toArray();
    // Numbers and booleans become texts; null, arrays and objects are dropped: ["chat", true,
    // null] gives "chat", "true".
    for (const QJsonValue& key : list) {
        if (key.isString())
            keys << key.toString();
        else if (key.isDouble())
            keys << json::numberText(key);
        else if (key.isBool())
            keys << (key.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    }
    return keys;
}

// Either ground is enough. Only the exact string "admin" counts as a system role here, so a role
// with another system_role stays editable unless it is flagged immutable.
bool AdminRolesPageModel::isReadOnly(const QJsonObject& role)
{
    return flag(role, QStringLiteral("immutable")) || role.value(QStringLiteral("system_role")) == QJsonValue(QStringLiteral("admin"));
}

QVariantMap AdminRolesPageModel::roleRow(const QJsonObject& role, const std::optional<QString>& selectedId)
{
    const QJsonValue system = role.value(QStringLiteral("system_role"));
    QString subtitle = QString::number(role.value(kPermissions).toArray().size()) + QStringLiteral(" 项权限");
    // Whatever the value, a system_role that is present and not null adds the suffix: three
    // permissions then read "3 项权限 · 系统".
    if (!system.isUndefined() && !system.isNull())
        subtitle += QStringLiteral(" · 系统");
    return {{QStringLiteral("title"), shownText(role, kName)},
            {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("selected"), selectedId && *selectedId == roleId(role)}};
}

QString AdminRolesPageModel::headingOf(const QString& category)
{
    if (category == QLatin1String("nav"))
        return QStringLiteral("导航可见性");
    if (category == QLatin1String("action"))
        return QStringLiteral("操作权限");
    return shownText(category);
}

// The hash has no order of its own, so `order` records each category when it first appears: nav,
// action, nav gives two groups, the first holding entries one and three. A granted key that the
// catalogue lacks gets no chip here but stays in the role's own list.
QVariantList AdminRolesPageModel::groupsOf(const QList<QJsonObject>& catalogue, const QStringList& granted)
{
    QStringList order;
    QHash<QString, QVariantList> entries;
    for (const QJsonObject& permission : catalogue) {
        QString category = text(permission, QStringLiteral("category"));
        if (category.isEmpty())
            category = kOther;
        const QString key = text(permission, QStringLiteral("key"));
        QString label = shownText(permission, QStringLiteral("label"));
        if (label.isEmpty())
            label = shownText(key);
        // Must be tested before entries[category] below, which inserts the category.
        if (!entries.contains(category))
            order << category;
        entries[category] << QVariantMap{{QStringLiteral("key"), key},
                                         {QStringLiteral("label"), label},
                                         {QStringLiteral("checked"), granted.contains(key)}};
    }
    QVariantList groups;
    for (const QString& category : order)
        groups << QVariantMap{{QStringLiteral("heading"), headingOf(category)},
                              {QStringLiteral("entries"), entries.value(category)}};
    return groups;
}

std::optional<QJsonObject> AdminRolesPageModel::selected() const
{
    if (!m_selectedId)
        return std::nullopt;
    for (const QJsonObject& role : objects())
        if (roleId(role) == *m_selectedId)
            return role;
    return std::nullopt;
}

QString AdminRolesPageModel::selectedName() const
{
    return shownText(selected().value_or(QJsonObject()), kName);
}

QString AdminRolesPageModel::description() const
{
    return shownText(selected().value_or(QJsonObject()), QStringLiteral("description"));
}

// An empty string counts as a description here; only a missing or null value does not.
bool AdminRolesPageModel::hasDescription() const
{
    const QJsonValue value = selected().value_or(QJsonObject()).value(QStringLiteral("description"));
    return !value.isUndefined() && !value.isNull();
}

// No selection counts as read-only. setPermission relies on this when it dereferences m_selectedId
// after the check.
bool AdminRolesPageModel::readOnly() const
{
    const std::optional<QJsonObject> role = selected();
    return !role || isReadOnly(*role);
}

bool AdminRolesPageModel::deletable() const
{
    const std::optional<QJsonObject> role = selected();
    return role && flag(*role, QStringLiteral("deletable"));
}

QVariantList AdminRolesPageModel::groups() const
{
    const std::optional<QJsonObject> role = selected();
    if (!role)
        return {};
    return groupsOf(m_catalogue, permissionsOf(*role));
}

// --- selection and edits --------------------------------------------------------------------

void AdminRolesPageModel::setSelectedId(std::optional<QString> id)
{
    m_selectedId = std::move(id);
    refreshRows();   // the highlight; also announces the detail
}

void AdminRolesPageModel::select(int row)
{
    if (row < 0 || row >= count())
        return;
    setSelectedId(roleId(objectAt(row)));
}

void AdminRolesPageModel::setPermission(const QString& key, bool on)
{
    if (readOnly())
        return;
    // Edits a copy of the list and hands it back whole, so that rows and detail are both derived
    // again from the changed role.
    QList<QJsonObject> roles = objects();
    for (QJsonObject& role : roles) {
        if (roleId(role) != *m_selectedId)
            continue;
        QStringList keys = permissionsOf(role);
        if (on && !keys.contains(key))
            keys << key;
        else if (!on)
            keys.removeOne(key);
        // The array is written back as texts, so a boolean true among the keys becomes "true".
        role.insert(kPermissions, QJsonArray::fromStringList(keys));
        break;
    }
    setObjects(std::move(roles));
}

// --- actions ------------------------------------------------------------------------------

QCoro::Task<void> AdminRolesPageModel::saveRole(QStringList keys)
{
    const std::optional<QJsonObject> role = selected();
    if (!role || isReadOnly(*role) || !services() || !api() || !shown())
        co_return;
    // Taken before the first await, since the selection may change while the call runs.
    const QString id = roleId(*role);
    m_saving = true;
    emit detailChanged();
    const StillWanted wanted(liveness());
    PlatformApi* api = this->api();
    Action call = [api, id, keys]() -> QCoro::Task<void> { co_await api->updateUserRole(id, keys); };
    co_await common::runUi(*services(), liveness(), std::move(call), QStringLiteral("权限已保存"));
    if (!wanted)
        co_return;
    // Also after a failure: the chips return to what the server holds.
    co_await reload();
    if (!wanted)
        co_return;
    // Cleared only after the reload, so saving() covers both the call and the return to the
    // server's state.
    m_saving = false;
    emit detailChanged();
}

QCoro::Task<void> AdminRolesPageModel::removeRole()
{
    const std::optional<QJsonObject> role = selected();
    if (!role || !services() || !api())
        co_return;
    const QString id = roleId(*role);
    QString name = shownText(*role, kName);
    if (name.isEmpty())
        name = shownText(id);
    // Tested again here because deletable() only informs the view; the refusal comes before any
    // question is asked.
    if (!flag(*role, QStringLiteral("deletable"))) {
        services()->showSnackBar(QStringLiteral("系统内置角色不可删除"), common::kSnackBarDefaultMs);
        co_return;
    }
    PlatformApi* api = this->api();
    const StillWanted wanted(liveness());
    Action call = [this, api, id, wanted]() -> QCoro::Task<void> {
        co_await api->deleteUserRole(id);
        // Reached only when the deletion did not throw, so a failed one keeps the selection.
        if (wanted)
            setSelectedId(std::nullopt);   // the reload selects the first remaining role
    };
    co_await confirmThenRun(id, QStringLiteral("删除角色“") + name + QStringLiteral("”？"),
                            QStringLiteral("使用该角色的用户需要重新分配。"), std::move(call), QStringLiteral("角色已删除"));
}

QCoro::Task<void> AdminRolesPageModel::createRole()
{
    if (!api())
        co_return;
    common::InputRequest ask;
    ask.title = QStringLiteral("新建角色模板");
    ask.label = QStringLiteral("角色名称");
    const std::optional<QString> name = co_await promptValue(ask);
    if (!name)
        co_return;
    PlatformApi* api = this->api();
    // Shared between the action, which is moved away, and this coroutine, which reads the new id
    // afterwards. It stays empty if the creation throws, and the selection is then left alone.
    auto created = std::make_shared<std::optional<QString>>();
    Action call = [api, name = *name, created]() -> QCoro::Task<void> {
        const QJsonObject role = co_await api->createUserRole(name);
        *created = roleId(role);
    };
    const StillWanted wanted(liveness());
    co_await runAction(std::move(call), QStringLiteral("角色已创建"));
    if (wanted && *created)
        setSelectedId(**created);
}
