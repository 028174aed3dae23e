/*
 * Holds the complete user list from the server and shows the part that matches the search, then
 * runs the account actions picked from a row's menu. A load or a new search text both end in
 * showFiltered, which rebuilds the rows from the full list. A menu choice passes a copy of the
 * row's user object to one coroutine, which checks the id, asks where a confirmation or a password
 * is needed, and hands an API call to a shared runner of the base class.
 */
#include "ui/account/admin_users.h"

#include "core/detached.h"
#include "core/json.h"
#include "core/still_wanted.h"
#include "core/text.h"
#include "data/api.h"

#include <QPointer>

namespace {

const QString kSeparator = QStringLiteral(" · ");

// `text` is only shown; `value` is the word that choose() compares, so a change to it must be made
// in both places.
QVariantMap entry(const QString& text, const QString& value)
{
    return {{QStringLiteral("text"), text}, {QStringLiteral("value"), value}};
}

}  // namespace

// These names are the keys that userRow fills; a name added here needs a value there.
AdminUsersPageModel::AdminUsersPageModel(QObject* parent)
    : PageModel({"title", "subtitle", "initial", "me", "admin", "disabled", "locked", "menu"}, parent)
{
}

void AdminUsersPageModel::setSearch(const QString& search)
{
    // An unchanged text neither rebuilds the rows nor signals.
    if (search == m_search)
        return;
    m_search = search;
    // Comes before the signal, so a handler of searchChanged already finds the matching rows.
    showFiltered();
    emit searchChanged();
}

// Filters from m_users and not from the current rows, so shortening the search brings users back.
void AdminUsersPageModel::showFiltered()
{
    setObjects(filter(m_users, m_search));
}

QCoro::Task<void> AdminUsersPageModel::loadStep()
{
    PlatformApi* api = this->api();
    std::function<QCoro::Task<Commit>()> fetch = [this, api]() -> QCoro::Task<Commit> {
        if (!api)
            throw std::runtime_error("no connection");
        QList<QJsonObject> users = co_await api->adminUsers();
        // The search is read when the commit runs, so text typed during the request applies to the
        // new list.
        co_return [this, users]() {
            m_users = users;
            showFiltered();
        };
    };
    co_await runLoad(std::move(fetch));
}

// --- reading a user ---------------------------------------------------------------------

std::optional<qint64> AdminUsersPageModel::idOf(const QJsonObject& user)
{
    const QJsonValue id = user.value(QStringLiteral("id"));
    // A string such as "12" gives no id, and the actions below then return without doing anything.
    if (!id.isDouble())
        return std::nullopt;
    return qint64(id.toDouble());
}

bool AdminUsersPageModel::isAdmin(const QJsonObject& user)
{
    return text(user, QStringLiteral("role")) == QLatin1String("admin");
}

// False when the user has no numeric id, when there is no controller, or when nobody is signed in.
bool AdminUsersPageModel::isMe(const QJsonObject& user) const
{
    const std::optional<qint64> id = idOf(user);
    const AppController* c = controller();
    return id && c && c->user() && c->user()->id == *id;
}

QString AdminUsersPageModel::initialOf(const QString& username)
{
    if (username.isEmpty())
        return QStringLiteral("?");
    return text::firstGrapheme(username).toUpper();
}

// Only the search text is trimmed, and the match may fall anywhere in a name: "  Li " becomes "li"
// and finds "Alice". The email shown in the row is not searched.
QList<QJsonObject> AdminUsersPageModel::filter(const QList<QJsonObject>& users, const QString& search)
{
    const QString needle = text::trim(search).toLower();
    if (needle.isEmpty())
        return users;
    QList<QJsonObject> out;
    for (const QJsonObject& user : users) {
        if (text(user, QStringLiteral("username")).toLower().contains(needle)
            || text(user, QStringLiteral("display_name")).toLower().contains(needle))
            out << user;
    }
    return out;
}

