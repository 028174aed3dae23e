/*
 * Keeps the chat's rows in step with the controller's message list while telling the view as
 * little as possible. Controller signals only note what may have changed; a tick then runs sync(),
 * which tries a cheap path for one changed row or for an older page put in front, and otherwise
 * compares the whole list in apply(). Two containers run in parallel, the shown messages and the
 * display values derived from them, and must have the same length and order whenever a signal
 * reaches the view. The display values depend on the stored context too, so a changed context goes
 * through apply().
 */
#include "ui/chat/transcript_model.h"

#include "core/server_time.h"
#include "core/text.h"
#include "state/app_controller.h"
#include "ui/chat/message_view.h"
#include "ui/components/controller_binding.h"

#include <QVariantMap>

#include <cmath>

namespace {

// The size check must come first, since the loop indexes both lists by the first one's length. Ids
// count as a difference although viewOf() doesn't put them in the row.
bool sameRuns(const QList<ToolRun>& a, const QList<ToolRun>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const ToolRun& x = a[i];
        const ToolRun& y = b[i];
        if (x.isError != y.isError || !text::same(x.id, y.id) || !text::same(x.name, y.name)
            || !text::same(x.displayName, y.displayName) || !text::same(x.input, y.input)
            || !text::same(x.output, y.output))
            return false;
    }
    return true;
}

// An unknown role is shown as a reply. regenerateIndex() is stricter and wants the role
// "assistant" itself, so such a row never offers "regenerate".
QString kindOf(const QString& role)
{
    if (role == QLatin1String("user") || role == QLatin1String("system") || role == QLatin1String("tool"))
        return role;
    return QStringLiteral("assistant");
}

// The last message whose role is "assistant" and whose text is not blank:
// the one that offers "regenerate".
int regenerateIndex(const QList<ChatMessage>& messages)
{
    // Searching from the end finds the newest reply at once in the usual case. A reply that is
    // still pending counts as soon as it has words, which is why the index can move in the middle
    // of a turn.
    for (qsizetype i = messages.size() - 1; i >= 0; --i) {
        const ChatMessage& m = messages[i];
        if (m.role == QLatin1String("assistant") && !text::isBlank(m.text))
            return static_cast<int>(i);
    }
    return -1;
}

// The streaming flag is left out on purpose: it only affects which row offers "regenerate", and
// apply() checks that row by row without rebuilding the others.
bool sameDisplay(const TranscriptModel::Context& a, const TranscriptModel::Context& b)
{
    return a.agentName == b.agentName && a.threadSelected == b.threadSelected
        && a.serverTimezone == b.serverTimezone && a.api == b.api;
}

// The extra 1 lets a message without any text count as well: a text of 2 and a reasoning of 3
// characters give 6, an empty message gives 1.
qint64 lengthOf(const ChatMessage& m)
{
    return m.text.size() + m.reasoning.size() + 1;
}

}  // namespace

TranscriptModel::TranscriptModel(QObject* parent) : QAbstractListModel(parent), m_tick([this] { flush(); }) {}

void TranscriptModel::setController(AppController* controller)
{
    // What the rows show besides the messages: the agent's name, the
    // selection, the streaming flag, the time zone.
    if (!ui_binding::followController(m_controller, controller, this, &TranscriptModel::onPartsChanged,
                                      AppController::SessionPart | AppController::AgentsPart
                                          | AppController::ConversationsPart | AppController::TurnPart))
        return;
    if (controller)
        connect(controller, &AppController::messagesChanged, this, &TranscriptModel::onMessagesChanged);
    // The notes kept so far speak of another list, so the first sync() compares everything.
    m_pending = Pending::Any;
    sync();
}

// Folds several changes between two ticks into one note. A note stays precise only while it is a
// single prepended page or repeated changes of the same row; any other mix becomes Any, which
// costs a full comparison but can't miss a row. For example, row 5 twice stays Row, while row 5
// and then row 6 becomes Any, and it stays so until sync() takes the note.
void TranscriptModel::onMessagesChanged()
{
    using Kind = AppController::MessagesChange::Kind;
    const AppController::MessagesChange& change = m_controller->messagesChange();
    if (m_pending == Pending::None && change.kind == Kind::Row) {
        m_pending = Pending::Row;
        m_pendingRow = change.row;
        m_pendingGrew = change.grew;
    } else if (m_pending == Pending::Row && change.kind == Kind::Row && change.row == m_pendingRow) {
        // One change that did more than add words is enough to lose the flag, because applyRow()
        // skips comparing the other fields when it is set.
        m_pendingGrew = m_pendingGrew && change.grew;
    } else if (m_pending == Pending::None && change.kind == Kind::Prepended) {
        m_pending = Pending::Prepended;
        m_pendingCount = change.count;
    } else {
        m_pending = Pending::Any;
    }
    scheduleSync();
}

