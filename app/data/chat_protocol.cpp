/*
 * Reads chat frames into typed bodies and applies them to the state of a turn, its follow-up
 * messages and its tool runs. decode() chooses a body by the frame's type text and changes no
 * state; apply() then visits that body, updates the turn id, phase and steer entries, and returns
 * an effect for the caller to act on. An entry exists only after trackSteer(), so a steer frame
 * for an id not tracked by then changes no entry. The tool functions stand apart and work on a
 * list the caller owns.
 */
#include "data/chat_protocol.h"

#include "core/text.h"
#include "data/api_error.h"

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
    // A present key ends the search whatever its type, so the order of the keys is their priority.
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
    // One shared empty effect, built on first use. It is handed out by const reference, and the
    // visitor's operators return a copy of it.
    static const ChatFrameEffect effect;
    return effect;
}

const ChatFrameEffect& ChatFrameEffect::finishedWithRefresh()
{
    // The values are given by position, so the order of the fields in ChatFrameEffect matters
    // here. The second flag alone separates this from finishedWithoutRefresh(), and the third is
    // set by approval().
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
    // The index gives the entry's position in m_steers. The pointer leads into that list, so don't
    // keep it across trackSteer() or reset().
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
    // The list and its index are cleared together, or old positions would point into an empty
    // list. FrameVisitor::end() clears only the turn and leaves the steer entries.
    m_turnId.reset();
    m_phase = TurnPhase::idle;
    m_steers.clear();
    m_steerIndex.clear();
}

SteerEntry& ChatProtocol::trackSteer(const QString& clientPendingId)
{
    // An id already tracked goes back to localPending, even from rejected or applied, and gets no
    // second entry, so ids stay unique in the list.
    if (SteerEntry* known = find(clientPendingId)) {
        known->status = SteerStatus::localPending;
        return *known;
    }
    // The index is filled before the append because size() is then the position the new entry will
    // take: with two entries present, the third is stored at 2.
    m_steerIndex.insert(clientPendingId, m_steers.size());
    m_steers.push_back(SteerEntry{clientPendingId, SteerStatus::localPending});
    return m_steers.back();
}

// --- decoding --------------------------------------------------------------------------------

