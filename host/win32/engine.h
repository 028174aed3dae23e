// The UI engine as the host's window sees it: a view controller for the
// client area, made from the engine project.
#pragma once

#include "host_os.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

namespace host::win32 {

class ViewController {
public:
    // Shuts the engine and its view down.
    virtual ~ViewController() = default;

    virtual bool hasEngine() const = 0;
    // The view's native window; null when there is no view.
    virtual HWND viewWindow() const = 0;
    // The engine's answer to a message of the top-level window; nullopt when
    // it left the message alone.
    virtual std::optional<LRESULT> handleTopLevelMessage(HWND window, UINT message, WPARAM wparam,
                                                         LPARAM lparam) = 0;
    virtual void setNextFrameCallback(std::function<void()> callback) = 0;
    virtual void forceRedraw() = 0;
    virtual void reloadSystemFonts() = 0;
    // The engine's registrar for a plugin; null when it has none.
    virtual void* registrar(const char* pluginName) = 0;
};

class Engine {
public:
    virtual ~Engine() = default;
    // Creates the view controller, and with it the engine, on the project's
    // application library; null when that fails.
    virtual std::unique_ptr<ViewController> createViewController(const EngineProject& project, int width,
                                                                 int height) = 0;
    virtual unsigned monitorDpi(HMONITOR monitor) = 0;
    virtual void resyncOutputStreams() = 0;
    // A plugin's registration function; null when the plugin is not there.
    virtual void (*pluginRegistration(const char* pluginName))(void* registrar) = 0;
};

// The program's engine: the application library inside the project folder.
Engine& programEngine();

}  // namespace host::win32
