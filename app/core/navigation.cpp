#include "core/navigation.h"

#include "core/permissions.h"

#include <QHash>

#include <functional>

namespace navigation {

QString groupName(NavGroup group)
{
    switch (group) {
    case NavGroup::top: return QStringLiteral("top");
    case NavGroup::settings: return QStringLiteral("settings");
    case NavGroup::control: return QStringLiteral("control");
    case NavGroup::admin: return QStringLiteral("admin");
    }
    return QStringLiteral("top");
}

std::optional<NavGroup> groupFromName(const QString& name)
{
    for (NavGroup g : {NavGroup::top, NavGroup::settings, NavGroup::control, NavGroup::admin}) {
        if (groupName(g) == name)
            return g;
    }
    return std::nullopt;
}

const QList<NavEntry>& catalogue()
{
    static const QList<NavEntry> entries = {
        {QStringLiteral("chat"), QStringLiteral("对话"), NavGroup::top, std::nullopt},
        {QStringLiteral("experts"), QStringLiteral("专家"), NavGroup::top, std::nullopt},
        {QStringLiteral("tasks"), QStringLiteral("自动化"), NavGroup::top, std::nullopt},
        {QStringLiteral("token-usage"), QStringLiteral("Token 统计"), NavGroup::top, std::nullopt},
        {QStringLiteral("user-runtime"), QStringLiteral("我的运行环境"), NavGroup::top, std::nullopt},
        {QStringLiteral("personalization"), QStringLiteral("个性化"), NavGroup::settings, std::nullopt},
        {QStringLiteral("channels"), QStringLiteral("通道"), NavGroup::settings, std::nullopt},
        {QStringLiteral("connectors"), QStringLiteral("连接器"), NavGroup::settings, std::nullopt},
        {QStringLiteral("skill-packages"), QStringLiteral("技能包"), NavGroup::settings, std::nullopt},
        {QStringLiteral("knowledge-bases"), QStringLiteral("知识库"), NavGroup::settings, std::nullopt},
        {QStringLiteral("bridge"), QStringLiteral("云端协同"), NavGroup::settings, QStringLiteral("Beta")},
        {QStringLiteral("workbench"), QStringLiteral("工作台"), NavGroup::control, std::nullopt},
        {QStringLiteral("acp"), QStringLiteral("ACP 协作"), NavGroup::control, std::nullopt},
        {QStringLiteral("admin-users"), QStringLiteral("用户"), NavGroup::admin, std::nullopt},
        {QStringLiteral("models"), QStringLiteral("模型"), NavGroup::admin, std::nullopt},
        {QStringLiteral("admin-storage"), QStringLiteral("存储"), NavGroup::admin, std::nullopt},
        {QStringLiteral("admin-plugins"), QStringLiteral("插件"), NavGroup::admin, std::nullopt},
        {QStringLiteral("admin-security"), QStringLiteral("安全防护"), NavGroup::admin, std::nullopt},
        {QStringLiteral("admin-advanced"), QStringLiteral("应用设置"), NavGroup::admin, std::nullopt},
    };
    return entries;
}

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
    const auto nav = [](const char* key) {
        return Rule([key](const UserProfile& p) { return permissions::navAllowed(p, QLatin1String(key)); });
    };
    const auto can = [](const char* key) {
        return Rule([key](const UserProfile& p) { return permissions::userCan(p, QLatin1String(key)); });
    };
    const auto admin = [](const UserProfile& p) { return p.role == QLatin1String("admin"); };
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
    return it != rules.constEnd() && (*it)(*profile);
}

}  // namespace navigation
