/*
 * Fetches a release feed, decides whether it offers a newer build, downloads and checks the
 * installer, and hands over to a script that runs it once the application has quit. The network
 * steps open their replies through openTrusted(), and the Exchange it returns owns the reply and
 * turns waits, deadlines and stops into exceptions. The steps are separate calls and build on each
 * other: download() checks only the size, launchInstaller() checks nothing, so sha256Of() and
 * verifySignature() belong between them, and quitForUpdate() comes last. checkDetailed() turns
 * failures of the exchange and the feed into an error result, while the later steps throw
 * UpdateError.
 */
#include "state/updater.h"

#include "build_config.h"
#include "core/app_log.h"
#include "core/json.h"
#include "core/text.h"
#include "data/models.h"
#include "data/progress_wait.h"
#include "data/reply_release.h"
#include "data/stream_stop.h"
#include "data/tls_trust.h"
#include "platform/update_platform.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>

#include <algorithm>
#include <memory>

namespace {

using Millis = std::chrono::milliseconds;
using Deadline = progress::Clock::time_point;

// Has to stay outside the wildcard by which the script deletes installers: the script removes
// itself in a line of its own, after everything else has run.
const QString kScriptName = QStringLiteral("apply-update.cmd");
const QString kPathNotWritable = QStringLiteral("安装路径含有升级脚本无法表示的字符");

// The transfer ended before its limit allowed.
class TimedOut : public std::runtime_error {
public:
    TimedOut() : std::runtime_error("timed out") {}
};

// The network or the server ended the exchange; the text is the platform's.
class NetworkFailure : public std::runtime_error {
public:
    // The text is stored as UTF-8, and download() reads what() back as UTF-8, so a localized
    // platform message survives the round trip.
    explicit NetworkFailure(const QString& what) : std::runtime_error(what.toStdString()) {}
};

// The text must end with a null character, because no length is passed.
QString msg(const char16_t* text)
{
    return QString::fromUtf16(text);
}

// One reply of an operation's client. The holder aborts it when it is still
// running and releases it. A stop (when given) aborts it at once, inside
// stop(), and the exchange's waits end with UpdateCancelled.
class Exchange {
public:
    // The relay serves as context object of the stop connection, so the lambda's `this` cannot be
    // called once the exchange is destroyed. The lambda aborts first and then signals the relay,
    // which wakes a pending waitUntil() to notice the stop.
    Exchange(QNetworkReply* reply, std::shared_ptr<StreamStop> stop) : m_reply(reply), m_stop(std::move(stop))
    {
        m_relay.follow(reply);
        if (!m_stop)
            return;
        QObject::connect(m_stop.get(), &StreamStop::stopped, &m_relay, [this] {
            reply_release::abortIfRunning(m_reply);
            emit m_relay.changed();
        });
    }
    ~Exchange()
    {
        if (!m_reply)
            return;
        // Cut the relay off first, so that whatever the reply emits while it is released no longer
        // reaches an object under destruction.
        m_reply->disconnect(&m_relay);
        reply_release::release(m_reply);
    }
    // The stop connection holds `this` and the destructor releases the reply, so a copy would
    // release the same reply twice.
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    QNetworkReply* reply() const { return m_reply.data(); }
    bool gone() const { return m_reply.isNull(); }
    // A reply that was deleted counts as finished; otherwise a wait on it would run until its
    // deadline.
    bool finished() const { return !m_reply || m_reply->isFinished(); }
    // The status attribute appears with the response head, so this turns true before the body has
    // arrived.
    bool hasHead() const { return m_reply && m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid(); }
    // 0 stands for no reply or no head yet, which also fails the callers' comparison with 200.
    int status() const
    {
        return m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    }

    // Throws UpdateCancelled once the exchange's stop has been pressed.
    void throwIfStopped() const
    {
        if (m_stop && m_stop->isStopped())
            throw UpdateCancelled();
    }

