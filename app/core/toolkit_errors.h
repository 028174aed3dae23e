// Reporting of the UI toolkit's errors: every warning, critical or fatal
// message of Qt and QML writes one fixed line to the log and prints its
// details to the console in Qt's own form. Debug and info messages only go
// to the console.
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

namespace toolkit_errors {

// The one line the log gets for every toolkit error; it carries no detail.
inline constexpr const char kLogLine[] = "UI toolkit error: ";

using LogSink = std::function<void(const QString&)>;

// The sink may be called from any thread that emits a message (calls are
// serialised).
// Installs the handler in front of the current message handler (which
// prints the details). Installing again replaces the sink.
void install(LogSink sink);
// Puts the previous message handler back.
void uninstall();

// True for the message types that count as toolkit errors.
bool isError(QtMsgType type);

}  // namespace toolkit_errors
