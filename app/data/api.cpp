/*
 * Sends the client's HTTP requests as coroutines and turns each outcome into a value or an
 * exception, mostly an AppError with a text for the user. JSON calls go through _send(), which
 * retries; byte transfers fill a Transfer and share _getBytes(); uploads share uploadAt(). These
 * three build on newRequest() and sendOnce() and hand the reply to a ReplyHolder, which waits with
 * a ChangeAwaiter on its ReplyWatch. The token is noted before sending and compared afterwards by
 * _renew() and _check(), so an answer to an older token neither replaces the current one nor ends
 * its session.
 */
#include "data/api.h"

#include "core/still_wanted.h"
#include "data/api_error.h"
#include "build_config.h"
#include "core/i18n.h"
#include "core/text.h"
#include "data/http_clients.h"
#include "data/reply_release.h"
#include "data/stream_stop.h"
#include "data/tls_trust.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <cctype>
#include <cstring>


namespace {

// A failure of the connection itself (no answer, a time-out, a broken
// stream): what the caller turns into its own fixed text.
class TransportFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Used both for a data: URI that is too long and for a transfer above its cap. The text names a
// size, while the numbers compared come from m_config.limits, so they have to change together.
const QString kMediaCapText = QStringLiteral("附件预览限12MB，请通过工作文件下载。");

// A request body that the transport can read once and never rewind. Qt's HTTP
// layer sends a request again by itself when the connection closed before the
// answer came; for that it rewinds the body, which this one refuses, so the
// reply fails instead and no request reaches the server twice. Requests
// without a body get an empty one for the same reason. The same re-send
// would also be taken when the transport picked a kept connection that the
// server had closed while it sat idle; HttpClients sees that no request goes
// out on one (data/http_clients.h). What the server says it did not process
// (HttpClients::notProcessed), or that met a kept connection the server had
// closed while idle (HttpClients::closedWhileKept), is sent again, once, by
// PlatformApi itself.
class OneShotBody final : public QIODevice {
public:
    // Opens itself at once, because the transport can only read from an open device.
    OneShotBody(QByteArray bytes, QObject* parent) : QIODevice(parent), m_bytes(std::move(bytes))
    {
        QIODevice::open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    bool seek(qint64) override { return false; }
    qint64 size() const override { return m_bytes.size(); }
    // Adds what QIODevice holds in its own buffer to what is still unread here. With 10 bytes, 4
    // of them handed out by readData() and 1 of those still buffered, 7 are available.
    qint64 bytesAvailable() const override { return (m_bytes.size() - m_read) + QIODevice::bytesAvailable(); }
    // m_read can reach the size while QIODevice still buffers bytes that nobody has read, so both
    // must be used up.
    bool atEnd() const override { return m_read >= m_bytes.size() && QIODevice::bytesAvailable() == 0; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 left = m_bytes.size() - m_read;
        // For a sequential device -1 means the end, while 0 would mean that more may come later.
        // An empty body gives -1 on the first read.
        if (left <= 0)
            return -1;
        const qint64 n = std::min(left, maxSize);
        std::memcpy(data, m_bytes.constData() + m_read, size_t(n));
        m_read += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_read = 0;
};

}  // namespace

// Relays every sign of progress of one reply (head, data, end) as one
// signal, so a coroutine can wait for "anything happened" with a time limit;
// the destruction of the reply (its client went) is `gone`.
class ReplyWatch : public QObject {
    Q_OBJECT
public:
    explicit ReplyWatch(QNetworkReply* reply) { follow(reply); }
    // Adds connections and leaves those of an earlier reply in place; ReplyHolder::release() cuts
    // the old ones before a new reply is followed.
    void follow(QNetworkReply* reply)
    {
        connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyWatch::changed);
        connect(reply, &QNetworkReply::readyRead, this, &ReplyWatch::changed);
        connect(reply, &QNetworkReply::finished, this, &ReplyWatch::changed);
        connect(reply, &QObject::destroyed, this, &ReplyWatch::gone);
    }
signals:
    void changed();
    void gone();
};

namespace {

using Millis = PlatformApi::Millis;

// A copyable handle on an awaiter that lives in the coroutine frame (the
// task's promise takes awaitables by value).
template <typename A>
struct AwaitRef {
    // Not owned. The awaiter has to stay in place until the co_await ends, which holds for a local
    // variable of the waiting coroutine.
    A* awaiter;
    bool await_ready() const noexcept { return awaiter->await_ready(); }
    void await_suspend(std::coroutine_handle<> handle) { awaiter->await_suspend(handle); }
    auto await_resume() const noexcept { return awaiter->await_resume(); }
};

// Awaits the next `changed` of a watch, or the end of `limit` (negative: no
// limit). Both triggers are direct connections that are cut at the first one,
// and the coroutine is resumed once from the event loop, so a late signal or
// timer can never reach a finished wait.
class ChangeAwaiter {
public:
    ChangeAwaiter(ReplyWatch* watch, Millis limit) : m_watch(watch), m_limit(limit) {}
    ChangeAwaiter(const ChangeAwaiter&) = delete;
    ChangeAwaiter& operator=(const ChangeAwaiter&) = delete;
    // The connected lambdas capture `this`, so no connection may outlive the awaiter.
    ~ChangeAwaiter() { cut(); }