    // Waits until `ready` holds or the reply ends; false when the deadline
    // came first. Throws UpdateCancelled after a stop, also one pressed
    // while it waits.
    template <typename Ready>
    QCoro::Task<bool> waitUntil(Ready ready, Deadline deadline)
    {
        // Covers a stop pressed before this wait began, whose signal has already passed.
        throwIfStopped();
        while (!ready() && !finished()) {
            // Recomputed in each round: the relay may wake the wait without `ready` holding, and
            // such a wake-up must not extend the deadline.
            const Millis left = progress::left(deadline);
            if (left.count() <= 0)
                co_return false;
            ProgressAwaiter wait(&m_relay, left);
            co_await ProgressAwaiter::Ref{&wait};
            throwIfStopped();
        }
        // True also covers a reply that ended without `ready` ever holding, so callers look at the
        // reply's state or error afterwards.
        co_return true;
    }

    // Throws NetworkFailure when the reply is gone or ended with an error.
    void throwOnError() const
    {
        if (!m_reply)
            throw NetworkFailure(QStringLiteral("connection closed"));
        if (m_reply->error() != QNetworkReply::NoError)
            throw NetworkFailure(m_reply->errorString());
    }

private:
    QPointer<QNetworkReply> m_reply;
    std::shared_ptr<StreamStop> m_stop;
    // Declared last and therefore destroyed first, which ends the stop connection while m_reply
    // and m_stop still exist.
    ProgressRelay m_relay;
};

// Other 3xx codes such as 304 give no new address to follow and go back to the caller as ordinary
// answers.
bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// GETs `address` and waits for the head, following redirects that stay on
// HTTPS and the update host (a redirect elsewhere is given back as it is,
// for the caller's status check). Throws TimedOut, NetworkFailure, or
// UpdateCancelled after `stop` (which may be null).
QCoro::Task<std::unique_ptr<Exchange>> openTrusted(QNetworkAccessManager* client, QUrl address,
                                                  QSslConfiguration tls, QString host, int maxRedirects,
                                                  Deadline headDeadline, std::shared_ptr<StreamStop> stop)
{
    // `hop` counts the redirects already followed. With maxRedirects 2, hops 0 and 1 may be
    // followed and the answer to the third request is returned even if it redirects again. All
    // hops share one headDeadline, so a chain of redirects gains no extra time.
    for (int hop = 0;; ++hop) {
        QNetworkRequest request(address);
        // Qt must not follow redirects by itself, or the host check below would be bypassed.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setSslConfiguration(tls);
        auto exchange = std::make_unique<Exchange>(client->get(request), stop);
        Exchange* ex = exchange.get();
        QCoro::Task<bool> head = ex->waitUntil([ex] { return ex->hasHead(); }, headDeadline);
        const bool inTime = co_await head;
        if (!inTime)
            throw TimedOut();
        // The wait also ends when the reply does. An ended reply with no head is reported with its
        // own error if it has one, else as "no answer".
        if (!ex->hasHead()) {
            ex->throwOnError();
            throw NetworkFailure(QStringLiteral("no answer"));
        }
        if (!isRedirect(ex->status()) || hop >= maxRedirects)
            co_return exchange;
        const QByteArray location = ex->reply()->rawHeader("Location");
        const QUrl next = address.resolved(QUrl::fromEncoded(location, QUrl::StrictMode));
        // An empty Location would resolve to the current address, pass the trust check and request
        // the same page again, so it is tested separately.
        if (location.isEmpty() || !next.isValid() || !updater::isTrustedAddress(next, host))
            co_return exchange;
        address = next;
    }
}

// Closes and deletes the partial file; failures of either step are ignored.
void discardFile(QFile& file)
{
    // Windows refuses to delete a file that is still open through an ordinary handle, so closing
    // comes first.
    if (file.isOpen())
        file.close();
    if (!file.fileName().isEmpty())
        QFile::remove(file.fileName());
}

UpdateCheckResult checkError(const QString& message)
{
    UpdateCheckResult result;
    result.status = UpdateCheckStatus::error;
    result.message = message;
    return result;
}

// Expects the 64 digits of a SHA-256 value (32 bytes, two digits each). Upper case is refused, but
// UpdateInfo::fromJson() has already lowered the feed's digest, and sha256Of() returns lower case
// as well.
bool isLowerHexDigest(const QString& digest)
{
    if (digest.size() != 64)
        return false;
    for (const QChar c : digest)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    return true;
}

// Every run of ASCII digits becomes one number and all other characters only separate: "v1.10.2"
// gives 1, 10, 2, and a text without digits gives an empty list.
QList<qint64> numberRuns(const QString& version)
{
    QList<qint64> runs;
    qsizetype i = 0;
    while (i < version.size()) {
        if (version.at(i) < u'0' || version.at(i) > u'9') {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < version.size() && version.at(i) >= u'0' && version.at(i) <= u'9')
            ++i;
        bool ok = false;
        const qint64 n = QStringView(version).mid(start, i - start).toLongLong(&ok);
        // A run too long for qint64 counts as 0 but keeps its place, so the later runs still line
        // up.
        runs.append(ok ? n : 0);
    }
    return runs;
}

// A script path: "\" separators, "%" doubled, between double quotes.
QString scriptPath(QString path, const QString& suffix = {})
{
    // Walks UTF-16 units. A complete surrogate pair is one valid character and is skipped whole; a
    // lone half has no UTF-8 form and is refused below.
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        const bool pairedHigh = c.isHighSurrogate() && i + 1 < path.size() && path.at(i + 1).isLowSurrogate();
        if (pairedHigh) {
            ++i;
            continue;
        }
        // A control character such as a line feed would break the script line, and a double quote
        // would end the quoted path early. Neither can be written in this form, so the path is
        // refused instead of altered.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == u'"' || c.isSurrogate())
            throw UpdateError(kPathNotWritable);
    }
    path.replace(u'/', u'\\');
    path += suffix;
    // In a batch file a single "%" starts a variable or argument reference. Doubling keeps it
    // literal: C:/50% off is written as "C:\50%% off".
    path.replace(QStringLiteral("%"), QStringLiteral("%%"));
    return u'"' + path + u'"';
}

}  // namespace

