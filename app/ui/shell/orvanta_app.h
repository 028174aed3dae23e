// The root application object: theme mode, UI language, the screen that the
// current session phase shows, and the signed-in user seen last.
//
// The entry point creates the application controller and hands it over with
// attachController(): from then on every notification of the controller
// notes the signed-in user, syncs the language (the profile language is the
// signed-in user's) and follows the session phase. The screen to show is
// screenSource with screenProperties (a fresh LoginModel or ConnectionModel
// for the sign-in and connection screens; the controller and this object
// for the workspace frame, built anew for each signed-in user):
//
//     OrvantaApp root(prefs);
//     root.attachController(&controller, clock, &uiServices);
//     root.setRootWindow(window);          // frames: dialog closing
//     root.setCloseDialogs([&] { uiServices.closeAllDialogs(); });
//     root.startSession();                 // controller.start(), not waiting for the first frame
//     ...
//     root.dispose();                      // releases the listeners, disposes the controller
#pragma once

#include "build_config.h"
#include "core/locale_choice.h"
#include "core/theme_mode.h"
#include "data/session_phase.h"
#include "platform/platform.h"
#include "state/app_controller.h"
#include "ui/shell/connection_screen.h"
#include "ui/shell/root_screen.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <atomic>
#include <functional>
#include <optional>

class ConnectionModel;
class ControllerConnectionBackend;
class ControllerSignInBackend;
class LoginModel;
class QQuickWindow;
class UiServices;

struct OrvantaAppSettings {
    // The value of TS_LOCALE ("" when unset).
    QString environmentLocale = locale_choice::environmentValue();
    // The build's layout switch.
    bool mobileLayout = buildconfig::kMobileLayout;
    // The connection screen's.
    ConnectionModelSettings connection;
};

class OrvantaApp : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The root object is created by the entry point")
    // "system", "light" or "dark".
    Q_PROPERTY(QString themeMode READ themeModeName NOTIFY themeModeChanged)
    // QML component name of the screen to show ("ConnectionPage", ...).
    Q_PROPERTY(QString screen READ screenName NOTIFY screenChanged)
    // The application controller (null until the entry point attaches it).
    Q_PROPERTY(AppController* controller READ controller NOTIFY controllerChanged)
    // The window's UI services (the QmlUiServices handed over with the
    // controller), for screens that open dialogs and snack bars.
    Q_PROPERTY(QObject* ui READ uiObject NOTIFY controllerChanged)
    // The signed-in user's id as text, "" when nobody is signed in.
    Q_PROPERTY(QString userKey READ userKey NOTIFY signedInUserChanged)
    // The screen to build and its initial properties; the view builds it anew
    // on every screenContentChanged. An empty source shows nothing (the
    // screen is not part of this build, or there is no controller yet).
    Q_PROPERTY(QUrl screenSource READ screenSource NOTIFY screenContentChanged)
    Q_PROPERTY(QVariantMap screenProperties READ screenProperties NOTIFY screenContentChanged)

public:
    using ProfileLocale = std::function<std::optional<QString>()>;

    // prefs may be null (no store: the defaults stay, nothing is written).
    explicit OrvantaApp(platform::PreferenceStore* prefs, ProfileLocale profileLocale = {},
                        OrvantaAppSettings settings = {}, QObject* parent = nullptr);
    ~OrvantaApp() override;

    // Takes the controller's notifications from now on (once). The profile
    // language becomes the signed-in user's. `clock` and `ui` serve the
    // sign-in screen (ui may be null) and must outlive this object.
    void attachController(AppController* controller, const platform::Clock& clock, UiServices* ui);
    AppController* controller() const { return m_controller; }
    QObject* uiObject() const;

    // The window whose frames start the session and close the dialogs.
    void setRootWindow(QQuickWindow* window);
    // Closes every open dialog; run after the next frame whenever the
    // signed-in user changes (nothing is closed without a window).
    void setCloseDialogs(std::function<void()> closeAll) { m_closeDialogs = std::move(closeAll); }
    // Starts the controller (restoring a stored session) at once: reading
    // the stored session waits on the keyring, which the window's first
    // frame need not wait for, nor wait for in turn. Only the first call counts.
    void startSession();

    // Releases the listeners and disposes the controller. Nothing follows the
    // controller afterwards.
    void dispose();
    bool disposed() const { return m_disposed; }

    QString userKey() const;
    QUrl screenSource() const;
    QVariantMap screenProperties() const;
    // The models of the sign-in and connection screens while those are shown
    // (null otherwise).
    LoginModel* loginModel() const;
    ConnectionModel* connectionModel() const;

    ThemeMode themeMode() const { return m_themeMode; }
    QString themeModeName() const { return theme_mode::name(m_themeMode); }
    // The language kept in the local preferences ("zh" or "en").
    QString localeCode() const { return m_localeCode; }

    // Reads "theme" and "locale" from the store, then syncs the language.
    void loadTheme();
    // The theme setter: applies the mode at once and stores it under "theme".
    void setTheme(ThemeMode mode);
    Q_INVOKABLE void setThemeByName(const QString& name);

    // The account page's "检查更新": the manual update check with this
    // object's UI services (nothing while a manual update dialog shows).
    Q_INVOKABLE void checkForUpdates();

    // Follows the profile language into "locale" and sets the effective
    // language of the interface.
    void syncLocale();

    SessionPhase phase() const { return m_phase; }
    void setPhase(SessionPhase phase);
    // The screen the phase chooses.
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
    void controllerChanged();
    // The shown screen is to be built anew from screenSource/screenProperties.
    void screenContentChanged();

private:
    void onControllerChanged();
    void onFrameSwapped(quint64 frame);
    // Builds the screen's models when the screen (or, for the workspace
    // frames, the signed-in user) differs from the one built last.
    void refreshScreen(bool force = false);

    platform::PreferenceStore* m_prefs;
    ProfileLocale m_profileLocale;
    OrvantaAppSettings m_settings;
    ThemeMode m_themeMode = theme_mode::kDefault;
    QString m_localeCode = QStringLiteral("zh");
    SessionPhase m_phase = SessionPhase::starting;
    std::optional<qint64> m_lastUserId;

    QPointer<AppController> m_controller;
    const platform::Clock* m_clock = nullptr;
    UiServices* m_ui = nullptr;
    ControllerSignInBackend* m_signIn = nullptr;
    ControllerConnectionBackend* m_connection = nullptr;
    QPointer<LoginModel> m_loginModel;
    QPointer<ConnectionModel> m_connectionModel;
    RootScreen m_builtScreen;
    QString m_builtKey;
    bool m_inNotification = false;

    QPointer<QQuickWindow> m_window;
    std::function<void()> m_closeDialogs;
    std::atomic<quint64> m_framesSwapped{0};
    // Counts the windows handed over; frames of an earlier one are ignored.
    quint64 m_windowGeneration = 0;
    bool m_closePending = false;
    quint64 m_closeAfterFrame = 0;
    bool m_startRequested = false;
    bool m_disposed = false;
};
