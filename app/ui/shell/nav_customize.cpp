/*
 * The sidebar customisation works on a NavLayout draft, which the free functions seed, split into
 * visible and hidden keys, and reorder without touching any model state. NavCustomizeModel holds
 * that draft, seeds it once from the controller's stored layout, and turns each edit into a new
 * draft followed by a full rebuild of the two row lists. Edits stay local until save() hands the
 * draft to the controller, and they are ignored while that save runs.
 */
#include "ui/shell/nav_customize.h"

#include "core/detached.h"
#include "core/navigation.h"
#include "core/still_wanted.h"
#include "state/permissions.h"
#include "state/app_controller.h"
#include "ui/components/common.h"
#include "ui/components/controller_binding.h"
#include "ui/components/module_components.h"

#include <QHash>
#include <QSet>

namespace nav_customize {

namespace {

// The group an entry's item carries: that of the item that places it (the
// first one not hidden), else that of its first item.
std::optional<QString> groupOf(const NavLayout& layout, const QString& key)
{
    std::optional<QString> first;
    // Needed beside `first` because an item may have no group: an empty `first` could mean "no
    // item yet" or "first item without a group". With two hidden items, the first without a group
    // and the second in "g", the answer stays empty.
    bool seen = false;
    for (const NavLayoutItem& i : layout.items()) {
        if (i.key != key)
            continue;
        if (!i.hidden)
            return i.group;
        if (!seen) {
            first = i.group;
            seen = true;
        }
    }
    return first;
}

}  // namespace

// With entries a, b, c, visible keys [c, b] and a layout that also holds x, the items become c, b,
// a (hidden), then x as it was. Entries without an item in the layout get one here, with no group.
NavLayout seed(const QList<NavEntry>& entries, const NavLayout& layout)
{
    QList<NavLayoutItem> items;
    QSet<QString> known;
    for (const NavEntry& e : entries)
        known.insert(e.id);
    const QStringList shown = visibleKeys(entries, layout);
    for (const QString& key : shown)
        items.append({key, groupOf(layout, key), false});
    for (const QString& key : hiddenKeys(entries, layout))
        items.append({key, groupOf(layout, key), true});
    for (const NavLayoutItem& i : layout.items()) {
        if (!known.contains(i.key))
            items.append(i);
    }
    return NavLayout(layout.groups(), std::move(items));
}

QStringList visibleKeys(const QList<NavEntry>& entries, const NavLayout& draft)
{
    QStringList keys;
    for (const NavEntry& e : nav_layout::applyNavLayout(entries, draft))
        keys.append(e.id);
    return keys;
}

// Hidden means whatever visibleKeys() leaves out, so an entry is in exactly one of the two lists.
// An id that occurs twice in `entries` is listed once.
QStringList hiddenKeys(const QList<NavEntry>& entries, const NavLayout& draft)
{
    const QStringList shown = visibleKeys(entries, draft);
    QStringList keys;
    for (const NavEntry& e : entries) {
        if (!shown.contains(e.id) && !keys.contains(e.id))
            keys.append(e.id);
    }
    return keys;
}

NavLayout moved(const QList<NavEntry>& entries, const NavLayout& draft, const QString& key, int step)
{
    return seed(entries, draft).moved(key, step);
}

}  // namespace nav_customize

// --- NavCustomizeModel ---------------------------------------------------------------------------

NavCustomizeModel::NavCustomizeModel(QObject* parent)
    : QObject(parent),
      m_visibleRows({"key", "title", "shown", "canMoveUp", "canMoveDown"}, "key"),
      m_hiddenRows({"key", "title", "shown", "canMoveUp", "canMoveDown"}, "key")
{
}

void NavCustomizeModel::setController(AppController* controller)
{
    // Session changes run rebuildRows() too, so a user who arrives after the controller still gets
    // the draft seeded.
    if (!ui_binding::followController(m_controller, controller, this, &NavCustomizeModel::rebuildRows,
                                      AppController::SessionPart))
        return;
    emit controllerChanged();
    rebuildRows();
}

QList<NavEntry> NavCustomizeModel::entries() const
{
    // Without a controller there are no entries, so both row lists come out empty.
    if (!m_controller)
        return {};
    return navigation::buildSidebarNavigation(m_controller->user());
}

QString NavCustomizeModel::saveLabel() const
{
    return m_saving ? QStringLiteral("保存中…") : QStringLiteral("保存");
}

