/*
 * Controls one top-level window without owning it. The window is held by a QPointer, so once it is
 * deleted the queries give an empty rectangle or false and the commands do nothing. Its geometry
 * changes go out as moved and resized, and an event filter turns a close into closeRequested while
 * interception is on.
 */
#include "platform/window_control.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

namespace platform {

QtWindowControl::QtWindowControl(QWindow* window, QObject* parent)
    : WindowControl(parent), m_window(window)
{
    if (!m_window)
        return;
    m_window->installEventFilter(this);
    // Qt reports each coordinate by itself: a move from (0, 0) to (10, 20) emits moved twice.
    connect(m_window, &QWindow::xChanged, this, &WindowControl::moved);
    connect(m_window, &QWindow::yChanged, this, &WindowControl::moved);
    connect(m_window, &QWindow::widthChanged, this, &WindowControl::resized);
    connect(m_window, &QWindow::heightChanged, this, &WindowControl::resized);
}

QRect QtWindowControl::bounds() const
{
    return m_window ? m_window->geometry() : QRect();
}

void QtWindowControl::setBounds(const QRect& bounds)
{
    if (m_window)
        m_window->setGeometry(bounds);
}

void QtWindowControl::show()
{
    if (!m_window)
        return;
    // Only the minimised flag is cleared, so a maximised window keeps that state.
    if (m_window->windowStates() & Qt::WindowMinimized)
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void QtWindowControl::hide()
{
    if (m_window)
        m_window->hide();
}

void QtWindowControl::focus()
{
    if (m_window)
        m_window->requestActivate();
}

void QtWindowControl::destroy()
{
    if (!m_window)
        return;
    m_window->hide();
    m_window->destroy();
}

bool QtWindowControl::isVisible() const
{
    return m_window && m_window->isVisible();
}

void QtWindowControl::setCloseIntercepted(bool intercepted)
{
    m_intercepted = intercepted;
}

QList<QRect> QtWindowControl::screenGeometries() const
{
    QList<QRect> geometries;
    for (const QScreen* screen : QGuiApplication::screens())
        geometries << screen->availableGeometry();
    return geometries;
}

bool QtWindowControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Close && m_intercepted) {
        // Ignoring the event refuses the close, and returning true keeps it from the window's own
        // handler.
        event->ignore();
        emit closeRequested();
        return true;
    }
    return WindowControl::eventFilter(watched, event);
}

}  // namespace platform