void TranscriptModel::onPartsChanged()
{
    // Only a suspicion: these signals also come for things the rows don't show, so sync() compares
    // the context before it does any work.
    m_contextMayDiffer = true;
    scheduleSync();
}

AppController* TranscriptModel::controller() const
{
    return m_controller;
}

TranscriptModel::Context TranscriptModel::contextOf(const AppController& c)
{
    // Without an agent the name stays unset, and viewOf() falls back to a fixed speaker name.
    Context context;
    if (c.agent())
        context.agentName = c.agent()->name;
    context.streaming = c.streaming();
    context.threadSelected = c.thread().has_value();
    context.serverTimezone = c.serverTimezone();
    context.api = c.api();
    return context;
}

void TranscriptModel::scheduleSync()
{
    m_tick.schedule();
}

void TranscriptModel::flush()
{
    // Nothing is left to do when a direct sync() has already taken the notes.
    if (m_pending != Pending::None || m_contextMayDiffer)
        sync();
}

void TranscriptModel::sync()
{
    // This run covers whatever the waiting tick was meant for.
    m_tick.cancel();
    // The notes are taken before the work starts, so a change that arrives while the view reacts
    // to the signals below is noted afresh and not wiped out at the end.
    const Pending pending = std::exchange(m_pending, Pending::None);
    const bool contextMayDiffer = std::exchange(m_contextMayDiffer, false);
    if (!m_controller || m_controller->disposed())
        return;
    const QList<ChatMessage>& messages = m_controller->messages();
    if (contextMayDiffer) {
        const Context context = contextOf(*m_controller);
        // Streaming is compared separately because sameDisplay() ignores it. Whatever was pending
        // needs no handling of its own here, as apply() compares all messages anyway.
        if (!sameDisplay(context, m_context) || context.streaming != m_context.streaming) {
            // Every row may show differently.
            apply(messages, context);
            return;
        }
        // The signal concerned nothing that the rows show, and no message changed.
        if (pending == Pending::None)
            return;
    }
    // The short paths return false before they alter a row, so falling through to the full
    // comparison starts from an intact model.
    if (pending == Pending::Row && applyRow(messages, m_pendingRow))
        return;
    if (pending == Pending::Prepended && applyPrepended(messages, m_pendingCount))
        return;
    // Nothing said which rows changed (or they do not fit): compare them all.
    apply(messages, contextOf(*m_controller));
}

// A new field of the message must be added here, or a change in it alone leaves the row as it was.
// The flags come first because they are cheap, and texts set to false leaves both long strings out
// of the comparison.
bool TranscriptModel::sameMessage(const ChatMessage& a, const ChatMessage& b, bool texts)
{
    return a.failed == b.failed && a.pending == b.pending && a.queued == b.queued && text::same(a.id, b.id)
        && text::same(a.role, b.role)
        && (!texts || (text::same(a.text, b.text) && text::same(a.reasoning, b.reasoning)))
        && a.createdAt == b.createdAt && a.tools == b.tools && sameRuns(a.toolRuns, b.toolRuns)
        && a.attachments == b.attachments && a.usage == b.usage;
}

