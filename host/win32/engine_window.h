// The program's window with the UI engine inside it: the engine's view fills
// the client area, the engine sees every message of the window first, and the
// window shows at the engine's first frame.
#pragma once

#include "engine.h"
#include "win32_window.h"

#include <memory>

namespace host::win32 {

class EngineWindow : public Win32Window {
public:
    explicit EngineWindow(const EngineProject& project);
    ~EngineWindow() override;

protected:
    LRESULT MessageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept override;
    bool OnCreate() override;
    void OnDestroy() override;

private:
    EngineProject m_project;
    std::unique_ptr<ViewController> m_viewController;
};

// Registers the native plugins with the engine, in their fixed order.
void RegisterPlugins(ViewController& engine);

}  // namespace host::win32
