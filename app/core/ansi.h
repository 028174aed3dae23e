// Cleaning of text-terminal output for a plain-text view.
#pragma once

#include <QString>

namespace ansi {

// The text without terminal escape sequences: operating-system commands
// (ESC "]" ... BEL or ESC "\", across lines), control sequences
// (ESC "[" params intermediates final) and two-character escapes.
QString stripAnsi(const QString& text);

// The text as the terminal page shows it: escapes removed, CR LF turned
// into LF, each line reduced to what follows its last carriage return, and
// backspaces applied (each removes itself and the character before it).
QString sanitizeTerminalOutput(const QString& text);

}  // namespace ansi
