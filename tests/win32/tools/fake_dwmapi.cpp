// A stand-in for the system's dwmapi.dll, loaded by the host in place of
// Wine's (whose window attributes do nothing): it records each attribute the
// host sets on its window.
#include "record.h"

extern "C" __declspec(dllexport) HRESULT WINAPI DwmSetWindowAttribute(HWND window, DWORD attribute,
                                                                       LPCVOID value, DWORD size)
{
    const char* root = GetAncestor(window, GA_ROOT) == window ? "top-level" : "child";
    if (size == sizeof(BOOL) && value)
        tessaly_test::record("dwm-attribute %s %lu %d", root, static_cast<unsigned long>(attribute),
                             *static_cast<const BOOL*>(value));
    else
        tessaly_test::record("dwm-attribute %s %lu size=%lu", root, static_cast<unsigned long>(attribute),
                             static_cast<unsigned long>(size));
    return S_OK;
}
