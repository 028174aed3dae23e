#include "engine_window.h"

namespace host::win32 {

namespace {

// Secure storage, screen information, tray icon and menu, URL opening, window control.
constexpr const char* kPlugins[] = {"secure_storage", "screen_info", "tray_menu", "url_opener", "window_control"};

}  // namespace

void RegisterPlugins(ViewController& engine)
{
    for (const char* plugin : kPlugins) {
        void* registrar = engine.registrar(plugin);
        const auto registerWith = programEngine().pluginRegistration(plugin);
        if (registrar && registerWith)
            registerWith(registrar);
    }
}

EngineWindow::EngineWindow(const EngineProject& project) : m_project(project) {}

EngineWindow::~EngineWindow() = default;

bool EngineWindow::OnCreate()
{
    if (!Win32Window::OnCreate())
        return false;
    const RECT frame = ClientRect();
    m_viewController =
        programEngine().createViewController(m_project, frame.right - frame.left, frame.bottom - frame.top);
    if (!m_viewController || !m_viewController->hasEngine() || !m_viewController->viewWindow())
        return false;
    RegisterPlugins(*m_viewController);
    AttachContent(m_viewController->viewWindow());
    // Created hidden, the window shows at the engine's next frame; the
    // redraw makes that frame come even when the first one was drawn.
    m_viewController->setNextFrameCallback([this] { Show(); });
    m_viewController->forceRedraw();
    return true;
}

void EngineWindow::OnDestroy()
{
    if (m_viewController) {
        std::unique_ptr<ViewController> controller = std::move(m_viewController);
        controller.reset();
    }
    Win32Window::OnDestroy();
}

LRESULT EngineWindow::MessageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept
{
    // The engine and its plugins (closing is intercepted by the window
    // control) get the first chance at every message.
    if (m_viewController) {
        if (const std::optional<LRESULT> result =
                m_viewController->handleTopLevelMessage(window, message, wparam, lparam))
            return *result;
    }
    if (message == WM_FONTCHANGE && m_viewController)
        m_viewController->reloadSystemFonts();
    return Win32Window::MessageHandler(window, message, wparam, lparam);
}

}  // namespace host::win32
