// The application library's entry point, started by the host program.
#pragma once

#include "app_export.h"

class QQmlEngine;

// Prepares an engine for the application's QML module (import path, types).
TESSALY_APP_EXPORT void tessalyPrepareEngine(QQmlEngine& engine);

// Runs the application with the host's arguments and returns its exit code.
extern "C" TESSALY_APP_EXPORT int tessalyAppMain(int argc, char** argv);
