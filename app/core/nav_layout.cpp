/*
 * Reads a stored sidebar layout, derives edited copies, writes it back as JSON and applies it to a
 * list of entries. fromJson drops unusable elements but keeps duplicate keys and keys that match
 * no entry, so every later step has its own rule for them. Edits work on the raw item list; only
 * applyNavLayout compares the items with the entries that exist.
 */
#include "core/nav_layout.h"

#include "core/text.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

namespace {

// A value turned into text (strings unchanged, numbers in decimal, booleans as words).
QString textForm(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::String: return v.toString();
    case QJsonValue::Double: return json::numberText(v);
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object:
    case QJsonValue::Array: return QString::fromUtf8(json::write(v));
    default: return {};
    }
}

// Any name outside these three, "top" included, leaves the entry in its own group, so a layout
// cannot move an entry to the top group.
NavEntry applyGroup(const NavEntry& entry, const std::optional<QString>& group)
{
    if (!group)
        return entry;
    if (*group != QLatin1String("settings") && *group != QLatin1String("control")
        && *group != QLatin1String("admin"))
        return entry;
    // The optional holds a value here, because the test above let through only names that
    // groupFromName knows. Accepting a further name there requires it to be known there too.
    const NavGroup target = *navigation::groupFromName(*group);
    if (target == entry.group)
        return entry;
    NavEntry copy = entry;
    copy.group = target;
    return copy;
}

}  // namespace

const NavLayout& NavLayout::empty()
{
    static const NavLayout layout;
    return layout;
}

NavLayout NavLayout::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return {};
    const QJsonObject o = value.toObject();
    QList<NavLayoutGroup> groups;
    QList<NavLayoutItem> items;
    const QJsonValue g = o.value(QLatin1String("groups"));
    if (g.isArray()) {
        for (const QJsonValue& element : g.toArray()) {
            if (!element.isObject())
                continue;
            const QJsonObject e = element.toObject();
            // Going through textForm lets a numeric id pass, 7 becoming "7", while a null, absent
            // or blank one ends up empty and the element is skipped.
            const QString id = text::trim(textForm(e.value(QLatin1String("id"))));
            if (id.isEmpty())
                continue;
            // A name of another type counts as none, but an empty string is kept and written out
            // again by toJson.
            const QJsonValue name = e.value(QLatin1String("name"));
            groups.append({id, name.isString() ? std::optional<QString>(name.toString()) : std::nullopt});
        }
    }
    const QJsonValue it = o.value(QLatin1String("items"));
    if (it.isArray()) {
        for (const QJsonValue& element : it.toArray()) {
            if (!element.isObject())
                continue;
            const QJsonObject e = element.toObject();
            const QString key = text::trim(textForm(e.value(QLatin1String("key"))));
            if (key.isEmpty())
                continue;
            const QString group = text::trim(textForm(e.value(QLatin1String("group"))));
            // Only a JSON true hides an item; 1 or "true" leaves it visible.
            const QJsonValue hidden = e.value(QLatin1String("hidden"));
            items.append({key, group.isEmpty() ? std::nullopt : std::optional<QString>(group),
                          hidden.isBool() && hidden.toBool()});
        }
    }
    return NavLayout(std::move(groups), std::move(items));
}

json::Ordered NavLayout::toJson() const
{
    json::Ordered groups = json::Ordered::array();
    for (const NavLayoutGroup& g : m_groups) {
        json::Ordered o = json::Ordered::object({{QStringLiteral("id"), g.id}});
        if (g.name)
            o.insert(QStringLiteral("name"), *g.name);
        groups.append(o);
    }
    json::Ordered items = json::Ordered::array();
    for (const NavLayoutItem& i : m_items) {
        json::Ordered o = json::Ordered::object({{QStringLiteral("key"), i.key}});
        if (i.group)
            o.insert(QStringLiteral("group"), *i.group);
        o.insert(QStringLiteral("hidden"), i.hidden);
        items.append(o);
    }
    return json::Ordered::object({{QStringLiteral("groups"), groups}, {QStringLiteral("items"), items}});
}

NavLayout NavLayout::moved(const QString& key, int step) const
{
    QStringList keys;
    for (const NavLayoutItem& i : m_items)
        keys.append(i.key);
    const qsizetype p = keys.indexOf(key);
    if (p < 0)
        return *this;
    const qsizetype target = p + step;
    if (target < 0 || target >= keys.size())
        return *this;
    // The items in between shift by one place: moving "a" by 2 in a, b, c gives b, c, a.
    keys.move(p, target);
    // Inserting overwrites, so the last item with a key supplies the data for every place that key
    // holds in the new order.
    QHash<QString, NavLayoutItem> lastByKey;
    for (const NavLayoutItem& i : m_items)
        lastByKey.insert(i.key, i);
    QList<NavLayoutItem> items;
    items.reserve(keys.size());
    for (const QString& k : keys)
        items.append(lastByKey.value(k));
    return NavLayout(m_groups, std::move(items));
}

NavLayout NavLayout::withHidden(const QString& key, bool hidden) const
{
    QList<NavLayoutItem> items = m_items;
    bool found = false;
    for (NavLayoutItem& i : items) {
        if (i.key == key) {
            i.hidden = hidden;
            found = true;
        }
    }
    // An item appended with hidden false still has an effect: the key is now listed, so
    // applyNavLayout puts its entry ahead of the unlisted ones, in its own group.
    if (!found)
        items.append({key, std::nullopt, hidden});
    return NavLayout(m_groups, std::move(items));
}

namespace nav_layout {

// Two passes build the result, and placedIds keeps an entry from appearing twice. Entries a, b, c
// with the items c and hidden a give c, b. The layout's groups() list plays no part; only the
// group of each item does.
QList<NavEntry> applyNavLayout(const QList<NavEntry>& entries, const NavLayout& layout)
{
    if (entries.isEmpty())
        return entries;
    QHash<QString, NavEntry> byId;
    for (const NavEntry& e : entries)
        byId.insert(e.id, e);
    QHash<QString, NavLayoutItem> itemByKey;
    for (const NavLayoutItem& i : layout.items()) {
        if (byId.contains(i.key))
            itemByKey.insert(i.key, i);
    }

    QList<NavEntry> placed;
    QSet<QString> placedIds;
    for (const NavLayoutItem& i : layout.items()) {
        // The first visible item of a key fixes its place and group; later duplicates are ignored,
        // even hidden ones.
        if (i.hidden || !byId.contains(i.key) || placedIds.contains(i.key))
            continue;
        placed.append(applyGroup(byId.value(i.key), i.group));
        placedIds.insert(i.key);
    }
    for (const NavEntry& e : entries) {
        const auto it = itemByKey.constFind(e.id);
        // An entry whose items are all hidden was skipped above and must stay out here as well, so
        // a missing item and a hidden one are told apart.
        const bool visible = it == itemByKey.constEnd() || !it->hidden;
        if (visible && !placedIds.contains(e.id)) {
            placed.append(e);
            placedIds.insert(e.id);
        }
    }
    return placed;
}

}  // namespace nav_layout
