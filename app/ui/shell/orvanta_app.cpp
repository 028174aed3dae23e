/*
 * The root object behind the QML shell turns controller notifications into the screen to show, the
 * language in use and the closing of dialogs after a change of user. attachController() must come
 * first: until then there is no screen source and startSession() does nothing. From then on a
 * session change passes through onControllerChanged() to refreshScreen(), which swaps the screen
 * models and tells the view. Theme and language are kept in the preference store when there is
 * one, and dispose() ends the reactions to controller and window for good.
 */
#include "ui/shell/orvanta_app.h"

#include "core/detached.h"
#include "ui/shell/update_dialog.h"

#include "core/i18n.h"
#include "platform/preferences.h"
#include "ui/components/common.h"
#include "ui/shell/connection_screen.h"
#include "ui/shell/login.h"
#include "ui/shell/session_backends.h"
#include "ui/components/controller_binding.h"

#include <QLocale>
#include <QQuickWindow>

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
      m_settings(std::move(settings)),
      m_builtScreen(root_screen::forPhase(SessionPhase::starting, m_settings.mobileLayout))
{
}

// The backends are children of this object and were created before the models, so leaving it to
// QObject's child deletion would destroy them first. Deleting a model here also removes it from
// the child list, so it is not deleted twice.
OrvantaApp::~OrvantaApp()
{
    // The screen models go before the backends they read.
    delete m_loginModel.data();
    delete m_connectionModel.data();
}

void OrvantaApp::attachController(AppController* controller, const platform::Clock& clock, UiServices* ui)
{
    // The first controller stays: a second one is ignored, as is one that comes after dispose().
    if (!controller || m_controller || m_disposed)
        return;
    m_controller = controller;
    m_clock = &clock;
    m_ui = ui;
    // The backends must exist before the first refresh below, which dereferences them to build the
    // screen models.
    m_signIn = new ControllerSignInBackend(*controller, this);
    m_connection = new ControllerConnectionBackend(*controller, this);
    QPointer<AppController> source(controller);
    // Replaces the profile locale source given to the constructor. It holds a guarded pointer, so
    // once the controller is gone it reports no locale instead of reading freed memory.
    m_profileLocale = [source]() -> std::optional<QString> {
        if (!source || !source->user())
            return std::nullopt;
        return source->user()->locale;
    };
    ui_binding::onParts(controller, AppController::SessionPart, this, &OrvantaApp::onControllerChanged);
    emit controllerChanged();
    onControllerChanged();
    // Forced because the constructor already recorded the starting phase's screen without building
    // a model. If the phase still leads to that screen, an ordinary refresh would see no
    // difference and do nothing.
    refreshScreen(/*force=*/true);
}

void OrvantaApp::onControllerChanged()
{
    if (!m_controller || m_disposed)
        return;
    // The signed-in user first, then the language, then the screen of the phase.
    m_inNotification = true;
    const std::optional<UserProfile>& user = m_controller->user();
    noteSignedInUser(user ? std::optional<qint64>(user->id) : std::nullopt);
    syncLocale();
    m_phase = m_controller->phase();
    m_inNotification = false;
    refreshScreen();
}

void OrvantaApp::setRootWindow(QQuickWindow* window)
{
    if (m_window == window)
        return;
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    // Raised for a null window too, so calls still queued from the previous window no longer
    // match. The frame counter is not reset, so a close still pending is carried out after a frame
    // of the next window.
    ++m_windowGeneration;
    m_window = window;
    if (window) {
        // Frames may be swapped on the render thread: counted there, handled
        // here with the number of the frame that was swapped.
        connect(
            window, &QQuickWindow::frameSwapped, this,
            [this, generation = m_windowGeneration] {
                // The number is taken at the swap itself, because more frames may have been
                // swapped by the time the queued call runs.
                const quint64 frame = ++m_framesSwapped;
                QMetaObject::invokeMethod(
                    this,
                    [this, generation, frame] {
                        // Late news of a window handed over before counts nothing.
                        if (generation == m_windowGeneration)
                            onFrameSwapped(frame);
                    },
                    Qt::QueuedConnection);
            },
            Qt::DirectConnection);
    }
}

void OrvantaApp::onFrameSwapped(quint64 frame)
{
    if (m_disposed)
        return;
    // Only a frame swapped after the change of user closes the dialogs.
    if (m_closePending && frame > m_closeAfterFrame) {
        m_closePending = false;
        if (m_closeDialogs)
            m_closeDialogs();
    }
}

void OrvantaApp::startSession()
{
    // A call before a controller is attached does not use up the one start; a later call can still
    // make it.
    if (!m_controller || m_startRequested || m_disposed)
        return;
    m_startRequested = true;
    runDetached(m_controller->start());
}

void OrvantaApp::dispose()
{
    if (m_disposed)
        return;
    // Set before the controller is disposed and disconnected, so anything that reaches this object
    // meanwhile returns early and no new screen model is built during the teardown.
    m_disposed = true;
    m_closePending = false;
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    if (m_controller) {
        disconnect(m_controller, nullptr, this, nullptr);
        m_controller->dispose();
    }
}

QObject* OrvantaApp::uiObject() const
{
    // A cross-cast, since UiServices is used here as a plain interface: the result is null when
    // the object behind it is not a QObject, or when there is none.
    return dynamic_cast<QObject*>(m_ui);
}

