// The words of a streaming reply ("token" and "reasoning" frames) read
// straight from a frame's UTF-8. They arrive many times a second, and
// building a QJsonDocument for each (a tree, then a copy of every value read
// out of it) costs more than all the rest of a word's way to the screen.
// simdjson reads the three fields a word frame has without building one.
//
//     if (std::optional<ChatFrame> words = reply_words::read(utf8, size))
//         ...the frame, exactly as ChatProtocol::decode reads it...
//     else
//         ...any other frame: the general way...
//
// Only frames the general way reads alike are taken: "type" is "token" or
// "reasoning", "thread_id" is text or null (or absent) and "content" is text
// (or absent), each at most once. Anything else (another type, a field of
// another kind, a field named twice, text that is no JSON, a frame that does
// not start with "{", a fraction anywhere that reads as 0, which may be a
// number too small for Qt's parser, a text that begins with U+FEFF) is left
// to the general way, which also says what is wrong with it.
#pragma once

#include "app_export.h"
#include "data/chat_protocol.h"

#include <optional>

namespace reply_words {

// The bytes the reader may read past the end of a frame: the buffer holding
// `size` bytes of a frame holds at least this many more.
inline constexpr qsizetype kPadding = 64;
// Longer frames are not words; they go the general way (and the reader's
// buffers never grow past this).
inline constexpr qsizetype kLongest = 16 * 1024;

// `utf8`: `size` bytes of valid UTF-8 followed by kPadding readable bytes.
TESSALY_APP_EXPORT std::optional<ChatFrame> read(const char* utf8, qsizetype size);

}  // namespace reply_words