    bool await_ready() const noexcept { return false; }
    // The triggers are armed here and not in the constructor, so that a signal cannot try to
    // resume a coroutine that has not been suspended yet.
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_handle = handle;
        if (m_watch) {
            m_changed = QObject::connect(m_watch, &ReplyWatch::changed, [this] { finish(false); });
            // A reply destroyed with its client (the PlatformApi going, at the
            // latest when the program ends) may leave no event loop to resume
            // from: the wait ends at once, so the request releases what it holds.
            m_gone = QObject::connect(m_watch, &ReplyWatch::gone, [this] { wakeNow(); });
        }
        // Zero still starts a timer, which fires on a later turn of the event loop; just a
        // negative limit leaves the wait without one.
        if (m_limit.count() >= 0) {
            m_timer.setSingleShot(true);
            m_timer.setTimerType(Qt::PreciseTimer);
            m_timeout = QObject::connect(&m_timer, &QTimer::timeout, [this] { finish(true); });
            m_timer.start(m_limit);
        }
    }
    // True when the time ran out.
    bool await_resume() const noexcept { return m_timedOut; }
    // Resumes the waiting coroutine at once, inside the caller's own call.
    void wakeNow()
    {
        // An empty handle means that finish() has already queued the resume, so a second one must
        // not follow.
        if (!m_handle)
            return;
        cut();
        // The handle is moved out first, because the resumed coroutine may destroy this awaiter
        // before resume() returns. No member may be touched after this line.
        std::exchange(m_handle, {}).resume();
    }

private:
    void cut()
    {
        QObject::disconnect(m_changed);
        QObject::disconnect(m_gone);
        QObject::disconnect(m_timeout);
        m_timer.stop();
    }
    // Takes the first trigger and ignores later ones, since the handle is empty after it. The
    // resume is queued because the coroutine destroys this awaiter, and m_timer with it, which
    // must not happen while the timer is still emitting its own timeout signal.
    void finish(bool timedOut)
    {
        if (!m_handle)
            return;
        cut();
        m_timedOut = timedOut;
        const std::coroutine_handle<> handle = std::exchange(m_handle, {});
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); },
                                  Qt::QueuedConnection);
    }

    QPointer<ReplyWatch> m_watch;
    Millis m_limit;
    QTimer m_timer;
    QMetaObject::Connection m_changed;
    QMetaObject::Connection m_gone;
    QMetaObject::Connection m_timeout;
    std::coroutine_handle<> m_handle;
    bool m_timedOut = false;
};

// Owns one reply for the length of an exchange: aborts it when it is still
// running and releases it. When the server says that it did not process the
// request, `again` sends it once more (null: not at all).
class ReplyHolder {
public:
    using Again = std::function<QNetworkReply*()>;
    explicit ReplyHolder(QNetworkReply* reply, std::shared_ptr<StreamStop> stop = nullptr, Again again = {})
        : m_reply(reply), m_watch(reply), m_stop(std::move(stop)), m_again(std::move(again))
    {
    }
    ~ReplyHolder() { release(); }
    ReplyHolder(const ReplyHolder&) = delete;
    ReplyHolder& operator=(const ReplyHolder&) = delete;

    // Turns null by itself when the reply is destroyed elsewhere, as m_reply is a QPointer;
    // callers test for that after a wait.
    QNetworkReply* get() const { return m_reply.data(); }

    // The status attribute becomes valid with the status line of an answer, so a reply that failed
    // while connecting ends without a head.
    bool hasHead() const
    {
        return m_reply && m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    }
    // Needs a live reply, unlike hasHead(). Without a status line the invalid value converts to 0,
    // which falls under the `< 300` tests and so counts as a broken transfer and not as an error
    // answer.
    int status() const { return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

    // Waits until `ready` holds or the reply ends (finished or gone); false
    // when `limit` ran out first. No limit: waits as long as it takes. A stop
    // wakes the wait at once and throws TransportFailure.
    QCoro::Task<bool> waitUntil(std::function<bool()> ready, std::optional<Millis> limit)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            // Tested before anything else, so a stopped exchange throws even when its data has
            // already arrived.
            if (m_stop && m_stop->isStopped())
                throw TransportFailure("stopped");
            // Tested before the time limit, so data that came together with the time-out still
            // counts. A true result may also mean that the reply ended without `ready` holding,
            // which is why the callers look at the reply again.
            if (!m_reply || ready() || m_reply->isFinished())
                break;
            Millis wait{-1};
            if (limit) {
                // The limit covers the whole call and not each signal: with 25000 ms and a first
                // signal after 10000 ms, the next wait gets 15000 ms.
                const Millis left = *limit - Millis(clock.elapsed());
                if (left.count() <= 0)
                    co_return false;
                wait = left;
            }
            ChangeAwaiter change(&m_watch, wait);
            QMetaObject::Connection stopped;
            // The lambda refers to the local `change`, so this connection lasts for one wait and
            // is cut right after the resume. After wakeNow() the loop comes round and throws at
            // its top.
            if (m_stop)
                stopped = QObject::connect(m_stop.get(), &StreamStop::stopped, &m_watch, [&change] { change.wakeNow(); });
            co_await AwaitRef<ChangeAwaiter>{&change};
            QObject::disconnect(stopped);
        }
        co_return true;
    }

    // Waits for the status and headers; throws TransportFailure on a
    // time-out or an end without an answer. A request that the server did not
    // process goes again once, with a limit of its own.
    QCoro::Task<void> waitForHead(std::optional<Millis> limit)
    {
        for (;;) {
            // The result says whether time was left, not whether a head came, hence the separate
            // hasHead() test below.
            const bool inTime = co_await waitUntil([this] { return hasHead(); }, limit);
            if (!inTime)
                throw TransportFailure("no answer in time");
            if (hasHead())
                co_return;
            if (!m_again || !HttpClients::mayGoAgain(m_reply))
                throw TransportFailure("no answer");
            // Emptying m_again before the call limits this to one resend: if the second reply ends
            // without a head as well, the test above finds no function and throws.
            QNetworkReply* again = std::exchange(m_again, {})();
            if (!again)
                throw TransportFailure("no answer");
            // Cuts the old reply from m_watch, so that its late signals cannot wake the wait for
            // the new one.
            release();
            m_reply = again;
            m_watch.follow(again);
        }
    }

    // Reads the body chunk by chunk: each chunk within `gap` of reading start
    // or of the one before; a chunk that would bring the total above
    // `runningCap` throws AppError(capText) before it is kept.
    QCoro::Task<QByteArray> readBody(std::optional<Millis> gap, std::optional<qint64> runningCap,
                                     QString capText)
    {
        QByteArray out;
        for (;;) {
            if (!m_reply)
                throw TransportFailure("reply gone");
            // Waiting bytes are taken before the end is tested, because a finished reply can still
            // hold its last chunk.
            if (m_reply->bytesAvailable() > 0) {
                const QByteArray chunk = m_reply->readAll();
                // With a cap of 10 and 8 bytes kept, a chunk of 2 passes, while a chunk of 3 would
                // make 11 and throws.
                if (runningCap && qint64(out.size()) + chunk.size() > *runningCap)
                    throw AppError(capText);
                out.append(chunk);
                continue;
            }
            if (m_reply->isFinished())
                break;
            // Each call starts a clock of its own, so a slow but steady body may take far longer
            // than `gap` in total.
            const bool inTime = co_await waitUntil(
                [this] { return m_reply && m_reply->bytesAvailable() > 0; }, gap);
            if (!inTime)
                throw TransportFailure("body stalled");
        }
        // Qt also reports a status such as 404 as a reply error. Below 300 an error means a
        // transfer that was cut; from 300 on the body is returned, so that the caller can take the
        // server's message from it.
        if (m_reply->error() != QNetworkReply::NoError && hasHead() && status() < 300)
            throw TransportFailure("body broken");
        co_return out;
    }

    // Waits for the end of the reply within `limit` (none: no limit) and
    // returns the whole body. A long body is taken as it arrives, so that no
    // turn of the event loop copies all of it at once.
    QCoro::Task<QByteArray> readAll(std::optional<Millis> limit)
    {
        // One clock for the whole body, where readBody() limits each pause: with a limit of 60000
        // ms and 45000 ms gone, the next wait gets 15000 ms, however many chunks came before.
        QElapsedTimer clock;
        clock.start();
        QByteArray out;
        for (;;) {
            if (m_reply && m_reply->bytesAvailable() > 0) {
                out.append(m_reply->readAll());
                continue;
            }
            if (!m_reply || m_reply->isFinished())
                break;
            std::optional<Millis> left;
            if (limit) {
                left = *limit - Millis(clock.elapsed());
                if (left->count() <= 0)
                    throw TransportFailure("body not complete in time");
            }
            const bool inTime = co_await waitUntil([this] { return m_reply && m_reply->bytesAvailable() > 0; }, left);
            if (!inTime)
                throw TransportFailure("body not complete in time");
        }
        // The loop also ends when the reply was destroyed. What has been read until then may be a
        // part only, so it is not returned.
        if (!m_reply)
            throw TransportFailure("body not complete in time");
        if (m_reply->error() != QNetworkReply::NoError && status() < 300)
            throw TransportFailure("body broken");
        co_return out;
    }

    // Copies the status and the headers, so that the result can outlive the reply. The reply must
    // still exist at this point.
    PlatformApi::Answer answer(QByteArray body) const
    {
        PlatformApi::Answer a;
        a.status = status();
        for (const auto& pair : m_reply->rawHeaderPairs())
            a.headers.append(std::pair<QByteArray, QByteArray>(pair.first, pair.second));
        a.body = std::move(body);
        return a;
    }