// --- the feed --------------------------------------------------------------------------------

UpdateInfo UpdateInfo::fromJson(const QJsonObject& json)
{
    // Version, address and digest are required and trimmed. Their format is not judged here;
    // checkDetailed() tests address and digest afterwards.
    UpdateInfo info;
    info.version = text::trim(models::anyText(json.value(QLatin1String("version"))));
    info.url = text::trim(models::anyText(json.value(QLatin1String("url"))));
    info.sha256 = text::trim(models::anyText(json.value(QLatin1String("sha256")))).toLower();
    const QJsonValue notes = json.value(QLatin1String("notes"));
    // Notes may be one text or a list of lines; ["a", "b"] becomes "a", a line break, "b".
    if (notes.isArray()) {
        QStringList lines;
        for (const QJsonValue& line : notes.toArray())
            lines.append(models::anyText(line));
        info.notes = lines.join(u'\n');
    } else {
        info.notes = models::anyText(notes);
    }
    bool ok = false;
    // A missing or unreadable size becomes 0, which download() takes as "not announced" and then
    // skips its size checks.
    const qint64 size = models::anyText(json.value(QLatin1String("size"))).toLongLong(&ok);
    info.size = ok ? size : 0;
    info.mandatory = models::flag(json, QStringLiteral("mandatory"));
    if (info.version.isEmpty() || info.url.isEmpty() || info.sha256.isEmpty())
        throw UpdateError(msg(updater::kFeedIncomplete));
    return info;
}

