/*
 * Ties the native window, the tray icon and the stored preferences into one lifecycle. start()
 * hooks up the window first and the tray second, so a missing tray still leaves close handling and
 * saved bounds working. Moves and resizes pass through one timer before they are written, and
 * restoring refuses whatever placeOnScreens cannot put on a screen. A close request runs through
 * confirmClose(), which ends in hiding to the tray, in exitApp() or in nothing; m_trayReady
 * decides whether hiding is offered at all. The coroutines check after waiting that the shell
 * still exists before they touch its members.
 */
#include "ui/shell/desktop_shell.h"

#include "core/detached.h"
#include "core/i18n.h"
#include "core/still_wanted.h"
#include "platform/preferences.h"

#include <QCoro/QCoroTimer>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>

namespace {

// Both the save and the restore refuse smaller sizes, so a window reported smaller than this
// neither overwrites the stored bounds nor comes back from them.
constexpr int kMinWidth = 800;
constexpr int kMinHeight = 600;
// Stands in for a stored x or y that is absent while width and height are present.
constexpr int kDefaultPosition = 80;
// The window's first frame, in logical pixels.
constexpr QRect kInitialBounds(10, 10, 1280, 820);

const QString kKeyX = QStringLiteral("win_x");
const QString kKeyY = QStringLiteral("win_y");
const QString kKeyW = QStringLiteral("win_w");
const QString kKeyH = QStringLiteral("win_h");

// closeDialogContent() puts these into the buttons and confirmClose() compares the reply with
// them. The menu keys below travel separately, through onTrayMenuChosen(), although both sets
// contain "exit".
const QString kAnswerCancel = QStringLiteral("cancel");
const QString kAnswerExit = QStringLiteral("exit");
const QString kAnswerTray = QStringLiteral("tray");

const QString kMenuShow = QStringLiteral("show");
const QString kMenuExit = QStringLiteral("exit");

// Console only: these lines are not for the log.
void consoleLine(const QString& line)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

QString errorText(const std::exception& e)
{
    return QString::fromLocal8Bit(e.what());
}

struct ShellError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A stored window number as whole logical pixels. Throws on a value of
// another type (platform::PreferenceTypeError) or one that is not a finite
// number within the int range.
std::optional<int> readPixels(const platform::PreferenceStore& prefs, const QString& key)
{
    // An absent value gives nullopt, which callers treat differently from a bad one: absence can
    // have a default, while a throw abandons the whole restore.
    const std::optional<double> number = platform::readNumber(prefs, key);
    if (!number)
        return std::nullopt;
    // Rounds to the nearest whole pixel, halves away from zero: 100.6 becomes 101 and -79.5
    // becomes -80. NaN and infinity pass through round() unchanged, so testing the rounded value
    // catches them too. The 1e9 limit lies inside the int range, which keeps the cast below
    // defined.
    const double rounded = std::round(*number);
    if (!std::isfinite(rounded) || std::abs(rounded) > 1e9)
        throw ShellError("window bounds out of range");
    return static_cast<int>(rounded);
}

}  // namespace

QString DesktopShellSettings::defaultTrayIconPath()
{
#ifdef Q_OS_WIN
    return QStringLiteral(":/assets/tray.ico");
#else
    return QStringLiteral(":/assets/tray.png");
#endif
}

DesktopShell::DesktopShell(platform::WindowControl* window, platform::TrayIcon* tray,
                           platform::PreferenceStore* prefs, CloseChoicePrompt* prompt,
                           ProcessEnd endProcess, DesktopShellSettings settings, QObject* parent)
    : QObject(parent),
      m_window(window),
      m_tray(tray),
      m_prefs(prefs),
      m_prompt(prompt),
      m_endProcess(std::move(endProcess)),
      m_settings(std::move(settings))
{
    // Single shot, so each burst of moves ends in one save rather than a repeating one.
    m_boundsTimer.setSingleShot(true);
    m_boundsTimer.setInterval(m_settings.boundsSaveDelayMs);
    connect(&m_boundsTimer, &QTimer::timeout, this, &DesktopShell::saveWindowBounds);
}