private:
    // Cuts the watch before the reply goes, so that neither a last signal nor its destruction
    // wakes a wait. When m_reply is already null it does nothing, which lets the destructor follow
    // an earlier call.
    void release()
    {
        if (m_reply) {
            m_reply->disconnect(&m_watch);
            reply_release::release(m_reply);
        }
        m_reply.clear();
    }

    QPointer<QNetworkReply> m_reply;
    ReplyWatch m_watch;
    std::shared_ptr<StreamStop> m_stop;
    Again m_again;
};

// Sleeps for `duration` on a precise timer (the retry spacing is exact, not
// coarse).
class SleepAwaiter {
public:
    explicit SleepAwaiter(Millis duration) : m_duration(duration) {}
    SleepAwaiter(const SleepAwaiter&) = delete;
    SleepAwaiter& operator=(const SleepAwaiter&) = delete;
    // A duration of zero or less does not suspend the coroutine at all.
    bool await_ready() const noexcept { return m_duration.count() <= 0; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        // The resume is queued so that the timeout signal returns first; the resumed coroutine
        // leaves the scope of this awaiter and destroys m_timer.
        QObject::connect(&m_timer, &QTimer::timeout, [handle] {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); },
                                      Qt::QueuedConnection);
        });
        m_timer.start(m_duration);
    }
    void await_resume() const noexcept {}

private:
    Millis m_duration;
    QTimer m_timer;
};

bool isUnreservedAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

// Percent-encodes UTF-8, keeping ASCII letters, digits and `keep`.
QString percentEncode(const QString& value, const char* keep, bool blankAsPlus)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    const QByteArray utf8 = value.toUtf8();
    // The longest case, in which each byte becomes three characters such as "%C3".
    out.reserve(utf8.size() * 3);
    for (const char byte : utf8) {
        const auto c = static_cast<unsigned char>(byte);
        // strchr() also finds the zero that ends `keep`, so a zero byte is excluded by hand and
        // becomes "%00". Characters outside ASCII are escaped byte by byte: "é" gives "%C3%A9".
        if (c < 0x80 && (isUnreservedAscii(c) || std::strchr(keep, c) != nullptr) && c != 0) {
            out.append(QChar(c));
        } else if (blankAsPlus && c == ' ') {
            out.append(u'+');
        } else {
            out.append(u'%');
            out.append(QChar(hex[c >> 4]));
            out.append(QChar(hex[c & 0xF]));
        }
    }
    return out;
}

int defaultPort(const QString& scheme)
{
    if (scheme == QLatin1String("http"))
        return 80;
    if (scheme == QLatin1String("https"))
        return 443;
    return 0;
}

// Compares whole segments of the decoded path: "/a/%2E%2E/b" and "/a/..%2Fb" both contain "..",
// while "/a/..b" does not.
bool hasDotSegment(const QUrl& address)
{
    const QStringList segments = address.path(QUrl::FullyDecoded).split(u'/');
    for (const QString& segment : segments)
        if (segment == QLatin1String(".") || segment == QLatin1String(".."))
            return true;
    return false;
}

// The JSON answer body of an upload, decoded by the charset of its type.
QString decodeByContentType(const QByteArray& body, const QByteArray& contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    const QByteArray mime = parts.value(0).trimmed().toLower();
    QByteArray charset;
    // Part 0 is the type itself. When the charset is given more than once the last one counts, and
    // quotes around it are dropped, so `charset="utf-8"` yields utf-8.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray param = parts.at(i).trimmed();
        if (param.toLower().startsWith("charset=")) {
            charset = param.mid(8).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
        }
    }
    // Without a charset, JSON is read as UTF-8 and other types as Latin-1, which has a character
    // for each byte value and so cannot fail.
    if (charset.isEmpty())
        return mime == "application/json" ? json::decodeUtf8(body) : QString::fromLatin1(body);
    const QByteArray lower = charset.toLower();
    if (lower == "utf-8" || lower == "utf8")
        return json::decodeUtf8(body);
    QStringDecoder decoder(charset.constData());
    // An unknown charset and undecodable bytes both end as TransportFailure. uploadAt() turns that
    // into its failure text or, for an error answer, decodes again leniently.
    if (!decoder.isValid())
        throw TransportFailure("unknown charset");
    QString decoded = decoder.decode(body);
    if (decoder.hasError())
        throw TransportFailure("undecodable body");
    return decoded;
}

}  // namespace

