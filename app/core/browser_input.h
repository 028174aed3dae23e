// Mapping of positions in the remote-browser view to the remote page, which
// measures 1280 by 800 logical pixels and is shown fitted whole and centred.
#pragma once

#include <QPointF>
#include <QSizeF>

namespace browser_input {

inline constexpr double kPageWidth = 1280;
inline constexpr double kPageHeight = 800;

// The position on the remote page (x in 0..1280, y in 0..800) under a
// position in a view of the given size; (0, 0) for an empty view.
QPointF mapToPage(const QSizeF& viewSize, const QPointF& viewPosition);

}  // namespace browser_input
