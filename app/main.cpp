#include "main.h"

#include "build_config.h"
#include "core/app_log.h"
#include "core/composer_prefs.h"
#include "core/detached.h"
#include "core/i18n.h"
#include "core/tech_theme.h"
#include "core/toolkit_errors.h"
#include "state/updater.h"
#include "data/api.h"
#include "data/session_store.h"
#include "data/tls_trust.h"
#include "platform/keychain_backend.h"
#include "platform/preferences.h"
#include "platform/system_platform.h"
#include "platform/system_tray.h"
#include "platform/first_frame.h"
#include "platform/update_platform.h"
#include "platform/window_control.h"
#include "state/app_controller.h"
#include "state/heap_trim.h"
#include "ui/shell/close_prompt.h"
#include "ui/shell/desktop_shell.h"
#include "ui/shell/orvanta_app.h"
#include "ui/components/button_keys.h"
#include "ui/components/qml_ui_services.h"
#include "ui/shell/update_dialog.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QScreen>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <memory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// After the controller is disposed, the closing handshakes of its streams
// get this long before the process ends.
constexpr int kStreamCloseGraceMs = 200;

// Disposes the root object (and with it the controller) and tells how long
// the closing handshakes of its streams may still take: the grace time when
// streams may be open, else 0. Returns 0 when it has run before.
int disposeRoot(OrvantaApp& root, AppController& controller)
{
    if (root.disposed())
        return 0;
    const bool streamsOpen = controller.phase() == SessionPhase::workspace;
    root.dispose();
    return streamsOpen ? kStreamCloseGraceMs : 0;
}

// A screen that has just been built or torn down has freed much of what it
// took while it was being made (compiled views, replies, glyph and texture
// data), and so has a conversation left and a turn ended (a long reply's
// streamed text, its Markdown parsed and laid out for every update, its
// rows' items). All of that came from the main thread's heap, whose freed
// blocks lie below ones still in use and stay resident. This long after the
// last such change the heap gives back its free pages.
constexpr int kHeapTrimDelayMs = 3000;

// The scene graph packs small images (the icons) into one texture atlas, by
// default of the window's size rounded up to powers of two: 2048 x 1024,
// 8 MiB, for the usual window, and nearly empty. The icons of a screen (some
// dozens of 40 x 40 or 48 x 48) fill a fraction of 512 x 512; an image that
// does not fit gets a texture of its own and looks the same. A value in the
// environment stays. Called before the first window.
void limitTextureAtlas()
{
    for (const char* name : {"QSG_ATLAS_WIDTH", "QSG_ATLAS_HEIGHT"})
        if (!qEnvironmentVariableIsSet(name))
            qputenv(name, "512");
}

// The scene graph's render loop. A FreeType font face belongs to the thread
// that opened it: with a render thread, every face the texts use is opened,
// mapped and read a second time there (the CJK faces of this interface take
// some 11 MiB each time), and this window's frames are cheap enough to render
// on the program's own thread. On Windows the fonts are the system's, shared
// by all threads, and the default loop stays. A value in the environment
// stays. Called before the first window.
void chooseRenderLoop()
{
#if !defined(Q_OS_WIN)
    if (!qEnvironmentVariableIsSet("QSG_RENDER_LOOP"))
        qputenv("QSG_RENDER_LOOP", "basic");
#endif
}

// The end of the program through the shell (the close dialog's "exit", the
// tray's, an update's). By now the window is hidden, the tray icon gone, the
// streams have had their closing time, and every preference and log line was
// written when it came, so the process ends here: taking the screens'
// object tree, the engine and the toolkit down piece by piece adds up to a
// second after the window has gone, and leaves nothing that lasts.
// On the console, the moment it ends (the steady clock's, as the "ending,
// chosen at" line gives it): the system's reclaiming of the process follows.
[[noreturn]] void endNow(int code)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::fprintf(stderr, "ending now at %lld ns\n",
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    std::fflush(nullptr);
    std::_Exit(code);
}

