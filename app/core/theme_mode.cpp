/*
 * Converts between theme modes and their stored names, with name() as the one list of spellings.
 */
#include "core/theme_mode.h"

namespace theme_mode {

QString name(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::system:
        return QStringLiteral("system");
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        break;
    }
    return QStringLiteral("dark");
}

ThemeMode fromName(const std::optional<QString>& text)
{
    if (!text)
        return kDefault;
    // The comparison is exact, so "Light" matches no name and yields kDefault.
    for (ThemeMode mode : {ThemeMode::system, ThemeMode::light, ThemeMode::dark}) {
        if (*text == name(mode))
            return mode;
    }
    return kDefault;
}

}  // namespace theme_mode