// Derives what a row shows from its message and the stored context. When the old view and the old
// message are both given, the costly parts (time, tool runs, attachments, usage label) are taken
// over if their source is equal. That holds only under an unchanged context, since the time
// depends on the time zone and the attachments on the API; updateRow() passes no old view
// otherwise.
TranscriptModel::RowView TranscriptModel::viewOf(const ChatMessage& m, bool regenerateCandidate, const RowView* before,
                                                const ChatMessage* beforeMessage) const
{
    const bool hasBefore = before && beforeMessage;
    RowView v;
    v.id = m.id;
    v.role = m.role;
    v.kind = kindOf(m.role);
    v.userSide = v.kind == QLatin1String("user");
    v.hasText = !m.text.isEmpty();
    // System and tool rows keep the defaults for all that follows: no speaker, time, note or
    // actions. applyRow() repeats this distinction and has to agree with it.
    if (v.kind == QLatin1String("system"))
        return v;
    if (v.kind == QLatin1String("tool")) {
        v.toolText = m.text;
        return v;
    }
    const bool assistantSide = !v.userSide;
    v.speaker = v.userSide ? QStringLiteral("你") : m_context.agentName.value_or(QStringLiteral("TessalyAi"));
    if (hasBefore && beforeMessage->createdAt == m.createdAt) {
        v.time = before->time;
    } else if (m.createdAt && m.createdAt->isValid()) {
        // The formatter takes seconds with a fraction: 1500 milliseconds become 1.5.
        const double seconds = std::floor(double(m.createdAt->toMSecsSinceEpoch())) / 1000.0;
        v.time = server_time::formatServerClockTime(m_context.serverTimezone, seconds);
    }
    v.reasoning = m.reasoning;
    v.pending = m.pending;
    v.failed = m.failed;
    v.queued = m.queued;
    // Only the text ends the spinner; a reply that has produced nothing but reasoning still spins.
    v.spinner = m.pending && m.text.isEmpty();
    // A message that is both failed and queued shows the failure.
    if (m.failed) {
        v.note = QStringLiteral("本条消息未完成，可同步记录后重试。");
        v.noteIsError = true;
    } else if (m.queued) {
        v.note = QStringLiteral("排队中：本轮结束后自动处理");
    }
    if (hasBefore && sameRuns(beforeMessage->toolRuns, m.toolRuns)) {
        v.toolRuns = before->toolRuns;
    } else {
        for (const ToolRun& run : m.toolRuns) {
            v.toolRuns << QVariantMap{{QStringLiteral("name"), run.name},
                                      {QStringLiteral("displayName"), run.displayName},
                                      {QStringLiteral("input"), run.input},
                                      {QStringLiteral("output"), run.output},
                                      {QStringLiteral("isError"), run.isError}};
        }
    }
    // The chips stand in for missing runs, so the same tools don't appear twice.
    if (m.toolRuns.isEmpty())
        v.toolChips = m.tools;
    // The compact view shows only names: those the reply gave, else those of
    // its runs (a reply read back after its turn keeps the runs it streamed).
    v.toolNames = m.tools;
    for (const ToolRun& run : m.toolRuns) {
        if (!m.tools.isEmpty())
            break;
        // Repeated tools are listed once: runs shown as "Search", "Search" and one with only the
        // name "read" give "Search", "read".
        const QString name = run.displayName.isEmpty() ? run.name : run.displayName;
        if (!name.isEmpty() && !v.toolNames.contains(name))
            v.toolNames << name;
    }
    if (hasBefore && beforeMessage->attachments == m.attachments) {
        v.attachments = before->attachments;
    } else {
        for (const QJsonObject& a : m.attachments) {
            const chat::AttachmentView view = chat::attachmentView(a, m_context.api);
            v.attachments << QVariantMap{{QStringLiteral("fileName"), view.fileName},
                                         {QStringLiteral("preview"), view.previewAddress.value_or(QString())},
                                         {QStringLiteral("showsPreview"), view.showsPreview},
                                         {QStringLiteral("isImage"), view.isImage}};
        }
    }
    if (assistantSide && m.usage)
        v.usage = hasBefore && beforeMessage->usage == m.usage ? before->usage : chat::usageLabel(*m.usage);
    // A reply that is still being written has no actions yet, however much text it has.
    v.actions = !m.text.isEmpty() && !m.pending;
    // Every row depends on streaming only through this value, so a turn that starts or ends
    // changes at most the one candidate row.
    v.canRegenerate = assistantSide && regenerateCandidate && !m_context.streaming;
    v.canFork = assistantSide && m_context.threadSelected;
    return v;
}

