/*
 * Works out the UI language from the values passed in and stores nothing itself, so the caller has
 * to save what keptCodeAfterProfile returns.
 */
#include "core/locale_choice.h"

#include <QtGlobal>

namespace locale_choice {

namespace {
const QString kEn = QStringLiteral("en");
const QString kZh = QStringLiteral("zh");
}  // namespace

QString keptCode(const std::optional<QString>& stored)
{
    return stored && *stored == kEn ? kEn : kZh;
}

std::optional<QString> keptCodeAfterProfile(const std::optional<QString>& profileLocale,
                                            const QString& current)
{
    if (!profileLocale || *profileLocale == current)
        return std::nullopt;
    // With profile "fr" and kept "en" this gives "zh"; with kept "zh" the test below finds no
    // change.
    const QString next = *profileLocale == kEn ? kEn : kZh;
    if (next == current)
        return std::nullopt;
    return next;
}

QString effective(const QString& environment, const std::optional<QString>& profileLocale,
                  const QString& kept)
{
    if (environment == kEn || environment == kZh)
        return environment;
    // Passed on unfolded: a profile language "fr" is returned as "fr".
    if (profileLocale)
        return *profileLocale;
    return kept;
}

QString environmentValue()
{
    return qEnvironmentVariable("TS_LOCALE");
}

}  // namespace locale_choice
