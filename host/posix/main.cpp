// The Linux host: one copy per user, then the application library. A second
// start asks the first copy to bring its window forward and ends with 0.
#include "main.h"
#include "single_instance.h"
#include "startup.h"

#include <QCoreApplication>
#include <QFileInfo>

#ifdef TESSALY_HOST_TEST_HOOKS
#include "test_probe.h"
#endif

#include <cstdio>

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

void startTestProbe()
{
#ifdef TESSALY_HOST_TEST_HOOKS
    const QString name = qEnvironmentVariable("TESSALY_TEST_PROBE");
    if (name.isEmpty())
        return;
    auto* probe = new host::posix::TestProbe(QCoreApplication::instance());
    if (!probe->listen(name))
        std::fprintf(stderr, "TessalyAi: the test probe cannot listen\n");
#endif
}

}  // namespace

int main(int argc, char** argv)
{
    host::posix::SingleInstance instance(host::posix::SingleInstance::defaultFolder());
    if (!instance.acquire()) {
        instance.askFirstToComeForward();
        return host::kExitOk;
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
    return tessalyAppRun(argc, argv, hooks);
}