namespace updater {

// Compares number by number from the left, so 1.10.0 is newer than 1.9.3 because 10 > 9 decides at
// the second place. The shorter list is filled with zeros, which makes 1.2 and 1.2.0 equal, and
// equal versions are not newer.
bool isNewerVersion(const QString& remote, const QString& build)
{
    const QList<qint64> theirs = numberRuns(remote);
    const QList<qint64> ours = numberRuns(build);
    const qsizetype n = qMax(theirs.size(), ours.size());
    for (qsizetype i = 0; i < n; ++i) {
        const qint64 a = theirs.value(i, 0);
        const qint64 b = ours.value(i, 0);
        if (a != b)
            return a > b;
    }
    return false;
}

// The host must match exactly, so a subdomain of the update host is refused. With an empty host no
// address passes.
bool isTrustedAddress(const QUrl& address, const QString& host)
{
    return address.isValid() && address.scheme() == QLatin1String("https") && !host.isEmpty()
        && address.host() == host;
}

// Characters outside the kept set become "_", so "2.1/rc 1" turns into "2.1_rc_1" and a separator
// in the feed's version cannot lead into another folder. The fixed start and end must keep
// matching the wildcard in handOverScript(), or the script leaves the installer behind.
QString installerFileName(const QString& version)
{
    QString safe = version;
    for (QChar& c : safe) {
        const bool keep = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || c == u'.' || c == u'-' || c == u'_';
        if (!keep)
            c = u'_';
    }
    return QStringLiteral("TessalyAi-") + safe + QStringLiteral("-windows-x64-setup.exe");
}

// The script waits two seconds for the application to end, runs the installer silently, deletes
// the installers in `folder`, starts `executable` and removes itself. "/wait" holds back the
// deletion and the restart until the installer is done. The empty "" is the window title, since
// "start" would take a quoted path for one. Throws UpdateError when a path cannot be written.
QByteArray handOverScript(const QString& installer, const QString& folder, const QString& executable)
{
    // The interpreter decodes each line when it reaches it, in the console's
    // code page: the first line (ASCII) switches that to UTF-8 for the rest.
    const QStringList lines = {
        QStringLiteral("@chcp 65001 >nul"),
        QStringLiteral("@echo off"),
        QStringLiteral("timeout /t 2 /nobreak >nul"),
        QStringLiteral("start \"\" /wait ") + scriptPath(installer) + QStringLiteral(" /S"),
        QStringLiteral("del /f /q ") + scriptPath(folder, QStringLiteral("\\TessalyAi-*-setup.exe"))
            + QStringLiteral(" >nul 2>&1"),
        QStringLiteral("start \"\" ") + scriptPath(executable),
        QStringLiteral("del /f /q \"%~f0\" >nul 2>&1"),
    };
    QByteArray out;
    for (const QString& line : lines)
        out += line.toUtf8() + "\r\n";
    return out;
}

// The file's path travels in an environment variable, so no character in it needs quoting for
// PowerShell. The signer's subject is printed only for the status Valid; any other status leaves
// the output empty, which verifySignature() rejects. The output is switched to UTF-8 because it is
// decoded as such.
QString signatureCommand()
{
    return QStringLiteral("[Console]::OutputEncoding=[System.Text.Encoding]::UTF8; "
                          "$s=Get-AuthenticodeSignature -LiteralPath $env:")
        + QLatin1String(kSignatureFileVariable)
        + QStringLiteral("; if ($s.Status -eq 'Valid') { $s.SignerCertificate.Subject }");
}

}  // namespace updater

// --- the service -----------------------------------------------------------------------------

QString UpdateOperations::buildVersion() const
{
    return QString::fromUtf8(buildconfig::kVersion);
}

UpdateService::UpdateService(platform::UpdatePlatform& platform, UpdateServiceConfig config)
    : m_platform(platform), m_config(std::move(config))
{
    if (m_config.feedUrl.isEmpty())
        m_config.feedUrl = QString::fromUtf8(buildconfig::kReleaseFeedUrl);
    // Derived from the feed address, so it has to follow the default for feedUrl above.
    if (m_config.updateHost.isEmpty())
        m_config.updateHost = QUrl(m_config.feedUrl).host();
    if (m_config.signer.isEmpty())
        m_config.signer = QString::fromUtf8(buildconfig::kInstallerSigner);
    // verifySignature() searches a lowered subject, so the expected signer is lowered once here.
    m_config.signer = m_config.signer.toLower();
    if (m_config.buildVersion.isEmpty())
        m_config.buildVersion = QString::fromUtf8(buildconfig::kVersion);
}

// Loads on first use and keeps the result in m_tls; later checks and downloads share it.
const QSslConfiguration& UpdateService::tlsConfiguration() const
{
    // Read when the first check runs, not on the way to the first frame.
    if (!m_tls)
        m_tls = m_config.tls ? *m_config.tls : tls::clientConfiguration();
    return *m_tls;
}

// Each target may be null: quitForUpdate() then skips that step, and without `endProcess` it
// leaves through QCoreApplication.
void UpdateService::setQuitTargets(platform::TrayIcon* tray, platform::WindowControl* window,
                                   std::function<void(int)> endProcess)
{
    m_tray = tray;
    m_window = window;
    m_endProcess = std::move(endProcess);
}