namespace {

// The parts of a "tool_call_chunk" or "tool_result" frame both have.
void readToolBase(ToolFrameBase& out, const QJsonObject& frame)
{
    out.name = models::anyText(frame.value(QLatin1String("name")));
    // The name stands in for the id when none of the id keys is present, so a call and a result
    // that both lack one still meet in the same run.
    out.id = out.name;
    for (const char* key : {"id", "tool_call_id", "toolCallId"}) {
        const QJsonValue v = frame.value(QLatin1String(key));
        if (!models::isAbsent(v)) {
            out.id = models::anyText(v);
            break;
        }
    }
    out.displayName = models::anyText(frame.value(QLatin1String("display_name")));
    // The label falls back to the name, while displayName above holds only what "display_name"
    // gave.
    QJsonValue label = frame.value(QLatin1String("display_name"));
    if (models::isAbsent(label))
        label = frame.value(QLatin1String("name"));
    out.label = models::anyText(label);
}

// The follow-up ids of a queue snapshot's list ("items", else "queue", else
// "pending"); none when that is not a list.
std::optional<QStringList> queuedIdsOf(const QJsonObject& frame)
{
    QJsonValue list = frame.value(QLatin1String("items"));
    if (models::isAbsent(list))
        list = frame.value(QLatin1String("queue"));
    if (models::isAbsent(list))
        list = frame.value(QLatin1String("pending"));
    // No list and an empty list differ: without a list the snapshot changes nothing, while an
    // empty one tells applyQueueSnapshot() that nothing is queued any more.
    if (!list.isArray())
        return std::nullopt;
    QStringList ids;
    for (const QJsonValue& item : list.toArray()) {
        if (!item.isObject())
            continue;
        if (std::optional<QString> id = clientPendingIdOf(item.toObject()))
            ids.append(*id);
    }
    return ids;
}

UserFrame userFrameOf(const QJsonObject& frame)
{
    const QJsonValue message = frame.value(QLatin1String("message"));
    // An object under "message" takes the frame's place as the source of id and content. The outer
    // frame is then asked only for "client_pending_id", as the last resort.
    const QJsonObject source = message.isObject() ? message.toObject() : frame;
    QJsonValue id = source.value(QLatin1String("client_pending_id"));
    if (models::isAbsent(id))
        id = source.value(QLatin1String("client_request_id"));
    if (models::isAbsent(id))
        id = frame.value(QLatin1String("client_pending_id"));
    UserFrame out;
    out.clientId = models::anyText(id);
    // Content is read only for a message that carries a client id; without one it keeps its
    // default.
    if (!out.clientId.isEmpty()) {
        QJsonValue content = source.value(QLatin1String("content"));
        if (models::isAbsent(content))
            content = source.value(QLatin1String("text"));
        out.content = models::textOf(content);
    }
    return out;
}

ChatFrameBody steerBodyOf(const QJsonObject& frame, const QString& type)
{
    // Drained and discarded follow-ups both end as applied, so later code can't tell them apart by
    // status.
    static const std::pair<QLatin1String, SteerStatus> kinds[] = {
        {QLatin1String("steer.queued"), SteerStatus::queued},
        {QLatin1String("steer.drained"), SteerStatus::applied},
        {QLatin1String("steer.discarded"), SteerStatus::applied},
        {QLatin1String("steer.removed"), SteerStatus::withdrawn},
        {QLatin1String("steer.rejected"), SteerStatus::rejected},
    };
    for (const auto& [name, status] : kinds) {
        if (type != name)
            continue;
        // A listed type without a usable id becomes an OtherFrame, as there is no entry it could
        // name.
        if (std::optional<QString> id = clientPendingIdOf(frame))
            return SteerFrame{status, *id};
        break;
    }
    return OtherFrame{};
}

ChatFrameBody bodyOf(const QJsonObject& frame, const QString& type)
{
    // The frames of a streaming reply first: they come for every word.
    if (type == QLatin1String("token"))
        return TokenFrame{models::textAt(frame, QLatin1String("content"))};
    if (type == QLatin1String("reasoning"))
        return ReasoningFrame{models::textAt(frame, QLatin1String("content"))};
    if (type == QLatin1String("tool_call_chunk")) {
        ToolCallFrame out;
        readToolBase(out, frame);
        out.input = textOfField(frame, {"input", "arguments", "args", "input_delta"});
        return out;
    }
    if (type == QLatin1String("tool_result")) {
        ToolResultFrame out;
        readToolBase(out, frame);
        out.output = textOfField(frame, {"output", "content", "result"});
        // Failure is decided by the error code alone; the output text plays no part.
        out.failed = !models::anyText(frame.value(QLatin1String("error_code"))).isEmpty();
        return out;
    }
    if (type == QLatin1String("usage")) {
        const QJsonValue usage = frame.value(QLatin1String("usage"));
        return UsageFrame{usage.isObject() ? std::optional<QJsonObject>(usage.toObject()) : std::nullopt};
    }
    if (type == QLatin1String("attachment"))
        return AttachmentFrame{frame};
    if (type == QLatin1String("user"))
        return userFrameOf(frame);
    if (type == QLatin1String("turn.started") || type == QLatin1String("turn.resumed")) {
        QJsonValue id = frame.value(QLatin1String("turn_id"));
        if (models::isAbsent(id))
            id = frame.value(QLatin1String("turnId"));
        return TurnStartedFrame{nonEmptyText(id)};
    }
    if (type == QLatin1String("turn_status"))
        return TurnStatusFrame{isTrue(frame, "active"), nonEmptyText(frame.value(QLatin1String("turn_id")))};
    // Only the JSON literal true counts as paused: with "hitl_paused" as the text "true", the turn
    // ends.
    if (type == QLatin1String("turn.ended") || type == QLatin1String("done"))
        return TurnEndedFrame{isTrue(frame, "hitl_paused")};
    if (type == QLatin1String("hitl_required")) {
        const QJsonValue request = frame.value(QLatin1String("request"));
        return ApprovalFrame{request.isObject() ? std::optional<QJsonObject>(request.toObject()) : std::nullopt};
    }
    if (type == QLatin1String("error"))
        return ErrorFrame{safeStreamError(frame.value(QLatin1String("message")))};
    // This test must stay ahead of the "steer." prefix test below, which would also match a
    // snapshot and turn it into an OtherFrame.
    if (type == QLatin1String("steer.queue_snapshot"))
        return SteerSnapshotFrame{queuedIdsOf(frame)};
    if (type.startsWith(QLatin1String("steer.")))
        return steerBodyOf(frame, type);
    return OtherFrame{};
}

}  // namespace

