// The engine of the Windows program: the application library, loaded from
// the project folder beside the executable, drives the view through the
// functions of engine_abi.h.
#include "engine.h"
#include "engine_abi.h"

#include <shellscalingapi.h>

#include <string>
#include <vector>

namespace host::win32 {

namespace {

// The result keeps its trailing separator, so callers append a relative path directly:
// `C:\App\host.exe` gives `C:\App\`. It is empty when the path cannot be read or holds no
// separator.
std::wstring executableFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        // A path that is cut short returns the full buffer size, so only a smaller length means
        // the whole path arrived. A 300-unit path returns 260 in the first round, the buffer
        // doubles to 520, and the second round returns 300.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// The system's own separator: a path handed to the loader or the engine
// with forward slashes is not reliably resolved.
std::string nativeSeparators(std::string path)
{
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// Converts in two passes: the first call only measures, the second writes into a string of that
// size. Because the source length is passed explicitly, no terminator is counted or written, and a
// failed measurement gives an empty string.
std::string toUtf8(const std::wstring& text)
{
    // The conversion call treats a source length of zero as an error, so empty text is answered
    // without it.
    if (text.empty())
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string out(length > 0 ? length : 0, '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr,
                            nullptr);
    return out;
}

// The reverse of toUtf8, with the same two passes and the same empty result on failure.
std::wstring toWide(const std::string& text)
{
    if (text.empty())
        return {};
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(length > 0 ? length : 0, L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
    return out;
}

// A null library and a missing export both give null, so callers test only the pointer. The cast
// checks nothing: Function must match the export's real signature and calling convention, or the
// call corrupts the stack or its arguments.
template <typename Function>
Function lookUp(HMODULE library, const char* name)
{
    return library ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name))) : nullptr;
}

// The library's exports as plain pointers, valid only while the library stays loaded. Each is null
// until load() fills it.
struct Functions {
    TessalyViewCreate create = nullptr;
    TessalyViewDestroy destroy = nullptr;
    TessalyViewHasEngine hasEngine = nullptr;
    TessalyViewNativeWindow nativeWindow = nullptr;
    TessalyViewHandleMessage handleMessage = nullptr;
    TessalyViewSetNextFrameCallback setNextFrameCallback = nullptr;
    TessalyViewForceRedraw forceRedraw = nullptr;
    TessalyViewReloadSystemFonts reloadSystemFonts = nullptr;
    TessalyViewRegistrar registrar = nullptr;
    TessalyEngineResyncOutput resyncOutput = nullptr;

    // Leaves out resyncOutput, which is optional: resyncOutputStreams tests it by itself, while
    // LibraryView calls the others without a test.
    bool complete() const
    {
        return create && destroy && hasEngine && nativeWindow && handleMessage && setNextFrameCallback
            && forceRedraw && reloadSystemFonts && registrar;
    }
};

// Owns one view of the library and destroys it with itself. It holds its own copy of the function
// table, and the functions are called unchecked, so it may be built only from a complete table and
// a non-null view.
class LibraryView final : public ViewController {
public:
    LibraryView(const Functions& functions, TessalyView* view) : m_functions(functions), m_view(view) {}
    ~LibraryView() override { m_functions.destroy(m_view); }

    bool hasEngine() const override { return m_functions.hasEngine(m_view) != 0; }
    HWND viewWindow() const override { return m_functions.nativeWindow(m_view); }
    std::optional<LRESULT> handleTopLevelMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override
    {
        LRESULT result = 0;
        // A handled message whose result is 0 still returns a filled optional, so it is not
        // mistaken for one the engine left alone. The value in `result` counts only when the call
        // returns nonzero.
        if (m_functions.handleMessage(m_view, window, message, wparam, lparam, &result))
            return result;
        return std::nullopt;
    }
    void setNextFrameCallback(std::function<void()> callback) override
    {
        // Stored before the library is told, so the callback is already in place should the frame
        // come at once. The library receives the bare `this`, so the object must keep its address
        // while a frame is pending. A later call replaces the stored callback.
        m_nextFrame = std::move(callback);
        m_functions.setNextFrameCallback(m_view, &LibraryView::onNextFrame, this);
    }
    void forceRedraw() override { m_functions.forceRedraw(m_view); }
    void reloadSystemFonts() override { m_functions.reloadSystemFonts(m_view); }
    void* registrar(const char* pluginName) override { return m_functions.registrar(m_view, pluginName); }

private:
    // The C interface carries just a function pointer and a context, so this static function turns
    // the context back into the object and runs its stored callback.
    static void onNextFrame(void* context)
    {
        auto* self = static_cast<LibraryView*>(context);
        if (self->m_nextFrame)
            self->m_nextFrame();
    }