// The limits and texts of one GET transfer.
struct PlatformApi::Transfer {
    std::optional<QString> agent;
    // 25 seconds, unless the caller sets a limit of its own, as the transfers below do.
    Millis head{25000};
    // The longest pause between chunks; left empty, as in requestBytes(), the body may take any
    // time.
    std::optional<Millis> gap;
    // Compared with the announced Content-Length before the body is read. runningCap counts the
    // bytes that really arrive, so it also covers an answer that announces no length.
    std::optional<qint64> declaredCap;
    std::optional<qint64> runningCap;
    QString capText;
    QString failureText;
    std::shared_ptr<StreamStop> stop;   // ends the transfer early
};

// Header names are compared without regard to case and the first match counts. A missing header
// and an empty one both give an empty array.
QByteArray PlatformApi::Answer::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

PlatformApi::PlatformApi(QObject* parent) : PlatformApi(Config{}, parent) {}

PlatformApi::PlatformApi(Config config, QObject* parent)
    : QObject(parent), m_config(std::move(config))
{
    if (m_config.baseUrl.isEmpty())
        m_config.baseUrl = QString::fromUtf8(buildconfig::kServerBaseUrl);
    // The parsed form serves to compare and resolve media addresses; url() joins the plain text of
    // m_config.baseUrl instead.
    m_baseUrl = QUrl(m_config.baseUrl);
    // The environment is read once, here. Without a usable proxy the type is NoProxy and not a
    // default-made QNetworkProxy, whose type would refer to the application's own proxy setting.
    m_proxy = proxyFromEnvironment().value_or(QNetworkProxy(QNetworkProxy::NoProxy));
    m_client = new HttpClients(m_proxy, m_config.timing.keepAliveIdle, m_config.timing.multiplexedIdle,
                               m_config.timing.idleClose, this);
}

PlatformApi::~PlatformApi() = default;

// Made on first use and then kept, so later requests share one configuration.
const QSslConfiguration& PlatformApi::tlsConfiguration() const
{
    if (!m_tls)
        m_tls = m_config.tls ? *m_config.tls : tls::clientConfiguration();
    return *m_tls;
}

// Null when the HttpClients has gone or is no longer open, so a caller tests the result before it
// sends.
HttpClients* PlatformApi::client() const
{
    return m_client && m_client->isOpen() ? m_client.data() : nullptr;
}

// Sends without retrying and returns null when there is no open client. The body device becomes a
// child of the reply, so the transport can read it for as long as the reply lives and both are
// freed together.
QNetworkReply* PlatformApi::sendOnce(QNetworkRequest request, const QByteArray& method, QByteArray body, bool alone)
{
    HttpClients* clients = client();
    if (!clients)
        return nullptr;
    // A sequential device cannot tell Qt how long the body is, hence the explicit length. Without
    // it and the attribute below, Qt would collect the body in a buffer of its own, which it can
    // rewind, and OneShotBody would no longer prevent a second sending.
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto* device = new OneShotBody(std::move(body), nullptr);
    QNetworkReply* reply = alone ? clients->sendAlone(request, method, device) : clients->send(request, method, device);
    device->setParent(reply);
    return reply;
}

// Keeps its own copies of the request, because the resend runs after the caller has been
// suspended. The guard makes it return null once this object has gone. The limit to one call lies
// in ReplyHolder, which empties its function before using it.
std::function<QNetworkReply*()> PlatformApi::sendAgainOnce(QNetworkRequest request, QByteArray method, QByteArray body)
{
    return [this, guard = QPointer<PlatformApi>(this), request = std::move(request), method = std::move(method),
            body = std::move(body)]() -> QNetworkReply* {
        return guard ? sendOnce(request, method, body, true) : nullptr;
    };
}

void PlatformApi::close()
{
    _closeSockets();
    if (m_client)
        m_client->close();
}

// --- addresses and headers ---------------------------------------------------

QString PlatformApi::encodeQuery(const Query& query)
{
    QStringList pairs;
    pairs.reserve(query.size());
    for (const auto& [key, value] : query) {
        const QString k = percentEncode(key, "-._~", true);
        // An empty value leaves just the key, without "=": the pairs a = "x y" and b = "" become
        // "a=x+y&b".
        pairs.append(value.isEmpty() ? k : k + u'=' + percentEncode(value, "-._~", true));
    }
    return pairs.join(u'&');
}

QUrl PlatformApi::url(const QString& path, const std::optional<Query>& query) const
{
    QUrl address(m_config.baseUrl + QStringLiteral("/api") + path);
    if (query) {
        const QString encoded = encodeQuery(*query);
        // Setting a null query removes it, so an empty list of pairs leaves no bare "?" at the
        // end.
        if (encoded.isEmpty())
            address.setQuery(QString());
        else
            address.setQuery(encoded, QUrl::TolerantMode);
    }
    return address;
}

// Reads m_token as it is at this moment. A caller that notes the token for _renew() and _check()
// must therefore do so with no suspension in between, or it would compare a token that was not
// sent.
QList<std::pair<QByteArray, QByteArray>> PlatformApi::headers(const std::optional<QString>& agent) const
{
    QList<std::pair<QByteArray, QByteArray>> out;
    using Header = std::pair<QByteArray, QByteArray>;
    out.append(Header("Accept", "application/json"));
    out.append(Header("Accept-Language", L10n::acceptLanguage().toLatin1()));
    if (m_token)
        out.append(Header("Authorization", "Bearer " + m_token->toUtf8()));
    if (agent)
        out.append(Header("X-Arvel-Agent-Id", agent->toUtf8()));
    return out;
}

const QString EmptyPathSegment::kText = QStringLiteral("操作对象缺少标识，未发送请求。");

// Turns one id into exactly one path segment: "a/b" becomes "a%2Fb". An empty id throws, since
// leaving the segment blank would change which address is meant. An id of "." or ".." is escaped
// here but still refused later by newRequest().
QString PlatformApi::pathSegment(const QString& id)
{
    if (id.isEmpty())
        throw EmptyPathSegment();
    if (id == QLatin1String("."))
        return QStringLiteral("%2E");
    if (id == QLatin1String(".."))
        return QStringLiteral("%2E%2E");
    return percentEncode(id, "-_.!~*'()", false);
}

QString PlatformApi::agentPath(const QString& agentId, const QString& suffix)
{
    return QStringLiteral("/agents/") + pathSegment(agentId) + suffix;
}

