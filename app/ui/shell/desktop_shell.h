// The desktop half of the root object: the native window (close handling,
// bounds kept in the local preferences) and the tray icon with its menu.
#pragma once

#include "platform/platform.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

// One button of the close dialog.
struct CloseDialogButton {
    QString label;    // already translated
    QString answer;   // "cancel", "exit" or "tray"
    bool emphasised = false;
};

// What the close dialog shows. It is not dismissed by a tap outside it.
struct CloseDialogContent {
    QString title;
    QString text;
    QList<CloseDialogButton> buttons;  // in the order shown
};

// Shows the close dialog and reports the chosen answer.
class CloseChoicePrompt {
public:
    virtual ~CloseChoicePrompt() = default;
    // False while there is no view to show a dialog in yet.
    virtual bool canShow() const = 0;
    // The answer of the pressed button, or nullopt when the dialog closed
    // without one. Throws std::exception when the dialog cannot be shown.
    virtual QCoro::Task<std::optional<QString>> ask(CloseDialogContent content) = 0;
};

struct DesktopShellSettings {
    int boundsSaveDelayMs = 400;     // quiet time after the last move or resize
    int hideTimeoutMs = 200;         // longest wait for the window to hide on exit
    int exitPollMs = 10;             // how often those waits look again
    QString trayIconPath = defaultTrayIconPath();
    static QString defaultTrayIconPath();
};

class DesktopShell : public QObject {
    Q_OBJECT
public:
    // Ends the process with the exit code.
    using ProcessEnd = std::function<void(int)>;

    // window, tray, prefs and prompt must outlive the shell; tray may be null
    // (no tray) and prompt may be null (no view yet).
    DesktopShell(platform::WindowControl* window, platform::TrayIcon* tray,
                 platform::PreferenceStore* prefs, CloseChoicePrompt* prompt,
                 ProcessEnd endProcess, DesktopShellSettings settings = {},
                 QObject* parent = nullptr);
    ~DesktopShell() override;

    // Intercepts closing, listens to the window, restores the saved bounds,
    // then sets up the tray icon with its menu. A failing step skips the rest
    // and prints "desktop shell init failed: <error>" to the console.
    void start();

    // The dialog shown on a close request; null while there is none.
    void setPrompt(CloseChoicePrompt* prompt) { m_prompt = prompt; }

    bool windowListening() const { return m_windowListening; }
    bool trayReady() const { return m_trayReady; }
    bool exiting() const { return m_exiting; }

    // The close dialog as it reads now (depends on trayReady).
    CloseDialogContent closeDialogContent() const;
    // The tray menu: "show", a separator (empty key) and "exit".
    static QList<platform::TrayMenuItem> trayMenu();

    // The window's place before anything is saved: 1280 x 820 at 10, 10
    // where that fits, else fitted into the screen's usable area
    // (initialBounds). Called once, before the window first shows.
    void placeWindow();
    static QRect initialBounds(const QList<QRect>& areas);
    // Applies the saved bounds when they are big enough and on a screen,
    // brought wholly onto that screen (placeOnScreens).
    void restoreWindowBounds();
    // Where bounds go among the screens' usable areas: with no screen known,
    // as they are; off every screen, nowhere (nullopt); otherwise moved, and
    // cut to the area's size where larger, wholly into the area they overlap
    // most.
    static std::optional<QRect> placeOnScreens(const QRect& bounds, const QList<QRect>& screens);
    // Saves the bounds after the quiet time; a new call restarts it.
    void scheduleSaveBounds();
    bool saveBoundsPending() const { return m_boundsTimer.isActive(); }
    void saveWindowBounds();

    void showWindow();
    // The close request: asks, then hides to the tray or exits.
    QCoro::Task<void> confirmClose();
    void fallbackClose();
    // Hides the window (waiting at most hideTimeoutMs for it to go), removes
    // the tray icon, then ends the process with code 0. Only the first call
    // does anything.
    QCoro::Task<void> exitApp();

signals:
    // The process end has been requested (after the exit steps).
    void exited();

private:
    void onTrayMenuChosen(const QString& key);
    bool tryHide();
    QCoro::Task<void> waitUntil(std::function<bool()> done, int capMs);

    QPointer<platform::WindowControl> m_window;
    QPointer<platform::TrayIcon> m_tray;
    platform::PreferenceStore* m_prefs;
    CloseChoicePrompt* m_prompt;
    ProcessEnd m_endProcess;
    DesktopShellSettings m_settings;
    QTimer m_boundsTimer;
    bool m_windowListening = false;
    bool m_trayReady = false;
    bool m_exiting = false;
};
