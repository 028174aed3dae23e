// Domain records: what the client holds of the server's answers.
//
// Usage:
//     const QJsonValue body = json::parseAny(bytes);
//     for (const QJsonObject& o : models::objects(body))
//         agents.append(Agent::fromJson(o));           // may throw json::DecodeError
//     HistoryPage page = HistoryPage::fromJson(body.toObject());
//     if (profile.permits(QStringLiteral("skills"))) ...
//
// Every record is a plain value type with a static fromJson(const QJsonObject&).
// Readers are strict: a missing key (or JSON null) gives the field's default,
// but a key read as text, number, array or boolean that holds another JSON
// type fails the whole read with json::DecodeError (never an AppError), so a
// list endpoint fails as a whole. Only ModelChoice::fromJson never fails.
//
// The small readers in namespace models (text, optText, integer, flag, anyText,
// parseTime) are the same rules for other readers of server JSON.
#pragma once

#include "core/json.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace models {

// Missing key or JSON null.
bool isAbsent(const QJsonValue& v);

// The JSON objects of an array, copied, in order; anything else gives an empty list.
QList<QJsonObject> objects(const QJsonValue& value);

// The text of a string, an array of parts or a content block; never fails.
QString textOf(const QJsonValue& value);

// "Any as text": a string unchanged, a number in decimal, true/false as
// "true"/"false", an object or array as compact JSON; absent gives `fallback`.
QString anyText(const QJsonValue& value, const QString& fallback = {});

// The same two read at `key` of `o` in place, without copying the value out
// of the object first (the readers of a streaming reply's frames). anyTextAt
// sets `present` to whether the key holds anything but null.
QString textAt(const QJsonObject& o, QLatin1String key);
QString anyTextAt(const QJsonObject& o, QLatin1String key, bool* present = nullptr);

// Strict text: a string, or absent (gives `fallback`); any other type throws.
QString text(const QJsonObject& o, const QString& key, const QString& fallback = {});
// Strict text or none.
std::optional<QString> optText(const QJsonObject& o, const QString& key);
// Strict integer: a number (truncated toward zero) or absent (gives
// `fallback`); another type, or a value outside 64 bits, throws.
qint64 integer(const QJsonObject& o, const QString& key, qint64 fallback = 0);
// Strict integer of a value (same rules); absent throws.
qint64 integerValue(const QJsonValue& v);
// Flag: true only for the JSON literal true; never fails.
bool flag(const QJsonObject& o, const QString& key);

// Epoch numbers above this are milliseconds, the rest (this one included) seconds.
inline constexpr qint64 kMillisecondsThreshold = 200'000'000'000;

// A time value: an epoch number (seconds, or milliseconds above the
// threshold; fractions truncated) or an ISO 8601 text, as a local date-time.
// Anything else, the empty text included, gives none. Throws DecodeError for
// a number outside the range of representable times.
std::optional<QDateTime> parseTime(const QJsonValue& value);

}  // namespace models

namespace brand {
// "/agents/" + the id encoded as a URI component + suffix (e.g. "/threads", "").
// An id that is exactly "." or ".." has its dots encoded too, so it can never
// climb out of "/agents/".
QString agentPath(const QString& agentId, const QString& suffix = {});
}  // namespace brand

// One tool call inside an assistant message; only live tool frames make and change it.
struct ToolRun {
    QString id;
    QString name;
    QString displayName;
    QString input;
    QString output;
    bool isError = false;

    QString label() const { return displayName.isEmpty() ? name : displayName; }
    bool hasOutput() const { return !output.isEmpty(); }
};

// One transcript entry. Messages from history are read by HistoryPage::fromJson;
// the controller makes its own from an id and a role and sets the rest:
//     ChatMessage m(id, QStringLiteral("user"));
//     m.text = t; m.pending = true;
struct ChatMessage {
    ChatMessage() = default;
    ChatMessage(QString id_, QString role_) : id(std::move(id_)), role(std::move(role_)) {}

