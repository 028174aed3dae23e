/*
 * Runs the remote browser page over one stream: the start, stop and steering frames go out, and
 * the server's pictures, tabs, statuses and errors come in. start() hands m_stream a set of steps,
 * and m_stream then feeds incoming text to handleText() and the end of the stream to dropped().
 * The socket lives in m_stream, so send() drops a frame when there is none. viewReady() has to
 * come first, because start(), stop() and incoming frames are ignored while the view is not shown.
 * Work that resumes after a wait checks that the page, or its attempt, is still current before it
 * changes any state.
 */
#include "ui/workbench/browser_page.h"

#include "core/app_log.h"
#include "core/browser_input.h"
#include "core/browser_keys.h"
#include "core/detached.h"
#include "core/still_wanted.h"
#include "core/text.h"
#include "data/api.h"
#include "data/api_error.h"
#include "data/chat_connection.h"
#include "data/models.h"
#include "ui/chat/native_image.h"

#include <QJsonArray>
#include <QVariantMap>
#include <QWebSocket>

#include <cmath>

namespace {

const QString kConnecting = QStringLiteral("connecting");
const QString kError = QStringLiteral("error");
const QString kStopped = QStringLiteral("stopped");
const QString kDisconnected = QStringLiteral("disconnected");
const QString kUnavailableText = QStringLiteral("浏览器不可用");

json::Ordered typeOnly(const char* type)
{
    return json::Ordered::object({{"type", type}});
}

// A page position as the frames carry it: rounded, halves away from zero.
qint64 rounded(double v)
{
    // NaN and infinity become 0, because converting them to an integer is undefined. For example
    // 12.4 gives 12 and 12.5 gives 13.
    return std::isfinite(v) ? qint64(std::round(v)) : 0;
}

// A tab's "id" as it arrived; null when it has none.
json::Ordered tabId(const QJsonObject& tab)
{
    // The id is passed on with the JSON type it came with, so a numeric id goes back to the server
    // as a number and not as text.
    const QJsonValue id = tab.value(QLatin1String("id"));
    return models::isAbsent(id) ? json::Ordered() : json::Ordered(id);
}

}  // namespace

BrowserPageModel::BrowserPageModel(QObject* parent) : QObject(parent) {}

BrowserPageModel::~BrowserPageModel()
{
    // Leaving sends no "stop": the next start asks to reuse the session.
    m_stream.leave();
}

void BrowserPageModel::setController(AppController* controller)
{
    if (m_controller == controller)
        return;
    // An open stream is left alone. The new controller is used the next time an API client is
    // looked up, by a start or an environment check.
    m_controller = controller;
    emit controllerChanged();
}

bool BrowserPageModel::envReady() const
{
    // Ready until an answer says otherwise, so a check that is pending or has failed does not
    // block the page. Once there is an answer, only a JSON true counts; the text "true" or a
    // missing key does not.
    return !m_env || m_env->value(QLatin1String("playwright")) == QJsonValue(true);
}

void BrowserPageModel::setAddress(const QString& address)
{
    if (m_address == address)
        return;
    m_address = address;
    emit addressChanged();
}

QVariantList BrowserPageModel::tabs() const
{
    QVariantList out;
    for (const QJsonObject& tab : m_tabs) {
        const QJsonValue title = tab.value(QLatin1String("title"));
        // The url stands in only when the title is absent.
        const QString label = models::isAbsent(title) ? models::anyText(tab.value(QLatin1String("url")))
                                                      : models::anyText(title);
        // A tab without an id is marked as not closable, since tab_close names its tab by id.
        out << QVariantMap{{QStringLiteral("label"), label},
                           {QStringLiteral("active"), tab.value(QLatin1String("active")) == QJsonValue(true)},
                           {QStringLiteral("closable"), !models::isAbsent(tab.value(QLatin1String("id")))}};
    }
    return out;
}

void BrowserPageModel::viewReady()
{
    // The environment is checked only when show() reports true.
    if (m_stream.show())
        runDetached(checkEnvTask());
}

void BrowserPageModel::viewGone()
{
    m_stream.leave();
}

QCoro::Task<void> BrowserPageModel::checkEnvTask()
{
    // The page may be destroyed or left while the request is out, so both are tested before m_env
    // is written. The test of wanted comes first because m_stream belongs to this object.
    const StillWanted wanted(this);
    try {
        PlatformApi* api = m_controller ? m_controller->api() : nullptr;
        if (!api)
            co_return;
        const QJsonObject env = co_await api->browserEnvStatus();
        if (!wanted || !m_stream.shown())
            co_return;
        m_env = env;
        emit changed();
    } catch (...) {
        // The environment keeps counting as ready.
        AppLog::ignored("checking the browser environment");
    }
}

void BrowserPageModel::start()
{
    if (m_stream.shown())
        runDetached(startTask());
}

void BrowserPageModel::stop()
{
    if (m_stream.shown())
        runDetached(stopAndShow());
}

