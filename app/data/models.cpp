/*
 * Turns parsed server JSON into the client's records, and holds the small readers that decide how
 * a missing, null or mistyped value is treated. There are two families of reader: strict ones
 * throw json::DecodeError on a wrong type, while lenient ones make text of what they find or give
 * an empty result. Each record's fromJson picks between them field by field, so that choice
 * decides whether a bad value fails the read or is passed over. Nothing here catches the
 * exception, so one bad record in a page or list fails the whole of it. The readers keep no state
 * between calls.
 */
#include "data/models.h"

#include "data/api.h"

#include "core/text.h"

#include <QHash>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace models {

namespace {

// Being noreturn, it lets callers go on to use the value right after the type check. The expected
// part carries its own article: "title" and "a text" give the message "title" is not a text, with
// the key in quotes.
[[noreturn]] void wrongType(const QString& key, const char* expected)
{
    throw json::DecodeError(QStringLiteral("\"%1\" is not %2").arg(key, QLatin1String(expected)));
}

// Truncates a JSON number toward zero into 64 bits; nullopt when out of range.
std::optional<qint64> truncatedInteger(const QJsonValue& v)
{
    // The smallest 64-bit value doubles as the mark for "not an exact integer". A number that
    // really is that value also takes the double path below, where the inclusive lower bound lets
    // it through unchanged.
    constexpr qint64 kSentinel = std::numeric_limits<qint64>::min();
    // Asking for the integer first keeps large whole numbers exact; a double holds whole numbers
    // exactly only up to 2^53.
    const qint64 exact = v.toInteger(kSentinel);
    if (exact != kSentinel)
        return exact;
    // Reached by fractions and by numbers too large for 64 bits: 2.9 becomes 2 and -2.9 becomes
    // -2.
    const double d = std::trunc(v.toDouble());
    // 2^63 is exactly representable; every double below it fits.
    constexpr double kLimit = 9223372036854775808.0;
    // The range test must come before the cast, because converting an out-of-range double to an
    // integer is undefined behaviour. The upper bound is excluded and the lower one included, as
    // in the 64-bit range itself.
    if (!std::isfinite(d) || d >= kLimit || d < -kLimit)
        return std::nullopt;
    return static_cast<qint64>(d);
}

// The text itself when it has nothing to trim (no second copy of it).
QString trimmed(QString s)
{
    // The empty test must stay first: front() and back() may not be called on an empty string.
    if (s.isEmpty() || (!text::isTrimmable(s.front().unicode()) && !text::isTrimmable(s.back().unicode())))
        return s;
    return text::trim(s);
}

// Wider than the list of types textOf labels as files: "attachment" counts here but gets no
// placeholder there.
bool isAttachmentType(const QString& type)
{
    return type == QLatin1String("file") || type == QLatin1String("image")
        || type == QLatin1String("image_url") || type == QLatin1String("attachment");
}

}  // namespace

bool isAbsent(const QJsonValue& v)
{
    return v.isUndefined() || v.isNull();
}

QList<QJsonObject> objects(const QJsonValue& value)
{
    QList<QJsonObject> out;
    if (!value.isArray())
        return out;
    const QJsonArray array = value.toArray();
    // Reserves for the whole array, an upper bound, since items that are not objects are skipped.
    out.reserve(array.size());
    for (const QJsonValue& item : array) {
        if (item.isObject())
            out.append(item.toObject());
    }
    return out;
}