    Functions m_functions;
    TessalyView* m_view;
    std::function<void()> m_nextFrame;
};

// Loads the library at the first need, from createViewController or resyncOutputStreams, and
// shares it among all later calls. pluginRegistration does not load it, so it answers null until
// one of those two has succeeded.
class LibraryEngine final : public Engine {
public:
    std::unique_ptr<ViewController> createViewController(const EngineProject& project, int width,
                                                         int height) override
    {
        // load() succeeds even when exports are missing, so completeness is checked separately
        // before any function is called.
        if (!load(project.libraryPath) || !m_functions.complete())
            return nullptr;
        // These strings are named locals because the description below stores only pointers into
        // them, which must stay valid through the create call. The argument pointers likewise
        // point into `project`.
        const std::string base = toUtf8(executableFolder());
        const std::string assets = base + nativeSeparators(project.assetsPath);
        const std::string icu = base + nativeSeparators(project.icuDataPath);
        const std::string library = base + nativeSeparators(project.libraryPath);
        std::vector<const char*> arguments;
        for (const std::string& argument : project.entryPointArguments)
            arguments.push_back(argument.c_str());
        const TessalyEngineProjectDesc desc{assets.c_str(),
                                            icu.c_str(),
                                            library.c_str(),
                                            project.entryPoint.empty() ? nullptr : project.entryPoint.c_str(),
                                            arguments.data(),
                                            static_cast<int>(arguments.size())};
        TessalyView* view = m_functions.create(&desc, width, height);
        if (!view)
            return nullptr;
        return std::make_unique<LibraryView>(m_functions, view);
    }

    unsigned monitorDpi(HMONITOR monitor) override
    {
        // Per-monitor DPI (Windows 8.1 and later), else the system's.
        using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*);
        // Found at run time, so a system without this library or function falls through to the
        // screen's own DPI below.
        if (HMODULE shcore = LoadLibraryW(L"Shcore.dll")) {
            UINT x = 0;
            UINT y = 0;
            const auto getDpi = lookUp<GetDpiForMonitorFn>(shcore, "GetDpiForMonitor");
            // The answer is reduced to a bool and a number before the library is freed, since
            // getDpi points into it and must not be called afterwards. At 150 percent scaling x is
            // 144.
            const bool ok = getDpi && SUCCEEDED(getDpi(monitor, MDT_EFFECTIVE_DPI, &x, &y)) && x > 0;
            FreeLibrary(shcore);
            if (ok)
                return x;
        }
        HDC screen = GetDC(nullptr);
        const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
        if (screen)
            ReleaseDC(nullptr, screen);
        // Falls back to 96, the DPI of 100 percent scaling, so the result is never zero and
        // callers can divide by it.
        return dpi > 0 ? static_cast<unsigned>(dpi) : 96u;
    }

    void resyncOutputStreams() override
    {
        // Before the window exists the library may not be loaded yet.
        if (load(EngineProject::forFolder("data").libraryPath) && m_functions.resyncOutput)
            m_functions.resyncOutput();
    }

    // Returns a pointer to a function that takes the registrar. The name "tray_menu" looks up
    // "tessaly_plugin_tray_menu_register"; a missing export gives null, which RegisterPlugins
    // skips.
    void (*pluginRegistration(const char* pluginName))(void* registrar) override
    {
        const std::string name = std::string("tessaly_plugin_") + pluginName + "_register";
        return lookUp<TessalyPluginRegister>(m_library, name.c_str());
    }

private:
    bool load(const std::string& relativePath)
    {
        // The first successful load wins: later calls return here without looking at their path.
        // After a failure the handle is still null, so the next call tries again.
        if (m_library)
            return true;
        const std::wstring path = executableFolder() + toWide(nativeSeparators(relativePath));
        // With this flag the library's own dependencies are searched for in its folder first,
        // rather than in the executable's. The flag calls for an absolute path with backslashes,
        // hence the folder prefix and nativeSeparators.
        m_library = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!m_library)
            return false;
        m_functions.create = lookUp<TessalyViewCreate>(m_library, "tessaly_view_create");
        m_functions.destroy = lookUp<TessalyViewDestroy>(m_library, "tessaly_view_destroy");
        m_functions.hasEngine = lookUp<TessalyViewHasEngine>(m_library, "tessaly_view_has_engine");
        m_functions.nativeWindow = lookUp<TessalyViewNativeWindow>(m_library, "tessaly_view_native_window");
        m_functions.handleMessage = lookUp<TessalyViewHandleMessage>(m_library, "tessaly_view_handle_message");
        m_functions.setNextFrameCallback =
            lookUp<TessalyViewSetNextFrameCallback>(m_library, "tessaly_view_set_next_frame_callback");
        m_functions.forceRedraw = lookUp<TessalyViewForceRedraw>(m_library, "tessaly_view_force_redraw");
        m_functions.reloadSystemFonts =
            lookUp<TessalyViewReloadSystemFonts>(m_library, "tessaly_view_reload_system_fonts");
        m_functions.registrar = lookUp<TessalyViewRegistrar>(m_library, "tessaly_view_registrar");
        m_functions.resyncOutput = lookUp<TessalyEngineResyncOutput>(m_library, "tessaly_engine_resync_output");
        return true;
    }

    // Loaded once and kept until the process ends.
    HMODULE m_library = nullptr;
    Functions m_functions;
};

}  // namespace

Engine& programEngine()
{
    // Built at the first call and shared by every caller, so the window, the plugin registration
    // and the output resync all work on the same loaded library.
    static LibraryEngine engine;
    return engine;
}

}  // namespace host::win32
