// Shared pieces of the benchmarks that show the program's QML in a window:
// an X server of the run's own with the program's drawing settings, an engine
// prepared as the program's with its warnings counted, the chat page in a
// window, the event loop run for a while, and an item found by its object
// name.
#pragma once

#include "core/i18n.h"
#include "main.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QString>

#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

// An X server of this run's own, on the display it picked.
class Xvfb {
public:
    bool start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        m_pid = fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (m_pid < 0 || number.empty())
            return false;
        qputenv("DISPLAY", QByteArray(":") + QByteArray::fromStdString(number));
        return true;
    }
    ~Xvfb()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

private:
    pid_t m_pid = -1;
};

// Starts the X server and sets what the program draws with (before the
// application is made): frames on its own thread, a small texture atlas.
inline bool startDisplay(Xvfb& xvfb)
{
    if (!xvfb.start()) {
        std::printf("FAILED: Xvfb did not start\n");
        return false;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QSG_RENDER_LOOP", "basic");
    qputenv("QSG_ATLAS_WIDTH", "512");
    qputenv("QSG_ATLAS_HEIGHT", "512");
    return true;
}

// The engine as the program prepares it; every QML warning is printed and
// counted in `warnings`.
inline void prepareEngine(QQmlEngine& engine, int& warnings)
{
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tessalyPrepareEngine(engine);
    L10n::instance()->attachEngine(&engine);
    QObject::connect(&engine, &QQmlEngine::warnings, [&warnings](const QList<QQmlError>& list) {
        for (const QQmlError& e : list)
            std::printf("QML: %s\n", qPrintable(e.toString()));
        warnings += int(list.size());
    });
}

// A window with the chat page on the program's backdrop and theme (as the
// program's window: its own colour the surface, the backdrop over it), made with
// the initial properties "controller" and "workspace".
inline constexpr const char* kChatPageWindow = R"(
import QtQuick
import QtQuick.Controls.Material
import TessalyAi
Window {
    id: host
    property var controller: null
    property var workspace: null
    width: 1280
    height: 820
    visible: true
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.primary
    Material.primary: Theme.primary
    Material.background: Theme.surface
    Material.foreground: Theme.onSurface
    color: Theme.surface
    TechBackdrop {
        anchors.fill: parent
        overWindow: true
        ChatPage { objectName: "page"; anchors.fill: parent; controller: host.controller; workspace: host.workspace }
    }
}
)";

// Runs the event loop for `ms`, then deletes what was left for deletion.
inline void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The first object named `name` at or under `object` (items through their
// child items, others through their children).
inline QObject* findNamed(QObject* object, const QString& name)
{
    if (!object || object->objectName() == name)
        return object;
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        for (QQuickItem* child : item->childItems())
            if (QObject* found = findNamed(child, name))
                return found;
    }
    for (QObject* child : object->children())
        if (QObject* found = findNamed(child, name))
            return found;
    return nullptr;
}

}  // namespace bench
