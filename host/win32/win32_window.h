// A top-level window of the Windows system: registers the window class,
// creates a DPI-scaled window, routes its messages to a virtual handler,
// keeps a child window filling its client area and follows the system's light
// or dark app mode in its title bar.
#pragma once

#include "host_os.h"

#include <windows.h>

#include <string>

namespace host::win32 {

class Win32Window {
public:
    Win32Window();
    virtual ~Win32Window();

    // Creates the hidden window at `origin` with `size` (logical pixels, scaled
    // by the DPI of the monitor nearest to the origin, and kept inside that
    // monitor's available area); true when the window and its content were
    // created.
    bool Create(const std::wstring& title, const Point& origin, const Size& size);
    // Shows the window in its normal state; whether it was visible before.
    bool Show();
    void Destroy();
    void SetQuitOnDestroy(bool quitOnDestroy);
    // Embeds `content` as the child window filling the client area.
    void AttachContent(HWND content);
    RECT ClientRect();
    HWND handle() const { return m_window; }

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    // Sets the title bar's mode from the system's app mode setting.
    static void UpdateTheme(HWND window);

protected:
    virtual LRESULT MessageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    virtual bool OnCreate();
    virtual void OnDestroy();

private:
    static Win32Window* fromHandle(HWND window);

    bool m_quitOnDestroy = false;
    HWND m_window = nullptr;
    HWND m_content = nullptr;
};

}  // namespace host::win32
