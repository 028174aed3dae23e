// Showing the program's window with its first frame already drawn.
#pragma once

#include <functional>

class QQuickWindow;

namespace platform {

// Shows `window`, still hidden, through `show` such that from the moment it
// is on the screen it shows its content. The scene is drawn once off the
// screen first. Under X11 that picture becomes the window's background,
// which the server paints the moment the window is mapped, so neither the
// empty window nor a half-made frame is ever seen; the window's own first
// frame then takes over and the background is cleared. Elsewhere (a Wayland
// compositor shows a window only with its first frame) it is shown as it is.
// Returns whether the picture was put in place.
bool showWithFirstFrame(QQuickWindow& window, const std::function<void()>& show);

}  // namespace platform
