// The root application object: theme mode, UI language, the screen that the
// current session phase shows, and the signed-in user seen last.
//
// The application controller is created by the entry point and wired to this
// object there: its notifications call syncLocale(), setPhase() and
// noteSignedInUser(); its user's profile language is read through the
// profileLocale function given at construction.
#pragma once

#include "build_config.h"
#include "core/locale_choice.h"
#include "core/theme_mode.h"
#include "data/session_phase.h"
#include "platform/platform.h"
#include "ui/root_screen.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

struct OrvantaAppSettings {
    // The value of TS_LOCALE ("" when unset).
    QString environmentLocale = locale_choice::environmentValue();
    // The build's layout switch.
    bool mobileLayout = buildconfig::kMobileLayout;
};

class OrvantaApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The root object is created by the entry point")
    // "system", "light" or "dark".
    Q_PROPERTY(QString themeMode READ themeModeName NOTIFY themeModeChanged)
    // QML component name of the screen to show ("ConnectionPage", ...).
    Q_PROPERTY(QString screen READ screenName NOTIFY screenChanged)

public:
    using ProfileLocale = std::function<std::optional<QString>()>;

    // prefs may be null (no store: the defaults stay, nothing is written).
    explicit OrvantaApp(platform::PreferenceStore* prefs, ProfileLocale profileLocale = {},
                        OrvantaAppSettings settings = {}, QObject* parent = nullptr);

    ThemeMode themeMode() const { return m_themeMode; }
    QString themeModeName() const { return theme_mode::name(m_themeMode); }
    // The language kept in the local preferences ("zh" or "en").
    QString localeCode() const { return m_localeCode; }

    // Reads "theme" and "locale" from the store, then syncs the language.
    void loadTheme();
    // The theme setter: applies the mode at once and stores it under "theme".
    void setTheme(ThemeMode mode);
    Q_INVOKABLE void setThemeByName(const QString& name);

    // Follows the profile language into "locale" and sets the effective
    // language of the interface.
    void syncLocale();

    SessionPhase phase() const { return m_phase; }
    void setPhase(SessionPhase phase);
    RootScreen screen() const { return root_screen::forPhase(m_phase, m_settings.mobileLayout); }
    QString screenName() const { return root_screen::componentName(screen()); }

    // Records the signed-in user's id (nullopt: nobody). Returns true and
    // emits signedInUserChanged() when it differs from the one seen last.
    bool noteSignedInUser(std::optional<qint64> userId);
    std::optional<qint64> lastUserId() const { return m_lastUserId; }

signals:
    void themeModeChanged();
    void screenChanged();
    // The signed-in user changed: every open dialog and pushed page closes
    // after the next frame.
    void signedInUserChanged();

private:
    platform::PreferenceStore* m_prefs;
    ProfileLocale m_profileLocale;
    OrvantaAppSettings m_settings;
    ThemeMode m_themeMode = theme_mode::kDefault;
    QString m_localeCode = QStringLiteral("zh");
    SessionPhase m_phase = SessionPhase::starting;
    std::optional<qint64> m_lastUserId;
};