QNetworkRequest PlatformApi::newRequest(const QUrl& address, const std::optional<QString>& agent) const
{
    // QUrl turns "%2E" back into ".", so a dot segment cannot be sent as data:
    // such an address is refused instead of reaching another resource.
    if (hasDotSegment(address))
        throw std::invalid_argument("dot segment in request path");
    QNetworkRequest request(address);
    // Redirects are not followed, so the token header is not carried on to another address. A 3xx
    // answer comes back as it is and fails in _check().
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setSslConfiguration(tlsConfiguration());
    for (const auto& [name, value] : headers(agent))
        request.setRawHeader(name, value);
    return request;
}

// --- renewal and status check -------------------------------------------------

void PlatformApi::_renew(const Answer& answer, const std::optional<QString>& tokenUsed)
{
    // When a request sent with token A ends after the current token became B, its renewal is
    // dropped instead of overwriting B. A request sent without a token renews nothing.
    if (!tokenUsed || m_token != tokenUsed)
        return;
    const QByteArray renewed = answer.header("x-arvel-access-token");
    if (renewed.isEmpty())
        return;
    m_token = QString::fromUtf8(renewed);
    // The token is stored before the hook hears of it, and nothing here follows the hook;
    // request() tests `wanted` again after this call.
    if (m_onTokenRenewed)
        m_onTokenRenewed(*m_token);
}

// Returns for 200 to 299 and throws for any other status. A 401 calls the hook just when the
// refused token is still the current one and, where an epoch is given, m_epoch has not changed
// since the request began; otherwise the answer belongs to an earlier state.
void PlatformApi::_check(int status, const QString& body, const std::optional<QString>& tokenUsed,
                         std::optional<int> epoch)
{
    if (status >= 200 && status <= 299)
        return;
    // Made before the hook runs, so that the throw at the end needs nothing but a local variable.
    AppError error = appErrorForAnswer(status, body);
    if (status == 401 && tokenUsed && m_token == tokenUsed && (!epoch || *epoch == m_epoch)
        && m_onUnauthorized) {
        // The hook may end the session (and with it objects around us).
        const auto hook = m_onUnauthorized;
        hook();
    }
    throw error;
}

// --- JSON requests ---------------------------------------------------------------

QCoro::Task<PlatformApi::Answer> PlatformApi::_send(QString method, QString path,
                                                    std::optional<json::Ordered> body,
                                                    std::optional<Query> query,
                                                    std::optional<QString>* tokenUsed)
{
    const StillWanted wanted(this);
    // Only a GET is repeated, since another method might take effect twice on the server.
    const int attempts = method == QLatin1String("GET") ? 3 : 1;
    const QByteArray payload = body ? body->toJson() : QByteArray();
    bool sentAgain = false;   // a request the server did not process goes again once per call
    const QUrl address = url(path, query);
    // A copy, because these limits are still read after a suspension, when this object and its
    // m_config may have gone.
    const Timing timing = m_config.timing;
    for (int n = 1;; ++n) {
        if (!wanted || !client())
            throw AppError(kConnectionFailedText);
        // Noted for each attempt: a retry after a renewal sends, and is judged
        // by, the newer token.
        *tokenUsed = m_token;
        QNetworkRequest request = newRequest(address, std::nullopt);
        if (body)
            request.setRawHeader("Content-Type", "application/json");
        QNetworkReply* raw = sendOnce(request, method.toLatin1(), payload);
        bool failed = false;
        bool reached = false;   // the request may have reached the server
        {
            ReplyHolder::Again again;
            // The resend is given to an attempt as long as this call has not used it, so a GET is
            // sent four times at most: three attempts and one resend. The lambda refers to
            // sentAgain in the coroutine frame, which outlives the holder.
            if (!sentAgain)
                again = [&sentAgain, resend = sendAgainOnce(request, method.toLatin1(), payload)] {
                    sentAgain = true;
                    return resend();
                };
            ReplyHolder reply(raw, nullptr, std::move(again));
            try {
                co_await reply.waitForHead(timing.jsonHead);
                QByteArray bytes = co_await reply.readAll(timing.jsonBody);
                co_return reply.answer(std::move(bytes));
            } catch (const AppError&) {
                throw;
            } catch (const std::exception&) {
                // The failure is only noted, because C++ allows no co_await inside a catch block.
                // The pause comes after the enclosing block has released the reply.
                failed = true;
                // When the reply itself has gone its error cannot be read, so the request counts
                // as possibly received.
                reached = !reply.get() || !neverReachedServer(reply.get()->error());
            }
        }
        if ((failed && n >= attempts) || !wanted)
            throw reached ? AppError::unanswered(kConnectionFailedText) : AppError(kConnectionFailedText);
        // The pause grows with the square of the attempt: one unit after the first and four after
        // the second. A failed third attempt has already thrown above.
        SleepAwaiter pause(timing.retryUnit * (n * n));
        co_await AwaitRef<SleepAwaiter>{&pause};
    }
}

QCoro::Task<QJsonValue> PlatformApi::request(QString method, QString path, RequestArgs args)
{
    const StillWanted wanted(this);
    // Noted before the first suspension, so that _check() can tell whether m_epoch has changed
    // while the request was under way.
    const int epoch = m_epoch;
    std::optional<QString> tokenUsed = m_token;
    const Answer answer = co_await _send(method, path, std::move(args.body), std::move(args.query), &tokenUsed);
    if (!wanted)
        throw AppError(kConnectionFailedText);
    const QString text = json::decodeUtf8(answer.body);
    // Taken before the status check, so an error answer can bring a new token too. If a 401 does,
    // the token used is no longer the current one and _check() throws without calling the
    // unauthorized hook.
    _renew(answer, tokenUsed);
    if (!wanted)
        throw AppError(kConnectionFailedText);
    _check(answer.status, text, tokenUsed, epoch);
    // An empty body is not JSON and would not parse; Undefined keeps it apart from a JSON null.
    if (text.isEmpty())
        co_return QJsonValue(QJsonValue::Undefined);
    co_return json::parseAny(answer.body);
}

