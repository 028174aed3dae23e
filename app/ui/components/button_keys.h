// Return and Enter press the focused button as Space does: Qt Quick's buttons
// (push buttons, icon buttons, chips, check boxes, switches, tabs, menu
// entries: every AbstractButton) take only Space, while a desktop user
// expects Enter to act on the focused button as a click does.
#pragma once

#include "app_export.h"

#include <QObject>

class TESSALY_APP_EXPORT ButtonKeys : public QObject {
    Q_OBJECT
public:
    // Installs the translation on the running application, once.
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
