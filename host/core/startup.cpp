/*
 * Carries out the host's start-up as calls on the HostOs interface, so the order of the steps can
 * be followed without a real system. runHost drives the rest: console and COM first, then the
 * named mutex, which sends a second start through findFirstInstanceWindow and bringForward and
 * ends it before a project or window exists. A first start builds the engine project, adds the
 * converted command line and stays in the message loop until the quit message. These functions
 * keep no state between calls; the mutex handle stays with the HostOs object.
 */
#include "startup.h"

#include <cstdio>

namespace host {

EngineProject EngineProject::forFolder(std::string_view folder)
{
    const std::string base = std::string(folder) + "/";
    EngineProject project;
    project.assetsPath = base + "qml";
    project.icuDataPath = base + "icudtl.dat";
    project.libraryPath = base + "app.so";
    return project;
}

void openConsole(HostOs& os)
{
    // With the parent's console attached nothing more is done; the streams are reopened only for a
    // console allocated here under a debugger.
    if (os.attachParentConsole() || !os.debuggerPresent())
        return;
    if (!os.allocateConsole())
        return;
    if (!os.reopenOnConsole(StdStream::output))
        os.duplicateStdoutTo(1);
    if (!os.reopenOnConsole(StdStream::error))
        os.duplicateStdoutTo(2);
    os.syncCppStreams();
    os.resyncEngineOutput();
}

std::optional<WindowId> findFirstInstanceWindow(HostOs& os)
{
    const std::optional<std::u16string> ownPath = os.ownExecutablePath();
    if (!ownPath)
        return std::nullopt;
    const ProcessId self = os.currentProcessId();
    std::optional<WindowId> found;
    os.forEachWindowOfClass(kWindowClass, [&](WindowId window) {
        const ProcessId process = os.windowProcessId(window);
        // Returning true moves on to the next window. Process 0 is no process and self is this
        // start, so neither can be the first copy.
        if (process == 0 || process == self)
            return true;
        const std::optional<std::u16string> path = os.processImagePath(process);
        // Another program may use the same window class, so the executable's path decides; a
        // process whose path cannot be read is passed over.
        if (!path || !os.samePath(*path, *ownPath))
            return true;
        found = window;
        return false;
    });
    return found;
}

void bringForward(HostOs& os, WindowId window)
{
    // A window kept in the tray is hidden, not minimised: it is shown, or a
    // second start would only activate something nobody can see.
    if (!os.isVisible(window))
        os.show(window);
    if (os.isMinimised(window))
        os.restore(window);
    os.bringToForeground(window);
}

std::string argumentToUtf8(std::u16string_view argument)
{
    // When the cut falls inside a surrogate pair, the half left over counts as unpaired and the
    // result is empty.
    const std::u16string_view units = argument.substr(0, kMaxArgumentUnits);
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDFFF) {
            const bool pairs = c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00
                && units[i + 1] <= 0xDFFF;
            if (!pairs)
                return {};
            // The increment also consumes the pair's second unit. D83D DE00 gives 0x10000 + (0x3D
            // << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // Three bytes carry 4 + 6 + 6 bits: 0x20AC becomes E2 82 AC.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::vector<std::string> entryPointArguments(HostOs& os)
{
    std::vector<std::string> arguments;
    const std::optional<std::vector<std::u16string>> split = os.commandLineArguments();
    if (!split)
        return arguments;
    // An argument that cannot be converted stays in the list as an empty string, so the later ones
    // keep their positions.
    for (std::size_t i = 1; i < split->size(); ++i)
        arguments.push_back(argumentToUtf8((*split)[i]));
    return arguments;
}

int runHost(HostOs& os)
{
    openConsole(os);
    os.initializeCom();

    // One copy per user session: a second start hands over to the first.
    // Without a mutex handle the program runs unguarded.
    const std::optional<bool> existed = os.createMutex(kSingleInstanceMutex);
    // A second start ends with kExitOk even when no window of the first copy is found.
    if (existed && *existed) {
        if (const std::optional<WindowId> window = findFirstInstanceWindow(os))
            bringForward(os, *window);
        os.closeMutex();
        os.uninitializeCom();
        return kExitOk;
    }

    EngineProject project = EngineProject::forFolder(kProjectFolder);
    project.entryPointArguments = entryPointArguments(os);

    std::unique_ptr<HostWindow> window = os.createWindow(project, kWindowTitle, kWindowOrigin, kWindowSize);
    if (!window)
        return kExitFailed;
    // Set before the loop starts, or closing the window would leave the loop waiting for a quit
    // message.
    window->setQuitOnDestroy(true);
    os.runMessageLoop();

    os.uninitializeCom();
    window.reset();
    return kExitOk;
}

}  // namespace host
