// Cleaning of text-terminal output for a plain-text view.
#pragma once

#include <QString>

namespace ansi {

// The text without terminal escape sequences, each removed whole: control
// strings (an operating-system command ESC "]" ... BEL or ESC "\"; ESC "P",
// "X", "^" or "_" ... ESC "\"; across lines), control sequences (ESC "["
// parameters intermediates final) and every other escape (ESC, any
// intermediates 0x20..0x2F, a final 0x30..0x7E: the character sets'
// ESC "(" "B", the keypad's ESC "=", ESC "M").
QString stripAnsi(const QString& text);

// The text as the terminal page shows it: escapes removed, a LF with every
// CR before it (a terminal device writes "\r\r\n") turned into LF, each
// line reduced to what follows its last carriage return, and backspaces
// applied (each removes itself and the character before it).
QString sanitizeTerminalOutput(const QString& text);

}  // namespace ansi