// Labels name the action, which is the opposite of the present state: a disabled user gets "启用账号".
// The unlock entry appears only for a locked login, and the signed-in user's own row has no delete
// entry.
QVariantList AdminUsersPageModel::menuOf(const QJsonObject& user, bool me)
{
    QVariantList menu;
    menu << entry(isAdmin(user) ? QStringLiteral("取消管理员") : QStringLiteral("设为管理员"), QStringLiteral("role"));
    menu << entry(flag(user, QStringLiteral("disabled")) ? QStringLiteral("启用账号") : QStringLiteral("禁用账号"),
                  QStringLiteral("disabled"));
    menu << entry(QStringLiteral("重置密码"), QStringLiteral("reset"));
    if (flag(user, QStringLiteral("login_locked")))
        menu << entry(QStringLiteral("解除登录锁定"), QStringLiteral("unlock"));
    if (!me)
        menu << entry(QStringLiteral("删除用户"), QStringLiteral("delete"));
    return menu;
}

QVariantMap AdminUsersPageModel::userRow(const QJsonObject& user, bool me)
{
    const QString name = shownText(user, QStringLiteral("username"));
    QStringList subtitle;
    // Empty parts are skipped before joining, so a user with only an email gets no stray
    // separator.
    for (const char* key : {"display_name", "email"}) {
        const QString part = shownText(user, QString::fromLatin1(key));
        if (!part.isEmpty())
            subtitle << part;
    }
    QVariantMap row{{QStringLiteral("title"), name},
                    {QStringLiteral("subtitle"), subtitle.join(kSeparator)},
                    {QStringLiteral("initial"), initialOf(name)},
                    {QStringLiteral("me"), me},
                    {QStringLiteral("admin"), isAdmin(user)},
                    {QStringLiteral("disabled"), flag(user, QStringLiteral("disabled"))},
                    {QStringLiteral("locked"), flag(user, QStringLiteral("login_locked"))},
                    {QStringLiteral("menu"), menuOf(user, me)}};
    // The same text form of the id that toggleRole and removeUser pass to confirmThenRun. A user
    // without a numeric id gets a row without a key.
    if (const std::optional<qint64> id = idOf(user))
        row.insert(QStringLiteral("key"), QString::number(*id));
    return row;
}

// --- actions ------------------------------------------------------------------------------

void AdminUsersPageModel::choose(int row, const QString& value)
{
    // A copy, passed on by value: the detached coroutines outlast this call, and a load may
    // replace the list while they wait. An unknown `value` starts nothing.
    const QJsonObject user = objectAt(row);
    if (value == QLatin1String("role"))
        runDetached(toggleRole(user));
    else if (value == QLatin1String("disabled"))
        runDetached(toggleDisabled(user));
    else if (value == QLatin1String("reset"))
        runDetached(resetPassword(user));
    else if (value == QLatin1String("unlock"))
        runDetached(unlock(user));
    else if (value == QLatin1String("delete"))
        runDetached(removeUser(user));
}

QCoro::Task<std::optional<QString>> AdminUsersPageModel::askPassword(QString title, QString label)
{
    if (!shown() || !services())
        co_return std::nullopt;
    const StillWanted wanted(liveness());
    common::InputRequest request;
    request.title = title;
    request.label = label;
    request.obscured = true;
    // The password as typed: spaces at its ends belong to it.
    std::optional<QString> answer = co_await services()->askText(request);
    // Blankness only decides on refusal; the answer itself goes back unchanged. " secret " keeps
    // both spaces, while "   " counts as no answer.
    if (!wanted || !answer || text::isBlank(*answer))
        co_return std::nullopt;
    co_return answer;
}

