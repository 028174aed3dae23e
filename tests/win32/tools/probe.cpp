// The tests' eyes and hands inside Wine: a console program that reads and
// pokes the host's top-level windows. Its commands run in order, separated
// by "+":
//   list                      each window of the host's class, and the monitor at 10,10
//   wait <state> <ms>         until a window is exists|hidden|visible|iconic|normal, or none is left (gone)
//   minimise | hide | close | fontchange
//   dpi-change <x> <y> <w> <h>  the view sends the window a DPI change with that rectangle
//   launch <hex of UTF-16LE command line>  starts a program on this console and waits for it
//   decoy                     a minimised window of the host's class, of this program
//   theme <0|1>               sets "AppsUseLightTheme" and tells the window the colours changed
//   console-new               gives the probe a console of its own (Wine's for a program
//                             started from a pipe is no console a child can attach to)
//   console-text              prints the console's text, one "console-line" per non-empty line
// It prints "probe-start" first, then what it sees, and exits 2 when a wait
// times out.
#include "record.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef WM_DWMCOLORIZATIONCOLORCHANGED
#define WM_DWMCOLORIZATIONCOLORCHANGED 0x0320
#endif

namespace {

constexpr const wchar_t* kClass = L"DESKTOP_RUNNER_WIN32_WINDOW";
constexpr UINT kSendDpiChange = WM_APP + 1;
HWND g_decoy = nullptr;

std::vector<HWND> windows()
{
    std::vector<HWND> found;
    HWND window = nullptr;
    while ((window = FindWindowExW(nullptr, window, kClass, nullptr)) != nullptr)
        found.push_back(window);
    return found;
}

std::string utf8Hex(const wchar_t* text)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(length > 1 ? length - 1 : 0, '\0');
    if (length > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), length, nullptr, nullptr);
    return tessaly_test::hex(bytes);
}

void list()
{
    for (HWND window : windows()) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        wchar_t title[256] = {};
        GetWindowTextW(window, title, 256);
        RECT frame{};
        GetWindowRect(window, &frame);
        RECT client{};
        GetClientRect(window, &client);
        WINDOWPLACEMENT placement{};
        placement.length = sizeof placement;
        GetWindowPlacement(window, &placement);
        const RECT& normal = placement.rcNormalPosition;
        HWND child = GetWindow(window, GW_CHILD);
        RECT childRect{};
        if (child)
            GetClientRect(child, &childRect);
        std::printf("window %p pid=%lu own=%d title=%s visible=%d iconic=%d foreground=%d frame=%ld,%ld,%ld,%ld "
                    "normal=%ld,%ld,%ld,%ld client=%ldx%ld child=%ldx%ld\n",
                    static_cast<void*>(window), process, process == GetCurrentProcessId() ? 1 : 0,
                    utf8Hex(title).c_str(), IsWindowVisible(window) ? 1 : 0,
                    IsIconic(window) ? 1 : 0, GetForegroundWindow() == window ? 1 : 0, frame.left, frame.top,
                    frame.right - frame.left, frame.bottom - frame.top, normal.left, normal.top,
                    normal.right - normal.left, normal.bottom - normal.top, client.right, client.bottom,
                    child ? childRect.right : -1, child ? childRect.bottom : -1);
    }
    HMONITOR monitor = MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(monitor, &info);
    const RECT& work = info.rcWork;
    const RECT& whole = info.rcMonitor;
    HDC screen = GetDC(nullptr);
    std::printf("monitor %ld,%ld,%ld,%ld work=%ld,%ld,%ld,%ld dpi=%d\n", whole.left, whole.top,
                whole.right - whole.left, whole.bottom - whole.top, work.left, work.top, work.right - work.left,
                work.bottom - work.top, GetDeviceCaps(screen, LOGPIXELSX));
    ReleaseDC(nullptr, screen);
    std::fflush(stdout);
}

HWND first();

bool matches(const std::string& state)
{
    std::vector<HWND> found;
    if (HWND host = first())
        found.push_back(host);
    if (state == "gone")
        return found.empty();
    for (HWND window : found) {
        const bool visible = IsWindowVisible(window) != 0;
        const bool iconic = IsIconic(window) != 0;
        if (state == "exists" || (state == "hidden" && !visible) || (state == "visible" && visible)
            || (state == "iconic" && iconic) || (state == "normal" && visible && !iconic))
            return true;
    }
    return false;
}

