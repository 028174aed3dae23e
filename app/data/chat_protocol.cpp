#include "data/chat_protocol.h"

#include "core/text.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QSet>

namespace {

QString lit(const char* s)
{
    return QString::fromLatin1(s);
}

// True only for the JSON literal true.
bool isTrue(const QJsonObject& frame, const char* key)
{
    const QJsonValue v = frame.value(QLatin1String(key));
    return v.isBool() && v.toBool();
}

// The value as a non-empty text, or none (other types do not count).
std::optional<QString> nonEmptyText(const QJsonValue& value)
{
    if (value.isString() && !value.toString().isEmpty())
        return value.toString();
    return std::nullopt;
}

// The follow-up id of a steer frame: "client_pending_id", else
// "clientPendingId", in text form and trimmed; none when blank or absent.
std::optional<QString> clientPendingIdOf(const QJsonObject& o)
{
    QJsonValue v = o.value(QLatin1String("client_pending_id"));
    if (models::isAbsent(v))
        v = o.value(QLatin1String("clientPendingId"));
    if (models::isAbsent(v))
        return std::nullopt;
    const QString id = text::trim(models::anyText(v));
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

ChatFrameEffect withdrawn(const QString& id)
{
    ChatFrameEffect effect;
    effect.removedClientIds = QStringList{id};
    return effect;
}

ChatFrameEffect refused(const QString& id)
{
    ChatFrameEffect effect;
    effect.rejectedClientIds = QStringList{id};
    return effect;
}

// The value of the first key present: a text as it is, any other value as
// JSON; "" when none is present.
QString textOfField(const QJsonObject& frame, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QJsonValue v = frame.value(QLatin1String(key));
        if (models::isAbsent(v))
            continue;
        if (v.isString())
            return v.toString();
        return QString::fromUtf8(json::write(v));
    }
    return {};
}

}  // namespace

// --- effects -------------------------------------------------------------------------

const ChatFrameEffect& ChatFrameEffect::none()
{
    static const ChatFrameEffect effect;
    return effect;
}

const ChatFrameEffect& ChatFrameEffect::finishedWithRefresh()
{
    static const ChatFrameEffect effect{true, true, false, {}, {}};
    return effect;
}

const ChatFrameEffect& ChatFrameEffect::finishedWithoutRefresh()
{
    static const ChatFrameEffect effect{true, false, false, {}, {}};
    return effect;
}

const ChatFrameEffect& ChatFrameEffect::approval()
{
    static const ChatFrameEffect effect{true, false, true, {}, {}};
    return effect;
}

// --- the protocol ------------------------------------------------------------------------

const SteerEntry* ChatProtocol::steer(const QString& clientPendingId) const
{
    const auto it = m_steerIndex.constFind(clientPendingId);
    return it == m_steerIndex.constEnd() ? nullptr : &m_steers[*it];
}

SteerEntry* ChatProtocol::find(const QString& clientPendingId)
{
    const auto it = m_steerIndex.constFind(clientPendingId);
    return it == m_steerIndex.constEnd() ? nullptr : &m_steers[*it];
}

void ChatProtocol::reset()
{
    m_turnId.reset();
    m_phase = TurnPhase::idle;
    m_steers.clear();
    m_steerIndex.clear();
}

SteerEntry& ChatProtocol::trackSteer(const QString& clientPendingId)
{
    if (SteerEntry* known = find(clientPendingId)) {
        known->status = SteerStatus::localPending;
        return *known;
    }
    m_steerIndex.insert(clientPendingId, m_steers.size());
    m_steers.push_back(SteerEntry{clientPendingId, SteerStatus::localPending});
    return m_steers.back();
}

ChatFrameEffect ChatProtocol::handle(const QJsonObject& frame)
{
    return handle(frame, models::anyText(frame.value(QLatin1String("type"))));
}

ChatFrameEffect ChatProtocol::handle(const QJsonObject& frame, const QString& type)
{
    if (type.isEmpty())
        return ChatFrameEffect::none();

    const auto ended = [this] {
        m_turnId.reset();
        m_phase = TurnPhase::idle;
    };

    if (type == QLatin1String("turn.started") || type == QLatin1String("turn.resumed")) {
        QJsonValue id = frame.value(QLatin1String("turn_id"));
        if (models::isAbsent(id))
            id = frame.value(QLatin1String("turnId"));
        if (std::optional<QString> text = nonEmptyText(id))
            m_turnId = *text;
        m_phase = TurnPhase::running;
        return ChatFrameEffect::none();
    }
    if (type == QLatin1String("turn_status")) {
        if (isTrue(frame, "active")) {
            m_phase = TurnPhase::running;
            if (std::optional<QString> text = nonEmptyText(frame.value(QLatin1String("turn_id"))))
                m_turnId = *text;
            return ChatFrameEffect::none();
        }
        ended();
        return ChatFrameEffect::finishedWithRefresh();
    }
    if (type == QLatin1String("turn.ended") || type == QLatin1String("done")) {
        if (isTrue(frame, "hitl_paused")) {
            m_phase = TurnPhase::awaitingApproval;
            return ChatFrameEffect::none();
        }
        ended();
        return ChatFrameEffect::finishedWithRefresh();
    }
    if (type == QLatin1String("hitl_required")) {
        m_phase = TurnPhase::awaitingApproval;
        return ChatFrameEffect::approval();
    }
    if (type == QLatin1String("error")) {
        ended();
        return ChatFrameEffect::finishedWithoutRefresh();
    }
    if (type == QLatin1String("steer.queue_snapshot")) {
        applyQueueSnapshot(frame);
        return ChatFrameEffect::none();
    }
    if (!type.startsWith(QLatin1String("steer.")))
        return ChatFrameEffect::none();

    const std::optional<QString> id = clientPendingIdOf(frame);
    if (!id)
        return ChatFrameEffect::none();
    SteerEntry* entry = find(*id);
    const auto set = [entry](SteerStatus status) {
        if (entry)
            entry->status = status;
    };
    if (type == QLatin1String("steer.queued")) {
        set(SteerStatus::queued);
    } else if (type == QLatin1String("steer.drained") || type == QLatin1String("steer.discarded")) {
        set(SteerStatus::applied);
    } else if (type == QLatin1String("steer.removed")) {
        set(SteerStatus::withdrawn);
        return withdrawn(*id);
    } else if (type == QLatin1String("steer.rejected")) {
        set(SteerStatus::rejected);
        return refused(*id);
    }
    return ChatFrameEffect::none();
}

