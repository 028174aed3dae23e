// The application's theme mode and its stored names.
#pragma once

#include <QString>

#include <optional>

enum class ThemeMode {
    system,
    light,
    dark,
};

namespace theme_mode {

// The mode before the stored choice is read, and for any unknown name.
inline constexpr ThemeMode kDefault = ThemeMode::dark;

// "system", "light" or "dark".
QString name(ThemeMode mode);
// The mode whose name equals the text exactly; dark for any other text and
// when there is none.
ThemeMode fromName(const std::optional<QString>& name);

}  // namespace theme_mode