// Works by recursion: array parts are read one by one, empty results dropped and the rest joined
// by line breaks. For example ["a", {"text": "b"}, 5] gives "a", a line break and "b", because a
// bare number, boolean or null has no text here.
QString textOf(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isArray()) {
        QStringList parts;
        for (const QJsonValue& item : value.toArray()) {
            QString part = textOf(item);
            if (!part.isEmpty())
                parts.append(std::move(part));
        }
        return parts.join(QLatin1Char('\n'));
    }
    if (value.isObject()) {
        const QJsonObject o = value.toObject();
        const QString type = anyText(o.value(QLatin1String("type")));
        if (type == QLatin1String("image_url") || type == QLatin1String("image")
            || type == QLatin1String("file")) {
            // A file block stands for its name in the text; the placeholder is used when both keys
            // are missing or null. The first key present wins, even if its value is an empty
            // string.
            for (const char* key : {"filename", "name"}) {
                const QJsonValue v = o.value(QLatin1String(key));
                if (!isAbsent(v))
                    return anyText(v);
            }
            return QStringLiteral("[附件]");
        }
        // The order of the keys is their priority. The first one present decides, even when it
        // yields nothing: {"text": "", "content": "x"} gives an empty text. Its value may itself
        // be an array or object, hence the recursive call.
        for (const char* key : {"text", "content", "zh", "en"}) {
            const QJsonValue v = o.value(QLatin1String(key));
            if (!isAbsent(v))
                return textOf(v);
        }
        return {};
    }
    return {};
}

QString anyText(const QJsonValue& value, const QString& fallback)
{
    // Null and undefined both reach the default branch, so an empty string is returned as it is
    // and does not trigger the fallback.
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Double: return json::numberText(value);
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object:
    case QJsonValue::Array: return QString::fromUtf8(json::write(value));
    default: return fallback;
    }
}

QString textAt(const QJsonObject& o, QLatin1String key)
{
    const auto it = o.constFind(key);
    if (it == o.constEnd())
        return {};
    // Strings are returned straight from the iterator; other types are first made into a
    // QJsonValue for textOf, which also turns null into an empty text.
    if (it->isString())
        return it->toString();
    return textOf(QJsonValue(*it));
}

QString anyTextAt(const QJsonObject& o, QLatin1String key, bool* present)
{
    const auto it = o.constFind(key);
    // The end test must come first, as the iterator may not be read there. The flag lets a caller
    // tell an empty string, which is present, from a missing or null key, though both return an
    // empty text.
    const bool found = it != o.constEnd() && !it->isNull();
    if (present)
        *present = found;
    if (!found)
        return {};
    if (it->isString())
        return it->toString();
    return anyText(QJsonValue(*it));
}

QString text(const QJsonObject& o, const QString& key, const QString& fallback)
{
    const QJsonValue v = o.value(key);
    if (isAbsent(v))
        return fallback;
    if (!v.isString())
        wrongType(key, "a text");
    return v.toString();
}

// An empty string comes back as a value, not as none. Callers that try a second source when this
// gives none will therefore stop at an empty string.
std::optional<QString> optText(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    if (isAbsent(v))
        return std::nullopt;
    if (!v.isString())
        wrongType(key, "a text");
    return v.toString();
}

// Its errors carry no key name, because it sees the bare value; integer() repeats the checks so
// that its messages can name the key.
qint64 integerValue(const QJsonValue& v)
{
    if (!v.isDouble())
        throw json::DecodeError(QStringLiteral("not a number"));
    const auto n = truncatedInteger(v);
    if (!n)
        throw json::DecodeError(QStringLiteral("number out of range"));
    return *n;
}

qint64 integer(const QJsonObject& o, const QString& key, qint64 fallback)
{
    const QJsonValue v = o.value(key);
    if (isAbsent(v))
        return fallback;
    if (!v.isDouble())
        wrongType(key, "a number");
    const auto n = truncatedInteger(v);
    if (!n)
        throw json::DecodeError(QStringLiteral("\"%1\" is out of range").arg(key));
    return *n;
}

bool flag(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    return v.isBool() && v.toBool();
}

