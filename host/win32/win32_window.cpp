/*
 * Creates a top-level Win32 window and routes its messages into a C++ object. Create() sizes the
 * window for its monitor and passes `this` through CreateWindowW; WindowProc stores that pointer
 * in the window's user data on WM_NCCREATE and then hands later messages to the virtual
 * MessageHandler. A count of live Win32Window objects decides when the shared window class is
 * unregistered, and the next Create() registers it again. The count has no locking, so the objects
 * belong on one thread.
 */
#include "win32_window.h"

#include "engine.h"
#include "startup.h"
#include "window_rules.h"

#include <dwmapi.h>

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif
#ifndef WM_DWMCOLORIZATIONCOLORCHANGED
#define WM_DWMCOLORIZATIONCOLORCHANGED 0x0320
#endif

namespace host::win32 {

namespace {

constexpr int kProgramIcon = 101;
constexpr DWORD kImmersiveDarkModeAttribute = 20;
constexpr const wchar_t* kPersonalizeKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Counts Win32Window objects, not open windows: an object on which Create() was never called
// counts too.
int g_liveWindows = 0;

const wchar_t* windowClassName()
{
    return reinterpret_cast<const wchar_t*>(kWindowClass.data());
}

// The window class, registered on first need; lives until the process ends.
class WindowClassRegistrar {
public:
    static WindowClassRegistrar& instance()
    {
        // Allocated once and not deleted, so static destruction at exit cannot take the registrar
        // away from a window object destroyed late.
        static auto* registrar = new WindowClassRegistrar;
        return *registrar;
    }

    const wchar_t* windowClass()
    {
        if (!m_registered) {
            WNDCLASSW windowClass{};
            windowClass.style = CS_HREDRAW | CS_VREDRAW;
            windowClass.lpfnWndProc = Win32Window::WindowProc;
            windowClass.cbClsExtra = 0;
            windowClass.cbWndExtra = 0;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(kProgramIcon));
            windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
            // Without a brush Windows does not erase the client area, so the attached content has
            // to paint all of it.
            windowClass.hbrBackground = nullptr;
            windowClass.lpszMenuName = nullptr;
            windowClass.lpszClassName = windowClassName();
            RegisterClassW(&windowClass);
            m_registered = true;
        }
        return windowClassName();
    }

    void unregister()
    {
        UnregisterClassW(windowClassName(), nullptr);
        m_registered = false;
    }

private:
    bool m_registered = false;
};

// Scales the title bar and menus with the DPI where the system can.
void enableNonClientDpiScaling(HWND window)
{
    // Looked up by name at run time, because a direct import would keep the program from loading
    // on a system whose User32 lacks the function.
    HMODULE user32 = LoadLibraryA("User32.dll");
    if (!user32)
        return;
    using EnableFn = BOOL(WINAPI*)(HWND);
    auto enable = reinterpret_cast<EnableFn>(
        reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable)
        enable(window);
    FreeLibrary(user32);
}

}  // namespace

Win32Window::Win32Window()
{
    ++g_liveWindows;
}

Win32Window::~Win32Window()
{
    // Counted down before Destroy(), so that the last object (1 becomes 0) finds zero there and
    // unregisters the class. The OnDestroy() reached from here is this class's empty one, as the
    // derived part is already gone.
    --g_liveWindows;
    Destroy();
}

bool Win32Window::Create(const std::wstring& title, const Point& origin, const Size& size)
{
    Destroy();
    const wchar_t* windowClass = WindowClassRegistrar::instance().windowClass();

    const POINT target{origin.x, origin.y};
    HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    Frame frame = scaleFrame(origin, size, programEngine().monitorDpi(monitor));
    // On a monitor too small for it, the window opens whole inside the
    // monitor's available area (without the taskbar).
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
        const RECT& work = info.rcWork;
        // rcWork holds edges while the frame holds a size: a work area from left 1920 to right
        // 3840 has the width 1920.
        frame = fitFrame(frame, {work.left, work.top, work.right - work.left, work.bottom - work.top});
    }

    // WM_NCCREATE arrives before this call returns, so m_window is already set when OnCreate()
    // runs below.
    HWND window = CreateWindowW(windowClass, title.c_str(), WS_OVERLAPPEDWINDOW, frame.x, frame.y, frame.width,
                                frame.height, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    UpdateTheme(window);
    return OnCreate();
}

bool Win32Window::Show()
{
    return ShowWindow(m_window, SW_SHOWNORMAL) != 0;
}

void Win32Window::Destroy()
{
    // Called while the handle is still valid. DestroyWindow then sends WM_DESTROY, whose handler
    // calls OnDestroy() again, so an override must bear repeated calls.
    OnDestroy();
    if (m_window) {
        DestroyWindow(m_window);
        m_window = nullptr;
    }
    if (g_liveWindows == 0)
        WindowClassRegistrar::instance().unregister();
}

void Win32Window::SetQuitOnDestroy(bool quitOnDestroy)
{
    m_quitOnDestroy = quitOnDestroy;
}

void Win32Window::AttachContent(HWND content)
{
    m_content = content;
    SetParent(content, m_window);
    const RECT frame = ClientRect();
    MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
    SetFocus(m_content);
}

RECT Win32Window::ClientRect()
{
    RECT frame{};
    GetClientRect(m_window, &frame);
    return frame;
}

Win32Window* Win32Window::fromHandle(HWND window)
{
    return reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK Win32Window::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    // Messages sent before WM_NCCREATE find no object in the user data and go to DefWindowProcW.
    // WM_NCCREATE itself must get there too, since its result lets the creation go on.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        enableNonClientDpiScaling(window);
        static_cast<Win32Window*>(create->lpCreateParams)->m_window = window;
    } else if (Win32Window* self = fromHandle(window)) {
        return self->MessageHandler(window, message, wparam, lparam);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::MessageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    switch (message) {
    case WM_DESTROY:
        // Also reached when the user closes the window; with the handle cleared, a later Destroy()
        // does not destroy it twice.
        m_window = nullptr;
        OnDestroy();
        if (g_liveWindows == 0)
            WindowClassRegistrar::instance().unregister();
        if (m_quitOnDestroy)
            PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (m_content) {
            const RECT frame = ClientRect();
            MoveWindow(m_content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        if (m_content)
            SetFocus(m_content);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        UpdateTheme(window);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

bool Win32Window::OnCreate()
{
    return true;
}

void Win32Window::OnDestroy() {}

void Win32Window::UpdateTheme(HWND window)
{
    DWORD light = 0;
    DWORD length = sizeof light;
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD,
                                        nullptr, &light, &length);
    // A missing or unreadable setting is passed on as nullopt, not as 0, which would be a real
    // value. Without an answer the title bar stays as it is.
    const std::optional<bool> dark =
        darkTitleBar(status == ERROR_SUCCESS ? std::optional<std::uint32_t>(light) : std::nullopt);
    if (!dark)
        return;
    const BOOL value = *dark ? TRUE : FALSE;
    DwmSetWindowAttribute(window, kImmersiveDarkModeAttribute, &value, sizeof value);
}

}  // namespace host::win32