// Lists the roles to announce, as the view reads again only those it is told of. A new field of
// the row view needs a line here besides its entries in data() and roleNames(). TextRole is
// missing because the text lives in the message, not in the view; the callers deal with it.
QList<int> TranscriptModel::changedRoles(const RowView& a, const RowView& b)
{
    QList<int> roles;
    auto check = [&roles](bool differs, Role role) {
        if (differs)
            roles << role;
    };
    check(!text::same(a.id, b.id), MessageIdRole);
    check(a.role != b.role, RoleRole);
    check(a.kind != b.kind, KindRole);
    check(a.userSide != b.userSide, UserSideRole);
    check(a.speaker != b.speaker, SpeakerRole);
    check(a.time != b.time, TimeRole);
    check(a.hasText != b.hasText, HasTextRole);
    check(!text::same(a.toolText, b.toolText), ToolTextRole);
    check(!text::same(a.reasoning, b.reasoning), ReasoningRole);
    check(a.pending != b.pending, PendingRole);
    check(a.failed != b.failed, FailedRole);
    check(a.queued != b.queued, QueuedRole);
    check(a.spinner != b.spinner, SpinnerRole);
    check(a.note != b.note, NoteRole);
    check(a.noteIsError != b.noteIsError, NoteIsErrorRole);
    check(a.toolRuns != b.toolRuns, ToolRunsRole);
    check(a.toolChips != b.toolChips, ToolChipsRole);
    check(a.toolNames != b.toolNames, ToolNamesRole);
    check(a.attachments != b.attachments, AttachmentsRole);
    check(a.usage != b.usage, UsageRole);
    check(a.actions != b.actions, ActionsRole);
    check(a.canRegenerate != b.canRegenerate, CanRegenerateRole);
    check(a.canFork != b.canFork, CanForkRole);
    return roles;
}

// Finds the smallest block of rows that differs, removes and inserts only there, then refreshes
// the surviving rows in place. With a, b, c shown and x, a, b, c arriving, the suffix is 3, the
// prefix 0, and a single row is inserted at 0, so the delegates of the others live on.
void TranscriptModel::apply(const QList<ChatMessage>& messages, const Context& context)
{
    const bool displayChanged = !sameDisplay(context, m_context);
    // Set before any row is built, because viewOf() reads the context from the member.
    m_context = context;
    const int regenerate = regenerateIndex(messages);

    const int oldCount = count();
    const int newCount = static_cast<int>(messages.size());

    // Rows kept at the end (an older page goes in front of them), then rows
    // kept at the start (new messages go after them).
    int suffix = 0;
    while (suffix < oldCount && suffix < newCount
           && text::same(m_messages[oldCount - 1 - suffix].id, messages[newCount - 1 - suffix].id))
        ++suffix;
    // The bounds leave out the suffix, so no row is counted at both ends even when ids repeat.
    int prefix = 0;
    while (prefix < oldCount - suffix && prefix < newCount - suffix
           && text::same(m_messages[prefix].id, messages[prefix].id))
        ++prefix;
    const int oldMiddle = oldCount - suffix - prefix;
    const int newMiddle = newCount - suffix - prefix;
    // Replaced messages of the same side keep their rows (the history's
    // copy of a just-streamed turn takes over the optimistic rows).
    int paired = 0;
    // With a, t1, t2 shown and a, m1, m2 arriving, the prefix is 1 and both middles are 2; if the
    // kinds agree in order, both rows are paired and nothing is removed or inserted. Pairing stops
    // at the first pair of different kinds.
    while (paired < oldMiddle && paired < newMiddle
           && m_views[prefix + paired].kind == kindOf(messages[prefix + paired].role))
        ++paired;

    const int at = prefix + paired;
    if (oldMiddle > paired) {
        // With a prefix of 2, one paired row and an old middle of 3, rows 3 to 4 go. Both
        // containers are cut between the begin and end calls, as the view may ask for the count
        // and data as soon as the end call is made.
        const int last = prefix + oldMiddle - 1;
        beginRemoveRows({}, at, last);
        m_messages.erase(m_messages.begin() + at, m_messages.begin() + last + 1);
        m_views.erase(m_views.begin() + at, m_views.begin() + last + 1);
        m_rowsTouched += last - at + 1;
        endRemoveRows();
    }
    int insertedFrom = -1, insertedTo = -1;
    if (newMiddle > paired) {
        // The removal has closed the gap, so the new rows go in at the same position. With a
        // prefix of 2, one paired row and a new middle of 4, they become rows 3 to 5.
        insertedFrom = at;
        insertedTo = prefix + newMiddle - 1;
        std::vector<ChatMessage> added;
        std::vector<RowView> views;
        for (int i = insertedFrom; i <= insertedTo; ++i) {
            added.push_back(messages[i]);
            // Views are built before the insertion is announced, which keeps the time between the
            // begin and end calls short. No old view is passed, as these rows have none.
            views.push_back(viewOf(messages[i], i == regenerate));
        }
        beginInsertRows({}, insertedFrom, insertedTo);
        m_messages.insert(m_messages.begin() + at, added.begin(), added.end());
        m_views.insert(m_views.begin() + at, views.begin(), views.end());
        m_rowsTouched += insertedTo - insertedFrom + 1;
        endInsertRows();
    }

    // Every other row now stands for the message at its position.
    for (int row = 0; row < newCount; ++row) {
        // Freshly inserted rows were built from the new messages and the new context already.
        // Without an insertion both bounds are -1 and no row is skipped.
        if (row >= insertedFrom && row <= insertedTo && insertedFrom >= 0)
            continue;
        const ChatMessage& m = messages[row];
        // The same result as canRegenerate in viewOf(), worked out without building a view. It
        // catches a row whose message is unchanged but which gains or loses the offer.
        const bool offersRegenerate = row == regenerate && !m_context.streaming;
        const bool changedMessage = !sameMessage(m_messages[row], m);
        if (!changedMessage && !displayChanged && offersRegenerate == m_views[row].canRegenerate)
            continue;
        // After a change of the context no part of the old view may be reused, hence the negated
        // flag.
        updateRow(row, m, row == regenerate, !displayChanged);
    }
    m_regenerate = regenerate;
    // Counted anew here; the short paths adjust the sum by differences instead.
    m_signature = 0;
    for (const ChatMessage& m : m_messages)
        m_signature += lengthOf(m);
    if (newCount != oldCount)
        emit countChanged();
}

