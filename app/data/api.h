// PlatformApi: the one client of the platform server. It owns the HTTP
// client, holds the access token, renews it from answers, tells the
// controller when an answer says the current token is no longer valid, and
// moves JSON and raw bytes (media, downloads, previews, exports, uploads).
//
// Every asynchronous call is a coroutine; every failure of a call is an
// AppError (data/api_error.h), except an answer of the wrong shape (invalid
// UTF-8 or JSON), which is a json::DecodeError.
#pragma once

#include "app_export.h"
#include "core/json.h"
#include "core/off_thread.h"
#include "core/still_wanted.h"
#include "data/api_error.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebSocket>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <type_traits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

class HttpClients;
class QNetworkReply;
class QNetworkRequest;
class QWebSocket;
class ChatConnection;
class StreamStop;
struct Agent;
struct CaptchaChallenge;
struct Conversation;
struct HistoryPage;
struct ModelChoice;
struct PhoneCodeResult;
struct PhoneStatus;
struct SignInResult;
struct UserProfile;
struct WorkspaceFile;

// A path segment that must not be sent (an empty id): the call fails before
// anything goes out, with a local text that screens show as it is
// ("操作对象缺少标识，未发送请求。"), not as a network failure.
class TESSALY_APP_EXPORT EmptyPathSegment : public AppError {
public:
    static const QString kText;
    EmptyPathSegment() : AppError(kText) {}
};

class TESSALY_APP_EXPORT PlatformApi : public QObject {
    Q_OBJECT
    // Known to QML as a property type of the screens; QML never makes one.
    QML_ELEMENT
    QML_UNCREATABLE("owned by the controller")
public:
    using Millis = std::chrono::milliseconds;
    // Query parameters in the order they are written.
    using Query = QList<std::pair<QString, QString>>;

    // Every duration of the transport, so tests can shrink them.
    struct Timing {
        Millis jsonHead{25000};      // JSON request: status and headers
        Millis jsonBody{25000};      // JSON request: the whole body after the head
        Millis retryUnit{300};       // GET retry n waits retryUnit × n × n
        // A kept-alive connection that sat idle longer than this is not used
        // again (servers close idle ones, the shortest after about 5 s); whole
        // seconds for the transport's own drop (data/http_clients.h). A server
        // that announces its time ("Keep-Alive: timeout=") is taken at its
        // word instead.
        Millis keepAliveIdle{2000};
        // A connection to a server that ends its connections with GOAWAY
        // (HTTP/2) is kept as long as the server keeps it, up to this long
        // without any request.
        Millis multiplexedIdle{300000};
        // A kept connection idle at least this long that turns out closed
        // before any byte of an answer was closed by the server for its
        // idleness: the request goes again once, on a new connection
        // (HttpClients::closedWhileKept).
        Millis idleClose{1000};
        Millis bytesHead{25000};     // requestBytes
        Millis uploadHead{120000};   // uploadAt
        Millis mediaHead{25000};
        Millis mediaGap{30000};      // between body chunks
        Millis downloadHead{120000};
        Millis downloadGap{120000};
        Millis previewHead{120000};
        Millis previewGap{120000};
        Millis exportHead{120000};
        Millis exportGap{120000};
        // Live streams.
        Millis socketOpen{20000};    // a socket must be established within this
        Millis socketPing{25000};    // chat and notification sockets ping this often
        Millis socketSilence{20000}; // after a ping, the chat socket must show a frame or a pong within this
        Millis socketClose{5000};    // close(): wait for the closing handshake
        Millis resumeHead{25000};    // approval resume: status and headers
    };
    // Size caps of the byte transfers.
    struct Limits {
        qint64 mediaBytes = 12582912;        // declared length and running total
        qsizetype dataUriChars = 16777216;   // UTF-16 units of a data address
        qint64 downloadBytes = 104857600;    // declared length and running total
        qint64 previewBytes = 52428800;      // running total only
    };
    struct Config {
        QString baseUrl;                     // empty: the build's server base URL
        Timing timing;
        Limits limits;
        std::optional<QSslConfiguration> tls;   // none: tls::clientConfiguration()
    };