ChatFrame ChatProtocol::decode(const QJsonObject& frame)
{
    bool threaded = false;
    QString thread = models::anyTextAt(frame, QLatin1String("thread_id"), &threaded);
    const QString type = models::anyTextAt(frame, QLatin1String("type"));
    // A frame without a type becomes an OtherFrame, which apply() passes over. This also covers
    // the empty object LiveChatConnection::decodeFrame() hands over for JSON that is not an
    // object.
    return ChatFrame{threaded ? std::optional<QString>(std::move(thread)) : std::nullopt,
                     type.isEmpty() ? ChatFrameBody(OtherFrame{}) : bodyOf(frame, type)};
}

// --- applying ---------------------------------------------------------------------------------

// Applies one kind of frame to the protocol's state.
struct ChatProtocol::FrameVisitor {
    ChatProtocol& p;

    // Ends the turn but keeps the steer entries, so a follow-up still queued can be settled by
    // later frames.
    void end() const
    {
        p.m_turnId.reset();
        p.m_phase = TurnPhase::idle;
    }

    ChatFrameEffect operator()(const TurnStartedFrame& f) const
    {
        // A frame without an id leaves the known turn id in place and only moves the phase.
        if (f.turnId)
            p.m_turnId = *f.turnId;
        p.m_phase = TurnPhase::running;
        return ChatFrameEffect::none();
    }
    ChatFrameEffect operator()(const TurnStatusFrame& f) const
    {
        if (!f.active) {
            end();
            return ChatFrameEffect::finishedWithRefresh();
        }
        p.m_phase = TurnPhase::running;
        if (f.turnId)
            p.m_turnId = *f.turnId;
        return ChatFrameEffect::none();
    }
    ChatFrameEffect operator()(const TurnEndedFrame& f) const
    {
        // A paused turn is not over: its id stays, and the phase waits until a frame starts,
        // resumes or ends the turn. The approval effect comes from the ApprovalFrame, not from
        // here.
        if (f.hitlPaused) {
            p.m_phase = TurnPhase::awaitingApproval;
            return ChatFrameEffect::none();
        }
        end();
        return ChatFrameEffect::finishedWithRefresh();
    }
    ChatFrameEffect operator()(const ApprovalFrame&) const
    {
        p.m_phase = TurnPhase::awaitingApproval;
        return ChatFrameEffect::approval();
    }
    ChatFrameEffect operator()(const ErrorFrame&) const
    {
        // An error ends the turn just as a normal end does, but the effect asks for no refresh.
        end();
        return ChatFrameEffect::finishedWithoutRefresh();
    }
    ChatFrameEffect operator()(const SteerSnapshotFrame& f) const
    {
        if (f.queuedIds)
            p.applyQueueSnapshot(*f.queuedIds);
        return ChatFrameEffect::none();
    }
    ChatFrameEffect operator()(const SteerFrame& f) const
    {
        // An untracked id changes no entry, yet the withdrawn or rejected effect below still
        // carries it to the caller.
        if (SteerEntry* entry = p.find(f.clientPendingId))
            entry->status = f.status;
        if (f.status == SteerStatus::withdrawn)
            return withdrawn(f.clientPendingId);
        if (f.status == SteerStatus::rejected)
            return refused(f.clientPendingId);
        return ChatFrameEffect::none();
    }
    // The reply's content and unknown frames leave the turn as it is.
    template <typename Other>
    ChatFrameEffect operator()(const Other&) const
    {
        // The overloads above win for their own types. A frame kind added later lands here and
        // does nothing until it gets its own overload.
        return ChatFrameEffect::none();
    }
};

ChatFrameEffect ChatProtocol::apply(const ChatFrame& frame)
{
    return std::visit(FrameVisitor{*this}, frame.body);
}

