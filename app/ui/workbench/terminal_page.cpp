/*
 * Runs a terminal over a stream socket. Opening, ending and failing are driven by callbacks handed
 * to m_stream, and these set the status, the error and the exited flag that the view reads.
 * Incoming text goes through handleText(), where output data is added to m_output at once but
 * reaches the segments in a batch from a zero timer. Input travels the other way, through
 * sendInput() and sendFrame(). The view has to be reported ready before reconnecting does
 * anything.
 */
#include "ui/workbench/terminal_page.h"

#include "core/app_log.h"
#include "core/detached.h"
#include "core/still_wanted.h"
#include "data/api.h"
#include "data/api_error.h"
#include "data/chat_connection.h"
#include "data/models.h"
#include "ui/chat/message_blocks_model.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// These words are also what the view reads as the status, and inputEnabled() in the header
// compares with its own "connected" literal, so a changed spelling must be changed there too.
const QString kConnected = QStringLiteral("connected");
const QString kConnecting = QStringLiteral("connecting");
const QString kExited = QStringLiteral("exited");
const QString kDisconnected = QStringLiteral("disconnected");
const QString kError = QStringLiteral("error");
const QString kUnavailableText = QStringLiteral("终端不可用");

// Agent id → session id, for the life of the process; never stored or sent
// anywhere but in the terminal's address.
QHash<QString, QString>& sessions()
{
    // Built on first use and not locked, so it is meant for callers on one thread.
    static QHash<QString, QString> map;
    return map;
}

}  // namespace

namespace terminal {

QSize sizeFor(const QSizeF& window)
{
    // A window of 1000 × 910 gives 125 columns and, from 546 / 18 = 30.3, 30 rows.
    const double cols = std::floor(window.width() / 8);
    const double rows = std::floor(window.height() * 0.6 / 18);
    const auto clamp = [](double v, int low, int high) {
        // Converting NaN or an infinity to int is undefined, so both become the low bound, even
        // positive infinity.
        if (!std::isfinite(v))
            return low;
        return int(std::clamp(v, double(low), double(high)));
    };
    return QSize(clamp(cols, 40, 240), clamp(rows, 10, 80));
}

QString contextLine(const QJsonObject& context)
{
    QStringList parts;
    // This list fixes the order of the parts; a QJsonObject would iterate its keys sorted by name.
    for (const char* key : {"os", "shell", "workspace_dir"}) {
        const QString value = models::anyText(context.value(QLatin1String(key)));
        if (!value.isEmpty())
            parts << value;
    }
    return parts.join(QStringLiteral(" · "));
}

QString statusLabel(const QString& status)
{
    if (status == kConnected)
        return QStringLiteral("已连接");
    if (status == kConnecting)
        return QStringLiteral("连接中");
    if (status == kExited)
        return QStringLiteral("已退出");
    if (status == kDisconnected)
        return QStringLiteral("已断开");
    // Takes kError and also any status not tested above.
    return QStringLiteral("不可用");
}

QString sessionIdFor(const QString& agentId)
{
    // A reconnect finds the entry made earlier and so names the same session; an empty agent id
    // gets an entry of its own.
    auto it = sessions().find(agentId);
    if (it == sessions().end())
        it = sessions().insert(agentId, QStringLiteral("win-") + QString::number(QDateTime::currentMSecsSinceEpoch()));
    return *it;
}

}  // namespace terminal

TerminalPageModel::TerminalPageModel(QObject* parent, qsizetype outputLimit) : QObject(parent), m_output(outputLimit) {}

TerminalPageModel::~TerminalPageModel()
{
    // The stream's callbacks hold a plain `this`, so it is left while the other members still
    // exist.
    m_stream.leave();
}

void TerminalPageModel::setController(AppController* controller)
{
    if (m_controller == controller)
        return;
    m_controller = controller;
    emit controllerChanged();
}

void TerminalPageModel::setWindowSize(const QSizeF& size)
{
    if (m_windowSize == size)
        return;
    m_windowSize = size;
    // Only stores the size: no resize frame goes out here, and the new value is used when a
    // connection next opens.
    emit windowSizeChanged();
}

bool TerminalPageModel::hasAgent() const
{
    return m_controller && m_controller->agent().has_value();
}

QString TerminalPageModel::agentId() const
{
    return hasAgent() ? m_controller->agent()->agentId : QString();
}

QString TerminalPageModel::sessionId() const
{
    return terminal::sessionIdFor(agentId());
}

QString TerminalPageModel::footerText() const
{
    return m_exited ? QStringLiteral("会话已结束，点击右上角重新连接。")
                    : QStringLiteral("文本级终端：颜色与光标控制被化简，全屏程序（vim/top）显示可能异常。");
}

QFont TerminalPageModel::monoFont(qreal pixelSize)
{
    return MessageBlocksModel::codeFont(pixelSize);
}

void TerminalPageModel::viewReady()
{
    if (!m_stream.show())
        return;
    // Without an agent neither task starts. The two are independent, so a failed context request
    // does not hold up the terminal.
    if (!hasAgent())
        return;
    runDetached(loadContextTask());
    runDetached(connectTask());
}

void TerminalPageModel::viewGone()
{
    m_stream.leave();
}

void TerminalPageModel::reconnect()
{
    // The context is not loaded again, and the output received so far is kept.
    if (m_stream.shown() && hasAgent())
        runDetached(connectTask());
}