DesktopShell::~DesktopShell()
{
    // A save still waiting is dropped here, not written early.
    m_boundsTimer.stop();
    // The flag is set only after start() has made its window connections. Both pointers are
    // QPointers and read as null if their object went first.
    if (m_windowListening) {
        if (m_window)
            m_window->disconnect(this);
        if (m_tray)
            m_tray->disconnect(this);
    }
}

void DesktopShell::start()
{
    try {
        if (!m_window)
            throw ShellError("no window");
        // Interception comes before the listeners, and the listeners before restoreWindowBounds().
        // Applying the restored bounds may therefore itself schedule a save, which would write
        // back the place the window was given.
        m_window->setCloseIntercepted(true);
        connect(m_window, &platform::WindowControl::closeRequested, this, [this] { runDetached(confirmClose()); });
        connect(m_window, &platform::WindowControl::moved, this, &DesktopShell::scheduleSaveBounds);
        connect(m_window, &platform::WindowControl::resized, this, &DesktopShell::scheduleSaveBounds);
        m_windowListening = true;
        restoreWindowBounds();

        // Throwing here leaves the window part running with m_trayReady false: the close dialog
        // then has no tray button, and fallbackClose() exits instead of hiding.
        if (!m_tray || !m_tray->isAvailable())
            throw ShellError("system tray unavailable");
        m_tray->setIcon(m_settings.trayIconPath);
        m_tray->setToolTip(QStringLiteral("TessalyAi"));
        m_tray->setMenu(trayMenu());
        connect(m_tray, &platform::TrayIcon::clicked, this, &DesktopShell::showWindow);
        connect(m_tray, &platform::TrayIcon::menuChosen, this, &DesktopShell::onTrayMenuChosen);
        // Set last, so a tray that failed halfway through its setup never counts as a place to
        // hide to.
        m_trayReady = true;
    } catch (const std::exception& e) {
        consoleLine(QStringLiteral("desktop shell init failed: ") + errorText(e));
    }
}

QList<platform::TrayMenuItem> DesktopShell::trayMenu()
{
    return {
        {kMenuShow, L10n::tr(QStringLiteral("显示主界面"))},
        {QString(), QString()},
        {kMenuExit, L10n::tr(QStringLiteral("退出"))},
    };
}

CloseDialogContent DesktopShell::closeDialogContent() const
{
    CloseDialogContent content;
    content.title = L10n::tr(QStringLiteral("关闭TessalyAi"));
    if (m_trayReady) {
        content.text = L10n::tr(QStringLiteral(
            "要让它在后台继续运行吗？\n\n"
            "选择「后台运行」后，窗口会隐藏到右下角托盘；右键托盘图标可再次打开或彻底退出。"));
    } else {
        content.text = L10n::tr(QStringLiteral("托盘当前不可用，关闭将直接退出程序。"));
    }
    content.buttons = {
        {L10n::tr(QStringLiteral("取消")), kAnswerCancel, false},
        {L10n::tr(QStringLiteral("直接退出")), kAnswerExit, false},
    };
    // Offered only with a working tray, since a hidden window would otherwise have no icon to
    // bring it back. It is the one emphasised button and comes last.
    if (m_trayReady)
        content.buttons.append({L10n::tr(QStringLiteral("后台运行")), kAnswerTray, true});
    return content;
}

QRect DesktopShell::initialBounds(const QList<QRect>& areas)
{
    // An empty list of areas returns here with the usual place unchanged, so constFirst() below is
    // reached only when there is at least one area. On a single 1024 x 768 area at 0, 0 the result
    // is cut to 1024 x 768 at 0, 0.
    if (const std::optional<QRect> placed = placeOnScreens(kInitialBounds, areas))
        return *placed;
    // No screen holds the usual place: the first screen's corner.
    return *placeOnScreens(QRect(areas.constFirst().topLeft(), kInitialBounds.size()), areas);
}

void DesktopShell::placeWindow()
{
    if (!m_window)
        return;
    // A failure here costs only the placement; the window keeps the bounds it has.
    try {
        m_window->setBounds(initialBounds(m_window->screenGeometries()));
    } catch (const std::exception&) {
    }
}

