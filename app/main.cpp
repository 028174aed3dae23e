#include "main.h"

#include "build_config.h"
#include "core/app_log.h"
#include "core/composer_prefs.h"
#include "core/i18n.h"
#include "core/tech_theme.h"
#include "core/toolkit_errors.h"
#include "platform/preferences.h"
#include "platform/system_tray.h"
#include "platform/window_control.h"
#include "ui/close_prompt.h"
#include "ui/desktop_shell.h"
#include "ui/orvanta_app.h"

#include <QApplication>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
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

    AppLog::init();
    // Toolkit errors: one fixed log line each, details on the console.
    toolkit_errors::install([](const QString& line) { AppLog::write(line); });

    platform::JsonPreferenceStore preferenceStore(platform::JsonPreferenceStore::defaultFilePath());
    platform::PreferenceStore* preferences = &preferenceStore;

    // The root object. The application controller is created here, first,
    // and wired to it: its notifications call root.noteSignedInUser(),
    // root.syncLocale() and root.setPhase(), and the profile language comes
    // from its signed-in user.
    OrvantaApp root(preferences, /*profileLocale=*/{});
    ClosePromptModel closePrompt;

    QQmlApplicationEngine engine;
    tessalyPrepareEngine(engine);
    L10n::instance()->attachEngine(&engine);
    engine.setInitialProperties({{QStringLiteral("app"), QVariant::fromValue(&root)},
                                 {QStringLiteral("closePrompt"), QVariant::fromValue(&closePrompt)}});
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/TessalyAi/ui/Main.qml")));
    auto* window = engine.rootObjects().isEmpty()
        ? nullptr
        : qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());

    root.loadTheme();
    ComposerPrefs::instance()->setStore(preferences);
    ComposerPrefs::instance()->load();

    platform::QtWindowControl windowControl(window);
    platform::QtTrayIcon tray;
    DesktopShell shell(window ? &windowControl : nullptr, &tray, preferences, &closePrompt,
                       [](int code) { QCoreApplication::exit(code); });
    shell.start();
    // Once closing is intercepted the program ends only through the shell.
    if (shell.windowListening())
        app.setQuitOnLastWindowClosed(false);

    const int code = app.exec();
    toolkit_errors::uninstall();
    return code;
}
