// The program's main window for the view tests: Main.qml against the root
// object and its controller over the stand-in, with the window's UI services,
// the close prompt and fakes for the platform (clock, preferences, file
// dialogs, the URL opener, the secret store). The session is not started:
// a test readies the stand-in first and then calls `app->startSession()`.
#pragma once

#include "state/app_controller.h"
#include "support/fakes.h"
#include "support/signed_in.h"
#include "support/standin.h"
#include "support/view_fixture.h"
#include "ui/components/qml_ui_services.h"
#include "ui/shell/close_prompt.h"
#include "ui/shell/orvanta_app.h"

#include <QFile>
#include <QQuickItem>
#include <QSize>

#include <chrono>
#include <memory>

namespace testsupport {

struct MainWindow {
    FakeClock clock;
    FakePreferenceStore prefs;
    FakeFileDialogs files;
    FakeUrlOpener urls;
    std::shared_ptr<FakeSecretBackend> secrets = std::make_shared<FakeSecretBackend>();
    std::unique_ptr<AppController> controller;
    std::unique_ptr<OrvantaApp> app;
    std::unique_ptr<QmlUiServices> ui;
    ClosePromptModel prompt;
    // How often the root object asked the window to close its dialogs.
    int closeRuns = 0;
    // Last, so the window goes before everything it binds to.
    ViewFixture view;

    // `compact`: the compact frame in place of the desktop one;
    // `environmentLocale`: the language the environment names ("" for none);
    // `connection`: the connection screen's timings.
    MainWindow(Standin& standin, bool compact, const QString& environmentLocale = QString(),
               ConnectionModelSettings connection = {})
    {
        using namespace std::chrono_literals;
        PlatformApi::Config config = standin.apiConfig();
        config.timing.socketClose = 1000ms;
        controller = makeController(config, secrets);
        OrvantaAppSettings settings;
        settings.environmentLocale = environmentLocale;
        settings.mobileLayout = compact;
        settings.connection = connection;
        app = std::make_unique<OrvantaApp>(&prefs, OrvantaApp::ProfileLocale(), settings);
        ui = std::make_unique<QmlUiServices>(&view.engine(), nullptr, files, urls);
        ui->releaseDelayMs = 10;
        app->attachController(controller.get(), clock, ui.get());
        app->setCloseDialogs([this] {
            ++closeRuns;
            ui->closeAllDialogs();
        });
    }
    ~MainWindow() { app->dispose(); }
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Loads the window (at `size` when given) and lets it render.
    bool load(QSize size = QSize())
    {
        QFile file(":/qt/qml/TessalyAi/ui/shell/Main.qml");
        if (!file.open(QIODevice::ReadOnly))
            return false;
        if (!view.load(file.readAll(), {{"app", QVariant::fromValue(app.get())},
                                        {"closePrompt", QVariant::fromValue(&prompt)},
                                        {"ui", QVariant::fromValue(ui.get())}}))
            return false;
        if (size.isValid()) {
            view.window()->setMinimumSize(QSize(1, 1));
            view.resize(size);
        }
        ui->setHost(view.window()->contentItem());
        app->setRootWindow(view.window());
        return view.settle();
    }
    QQuickItem* shownScreen() const
    {
        QObject* loader = view.find("screenLoader");
        return loader ? loader->property("item").value<QQuickItem*>() : nullptr;
    }
    // The object name of the screen the window shows ("" for none).
    QString shown() const
    {
        QQuickItem* screen = shownScreen();
        return screen && screen->isVisible() ? screen->objectName() : QString();
    }
};

}  // namespace testsupport