    QString id;
    QString role = QStringLiteral("assistant");
    std::optional<QDateTime> createdAt;
    QString text;
    QString reasoning;
    bool failed = false;
    bool pending = false;
    bool queued = false;
    std::optional<QString> clientId;
    QStringList tools;
    QList<QJsonObject> attachments;
    QList<ToolRun> toolRuns;
    std::optional<QJsonObject> usage;

    // `position` is the message's zero-based position among its page's objects
    // and gives the fallback id "history-<position>".
    static ChatMessage fromJson(const QJsonObject& o, int position);
};

// One page of a conversation's history.
struct HistoryPage {
    QList<ChatMessage> messages;
    bool hasMore = false;
    bool turnActive = false;
    bool historyLoading = false;
    std::optional<QString> nextCursor;
    std::optional<QJsonObject> hitlPending;

    static HistoryPage fromJson(const QJsonObject& o);
};

// One conversation (thread) of an agent. Times in seconds since the epoch.
struct Conversation {
    // What grouping the sidebar reads of every conversation comes first, in
    // one cache line: a long list is read from memory, record after record.
    qint64 lastActive = 0;
    bool pinned = false;
    bool turnActive = false;
    bool awaitingUser = false;
    qint64 createdAt = 0;
    QString threadId;                            // required
    QString title;                               // trimmed
    QString sessionKey;
    std::optional<QString> modelRef;
    QString conversationMode = QStringLiteral("craft");
    QString reasoningMode;                       // trimmed
    QString reasoningEffort;                     // trimmed

    static Conversation fromJson(const QJsonObject& o);
    // Every field equal.
    bool operator==(const Conversation&) const = default;
};

namespace models {
// The conversations of a list's reply body (UTF-8 JSON, as the server sent
// it), in its order: an empty body lists none. Throws json::DecodeError.
QList<Conversation> conversationsOf(const QByteArray& body);
// `list` with each record that equals the record of the same thread id in
// `previous` taken from `previous` (sharing its texts), so that comparing
// the two costs no reading of texts; `previous` itself when the two lists
// are equal.
QList<Conversation> sharingRecords(QList<Conversation> list, const QList<Conversation>& previous);
}  // namespace models

// One assistant.
struct Agent {
    QString agentId;                             // required
    QString name = QStringLiteral("助手");
    QString description;
    QString state = QStringLiteral("unknown");
    std::optional<QString> defaultModel;
    std::optional<QString> expertId;             // "template_name", else config.expert_id
    std::optional<QString> publishedExpertId;
    std::optional<QString> iconUrl;
    bool isOwner = false;
    bool isShared = false;
    qint64 unreadCount = 0;

    bool running() const { return state == QLatin1String("running"); }
    static Agent fromJson(const QJsonObject& o);
};

// One selectable model; `id` ("provider/model") is the model reference sent with a turn.
struct ModelChoice {
    QString id;
    QString label;

    static ModelChoice fromJson(const QJsonObject& o);   // never fails
};

// The signed-in user.
struct UserProfile {
    qint64 id = 0;                               // required
    QString username;
    QString displayName;
    QString role = QStringLiteral("user");
    QSet<QString> permissions;
    bool workspaceOwner = false;
    QString locale = QStringLiteral("zh");
    QString avatarUrl;
    QString avatarIcon;
    QStringList ssoIdentities;                   // the kinds, in order
    bool ssoLinked = false;
    bool hasPassword = true;

    // True for admins and for users holding the permission key.
    bool permits(const QString& permission) const
    {
        return role == QLatin1String("admin") || permissions.contains(permission);
    }
    static UserProfile fromJson(const QJsonObject& o);
};

// One entry of an agent's workspace tree.
struct WorkspaceFile {
    QString name;                                // "name", else the last element of path
    QString path;
    bool isDir = false;
    qint64 size = 0;

    static QString basename(const QString& path);
    static WorkspaceFile fromJson(const QJsonObject& o);
};