// Replaces one row's message and announces just the roles that look different. The new view must
// be built first, since it may borrow from the old message that is overwritten further down.
void TranscriptModel::updateRow(int row, const ChatMessage& m, bool regenerateCandidate, bool keepUnchanged)
{
    RowView view = keepUnchanged ? viewOf(m, regenerateCandidate, &m_views[row], &m_messages[row])
                                 : viewOf(m, regenerateCandidate);
    QList<int> roles = changedRoles(m_views[row], view);
    // The row's own text stays when it reads the same (so that the
    // controller's text, which may grow, is not shared).
    ChatMessage& shown = m_messages[row];
    // Moved out so that the assignment of the whole message doesn't destroy it; it is put back
    // when it reads the same.
    QString text = std::move(shown.text);
    const bool sameText = text::same(text, m.text);
    shown = m;
    if (sameText)
        shown.text = std::move(text);
    else
        roles.prepend(TextRole);
    // The message is stored even when nothing visible changed, for example when only the id of a
    // tool run differs.
    if (roles.isEmpty())
        return;
    m_views[row] = std::move(view);
    ++m_rowsTouched;
    emit dataChanged(index(row), index(row), roles);
}

// The path for a reply that grows word by word. It returns true when the row is up to date, and
// false, with the row untouched, when the note doesn't fit the list: a position out of range,
// another count or another id.
bool TranscriptModel::applyRow(const QList<ChatMessage>& messages, qsizetype at)
{
    if (at < 0 || at >= count() || messages.size() != count() || !text::same(m_messages[at].id, messages[at].id))
        return false;
    // The row that offers "regenerate" moves (a reply got its first words):
    // more rows than this one change.
    if (regenerateIndex(messages) != m_regenerate)
        return false;
    const int row = static_cast<int>(at);
    const ChatMessage& m = messages[row];
    ChatMessage& shown = m_messages[row];
    // Words of a reply: the texts only grew, so their new ends are
    // appended to the row's own texts (neither text is copied whole).
    const bool grew = std::exchange(m_pendingGrew, false) && m.text.size() >= shown.text.size()
        && m.reasoning.size() >= shown.reasoning.size();
    if (!grew && sameMessage(shown, m))
        return true;
    // This has to happen before the texts are taken over, while the row still has its old length.
    m_signature += lengthOf(m) - lengthOf(shown);
    // Most frames of a reply add words (or reasoning) and nothing else:
    // those roles change, the rest of the row stays as it is.
    const bool textSame = grew ? shown.text.size() == m.text.size() : text::same(shown.text, m.text);
    const bool sameReasoning = grew ? shown.reasoning.size() == m.reasoning.size()
                                    : text::same(shown.reasoning, m.reasoning);
    // With "Hel" in the row and "Hello" arriving, only "lo" is appended. If both strings already
    // share one buffer, a plain assignment is cheaper, as appending would first make a copy of it.
    const auto take = [grew](QString& own, const QString& now) {
        if (grew && own.constData() != now.constData())
            own.append(QStringView(now).sliced(own.size()));
        else
            own = now;
    };
    if (!textSame)
        take(shown.text, m.text);
    if (!sameReasoning)
        take(shown.reasoning, m.reasoning);
    // Grown words change nothing else of the message (the controller says
    // so): only another change compares the rest.
    if (!grew && !sameMessage(shown, m, true)) {
        updateRow(row, m, row == m_regenerate, true);
        return true;
    }
    RowView& v = m_views[row];
    // viewOf() gives system and tool rows no reasoning, spinner or actions, so a change there must
    // not switch them on.
    const bool kinded = v.kind != QLatin1String("system") && v.kind != QLatin1String("tool");
    bool spinnerChanged = false, actionsChanged = false;
    const bool reasoningChanged = !sameReasoning && kinded;
    bool hasTextChanged = false;
    if (!textSame) {
        hasTextChanged = std::exchange(v.hasText, !m.text.isEmpty()) != v.hasText;
        if (v.kind == QLatin1String("tool"))
            v.toolText = m.text;
        // These are the rules of viewOf() again, and the two places must change together: text
        // ends the spinner, but actions wait until the message is no longer pending.
        const bool spinner = kinded && m.pending && m.text.isEmpty();
        const bool actions = kinded && !m.text.isEmpty() && !m.pending;
        spinnerChanged = std::exchange(v.spinner, spinner) != spinner;
        actionsChanged = std::exchange(v.actions, actions) != actions;
    }
    if (reasoningChanged)
        v.reasoning = m.reasoning;
    // Reasoning that changed on a system or tool row is stored with the message but isn't shown,
    // so nothing is announced.
    if (textSame && !reasoningChanged)
        return true;
    ++m_rowsTouched;
    // The common case, a few more words, without making a list.
    static const QList<int> kText{TextRole};
    if (!textSame && !spinnerChanged && !actionsChanged && !reasoningChanged && !hasTextChanged
        && v.kind != QLatin1String("tool")) {
        const QModelIndex at = index(row);
        emit dataChanged(at, at, kText);
        return true;
    }
    // Tool rows with a new text come here too, because they show it under two roles.
    QList<int> roles;
    if (!textSame)
        roles << TextRole;
    if (hasTextChanged)
        roles << HasTextRole;
    if (!textSame && v.kind == QLatin1String("tool"))
        roles << ToolTextRole;
    if (spinnerChanged)
        roles << SpinnerRole;
    if (actionsChanged)
        roles << ActionsRole;
    if (reasoningChanged)
        roles << ReasoningRole;
    emit dataChanged(index(row), index(row), roles);
    return true;
}