// The shell's end of the program: once what a sign-out left running has
// finished (or its time is up), the root is disposed and the process ends
// after the streams' closing time. With nothing pending it all happens at once.
QCoro::Task<void> endWhenSettled(OrvantaApp& root, AppController& controller, int code)
{
    const QPointer<OrvantaApp> rootAlive(&root);
    const QPointer<AppController> controllerAlive(&controller);
    QCoro::Task<void> pending = controller.finishPendingWork();
    co_await std::move(pending);
    // Ended another way meanwhile: that way takes it from here.
    if (!rootAlive || !controllerAlive)
        co_return;
    const int grace = disposeRoot(root, controller);
    QTimer::singleShot(grace, qApp, [code] { endNow(code); });
}

// glibc gives every thread that allocates a heap of its own, up to eight
// per processor. Of this program's threads only the main one does much: the
// software graphics driver's rasterisers, the QML loader and the network
// and bus threads allocate a little now and then, and each such heap keeps
// its freed pages and its own free lists. Two heaps are shared by all of them.
// A value in the environment (MALLOC_ARENA_MAX) stays.
void limitHeapArenas()
{
#if defined(__GLIBC__)
    if (!qEnvironmentVariableIsSet("MALLOC_ARENA_MAX"))
        mallopt(M_ARENA_MAX, 2);
#endif
}

// Returns the heap's free pages to the system (glibc keeps them otherwise).
void trimHeap()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace

void tessalyPrepareEngine(QQmlEngine& engine)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Texts are drawn by the system's rasteriser, as in other desktop
    // programs: crisp at the small sizes of this interface, and lighter than
    // the scalable distance fields, whose textures and shaders the many CJK
    // glyphs fill. No text of the program is scaled or rotated.
    // On a scaled screen (a device pixel ratio other than 1) the OpenGL scene
    // graph's cache of such glyphs leaves single glyphs of a text undrawn,
    // depending on where the text lands; the distance fields draw every glyph
    // there, so a scaled screen takes them.
    bool scaled = false;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        for (const QScreen* screen : QGuiApplication::screens())
            scaled = scaled || screen->devicePixelRatio() != 1.0;
    QQuickWindow::setTextRenderType(scaled ? QQuickWindow::QtTextRendering : QQuickWindow::NativeTextRendering);
    // Every text without a style of its own uses the theme's family list.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setFont(Theme::baseFont());
    // Enter acts on the focused button as Space does.
    ButtonKeys::install();
}

int tessalyAppMain(int argc, char** argv)
{
    return tessalyAppRun(argc, argv, TessalyHostHooks());
}

