// The short label of the reasoning settings that the composer shows.
#pragma once

#include <QString>

namespace reasoning {

// "思考开" / "思考关" / "思考自动" by mode ("enabled", "disabled", anything
// else including none), followed, unless the mode is "disabled", by "·" and
// "低", "中" or "高" for the effort "low", "medium" or "high".
QString thinkingLabel(const QString& mode, const QString& effort);

}  // namespace reasoning
