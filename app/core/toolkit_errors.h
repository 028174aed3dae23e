// Reporting of the UI's own errors: every warning, critical or fatal message
// of QML and Qt Quick (a failed binding, a TypeError, a component that did
// not load, a binding loop) writes one fixed line to the log. Every message,
// whatever its kind, still prints its details to the console in Qt's own
// form; other parts of Qt (the network, the platform plugin, the desktop's
// services) only print.
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

class QMessageLogContext;

namespace toolkit_errors {

// The one line the log gets for every UI error; it carries no detail.
inline constexpr const char kLogLine[] = "UI toolkit error, details on the console";

using LogSink = std::function<void(const QString&)>;

// The sink may be called from any thread that emits a message (calls are
// serialised).
// Installs the handler in front of the current message handler (which
// prints the details). Installing again replaces the sink.
void install(LogSink sink);
// Puts the previous message handler back.
void uninstall();

// True for the message types that count as errors.
bool isError(QtMsgType type);

// True when the message comes from QML or Qt Quick: its logging category is
// "qml", "js" or one of "qt.qml.*" / "qt.quick.*", its source is a QML or
// JavaScript file of the UI, or its text names one ("Foo.qml:12: …",
// "QQmlComponent: …").
bool fromUi(const QMessageLogContext& context, const QString& message);

}  // namespace toolkit_errors
