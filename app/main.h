// The application library's entry point, started by the host program.
#pragma once

#include "app_export.h"

#include <QString>
#include <QUrl>

#include <functional>

class QQmlEngine;

// What a host program may set for, or learn of, the application's start.
struct TessalyHostHooks {
    // The root view to load instead of the application's own (empty: its own).
    QUrl rootView;
    // The platform server to use instead of this build's (empty: the build's).
    QString serverBaseUrl;
    // Called once the root window is up, inside the running application, with
    // a function that brings that window forward: restored, shown even when it
    // is kept in the tray, and activated.
    std::function<void(std::function<void()> bringForward)> windowReady;
    // Called once the root window is on the screen with its first picture
    // (it is shown from the event loop, after windowReady).
    std::function<void()> windowOnScreen;
};

// Prepares an engine for the application's QML module (import path, types).
TESSALY_APP_EXPORT void tessalyPrepareEngine(QQmlEngine& engine);

// Runs the application with the host's arguments and returns its exit code.
extern "C" TESSALY_APP_EXPORT int tessalyAppMain(int argc, char** argv);
// The same, with the host's hooks.
TESSALY_APP_EXPORT int tessalyAppRun(int argc, char** argv, const TessalyHostHooks& hooks);
