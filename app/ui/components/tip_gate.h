// Whether tooltips may show: not from a press or a key until the pointer
// moves again. A press that opens a dialog takes the hover from the button
// under it, and closing that dialog with a key gives the hover back with the
// pointer at rest; without this the button's tip (or the tip of whatever row
// now lies under the pointer) would come back unasked and stand over the
// control the person reaches for next.
#pragma once

#include "app_export.h"

#include <QObject>
#include <QPointF>
#include <QtQml/qqmlregistration.h>

class TESSALY_APP_EXPORT TipGate : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool quiet READ quiet NOTIFY quietChanged)

public:
    // Watches the application's input from now on.
    explicit TipGate(QObject* parent = nullptr);

    // A press or a key came since the pointer last moved.
    bool quiet() const { return m_quiet; }

signals:
    void quietChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setQuiet(bool quiet);

    bool m_quiet = false;
    QPointF m_at;  // where the pointer was last seen, globally
};
