/*
 * Turns key and wheel input into JSON objects for the stream. The QKeyEvent overload only reduces
 * the event to a phase, a key, a text and two modifier flags; the other overload makes the
 * decision, so the rules can be used without an event object.
 */
#include "core/browser_keys.h"

#include <QKeyEvent>

#include <cmath>

namespace browser_keys {

namespace {

qint64 roundedCoordinate(double v)
{
    // Page positions lie within 0..1280 / 0..800; anything else is not a position.
    if (!std::isfinite(v) || std::fabs(v) > 1e15)
        return 0;
    return qint64(std::round(v));
}

double finiteOrZero(double v)
{
    // JSON has no NaN or infinity, and json::numberText() would write them as null, so the frame
    // carries 0 instead.
    return std::isfinite(v) ? v : 0.0;
}

}  // namespace

std::optional<json::Ordered> browserKeyFrame(KeyPhase phase, int key, const QString& text,
                                             bool altHeld, bool controlHeld)
{
    if (phase == KeyPhase::Up)
        return std::nullopt;
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return json::Ordered::object({{"type", "keydown"}, {"key", "Enter"}});
    // Enter has already returned above, so this modifier check does not affect it.
    if (altHeld || controlHeld || text.isEmpty())
        return std::nullopt;
    const char16_t first = text.at(0).unicode();
    if (first < 32 || first == 127)
        return std::nullopt;
    return json::Ordered::object({{"type", "type"}, {"text", text}});
}

std::optional<json::Ordered> browserKeyFrame(const QKeyEvent& event)
{
    // An event other than a key press counts as Up and yields no frame.
    KeyPhase phase = KeyPhase::Up;
    if (event.type() == QEvent::KeyPress)
        phase = event.isAutoRepeat() ? KeyPhase::Repeat : KeyPhase::Down;
    const Qt::KeyboardModifiers mods = event.modifiers();
    return browserKeyFrame(phase, event.key(), event.text(), mods.testFlag(Qt::AltModifier),
                           mods.testFlag(Qt::ControlModifier));
}

json::Ordered browserScrollFrame(const QPointF& delta, const QPointF& pagePosition)
{
    return json::Ordered::object({{"type", "scroll"},
                                  {"x", roundedCoordinate(pagePosition.x())},
                                  {"y", roundedCoordinate(pagePosition.y())},
                                  {"deltaX", finiteOrZero(delta.x())},
                                  {"deltaY", finiteOrZero(delta.y())}});
}

}  // namespace browser_keys
