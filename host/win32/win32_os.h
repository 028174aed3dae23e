// The host's operating-system services over Win32.
#pragma once

#include "host_os.h"

#include <windows.h>

namespace host::win32 {

// COM setup, window creation and the message loop have to run on the same thread, since
// apartments, windows and message queues belong to the thread that made them.
class Win32Os final : public HostOs {
public:
    ~Win32Os() override;

    bool attachParentConsole() override;
    bool debuggerPresent() override;
    bool allocateConsole() override;
    bool reopenOnConsole(StdStream stream) override;
    void duplicateStdoutTo(int descriptor) override;
    void syncCppStreams() override;
    void resyncEngineOutput() override;
    void initializeCom() override;
    void uninitializeCom() override;
    // True when the name already existed, false when this call created it, and nullopt when no
    // handle was obtained.
    std::optional<bool> createMutex(std::u16string_view name) override;
    void closeMutex() override;
    std::optional<std::u16string> ownExecutablePath() override;
    ProcessId currentProcessId() override;
    // The visitor returns false to stop the search early.
    void forEachWindowOfClass(std::u16string_view className, const std::function<bool(WindowId)>& visit) override;
    ProcessId windowProcessId(WindowId window) override;
    std::optional<std::u16string> processImagePath(ProcessId process) override;
    bool samePath(std::u16string_view a, std::u16string_view b) override;
    bool isMinimised(WindowId window) override;
    bool isVisible(WindowId window) override;
    void restore(WindowId window) override;
    void show(WindowId window) override;
    void bringToForeground(WindowId window) override;
    std::optional<std::vector<std::u16string>> commandLineArguments() override;
    // Null when the native window could not be created; otherwise the caller owns the result and
    // must keep it while the window is in use.
    std::unique_ptr<HostWindow> createWindow(const EngineProject& project, std::u16string_view title, Point origin,
                                             Size size) override;
    // Blocks until a quit message arrives, which setQuitOnDestroy ties to the window's end.
    void runMessageLoop() override;

private:
    // Not closed by the first copy: the process end releases it.
    HANDLE m_mutex = nullptr;
};

}  // namespace host::win32