LoginModel* OrvantaApp::loginModel() const
{
    return m_loginModel.data();
}

ConnectionModel* OrvantaApp::connectionModel() const
{
    return m_connectionModel.data();
}

QString OrvantaApp::userKey() const
{
    return m_lastUserId ? QString::number(*m_lastUserId) : QString();
}

QUrl OrvantaApp::screenSource() const
{
    // m_builtScreen has a value from construction on, but no screen is offered until its
    // controller exists.
    if (!m_controller)
        return {};
    return root_screen::componentUrl(m_builtScreen);
}

QVariantMap OrvantaApp::screenProperties() const
{
    QVariantMap properties;
    if (!m_controller)
        return properties;
    QObject* controller = m_controller.data();
    switch (m_builtScreen) {
    case RootScreen::connection:
        properties.insert(QStringLiteral("model"), QVariant::fromValue<QObject*>(m_connectionModel.data()));
        break;
    case RootScreen::login:
        properties.insert(QStringLiteral("model"), QVariant::fromValue<QObject*>(m_loginModel.data()));
        break;
    case RootScreen::mobileLogin:
        properties.insert(QStringLiteral("controller"), QVariant::fromValue(controller));
        break;
    case RootScreen::workspace:
    case RootScreen::mobileWorkspace:
        properties.insert(QStringLiteral("controller"), QVariant::fromValue(controller));
        properties.insert(QStringLiteral("app"), QVariant::fromValue<QObject*>(const_cast<OrvantaApp*>(this)));
        break;
    }
    return properties;
}

// There are three cases: another screen or a forced refresh rebuilds the models, another user on a
// screen keyed by user only announces new content, and anything else returns without a signal.
void OrvantaApp::refreshScreen(bool force)
{
    if (m_inNotification)
        return;
    const RootScreen next = screen();
    const bool screenDiffers = m_builtScreen != next;
    const bool keyDiffers = root_screen::keyedByUser(next) && m_builtKey != userKey();
    if (!force && !screenDiffers && !keyDiffers)
        return;
    m_builtScreen = next;
    m_builtKey = userKey();

    // A screen shown anew starts from fresh state; the models of the screen
    // left go once the view has let go of them.
    QPointer<LoginModel> oldLogin = m_loginModel;
    QPointer<ConnectionModel> oldConnection = m_connectionModel;
    const bool rebuildModels = screenDiffers || force;
    if (rebuildModels && m_controller && !m_disposed) {
        // The new models are in place before the signals below, so a view that reads
        // screenProperties() in response gets them. The model of a screen not shown becomes null.
        m_loginModel = next == RootScreen::login && m_clock ? new LoginModel(*m_signIn, *m_clock, m_ui, this) : nullptr;
        m_connectionModel = next == RootScreen::connection ? new ConnectionModel(*m_connection, m_settings.connection, this) : nullptr;
    }
    if (screenDiffers)
        emit screenChanged();
    emit screenContentChanged();
    if (rebuildModels) {
        // Deleted only through the event loop, as bindings of the old view may still read the
        // model while the signals are handled.
        if (oldLogin && oldLogin != m_loginModel)
            oldLogin->deleteLater();
        if (oldConnection && oldConnection != m_connectionModel)
            oldConnection->deleteLater();
    }
}

void OrvantaApp::loadTheme()
{
    if (!m_prefs)
        return;
    try {
        // Both values are read before either is applied, so a store that throws leaves the current
        // theme and language code untouched.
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

// The mode takes effect before it is stored, so a missing or failing store costs only the memory
// of the choice, not the choice itself.
void OrvantaApp::setTheme(ThemeMode mode)
{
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

void OrvantaApp::checkForUpdates()
{
    if (m_ui)
        runDetached(update_dialog::checkForUpdates(*m_ui, this));
}

void OrvantaApp::syncLocale()
{
    const std::optional<QString> profile = m_profileLocale ? m_profileLocale() : std::nullopt;
    // The kept code is replaced and written only when the profile calls for it; an empty result
    // leaves the stored one alone. A failed write is ignored and the new code still applies to
    // this run.
    if (const auto kept = locale_choice::keptCodeAfterProfile(profile, m_localeCode)) {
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
    const QLocale locale = L10n::locale();
    // Set after the language, from which the locale is taken, and only when it differs from the
    // current default.
    if (QLocale() != locale)
        QLocale::setDefault(locale);
}

void OrvantaApp::setPhase(SessionPhase phase)
{
    if (phase == m_phase)
        return;
    m_phase = phase;
    refreshScreen();
}

// Signing in, signing out and switching accounts all count as changes; the same id again returns
// false and signals nothing. During a controller notification the refresh here is held back and
// onControllerChanged() makes up for it.
bool OrvantaApp::noteSignedInUser(std::optional<qint64> userId)
{
    if (userId == m_lastUserId)
        return false;
    m_lastUserId = userId;
    // Every dialog closes after the next frame, never inside this notification.
    if (m_window) {
        m_closePending = true;
        // Remembers the frames swapped so far; onFrameSwapped() waits for a higher number. Without
        // a window no frame would come, so no close is scheduled.
        m_closeAfterFrame = m_framesSwapped;
    }
    emit signedInUserChanged();
    refreshScreen();
    return true;
}
