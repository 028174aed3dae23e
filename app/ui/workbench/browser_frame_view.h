// The picture area of the remote browser page: paints the model's last
// picture fitted whole and centred, and turns the person's pointer, wheel and
// key input over it into the model's input frames. It takes input only while
// there is a picture; keys reach it only while it holds the keyboard focus,
// which a press in it gives.
//
//     BrowserFrameView { model: browser; anchors.fill: parent }
#pragma once

#include "app_export.h"
#include "ui/workbench/browser_page.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

class TESSALY_APP_EXPORT BrowserFrameView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(BrowserPageModel* model READ model WRITE setModel NOTIFY modelChanged)

public:
    explicit BrowserFrameView(QQuickItem* parent = nullptr);

    BrowserPageModel* model() const { return m_model; }
    void setModel(BrowserPageModel* model);

    void paint(QPainter* painter) override;

    // A wheel event's amounts as the scroll frame carries them: logical
    // pixels, positive towards the end of the page (one notch of a wheel
    // without pixel amounts is 100 pixels).
    static QPointF scrollAmounts(const QPoint& pixelDelta, const QPoint& angleDelta);

signals:
    void modelChanged();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    bool takesInput() const { return m_model && m_model->hasPicture(); }
    QSizeF viewSize() const { return QSizeF(width(), height()); }

    QPointer<BrowserPageModel> m_model;
    bool m_pressed = false;
    bool m_doubleTapPending = false;
};
