// The updater: reads the release feed from the update host, decides whether
// its release is newer than this build, downloads the installer into the
// update folder, checks its SHA-256 digest and code signature, and hands over
// to the installer through a command script that runs once the program has
// ended. It talks only to the update host, with an HTTP client of its own per
// operation: directly (no proxy), without the access token, following a
// redirect only to an HTTPS address on the update host.
//
//     UpdateService service(platform);            // the build's feed, host and signer
//     UpdateCheckResult r = co_await service.checkDetailed();
//     auto stop = std::make_shared<StreamStop>();  // stop->stop() cancels the download
//     QString file = co_await service.download(*r.info, stop, onProgress);
//     if (co_await service.sha256Of(file) != r.info->sha256) ...
//     co_await service.verifySignature(file);
//     co_await service.launchInstaller(file);
//     service.quitForUpdate();
#pragma once

#include "app_export.h"
#include "platform/platform.h"

#include <QJsonObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;
class StreamStop;

namespace platform {
class UpdatePlatform;
}

// One release as the feed describes it.
struct TESSALY_APP_EXPORT UpdateInfo {
    QString version;   // trimmed, never empty
    QString url;       // trimmed, never empty
    QString sha256;    // trimmed and lower-cased, never empty
    QString notes;     // possibly several lines
    qint64 size = 0;   // bytes; 0 when not given
    bool mandatory = false;

    // Reads the feed's object; throws UpdateError("更新清单缺少 version/url/sha256")
    // when version, url or sha256 is empty, json::DecodeError never.
    static UpdateInfo fromJson(const QJsonObject& json);
    bool operator==(const UpdateInfo&) const = default;
};

enum class UpdateCheckStatus { available, upToDate, error };

struct TESSALY_APP_EXPORT UpdateCheckResult {
    UpdateCheckStatus status = UpdateCheckStatus::error;
    std::optional<UpdateInfo> info;   // only for available
    QString message;                  // only for error
};

// A failure of the updater with the text a person sees.
class TESSALY_APP_EXPORT UpdateError : public std::runtime_error {
public:
    explicit UpdateError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// The download was stopped by its caller.
class TESSALY_APP_EXPORT UpdateCancelled : public UpdateError {
public:
    UpdateCancelled() : UpdateError(QStringLiteral("已取消下载")) {}
};

namespace updater {

// The messages of the checks.
inline constexpr char16_t kCheckTimeout[] = u"检查更新超时，请稍后重试";
inline constexpr char16_t kCheckStatus[] = u"更新服务返回 HTTP ";
inline constexpr char16_t kCheckInvalid[] = u"更新服务返回了无效内容";
inline constexpr char16_t kCheckFailed[] = u"检查更新失败，请检查网络后重试";
inline constexpr char16_t kUntrusted[] = u"更新地址不在受信任的域名下";
inline constexpr char16_t kBadDigestFormat[] = u"更新包校验值格式无效";
inline constexpr char16_t kFeedIncomplete[] = u"更新清单缺少 version/url/sha256";
inline constexpr char16_t kDownloadStatus[] = u"下载失败：HTTP ";
inline constexpr char16_t kDownloadTimeout[] = u"下载超时，请检查网络后重试";
inline constexpr char16_t kSizeMismatch[] = u"安装包大小与更新清单不一致";
inline constexpr char16_t kSignatureRejected[] = u"安装包数字签名校验失败，已停止升级";

// True when the remote version is newer than `build`: both cut into their
// runs of digits, compared number by number (a missing one counts as 0, a
// run too large for 64 bits as 0).
TESSALY_APP_EXPORT bool isNewerVersion(const QString& remote, const QString& build);
// True for an "https" address whose host is exactly `host` (any port, any path).
TESSALY_APP_EXPORT bool isTrustedAddress(const QUrl& address, const QString& host);
// "TessalyAi-" + the version with every character but ASCII letters, digits,
// ".", "-" and "_" replaced by "_" + "-windows-x64-setup.exe".
TESSALY_APP_EXPORT QString installerFileName(const QString& version);
// The hand-over script's bytes for the command interpreter: a "chcp 65001"
// line, then the six lines that wait, install silently, delete the
// downloaded installers, start the program again and delete the script,
// each ended by CR LF, in UTF-8 without a byte order mark. Paths are given
// with "\" separators and every "%" doubled. Throws UpdateError when a path
// holds a character that cannot stand in the script (a double quote, a
// control character, an unpaired surrogate).
TESSALY_APP_EXPORT QByteArray handOverScript(const QString& installer, const QString& folder,
                                             const QString& executable);
// The PowerShell command of the signature test; the installer's path comes
// from the environment variable `kSignatureFileVariable`, never from the text.
TESSALY_APP_EXPORT QString signatureCommand();
inline constexpr char kSignatureFileVariable[] = "TESSALY_UPDATE_INSTALLER";

}  // namespace updater

// What the update dialogs ask of the updater; tests script it.
class TESSALY_APP_EXPORT UpdateOperations {
public:
    // A fraction from 0 to 1, or none while there is no expected total.
    using Progress = std::function<void(std::optional<double>)>;

