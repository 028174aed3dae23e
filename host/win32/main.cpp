// The Windows program: one copy per user session, then the window with the
// UI engine inside it until that window is gone.
#include "startup.h"
#include "win32_os.h"

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int)
{
    host::win32::Win32Os os;
    return host::runHost(os);
}