bool UpdateService::isNewerVersion(const QString& remote) const
{
    return updater::isNewerVersion(remote, m_config.buildVersion);
}

// The caller owns the client; each check or download creates its own. Proxy and redirect settings
// are applied to clients from m_config.network too, so a supplied one cannot follow redirects on
// its own.
QNetworkAccessManager* UpdateService::newClient() const
{
    QNetworkAccessManager* client = m_config.network ? m_config.network() : new QNetworkAccessManager();
    client->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    client->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    return client;
}

// Returns an existing folder, creating it when needed, or throws UpdateError. The temporary folder
// is used only when no local application data path is known. download() and launchInstaller() both
// ask here, which puts the script beside the installers it later deletes.
QString UpdateService::dir() const
{
    const QString base = m_config.localAppData ? m_config.localAppData()
                                                : qEnvironmentVariable("LOCALAPPDATA");
    QString folder;
    if (!base.isEmpty()) {
        folder = QDir::fromNativeSeparators(base) + QStringLiteral("/TessalyAi/updates");
    } else {
        const QString temp = m_config.tempDir.isEmpty() ? QDir::tempPath() : m_config.tempDir;
        folder = temp + QStringLiteral("/TessalyAi-updates");
    }
    folder = QDir::cleanPath(folder);
    if (!QDir().mkpath(folder))
        throw UpdateError(QStringLiteral("无法创建更新目录：") + QDir::toNativeSeparators(folder));
    return folder;
}

QCoro::Task<UpdateCheckResult> UpdateService::checkDetailed()
{
    // Declared outside the try block so that it outlives the exchange, whose reply belongs to this
    // client.
    const std::unique_ptr<QNetworkAccessManager> client(newClient());
    // One deadline covers redirects, head and body together.
    const Deadline deadline = progress::Clock::now() + m_config.timing.check;
    QByteArray body;
    try {
        const QUrl feed(m_config.feedUrl);
        QCoro::Task<std::unique_ptr<Exchange>> opening =
            openTrusted(client.get(), feed, tlsConfiguration(), m_config.updateHost, m_config.maxRedirects, deadline, nullptr);
        std::unique_ptr<Exchange> exchange = co_await opening;
        // The condition never holds, so this wait ends only with the reply or the deadline, and
        // the body is complete when it is read.
        QCoro::Task<bool> whole = exchange->waitUntil([] { return false; }, deadline);
        const bool complete = co_await whole;
        if (!complete)
            throw TimedOut();
        if (exchange->gone())
            throw NetworkFailure(QStringLiteral("connection closed"));
        // Tested before the reply's error because Qt also reports codes such as 404 as errors, and
        // the message should carry the number. Redirects that were not followed end here too.
        if (exchange->status() != 200)
            co_return checkError(msg(updater::kCheckStatus) + QString::number(exchange->status()));
        exchange->throwOnError();
        body = exchange->reply()->readAll();
    } catch (const TimedOut&) {
        co_return checkError(msg(updater::kCheckTimeout));
    } catch (const std::exception&) {
        co_return checkError(msg(updater::kCheckFailed));
    }

    UpdateInfo info;
    try {
        const QString decoded = json::decodeUtf8(body);
        // Separates an answer that is no JSON object at all, such as an HTML page, from one that
        // starts like an object but cannot be parsed or lacks fields.
        if (!text::trim(decoded).startsWith(u'{'))
            co_return checkError(msg(updater::kCheckInvalid));
        const QJsonValue value = json::parseAny(body);
        if (!value.isObject())
            co_return checkError(msg(updater::kCheckFailed));
        info = UpdateInfo::fromJson(value.toObject());
    } catch (const std::exception&) {
        co_return checkError(msg(updater::kCheckFailed));
    }
    // Address and digest are checked before the version, so a feed with a bad entry is an error
    // even when it offers nothing new.
    if (!updater::isTrustedAddress(QUrl(info.url, QUrl::StrictMode), m_config.updateHost))
        co_return checkError(msg(updater::kUntrusted));
    if (!isLowerHexDigest(info.sha256))
        co_return checkError(msg(updater::kBadDigestFormat));
    UpdateCheckResult result;
    if (!isNewerVersion(info.version)) {
        result.status = UpdateCheckStatus::upToDate;
        co_return result;
    }
    result.status = UpdateCheckStatus::available;
    result.info = std::move(info);
    co_return result;
}

