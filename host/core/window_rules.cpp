/*
 * Works out the window's geometry, its title-bar mode and the Linux display check purely from the
 * arguments, with no system calls and no shared state. fitFrame treats the two axes independently
 * and leaves each to fitSpan, so a window can be shortened in height and keep its width.
 * windowPlatformReachable first settles which platform list applies, then tries its entries in
 * order until one passes.
 */
#include "window_rules.h"

namespace host {

Frame scaleFrame(Point origin, Size size, unsigned dpi)
{
    const double scale = dpi / static_cast<double>(kBaseDpi);
    // At 144 dpi the scale is 1.5 and a width of 1280 becomes 1920; at 120 dpi an origin of 10
    // gives 12.5 and is cut to 12.
    const auto scaled = [scale](int value) { return static_cast<int>(value * scale); };
    return {scaled(origin.x), scaled(origin.y), scaled(size.width), scaled(size.height)};
}

namespace {

struct Span {
    int start = 0;
    int length = 0;
};

Span fitSpan(Span span, Span area)
{
    // The ends are summed in long long, as start plus length may not fit an int.
    const long long areaEnd = static_cast<long long>(area.start) + area.length;
    if (span.start >= area.start && static_cast<long long>(span.start) + span.length <= areaEnd)
        return span;
    const int start = span.start < area.start ? area.start : span.start;
    if (static_cast<long long>(start) + span.length <= areaEnd)
        return {start, span.length};
    // The start's gap is repeated at the far end: start 15 and length 1920 in an area from 0 to
    // 1366 give 1366 - 30 = 1336. A start of 1200 in an area of 1000 gives a negative length, so
    // the whole area is used.
    const long long length = static_cast<long long>(area.length) - 2LL * (start - area.start);
    if (length <= 0)
        return area;
    return {start, static_cast<int>(length)};
}

}  // namespace

Frame fitFrame(Frame frame, Frame area)
{
    const Span x = fitSpan({frame.x, frame.width}, {area.x, area.width});
    const Span y = fitSpan({frame.y, frame.height}, {area.y, area.height});
    return {x.start, y.start, x.length, y.length};
}

std::optional<bool> darkTitleBar(std::optional<std::uint32_t> appsUseLightTheme)
{
    if (!appsUseLightTheme)
        return std::nullopt;
    return *appsUseLightTheme == 0;
}

namespace {

bool given(std::optional<std::string_view> value)
{
    return value && !value->empty();
}

}  // namespace

bool windowPlatformReachable(const std::vector<std::string_view>& arguments,
                             std::optional<std::string_view> qpaPlatform, std::optional<std::string_view> display,
                             std::optional<std::string_view> waylandDisplay)
{
    // The last flag with a value wins over earlier ones and over the environment; a closing
    // "-platform" without a value changes nothing.
    std::optional<std::string_view> named = qpaPlatform;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string_view a = arguments[i];
        for (std::string_view flag : {std::string_view("-platform"), std::string_view("--platform")}) {
            if (a == flag && i + 1 < arguments.size())
                named = arguments[i + 1];
            else if (a.size() > flag.size() && a.substr(0, flag.size()) == flag && a[flag.size()] == '=')
                named = a.substr(flag.size() + 1);
        }
    }
    if (!given(named))
        return given(display) || given(waylandDisplay);
    std::string_view rest = *named;
    while (true) {
        const std::size_t end = rest.find(';');
        std::string_view entry = rest.substr(0, end);
        entry = entry.substr(0, entry.find(':'));
        // The prefix test below also takes longer names such as "wayland-egl". Empty entries count
        // for nothing, so a list of ";" alone fails.
        if (entry == "xcb") {
            if (given(display))
                return true;
        } else if (entry.substr(0, 7) == "wayland") {
            if (given(waylandDisplay))
                return true;
        } else if (!entry.empty()) {
            return true;
        }
        if (end == std::string_view::npos)
            return false;
        rest = rest.substr(end + 1);
    }
}

}  // namespace host
