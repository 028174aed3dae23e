/*
 * Joins a mode text and an optional effort suffix into one label.
 */
#include "core/reasoning.h"

namespace reasoning {

QString thinkingLabel(const QString& mode, const QString& effort)
{
    if (mode == QLatin1String("disabled"))
        return QStringLiteral("思考关");
    QString label = mode == QLatin1String("enabled") ? QStringLiteral("思考开") : QStringLiteral("思考自动");
    // An unknown or empty effort adds nothing: "enabled" with "max" stays 思考开.
    if (effort == QLatin1String("low"))
        label += QStringLiteral("·低");
    else if (effort == QLatin1String("medium"))
        label += QStringLiteral("·中");
    else if (effort == QLatin1String("high"))
        label += QStringLiteral("·高");
    return label;
}

}  // namespace reasoning