void DesktopShell::restoreWindowBounds()
{
    if (!m_window || !m_prefs)
        return;
    try {
        const std::optional<int> width = readPixels(*m_prefs, kKeyW);
        const std::optional<int> height = readPixels(*m_prefs, kKeyH);
        // Size is required and position is not: without a usable width and height nothing is
        // applied, whatever x and y say.
        if (!width || !height || *width < kMinWidth || *height < kMinHeight)
            return;
        const int x = readPixels(*m_prefs, kKeyX).value_or(kDefaultPosition);
        const int y = readPixels(*m_prefs, kKeyY).value_or(kDefaultPosition);
        // Bounds saved on a screen that is no longer connected would open the
        // window out of reach: keep the host's initial placement then.
        const std::optional<QRect> placed =
            placeOnScreens(QRect(x, y, *width, *height), m_window->screenGeometries());
        if (placed)
            m_window->setBounds(*placed);
    } catch (const std::exception&) {
    }
}

std::optional<QRect> DesktopShell::placeOnScreens(const QRect& bounds, const QList<QRect>& screens)
{
    // With no screens known there is nothing to judge by, so the bounds are trusted as given.
    if (screens.isEmpty())
        return bounds;
    const QRect* nearest = nullptr;
    qint64 most = 0;
    for (const QRect& screen : screens) {
        const QRect shared = screen.intersected(bounds);
        // Widened to 64 bits before multiplying, so the area of large rectangles does not overflow
        // an int.
        const qint64 area = shared.isEmpty() ? 0 : qint64(shared.width()) * shared.height();
        // Strictly greater: on equal overlap the earlier screen wins, and a screen that shares no
        // area is never chosen.
        if (area > most) {
            most = area;
            nearest = &screen;
        }
    }
    if (!nearest)
        return std::nullopt;
    const QRect& screen = *nearest;
    // The size is cut before the position is clamped; otherwise the upper limit could fall below
    // the lower one, which std::clamp does not allow. Example: 1000 x 700 at 1800, 100 on a 1920 x
    // 1080 screen at 0, 0 keeps its size, x is limited to 0..920 and becomes 920, and y stays 100.
    const int width = std::min(bounds.width(), screen.width());
    const int height = std::min(bounds.height(), screen.height());
    const int x = std::clamp(bounds.x(), screen.x(), screen.x() + screen.width() - width);
    const int y = std::clamp(bounds.y(), screen.y(), screen.y() + screen.height() - height);
    return QRect(x, y, width, height);
}

void DesktopShell::scheduleSaveBounds()
{
    // Starting a running timer restarts it, so a drag that keeps reporting moves is written once,
    // after it comes to rest.
    m_boundsTimer.start(m_settings.boundsSaveDelayMs);
}

void DesktopShell::saveWindowBounds()
{
    if (!m_window || !m_prefs)
        return;
    try {
        const QRect bounds = m_window->bounds();
        if (bounds.width() < kMinWidth || bounds.height() < kMinHeight)
            return;
        // In this order; a failed write ends the save.
        const std::pair<const QString&, int> writes[] = {
            {kKeyX, bounds.left()}, {kKeyY, bounds.top()}, {kKeyW, bounds.width()}, {kKeyH, bounds.height()}};
        for (const auto& [key, number] : writes) {
            if (!m_prefs->setValue(key, qint64(number)))
                return;
        }
    } catch (const std::exception&) {
    }
}

void DesktopShell::showWindow()
{
    if (!m_window)
        return;
    try {
        m_window->show();
        m_window->focus();
    } catch (const std::exception&) {
    }
}

bool DesktopShell::tryHide()
{
    if (!m_window)
        return false;
    try {
        m_window->hide();
        // Success is what the window reports afterwards, not that hide() returned. A window still
        // visible counts as not hidden, and the callers then fall back to exiting.
        return !m_window->isVisible();
    } catch (const std::exception&) {
        return false;
    }
}

