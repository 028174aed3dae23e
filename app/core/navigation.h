// The sidebar catalogue and the destinations a profile may open.
//
//     QList<NavEntry> entries = navigation::buildSidebarNavigation(profile);  // admitted, in catalogue order
//     entries = nav_layout::applyNavLayout(entries, layout);                // the user's order
//     if (!navigation::nativeDestinationAllowed(profile, id)) id = "chat";
#pragma once

#include "data/models.h"

#include <QList>
#include <QString>

#include <optional>

enum class NavGroup { top, settings, control, admin };

namespace navigation {
// "top", "settings", "control", "admin".
QString groupName(NavGroup group);
// The group of one of those names; none for any other text.
std::optional<NavGroup> groupFromName(const QString& name);
}  // namespace navigation

struct NavEntry {
    QString id;                  // also the key of its item in the sidebar layout
    QString title;               // Chinese
    NavGroup group = NavGroup::top;
    std::optional<QString> badge;

    bool operator==(const NavEntry&) const = default;
};

namespace navigation {

// Every entry of the catalogue, in order.
const QList<NavEntry>& catalogue();
// The admitted catalogue entries for the profile; empty without a profile.
QList<NavEntry> buildSidebarNavigation(const UserProfile* profile);
inline QList<NavEntry> buildSidebarNavigation(const std::optional<UserProfile>& profile)
{
    return buildSidebarNavigation(profile ? &*profile : nullptr);
}
// Whether the workspace may open the destination id; false without a profile
// and for unknown ids.
bool nativeDestinationAllowed(const UserProfile* profile, const QString& destinationId);
inline bool nativeDestinationAllowed(const std::optional<UserProfile>& profile, const QString& destinationId)
{
    return nativeDestinationAllowed(profile ? &*profile : nullptr, destinationId);
}

}  // namespace navigation
