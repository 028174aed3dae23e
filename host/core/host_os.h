// The operating-system services that the host's start-up uses, behind one
// interface: the Windows build implements it over the system, the tests with
// a recording fake.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

using WindowId = std::uintptr_t;  // a top-level window of the system
using ProcessId = std::uint32_t;  // 0 is no process

struct Point {
    int x = 0;
    int y = 0;
};

struct Size {
    int width = 0;
    int height = 0;
};

// Where the UI engine finds the application and how it starts it.
struct EngineProject {
    std::string assetsPath;   // the engine's asset folder
    std::string icuDataPath;  // the ICU data file
    std::string libraryPath;  // the compiled application library
    std::string entryPoint;   // empty: the library's default entry point
    std::vector<std::string> entryPointArguments;  // UTF-8

    // The project of an application laid out in `folder` (relative to the
    // executable's folder).
    static EngineProject forFolder(std::string_view folder);

    bool operator==(const EngineProject&) const = default;
};

enum class StdStream { output, error };

// The program's top-level window with the engine inside it. Destroying the
// object destroys a system window that is still there.
class HostWindow {
public:
    virtual ~HostWindow() = default;
    // When set, destroying the system window ends the message loop.
    virtual void setQuitOnDestroy(bool quit) = 0;
};

class HostOs {
public:
    virtual ~HostOs() = default;

    // Console.
    virtual bool attachParentConsole() = 0;
    virtual bool debuggerPresent() = 0;
    virtual bool allocateConsole() = 0;
    // Reopens the C stream on the console ("CONOUT$", for writing).
    virtual bool reopenOnConsole(StdStream stream) = 0;
    // Makes `descriptor` a duplicate of standard output's descriptor.
    virtual void duplicateStdoutTo(int descriptor) = 0;
    // Keeps the C++ streams synchronised with the C streams.
    virtual void syncCppStreams() = 0;
    // Asks the UI engine to follow the newly opened console.
    virtual void resyncEngineOutput() = 0;

    // COM for this thread (single-threaded apartment); failures are ignored.
    virtual void initializeCom() = 0;
    virtual void uninitializeCom() = 0;

    // Creates the named mutex without taking ownership; the OS object keeps
    // the handle. nullopt: no handle came back; else whether it existed.
    virtual std::optional<bool> createMutex(std::u16string_view name) = 0;
    virtual void closeMutex() = 0;

    // This executable's full path; nullopt when it cannot be read.
    virtual std::optional<std::u16string> ownExecutablePath() = 0;
    virtual ProcessId currentProcessId() = 0;
    // Visits the top-level windows of the class one after the other until the
    // visitor returns false.
    virtual void forEachWindowOfClass(std::u16string_view className,
                                      const std::function<bool(WindowId)>& visit) = 0;
    virtual ProcessId windowProcessId(WindowId window) = 0;
    // The full image path of another process (opened for limited queries and
    // closed again); nullopt when it cannot be opened or read.
    virtual std::optional<std::u16string> processImagePath(ProcessId process) = 0;
    // Compares two paths without regard to case, by the system's rules.
    virtual bool samePath(std::u16string_view a, std::u16string_view b) = 0;
    virtual bool isMinimised(WindowId window) = 0;
    virtual bool isVisible(WindowId window) = 0;
    virtual void restore(WindowId window) = 0;
    virtual void show(WindowId window) = 0;
    virtual void bringToForeground(WindowId window) = 0;

    // The process's command line split by the shell's rules, the program path
    // first; nullopt when the split fails.
    virtual std::optional<std::vector<std::u16string>> commandLineArguments() = 0;

    // Creates the top-level window with the engine inside it; null when it
    // could not be created (the half-made window is gone again).
    virtual std::unique_ptr<HostWindow> createWindow(const EngineProject& project,
                                                     std::u16string_view title, Point origin,
                                                     Size size) = 0;
    // Fetches, translates and dispatches the thread's messages until the quit
    // message.
    virtual void runMessageLoop() = 0;
};

}  // namespace host
