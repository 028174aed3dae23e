// A stand-in for the application library, for the Windows host under Wine.
// It exports the engine functions that the host looks up, makes a child
// window as its view, reports its first frame after a delay (or once a gate
// file exists) and records what the host hands it and asks of it.
//
// Environment: TESSALY_TEST_RECORD (the record file), TESSALY_TEST_FRAME_DELAY_MS,
// TESSALY_TEST_FRAME_GATE (a file whose existence lets the first frame come),
// TESSALY_TEST_ENGINE_FAIL ("create", "engine" or "view": that step fails),
// TESSALY_TEST_DECLINE_CLOSE (how many close requests the engine handles
// itself, as the application does when it keeps running in the tray).
#include "record.h"

#include <cstdlib>
#include <string>

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

using tessaly_test::environment;
using tessaly_test::hex;
using tessaly_test::record;

extern "C" {
// Crosses the library boundary as plain C data, so field order and types have to match the
// caller's declaration exactly. Its pointers are read only during tessaly_view_create; none is
// kept afterwards.
struct TessalyEngineProjectDesc {
    const char* assetsPath;
    const char* icuDataPath;
    const char* libraryPath;
    const char* entryPoint;
    const char* const* arguments;
    int argumentCount;
};
using TessalyFrameCallback = void (*)(void* context);
}

