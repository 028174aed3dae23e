// Key and scroll frames of the remote-browser stream (client to server).
#pragma once

#include "core/json.h"

#include <QPointF>
#include <QString>

#include <optional>

class QKeyEvent;

namespace browser_keys {

enum class KeyPhase { Down, Repeat, Up };

// The frame for a key event, or none when nothing is sent:
// Enter / keypad Enter (down or repeat, any modifiers) gives
// {"type":"keydown","key":"Enter"}; otherwise, without Alt and Control, a
// printable character text (first code unit >= 32 and not 127) gives
// {"type":"type","text":<text>}. Key-up events give none.
std::optional<json::Ordered> browserKeyFrame(KeyPhase phase, int key, const QString& text,
                                             bool altHeld, bool controlHeld);
// The same for a Qt key event (press, auto-repeat or release), with Alt and
// Control taken from the event's modifiers.
std::optional<json::Ordered> browserKeyFrame(const QKeyEvent& event);

// {"type":"scroll","x":<int>,"y":<int>,"deltaX":<real>,"deltaY":<real>}: the
// pointer's page position rounded (halves away from zero), the wheel's
// distance in logical pixels unrounded.
json::Ordered browserScrollFrame(const QPointF& delta, const QPointF& pagePosition);

}  // namespace browser_keys
