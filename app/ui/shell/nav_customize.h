// The sidebar customisation dialog: hides, shows and reorders the entries of
// the signed-in user's sidebar navigation and saves the result as the user's
// sidebar layout. NavCustomizeDialog.qml binds to a NavCustomizeModel.
//
//     openNavCustomizeDialog(ui, controller);     // modal; nothing to wait for
//
// The draft keeps what the dialog does not show (the stored groups, each
// item's group and the items of keys the user cannot see now), so a save
// loses nothing of a layout that roams with the account across clients.
#pragma once

#include "app_export.h"
#include "core/nav_layout.h"
#include "state/app_controller.h"
#include "ui/components/keyed_list_model.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class UiServices;

namespace nav_customize {

// The draft for `entries` (the user's navigation entries) from a layout: one
// item per visible entry in the layout's order, then one hidden item per
// other entry in default order, then the layout's items of keys outside
// `entries`, unchanged; the layout's groups and each entry's group are kept.
// Seeding the current draft again puts its items in the visible order.
TESSALY_APP_EXPORT NavLayout seed(const QList<NavEntry>& entries, const NavLayout& layout);
// The visible keys in order, and the hidden ones in default order.
TESSALY_APP_EXPORT QStringList visibleKeys(const QList<NavEntry>& entries, const NavLayout& draft);
TESSALY_APP_EXPORT QStringList hiddenKeys(const QList<NavEntry>& entries, const NavLayout& draft);
// Moves the key one place within the visible order (the items are seeded
// in that order first, so a move is never lost on a hidden item).
TESSALY_APP_EXPORT NavLayout moved(const QList<NavEntry>& entries, const NavLayout& draft, const QString& key,
                                   int step);

}  // namespace nav_customize

class TESSALY_APP_EXPORT NavCustomizeModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(AppController* controller READ controller WRITE setController NOTIFY controllerChanged)
    // Rows: key, title, shown, canMoveUp, canMoveDown.
    Q_PROPERTY(KeyedListModel* visibleRows READ visibleRows CONSTANT)
    Q_PROPERTY(KeyedListModel* hiddenRows READ hiddenRows CONSTANT)
    Q_PROPERTY(bool anyHidden READ anyHidden NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)
    // "" when the last save did not fail.
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    explicit NavCustomizeModel(QObject* parent = nullptr);

    AppController* controller() const { return m_controller; }
    void setController(AppController* controller);

    KeyedListModel* visibleRows() { return &m_visibleRows; }
    KeyedListModel* hiddenRows() { return &m_hiddenRows; }
    bool anyHidden() const { return m_hiddenRows.count() > 0; }
    bool saving() const { return m_saving; }
    QString saveLabel() const;
    const QString& error() const { return m_error; }
    const NavLayout& draft() const { return m_draft; }
    QStringList visibleKeys() const;
    QStringList hiddenKeys() const;

    // The row's switch.
    Q_INVOKABLE void setVisible(const QString& key, bool visible);
    Q_INVOKABLE void moveUp(const QString& key);
    Q_INVOKABLE void moveDown(const QString& key);
    // "恢复默认": the empty layout (default order, nothing hidden); saved only by "保存".
    Q_INVOKABLE void reset();
    Q_INVOKABLE void save();
    QCoro::Task<void> saveTask();

signals:
    void controllerChanged();
    void changed();
    // The draft was saved: the dialog closes.
    void saved();

private:
    QList<NavEntry> entries() const;
    void replaceDraft(NavLayout draft);
    void rebuildRows();

    QPointer<AppController> m_controller;
    NavLayout m_draft;
    bool m_seeded = false;
    bool m_saving = false;
    QString m_error;
    KeyedListModel m_visibleRows;
    KeyedListModel m_hiddenRows;
};

// Shows NavCustomizeDialog.qml modally for the controller; it closes itself
// after a successful save or on "取消".
TESSALY_APP_EXPORT void openNavCustomizeDialog(UiServices& ui, AppController& controller);