    // Named arguments of request().
    struct RequestArgs {
        std::optional<json::Ordered> body;   // sent as JSON when given
        std::optional<Query> query;          // replaces the path's own query when given
    };
    // Named arguments of uploadAt().
    struct UploadArgs {
        std::optional<QString> agent;        // sends "X-Arvel-Agent-Id"
        Query fields;                        // extra text form fields
        std::optional<Query> query;
    };

    explicit PlatformApi(QObject* parent = nullptr);
    explicit PlatformApi(Config config, QObject* parent = nullptr);
    ~PlatformApi() override;

    // --- state -------------------------------------------------------------
    const std::optional<QString>& token() const { return m_token; }
    void setToken(std::optional<QString> token) { m_token = std::move(token); }
    // Called with the new token when an answer renews it.
    void setOnTokenRenewed(std::function<void(const QString&)> hook) { m_onTokenRenewed = std::move(hook); }
    // Called before the AppError of a 401 for the current token (and epoch).
    void setOnUnauthorized(std::function<void()> hook) { m_onUnauthorized = std::move(hook); }
    int epoch() const { return m_epoch; }
    // Returns the current epoch, then adds 1 (at each sign-in and at expiry).
    int bumpEpoch() { return m_epoch++; }
    const QUrl& baseUrl() const { return m_baseUrl; }
    // The TLS settings of every connection to the server. Made on first use:
    // the TLS library and the trusted certificates are loaded with the first
    // request, not while the program starts.
    const QSslConfiguration& tlsConfiguration() const;
    const Timing& timing() const { return m_config.timing; }
    const Limits& limits() const { return m_config.limits; }
    // The proxy every request uses (NoProxy when the environment names none);
    // sockets use the same.
    QNetworkProxy proxy() const { return m_proxy; }

    // --- addresses and headers ----------------------------------------------
    // Base URL + "/api" + path, with the query (when given) replacing the
    // path's own.
    QUrl url(const QString& path, const std::optional<Query>& query = std::nullopt) const;
    // The request headers, in order: Accept, Accept-Language, Authorization
    // (with a token), X-Arvel-Agent-Id (with an agent).
    QList<std::pair<QByteArray, QByteArray>> headers(const std::optional<QString>& agent = std::nullopt) const;

    // One id as one path segment: percent-encoded as a URI component, "." and
    // ".." as "%2E" and "%2E%2E". Throws EmptyPathSegment for an empty id, so
    // nothing is sent. Every id put into a path goes through here.
    static QString pathSegment(const QString& id);
    // "/agents/" + pathSegment(agentId) + suffix.
    static QString agentPath(const QString& agentId, const QString& suffix = {});
    // The query as written on the wire: UTF-8 percent-encoding, blank as "+",
    // "key=value" joined by "&", an empty value as the key alone.
    static QString encodeQuery(const Query& query);

    // --- JSON requests --------------------------------------------------------
    // method: "GET", "POST", "PUT", "PATCH" or "DELETE". Completes with the
    // decoded answer (any JSON value), or an undefined QJsonValue for an empty
    // body. GETs are tried 3 times after transport failures or time-outs.
    QCoro::Task<QJsonValue> request(QString method, QString path, RequestArgs args = {});
    // The same request, its successful answer's body read by `read` off the
    // GUI thread (a long one takes longer than a frame to decode). An error
    // status fails as in request(), and so does a failure of `read`, with no
    // renewal taken from that answer.
    template <typename Read>
    QCoro::Task<std::invoke_result_t<Read&, const QByteArray&>> requestRead(QString method, QString path,
                                                                            RequestArgs args, Read read)
    {
        using T = std::invoke_result_t<Read&, const QByteArray&>;
        const StillWanted wanted(this);
        Pending pending;
        QCoro::Task<void> sending = _sendForReading(std::move(method), std::move(path), std::move(args), &pending);
        co_await std::move(sending);
        // The bytes are freed off this thread as well.
        auto reading = [body = std::move(pending.answer.body), read = std::move(read)]() mutable {
            const QByteArray taken = std::move(body);
            return read(taken);
        };
        QCoro::Task<T> decoding = off_thread::run(std::move(reading));
        T result = co_await std::move(decoding);
        // The decode may end after this object is gone: nothing of it is
        // touched then, not even a member call.
        if (!wanted)
            failGone();
        _renewAfterReading(pending);
        co_return result;
    }