QCoro::Task<void> BrowserPageModel::stopAndShow()
{
    // Taken before the wait, so that a start() made while the old socket is closing makes this
    // attempt outdated. Its "connecting" is then not overwritten with "stopped".
    const StreamLifecycle::Attempt current = m_stream.begin();
    co_await stopTask();
    if (current) {
        m_status = kStopped;
        emit changed();
    }
}

QCoro::Task<void> BrowserPageModel::stopTask()
{
    // take() moves the socket out of m_stream first, so input sent during the close no longer
    // reaches it.
    co_await stopStream(m_stream.take());
}

QCoro::Task<void> BrowserPageModel::stopStream(std::unique_ptr<StreamSocket> socket)
{
    // With no socket there is nothing to tell the server, so a stop without a stream ends here
    // without a signal.
    if (!socket)
        co_return;
    // Must go out before close(), as it is the last frame the server gets on this socket.
    socket->send(typeOnly("stop"));
    // hasConnection notifies through changed(), so the toolbar is told before the wait for the
    // close and not after it.
    emit changed();
    // Unsubscribed first: nothing of the stopped session is handled any more.
    co_await socket->close();
}

QCoro::Task<void> BrowserPageModel::startTask()
{
    // Only describes the steps; m_stream.connect() runs them. They hold a plain `this`, so they
    // may run only while the model lives.
    StreamLifecycle::Steps steps;
    // A restart ends the old session the same way a stop does, with a "stop" frame and then the
    // close.
    steps.closePrevious = [this](std::unique_ptr<StreamSocket> previous) -> QCoro::Task<void> {
        co_await stopStream(std::move(previous));
    };
    steps.connecting = [this] {
        // The picture stays until the first new one arrives.
        m_status = kConnecting;
        // An error text stays from the moment it is set until this point; no incoming frame clears
        // it.
        m_error.reset();
        m_tabs.clear();
        emit changed();
    };
    steps.open = [this]() -> QCoro::Task<StreamSocket*> {
        PlatformApi* api = m_controller ? m_controller->api() : nullptr;
        if (!api)
            throw StreamError("no server client");
        const std::chrono::milliseconds closeWait = api->timing().socketClose;
        // At least 1, because a negative limit would wrap when made unsigned: -1 would become the
        // largest quint64 and lift the limit.
        const quint64 messageBytes = quint64(std::max<qint64>(m_limits.messageBytes, 1));
        QWebSocket* raw = co_await api->browserSocket();
        // Set before the socket is wrapped and handed on, so the limit is in place before any
        // message is handled.
        raw->setMaxAllowedIncomingMessageSize(messageBytes);
        co_return new StreamSocket(raw, closeWait);
    };
    steps.onText = [this](const QString& text) { handleText(text); };
    steps.onEnd = [this] { dropped(); };
    steps.opened = [this] {
        emit changed();
        // Unlike navigate(), this sends the address even when it is blank. reuse_session is what
        // lets a page that was left without a "stop" pick up its session again.
        const json::Ordered frame = json::Ordered::object({{"type", "start"},
                                                           {"url", text::trim(m_address)},
                                                           {"width", kPageWidth},
                                                           {"height", kPageHeight},
                                                           {"reuse_session", true}});
        // send() of the model would drop the frame silently. Here that has to count as a failure,
        // since without a start frame the stream would be open but idle.
        if (!m_stream.socket()->send(frame))
            throw StreamError("browser stream not open");
    };
    steps.failed = [this](std::exception_ptr failure) {
        m_error = failureMessage(failure);
        m_status = kError;
        emit changed();
    };
    co_await m_stream.connect(std::move(steps));
}

void BrowserPageModel::dropped()
{
    // A stream that ends after the page was left changes nothing.
    if (!m_stream.shown())
        return;
    // The closed connection is kept: the toolbar keeps its form and frames
    // go nowhere until a restart or a stop.
    if (m_status != kStopped)
        m_status = kDisconnected;
    emit changed();
}

void BrowserPageModel::send(const json::Ordered& frame)
{
    if (StreamSocket* socket = m_stream.socket())
        socket->send(frame);
}

void BrowserPageModel::navigate()
{
    // Reads m_address when called, so a "session_update" that arrived after the person typed
    // decides where this goes. A blank address sends nothing.
    const QString url = text::trim(m_address);
    if (!url.isEmpty())
        send(json::Ordered::object({{"type", "navigate"}, {"url", url}}));
}

void BrowserPageModel::goBack() { send(typeOnly("goback")); }
void BrowserPageModel::goForward() { send(typeOnly("goforward")); }
void BrowserPageModel::reload() { send(typeOnly("reload")); }
void BrowserPageModel::newTab() { send(typeOnly("tab_new")); }