bool wait(const std::string& state, DWORD timeout)
{
    const ULONGLONG end = GetTickCount64() + timeout;
    while (!matches(state)) {
        if (GetTickCount64() > end) {
            std::printf("timeout %s\n", state.c_str());
            list();
            return false;
        }
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        Sleep(20);
    }
    std::printf("reached %s\n", state.c_str());
    return true;
}

// The host's window: the first of the class that is not the probe's own.
HWND first()
{
    for (HWND window : windows()) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process != GetCurrentProcessId())
            return window;
    }
    return nullptr;
}

void decoy()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClass;
    RegisterClassW(&windowClass);
    g_decoy = CreateWindowW(kClass, L"Decoy", WS_OVERLAPPEDWINDOW, 100, 100, 400, 300, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    ShowWindow(g_decoy, SW_SHOWMINNOACTIVE);
    std::printf("decoy %d\n", g_decoy && IsIconic(g_decoy) ? 1 : 0);
}

void theme(DWORD light)
{
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize", 0,
                    nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&light), sizeof light);
    RegCloseKey(key);
    PostMessageW(first(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
}

std::wstring fromHex(const char* text)
{
    std::wstring out;
    const std::size_t length = std::strlen(text);
    for (std::size_t i = 0; i + 3 < length; i += 4) {
        const auto byte = [&](std::size_t at) {
            return static_cast<unsigned>(std::strtoul(std::string(text + at, 2).c_str(), nullptr, 16));
        };
        out += static_cast<wchar_t>(byte(i) | (byte(i + 2) << 8));
    }
    return out;
}

int launch(const char* commandLineHex)
{
    std::wstring commandLine = fromHex(commandLineHex);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::printf("launch-failed %lu\n", GetLastError());
        return -1;
    }
    // The probe's own windows keep answering while the program runs.
    while (MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    std::printf("exit %lu\n", code);
    return static_cast<int>(code);
}

void consoleNew()
{
    FreeConsole();
    std::printf("console-new %d\n", AllocConsole() ? 1 : 0);
}

void consoleText()
{
    HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info)) {
        std::printf("console-unreadable\n");
        return;
    }
    const SHORT width = info.dwSize.X;
    std::vector<wchar_t> line(width + 1);
    for (SHORT row = 0; row < info.dwSize.Y; ++row) {
        DWORD read = 0;
        ReadConsoleOutputCharacterW(console, line.data(), width, COORD{0, row}, &read);
        std::wstring text(line.data(), read);
        while (!text.empty() && text.back() == L' ')
            text.pop_back();
        if (!text.empty())
            std::printf("console-line %s\n", utf8Hex(text.c_str()).c_str());
    }
    CloseHandle(console);
}

}  // namespace

int main(int argc, char** argv)
{
    // Before any command: the tests know from this that the launch reached
    // the probe.
    std::printf("probe-start\n");
    std::fflush(stdout);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& command = arguments[i];
        const auto next = [&]() -> const char* { return i + 1 < arguments.size() ? arguments[++i].c_str() : ""; };
        if (command == "+") {
            continue;
        } else if (command == "list") {
            list();
        } else if (command == "wait") {
            const std::string state = next();
            if (!wait(state, std::strtoul(next(), nullptr, 10)))
                return 2;
        } else if (command == "minimise") {
            ShowWindow(first(), SW_MINIMIZE);
        } else if (command == "hide") {
            ShowWindow(first(), SW_HIDE);
        } else if (command == "close") {
            PostMessageW(first(), WM_CLOSE, 0, 0);
        } else if (command == "fontchange") {
            PostMessageW(first(), WM_FONTCHANGE, 0, 0);
        } else if (command == "dpi-change") {
            const int x = std::atoi(next());
            const int y = std::atoi(next());
            const int w = std::atoi(next());
            const int h = std::atoi(next());
            PostMessageW(GetWindow(first(), GW_CHILD), kSendDpiChange, MAKEWPARAM(x, y), MAKELPARAM(w, h));
        } else if (command == "decoy") {
            decoy();
        } else if (command == "theme") {
            theme(std::strtoul(next(), nullptr, 10));
        } else if (command == "console-new") {
            consoleNew();
        } else if (command == "console-text") {
            consoleText();
        } else if (command == "launch") {
            launch(next());
        } else {
            std::printf("unknown command %s\n", command.c_str());
            return 3;
        }
        std::fflush(stdout);
    }
    return 0;
}