    // --- byte transfers -------------------------------------------------------
    QCoro::Task<QByteArray> requestBytes(QString path);
    QCoro::Task<QJsonObject> uploadAt(QString path, QString field, QString fileName, QByteArray bytes,
                                      UploadArgs args = {});
    QCoro::Task<QJsonObject> uploadAvatar(QByteArray bytes);
    QCoro::Task<QJsonObject> uploadAgentAvatar(QString agentId, QString fileName, QByteArray bytes);
    // The chat-attachment upload; its answer is the attachment descriptor.
    QCoro::Task<QJsonObject> upload(QString agentId, QString fileName, QByteArray bytes);
    QCoro::Task<QJsonObject> uploadWorkspace(QString agentId, QString folder, QString fileName, QByteArray bytes);
    QCoro::Task<QJsonObject> uploadKnowledgeDocument(QString knowledgeBaseId, QString fileName, QByteArray bytes);
    // An attachment address: a data address (decoded locally) or an address on
    // the server under "/api/". `stop` (when given) ends a fetch that still
    // waits: the request is aborted and the call fails at once, inside stop().
    QCoro::Task<QByteArray> media(QString address, std::shared_ptr<StreamStop> stop = nullptr);
    QCoro::Task<QByteArray> download(QString agentId, QString path, bool fromWorkspace = true);
    QCoro::Task<QByteArray> previewMedia(QString agentId, QString source, std::optional<QString> mimeType);
    QCoro::Task<QByteArray> usageExport(std::optional<QString> agentId, QString window);

    // --- live streams (api_streams.cpp) ---------------------------------------
    // Socket addresses are REST addresses with the scheme "wss"; the token
    // travels only as the query parameter "token" (never a header). Without a
    // token every one of these fails at once with AppError "请先登录。" (401).
    // The addresses carry the token: never log or show them.
    //
    // The agent's chat stream (agent path + "/chat/ws"), pinging; a socket
    // that stays silent after a ping (Timing::socketSilence) is cut, so its
    // stream ends as a lost connection does.
    QCoro::Task<std::unique_ptr<ChatConnection>> connect(QString agentId);
    // The open notification socket, pinging; the caller owns it (deleteLater).
    QCoro::Task<QWebSocket*> notificationsSocket();
    // Query "token", "session_id", "cols", "rows" in this order.
    QUrl terminalSocketUrl(const QString& agentId, int cols, int rows, const QString& sessionId) const;
    // The open terminal socket (no pings); the caller owns it (deleteLater).
    QCoro::Task<QWebSocket*> terminalSocket(QString agentId, int cols, int rows, QString sessionId);
    // Only the address of the remote-browser stream.
    QUrl browserStreamUrl() const;
    // The open browser stream at browserStreamUrl(), connected directly (never
    // through a proxy), no pings, certificates verified like every socket;
    // the caller owns it (deleteLater). Fails with AppError "请先登录。"
    // without a token, else with the generic connection text.
    QCoro::Task<QWebSocket*> browserSocket();
    // The approval resume: POST agent path + "/chat/hitl/resume" answered as
    // server-sent events. Lazy: sent when the stream is first awaited. An error
    // status fails the first await with its AppError (nothing was delivered,
    // so the caller may put the request back); a broken connection or time-out
    // fails with StreamError; bad data with json::DecodeError. `stop` (when
    // given) ends the stream early: the request is aborted and the stream
    // completes without an error at the listener's next await.
    QCoro::AsyncGenerator<QJsonObject> resumeApproval(QString agentId, QString threadId, json::Ordered decisions,
                                                      QString pendingId, std::optional<json::Ordered> policy,
                                                      std::shared_ptr<StreamStop> stop = nullptr);