// Puts an older page in front without comparing the rows behind it. With 20 rows and 10 added, the
// list must hold 30 messages and the one at position 10 must be the old first row; otherwise it
// returns false and changes nothing.
bool TranscriptModel::applyPrepended(const QList<ChatMessage>& messages, qsizetype added)
{
    const int oldCount = count();
    if (added <= 0 || messages.size() != oldCount + added
        || (oldCount > 0 && !text::same(m_messages.front().id, messages[added].id)))
        return false;
    const int regenerate = regenerateIndex(messages);
    // Without a reply on screen the page may bring the one that offers "regenerate".
    if (regenerate != (m_regenerate < 0 ? -1 : m_regenerate + static_cast<int>(added)))
        return false;
    const int last = static_cast<int>(added) - 1;
    std::vector<RowView> views;
    views.reserve(added);
    for (int i = 0; i <= last; ++i) {
        views.push_back(viewOf(messages[i], false));
        m_signature += lengthOf(messages[i]);
    }
    beginInsertRows({}, 0, last);
    m_messages.insert(m_messages.begin(), messages.cbegin(), messages.cbegin() + added);
    m_views.insert(m_views.begin(), std::make_move_iterator(views.begin()), std::make_move_iterator(views.end()));
    // Counted before the end call, as in apply(), so that whoever reacts to the insertion sees the
    // new number.
    m_rowsTouched += added;
    endInsertRows();
    m_regenerate = regenerate;
    emit countChanged();
    return true;
}