int tessalyAppRun(int argc, char** argv, const TessalyHostHooks& hooks)
{
    limitHeapArenas();
    limitTextureAtlas();
    chooseRenderLoop();
    QApplication::setApplicationName(QString::fromUtf8(buildconfig::kProductName));
    QApplication::setOrganizationName(QString::fromUtf8(buildconfig::kCompanyName));
    QApplication::setApplicationVersion(QString::fromUtf8(buildconfig::kVersion));
    QApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));

    AppLog::init();
    // UI errors: one fixed log line each, details on the console.
    toolkit_errors::install([](const QString& line) { AppLog::write(line); });

    platform::JsonPreferenceStore preferenceStore(platform::JsonPreferenceStore::defaultFilePath());
    platform::PreferenceStore* preferences = &preferenceStore;
    platform::SystemClock clock;
    platform::NativeFileDialogs fileDialogs;
    platform::DesktopUrlOpener urlOpener;
    platform::SystemProcessLauncher processLauncher;

    // The application controller over the server client of this build and
    // the session kept in the user's keyring.
    PlatformApi::Config apiConfig;
    apiConfig.baseUrl = hooks.serverBaseUrl.isEmpty() ? QString::fromUtf8(buildconfig::kServerBaseUrl)
                                                      : hooks.serverBaseUrl;
    auto store = std::make_shared<SecureSessionStore>(std::make_shared<KeychainBackend>());
    AppController controller(new PlatformApi(apiConfig), store);

    // The root object follows the controller from here on: the signed-in
    // user, the profile language and the screen of the session phase.
    OrvantaApp root(preferences);
    ClosePromptModel closePrompt;

    QQmlApplicationEngine engine;
    tessalyPrepareEngine(engine);
    L10n::instance()->attachEngine(&engine);
    QmlUiServices ui(&engine, nullptr, fileDialogs, urlOpener);
    ui.setProcessLauncher(&processLauncher);
    root.attachController(&controller, clock, &ui);
    // A change of signed-in user closes every open dialog (after the next frame).
    root.setCloseDialogs([&ui, &closePrompt] {
        ui.closeAllDialogs();
        closePrompt.dismiss();
    });

    HeapTrim heapTrim(&trimHeap, HeapTrim::Settings{kHeapTrimDelayMs});
    heapTrim.follow(&controller);
    QObject::connect(&root, &OrvantaApp::screenContentChanged, &heapTrim, &HeapTrim::request);

    engine.setInitialProperties({{QStringLiteral("app"), QVariant::fromValue(&root)},
                                 {QStringLiteral("closePrompt"), QVariant::fromValue(&closePrompt)},
                                 {QStringLiteral("ui"), QVariant::fromValue(&ui)}});
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(hooks.rootView.isEmpty() ? QUrl(QStringLiteral("qrc:/qt/qml/TessalyAi/ui/shell/Main.qml"))
                                         : hooks.rootView);
    auto* window = engine.rootObjects().isEmpty()
        ? nullptr
        : qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    if (window)
        ui.setHost(window->contentItem());
    root.setRootWindow(window);

    root.loadTheme();
    ComposerPrefs::instance()->setStore(preferences);
    ComposerPrefs::instance()->load();

    platform::QtWindowControl windowControl(window);
    platform::QtTrayIcon tray;
    const auto endProcess = [&root, &controller](int code) { runDetached(endWhenSettled(root, controller, code)); };
    DesktopShell shell(window ? &windowControl : nullptr, &tray, preferences, &closePrompt, endProcess);
    // Placed, and at the saved bounds, while it is still hidden.
    shell.placeWindow();
    shell.start();

    // The updater: the account page's check and the workspace frame's
    // automatic one share these dialogs.
    platform::SystemUpdatePlatform updatePlatform;
    UpdateService updateService(updatePlatform);
    updateService.setQuitTargets(&tray, window ? &windowControl : nullptr, endProcess);
    UpdateDialogs updateDialogs(updateService, clock);
    update_dialog::install(&updateDialogs);
    // Once closing is intercepted the program ends only through the shell.
    if (shell.windowListening())
        app.setQuitOnLastWindowClosed(false);
    // The stored session is read from the keyring while the window draws
    // its first frame.
    root.startSession();
    // Shown once everything it first draws is set: the theme, the screen of
    // the phase, its place. Once it is on the screen the server's trusted
    // certificates, which the sign-in screen's first request and a stored
    // session's first both need, are read while the keyring answers.
    if (window) {
        platform::showWithFirstFrame(*window, [&windowControl] { windowControl.show(); }, [&hooks] {
            if (hooks.windowOnScreen)
                hooks.windowOnScreen();
            QTimer::singleShot(0, qApp, [] { tls::clientConfiguration(); });
        });
    }
    if (window && hooks.windowReady)
        hooks.windowReady([&shell] { shell.showWindow(); });

    const int code = app.exec();
    // Ended another way (the window closed without the shell): the same
    // disposal, the grace time run here.
    if (const int grace = disposeRoot(root, controller); grace > 0) {
        QEventLoop loop;
        QTimer::singleShot(grace, &loop, &QEventLoop::quit);
        loop.exec();
    }
    update_dialog::install(nullptr);
    toolkit_errors::uninstall();
    return code;
}
