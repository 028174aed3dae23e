// Which UI language applies: the environment's forced choice, the signed-in
// user's profile language and the language kept in the local preferences.
#pragma once

#include <QString>

#include <optional>

namespace locale_choice {

// The kept language for a stored "locale" value: "en" only for exactly "en",
// else "zh".
QString keptCode(const std::optional<QString>& stored);

// The kept language after the profile language is seen: nullopt when the
// profile says nothing or the kept one already equals it; otherwise "en" for
// a profile language of exactly "en" and "zh" for any other (to be stored).
std::optional<QString> keptCodeAfterProfile(const std::optional<QString>& profileLocale,
                                            const QString& keptCode);

// The effective language: TS_LOCALE when it is exactly "en" or "zh", else the
// profile language when set, else the kept language.
QString effective(const QString& environment, const std::optional<QString>& profileLocale,
                  const QString& keptCode);

// The value of TS_LOCALE in this process ("" when unset).
QString environmentValue();

}  // namespace locale_choice
