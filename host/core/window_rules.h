// The top-level window's rules that do not depend on the system: DPI scaling
// of its frame and the title-bar mode.
#pragma once

#include "host_os.h"

#include <cstdint>
#include <optional>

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

// The title bar's dark mode for the system's "AppsUseLightTheme" value: dark
// exactly when it is 0; nullopt (leave the title bar alone) when the value
// could not be read.
std::optional<bool> darkTitleBar(std::optional<std::uint32_t> appsUseLightTheme);

}  // namespace host
