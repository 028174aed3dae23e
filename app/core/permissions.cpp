/*
 * Decides which permissions a profile has and which sidebar entries it may open. The admin role
 * passes every check of permission keys; other profiles need the key in their own list. navAllowed
 * tries two special entries first, then the table, and lets an entry found in neither through.
 */
#include "core/permissions.h"

#include <QHash>

namespace permissions {

namespace {
// Each row lists alternatives, one of which is enough. Entry keys use hyphens where permission
// keys use underscores, as in "token-usage" and "token_usage".
const QHash<QString, QStringList>& table()
{
    static const QHash<QString, QStringList> t = {
        {QStringLiteral("experts"), {QStringLiteral("experts")}},
        {QStringLiteral("tasks"), {QStringLiteral("tasks")}},
        {QStringLiteral("token-usage"), {QStringLiteral("token_usage")}},
        {QStringLiteral("personalization"),
         {QStringLiteral("skills"), QStringLiteral("subagents"), QStringLiteral("tools"),
          QStringLiteral("agent_plugins"), QStringLiteral("mbti"), QStringLiteral("memory")}},
        {QStringLiteral("channels"), {QStringLiteral("channels")}},
        {QStringLiteral("connectors"), {QStringLiteral("connectors")}},
        {QStringLiteral("skill-packages"), {QStringLiteral("skill_packages")}},
        {QStringLiteral("knowledge-bases"), {QStringLiteral("knowledge_bases"), QStringLiteral("knowledge_settings")}},
        {QStringLiteral("workbench"), {QStringLiteral("browser"), QStringLiteral("terminal")}},
        {QStringLiteral("remote-desktop"), {QStringLiteral("desktop"), QStringLiteral("mobile")}},
        {QStringLiteral("remote-phone"), {QStringLiteral("mobile")}},
        {QStringLiteral("admin-users"), {QStringLiteral("users"), QStringLiteral("sso")}},
        {QStringLiteral("models"),
         {QStringLiteral("providers"), QStringLiteral("ollama_models"), QStringLiteral("onnx_models"),
          QStringLiteral("voice"), QStringLiteral("search")}},
        {QStringLiteral("admin-storage"), {QStringLiteral("storage_backends")}},
        {QStringLiteral("admin-plugins"), {QStringLiteral("plugins")}},
        {QStringLiteral("admin-security"), {QStringLiteral("security"), QStringLiteral("admin_console")}},
        {QStringLiteral("admin-advanced"),
         {QStringLiteral("update"), QStringLiteral("envs"), QStringLiteral("tls"), QStringLiteral("observability"),
          QStringLiteral("backup"), QStringLiteral("captcha")}},
    };
    return t;
}

bool isAdmin(const UserProfile& profile)
{
    return profile.role == QLatin1String("admin");
}
}  // namespace

bool userCan(const UserProfile& profile, const QString& permission)
{
    return isAdmin(profile) || profile.permissions.contains(permission);
}

bool userCanAny(const UserProfile& profile, const QStringList& permissionKeys)
{
    if (isAdmin(profile))
        return true;
    // With an empty list the loop never runs, so only an admin passes.
    for (const QString& key : permissionKeys) {
        if (profile.permissions.contains(key))
            return true;
    }
    return false;
}

// An empty result does not mean that the entry is open: "acp" and "user-runtime" have no row
// either, yet navAllowed restricts both.
QStringList navPermissions(const QString& entryKey)
{
    return table().value(entryKey);
}

bool navAllowed(const UserProfile& profile, const QString& entryKey)
{
    if (entryKey == QLatin1String("acp"))
        return isAdmin(profile);
    // Being an admin satisfies userCan but not the first condition, so an admin who is not the
    // workspace owner is refused.
    if (entryKey == QLatin1String("user-runtime"))
        return profile.workspaceOwner && userCan(profile, QStringLiteral("user_runtime"));
    // Looking up the row itself keeps a missing row, which allows the entry, apart from an empty
    // one, which would admit admins only.
    const auto it = table().constFind(entryKey);
    if (it != table().constEnd())
        return userCanAny(profile, *it);
    // "chat" and "bridge" end here. A new entry that needs a permission must get a row in the
    // table, or everyone may open it.
    return true;
}

}  // namespace permissions
