// Where a component of the QML module lives. The screens are grouped in
// family folders under "qrc:/qt/qml/TessalyAi/ui/" and a component's name is
// unique across them, so a name alone finds its file, whichever family
// holds it; the kit needs to know no family for that.
//
//     module_components::url("TeamEditor");   // "qrc:/qt/qml/TessalyAi/ui/workbench/TeamEditor.qml"
#pragma once

#include "app_export.h"

#include <QString>
#include <QUrl>

namespace module_components {

// "qrc:/qt/qml/TessalyAi/ui/".
TESSALY_APP_EXPORT QUrl root();
// "qrc:/qt/qml/TessalyAi/ui/<family>/<component>.qml" for the family folder
// that holds the component, or an empty URL while no family has it.
TESSALY_APP_EXPORT QUrl url(const QString& component);

}  // namespace module_components
