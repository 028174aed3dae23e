// Window control over the application's top-level Qt window.
#pragma once

#include "platform/platform.h"

#include <QPointer>
#include <QWindow>

namespace platform {

class QtWindowControl final : public WindowControl {
    Q_OBJECT
public:
    explicit QtWindowControl(QWindow* window, QObject* parent = nullptr);

    QWindow* window() const { return m_window; }

    // The client area in logical pixels; set without animation.
    QRect bounds() const override;
    void setBounds(const QRect& bounds) override;
    // A minimised window is restored first, then shown and activated.
    void show() override;
    void hide() override;
    void focus() override;
    // Releases the native window; it stays closed.
    void destroy() override;
    bool isVisible() const override;
    void setCloseIntercepted(bool intercepted) override;
    QList<QRect> screenGeometries() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWindow> m_window;
    bool m_intercepted = false;
};

}  // namespace platform
