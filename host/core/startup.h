// The host's start-up: console, COM, the single instance and the hand-over
// to the first copy, the engine project with the program's arguments, the
// window and the message loop.
#pragma once

#include "host_os.h"

#include <string>
#include <string_view>
#include <vector>

namespace host {

inline constexpr int kExitOk = 0;      // normal end, or handed over to the first copy
inline constexpr int kExitFailed = 1;  // the window or the engine could not be made

inline constexpr std::u16string_view kSingleInstanceMutex = u"Local\\TessalyAi_SingleInstance";
inline constexpr std::u16string_view kWindowClass = u"DESKTOP_RUNNER_WIN32_WINDOW";
inline constexpr std::u16string_view kWindowTitle = u"TessalyAi";
inline constexpr std::string_view kProjectFolder = "data";
inline constexpr Point kWindowOrigin{10, 10};  // logical pixels
inline constexpr Size kWindowSize{1280, 820};  // logical pixels

// Arguments longer than this many UTF-16 units are cut to it.
inline constexpr std::size_t kMaxArgumentUnits = 32767;

// Runs the whole program and returns its exit code.
int runHost(HostOs& os);

// Attaches to the parent's console, or opens one when a debugger is attached.
void openConsole(HostOs& os);

// The running copy's window, when there is one: the first top-level window of
// the class whose process (not this one) runs this executable's path.
std::optional<WindowId> findFirstInstanceWindow(HostOs& os);

// Brings the running copy's window forward: shown when it is hidden (kept in
// the tray), restored when it is minimised, then made the foreground window.
void bringForward(HostOs& os, WindowId window);

// The entry-point arguments: the command line without the program path, each
// argument converted to UTF-8; empty when the split fails.
std::vector<std::string> entryPointArguments(HostOs& os);

// One argument in UTF-8: at most kMaxArgumentUnits units are converted, and an
// argument that is not valid UTF-16 (an unpaired surrogate) becomes empty.
std::string argumentToUtf8(std::u16string_view argument);

}  // namespace host
