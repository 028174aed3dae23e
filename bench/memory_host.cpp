// The smallest Qt Quick program that shows itself as TessalyAi must: one
// Material ApplicationWindow (light theme) of the application window's size
// with one Chinese label in the face the program picks on this machine (the
// first of its families that is installed), drawn on the program's own
// thread as the program draws, kept hidden until its first frame is drawn
// and then shown with that frame through the program's own
// platform::showWithFirstFrame (compiled in here, so the host loads none of
// the application's libraries). bench/memory measures its memory beside the
// application's; bench/startup times its start. It prints, each with the
// steady clock's time (CLOCK_MONOTONIC, ns):
//   "shown NS"        the window was put on the screen with its picture,
//   "first frame NS"  its own first frame was swapped.
#include "platform/first_frame.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <memory>

namespace {

void printNow(const char* what)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::printf("%s %lld\n", what,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    std::fflush(stdout);
}

// The program's families, in its order (Theme::fontFamilies).
QString programFace()
{
    const QStringList families{QStringLiteral("Microsoft YaHei"), QStringLiteral("Segoe UI"),
                               QStringLiteral("PingFang SC"), QStringLiteral("Hiragino Sans GB"),
                               QStringLiteral("Noto Sans CJK SC")};
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : families)
        if (installed.contains(family, Qt::CaseInsensitive))
            return family;
    return families.constLast();
}

}  // namespace

int main(int argc, char** argv)
{
    // The program's render loop (its chooseRenderLoop).
    if (!qEnvironmentVariableIsSet("QSG_RENDER_LOOP"))
        qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("programFace"), programFace());
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    width: 1280
    height: 820
    visible: false
    title: "Memory host"
    Material.theme: Material.Light

    Label {
        anchors.centerIn: parent
        font.family: programFace
        font.pixelSize: 16
        text: "正在连接你的工作空间…"
    }
}
)", QUrl(QStringLiteral("memory_host.qml")));
    auto* window = engine.rootObjects().isEmpty() ? nullptr
                                                  : qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    if (!window)
        return 1;
    auto printed = std::make_shared<bool>(false);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [printed] {
            if (*printed)
                return;
            *printed = true;
            printNow("first frame");
        },
        Qt::DirectConnection);
    platform::showWithFirstFrame(*window, [window] { window->show(); }, [] { printNow("shown"); });
    return app.exec();
}
