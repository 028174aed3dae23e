// The user's sidebar layout, stored on the server as the preference "sidebar_nav".
//
//     NavLayout layout = NavLayout::fromJson(prefs.value("sidebar_nav"));   // never fails
//     QList<NavEntry> shown = nav_layout::applyNavLayout(entries, layout);  // entries in catalogue order
//     NavLayout edited = layout.moved("tasks", -1).withHidden("bridge", true);
//     QByteArray body = edited.toJson().toJson();   // keys in their fixed order
#pragma once

#include "core/json.h"
#include "core/navigation.h"

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

struct NavLayoutGroup {
    QString id;                      // never empty
    std::optional<QString> name;
    bool operator==(const NavLayoutGroup&) const = default;
};

struct NavLayoutItem {
    QString key;                     // never empty: a NavEntry id
    std::optional<QString> group;    // only "settings", "control", "admin" regroup
    bool hidden = false;
    bool operator==(const NavLayoutItem&) const = default;
};

// Immutable: every edit returns a new layout. The empty layout is the default sidebar.
class NavLayout {
public:
    NavLayout() = default;
    NavLayout(QList<NavLayoutGroup> groups, QList<NavLayoutItem> items)
        : m_groups(std::move(groups)), m_items(std::move(items)) {}

    static const NavLayout& empty();
    bool isEmpty() const { return m_groups.isEmpty() && m_items.isEmpty(); }

    const QList<NavLayoutGroup>& groups() const { return m_groups; }
    const QList<NavLayoutItem>& items() const { return m_items; }

    // Any decoded value; what does not fit is skipped, nothing fails.
    static NavLayout fromJson(const QJsonValue& value);
    // {"groups":[{"id","name"?}],"items":[{"key","group"?,"hidden"}]} in that key order.
    json::Ordered toJson() const;

    // The first item with the key moved by `step`; unchanged when the key is
    // missing or the target falls outside the list.
    NavLayout moved(const QString& key, int step) const;
    // Every item with the key gets the flag; without one an item is appended.
    NavLayout withHidden(const QString& key, bool hidden) const;

    bool operator==(const NavLayout&) const = default;

private:
    QList<NavLayoutGroup> m_groups;
    QList<NavLayoutItem> m_items;
};

namespace nav_layout {
// The entries in the layout's order: listed visible keys first (regrouped by
// their item's group), then the unlisted visible entries in default order.
QList<NavEntry> applyNavLayout(const QList<NavEntry>& entries, const NavLayout& layout);
}  // namespace nav_layout