namespace {

constexpr UINT_PTR kFrameTimer = 1;
// Posted to the view by the probe: the view sends the top-level window a DPI
// change whose suggested rectangle is (x, y) in wparam and (width, height) in
// lparam, as the system does when the window moves to another monitor.
constexpr UINT kSendDpiChange = WM_APP + 1;

// The object behind the opaque handle that the exports pass around: tessaly_view_create allocates
// it and tessaly_view_destroy deletes it. A null window means that creating the view window failed
// or was skipped on purpose.
struct View {
    HWND window = nullptr;
    TessalyFrameCallback frame = nullptr;
    void* frameContext = nullptr;
    // Close requests still to be declined. With 2, the first two WM_CLOSE messages are consumed
    // and the third is left to the caller.
    int declineClose = 0;
};

// The most recently created view. viewProc receives only a window handle, so its timer branch
// finds the frame callback through this.
View* g_view = nullptr;

// Gives null when the view is its own root, so callers can tell an attached view from one that has
// no window above it.
HWND topLevel(HWND view)
{
    HWND root = GetAncestor(view, GA_ROOT);
    return root && root != view ? root : nullptr;
}

// Checked again on each timer tick, so a gate file created later still releases the frame. Without
// a gate variable the frame may come at once.
bool frameMayCome()
{
    const std::string gate = environment("TESSALY_TEST_FRAME_GATE");
    return gate.empty() || GetFileAttributesA(gate.c_str()) != INVALID_FILE_ATTRIBUTES;
}

LRESULT CALLBACK viewProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_TIMER:
        // While the gate is shut or no callback is set, the timer keeps running and this is tried
        // again at the next tick.
        if (wparam == kFrameTimer && g_view && g_view->frame && frameMayCome()) {
            KillTimer(window, kFrameTimer);
            HWND root = topLevel(window);
            // Together with the record after the callback, this shows whether the top-level window
            // became visible during the callback.
            record("frame top-level-visible=%d", root && IsWindowVisible(root) ? 1 : 0);
            const TessalyFrameCallback callback = g_view->frame;
            // Cleared before the call, so each registration fires once and a callback that
            // registers another one does not have it wiped on return.
            g_view->frame = nullptr;
            callback(g_view->frameContext);
            record("frame-reported top-level-visible=%d", root && IsWindowVisible(root) ? 1 : 0);
        }
        return 0;
    case WM_SETFOCUS:
        record("view-focus");
        return 0;
    case WM_SIZE:
        record("view-size %d %d", LOWORD(lparam), HIWORD(lparam));
        return 0;
    case kSendDpiChange: {
        HWND root = topLevel(window);
        // The cast to short restores the sign, since a position may be negative on a monitor left
        // of or above the primary one. For x = -100 the low word is 65436, which becomes -100
        // again; with a width of 800 the right edge is 700.
        const int x = static_cast<short>(LOWORD(wparam));
        const int y = static_cast<short>(HIWORD(wparam));
        RECT suggested{x, y, x + LOWORD(lparam), y + HIWORD(lparam)};
        // Sent rather than posted, because the rectangle lives on this stack frame and must
        // outlast the handler. 144 DPI is 150% scaling.
        if (root)
            SendMessageW(root, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
        return 0;
    }
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        FillRect(dc, &paint.rcPaint, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        EndPaint(window, &paint);
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

// Null means the message is not recorded, which keeps routine window traffic out of the record.
const char* messageName(UINT message)
{
    switch (message) {
    case WM_CLOSE: return "close";
    case WM_FONTCHANGE: return "fontchange";
    case WM_DPICHANGED: return "dpichanged";
    case WM_DESTROY: return "destroy";
    case WM_DWMCOLORIZATIONCOLORCHANGED: return "colorization";
    default: return nullptr;
    }
}

// Output to the console the program was started from, when it has one.
void writeToConsole()
{
    // CONOUT$ reaches the console itself even when standard output is redirected, and fails to
    // open when the process has no console.
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE) {
        record("console none");
        return;
    }
    const char text[] = "tessaly test engine: output on the console\r\n";
    DWORD written = 0;
    const BOOL ok = WriteFile(console, text, sizeof text - 1, &written, nullptr);
    CloseHandle(console);
    record("console %s", ok ? "written" : "write-failed");
}

}  // namespace

extern "C" {

// The inputs are recorded before any simulated failure, so they can be checked in failing runs
// too. "create" returns null, "view" returns a handle without a window, and "engine" leaves this
// function alone and shows only in tessaly_view_has_engine.
__declspec(dllexport) void* tessaly_view_create(const TessalyEngineProjectDesc* project, int width, int height)
{
    record("create %d %d", width, height);
    record("assets %s", project->assetsPath ? project->assetsPath : "(null)");
    record("icu %s", project->icuDataPath ? project->icuDataPath : "(null)");
    record("library %s", project->libraryPath ? project->libraryPath : "(null)");
    record("entry %s", project->entryPoint ? project->entryPoint : "(null)");
    record("argument-count %d", project->argumentCount);
    for (int i = 0; i < project->argumentCount; ++i)
        record("argument %s", hex(project->arguments[i] ? project->arguments[i] : "").c_str());
    writeToConsole();
    if (environment("TESSALY_TEST_ENGINE_FAIL") == "create")
        return nullptr;

    WNDCLASSW viewClass{};
    viewClass.lpfnWndProc = viewProc;
    viewClass.hInstance = GetModuleHandleW(nullptr);
    viewClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    viewClass.lpszClassName = L"TessalyTestView";
    RegisterClassW(&viewClass);

    auto* view = new View;
    view->declineClose = std::atoi(environment("TESSALY_TEST_DECLINE_CLOSE").c_str());
    // Parented to HWND_MESSAGE, the view stays off screen despite WS_VISIBLE until it is given a
    // real parent. viewProc already runs during this call, before g_view is set.
    if (environment("TESSALY_TEST_ENGINE_FAIL") != "view")
        view->window = CreateWindowExW(0, L"TessalyTestView", L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                       HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    g_view = view;
    return view;
}

__declspec(dllexport) void tessaly_view_destroy(void* opaque)
{
    auto* view = static_cast<View*>(opaque);
    record("view-destroy");
    // Destroying a parent window destroys its children, so the view window may already be gone
    // here.
    if (view->window && IsWindow(view->window))
        DestroyWindow(view->window);
    // Done before the delete, so viewProc cannot reach a freed view.
    if (g_view == view)
        g_view = nullptr;
    delete view;
}

__declspec(dllexport) int tessaly_view_has_engine(void*)
{
    return environment("TESSALY_TEST_ENGINE_FAIL") == "engine" ? 0 : 1;
}

__declspec(dllexport) HWND tessaly_view_native_window(void* opaque)
{
    return static_cast<View*>(opaque)->window;
}

// Returns 1 when the message is consumed, with the answer in result; on 0 the caller carries on
// and result is untouched.
__declspec(dllexport) int tessaly_view_handle_message(void* opaque, HWND window, UINT message, WPARAM, LPARAM,
                                                      LRESULT* result)
{
    auto* view = static_cast<View*>(opaque);
    if (const char* name = messageName(message))
        record("message %s top-level=%d", name, GetAncestor(window, GA_ROOT) == window ? 1 : 0);
    if (message == WM_CLOSE && view->declineClose > 0) {
        --view->declineClose;
        record("close-declined");
        *result = 0;
        return 1;
    }
    return 0;
}

// Only stores the callback, replacing one still pending; the timer started by
// tessaly_view_force_redraw delivers it.
__declspec(dllexport) void tessaly_view_set_next_frame_callback(void* opaque, TessalyFrameCallback callback,
                                                                void* context)
{
    auto* view = static_cast<View*>(opaque);
    record("next-frame-callback");
    view->frame = callback;
    view->frameContext = context;
}

__declspec(dllexport) void tessaly_view_force_redraw(void* opaque)
{
    auto* view = static_cast<View*>(opaque);
    HWND root = view->window ? topLevel(view->window) : nullptr;
    record("force-redraw parent-is-top-level=%d", root && GetParent(view->window) == root ? 1 : 0);
    const int delay = std::atoi(environment("TESSALY_TEST_FRAME_DELAY_MS").c_str());
    // Reusing the timer id restarts the delay on a repeated call. An unset delay reads as 0 and
    // becomes 10 ms.
    if (view->window)
        SetTimer(view->window, kFrameTimer, delay > 10 ? delay : 10, nullptr);
}

__declspec(dllexport) void tessaly_view_reload_system_fonts(void*)
{
    record("reload-fonts");
}

// The returned copy of the name serves as the registrar, so the register functions below can
// record which one they were handed.
__declspec(dllexport) void* tessaly_view_registrar(void*, const char* pluginName)
{
    record("registrar %s", pluginName);
    return _strdup(pluginName);
}

__declspec(dllexport) void tessaly_engine_resync_output()
{
    record("resync-output");
}

// The argument becomes part of both the exported symbol and the record: tray_menu exports
// tessaly_plugin_tray_menu_register and writes "register tray_menu registrar=" plus the string
// passed in. The registrar must therefore point to text.
#define TESSALY_TEST_PLUGIN(name)                                                    \
    __declspec(dllexport) void tessaly_plugin_##name##_register(void* registrar)     \
    {                                                                                \
        record("register " #name " registrar=%s", static_cast<const char*>(registrar)); \
    }
TESSALY_TEST_PLUGIN(secure_storage)
TESSALY_TEST_PLUGIN(screen_info)
TESSALY_TEST_PLUGIN(tray_menu)
TESSALY_TEST_PLUGIN(url_opener)
TESSALY_TEST_PLUGIN(window_control)

}  // extern "C"