void BrowserPageModel::switchTab(int index)
{
    // The index refers to the last "tabs" frame. The list may have shrunk since the row was drawn,
    // so an index outside it is ignored.
    if (index >= 0 && index < m_tabs.size())
        send(json::Ordered::object({{"type", "tab_switch"}, {"tab_id", tabId(m_tabs.at(index))}}));
}

void BrowserPageModel::closeTab(int index)
{
    if (index >= 0 && index < m_tabs.size())
        send(json::Ordered::object({{"type", "tab_close"}, {"tab_id", tabId(m_tabs.at(index))}}));
}

// --- input from the picture area --------------------------------------------------

void BrowserPageModel::pointerDown(const QSizeF& view, const QPointF& at)
{
    // Kept in page coordinates, because doubleTap() is given no position and reuses this one.
    m_lastPress = browser_input::mapToPage(view, at);
    send(json::Ordered::object({{"type", "mousedown"},
                                {"x", rounded(m_lastPress.x())},
                                {"y", rounded(m_lastPress.y())},
                                {"button", "left"},
                                {"buttons", 1}}));
}

void BrowserPageModel::pointerMove(const QSizeF& view, const QPointF& at, int buttons)
{
    // Movement without a pressed button is not sent, so the remote page sees drags but no
    // hovering.
    if (buttons == 0)
        return;
    const QPointF page = browser_input::mapToPage(view, at);
    send(json::Ordered::object({{"type", "mousemove"},
                                {"x", rounded(page.x())},
                                {"y", rounded(page.y())},
                                {"buttons", buttons}}));
}

void BrowserPageModel::pointerUp(const QSizeF& view, const QPointF& at)
{
    const QPointF page = browser_input::mapToPage(view, at);
    // `buttons` is the state after the event: 1 while the left button is down, 0 once it is
    // released.
    send(json::Ordered::object({{"type", "mouseup"},
                                {"x", rounded(page.x())},
                                {"y", rounded(page.y())},
                                {"button", "left"},
                                {"buttons", 0}}));
}

void BrowserPageModel::doubleTap()
{
    send(json::Ordered::object({{"type", "dblclick"}, {"x", rounded(m_lastPress.x())}, {"y", rounded(m_lastPress.y())}}));
}

void BrowserPageModel::scroll(const QSizeF& view, const QPointF& at, const QPointF& delta)
{
    send(browser_keys::browserScrollFrame(delta, browser_input::mapToPage(view, at)));
}

void BrowserPageModel::key(const std::optional<json::Ordered>& frame)
{
    if (frame)
        send(*frame);
}

// --- frames from the server ---------------------------------------------------------

void BrowserPageModel::handleText(const QString& text)
{
    // Messages can still arrive after the page was left; they must not change its state.
    if (!m_stream.shown())
        return;
    const auto typed = typedFrame(text);
    // Text that typedFrame() cannot read is skipped, and the stream goes on.
    if (!typed)
        return;
    const auto& [kind, frame] = *typed;
    if (kind == QLatin1String("status")) {
        m_status = models::anyText(frame.value(QLatin1String("status")));
    } else if (kind == QLatin1String("frame")) {
        // Pictures announce themselves with pictureChanged(), so they return before changed() and
        // the tabs and status are not read again for each one.
        takePicture(models::anyText(frame.value(QLatin1String("data"))));
        return;
    } else if (kind == QLatin1String("tabs")) {
        // The whole list is replaced, which also changes what the indexes given to switchTab() and
        // closeTab() mean.
        m_tabs = models::objects(frame.value(QLatin1String("tabs")));
    } else if (kind == QLatin1String("session_update")) {
        const QJsonValue url = frame.value(QLatin1String("current_url"));
        // Replaces whatever the person has typed in the field. setAddress() sends its own signal
        // and nothing to the server, so this does not navigate.
        if (!models::isAbsent(url))
            setAddress(models::anyText(url));
        return;
    } else if (kind == QLatin1String("error")) {
        const QString message = models::anyText(frame.value(QLatin1String("message")), kUnavailableText);
        // Only the error text is set; the status stays as it was until a "status" frame or the end
        // of the stream changes it.
        m_error = safeStreamText(message, kUnavailableText);
    } else {
        return;
    }
    emit changed();
}

void BrowserPageModel::takePicture(const QString& data)
{
    // Limited before anything is decoded.
    if (data.isEmpty() || data.size() > m_limits.frameChars)
        return;
    // toLatin1() turns characters outside Latin-1 into "?", which is not Base64, so such text is
    // refused here and not decoded in part. At the default limit of 8,388,608 characters the
    // result is at most 6 MiB.
    const auto decoded = QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return;
    QImage image = NativeImagePaint::decode(decoded.decoded, m_limits.imageMaxWidth, m_limits.imageAllocationMb);
    if (image.isNull())
        return;
    // Reached only with a decoded image, so m_picture never goes back to null and hasPicture stays
    // true after the first one.
    m_picture = std::move(image);
    ++m_pictures;
    emit pictureChanged();
}
