#include "main.h"

#include "build_config.h"
#include "core/tech_theme.h"

#include <QApplication>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QUrl>

void tessalyPrepareEngine(QQmlEngine& engine)
{
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Every text without a style of its own uses the theme's family list.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setFont(Theme::baseFont());
}

int tessalyAppMain(int argc, char** argv)
{
    QApplication::setApplicationName(QString::fromUtf8(buildconfig::kProductName));
    QApplication::setOrganizationName(QString::fromUtf8(buildconfig::kCompanyName));
    QApplication::setApplicationVersion(QString::fromUtf8(buildconfig::kVersion));
    QApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));

    QQmlApplicationEngine engine;
    tessalyPrepareEngine(engine);
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/TessalyAi/ui/Main.qml")));
    return app.exec();
}
