// Which parts of the workspace a profile may see. Pure functions over the
// profile's role and permission set; keys are compared exactly.
//
//     permissions::userCan(profile, "terminal");
//     permissions::navAllowed(profile, "user-runtime");  // owner flag + "user_runtime"
#pragma once

#include "core/navigation.h"
#include "data/models.h"

#include <QString>
#include <QStringList>

namespace permissions {

// Role "admin", or the key is in the permission set.
bool userCan(const UserProfile& profile, const QString& permission);
// Role "admin", or any key of the list is held (an empty list admits only admins).
bool userCanAny(const UserProfile& profile, const QStringList& permissionKeys);
// Whether the sidebar entry with this key is admitted: "acp" admins only,
// "user-runtime" owners holding "user_runtime", table keys by their row,
// any other key true.
bool navAllowed(const UserProfile& profile, const QString& entryKey);
// The permissions of which any one admits the entry key; empty for keys outside the table.
QStringList navPermissions(const QString& entryKey);

}  // namespace permissions

// The sidebar destinations a profile may open.
//
//     QList<NavEntry> entries = navigation::buildSidebarNavigation(profile);  // admitted, in catalogue order
//     entries = nav_layout::applyNavLayout(entries, layout);                // the user's order
//     if (!navigation::nativeDestinationAllowed(profile, id)) id = "chat";
namespace navigation {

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
