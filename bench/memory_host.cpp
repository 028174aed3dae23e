// The smallest Qt Quick program of the same kind as TessalyAi: one Material
// ApplicationWindow (light theme) with one Label, of the application window's
// size. bench/memory measures its memory beside the application's.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QUrl>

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
    return app.exec();
}
