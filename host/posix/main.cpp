// The Linux host: one copy per user, then the application library. A second
// start asks the first copy to bring its window forward and ends with 0.
#include "main.h"
#include "single_instance.h"
#include "startup.h"
#include "window_rules.h"

#include <QCoreApplication>
#include <QFileInfo>

#ifdef TESSALY_HOST_TEST_HOOKS
#include "test_probe.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>
#endif

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// A test build may point the root view at another file, the client at
// another server, and lets the end-to-end tests look at its windows.
void applyTestHooks(TessalyHostHooks& hooks)
{
#ifdef TESSALY_HOST_TEST_HOOKS
    const QString file = qEnvironmentVariable("TESSALY_TEST_ROOT_VIEW");
    if (!file.isEmpty())
        hooks.rootView = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
    hooks.serverBaseUrl = qEnvironmentVariable("TESSALY_TEST_SERVER_BASE_URL");
#else
    (void)hooks;
#endif
}

#ifdef TESSALY_HOST_TEST_HOOKS
QPointer<host::posix::TestProbe> testProbe;
#endif

void startTestProbe()
{
#ifdef TESSALY_HOST_TEST_HOOKS
    const QString name = qEnvironmentVariable("TESSALY_TEST_PROBE");
    if (name.isEmpty())
        return;
    auto* probe = new host::posix::TestProbe(QCoreApplication::instance());
    testProbe = probe;
    if (!probe->listen(name))
        std::fprintf(stderr, "TessalyAi: the test probe cannot listen\n");
    // Called before the window's first frame.
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (auto* quick = qobject_cast<QQuickWindow*>(window)) {
            probe->watchScreens(quick);
            break;
        }
#endif
}

std::optional<std::string_view> environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string_view>(value) : std::nullopt;
}

}  // namespace

int main(int argc, char** argv)
{
    host::posix::SingleInstance instance(host::posix::SingleInstance::defaultFolder());
    if (!instance.acquire()) {
        instance.askFirstToComeForward();
        return host::kExitOk;
    }

    // Without a display the toolkit would abort inside; end as a window that
    // could not be made does, before the toolkit starts; a second start
    // still hands over, as that needs no window.
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (!host::windowPlatformReachable(arguments, environment("QT_QPA_PLATFORM"), environment("DISPLAY"),
                                       environment("WAYLAND_DISPLAY"))) {
        std::fprintf(stderr, "TessalyAi: no display to open the window on (DISPLAY, WAYLAND_DISPLAY)\n");
        return host::kExitFailed;
    }

    TessalyHostHooks hooks;
    applyTestHooks(hooks);
    hooks.windowReady = [&instance](std::function<void()> bringForward) {
        startTestProbe();
        instance.listen(QCoreApplication::instance(), [bringForward] {
            bringForward();
            std::fprintf(stderr, "TessalyAi: a second start brought the window forward\n");
        });
    };
#ifdef TESSALY_HOST_TEST_HOOKS
    hooks.windowOnScreen = [] {
        if (testProbe)
            testProbe->noteShown();
    };
#endif
    return tessalyAppRun(argc, argv, hooks);
}