    // --- identity and sign-in (api_endpoints.cpp) -------------------------------
    QCoro::Task<UserProfile> me();
    QCoro::Task<UserProfile> updateProfile(QString locale);
    QCoro::Task<UserProfile> updateMe(QString avatarIcon);
    QCoro::Task<QJsonValue> deleteAvatar();
    QCoro::Task<SignInResult> signIn(QString username, QString password);
    QCoro::Task<SignInResult> phoneLogin(QString phone, QString code, QString challengeId);
    QCoro::Task<PhoneCodeResult> sendPhoneCode(QString phone);
    QCoro::Task<PhoneCodeResult> sendPhoneBindCode(QString phone);
    QCoro::Task<QJsonValue> bindPhone(QString phone, QString code, QString challengeId);
    QCoro::Task<PhoneStatus> phoneStatus();
    QCoro::Task<QJsonObject> phoneMe();
    QCoro::Task<CaptchaChallenge> captchaChallenge();

    // --- agents and conversations ---------------------------------------------
    QCoro::Task<QList<Agent>> agents();
    QCoro::Task<QJsonValue> markAgentRead(QString agentId);
    QCoro::Task<QJsonValue> deleteAgentAvatar(QString agentId);
    // The list is decoded off the GUI thread (a long one takes longer than a frame).
    QCoro::Task<QList<Conversation>> threads(QString agentId);
    // The list's request, for requestRead() (its body as models::conversationsOf() reads it).
    static QString threadsPath(const QString& agentId);
    static RequestArgs threadsArgs();
    QCoro::Task<Conversation> createThread(QString agentId);
    // No cursor: only "limit"; an empty cursor is sent as the bare key "cursor".
    QCoro::Task<HistoryPage> history(QString agentId, QString threadId, std::optional<QString> cursor = std::nullopt);
    QCoro::Task<QJsonValue> markThreadRead(QString agentId, QString threadId);
    struct ForkArgs {
        std::optional<QString> messageId;
        std::optional<qint64> assistantTurnsFromEnd;
    };
    QCoro::Task<QJsonObject> forkThread(QString agentId, QString threadId, ForkArgs args);
    QCoro::Task<QJsonObject> rebindSession(QString agentId, QString threadId);
    QCoro::Task<QJsonObject> trajectory(QString agentId, QString threadId, std::optional<qint64> beforeSeq = std::nullopt);
    QCoro::Task<QJsonObject> trajectoryEvent(QString agentId, QString threadId, QString eventId);
    QCoro::Task<QJsonObject> contextUsage(QString agentId, QString threadId);
    // The objects of the answer, or of its "commands" when it is an object.
    QCoro::Task<QList<QJsonObject>> slashCommands();
    QCoro::Task<QList<ModelChoice>> models();
    QCoro::Task<QJsonObject> preferences();
    QCoro::Task<QJsonObject> updatePreferences(json::Ordered changes);
    // "timezone" as text, "UTC" when absent.
    QCoro::Task<QString> serverTimezone();

    // --- workspace files, knowledge bases, skills ---------------------------------
    QCoro::Task<QList<WorkspaceFile>> files(QString agentId, QString folder);
    QCoro::Task<QString> readFile(QString agentId, QString path);
    QCoro::Task<void> saveFile(QString agentId, QString path, QString content);
    QCoro::Task<QList<QJsonObject>> knowledgeBases();
    QCoro::Task<QJsonObject> knowledgeCapability();
    QCoro::Task<QJsonObject> createKnowledgeBase(QString name, QString description);
    QCoro::Task<QJsonValue> deleteKnowledgeBase(QString baseId);
    QCoro::Task<QList<QJsonObject>> knowledgeDocuments(QString baseId);
    QCoro::Task<QJsonValue> deleteKnowledgeDocument(QString baseId, QString documentId);
    QCoro::Task<QList<QJsonObject>> skills(QString agentId);
    QCoro::Task<QJsonObject> skillDetail(QString agentId, QString skillName);
    QCoro::Task<QJsonObject> createSkill(QString agentId, QString name, QString content);
    QCoro::Task<QJsonObject> importSkill(QString agentId, QString address);
    QCoro::Task<QJsonValue> setSkillEnabled(QString agentId, QString skillName, bool enabled);
    QCoro::Task<QJsonValue> deleteSkill(QString agentId, QString skillName);
    QCoro::Task<QList<QJsonObject>> skillPackages();
    QCoro::Task<QJsonObject> createSkillPackage(QString name, QString description);
    QCoro::Task<QJsonObject> updateSkillPackage(QString packageId, QString name);
    QCoro::Task<QJsonValue> deleteSkillPackage(QString packageId);