void ChatProtocol::applyQueueSnapshot(const QStringList& queuedIds)
{
    // Two passes bring the entries in line with the list. With A and B queued and C localPending,
    // a snapshot of B and C leaves B queued, makes C queued and A applied. Ids that were never
    // tracked are ignored.
    QSet<QString> present;
    for (const QString& id : queuedIds) {
        present.insert(id);
        if (SteerEntry* entry = find(id))
            entry->status = SteerStatus::queued;
    }
    // Only entries that were queued count as applied when they are missing from the list. A
    // localPending one stays as it is, since nothing has yet shown it as queued.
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
    // The key is left out altogether when no turn is expected, not sent as null or as empty text.
    if (expectedTurnId)
        frame.insert(lit("expected_turn_id"), *expectedTurnId);
    // Steer frames are matched to entries by this id, so it has to be the one given to
    // trackSteer().
    frame.insert(lit("client_pending_id"), clientPendingId);
    frame.insert(lit("text"), text);
    // The same text goes out twice, as "text" and as the content of a single user message; the two
    // must stay equal.
    frame.insert(lit("messages"),
                 json::Ordered::array({json::Ordered::object({{lit("role"), lit("user")}, {lit("content"), text}})}));
    return frame;
}

// --- tool runs ------------------------------------------------------------------------------

namespace {

// Gives the position of the first run with this id, or -1.
qsizetype firstRunWithId(const QList<ToolRun>& runs, const QString& id)
{
    for (qsizetype i = 0; i < runs.size(); ++i)
        if (runs.at(i).id == id)
            return i;
    return -1;
}

ToolRun newRun(const ToolFrameBase& frame)
{
    ToolRun run;
    run.id = frame.id;
    run.name = frame.name;
    run.displayName = frame.displayName;
    return run;
}

}  // namespace

void applyToolFrame(QList<ToolRun>& runs, const ToolCallFrame& frame)
{
    // With neither id nor name there is nothing to match a run by, so the frame is dropped.
    if (frame.id.isEmpty() && frame.name.isEmpty())
        return;
    qsizetype at = firstRunWithId(runs, frame.id);
    if (at < 0) {
        runs.append(newRun(frame));
        at = runs.size() - 1;
    }
    // A non-empty input replaces the one held and is not joined to it; an empty one leaves the
    // earlier input standing.
    if (!frame.input.isEmpty())
        runs[at].input = frame.input;
}

void applyToolFrame(QList<ToolRun>& runs, const ToolResultFrame& frame)
{
    if (frame.id.isEmpty() && frame.name.isEmpty())
        return;
    // Every run with the id is taken, and only if there is none, every run with the name. With
    // runs "a" and "b" both named "search", a result with id "c" and that name updates both.
    QList<qsizetype> matches;
    for (qsizetype i = 0; i < runs.size(); ++i)
        if (runs.at(i).id == frame.id)
            matches.append(i);
    if (matches.isEmpty() && !frame.name.isEmpty())
        for (qsizetype i = 0; i < runs.size(); ++i)
            if (runs.at(i).name == frame.name)
                matches.append(i);
    // A result without a known call still becomes a run of its own, so its output is not lost.
    if (matches.isEmpty()) {
        ToolRun run = newRun(frame);
        run.output = frame.output;
        run.isError = frame.failed;
        runs.append(run);
        return;
    }
    for (qsizetype i : matches) {
        ToolRun& run = runs[i];
        if (!frame.output.isEmpty())
            run.output = frame.output;
        // The error mark is only ever set here: a later result that did not fail leaves it
        // standing.
        if (frame.failed)
            run.isError = true;
    }
}

// Frames that are neither a tool call nor a tool result leave the list as it is, so a caller may
// pass any frame.
void applyToolFrame(QList<ToolRun>& runs, const ChatFrame& frame)
{
    if (const ToolCallFrame* call = frame.as<ToolCallFrame>())
        applyToolFrame(runs, *call);
    else if (const ToolResultFrame* result = frame.as<ToolResultFrame>())
        applyToolFrame(runs, *result);
}

// --- client request ids -------------------------------------------------------------------------

QString newClientRequestId()
{
    QRandomGenerator* source = QRandomGenerator::system();
    unsigned char bytes[16];
    // The bound is exclusive, so each byte is drawn from 0 to 255.
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(source->bounded(256));
    // These two lines set the version and variant bits of a random (version 4) UUID and keep the
    // other bits: 0xAB becomes 0x4B in byte 6, and 0xFF becomes 0xBF in byte 8.
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    static const char digits[] = "0123456789abcdef";
    QString out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8, 4, 4, 4 and 12 digits: 32 digits
        // and 4 hyphens fill the 36 places reserved.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.append(QLatin1Char('-'));
        // The high half of the byte comes first, so 0x4B is written as "4b".
        out.append(QLatin1Char(digits[bytes[i] >> 4]));
        out.append(QLatin1Char(digits[bytes[i] & 0x0F]));
    }
    return out;
}