void DesktopShell::fallbackClose()
{
    // Hiding is preferred because it keeps the program running; exit is the last resort, so a
    // close request is not left without effect.
    if (m_trayReady && tryHide())
        return;
    runDetached(exitApp());
}

QCoro::Task<void> DesktopShell::confirmClose()
{
    if (!m_prompt || !m_prompt->canShow()) {
        fallbackClose();
        co_return;
    }
    // Taken before the first suspension, because the shell may be destroyed while the dialog is
    // open.
    const StillWanted wanted(this);
    std::optional<QString> answer;
    bool shown = true;
    try {
        // Named locals instead of temporaries in co_await expressions: GCC 12
        // may destroy such temporaries twice.
        CloseDialogContent content = closeDialogContent();
        QCoro::Task<std::optional<QString>> asking = m_prompt->ask(std::move(content));
        answer = co_await asking;
    } catch (const std::exception& e) {
        consoleLine(QStringLiteral("close dialog failed: ") + errorText(e));
        // Only noted here; the fallback uses members and so has to wait until the check below has
        // passed.
        shown = false;
    }
    if (!wanted)
        co_return;
    if (!shown) {
        fallbackClose();
        co_return;
    }
    // "cancel" and a dialog closed without an answer match neither branch, and the window stays
    // open. If hiding fails, fallbackClose() tries once more when the tray is ready and then
    // exits.
    if (answer == kAnswerTray) {
        if (!tryHide())
            fallbackClose();
    } else if (answer == kAnswerExit) {
        runDetached(exitApp());
    }
}

void DesktopShell::onTrayMenuChosen(const QString& key)
{
    if (key == kMenuShow)
        showWindow();
    else if (key == kMenuExit)
        runDetached(exitApp());
}

QCoro::Task<void> DesktopShell::waitUntil(std::function<bool()> done, int capMs)
{
    const StillWanted wanted(this);
    QElapsedTimer elapsed;
    elapsed.start();
    // Copied out of the settings before the loop, and at least 1 ms so that a zero setting cannot
    // turn the wait into a busy loop.
    const std::chrono::milliseconds step(qMax(1, m_settings.exitPollMs));
    // `wanted` is tested first, so nothing is polled once the shell is gone. The cap is checked
    // between sleeps: at 200 ms with 10 ms steps there are at most about 20 looks, and the wait
    // may overrun by one sleep.
    while (wanted && !done() && elapsed.elapsed() < capMs) {
        QCoro::Task<> sleeping = QCoro::sleepFor(step);
        co_await sleeping;
    }
}

QCoro::Task<void> DesktopShell::exitApp()
{
    if (m_exiting)
        co_return;
    // Never reset, so a second exit from the tray menu or the dialog returns at once while the
    // first is still waiting.
    m_exiting = true;
    const StillWanted wanted(this);
    // On the console, when the end was chosen (the steady clock's time, as
    // other processes read it): what follows is this program's to do.
    consoleLine(QStringLiteral("ending, chosen at %1 ns")
                    .arg(std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch()).count()));

    // Hide the window, then wait for it to be gone within the cap.
    bool hideRequested = false;
    if (m_window) {
        try {
            m_window->hide();
            hideRequested = true;
        } catch (const std::exception&) {
        }
    }
    // Skipped when hide() threw, as there is then no hiding to wait for.
    if (hideRequested) {
        // The predicate holds its own guarded pointer instead of `this`. A window that is gone, or
        // one that throws when asked, counts as hidden, so neither holds up the exit.
        QPointer<platform::WindowControl> window = m_window;
        std::function<bool()> hidden = [window] {
            try {
                return !window || !window->isVisible();
            } catch (const std::exception&) {
                return true;
            }
        };
        QCoro::Task<> waiting = waitUntil(std::move(hidden), m_settings.hideTimeoutMs);
        co_await waiting;
        if (!wanted)
            co_return;
    }

    // The tray removal is a direct call that returns once the icon is gone.
    if (m_tray) {
        try {
            m_tray->remove();
        } catch (const std::exception&) {
        }
    }

    // The signal below is reached only if this call returns, or if no function was given.
    if (m_endProcess)
        m_endProcess(0);
    emit exited();
}
