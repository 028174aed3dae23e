// The functions that the Windows build of the application library exports
// for the host: the engine's view inside the host's window, and the
// registration functions of the native plugins. The host finds them by name
// when it loads the library.
#pragma once

#include <windows.h>

extern "C" {

struct TessalyEngineProjectDesc {
    const char* assetsPath;   // absolute, UTF-8
    const char* icuDataPath;  // absolute, UTF-8
    const char* libraryPath;  // absolute, UTF-8
    const char* entryPoint;   // null: the library's default entry point
    const char* const* arguments;  // UTF-8
    int argumentCount;
};

struct TessalyView;

using TessalyFrameCallback = void (*)(void* context);
// Answers whether the engine handled the message; its result goes to `result`.
using TessalyViewCreate = TessalyView* (*)(const TessalyEngineProjectDesc* project, int width, int height);
using TessalyViewDestroy = void (*)(TessalyView* view);
using TessalyViewHasEngine = int (*)(TessalyView* view);
using TessalyViewNativeWindow = HWND (*)(TessalyView* view);
using TessalyViewHandleMessage = int (*)(TessalyView* view, HWND window, UINT message, WPARAM wparam,
                                         LPARAM lparam, LRESULT* result);
using TessalyViewSetNextFrameCallback = void (*)(TessalyView* view, TessalyFrameCallback callback,
                                                 void* context);
using TessalyViewForceRedraw = void (*)(TessalyView* view);
using TessalyViewReloadSystemFonts = void (*)(TessalyView* view);
using TessalyViewRegistrar = void* (*)(TessalyView* view, const char* pluginName);
using TessalyEngineResyncOutput = void (*)();
// Each plugin's registration function, exported as "tessaly_plugin_<name>_register".
using TessalyPluginRegister = void (*)(void* registrar);

}  // extern "C"