QCoro::Task<void> AdminUsersPageModel::toggleRole(QJsonObject user)
{
    const std::optional<qint64> id = idOf(user);
    if (!id || !api())
        co_return;
    // Read once from the chosen user object, so the question, the message and the role sent all
    // agree. An admin is sent "user", anyone else "admin".
    const bool admin = isAdmin(user);
    const QString title = admin ? QStringLiteral("取消该用户的管理员身份？") : QStringLiteral("把该用户设为管理员？");
    const QString message = admin ? QStringLiteral("该用户将失去后台管理权限。") : QStringLiteral("管理员可访问全部后台功能。");
    PlatformApi* api = this->api();
    const QString role = admin ? QStringLiteral("user") : QStringLiteral("admin");
    const json::Ordered change = json::Ordered::object({{QStringLiteral("role"), role}});
    // Captures copies, not references to the locals, and carries only the one field to be changed.
    Action call = [api, id = *id, change]() -> QCoro::Task<void> { co_await api->patchUser(id, change); };
    co_await confirmThenRun(QString::number(*id), title, message, QStringLiteral("确认"), std::move(call),
                            QStringLiteral("角色已更新"));
}

// Unlike the role change, this runs without a confirmation.
QCoro::Task<void> AdminUsersPageModel::toggleDisabled(QJsonObject user)
{
    const std::optional<qint64> id = idOf(user);
    if (!id || !api())
        co_return;
    const bool disabled = flag(user, QStringLiteral("disabled"));
    PlatformApi* api = this->api();
    const json::Ordered change = json::Ordered::object({{QStringLiteral("disabled"), !disabled}});
    Action call = [api, id = *id, change]() -> QCoro::Task<void> { co_await api->patchUser(id, change); };
    // `disabled` is the state before the change, so true means the account has just been enabled.
    co_await runAction(std::move(call), disabled ? QStringLiteral("已启用") : QStringLiteral("已禁用"));
}

QCoro::Task<void> AdminUsersPageModel::resetPassword(QJsonObject user)
{
    const std::optional<qint64> id = idOf(user);
    if (!id || !api())
        co_return;
    const std::optional<QString> password = co_await askPassword(QStringLiteral("重置密码"), QStringLiteral("新密码"));
    if (!password)
        co_return;
    PlatformApi* api = this->api();
    Action call = [api, id = *id, password = *password]() -> QCoro::Task<void> {
        co_await api->resetUserPassword(id, password);
    };
    // No reload is needed, as nothing in the row depends on the password.
    co_await runWithoutReload(std::move(call), QStringLiteral("密码已重置"));
}

QCoro::Task<void> AdminUsersPageModel::unlock(QJsonObject user)
{
    const std::optional<qint64> id = idOf(user);
    if (!id || !api())
        co_return;
    PlatformApi* api = this->api();
    Action call = [api, id = *id]() -> QCoro::Task<void> { co_await api->unlockUser(id); };
    co_await runWithoutReload(std::move(call), QStringLiteral("已解除登录锁定"));
}

QCoro::Task<void> AdminUsersPageModel::removeUser(QJsonObject user)
{
    const std::optional<qint64> id = idOf(user);
    if (!id || !api())
        co_return;
    const QString title = QStringLiteral("删除用户“") + shownText(user, QStringLiteral("username")) + QStringLiteral("”？");
    PlatformApi* api = this->api();
    Action call = [api, id = *id]() -> QCoro::Task<void> { co_await api->deleteUser(id); };
    co_await confirmThenRun(QString::number(*id), title, QStringLiteral("该操作不可恢复。"), std::move(call),
                            QStringLiteral("用户已删除"));
}

// Asks for the name, then for the password; giving up at either prompt ends here before any
// request is made.
QCoro::Task<void> AdminUsersPageModel::createUser()
{
    common::InputRequest ask;
    ask.title = QStringLiteral("新建用户");
    ask.label = QStringLiteral("用户名");
    const std::optional<QString> name = co_await promptValue(ask);
    if (!name)
        co_return;
    const std::optional<QString> password = co_await askPassword(QStringLiteral("初始密码"), QStringLiteral("密码"));
    if (!password)
        co_return;
    PlatformApi* api = this->api();
    Action call = [api, name = *name, password = *password]() -> QCoro::Task<void> {
        co_await api->createUser(name, password);
    };
    co_await runAction(std::move(call), QStringLiteral("用户已创建"));
}