// Stores the answer in `pending`, which must live until the coroutine ends. For a success it
// returns with the body undecoded and the renewal not yet applied; _renewAfterReading() does that
// as a later step. Other answers are renewed, checked and thrown here, in the same order as in
// request().
QCoro::Task<void> PlatformApi::_sendForReading(QString method, QString path, RequestArgs args, Pending* pending)
{
    const StillWanted wanted(this);
    const int epoch = m_epoch;
    pending->tokenUsed = m_token;
    pending->answer = co_await _send(method, path, std::move(args.body), std::move(args.query), &pending->tokenUsed);
    if (!wanted)
        throw AppError(kConnectionFailedText);
    if (pending->answer.status >= 200 && pending->answer.status <= 299)
        co_return;
    // An error's body is decoded here for its message, as request() does.
    const QString text = json::decodeUtf8(pending->answer.body);
    _renew(pending->answer, pending->tokenUsed);
    if (!wanted)
        throw AppError(kConnectionFailedText);
    _check(pending->answer.status, text, pending->tokenUsed, epoch);
}

void PlatformApi::_renewAfterReading(const Pending& pending)
{
    _renew(pending.answer, pending.tokenUsed);
}

void PlatformApi::failGone()
{
    throw AppError(kConnectionFailedText);
}

// --- byte transfers -----------------------------------------------------------------

QCoro::Task<QByteArray> PlatformApi::_getBytes(QUrl address, Transfer transfer)
{
    const StillWanted wanted(this);
    try {
        if (!client())
            throw TransportFailure("closed");
        const std::optional<QString> tokenUsed = m_token;
        const QNetworkRequest request = newRequest(address, transfer.agent);
        ReplyHolder reply(sendOnce(request, "GET", {}), transfer.stop, sendAgainOnce(request, "GET", {}));
        co_await reply.waitForHead(transfer.head);
        if (!wanted)
            throw TransportFailure("gone");
        // Redirects land here as well, since they are not followed. The body is read without a
        // size cap for the error message, and _check() then throws for each status from 300 on, so
        // the code below sees success only.
        if (reply.status() >= 300) {
            const QByteArray body = co_await reply.readBody(transfer.gap, std::nullopt, QString());
            if (!wanted)
                throw TransportFailure("gone");
            // A body that is not valid UTF-8 still gets its status checked (a 401 ends the session).
            _check(reply.status(), QString::fromUtf8(body), tokenUsed);
        }
        // _renew() looks at the headers alone, so the body is left empty. A renewed token is thus
        // kept even if the body breaks off later.
        _renew(reply.answer({}), tokenUsed);
        if (transfer.declaredCap) {
            // Refuses a file by its announced length before the body is collected. A missing or
            // smaller length goes on to the running cap.
            const QVariant declared = reply.get()->header(QNetworkRequest::ContentLengthHeader);
            if (declared.isValid() && declared.toLongLong() > *transfer.declaredCap)
                throw AppError(transfer.capText);
        }
        co_return co_await reply.readBody(transfer.gap, transfer.runningCap, transfer.capText);
    } catch (const AppError&) {
        throw;
    } catch (const std::exception&) {
        throw AppError(transfer.failureText);
    }
}

QCoro::Task<QByteArray> PlatformApi::requestBytes(QString path)
{
    // Only the wait for the head is limited here; pauses in the body and its size are not.
    Transfer transfer;
    transfer.head = m_config.timing.bytesHead;
    transfer.failureText = QStringLiteral("资源加载失败，请稍后重试。");
    co_return co_await _getBytes(url(path), transfer);
}

QCoro::Task<QByteArray> PlatformApi::download(QString agentId, QString path, bool fromWorkspace)
{
    Transfer transfer;
    transfer.failureText = QStringLiteral("下载未完成，请重试。");
    QUrl address;
    // The path is built outside _getBytes(), so its handlers would not see the exception for an
    // empty id; it gets the same failure text here.
    try {
        address = url(agentPath(agentId, QStringLiteral("/workspace/download")),
                      Query{{QStringLiteral("path"), path},
                            {QStringLiteral("from_workspace"),
                             fromWorkspace ? QStringLiteral("true") : QStringLiteral("false")}});
    } catch (const EmptyPathSegment&) {
        throw AppError(transfer.failureText);
    }
    transfer.agent = agentId;
    transfer.head = m_config.timing.downloadHead;
    transfer.gap = m_config.timing.downloadGap;
    transfer.declaredCap = m_config.limits.downloadBytes;
    transfer.runningCap = m_config.limits.downloadBytes;
    transfer.capText = QStringLiteral("客户端单次下载支持100MB以内的文件。");
    co_return co_await _getBytes(address, transfer);
}

QCoro::Task<QByteArray> PlatformApi::previewMedia(QString agentId, QString source, std::optional<QString> mimeType)
{
    Transfer transfer;
    transfer.failureText = QStringLiteral("预览暂时不可用，请稍后重试。");
    Query query{{QStringLiteral("source"), source}};
    // An absent and an empty type are treated alike: the parameter is left out.
    if (mimeType && !mimeType->isEmpty())
        query.append(std::pair<QString, QString>(QStringLiteral("mime_type"), *mimeType));
    QUrl address;
    try {
        address = url(agentPath(agentId, QStringLiteral("/media/preview")), query);
    } catch (const EmptyPathSegment&) {
        throw AppError(transfer.failureText);
    }
    transfer.agent = agentId;
    transfer.head = m_config.timing.previewHead;
    transfer.gap = m_config.timing.previewGap;
    // No declaredCap is set, so an answer that announces too much is refused only when the chunks
    // read go above this cap.
    transfer.runningCap = m_config.limits.previewBytes;
    transfer.capText = QStringLiteral("预览内容过大，请下载后查看。");
    co_return co_await _getBytes(address, transfer);
}

QCoro::Task<QByteArray> PlatformApi::usageExport(std::optional<QString> agentId, QString window)
{
    Query query{{QStringLiteral("window"), window}};
    // An empty id counts as none, which leaves the agent_id parameter out of the query.
    if (agentId && !agentId->isEmpty())
        query.append(std::pair<QString, QString>(QStringLiteral("agent_id"), *agentId));
    Transfer transfer;
    transfer.head = m_config.timing.exportHead;
    transfer.gap = m_config.timing.exportGap;
    transfer.failureText = QStringLiteral("导出暂时不可用，请稍后重试。");
    co_return co_await _getBytes(url(QStringLiteral("/usage/export.xlsx"), query), transfer);
}

