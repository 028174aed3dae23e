#include "window_rules.h"

namespace host {

Frame scaleFrame(Point origin, Size size, unsigned dpi)
{
    const double scale = dpi / static_cast<double>(kBaseDpi);
    const auto scaled = [scale](int value) { return static_cast<int>(value * scale); };
    return {scaled(origin.x), scaled(origin.y), scaled(size.width), scaled(size.height)};
}

std::optional<bool> darkTitleBar(std::optional<std::uint32_t> appsUseLightTheme)
{
    if (!appsUseLightTheme)
        return std::nullopt;
    return *appsUseLightTheme == 0;
}

}  // namespace host