QStringList NavCustomizeModel::visibleKeys() const
{
    return nav_customize::visibleKeys(entries(), m_draft);
}

QStringList NavCustomizeModel::hiddenKeys() const
{
    return nav_customize::hiddenKeys(entries(), m_draft);
}

// Edits go through here so that the draft, the rows and the changed() signal stay in step.
void NavCustomizeModel::replaceDraft(NavLayout draft)
{
    m_draft = std::move(draft);
    rebuildRows();
}

void NavCustomizeModel::rebuildRows()
{
    const QList<NavEntry> all = entries();
    // The draft starts from the stored layout the first time there is a user to show it for.
    if (!m_seeded && m_controller && m_controller->user()) {
        m_draft = nav_customize::seed(all, m_controller->sidebarNav());
        // Never cleared again: later session changes rebuild the rows but do not overwrite the
        // user's unsaved edits with the stored layout.
        m_seeded = true;
    }
    QHash<QString, QString> titles;
    for (const NavEntry& e : all)
        titles.insert(e.id, e.title);

    // The move flags come from the position among the visible rows: of three rows the first can
    // only move down, the last only up, and a single row can do neither. Hidden rows never move.
    const QStringList shown = nav_customize::visibleKeys(all, m_draft);
    QList<QVariantMap> visible;
    for (int i = 0; i < shown.size(); ++i) {
        visible.append({{QStringLiteral("key"), shown.at(i)},
                        {QStringLiteral("title"), titles.value(shown.at(i))},
                        {QStringLiteral("shown"), true},
                        {QStringLiteral("canMoveUp"), i > 0},
                        {QStringLiteral("canMoveDown"), i < shown.size() - 1}});
    }
    QList<QVariantMap> hidden;
    for (const QString& key : nav_customize::hiddenKeys(all, m_draft)) {
        hidden.append({{QStringLiteral("key"), key},
                       {QStringLiteral("title"), titles.value(key)},
                       {QStringLiteral("shown"), false},
                       {QStringLiteral("canMoveUp"), false},
                       {QStringLiteral("canMoveDown"), false}});
    }
    // Both lists are replaced before changed() is emitted, since anyHidden reads the row count of
    // the hidden one.
    m_visibleRows.replace(std::move(visible));
    m_hiddenRows.replace(std::move(hidden));
    emit changed();
}

void NavCustomizeModel::setVisible(const QString& key, bool visible)
{
    if (m_saving)
        return;
    replaceDraft(m_draft.withHidden(key, !visible));
}

void NavCustomizeModel::moveUp(const QString& key)
{
    if (m_saving)
        return;
    replaceDraft(nav_customize::moved(entries(), m_draft, key, -1));
}

void NavCustomizeModel::moveDown(const QString& key)
{
    if (m_saving)
        return;
    replaceDraft(nav_customize::moved(entries(), m_draft, key, +1));
}

void NavCustomizeModel::reset()
{
    if (m_saving)
        return;
    // The seeded flag stays set, so the rebuild keeps this empty draft instead of fetching the
    // stored layout again.
    replaceDraft(NavLayout());
}

void NavCustomizeModel::save()
{
    runDetached(saveTask());
}

QCoro::Task<void> NavCustomizeModel::saveTask()
{
    // A second save while one runs is dropped, not queued.
    if (m_saving || !m_controller)
        co_return;
    const StillWanted wanted(this);
    QPointer<AppController> controller = m_controller;
    m_saving = true;
    m_error.clear();
    emit changed();
    std::exception_ptr failure;
    try {
        // The task keeps its own copy of the draft for the length of the wait.
        const NavLayout draft = m_draft;
        co_await controller->saveNavLayout(draft);
    } catch (...) {
        // The exception is kept rather than handled here, so that success and failure both pass
        // the check below before a member is touched; the model may be gone by the time the save
        // ends.
        failure = std::current_exception();
    }
    if (!wanted)
        co_return;
    m_saving = false;
    if (failure)
        m_error = common::failureText(failure);
    emit changed();
    // Comes last, after the saving state and the error are settled, because the dialog closes on
    // it. After a failure it stays open with the draft intact.
    if (!failure)
        emit saved();
}

void openNavCustomizeDialog(UiServices& ui, AppController& controller)
{
    QVariantMap properties;
    // Passed as an AppController pointer, the type of the model's own controller property.
    properties.insert(QStringLiteral("controller"), QVariant::fromValue(&controller));
    runDetached(ui.showDialog(module_components::url(QStringLiteral("NavCustomizeDialog")), properties));
}
