/*
 * Decides from a user's role and permission keys which sidebar entries are listed and which native
 * destinations may open. Sidebar entries go through a table that maps an entry to permissions, any
 * one of which is enough, with two entries ruled separately. Destinations have their own rule map,
 * which partly reuses the sidebar's decisions. The two differ on names they do not know: an
 * unlisted sidebar entry is allowed, an unlisted destination is refused.
 */
#include "state/permissions.h"

#include <QHash>

#include <functional>

namespace permissions {

namespace {
// Maps a sidebar entry to the permission keys that open it. It is built on the first call and
// shared afterwards. An entry left out is open to every profile unless navAllowed() rules on it
// separately, so a new restricted entry needs a row here.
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
    // The match is exact and case-sensitive.
    return profile.role == QLatin1String("admin");
}
}  // namespace

bool userCan(const UserProfile& profile, const QString& permission)
{
    return isAdmin(profile) || profile.permissions.contains(permission);
}

// One held key is enough. An empty list admits an admin and refuses everyone else.
bool userCanAny(const UserProfile& profile, const QStringList& permissionKeys)
{
    if (isAdmin(profile))
        return true;
    for (const QString& key : permissionKeys) {
        if (profile.permissions.contains(key))
            return true;
    }
    return false;
}

QStringList navPermissions(const QString& entryKey)
{
    // An entry without a row gives an empty list. That does not mean it is unrestricted: "acp" and
    // "user-runtime" have no row, yet navAllowed() limits both.
    return table().value(entryKey);
}

bool navAllowed(const UserProfile& profile, const QString& entryKey)
{
    // The two entries below are settled before the table lookup, since without a row they would
    // fall through to the final "allowed".
    if (entryKey == QLatin1String("acp"))
        return isAdmin(profile);
    // Owning the workspace is required even of an admin, for whom userCan() alone would be true.
    if (entryKey == QLatin1String("user-runtime"))
        return profile.workspaceOwner && userCan(profile, QStringLiteral("user_runtime"));
    const auto it = table().constFind(entryKey);
    // For example, "workbench" lists browser and terminal, so a profile holding only terminal gets
    // the entry.
    if (it != table().constEnd())
        return userCanAny(profile, *it);
    return true;
}

}  // namespace permissions

namespace navigation {

// Filters catalogue() and keeps its order. Without a profile the list is empty, so even the
// entries that are otherwise always shown are missing.
QList<NavEntry> buildSidebarNavigation(const UserProfile* profile)
{
    QList<NavEntry> out;
    if (!profile)
        return out;
    for (const NavEntry& entry : catalogue()) {
        const bool always = entry.id == QLatin1String("chat") || entry.id == QLatin1String("bridge");
        if (always || permissions::navAllowed(*profile, entry.id))
            out.append(entry);
    }
    return out;
}

bool nativeDestinationAllowed(const UserProfile* profile, const QString& destinationId)
{
    if (!profile)
        return false;
    using Rule = std::function<bool(const UserProfile&)>;
    const auto always = [](const UserProfile&) { return true; };
    // Makes a rule that follows the sidebar's decision for `key`, so a change to the table reaches
    // these destinations too. The rule keeps the pointer, not a copy of the text, so `key` must be
    // a string literal.
    const auto nav = [](const char* key) {
        return Rule([key](const UserProfile& p) { return permissions::navAllowed(p, QLatin1String(key)); });
    };
    const auto can = [](const char* key) {
        return Rule([key](const UserProfile& p) { return permissions::userCan(p, QLatin1String(key)); });
    };
    const auto admin = [](const UserProfile& p) { return p.role == QLatin1String("admin"); };
    // Built once, on the first call, and used for every later profile. This works because the
    // rules capture no profile but receive it as an argument. Destination and sidebar names need
    // not match: "agents" follows the "experts" entry. Neighbouring rules can differ as well: a
    // non-admin holding only sso may open "admin-users", whose entry accepts users or sso, but not
    // "admin-roles", which needs users.
    static const QHash<QString, Rule> rules = {
        {QStringLiteral("chat"), always},
        {QStringLiteral("agents"), nav("experts")},
        {QStringLiteral("files"), always},
        {QStringLiteral("tasks"), nav("tasks")},
        {QStringLiteral("token-usage"), nav("token-usage")},
        {QStringLiteral("admin-users"), nav("admin-users")},
        {QStringLiteral("admin-roles"), can("users")},
        {QStringLiteral("admin-advanced"), nav("admin-advanced")},
        {QStringLiteral("admin-models"), can("providers")},
        {QStringLiteral("connectors"), nav("connectors")},
        {QStringLiteral("bridge"), always},
        {QStringLiteral("acp"), admin},
        {QStringLiteral("teams"), admin},
        {QStringLiteral("skill-packages"), nav("skill-packages")},
        {QStringLiteral("user-runtime"), can("user_runtime")},
        {QStringLiteral("terminal"), can("terminal")},
        {QStringLiteral("browser"), can("browser")},
        {QStringLiteral("skills"), nav("skill-packages")},
        {QStringLiteral("agent-skills"), can("skills")},
        {QStringLiteral("knowledge"), nav("knowledge-bases")},
        {QStringLiteral("account"), always},
    };
    const auto it = rules.constFind(destinationId);
    // An id without a rule is refused, even for an admin, so a new destination stays closed until
    // it is added above.
    return it != rules.constEnd() && (*it)(*profile);
}

}  // namespace navigation
