// The sidebar catalogue: every destination with its title and group. Which
// of them a signed-in user may open is decided over the user's profile in
// state/permissions.h.
#pragma once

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
}  // namespace navigation
