// Showing the program's window with its first frame already drawn.
#pragma once

#include <functional>

class QQuickWindow;

namespace platform {

// Shows `window`, still hidden, such that from the moment it is on the
// screen it shows its content. Under X11 it is shown inside an X window that
// is never mapped, so that it draws its first frame unseen with its own
// graphics context; that frame becomes the window's background, which the
// server paints the moment the window is moved onto the screen, so neither
// the empty window nor a half-made frame is ever seen; its next frame then
// takes over and the background is cleared. `show` (raising and activating
// it) follows once it is on the screen, then `onScreen`; both run later, from
// the event loop. Elsewhere (a Wayland compositor shows a window only with its
// first frame) `show` and `onScreen` run at once.
void showWithFirstFrame(QQuickWindow& window, const std::function<void()>& show,
                        const std::function<void()>& onScreen = {});

}  // namespace platform
