// The tray icon over QSystemTrayIcon with a context menu of keyed items.
#pragma once

#include "platform/platform.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include <memory>

namespace platform {

class QtTrayIcon final : public TrayIcon {
    Q_OBJECT
public:
    explicit QtTrayIcon(QObject* parent = nullptr);
    ~QtTrayIcon() override;

    bool isAvailable() const override;
    // Shows the icon. Throws std::runtime_error when the file gives no icon.
    void setIcon(const QString& iconPath) override;
    void setToolTip(const QString& toolTip) override;
    // An item with an empty key is a separator. Right clicks open this menu.
    void setMenu(const QList<TrayMenuItem>& items) override;
    void popUpMenu() override;
    void remove() override;

private:
    void rebuildMenu();

    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    QList<TrayMenuItem> m_items;
    QString m_toolTip;
};

}  // namespace platform
