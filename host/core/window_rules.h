// The top-level window's rules that do not depend on the system: DPI scaling
// of its frame, the title-bar mode and, on Linux, whether a window can be made
// at all.
#pragma once

#include "host_os.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace host {

inline constexpr int kBaseDpi = 96;

struct Frame {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Frame&) const = default;
};

// The logical frame in physical pixels of a monitor with `dpi`: each value
// times dpi / 96, truncated toward zero.
Frame scaleFrame(Point origin, Size size, unsigned dpi);

// The first window's frame inside `area`, the available part of its monitor
// (both in the same pixels). A frame that lies inside the area stays as it
// is. Else, along each axis where it does not: its start is moved into the
// area, and when its length then still overflows, it is shortened to the
// area's length less the start's distance from the area's start on both
// sides (the whole area when that leaves nothing). So the window opens whole
// on a screen smaller than its usual size, with the usual gap around it.
Frame fitFrame(Frame frame, Frame area);

// The title bar's dark mode for the system's "AppsUseLightTheme" value: dark
// exactly when it is 0; nullopt (leave the title bar alone) when the value
// could not be read.
std::optional<bool> darkTitleBar(std::optional<std::uint32_t> appsUseLightTheme);

// Whether the toolkit will find somewhere to put a window on Linux, from the
// program's arguments and its environment (nullopt: the variable is unset).
// The platform named by "-platform <name>" or "-platform=<name>", else by
// QT_QPA_PLATFORM (a list separated by ";", each entry with options after
// ":"), decides: "xcb" needs DISPLAY and a "wayland" platform WAYLAND_DISPLAY
// (set and not empty); any other named platform (offscreen, minimal, a
// framebuffer) is left to the toolkit. With none named, DISPLAY or
// WAYLAND_DISPLAY must be set. A list passes when any of its entries does.
bool windowPlatformReachable(const std::vector<std::string_view>& arguments,
                             std::optional<std::string_view> qpaPlatform, std::optional<std::string_view> display,
                             std::optional<std::string_view> waylandDisplay);

}  // namespace host