QCoro::Task<void> TerminalPageModel::connectTask()
{
    StreamLifecycle::Steps steps;
    // Clears what the previous attempt left behind, so an old exit or error does not show beside
    // the new status.
    steps.connecting = [this] {
        m_status = kConnecting;
        m_exited = false;
        m_error.reset();
        emit changed();
    };
    steps.open = [this]() -> QCoro::Task<StreamSocket*> {
        PlatformApi* api = m_controller ? m_controller->api() : nullptr;
        if (!api)
            throw StreamError("no server client");
        const QString agent = agentId();
        // Read before the co_await, so that the client is not needed once the coroutine resumes.
        const std::chrono::milliseconds closeWait = api->timing().socketClose;
        // Opens with the size last given to the server, 100 × 30 at first; resize() corrects it
        // after opening.
        QWebSocket* raw = co_await api->terminalSocket(agent, m_cols, m_rows, terminal::sessionIdFor(agent));
        co_return new StreamSocket(raw, closeWait);
    };
    steps.onText = [this](const QString& text) { handleText(text); };
    steps.onEnd = [this] { dropped(); };
    steps.opened = [this] {
        m_status = kConnected;
        emit changed();
        resize();
    };
    steps.failed = [this](std::exception_ptr failure) {
        m_error = failureMessage(failure);
        m_status = kError;
        emit changed();
    };
    co_await m_stream.connect(std::move(steps));
}

void TerminalPageModel::resize()
{
    if (!m_stream.hasConnection())
        return;
    const QSize size = terminal::sizeFor(m_windowSize);
    // A window of 800 × 910 comes to 100 × 30, so on a first connection nothing is sent.
    if (size.width() == m_cols && size.height() == m_rows)
        return;
    m_cols = size.width();
    m_rows = size.height();
    sendFrame(json::Ordered::object({{"type", "resize"}, {"cols", m_cols}, {"rows", m_rows}}));
}

void TerminalPageModel::sendFrame(const json::Ordered& frame)
{
    // A missing socket and a refused send end in the same exception, so callers handle one case.
    if (!m_stream.socket() || !m_stream.socket()->send(frame))
        throw StreamError("terminal stream not open");
}

void TerminalPageModel::dropped()
{
    if (!m_stream.shown())
        return;
    // A stream normally ends after an exit frame too, and "exited" must outlast that. An error
    // status does become "disconnected", but its message stays until the next attempt.
    if (m_status != kExited)
        m_status = kDisconnected;
    emit changed();
}

void TerminalPageModel::submit(const QString& line)
{
    // An empty line still sends "\n", which passes the empty check in sendInput().
    sendInput(line + QLatin1Char('\n'));
}

void TerminalPageModel::sendInput(const QString& data)
{
    // Nothing is echoed locally: typed text appears only if it comes back as output.
    if (!m_stream.hasConnection() || data.isEmpty())
        return;
    try {
        sendFrame(json::Ordered::object({{"type", "input"}, {"data", data}}));
    } catch (const StreamError&) {
        // A stream that has ended takes nothing; its end is shown already.
    }
}

QCoro::Task<void> TerminalPageModel::loadContextTask()
{
    const StillWanted wanted(this);
    try {
        PlatformApi* api = m_controller ? m_controller->api() : nullptr;
        if (!api)
            co_return;
        const QJsonObject context = co_await api->terminalContext(agentId());
        // The model may have been destroyed during the wait, so `wanted` is tested before any
        // member is touched.
        if (!wanted || !m_stream.shown())
            co_return;
        m_context = context;
        emit changed();
    } catch (...) {
        // No context line; nothing is shown.
        AppLog::ignored("loading the terminal context");
    }
}

void TerminalPageModel::handleText(const QString& text)
{
    const auto typed = typedFrame(text);
    if (!typed)
        return;
    const auto& [kind, frame] = *typed;
    // Handled ahead of the shown check, so output is kept even when the page is not shown, while
    // status frames are then ignored.
    if (kind == QLatin1String("output") || kind == QLatin1String("history")) {
        append(models::anyText(frame.value(QLatin1String("data"))));
        return;
    }
    if (!m_stream.shown())
        return;
    if (kind == QLatin1String("session")) {
        m_status = kConnected;
    } else if (kind == QLatin1String("exit")) {
        m_status = kExited;
        // Stays set after the socket closes, which keeps the footer's reconnect hint until
        // connecting starts again.
        m_exited = true;
    } else if (kind == QLatin1String("error")) {
        const QString message = models::anyText(frame.value(QLatin1String("message")), kUnavailableText);
        m_error = safeStreamText(message, kUnavailableText);
        m_status = kError;
    } else {
        // Unknown kinds change nothing and so announce nothing.
        return;
    }
    emit changed();
}

void TerminalPageModel::append(const QString& data)
{
    if (!m_output.append(data))
        return;
    // One notification per turn of the event loop, however many frames came.
    if (m_outputPending)
        return;
    m_outputPending = true;
    // With `this` as context the call is dropped if the model is destroyed first. Until it runs,
    // m_output is ahead of m_segments.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the signals, so data appended by a slot schedules another pass instead of
        // waiting for a later frame.
        m_outputPending = false;
        m_segments.sync(m_output);
        emit outputChanged();
        // Comes last, so the view already has the new segments when it is told to scroll.
        emit scrollToEnd();
    });
}
