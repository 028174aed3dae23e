/*
 * Converts a view position to page coordinates by undoing the centring margins and the fit scale,
 * then limiting the result to the page.
 */
#include "core/browser_input.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace browser_input {

namespace {

double clampTo(double v, double high)
{
    // std::clamp would let NaN through.
    if (!std::isfinite(v))
        return std::isnan(v) ? 0 : (v > 0 ? high : 0);
    return std::clamp(v, 0.0, high);
}

}  // namespace

QPointF mapToPage(const QSizeF& viewSize, const QPointF& viewPosition)
{
    const double width = viewSize.width();
    const double height = viewSize.height();
    if (!(width > 0) || !(height > 0))
        return {0, 0};
    // The smaller ratio fits the whole page: a 1280 by 1000 view has scale 1 and margins of 100,
    // so view y 150 is page y 50.
    const double scale = std::min(width / kPageWidth, height / kPageHeight);
    const double x = (viewPosition.x() - (width - kPageWidth * scale) / 2) / scale;
    const double y = (viewPosition.y() - (height - kPageHeight * scale) / 2) / scale;
    return {clampTo(x, kPageWidth), clampTo(y, kPageHeight)};
}

}  // namespace browser_input