// Worked example: 1700000000 is not above the threshold, so it is taken as seconds and becomes
// 1700000000000 ms; 1700000000000 is above it and is used unchanged. Negative numbers are always
// below the threshold and so count as seconds.
std::optional<QDateTime> parseTime(const QJsonValue& value)
{
    if (value.isDouble()) {
        const auto n = truncatedInteger(value);
        if (!n)
            throw json::DecodeError(QStringLiteral("time out of range"));
        qint64 ms = *n;
        if (*n <= kMillisecondsThreshold) {
            // Values up to the threshold fit easily once multiplied by 1000, so the overflow check
            // matters for very large negative numbers.
            if (__builtin_mul_overflow(*n, qint64(1000), &ms))
                throw json::DecodeError(QStringLiteral("time out of range"));
        }
        const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        // Reading the milliseconds back catches a number the date-time did not keep exactly.
        if (!t.isValid() || t.toMSecsSinceEpoch() != ms)
            throw json::DecodeError(QStringLiteral("time out of range"));
        // Checked again after conversion, since the local offset can push a time at the edge of
        // the range outside it.
        const QDateTime local = t.toLocalTime();
        if (!local.isValid())
            throw json::DecodeError(QStringLiteral("time out of range"));
        return local;
    }
    if (value.isString()) {
        const QString s = value.toString();
        if (s.isEmpty())
            return std::nullopt;
        auto parse = [](const QString& t) -> std::optional<QDateTime> {
            // Text with a zone or offset is converted to local time; text without one is read as
            // local time already.
            QDateTime d = QDateTime::fromString(t, Qt::ISODateWithMs);
            if (!d.isValid())
                return std::nullopt;
            return d.toLocalTime();
        };
        if (auto d = parse(s))
            return d;
        // Second try for texts with a blank between date and time: "2024-05-01 10:20:30" is read
        // again as "2024-05-01T10:20:30". Just the first blank is replaced. Text that still cannot
        // be read gives none rather than an error, unlike a number out of range.
        const qsizetype blank = s.indexOf(QLatin1Char(' '));
        if (blank >= 0) {
            QString t = s;
            t[blank] = QLatin1Char('T');
            if (auto d = parse(t))
                return d;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace models

namespace brand {

QString agentPath(const QString& agentId, const QString& suffix)
{
    // One encoder for every path segment: the transport's.
    return PlatformApi::agentPath(agentId, suffix);
}

}  // namespace brand

using namespace models;

// Mostly lenient, but two things still throw: a tool_use name that is not a text, and a time
// number out of range. Fields such as pending, queued and toolRuns are left at their defaults.
ChatMessage ChatMessage::fromJson(const QJsonObject& o, int position)
{
    ChatMessage m;
    const QJsonValue content = o.value(QLatin1String("content"));
    // Empty when content is a plain string, so the loops over blocks then do nothing. Bare strings
    // inside a content array are not objects and are left out as well.
    const QList<QJsonObject> blocks = objects(content);
    m.attachments = objects(o.value(QLatin1String("inbound_attachments")));

    for (const QJsonObject& block : blocks) {
        if (!isAttachmentType(anyText(block.value(QLatin1String("type")))))
            continue;
        const QJsonValue path = block.value(QLatin1String("workspace_path"));
        // Without a path there is nothing to compare, so such a block is always added.
        if (isAbsent(path)) {
            m.attachments.append(block);
            continue;
        }
        bool seen = false;
        // The list already holds the inbound attachments and the blocks added so far, so a path
        // repeated in either is added once, and the inbound entry wins. Going through as_const
        // keeps the loop from detaching the shared list.
        for (const QJsonObject& a : std::as_const(m.attachments)) {
            if (a.value(QLatin1String("workspace_path")) == path) {
                seen = true;
                break;
            }
        }
        if (!seen)
            m.attachments.append(block);
    }

    // A numeric id becomes its text, and a missing or null one at position 3 becomes "history-3".
    m.id = anyText(o.value(QLatin1String("id")), QStringLiteral("history-") + QString::number(position));
    m.role = anyText(o.value(QLatin1String("role")), QStringLiteral("assistant"));

    if (content.isString()) {
        m.text = content.toString();
    } else {
        QStringList parts;
        for (const QJsonObject& block : blocks) {
            const QString type = anyText(block.value(QLatin1String("type")));
            if (type != QLatin1String("text") && type != QLatin1String("tool_result"))
                continue;
            // The output is read when "text" is missing or null, not when it is empty. A text
            // block "Hi" followed by a tool_result with output ["a", "b"] gives three lines: Hi,
            // a, b.
            QJsonValue v = block.value(QLatin1String("text"));
            if (isAbsent(v))
                v = block.value(QLatin1String("output"));
            QString part = textOf(v);
            if (!part.isEmpty())
                parts.append(std::move(part));
        }
        m.text = parts.join(QLatin1Char('\n'));
    }

    // Unlike the message text, empty parts are kept here, so blocks "a" and "" join to "a" plus a
    // line break.
    QStringList reasoning;
    bool anyReasoning = false;
    for (const QJsonObject& block : blocks) {
        const QString type = anyText(block.value(QLatin1String("type")));
        if (type == QLatin1String("thinking") || type == QLatin1String("reasoning")) {
            anyReasoning = true;
            // Declared outside the key loop so the value survives the break; if no key is present
            // it stays absent and textOf gives an empty text.
            QJsonValue v;
            for (const char* key : {"thinking", "reasoning", "text"}) {
                v = block.value(QLatin1String(key));
                if (!isAbsent(v))
                    break;
            }
            reasoning.append(textOf(v));
        } else if (type == QLatin1String("tool_use")) {
            // The models:: prefix is needed: inside this struct the plain name finds the member
            // text instead of the function.
            m.tools.append(models::text(block, QStringLiteral("name"), QStringLiteral("工具")));
        }
    }
    if (anyReasoning)
        m.reasoning = reasoning.join(QLatin1Char('\n'));

    QJsonValue when = o.value(QLatin1String("created_at"));
    // The second key is tried when the first is missing or null; a created_at text that cannot be
    // read still leaves the time unset.
    if (isAbsent(when))
        when = o.value(QLatin1String("timestamp"));
    m.createdAt = parseTime(when);

    const QJsonValue status = o.value(QLatin1String("status"));
    m.failed = status.isString() && status.toString() == QLatin1String("error");
    return m;
}

HistoryPage HistoryPage::fromJson(const QJsonObject& o)
{
    HistoryPage page;
    const QList<QJsonObject> items = objects(o.value(QLatin1String("messages")));
    page.messages.reserve(items.size());
    // The position counts objects, as items of other types were already dropped: [5, {...}] gives
    // its one message position 0.
    for (int i = 0; i < items.size(); ++i)
        page.messages.append(ChatMessage::fromJson(items[i], i));
    page.hasMore = flag(o, QStringLiteral("has_more"));
    page.turnActive = flag(o, QStringLiteral("turn_active"));
    page.historyLoading = flag(o, QStringLiteral("history_loading"));
    page.nextCursor = optText(o, QStringLiteral("next_cursor"));
    const QJsonValue hitl = o.value(QLatin1String("hitl_pending"));
    if (hitl.isObject())
        page.hitlPending = hitl.toObject();
    return page;
}

Conversation Conversation::fromJson(const QJsonObject& o)
{
    Conversation c;
    // Checked before the other fields. A missing or null id throws, while an empty string is
    // accepted.
    const auto id = optText(o, QStringLiteral("thread_id"));
    if (!id)
        throw json::DecodeError(QStringLiteral("\"thread_id\" is missing"));
    c.threadId = *id;
    // A long list is held in memory and released with each reload: its
    // records keep no text they need not (the mode every conversation has by
    // default is one shared text, and an untrimmed title is not copied).
    c.title = trimmed(models::text(o, QStringLiteral("title")));
    c.sessionKey = models::text(o, QStringLiteral("session_key"));
    c.modelRef = optText(o, QStringLiteral("model_ref"));
    c.pinned = flag(o, QStringLiteral("pinned"));
    const QString mode = trimmed(models::text(o, QStringLiteral("conversation_mode")));
    // Missing, blank and "craft" all leave the member's initial value in place, so it is never
    // empty after reading.
    if (!mode.isEmpty() && mode != QLatin1String("craft"))
        c.conversationMode = mode;
    c.lastActive = integer(o, QStringLiteral("last_active"));
    c.createdAt = integer(o, QStringLiteral("created_at"));
    c.turnActive = flag(o, QStringLiteral("turn_active"));
    c.awaitingUser = flag(o, QStringLiteral("awaiting_user"));
    c.reasoningMode = trimmed(models::text(o, QStringLiteral("reasoning_mode")));
    c.reasoningEffort = trimmed(models::text(o, QStringLiteral("reasoning_effort")));
    return c;
}

namespace models {

QList<Conversation> conversationsOf(const QByteArray& body)
{
    // The body decoded to no text (nothing, or only a byte order mark) lists
    // none, as an empty answer does.
    if (body.isEmpty() || body == QByteArrayLiteral("\xEF\xBB\xBF"))
        return {};
    QList<Conversation> out;
    // JSON that is not an array lists none, and items that are not objects are skipped, but a
    // single record that fails to read throws away the whole list.
    for (const QJsonObject& o : objects(json::parseAny(body)))
        out.append(Conversation::fromJson(o));
    return out;
}

// Looks up each record by thread id and swaps in the old copy if all fields match. With previous
// [A, B] and an unchanged but reordered list [B, A], both records are swapped for their old
// copies, yet the new list is returned because the order differs.
QList<Conversation> sharingRecords(QList<Conversation> list, const QList<Conversation>& previous)
{
    if (previous.isEmpty())
        return list;
    QHash<QString, qsizetype> at;
    at.reserve(previous.size());
    for (qsizetype i = 0; i < previous.size(); ++i)
        at.insert(previous.at(i).threadId, i);   // a thread id listed twice: its last record
    // Equal sizes are needed as well: a list that merely lost its last records would otherwise
    // match at every index.
    bool same = list.size() == previous.size();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const auto found = at.constFind(list.at(i).threadId);
        // The lookup must be tested before the iterator is read. A new or changed record keeps its
        // fresh copy, and the loop goes on so that later records can still share.
        if (found == at.cend() || !(previous.at(*found) == list.at(i))) {
            same = false;
            continue;
        }
        same = same && *found == i;
        // The list was taken by value, so replacing records here leaves the caller's own copy as
        // it was.
        list[i] = previous.at(*found);
    }
    return same ? previous : list;
}

}  // namespace models

Agent Agent::fromJson(const QJsonObject& o)
{
    Agent a;
    const auto id = optText(o, QStringLiteral("agent_id"));
    if (!id)
        throw json::DecodeError(QStringLiteral("\"agent_id\" is missing"));
    a.agentId = *id;
    a.name = models::text(o, QStringLiteral("name"), QStringLiteral("助手"));
    a.description = models::text(o, QStringLiteral("description"));
    a.state = models::text(o, QStringLiteral("state"), QStringLiteral("unknown"));
    a.defaultModel = optText(o, QStringLiteral("default_model"));
    a.expertId = optText(o, QStringLiteral("template_name"));
    // The nested config is consulted when template_name is missing or null; an empty template_name
    // counts as a value and ends the search. A config that is not an object is ignored.
    if (!a.expertId) {
        const QJsonValue config = o.value(QLatin1String("config"));
        if (config.isObject())
            a.expertId = optText(config.toObject(), QStringLiteral("expert_id"));
    }
    a.publishedExpertId = optText(o, QStringLiteral("published_expert_id"));
    a.iconUrl = optText(o, QStringLiteral("icon_url"));
    a.isOwner = flag(o, QStringLiteral("is_owner"));
    a.isShared = flag(o, QStringLiteral("is_shared"));
    a.unreadCount = integer(o, QStringLiteral("unread_count"));
    return a;
}

ModelChoice ModelChoice::fromJson(const QJsonObject& o)
{
    // An absent part is written as "null", like the server's own text form.
    const auto part = [&](const char* key) {
        return anyText(o.value(QLatin1String(key)), QStringLiteral("null"));
    };
    ModelChoice m;
    // Provider "p" and model "m" give "p/m"; with the model missing the id is "p/null", so the
    // slash is always there.
    m.id = part("provider_name") + QLatin1Char('/') + part("model");
    QJsonValue label = o.value(QLatin1String("name"));
    // An empty name is kept as the label. If both keys are absent the label is empty, not "null"
    // as in the id.
    if (isAbsent(label))
        label = o.value(QLatin1String("model"));
    m.label = anyText(label);
    return m;
}

UserProfile UserProfile::fromJson(const QJsonObject& o)
{
    UserProfile u;
    const QJsonValue id = o.value(QLatin1String("id"));
    // A missing id is undefined and so not a number, which lets one test cover both cases.
    // integerValue then still throws if the number is out of range.
    if (!id.isDouble())
        throw json::DecodeError(QStringLiteral("\"id\" is missing or not a number"));
    u.id = integerValue(id);
    u.username = models::text(o, QStringLiteral("username"));
    u.displayName = models::text(o, QStringLiteral("display_name"));
    u.role = models::text(o, QStringLiteral("role"), QStringLiteral("user"));

    const QJsonValue permissions = o.value(QLatin1String("permissions"));
    if (!isAbsent(permissions)) {
        if (!permissions.isArray())
            wrongType(QStringLiteral("permissions"), "an array");
        // The container must be an array, but entries that are not text are skipped. Being a set,
        // it holds a repeated permission once.
        for (const QJsonValue& p : permissions.toArray()) {
            if (p.isString())
                u.permissions.insert(p.toString());
        }
    }

    const QJsonValue owner = o.value(QLatin1String("workspace_owner"));
    if (!isAbsent(owner)) {
        // Stricter than flag(): a 1 or "true" here fails the read, where flag() would quietly give
        // false.
        if (!owner.isBool())
            wrongType(QStringLiteral("workspace_owner"), "a boolean");
        u.workspaceOwner = owner.toBool();
    }

    u.locale = models::text(o, QStringLiteral("locale"), QStringLiteral("zh"));
    u.avatarUrl = models::text(o, QStringLiteral("avatar_url"));
    u.avatarIcon = models::text(o, QStringLiteral("avatar_icon"));

    const QJsonValue sso = o.value(QLatin1String("sso_identities"));
    if (!isAbsent(sso)) {
        if (!sso.isArray())
            wrongType(QStringLiteral("sso_identities"), "an array");
        for (const QJsonValue& item : sso.toArray()) {
            if (!item.isObject())
                continue;
            // Entries without a kind are dropped; repeated kinds are kept, as this is a list and
            // not a set.
            const QString kind = anyText(item.toObject().value(QLatin1String("kind")));
            if (!kind.isEmpty())
                u.ssoIdentities.append(kind);
        }
    }
    u.ssoLinked = flag(o, QStringLiteral("sso_linked"));
    const QJsonValue hasPassword = o.value(QLatin1String("has_password"));
    // The reverse of flag(): only a literal false clears it, so a missing key, null or another
    // type leaves it true.
    u.hasPassword = !(hasPassword.isBool() && !hasPassword.toBool());
    return u;
}

// Treats backslashes as slashes and drops one trailing slash, so that a folder keeps its name:
// "a\b\c.txt" gives "c.txt", "docs/" gives "docs", and "/" gives an empty text.
QString WorkspaceFile::basename(const QString& path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? p : p.mid(slash + 1);
}

WorkspaceFile WorkspaceFile::fromJson(const QJsonObject& o)
{
    WorkspaceFile f;
    f.path = models::text(o, QStringLiteral("path"));
    const auto name = optText(o, QStringLiteral("name"));
    // The path must be read before this line, as the name is cut from it. An empty "name" is kept
    // and does not fall back to the path.
    f.name = name ? *name : basename(f.path);
    f.isDir = flag(o, QStringLiteral("is_dir"));
    f.size = integer(o, QStringLiteral("size"));
    return f;
}
