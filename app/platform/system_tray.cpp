/*
 * Keeps the tooltip and the menu apart from the icon itself, so both can be set before the icon
 * exists and outlive its removal. The first setIcon() creates the icon and attaches them. A plain
 * click and a menu choice leave as signals, the latter with the item's key. The icon only borrows
 * the menu, so the two are separated before either is destroyed.
 */
#include "platform/system_tray.h"

#include <QCursor>
#include <QIcon>

#include <stdexcept>

namespace platform {

QtTrayIcon::QtTrayIcon(QObject* parent) : TrayIcon(parent) {}

QtTrayIcon::~QtTrayIcon()
{
    remove();
}

bool QtTrayIcon::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtTrayIcon::setIcon(const QString& iconPath)
{
    const QIcon icon(iconPath);
    // A QIcon made from an unreadable path is not null, so the empty size list reveals it.
    // Throwing here leaves an icon already shown unchanged.
    if (icon.isNull() || icon.availableSizes().isEmpty())
        throw std::runtime_error(("no icon in " + iconPath).toStdString());
    if (!m_icon) {
        m_icon = std::make_unique<QSystemTrayIcon>();
        connect(m_icon.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger)
                        emit clicked();
                });
        if (m_menu)
            m_icon->setContextMenu(m_menu.get());
        m_icon->setToolTip(m_toolTip);
    }
    m_icon->setIcon(icon);
    m_icon->show();
}

void QtTrayIcon::setToolTip(const QString& toolTip)
{
    m_toolTip = toolTip;
    if (m_icon)
        m_icon->setToolTip(toolTip);
}

void QtTrayIcon::setMenu(const QList<TrayMenuItem>& items)
{
    m_items = items;
    rebuildMenu();
}

void QtTrayIcon::rebuildMenu()
{
    // Replacing m_menu deletes the old menu, which the icon must not still point to.
    if (m_icon)
        m_icon->setContextMenu(nullptr);
    m_menu = std::make_unique<QMenu>();
    for (const TrayMenuItem& item : m_items) {
        if (item.key.isEmpty()) {
            m_menu->addSeparator();
            continue;
        }
        QAction* action = m_menu->addAction(item.label);
        const QString key = item.key;
        connect(action, &QAction::triggered, this, [this, key] { emit menuChosen(key); });
    }
    if (m_icon)
        m_icon->setContextMenu(m_menu.get());
}

void QtTrayIcon::popUpMenu()
{
    if (m_menu)
        m_menu->popup(QCursor::pos());
}

void QtTrayIcon::remove()
{
    if (m_icon) {
        m_icon->hide();
        m_icon->setContextMenu(nullptr);
        m_icon.reset();
    }
}

}  // namespace platform