// Decodes a data: URI on the spot, without a request, and fetches other addresses only if
// internalMediaUri() accepts them. That test has to come first, because _getBytes() sends the
// token along with the request.
QCoro::Task<QByteArray> PlatformApi::media(QString address, std::shared_ptr<StreamStop> stop)
{
    if (address.startsWith(QLatin1String("data:"))) {
        // Counts the characters of the whole URI before any decoding. Base64 takes four characters
        // for three bytes, so this limit is not the same measure as mediaBytes.
        if (address.size() > m_config.limits.dataUriChars)
            throw AppError(kMediaCapText);
        std::optional<QByteArray> bytes = decodeDataUri(address);
        if (!bytes)
            throw AppError(QStringLiteral("附件内容格式无效。"));
        co_return *bytes;
    }
    const std::optional<QUrl> target = internalMediaUri(address);
    if (!target)
        throw AppError(QStringLiteral("此附件地址无法在客户端读取。"));
    Transfer transfer;
    transfer.head = m_config.timing.mediaHead;
    transfer.gap = m_config.timing.mediaGap;
    transfer.declaredCap = m_config.limits.mediaBytes;
    transfer.runningCap = m_config.limits.mediaBytes;
    transfer.capText = kMediaCapText;
    transfer.failureText = QStringLiteral("附件读取未完成，请重试。");
    transfer.stop = std::move(stop);
    co_return co_await _getBytes(*target, transfer);
}

std::optional<QUrl> PlatformApi::internalMediaUri(const QString& address) const
{
    QUrl target(address, QUrl::StrictMode);
    if (!target.isValid())
        return std::nullopt;
    // A relative address such as "/api/files/1" takes scheme, host and port from the base URL. If
    // the base is not https, the result fails the test below.
    if (target.scheme().isEmpty())
        target = m_baseUrl.resolved(target);
    // "/api/../x" is not under "/api/".
    target = target.adjusted(QUrl::NormalizePathSegments);
    if (target.scheme() != QLatin1String("https") || target.host().isEmpty()
        || target.host() != m_baseUrl.host()
        || target.port(defaultPort(target.scheme())) != m_baseUrl.port(defaultPort(m_baseUrl.scheme()))
        || !target.userInfo().isEmpty() || target.authority().contains(u'@')
        || !target.path().startsWith(QLatin1String("/api/"))
        // "/api/..%2Fadmin" keeps its escape through the normalising but
        // decodes to a climb out of "/api/".
        || hasDotSegment(target))
        return std::nullopt;
    // Drops the pairs that carry a token in the address; the request brings the current one in its
    // Authorization header.
    if (target.hasQuery()) {
        QStringList kept;
        const QStringList pairs = target.query(QUrl::FullyEncoded).split(u'&');
        for (const QString& pair : pairs) {
            // The name is decoded before it is compared, so "tok%65n=1" is dropped like "token=1".
            // The pairs that stay keep their original encoding.
            QByteArray key = pair.section(u'=', 0, 0).toUtf8();
            key.replace('+', ' ');
            const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(key));
            if (name.compare(QLatin1String("token"), Qt::CaseInsensitive) == 0
                || name.compare(QLatin1String("access_token"), Qt::CaseInsensitive) == 0)
                continue;
            kept.append(pair);
        }
        if (kept.isEmpty())
            target.setQuery(QString());
        else
            target.setQuery(kept.join(u'&'), QUrl::TolerantMode);
    }
    return target;
}

std::optional<QByteArray> PlatformApi::decodeDataUri(const QString& address)
{
    if (!address.startsWith(QLatin1String("data:")))
        return std::nullopt;
    const qsizetype comma = address.indexOf(u',');
    if (comma < 0)
        return std::nullopt;
    // 5 is the length of "data:". From "data:image/png;base64,QUJD" the header is
    // "image/png;base64" and the content "QUJD", which decodes to "ABC".
    const QString header = address.mid(5, comma - 5);
    const QString content = address.mid(comma + 1);
    // The content must be plain URI characters with well-formed escapes.
    for (qsizetype i = 0; i < content.size(); ++i) {
        const QChar c = content.at(i);
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F)
            return std::nullopt;
        if (c == u'%') {
            if (i + 2 >= content.size() || !isxdigit(content.at(i + 1).toLatin1())
                || !isxdigit(content.at(i + 2).toLatin1()))
                return std::nullopt;
        }
    }
    // Escapes are undone before the Base64 step, so padding written as "%3D" counts as "=", also
    // for the length test below.
    const QByteArray raw = QByteArray::fromPercentEncoding(content.toLatin1());
    if (header.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)) {
        // With this option a character outside the Base64 alphabet is an error; by default Qt
        // would skip it and return other bytes.
        const auto decoded = QByteArray::fromBase64Encoding(raw, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return std::nullopt;
        // A Base64 text whose length is not a multiple of four is broken too.
        if (raw.size() % 4 != 0)
            return std::nullopt;
        return *decoded;
    }
    return raw;
}

// --- uploads --------------------------------------------------------------------------

QString PlatformApi::escapeFormName(const QString& name)
{
    QString out = name;
    out.replace(u'"', QLatin1String("%22"));
    out.replace(u'\r', QLatin1String("%0D"));
    out.replace(u'\n', QLatin1String("%0A"));
    return out;
}

// Writes the file part first and then the fields in their given order. Each part opens with "--"
// and the boundary, and the last line adds another "--" to mark the end of the form.
QByteArray PlatformApi::formData(const QByteArray& boundary, const QString& field, const QString& fileName,
                                 const QByteArray& bytes, const Query& fields)
{
    QByteArray out;
    out.reserve(bytes.size() + 512);
    // A null `type` leaves the Content-Type line out, as the plain fields do.
    const auto part = [&](const QByteArray& disposition, const QByteArray* type, const QByteArray& body) {
        out += "--" + boundary + "\r\n";
        out += "Content-Disposition: " + disposition + "\r\n";
        if (type)
            out += "Content-Type: " + *type + "\r\n";
        out += "\r\n";
        out += body;
        out += "\r\n";
    };
    const QByteArray octets("application/octet-stream");
    part("form-data; name=\"" + escapeFormName(field).toUtf8() + "\"; filename=\""
             + escapeFormName(fileName).toUtf8() + "\"",
         &octets, bytes);
    for (const auto& [name, value] : fields)
        part("form-data; name=\"" + escapeFormName(name).toUtf8() + "\"", nullptr, value.toUtf8());
    out += "--" + boundary + "--\r\n";
    return out;
}