    // --- teams, connectors, bridges, runners, browser, terminal ---------------------
    QCoro::Task<QList<QJsonObject>> teams();
    QCoro::Task<QJsonObject> createTeam(QString name, QString description, QStringList memberIds);
    QCoro::Task<QJsonObject> updateTeam(QString teamId, QString name, QString description, QStringList memberIds);
    QCoro::Task<QJsonValue> deleteTeam(QString teamId);
    QCoro::Task<QList<QJsonObject>> connectorInstances();
    QCoro::Task<QList<QJsonObject>> connectorCatalog();
    QCoro::Task<QJsonObject> createConnectorInstance(QString kind, QString displayName, json::Ordered credentials);
    QCoro::Task<QJsonObject> testConnectorInstance(QString instanceId);
    QCoro::Task<QJsonValue> deleteConnectorInstance(QString instanceId);
    QCoro::Task<QList<QJsonObject>> bridgeConnections();
    QCoro::Task<QJsonObject> createBridgeConnection(json::Ordered fields);
    QCoro::Task<QJsonObject> patchBridgeConnection(QString connectionId, json::Ordered fields);
    QCoro::Task<QJsonObject> connectBridgeConnection(QString connectionId);
    QCoro::Task<QJsonObject> disconnectBridgeConnection(QString connectionId);
    QCoro::Task<QJsonValue> deleteBridgeConnection(QString connectionId);
    QCoro::Task<QJsonObject> acpConfig(QString agentId);
    QCoro::Task<QJsonObject> updateAcpConfig(QString agentId, json::Ordered configuration);
    QCoro::Task<QJsonObject> browserEnvStatus();
    QCoro::Task<QJsonObject> terminalContext(QString agentId);

    // --- usage and the user's runtime ------------------------------------------------
    // "agent_id" only when the agent id is given and not empty.
    QCoro::Task<QJsonObject> usageSummary(QString window, QString granularity, std::optional<QString> agentId);
    QCoro::Task<QJsonObject> userRuntime();
    // Only "start", "stop" and "remove"; any other word fails with
    // std::invalid_argument before anything is sent.
    QCoro::Task<QJsonObject> userRuntimeAction(QString action);

    // --- administration --------------------------------------------------------------
    QCoro::Task<QList<QJsonObject>> adminUsers();
    QCoro::Task<QJsonObject> createUser(QString username, QString password);
    QCoro::Task<QJsonObject> patchUser(qint64 userId, json::Ordered changes);
    QCoro::Task<QJsonValue> deleteUser(qint64 userId);
    QCoro::Task<QJsonValue> unlockUser(qint64 userId);
    QCoro::Task<QJsonValue> resetUserPassword(qint64 userId, QString newPassword);
    QCoro::Task<QList<QJsonObject>> permissionCatalog();
    QCoro::Task<QList<QJsonObject>> userRoles();
    QCoro::Task<QJsonObject> createUserRole(QString roleName);
    QCoro::Task<QJsonObject> updateUserRole(QString roleId, QStringList permissionKeys);
    QCoro::Task<QJsonValue> deleteUserRole(QString roleId);
    QCoro::Task<QList<QJsonObject>> providers();
    // The same path as models(), as plain objects.
    QCoro::Task<QList<QJsonObject>> resolvedModels();
    QCoro::Task<QJsonObject> securityPolicy();
    QCoro::Task<QList<QJsonObject>> environmentVariables();
    QCoro::Task<QJsonObject> updateStatus();
    QCoro::Task<QJsonObject> checkUpdate();

    // The address of an attachment that may be fetched with the token, or
    // none: https, the base URL's host and port, no user info, path under
    // "/api/" with no "." or ".." segment once decoded; "token" and
    // "access_token" (in any letter case) removed from the query.
    std::optional<QUrl> internalMediaUri(const QString& address) const;

    // Releases the HTTP client; later calls fail with the connection text.
    void close();

