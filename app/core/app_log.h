// The program's own small log: one plain-text file per start day, appended
// line by line ("<local ISO 8601 time> <text>"), with no levels and no
// buffering. Only the start of a run, toolkit errors and update failures are
// written. Logging never disturbs the program: every failure inside it is
// swallowed, and a failed init leaves logging off for the run.
#pragma once

#include <QDateTime>
#include <QString>

namespace platform {
class ProcessLauncher;
class UrlOpener;
}

class AppLog {
public:
    AppLog() = delete;

    // Files over this size at start are moved aside with ".old" appended.
    static constexpr qint64 kRotateAboveBytes = 2 * 1024 * 1024;

    // Creates the log folder, names the day's file, moves an oversized file
    // aside, makes the file current and writes the start line. Called once
    // by the entry point; on failure logging stays off.
    static void init();

    // Appends one line to the current file (opened and closed for this
    // write); does nothing before init or after a failed one.
    static void write(const QString& text);

    // Inside a catch block: a failure the caller handles by going on without
    // the result (a side request, an optional part of a page). It is not an
    // event of the log, which holds only the kinds above: it is printed to
    // the console as an info message ("ignored failure in <where>: <text>",
    // the exception's own text on one line, at most 300 characters) and
    // never written to the file. Never throws.
    static void ignored(const char* where) noexcept;

    // The log folder: $LOCALAPPDATA + "/TessalyAi/logs"; when LOCALAPPDATA is
    // unset or empty, the platform's local application data folder
    // (QStandardPaths::GenericDataLocation) + "/TessalyAi/logs". Computed on
    // each call and never created here.
    static QString dir();

    // The current log file, or an empty text while logging is off.
    static QString currentFile();

    // Shows the log folder in the file manager (Windows: "explorer.exe" with
    // the folder as its only argument; elsewhere the desktop's handler of
    // the folder's file URL). Does not create the folder; failures are
    // swallowed.
    static void openDir(platform::ProcessLauncher& launcher, platform::UrlOpener& opener);

    // One log line without its line feed: "yyyy-MM-ddTHH:mm:ss.mmm", three
    // more digits when the sub-millisecond microseconds are not zero, a
    // blank, the text.
    static QString formatLine(const QDateTime& localTime, int extraMicroseconds, const QString& text);

    // The start line, "启动 v" + version + " (" + operating system + ")".
    static QString startLine();
};
