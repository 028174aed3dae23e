// The smallest Qt Quick program of the same kind as TessalyAi: one Material
// ApplicationWindow (light theme) with one Label, of the application window's
// size. bench/memory measures its memory beside the application's;
// bench/startup times its start until its first frame, which it prints as
// "first frame NS" (the steady clock's time, CLOCK_MONOTONIC, when the frame
// was swapped).
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

ApplicationWindow {
    width: 1280
    height: 820
    visible: true
    title: "Memory host"
    Material.theme: Material.Light

    Label {
        anchors.centerIn: parent
        text: "Memory host"
    }
}
)", QUrl(QStringLiteral("memory_host.qml")));
    if (auto* window = engine.rootObjects().isEmpty() ? nullptr
                                                      : qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst())) {
        auto printed = std::make_shared<bool>(false);
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [printed] {
                if (*printed)
                    return;
                *printed = true;
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                std::printf("first frame %lld\n",
                            static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                std::fflush(stdout);
            },
            Qt::DirectConnection);
    }
    return app.exec();
}
