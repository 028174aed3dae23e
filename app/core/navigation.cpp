/*
 * Translates sidebar groups to names and back, and holds the fixed list of sidebar entries.
 * groupFromName searches by calling groupName, so each spelling stands in one place only. The
 * entry ids also serve as keys of layout items and of the permission table, so changing one here
 * cuts those links.
 */
#include "core/navigation.h"

#include <QHash>

namespace navigation {

QString groupName(NavGroup group)
{
    switch (group) {
    case NavGroup::top: return QStringLiteral("top");
    case NavGroup::settings: return QStringLiteral("settings");
    case NavGroup::control: return QStringLiteral("control");
    case NavGroup::admin: return QStringLiteral("admin");
    }
    // Reached only by a value outside the enumerators, which an enum can hold after a cast.
    return QStringLiteral("top");
}

std::optional<NavGroup> groupFromName(const QString& name)
{
    // A new group has to be added to this list as well as to the switch, or its name is not
    // recognised. The comparison is exact, so "Admin" gives none.
    for (NavGroup g : {NavGroup::top, NavGroup::settings, NavGroup::control, NavGroup::admin}) {
        if (groupName(g) == name)
            return g;
    }
    return std::nullopt;
}

const QList<NavEntry>& catalogue()
{
    // Built once on the first call, so the returned reference stays valid until the program ends.
    // Ids must be unique: applyNavLayout indexes entries by id and would show only one of two that
    // share it.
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

}  // namespace navigation