QCoro::Task<QString> UpdateService::download(UpdateInfo info, std::shared_ptr<StreamStop> stop, Progress progress)
{
    const QUrl address(info.url, QUrl::StrictMode);
    // `info` comes from the caller, so its address is checked here again and not assumed to have
    // passed checkDetailed().
    if (!updater::isTrustedAddress(address, m_config.updateHost))
        throw UpdateError(msg(updater::kUntrusted));
    const QString target = dir() + u'/' + updater::installerFileName(info.version);
    if (QFile::exists(target))
        QFile::remove(target);

    const std::unique_ptr<QNetworkAccessManager> client(newClient());
    QFile file(target);
    const auto report = [&progress](std::optional<double> fraction) {
        if (progress)
            progress(fraction);
    };
    try {
        const Deadline headDeadline = progress::Clock::now() + m_config.timing.downloadHead;
        QCoro::Task<std::unique_ptr<Exchange>> opening =
            openTrusted(client.get(), address, tlsConfiguration(), m_config.updateHost, m_config.maxRedirects, headDeadline, stop);
        std::unique_ptr<Exchange> exchange = co_await opening;
        if (exchange->status() != 200)
            throw UpdateError(msg(updater::kDownloadStatus) + QString::number(exchange->status()));
        const QVariant declared = exchange->reply()->header(QNetworkRequest::ContentLengthHeader);
        // Used for the progress fraction only; the limits below go by the size from the feed.
        const qint64 expected = declared.isValid() ? declared.toLongLong() : info.size;
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw UpdateError(QStringLiteral("无法写入安装包：") + file.errorString());

        qint64 received = 0;
        Exchange* ex = exchange.get();
        for (;;) {
            QNetworkReply* reply = ex->reply();
            if (!reply)
                throw NetworkFailure(QStringLiteral("connection closed"));
            // Buffered bytes are taken before the finished test, since a reply can end with its
            // last bytes still unread.
            if (reply->bytesAvailable() > 0) {
                const QByteArray chunk = reply->readAll();
                ex->throwIfStopped();
                received += chunk.size();
                // More than the feed announced is never kept.
                if (info.size > 0 && received > info.size)
                    throw UpdateError(msg(updater::kSizeMismatch));
                if (file.write(chunk) != chunk.size())
                    throw UpdateError(QStringLiteral("无法写入安装包：") + file.errorString());
                // 1000 of 4000 bytes reports 0.25. Without a known length the fraction is empty,
                // and it is capped at 1.0 in case more arrives than was declared.
                report(expected >= 1 ? std::optional<double>(qMin(1.0, double(received) / double(expected)))
                                     : std::nullopt);
                continue;
            }
            if (reply->isFinished())
                break;
            // Restarts for every wait, so it limits the silence between two pieces of data and not
            // the length of the whole download.
            const Deadline gapDeadline = progress::Clock::now() + m_config.timing.downloadGap;
            QCoro::Task<bool> next =
                ex->waitUntil([ex] { return ex->reply() && ex->reply()->bytesAvailable() > 0; }, gapDeadline);
            const bool inTime = co_await next;
            if (!inTime)
                throw TimedOut();
        }
        // A stop aborts the reply, which then looks like a failed transfer; asking for the stop
        // first keeps it from being reported as a network error.
        ex->throwIfStopped();
        ex->throwOnError();
        // Writes may still sit in the buffer, and flushing while the file is open lets a full disk
        // show up as an error.
        if (!file.flush())
            throw UpdateError(QStringLiteral("无法写入安装包：") + file.errorString());
        file.close();
        // The loop catches too many bytes, this catches too few: 990 of 1000 announced bytes is a
        // mismatch.
        if (info.size > 0 && QFileInfo(target).size() != info.size)
            throw UpdateError(msg(updater::kSizeMismatch));
    } catch (const UpdateError&) {
        discardFile(file);
        throw;
    } catch (const TimedOut&) {
        discardFile(file);
        throw UpdateError(msg(updater::kDownloadTimeout));
    } catch (const std::exception& e) {
        discardFile(file);
        throw UpdateError(QStringLiteral("下载失败：") + QString::fromUtf8(e.what()));
    }
    // Sent only after the file is closed and its size has passed, so 1.0 also marks the end for
    // downloads of unknown length.
    report(1.0);
    co_return target;
}

