/*
 * Watches the events of the application's windows to tell whether the pointer has really moved
 * since the last press or key. The filter consumes nothing, so input reaches its target as before.
 */
#include "ui/components/tip_gate.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWindow>

TipGate::TipGate(QObject* parent) : QObject(parent)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

bool TipGate::eventFilter(QObject* watched, QEvent* event)
{
    // Only what the window system gives a window: the items' own hover
    // events come again for a pointer at rest.
    if (!qobject_cast<QWindow*>(watched))
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        m_at = static_cast<QMouseEvent*>(event)->globalPosition();
        setQuiet(true);
        break;
    case QEvent::KeyPress:
        setQuiet(true);
        break;
    case QEvent::MouseMove: {
        const QPointF at = static_cast<QMouseEvent*>(event)->globalPosition();
        // A move without a change of position does not count: after a press at (10, 20), a move to
        // (10, 20) keeps tips quiet and one to (11, 20) allows them.
        if (at != m_at)
            setQuiet(false);
        m_at = at;
        break;
    }
    default:
        break;
    }
    return false;
}

void TipGate::setQuiet(bool quiet)
{
    if (m_quiet == quiet)
        return;
    m_quiet = quiet;
    emit quietChanged();
}
