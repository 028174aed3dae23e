/*
 * Paints the model's current picture, centred and scaled to fit, and forwards mouse, wheel and key
 * input to that model. Handlers first ask takesInput(), so without it nothing is sent. Pointer
 * positions go out in item coordinates together with the view size. A double click is held back by
 * two flags, m_pressed and m_doubleTapPending, until its last release has been sent.
 */
#include "ui/workbench/browser_frame_view.h"

#include "core/browser_keys.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

BrowserFrameView::BrowserFrameView(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    // A QQuickItem accepts no buttons by default, so without this no press would arrive. Focus
    // comes from a click, not from Tab.
    setAcceptedMouseButtons(Qt::AllButtons);
    setFlag(QQuickItem::ItemAcceptsInputMethod, false);
    setActiveFocusOnTab(false);
}

void BrowserFrameView::setModel(BrowserPageModel* model)
{
    if (m_model == model)
        return;
    // Drops the old model's connections, so its later pictures no longer repaint this item.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (m_model)
        connect(m_model, &BrowserPageModel::pictureChanged, this, [this] { update(); });
    update();
    emit modelChanged();
}

void BrowserFrameView::paint(QPainter* painter)
{
    if (!m_model || !m_model->hasPicture() || width() <= 0 || height() <= 0)
        return;
    const QImage& image = m_model->picture();
    // A 1280x720 picture in a 640x640 view becomes 640x360 and starts 140 below the top.
    const QSizeF fitted = QSizeF(image.size()).scaled(viewSize(), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image);
}

// Both signs are reversed, and pixel deltas win when present. One notch of 120 gives -100.
QPointF BrowserFrameView::scrollAmounts(const QPoint& pixelDelta, const QPoint& angleDelta)
{
    if (!pixelDelta.isNull())
        return QPointF(-pixelDelta.x(), -pixelDelta.y());
    // 120 units are one notch.
    return QPointF(-angleDelta.x() / 1.2, -angleDelta.y() / 1.2);
}

void BrowserFrameView::mousePressEvent(QMouseEvent* event)
{
    if (!takesInput()) {
        event->ignore();
        return;
    }
    forceActiveFocus(Qt::MouseFocusReason);
    m_pressed = true;
    // Any button goes to the page as a left press.
    m_model->pointerDown(viewSize(), event->position());
    event->accept();
}

void BrowserFrameView::mouseMoveEvent(QMouseEvent* event)
{
    if (!takesInput())
        return;
    // Side buttons are masked out; left (1) and middle (4) held together give 5.
    m_model->pointerMove(viewSize(), event->position(), int(event->buttons() & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton)));
}

void BrowserFrameView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!takesInput()) {
        // Input can stop during a press; clearing both flags keeps an old double click from firing
        // later.
        m_pressed = false;
        m_doubleTapPending = false;
        return;
    }
    // With two buttons down, releasing one leaves m_pressed set, so a pending double tap waits for
    // the other.
    if (event->buttons() == Qt::NoButton)
        m_pressed = false;
    m_model->pointerUp(viewSize(), event->position());
    // A double click is told after both presses and releases.
    if (m_doubleTapPending && !m_pressed) {
        m_doubleTapPending = false;
        m_model->doubleTap();
    }
}

void BrowserFrameView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!takesInput()) {
        event->ignore();
        return;
    }
    event->accept();
    if (m_pressed)
        m_doubleTapPending = true;
    else
        m_model->doubleTap();
}

void BrowserFrameView::wheelEvent(QWheelEvent* event)
{
    if (!takesInput()) {
        event->ignore();
        return;
    }
    m_model->scroll(viewSize(), event->position(), scrollAmounts(event->pixelDelta(), event->angleDelta()));
    event->accept();
}

void BrowserFrameView::keyPressEvent(QKeyEvent* event)
{
    if (!takesInput()) {
        event->ignore();
        return;
    }
    m_model->key(browser_keys::browserKeyFrame(*event));
    event->accept();
}

void BrowserFrameView::keyReleaseEvent(QKeyEvent* event)
{
    if (!takesInput()) {
        event->ignore();
        return;
    }
    // Releases send nothing, but accepting them keeps them from passing on to parent items.
    event->accept();
}