void ChatProtocol::applyQueueSnapshot(const QJsonObject& frame)
{
    QJsonValue list = frame.value(QLatin1String("items"));
    if (models::isAbsent(list))
        list = frame.value(QLatin1String("queue"));
    if (models::isAbsent(list))
        list = frame.value(QLatin1String("pending"));
    if (!list.isArray())
        return;
    QSet<QString> present;
    for (const QJsonValue& item : list.toArray()) {
        if (!item.isObject())
            continue;
        const std::optional<QString> id = clientPendingIdOf(item.toObject());
        if (!id)
            continue;
        present.insert(*id);
        if (SteerEntry* entry = find(*id))
            entry->status = SteerStatus::queued;
    }
    for (SteerEntry& entry : m_steers)
        if (entry.status == SteerStatus::queued && !present.contains(entry.clientPendingId))
            entry.status = SteerStatus::applied;
}

json::Ordered ChatProtocol::steerTurn(const QString& clientPendingId, const std::optional<QString>& expectedTurnId,
                                      const QString& text, const QString& threadId)
{
    json::Ordered frame = json::Ordered::object({{lit("type"), lit("user_turn")},
                                                 {lit("thread_id"), threadId},
                                                 {lit("delivery"), lit("auto")}});
    if (expectedTurnId)
        frame.insert(lit("expected_turn_id"), *expectedTurnId);
    frame.insert(lit("client_pending_id"), clientPendingId);
    frame.insert(lit("text"), text);
    frame.insert(lit("messages"),
                 json::Ordered::array({json::Ordered::object({{lit("role"), lit("user")}, {lit("content"), text}})}));
    return frame;
}

// --- tool runs ------------------------------------------------------------------------------

void applyToolFrame(QList<ToolRun>& runs, const QJsonObject& frame)
{
    const QString type = models::anyText(frame.value(QLatin1String("type")));
    const bool chunk = type == QLatin1String("tool_call_chunk");
    if (!chunk && type != QLatin1String("tool_result"))
        return;

    const QString name = models::anyText(frame.value(QLatin1String("name")));
    QString id = name;
    for (const char* key : {"id", "tool_call_id", "toolCallId"}) {
        const QJsonValue v = frame.value(QLatin1String(key));
        if (!models::isAbsent(v)) {
            id = models::anyText(v);
            break;
        }
    }
    if (id.isEmpty() && name.isEmpty())
        return;
    const QString displayName = models::anyText(frame.value(QLatin1String("display_name")));

    if (chunk) {
        qsizetype at = -1;
        for (qsizetype i = 0; i < runs.size(); ++i)
            if (runs.at(i).id == id) {
                at = i;
                break;
            }
        if (at < 0) {
            ToolRun run;
            run.id = id;
            run.name = name;
            run.displayName = displayName;
            runs.append(run);
            at = runs.size() - 1;
        }
        const QString input = textOfField(frame, {"input", "arguments", "args", "input_delta"});
        if (!input.isEmpty())
            runs[at].input = input;
        return;
    }

    const QString output = textOfField(frame, {"output", "content", "result"});
    const bool failed = !models::anyText(frame.value(QLatin1String("error_code"))).isEmpty();
    QList<qsizetype> matches;
    for (qsizetype i = 0; i < runs.size(); ++i)
        if (runs.at(i).id == id)
            matches.append(i);
    if (matches.isEmpty() && !name.isEmpty())
        for (qsizetype i = 0; i < runs.size(); ++i)
            if (runs.at(i).name == name)
                matches.append(i);
    if (matches.isEmpty()) {
        ToolRun run;
        run.id = id;
        run.name = name;
        run.displayName = displayName;
        run.output = output;
        run.isError = failed;
        runs.append(run);
        return;
    }
    for (qsizetype i : matches) {
        ToolRun& run = runs[i];
        if (!output.isEmpty())
            run.output = output;
        if (failed)
            run.isError = true;
    }
}

// --- client request ids -------------------------------------------------------------------------

QString newClientRequestId()
{
    QRandomGenerator* source = QRandomGenerator::system();
    unsigned char bytes[16];
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(source->bounded(256));
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    static const char digits[] = "0123456789abcdef";
    QString out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.append(QLatin1Char('-'));
        out.append(QLatin1Char(digits[bytes[i] >> 4]));
        out.append(QLatin1Char(digits[bytes[i] & 0x0F]));
    }
    return out;
}