QCoro::Task<QString> UpdateService::sha256Of(QString file)
{
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        throw UpdateError(QStringLiteral("无法读取安装包：") + input.errorString());
    QCryptographicHash digest(QCryptographicHash::Sha256);
    // Reads 1 MiB at a time, so memory use does not grow with the installer: 2.5 MiB takes two
    // full reads, one of 524288 bytes and a last one that returns 0.
    constexpr qint64 kChunk = 1 << 20;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 n = input.read(buffer.data(), kChunk);
        // A negative count is a read error and must not pass for the end of the file, which would
        // yield the digest of a part.
        if (n < 0)
            throw UpdateError(QStringLiteral("无法读取安装包：") + input.errorString());
        if (n == 0)
            break;
        digest.addData(QByteArrayView(buffer.constData(), n));
        // Let the window draw between chunks of a large file.
        QCoro::Task<> pause = QCoro::sleepFor(Millis(0));
        co_await pause;
    }
    co_return QString::fromLatin1(digest.result().toHex());
}

QCoro::Task<void> UpdateService::verifySignature(QString file)
{
    // Without the user's profile no other script can add text to the output that is searched for
    // the signer.
    const QStringList arguments = {QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
                                   QStringLiteral("-Command"), updater::signatureCommand()};
    const platform::UpdatePlatform::Environment environment = {
        {QLatin1String(updater::kSignatureFileVariable),
         QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath())}};
    QCoro::Task<platform::ProcessResult> running =
        m_platform.runPowerShell(arguments, environment, int(m_config.timing.signature.count()));
    const platform::ProcessResult result = co_await running;
    const QString subject = QString::fromUtf8(result.standardOutput).toLower();
    // An empty signer is refused explicitly, because every text contains the empty string. A start
    // failure, a timeout, a nonzero exit code and a foreign subject all lead to the same
    // rejection.
    const bool accepted = result.started && !result.timedOut && result.exitCode == 0
        && !m_config.signer.isEmpty() && subject.contains(m_config.signer);
    if (!accepted)
        throw UpdateError(msg(updater::kSignatureRejected));
}

QCoro::Task<void> UpdateService::launchInstaller(QString file)
{
    const QString folder = dir();
    const QByteArray script = updater::handOverScript(QFileInfo(file).absoluteFilePath(), folder,
                                                      m_platform.executablePath());
    const QString scriptFile = folder + u'/' + kScriptName;
    // QSaveFile puts the script in place only on commit(), so a failed write does not leave half a
    // script under its name.
    QSaveFile out(scriptFile);
    if (!out.open(QIODevice::WriteOnly) || out.write(script) != script.size() || !out.commit())
        throw UpdateError(QStringLiteral("无法写入升级脚本：") + out.errorString());
    // From here the script's two-second wait is running, so quitForUpdate() should follow without
    // delay.
    if (!m_platform.startScript(QDir::toNativeSeparators(scriptFile)))
        throw UpdateError(QStringLiteral("无法启动安装程序"));
    // Makes this body a coroutine although it awaits nothing, so its exceptions reach the caller
    // through the task.
    co_return;
}

// Failures of the tray icon or the window are logged and passed over, because the process has to
// end for the installer to replace its files.
void UpdateService::quitForUpdate()
{
    if (m_tray) {
        try {
            m_tray->remove();
        } catch (...) {
            AppLog::ignored("removing the tray icon");
        }
    }
    if (m_window) {
        try {
            // Interception goes off first, so that closing the window is not caught and the window
            // kept alive.
            m_window->setCloseIntercepted(false);
            m_window->destroy();
        } catch (...) {
            AppLog::ignored("closing the window for the update");
        }
    }
    // Exit code 0 marks a normal end in both branches.
    if (m_endProcess)
        m_endProcess(0);
    else
        QCoreApplication::exit(0);
}
