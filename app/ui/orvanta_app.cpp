/*
 * Applies the stored theme and interface language, and turns session and user updates into
 * signals. loadTheme() reads both preferences and ends in syncLocale(), which combines the profile
 * language, the kept code and the environment setting. setPhase() and noteSignedInUser() compare
 * with the remembered state first, so repeated notifications emit nothing.
 */
#include "ui/orvanta_app.h"

#include "core/i18n.h"
#include "platform/preferences.h"

#include <QLocale>

#include <exception>

namespace {
const QString kThemeKey = QStringLiteral("theme");
const QString kLocaleKey = QStringLiteral("locale");
}  // namespace

OrvantaApp::OrvantaApp(platform::PreferenceStore* prefs, ProfileLocale profileLocale,
                       OrvantaAppSettings settings, QObject* parent)
    : QObject(parent),
      m_prefs(prefs),
      m_profileLocale(std::move(profileLocale)),
      m_settings(std::move(settings))
{
}

void OrvantaApp::loadTheme()
{
    if (!m_prefs)
        return;
    try {
        // Both reads come before any member is assigned, so if either throws, the mode and
        // language code stay as they were and syncLocale() is skipped.
        const std::optional<QString> theme = platform::readText(*m_prefs, kThemeKey);
        const std::optional<QString> locale = platform::readText(*m_prefs, kLocaleKey);
        m_localeCode = locale_choice::keptCode(locale);
        const ThemeMode mode = theme_mode::fromName(theme);
        if (mode != m_themeMode) {
            m_themeMode = mode;
            emit themeModeChanged();
        }
        syncLocale();
    } catch (const std::exception&) {
    }
}

void OrvantaApp::setTheme(ThemeMode mode)
{
    // The mode takes effect before the write, so a store that throws still leaves it applied for
    // this run.
    if (mode != m_themeMode) {
        m_themeMode = mode;
        emit themeModeChanged();
    }
    if (!m_prefs)
        return;
    try {
        m_prefs->setValue(kThemeKey, theme_mode::name(mode));
    } catch (const std::exception&) {
    }
}

void OrvantaApp::setThemeByName(const QString& name)
{
    setTheme(theme_mode::fromName(name));
}

void OrvantaApp::syncLocale()
{
    const std::optional<QString> profile = m_profileLocale ? m_profileLocale() : std::nullopt;
    if (const auto kept = locale_choice::keptCodeAfterProfile(profile, m_localeCode)) {
        // Updated before the write, so the language chosen below uses the new code even when
        // storing it fails.
        m_localeCode = *kept;
        if (m_prefs) {
            try {
                m_prefs->setValue(kLocaleKey, m_localeCode);
            } catch (const std::exception&) {
            }
        }
    }
    const QString language = locale_choice::effective(m_settings.environmentLocale, profile, m_localeCode);
    L10n::instance()->setLanguage(language);
    const QLocale locale = L10n::instance()->isEnglish() ? QLocale(QLocale::English, QLocale::UnitedStates)
                                                          : QLocale(QLocale::Chinese, QLocale::China);
    if (QLocale() != locale)
        QLocale::setDefault(locale);
}

void OrvantaApp::setPhase(SessionPhase phase)
{
    if (phase == m_phase)
        return;
    // screen() is computed from m_phase, so it must be read before the assignment; phases sharing
    // a screen emit nothing.
    const RootScreen before = screen();
    m_phase = phase;
    if (screen() != before)
        emit screenChanged();
}

bool OrvantaApp::noteSignedInUser(std::optional<qint64> userId)
{
    // Starting from nullopt, the ids 7, 7, nullopt return true, false, true.
    if (userId == m_lastUserId)
        return false;
    m_lastUserId = userId;
    emit signedInUserChanged();
    return true;
}
