/*
 * Carries out the host's operating-system requests as thin Win32 calls, from consoles, COM and the
 * named mutex to other programs' windows and the message loop. The wWinMain function hands one
 * such object to runHost, which works through the HostOs interface. Text crosses that interface as
 * UTF-16 views, which are copied wherever Win32 needs a terminator. The mutex handle is the only
 * state kept between calls. The engine comes in at two points: resyncing its output and creating
 * the window that contains it.
 */
#include "win32_os.h"

#include "engine.h"
#include "engine_window.h"

#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace host::win32 {

namespace {

// The path buffers of the executable path comparison, in UTF-16 units.
constexpr DWORD kPathUnits = 260;

// Works because wchar_t is 16 bits wide on Windows. It adds no terminator, so a view must be
// passed along with its length or copied into a string first.
const wchar_t* wide(std::u16string_view text)
{
    return reinterpret_cast<const wchar_t*>(text.data());
}

std::u16string fromWide(const wchar_t* text, std::size_t length)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

HWND handle(WindowId window)
{
    return reinterpret_cast<HWND>(window);
}

// Fits an EngineWindow to the host's interface and owns it, so releasing the HostWindow also
// releases the window object.
class OwnedWindow final : public HostWindow {
public:
    explicit OwnedWindow(std::unique_ptr<EngineWindow> window) : m_window(std::move(window)) {}
    void setQuitOnDestroy(bool quit) override { m_window->SetQuitOnDestroy(quit); }

private:
    std::unique_ptr<EngineWindow> m_window;
};

}  // namespace

Win32Os::~Win32Os() = default;

bool Win32Os::attachParentConsole()
{
    // Fails when the parent has no console or this process already has one.
    return AttachConsole(ATTACH_PARENT_PROCESS) != 0;
}

bool Win32Os::debuggerPresent()
{
    return IsDebuggerPresent() != 0;
}

bool Win32Os::allocateConsole()
{
    return AllocConsole() != 0;
}

bool Win32Os::reopenOnConsole(StdStream stream)
{
    FILE* target = stream == StdStream::output ? stdout : stderr;
    // CONOUT$ names the attached console's output even when the standard handles are redirected,
    // so a console must be attached or allocated first.
    return std::freopen("CONOUT$", "w", target) != nullptr;
}

void Win32Os::duplicateStdoutTo(int descriptor)
{
    // The descriptor takes over whatever stdout refers to at this moment, so stdout has to be
    // reopened beforehand.
    _dup2(_fileno(stdout), descriptor);
}

void Win32Os::syncCppStreams()
{
    std::ios::sync_with_stdio();
}

void Win32Os::resyncEngineOutput()
{
    programEngine().resyncOutputStreams();
}

void Win32Os::initializeCom()
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void Win32Os::uninitializeCom()
{
    CoUninitialize();
}

std::optional<bool> Win32Os::createMutex(std::u16string_view name)
{
    const std::u16string terminated(name);
    m_mutex = CreateMutexW(nullptr, FALSE, wide(terminated));
    // An existing mutex still yields a valid handle; only the last error tells the two cases
    // apart. It is read at once, before another call can overwrite it.
    const DWORD error = GetLastError();
    if (!m_mutex)
        return std::nullopt;
    return error == ERROR_ALREADY_EXISTS;
}

void Win32Os::closeMutex()
{
    if (m_mutex) {
        CloseHandle(m_mutex);
        // Clearing the handle makes a second call do nothing.
        m_mutex = nullptr;
    }
}

std::optional<std::u16string> Win32Os::ownExecutablePath()
{
    wchar_t path[kPathUnits];
    const DWORD length = GetModuleFileNameW(nullptr, path, kPathUnits);
    // A length equal to the buffer size means the path was cut, so the longest one accepted is 259
    // units. A cut path would be useless for comparison.
    if (length == 0 || length >= kPathUnits)
        return std::nullopt;
    return fromWide(path, length);
}

ProcessId Win32Os::currentProcessId()
{
    return GetCurrentProcessId();
}

void Win32Os::forEachWindowOfClass(std::u16string_view className, const std::function<bool(WindowId)>& visit)
{
    const std::u16string terminated(className);
    HWND window = nullptr;
    // Each search resumes behind the window found last, so the visitor must not destroy the window
    // it is given. The null parent limits the search to top-level windows.
    while ((window = FindWindowExW(nullptr, window, wide(terminated), nullptr)) != nullptr) {
        if (!visit(reinterpret_cast<WindowId>(window)))
            return;
    }
}

ProcessId Win32Os::windowProcessId(WindowId window)
{
    // Stays zero when the window no longer exists.
    DWORD process = 0;
    GetWindowThreadProcessId(handle(window), &process);
    return process;
}

std::optional<std::u16string> Win32Os::processImagePath(ProcessId process)
{
    // The limited right is enough to read the image path and is granted for many processes that
    // refuse fuller access.
    HANDLE opened = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    if (!opened)
        return std::nullopt;
    wchar_t path[kPathUnits];
    // Goes in as the buffer's capacity and comes back as the path's length without its terminator.
    DWORD length = kPathUnits;
    const bool read = QueryFullProcessImageNameW(opened, 0, path, &length) != 0;
    CloseHandle(opened);
    if (!read)
        return std::nullopt;
    return fromWide(path, length);
}

bool Win32Os::samePath(std::u16string_view a, std::u16string_view b)
{
    // Compares ordinally and ignores case, so `C:\App` equals `c:\app` whatever the user's
    // language. Only the text is compared: a short name and its long form differ.
    return CompareStringOrdinal(wide(a), static_cast<int>(a.size()), wide(b), static_cast<int>(b.size()), TRUE)
        == CSTR_EQUAL;
}

bool Win32Os::isMinimised(WindowId window)
{
    return IsIconic(handle(window)) != 0;
}

bool Win32Os::isVisible(WindowId window)
{
    return IsWindowVisible(handle(window)) != 0;
}

void Win32Os::restore(WindowId window)
{
    ShowWindow(handle(window), SW_RESTORE);
}

void Win32Os::show(WindowId window)
{
    ShowWindow(handle(window), SW_SHOW);
}

void Win32Os::bringToForeground(WindowId window)
{
    SetForegroundWindow(handle(window));
}

std::optional<std::vector<std::u16string>> Win32Os::commandLineArguments()
{
    int count = 0;
    wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!split)
        return std::nullopt;
    std::vector<std::u16string> arguments;
    // Copied out because all the strings lie in the single block that LocalFree releases below.
    for (int i = 0; i < count; ++i)
        arguments.push_back(split[i] ? fromWide(split[i], wcslen(split[i])) : std::u16string());
    LocalFree(split);
    return arguments;
}

std::unique_ptr<HostWindow> Win32Os::createWindow(const EngineProject& project, std::u16string_view title,
                                                  Point origin, Size size)
{
    auto window = std::make_unique<EngineWindow>(project);
    // On failure the unique_ptr releases the half-made window on return.
    if (!window->Create(std::wstring(wide(title), title.size()), origin, size))
        return nullptr;
    return std::make_unique<OwnedWindow>(std::move(window));
}

void Win32Os::runMessageLoop()
{
    MSG message;
    // GetMessageW returns 0 for WM_QUIT and -1 for an error; comparing with zero ends the loop on
    // both, where a plain truth test would go on after an error.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace host::win32