// The pointer leads into the model's own storage, so it must not be kept across a sync(), which
// may move or replace the message. messageById() returns a copy that may be kept.
const ChatMessage* TranscriptModel::messageAt(int row) const
{
    return row >= 0 && row < count() ? &m_messages[row] : nullptr;
}

std::optional<ChatMessage> TranscriptModel::messageById(const QString& id) const
{
    const int row = rowOf(id);
    return row < 0 ? std::nullopt : std::optional<ChatMessage>(m_messages[row]);
}

int TranscriptModel::rowOf(const QString& messageId) const
{
    // Searched from the end, where recent messages are found quickly; if an id occurs twice, the
    // later row wins.
    for (int row = count() - 1; row >= 0; --row) {
        if (m_messages[row].id == messageId)
            return row;
    }
    return -1;
}

QString TranscriptModel::messageIdAt(int row) const
{
    // A row out of range gives an empty string, the same as a message that has no id.
    const ChatMessage* m = messageAt(row);
    return m ? m->id : QString();
}

int TranscriptModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children, so a valid parent has to report 0.
    return parent.isValid() ? 0 : count();
}

QVariant TranscriptModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    // Display values are ready-made, so reading a role never formats anything, however often the
    // view scrolls over a row.
    const RowView& v = m_views[index.row()];
    switch (role) {
    case MessageIdRole: return v.id;
    case RoleRole: return v.role;
    case KindRole: return v.kind;
    case UserSideRole: return v.userSide;
    case SpeakerRole: return v.speaker;
    case TimeRole: return v.time;
    // Read from the message itself, so a growing reply isn't kept a second time in the view
    // struct.
    case TextRole: return m_messages[index.row()].text;
    case ReasoningRole: return v.reasoning;
    case PendingRole: return v.pending;
    case FailedRole: return v.failed;
    case QueuedRole: return v.queued;
    case SpinnerRole: return v.spinner;
    case NoteRole: return v.note;
    case NoteIsErrorRole: return v.noteIsError;
    case ToolRunsRole: return v.toolRuns;
    case ToolChipsRole: return v.toolChips;
    case ToolNamesRole: return v.toolNames;
    case AttachmentsRole: return v.attachments;
    case UsageRole: return v.usage;
    case ActionsRole: return v.actions;
    case CanRegenerateRole: return v.canRegenerate;
    case CanForkRole: return v.canFork;
    case HasTextRole: return v.hasText;
    case ToolTextRole: return v.toolText;
    default: return {};
    }
}

// The QML delegates find the values by these names, so a name changed here must be changed there
// too. A role that is missing can't be bound by name, even if data() answers it.
QHash<int, QByteArray> TranscriptModel::roleNames() const
{
    return {{MessageIdRole, "messageId"},   {RoleRole, "role"},
            {KindRole, "kind"},             {UserSideRole, "userSide"},
            {SpeakerRole, "speaker"},       {TimeRole, "time"},
            {TextRole, "text"},             {ReasoningRole, "reasoning"},
            {PendingRole, "pending"},       {FailedRole, "failed"},
            {QueuedRole, "queued"},         {SpinnerRole, "spinner"},
            {NoteRole, "note"},             {NoteIsErrorRole, "noteIsError"},
            {ToolRunsRole, "toolRuns"},     {ToolChipsRole, "toolChips"},
            {ToolNamesRole, "toolNames"},
            {AttachmentsRole, "attachments"}, {UsageRole, "usage"},
            {ActionsRole, "actions"},       {CanRegenerateRole, "canRegenerate"},
            {CanForkRole, "canFork"},       {HasTextRole, "hasText"},
            {ToolTextRole, "toolText"}};
}