    virtual ~UpdateOperations() = default;
    // The running build's version, which releases are compared with.
    virtual QString buildVersion() const;
    // Never fails: every failure is a result with status error.
    virtual QCoro::Task<UpdateCheckResult> checkDetailed() = 0;
    // The downloaded installer file. Throws UpdateCancelled, UpdateError.
    // `stop` (when given) ends the download at any stage, before the answer's
    // head as during its body: the request is aborted inside stop() and the
    // download fails with UpdateCancelled.
    virtual QCoro::Task<QString> download(UpdateInfo info, std::shared_ptr<StreamStop> stop, Progress progress) = 0;
    // 64 lower-case hexadecimal digits. Throws UpdateError when unreadable.
    virtual QCoro::Task<QString> sha256Of(QString file) = 0;
    // Throws UpdateError(kSignatureRejected) unless validly signed by the expected signer.
    virtual QCoro::Task<void> verifySignature(QString file) = 0;
    // Writes the hand-over script and starts it detached. Throws UpdateError.
    virtual QCoro::Task<void> launchInstaller(QString file) = 0;
    // Removes the tray icon and closes the window, which ends the program.
    virtual void quitForUpdate() = 0;
};

// Every duration of the updater, so tests can shrink them.
struct UpdateTiming {
    using Millis = std::chrono::milliseconds;
    Millis check{10000};          // the whole answer of the feed
    Millis downloadHead{20000};   // the installer's status and headers
    Millis downloadGap{30000};    // between two chunks of the installer
    Millis signature{120000};     // the signature test's process
};

struct UpdateServiceConfig {
    // The release feed; empty: the build's.
    QString feedUrl;
    // The only host installers are fetched from; empty: the feed's host.
    QString updateHost;
    // Lower-case text the signer's subject must contain; empty: the build's.
    QString signer;
    // The running build's version; empty: the build's.
    QString buildVersion;
    // None: the client's TLS configuration (system CAs plus the build's extra CA file).
    std::optional<QSslConfiguration> tls;
    UpdateTiming timing;
    // Makes each operation's HTTP client (tests hand in a scripted one); the
    // service sets it up (no proxy, no redirects of its own) and deletes it.
    std::function<QNetworkAccessManager*()> network;
    // The value of LOCALAPPDATA; none: the process environment's.
    std::function<QString()> localAppData;
    // The temporary folder; empty: the system's.
    QString tempDir;
    // Redirects followed within one request (each to the update host only).
    int maxRedirects = 5;
};

class TESSALY_APP_EXPORT UpdateService final : public UpdateOperations {
public:
    // `platform` must outlive the service.
    explicit UpdateService(platform::UpdatePlatform& platform, UpdateServiceConfig config = {});

    // What quitForUpdate reaches: the tray icon and the window (either may be
    // null) and the end of the process, which runs after the window is gone
    // (or at once without a window) with exit code 0.
    void setQuitTargets(platform::TrayIcon* tray, platform::WindowControl* window,
                        std::function<void(int)> endProcess);

    const QString& feedUrl() const { return m_config.feedUrl; }
    const QString& updateHost() const { return m_config.updateHost; }
    QString buildVersion() const override { return m_config.buildVersion; }
    bool isNewerVersion(const QString& remote) const;

    QCoro::Task<UpdateCheckResult> checkDetailed() override;
    QCoro::Task<QString> download(UpdateInfo info, std::shared_ptr<StreamStop> stop, Progress progress) override;
    QCoro::Task<QString> sha256Of(QString file) override;
    QCoro::Task<void> verifySignature(QString file) override;
    QCoro::Task<void> launchInstaller(QString file) override;
    void quitForUpdate() override;

    // The update folder, created with its parents on every call: LOCALAPPDATA
    // + "/TessalyAi/updates", or without it the temporary folder +
    // "/TessalyAi-updates". Throws UpdateError when it cannot be created.
    QString dir() const;

private:
    QNetworkAccessManager* newClient() const;
    const QSslConfiguration& tlsConfiguration() const;

    platform::UpdatePlatform& m_platform;
    UpdateServiceConfig m_config;
    mutable std::optional<QSslConfiguration> m_tls;
    QPointer<platform::TrayIcon> m_tray;
    QPointer<platform::WindowControl> m_window;
    std::function<void(int)> m_endProcess;
};
