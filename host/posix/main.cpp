// The Linux host: one copy per user, then the application library. A second
// start asks the first copy to bring its window forward and ends with 0.
#include "main.h"
#include "single_instance.h"
#include "startup.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace {

// A test build may point the root view at another file.
QUrl rootView()
{
#ifdef TESSALY_HOST_TEST_HOOKS
    const QString file = qEnvironmentVariable("TESSALY_TEST_ROOT_VIEW");
    if (!file.isEmpty())
        return QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
#endif
    return QUrl();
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
    hooks.rootView = rootView();
    hooks.windowReady = [&instance](std::function<void()> bringForward) {
        instance.listen(QCoreApplication::instance(), [bringForward] {
            bringForward();
            std::fprintf(stderr, "TessalyAi: a second start brought the window forward\n");
        });
    };
    return tessalyAppRun(argc, argv, hooks);
}
