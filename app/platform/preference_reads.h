// Typed reads from the local preference store. A stored value of another type
// than the one asked for counts as absent.
#pragma once

#include "platform/platform.h"

#include <optional>

namespace platform {

// The stored text, or nullopt when the key is absent or holds no text.
std::optional<QString> readText(const PreferenceStore& store, const QString& key);
// The stored number rounded to an integer, or nullopt when the key is absent,
// holds no number, or holds one that is not finite or out of the int range.
std::optional<int> readInt(const PreferenceStore& store, const QString& key);

}  // namespace platform