    // --- pure pieces, public for tests -----------------------------------------
    // The first of HTTPS_PROXY, https_proxy, HTTP_PROXY, http_proxy that is
    // set and not blank (trimmed), through `lookup` (default: the process
    // environment).
    using EnvLookup = std::function<QString(const char*)>;
    static std::optional<QString> proxyUrl(const EnvLookup& lookup = {});
    // The proxy those variables name, or none (no variable, or no host).
    static std::optional<QNetworkProxy> proxyFromEnvironment(const EnvLookup& lookup = {});
    // Decodes a "data:" address (RFC 2397). Returns none when it is malformed.
    static std::optional<QByteArray> decodeDataUri(const QString& address);
    // A form-data name or file name with '"', CR and LF escaped as %22, %0D,
    // %0A, so it cannot end the quoted value or start a new header line.
    static QString escapeFormName(const QString& name);
    // A multipart/form-data body: the file part, then one part per field, in
    // order, between boundaries of `boundary`.
    static QByteArray formData(const QByteArray& boundary, const QString& field, const QString& fileName,
                               const QByteArray& bytes, const Query& fields);

    // Internal pieces of the transport (also used by the socket layer).
    struct Answer {
        int status = 0;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray& name) const;   // case-insensitive
    };
    // Takes a renewed token from the headers when `tokenUsed` is current.
    void _renew(const Answer& answer, const std::optional<QString>& tokenUsed);
    // Passes a 2xx status, else throws the AppError of the answer (after the
    // unauthorised hook for a 401 on the current token and epoch).
    void _check(int status, const QString& body, const std::optional<QString>& tokenUsed,
                std::optional<int> epoch = std::nullopt);

private:
    struct Transfer;
    // An answer taken for requestRead(), and the token it was asked with.
    struct Pending {
        Answer answer;
        std::optional<QString> tokenUsed;
    };
    QCoro::Task<void> _sendForReading(QString method, QString path, RequestArgs args, Pending* pending);
    // Takes the renewal of a read answer; throws when the client is gone (`alive` false).
    void _renewAfterReading(const Pending& pending);
    [[noreturn]] static void failGone();
    QCoro::Task<Answer> _send(QString method, QString path, std::optional<json::Ordered> body,
                              std::optional<Query> query, std::optional<QString>* tokenUsed);
    QCoro::Task<QByteArray> _getBytes(QUrl address, Transfer transfer);
    QNetworkRequest newRequest(const QUrl& address, const std::optional<QString>& agent) const;
    // The HTTP clients; null once closed.
    HttpClients* client() const;
    // Sends one request whose body (possibly empty) the transport can read
    // only once: when a connection closes before the answer, the HTTP layer
    // cannot send the request again on its own, and the reply fails instead.
    // Each attempt reaches the server at most once; the callers decide about
    // repeating (GET only). `alone`: on a new connection of its own. Null
    // once closed.
    QNetworkReply* sendOnce(QNetworkRequest request, const QByteArray& method, QByteArray body, bool alone = false);
    // Sends the same request again on a new connection of its own, for a
    // request the server said it did not process or that met a kept
    // connection the server had closed while idle (HttpClients::mayGoAgain);
    // null once closed or gone.
    std::function<QNetworkReply*()> sendAgainOnce(QNetworkRequest request, QByteArray method, QByteArray body);

    Config m_config;
    QUrl m_baseUrl;
    mutable std::optional<QSslConfiguration> m_tls;
    QNetworkProxy m_proxy;
    QPointer<HttpClients> m_client;
    std::optional<QString> m_token;
    std::function<void(const QString&)> m_onTokenRenewed;
    std::function<void()> m_onUnauthorized;
    int m_epoch = 0;

    // Live streams.
    QUrl socketUrl(const QString& path, const Query& query) const;
    // `direct`: no proxy. `silence`: a pinging socket that answers neither
    // with a frame nor a pong within this after a ping is given up (aborted),
    // as a lost one.
    QCoro::Task<QWebSocket*> openSocket(QUrl address, QString failureText, bool ping, bool direct = false,
                                        std::optional<Millis> silence = std::nullopt);
    QNetworkProxy socketProxy();
    void _closeSockets();
    std::optional<QNetworkProxy> m_socketProxy;       // chosen at the first socket
    QList<QPointer<QWebSocket>> m_proxiedSockets;    // closed by close()
};
