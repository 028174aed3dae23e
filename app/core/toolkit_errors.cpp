/*
 * Stands in front of Qt's message handler and reports UI errors to a sink. install() hooks in
 * handle(), which filters messages with isError() and fromUi(), gives the sink one fixed line and
 * passes the message on to the previous handler. The sink, the previous handler and the installed
 * flag are shared under g_mutex.
 */
#include "core/toolkit_errors.h"

#include <QLatin1StringView>
#include <QRegularExpression>

#include <mutex>

namespace toolkit_errors {

namespace {

std::mutex g_mutex;
std::mutex g_sinkMutex;  // one sink call at a time, whatever the thread
LogSink g_sink;
QtMessageHandler g_previous = nullptr;
bool g_installed = false;
thread_local bool t_inHandler = false;

void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    QtMessageHandler previous = nullptr;
    LogSink sink;
    {
        // Copies are taken and the lock dropped, so a sink or handler that calls install() does
        // not deadlock.
        std::lock_guard lock(g_mutex);
        previous = g_previous;
        sink = g_sink;
    }
    // A message raised while logging one is only printed, never logged again;
    // an empty one (some parts of the toolkit warn with no text) is no error.
    if (isError(type) && sink && !t_inHandler && !message.trimmed().isEmpty() && fromUi(context, message)) {
        // Set before the lock: a message raised by the sink itself would otherwise lock
        // g_sinkMutex twice.
        t_inHandler = true;
        std::lock_guard sinkLock(g_sinkMutex);
        try {
            sink(QString::fromLatin1(kLogLine));
        } catch (...) {
        }
        t_inHandler = false;
    }
    if (previous)
        previous(type, context, message);
}

}  // namespace

bool isError(QtMsgType type)
{
    return type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg;
}

bool fromUi(const QMessageLogContext& context, const QString& message)
{
    const QLatin1StringView category(context.category ? context.category : "");
    if (category == QLatin1StringView("qml") || category == QLatin1StringView("js")
        || category.startsWith(QLatin1StringView("qt.qml")) || category.startsWith(QLatin1StringView("qt.quick")))
        return true;
    const QLatin1StringView file(context.file ? context.file : "");
    if (file.endsWith(QLatin1StringView(".qml")) || file.endsWith(QLatin1StringView(".js")))
        return true;
    static const QRegularExpression named(QStringLiteral(R"(^(QQml\w*:|QQuick\w*:)|\.qml:\d+)"));
    return named.match(message).hasMatch();
}

void install(LogSink sink)
{
    std::lock_guard lock(g_mutex);
    g_sink = std::move(sink);
    // Hooking in twice would make handle() its own previous handler and recurse without end.
    if (!g_installed) {
        g_previous = qInstallMessageHandler(handle);
        g_installed = true;
    }
}

void uninstall()
{
    std::lock_guard lock(g_mutex);
    // Without this, a null g_previous would replace a foreign handler with Qt's default.
    if (!g_installed)
        return;
    qInstallMessageHandler(g_previous);
    g_previous = nullptr;
    g_sink = nullptr;
    g_installed = false;
}

}  // namespace toolkit_errors