// Posts one form and expects a JSON object back. There is no retry loop as in _send(), just the
// single resend of ReplyHolder. As in _getBytes(), an AppError leaves unchanged and other
// exceptions become the failure text.
QCoro::Task<QJsonObject> PlatformApi::uploadAt(QString path, QString field, QString fileName, QByteArray bytes,
                                               UploadArgs args)
{
    const QString failureText = QStringLiteral("文件上传未完成，请重试。");
    const StillWanted wanted(this);
    try {
        if (!client())
            throw TransportFailure("closed");
        const std::optional<QString> tokenUsed = m_token;
        const QNetworkRequest request = newRequest(url(path, args.query), args.agent);

        // Two random 64-bit numbers in hex make it practically impossible that the boundary occurs
        // in the file, which formData() does not check.
        const QByteArray boundary = "tessaly-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16)
                                    + QByteArray::number(QRandomGenerator::system()->generate64(), 16);
        QNetworkRequest form = request;
        form.setRawHeader("Content-Type", "multipart/form-data; boundary=\"" + boundary + "\"");
        // The first sending and a resend share this payload, so both fit the boundary named in the
        // header.
        const QByteArray payload = formData(boundary, field, fileName, bytes, args.fields);
        ReplyHolder reply(sendOnce(form, "POST", payload), nullptr, sendAgainOnce(form, "POST", payload));
        co_await reply.waitForHead(m_config.timing.uploadHead);
        // No limit applies from here on; uploadHead covers the sending of the form and the
        // server's work up to its first headers.
        const QByteArray body = co_await reply.readAll(std::nullopt);
        if (!wanted)
            throw TransportFailure("gone");
        const Answer answer = reply.answer(body);
        QString text;
        try {
            text = decodeByContentType(body, answer.header("Content-Type"));
        } catch (const std::exception&) {
            // An error answer whose body cannot be decoded still gets its
            // status checked (a 401 ends the session).
            if (answer.status < 300)
                throw;
            text = QString::fromUtf8(body);
        }
        // The status is checked before the renewal here, the other way round than in request(), so
        // an error answer to an upload renews no token.
        _check(answer.status, text, tokenUsed);
        _renew(answer, tokenUsed);
        // The text is encoded as UTF-8 again, because the answer may have come in another charset.
        const QJsonValue value = json::parseAny(text.toUtf8());
        if (!value.isObject())
            throw TransportFailure("not an object");
        co_return value.toObject();
    } catch (const AppError&) {
        throw;
    } catch (const std::exception&) {
        throw AppError(failureText);
    }
}

QCoro::Task<QJsonObject> PlatformApi::uploadAvatar(QByteArray bytes)
{
    co_return co_await uploadAt(QStringLiteral("/auth/me/avatar"), QStringLiteral("file"),
                                QStringLiteral("avatar.png"), std::move(bytes));
}

namespace {
// The address of an upload for one id; an empty id fails like the upload.
template <typename F>
QString uploadPath(F&& build)
{
    // The path is built before uploadAt() is entered, so the handlers there cannot catch this
    // exception; the text must stay equal to theirs.
    try {
        return build();
    } catch (const EmptyPathSegment&) {
        throw AppError(QStringLiteral("文件上传未完成，请重试。"));
    }
}
}  // namespace

// The id goes into the path only, while upload() and uploadWorkspace() also send it in the agent
// header.
QCoro::Task<QJsonObject> PlatformApi::uploadAgentAvatar(QString agentId, QString fileName, QByteArray bytes)
{
    const QString path = uploadPath([&] { return agentPath(agentId, QStringLiteral("/avatar")); });
    co_return co_await uploadAt(path, QStringLiteral("file"), fileName, std::move(bytes));
}

QCoro::Task<QJsonObject> PlatformApi::upload(QString agentId, QString fileName, QByteArray bytes)
{
    const QString path = uploadPath([&] { return agentPath(agentId, QStringLiteral("/upload")); });
    UploadArgs args;
    args.agent = agentId;
    co_return co_await uploadAt(path, QStringLiteral("file"), fileName, std::move(bytes), args);
}

QCoro::Task<QJsonObject> PlatformApi::uploadWorkspace(QString agentId, QString folder, QString fileName,
                                                      QByteArray bytes)
{
    const QString path = uploadPath([&] { return agentPath(agentId, QStringLiteral("/workspace/upload")); });
    // "docs" and "docs/" both lead to "docs/a.txt"; an empty folder gives "/a.txt".
    QString target = folder.endsWith(u'/') ? folder : folder + u'/';
    target += fileName;
    UploadArgs args;
    args.agent = agentId;
    args.query = Query{{QStringLiteral("path"), target}, {QStringLiteral("from_workspace"), QStringLiteral("true")}};
    co_return co_await uploadAt(path, QStringLiteral("file"), fileName, std::move(bytes), args);
}

QCoro::Task<QJsonObject> PlatformApi::uploadKnowledgeDocument(QString knowledgeBaseId, QString fileName,
                                                              QByteArray bytes)
{
    const QString path = uploadPath([&] {
        return QStringLiteral("/knowledge-bases/") + pathSegment(knowledgeBaseId) + QStringLiteral("/documents");
    });
    UploadArgs args;
    // The name travels twice, as the field "path" and with the file part, which is called "upload"
    // here and "file" in the other uploads.
    args.fields = Query{{QStringLiteral("path"), fileName}};
    co_return co_await uploadAt(path, QStringLiteral("upload"), fileName, std::move(bytes), args);
}

// --- proxy -------------------------------------------------------------------------------

std::optional<QString> PlatformApi::proxyUrl(const EnvLookup& lookup)
{
    // Tried in this order. A blank value does not end the search: if HTTPS_PROXY is " " and
    // HTTP_PROXY is "proxy:3128", the second one is returned.
    static const char* const names[] = {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"};
    for (const char* name : names) {
        const QString value = lookup ? lookup(name) : qEnvironmentVariable(name);
        const QString trimmed = text::trim(value);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return std::nullopt;
}

std::optional<QNetworkProxy> PlatformApi::proxyFromEnvironment(const EnvLookup& lookup)
{
    std::optional<QString> value = proxyUrl(lookup);
    if (!value)
        return std::nullopt;
    if (!value->contains(QLatin1String("://")))
        value = QStringLiteral("http://") + *value;
    const QUrl address(*value);
    // An address that cannot be used counts as no proxy at all; the remaining variables are not
    // tried.
    if (!address.isValid() || address.host().isEmpty())
        return std::nullopt;
    const int port = address.port(defaultPort(address.scheme()));
    return QNetworkProxy(QNetworkProxy::HttpProxy, address.host(), static_cast<quint16>(port));
}

#include "api.moc"
