// AppController's turns: sending a turn on a fresh chat connection, following
// its stream frame by frame, ending it, stopping it, answering approval
// requests over the resume stream and sending follow-up messages into a
// running turn.
#include "state/app_controller.h"
#include "state/completion.h"

#include "core/detached.h"
#include "core/signal_wait.h"
#include "core/still_wanted.h"
#include "core/text.h"
#include "data/api_error.h"
#include "data/chat_connection.h"
#include "data/stream_stop.h"

#include <QDateTime>
#include <QSet>
#include <QTimer>

#include <chrono>

namespace {

// Reads the bytes as Latin-1, which fits the ASCII keys and type names below. The Chinese texts
// use QStringLiteral instead, since fromLatin1 would turn each of their UTF-8 bytes into a
// character of its own.
QString lit(const char* s)
{
    return QString::fromLatin1(s);
}

const QString kSteerRejectedText = QStringLiteral("追加消息未被接受，原文已保留。");
// The text promises a sync. That holds because _interrupted passes refresh as true to _finish, so
// the two belong together.
const QString kInterruptedText =
    QStringLiteral("连接已中断。已显示的内容会保留，正在自动同步服务端状态；不会重复发送。");
const QString kStopFailedText = QStringLiteral("停止请求未送达，请检查网络后重试。");

// One callable of several, for std::visit.
template <typename... F>
struct overloaded : F... {
    using F::operator()...;
};
// The deduction guide lets overloaded{...} take its base types from the lambdas it is given, whose
// types cannot be written out.
template <typename... F>
overloaded(F...) -> overloaded<F...>;

// The first present (not null) value of the keys, else undefined.
QJsonValue firstPresent(const QJsonObject& o, std::initializer_list<const char*> keys)
{
    // The order of the keys is their priority: with {"path", "workspace_path"} the second is read
    // only when the first is missing or null.
    for (const char* key : keys) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!models::isAbsent(v))
            return v;
    }
    return QJsonValue(QJsonValue::Undefined);
}

// The content block of one upload descriptor.
json::Ordered attachmentBlock(const QJsonObject& descriptor)
{
    const QString mediaType = models::anyText(descriptor.value(QLatin1String("media_type")));
    const json::Ordered path(firstPresent(descriptor, {"path", "workspace_path"}));
    const json::Ordered address(firstPresent(descriptor, {"access_url", "url"}));
    const json::Ordered filename(descriptor.value(QLatin1String("filename")));
    // The test is case-sensitive on the prefix: "image/png" gives an image block with a source,
    // while "application/pdf" or an empty media type gives the plain file block, which carries no
    // address.
    if (mediaType.startsWith(QLatin1String("image/"))) {
        return json::Ordered::object({{lit("type"), lit("image")},
                                      {lit("source"), json::Ordered::object({{lit("type"), lit("url")},
                                                                             {lit("url"), address},
                                                                             {lit("media_type"), mediaType}})},
                                      {lit("preview_url"), address},
                                      {lit("workspace_path"), path},
                                      {lit("filename"), filename}});
    }
    return json::Ordered::object({{lit("type"), lit("file")},
                                  {lit("filename"), filename},
                                  {lit("media_type"), mediaType},
                                  {lit("workspace_path"), path}});
}

// True when the server took no decision: an answer with an error status, or
// a request that never reached it.
bool notTakenByServer(const std::exception_ptr& failure)
{
    // Rethrowing is the way to learn the type behind an exception_ptr. False is the cautious
    // answer: _followResume then leaves the approval request out of the queue and lets the
    // reloaded history decide.
    try {
        std::rethrow_exception(failure);
    } catch (const AppError& error) {
        return error.status().has_value();
    } catch (const RequestNotSent&) {
        return true;
    } catch (...) {
        return false;
    }
}

json::Ordered idList(const QList<std::pair<QString, QString>>& mounts)
{
    json::Ordered ids = json::Ordered::array();
    for (const auto& mount : mounts)
        ids.append(mount.first);
    return ids;
}

}  // namespace

// --- the chat connection ------------------------------------------------------------------

QCoro::Task<void> AppController::_disconnect()
{
    // Moving the number on makes whatever was started under the old one stale: a _listen still
    // waiting for its connection closes it on arrival, and a _followChat loop stops at its next
    // check.
    ++m_connectionSeq;
    m_historyRetryTimer->stop();
    // Both members are emptied before the first co_await, so a second call meanwhile finds nothing
    // to close, and a connection stored during the wait is not touched by this call.
    const std::shared_ptr<ChatSubscription> subscription = std::exchange(m_chatSubscription, nullptr);
    std::unique_ptr<ChatConnection> connection = std::move(m_chatConnection);
    // Read now because the controller may be gone after the awaits below; from there on only
    // locals are used.
    const std::chrono::milliseconds wait = m_api ? m_api->timing().socketClose : std::chrono::milliseconds(5000);
    // The listener applies nothing from here on; the closing (or the stop of
    // a resume request) then ends its stream.
    if (subscription)
        subscription->cancel();
    if (connection)
        co_await connection->close();
    // The wait has a limit, so a stream that does not end cannot hold up its successor for good.
    // The done flag is tested first because a stream that has already finished would not signal
    // again.
    if (subscription && !subscription->done)
        co_await signal_wait::next(subscription.get(), &Completion::finished, wait);
}

QCoro::Task<void> AppController::_listen(Epoch generation, bool subscribe)
{
    QPointer<AppController> self(this);
    co_await _disconnect();
    // The selection may have changed while the old connection closed, and m_agent is dereferenced
    // just below.
    if (!self || m_selectionEpoch != generation || !m_agent)
        co_return;
    const Epoch connection = ++m_connectionSeq;
    const QString agentId = m_agent->agentId;
    std::unique_ptr<ChatConnection> opened = co_await m_api->connect(agentId);
    if (!self || m_selectionEpoch != generation || m_connectionSeq != connection) {
        // The connection that came too late is still owned by this local alone, so it is closed
        // here, without touching the controller, which may no longer exist.
        co_await opened->close();
        co_return;
    }
    m_chatConnection = std::move(opened);
    auto subscription = std::make_shared<ChatSubscription>();
    m_chatSubscription = subscription;
    // The reader starts before the subscribe frame is sent, so it is in place for the answer. It
    // can also run at once and end the turn, which takes m_chatConnection away; hence the second
    // test of the pointer below.
    runDetached(_followChat(subscription, m_chatConnection->events(), generation, connection));
    if (subscribe && m_chatConnection) {
        const json::Ordered frame = json::Ordered::object(
            {{lit("type"), lit("subscribe")}, {lit("thread_id"), m_thread ? m_thread->threadId : QString()}});
        m_chatConnection->send(frame);
    }
}

QCoro::Task<void> AppController::_followChat(std::shared_ptr<ChatSubscription> subscription,
                                             QCoro::AsyncGenerator<ChatEvent> events, Epoch generation,
                                             Epoch connection)
{
    QPointer<AppController> self(this);
    // self comes first because m_connectionSeq is read through the controller. The lambda has to
    // be asked again after each await and after each handled frame, as both can end this
    // connection.
    const auto current = [&] { return self && !subscription->cancelled && m_connectionSeq == connection; };
    auto it = co_await events.begin();
    while (it != events.end()) {
        if (!current())
            break;
        const ChatEvent event = *it;
        // An error goes to _interrupted without an epoch test because that method makes its own.
        // _frame does not test the epoch before it applies a frame, so the test is made here.
        if (event.isError())
            _interrupted(generation);
        else if (m_selectionEpoch == generation)
            _frame(ChatProtocol::decode(event.frame), generation);
        // The frame just handled may have finished the turn: _finish starts _disconnect, which
        // cancels this subscription, and no further event may then be asked for.
        if (!current())
            break;
        co_await ++it;
    }
    // A stream that ends by itself while the turn still runs counts as an interruption. After a
    // regular end this does not apply, as _finish has cleared m_streaming and cancelled the
    // subscription.
    if (current() && m_selectionEpoch == generation && m_streaming)
        _interrupted(generation);
    // Reached after a break as well, since _disconnect may be waiting for exactly this signal and
    // would otherwise sit out its whole time limit.
    subscription->finish();
}

QCoro::Task<bool> AppController::_attachToRunningTurn(Epoch selectionEpoch)
{
    QPointer<AppController> self(this);
    QCoro::Task<void> listening = _listen(selectionEpoch, true);
    co_await std::move(listening);
    // True says that a connection is in place, not that the server still has a turn running on it.
    co_return self && m_chatConnection != nullptr;
}

// --- frames ----------------------------------------------------------------------------------

QList<qsizetype> AppController::_withClientId(const QString& clientId) const
{
    // Positions rather than pointers, because writing to m_messages can move its elements. They
    // hold until a message is added or removed. A message without a client id does not match, not
    // even for an empty clientId.
    QList<qsizetype> out;
    for (qsizetype i = 0; i < m_messages.size(); ++i)
        if (m_messages.at(i).clientId == clientId)
            out.append(i);
    return out;
}

// True means the frame is fully handled and announced, and _frame returns at once. False means
// nothing was changed, so the general way can take the same frame without adding its words twice.
bool AppController::_appendWords(const ChatFrame& frame)
{
    // Nearly every frame of a turn: words of the reply or of its reasoning.
    // They leave the turn as it is and grow the pending reply in place (the
    // general way below comes to the same, at more cost per word). Not while
    // follow-up messages are tracked: a frame may settle those.
    const TokenFrame* token = frame.as<TokenFrame>();
    const ReasoningFrame* reasoning = token ? nullptr : frame.as<ReasoningFrame>();
    if ((!token && !reasoning) || !m_protocol.steers().empty() || m_messages.isEmpty())
        return false;
    // Only the last message may grow here. If that is a user message or a reply already closed,
    // the general way decides which message the words belong to.
    ChatMessage& reply = m_messages.last();
    if (!reply.pending || reply.role != QLatin1String("assistant"))
        return false;
    if (token)
        reply.text += token->content;
    else
        reply.reasoning += reasoning->content;
    _notify(MessagesPart, {MessagesChange::Kind::Row, m_messages.size() - 1, 0, true});
    return true;
}

void AppController::_frame(const ChatFrame& frame, Epoch generation)
{
    // A frame of another conversation is not ours at all.
    if (frame.threadId && (!m_thread || *frame.threadId != m_thread->threadId))
        return;
    if (_appendWords(frame))
        return;

    NotifyBatch batch(this);
    // The state before the frame is kept to find out at the end whether anything beyond the last
    // message changed. It has to be read before apply(), which moves the phase and the turn id on.
    const qsizetype countBefore = m_messages.size();
    const TurnPhase phaseBefore = m_protocol.phase();
    const std::optional<QString> turnBefore = m_protocol.turnId();
    const ChatFrameEffect effect = m_protocol.apply(frame);

    for (const QString& id : effect.removedClientIds) {
        // Without a match the copy of the whole list is spared.
        if (_withClientId(id).isEmpty())
            continue;
        QList<ChatMessage> kept;
        kept.reserve(m_messages.size());
        for (const ChatMessage& m : std::as_const(m_messages))
            if (m.clientId != id)
                kept.append(m);
        // Positions found before this point are void now, which is why the steps below look theirs
        // up afresh.
        m_messages = kept;
    }
    for (const QString& id : effect.rejectedClientIds) {
        // A rejected message stays in the transcript, marked as failed, so its text is not lost; a
        // removed one, handled above, disappears.
        for (qsizetype i : _withClientId(id))
            m_messages[i].failed = true;
        m_error = kSteerRejectedText;
    }
    bool settledNow = false;
    if (!m_protocol.steers().empty()) {
        QSet<QString> settled;
        for (const SteerEntry& entry : m_protocol.steers())
            if (entry.settled())
                settled.insert(entry.clientPendingId);
        for (qsizetype i = 0; !settled.isEmpty() && i < m_messages.size(); ++i) {
            const ChatMessage& m = m_messages.at(i);
            // The test for queued or pending makes settledNow true only on the frame that really
            // changes a message. Otherwise an entry that stays tracked after settling would force
            // a full announcement for every later frame.
            if (m.clientId && (m.queued || m.pending) && settled.contains(*m.clientId)) {
                m_messages[i].queued = false;
                m_messages[i].pending = false;
                settledNow = true;
            }
        }
    }

    // Shared by calls and results. The runs are updated with each frame, while a label enters the
    // list of tools once: two calls labelled "search" leave one entry.
    const auto tool = [this](const auto& f) {
        ChatMessage& assistant = _ensureAssistant();
        applyToolFrame(assistant.toolRuns, f);
        if (!f.label.isEmpty() && !assistant.tools.contains(f.label))
            assistant.tools.append(f.label);
    };
    // Exact lambdas win over the generic one at the end, so a new frame type without its own
    // lambda compiles and silently changes no message.
    std::visit(overloaded{
                   [this](const TokenFrame& f) { _ensureAssistant().text += f.content; },
                   [this](const ReasoningFrame& f) { _ensureAssistant().reasoning += f.content; },
                   [&tool](const ToolCallFrame& f) { tool(f); },
                   [&tool](const ToolResultFrame& f) { tool(f); },
                   [this](const UsageFrame& f) {
                       // A frame without usage leaves the figures received earlier in place.
                       if (f.usage)
                           _ensureAssistant().usage = *f.usage;
                   },
                   [this](const AttachmentFrame& f) { _ensureAssistant().attachments.append(f.descriptor); },
                   [this](const UserFrame& f) {
                       if (f.clientId.isEmpty())
                           return;
                       // The server's echo of a user message finds the local copy by the client id
                       // given when it was sent. It confirms that copy instead of adding a second
                       // one.
                       for (qsizetype i : _withClientId(f.clientId)) {
                           ChatMessage& m = m_messages[i];
                           // An echo without content confirms the message but must not blank the
                           // text already shown.
                           if (!f.content.isEmpty())
                               m.text = f.content;
                           m.queued = false;
                           m.pending = false;
                       }
                   },
                   [this](const ErrorFrame& f) {
                       m_error = f.shown;
                       ChatMessage& assistant = _ensureAssistant();
                       assistant.failed = true;
                       // The error text fills in only for a reply without words; a partly streamed
                       // reply keeps what it has and is just marked as failed.
                       if (assistant.text.isEmpty())
                           assistant.text = f.shown;
                   },
                   // The turn's frames only move the protocol on (above).
                   [](const auto&) {},
               },
               frame.body);

    if (effect.approvalRequired) {
        const ApprovalFrame* approval = frame.as<ApprovalFrame>();
        if (approval && approval->request) {
            const QJsonObject& asked = *approval->request;
            const QString pendingId = models::anyText(asked.value(QLatin1String("pending_id")));
            bool known = false;
            // A request announced twice under one pending id is queued once. Without an id there
            // is nothing to compare, so such a request is appended each time.
            if (!pendingId.isEmpty())
                for (const QJsonObject& queued : std::as_const(m_hitlQueue))
                    if (models::anyText(queued.value(QLatin1String("pending_id"))) == pendingId)
                        known = true;
            if (!known)
                m_hitlQueue.append(asked);
            // The oldest request is the one shown: when B arrives while A waits, A stays in front
            // and B follows once A is answered.
            m_hitlPending = m_hitlQueue.first();
            _finish(generation, false);
            // The conversation list shows the turn as waiting, no longer as running.
            runDetached(refreshConversations());
        } else {
            // No request to show: the history (which carries the pending
            // request) is the only way to learn what the server waits for.
            _finish(generation, true);
        }
    } else if (effect.finished) {
        _finish(generation, effect.refresh);
        // A turn that failed keeps its transcript, but the conversation list
        // must no longer show it as running.
        if (!effect.refresh && frame.as<ErrorFrame>())
            runDetached(refreshConversations());
    }
    // The frames of a streaming reply change its one message and nothing else.
    const bool replyOnly = frame.isReplyContent() && !effect.finished && !effect.approvalRequired
        && effect.removedClientIds.isEmpty() && effect.rejectedClientIds.isEmpty() && !settledNow
        && m_messages.size() == countBefore && countBefore > 0 && m_protocol.phase() == phaseBefore
        && m_protocol.turnId() == turnBefore;
    const bool words = frame.as<TokenFrame>() || frame.as<ReasoningFrame>();
    // The short announcement covers the messages part alone, so a changed phase or turn id rules
    // it out. With 12 messages before and after, row 11 is reported; growth is claimed for words
    // only, as a tool or usage frame alters other fields of the row.
    if (replyOnly)
        _notify(MessagesPart, {MessagesChange::Kind::Row, countBefore - 1, 0, words});
    else
        _notify();
}

void AppController::_finish(Epoch generation, bool refresh)
{
    // A late end from a conversation left behind must not close the turn of the one now selected.
    if (m_selectionEpoch != generation)
        return;
    NotifyBatch batch(this);
    m_streaming = false;
    // The waiting phase survives the end of the stream, because the turn is paused for a decision
    // and not over.
    if (m_protocol.phase() != TurnPhase::awaitingApproval)
        m_protocol.setPhase(TurnPhase::idle);
    // Reads go through at() and writes through [], since [] on a shared QList copies it first.
    // Queued is left alone: a follow-up message gives that up when it settles or is echoed.
    for (qsizetype i = 0; i < m_messages.size(); ++i)
        if (m_messages.at(i).pending)
            m_messages[i].pending = false;
    // Not waited for: _finish is often called from inside the loop whose end _disconnect waits
    // for, so waiting here would block both until the time limit.
    runDetached(_disconnect());
    if (refresh) {
        // Started after _disconnect, whose first steps stop the history retry timer; in the other
        // order it could stop a retry belonging to this refresh.
        runDetached(refreshHistory());
        runDetached(refreshConversations());
    }
    _notify();
}

void AppController::_interrupted(Epoch generation)
{
    if (m_selectionEpoch != generation)
        return;
    NotifyBatch batch(this);
    m_error = kInterruptedText;
    _finish(generation, true);
    _notify();
}

// --- sending ----------------------------------------------------------------------------------

json::Ordered AppController::_userTurnFrame(const QString& clientRequestId, const QString& text,
                                            const QList<QJsonObject>& attachments) const
{
    // Without attachments the content is a plain string, otherwise a list of blocks: "hi" with one
    // PNG gives a text block and then an image block. An empty text adds no block.
    json::Ordered content(text);
    if (!attachments.isEmpty()) {
        content = json::Ordered::array();
        if (!text.isEmpty())
            content.append(json::Ordered::object({{lit("type"), lit("text")}, {lit("text"), text}}));
        for (const QJsonObject& descriptor : attachments)
            content.append(attachmentBlock(descriptor));
    }
    json::Ordered frame = json::Ordered::object({
        {lit("type"), lit("user_turn")},
        {lit("client_request_id"), clientRequestId},
        {lit("thread_id"), m_thread ? m_thread->threadId : QString()},
        {lit("session_key"), m_thread ? m_thread->sessionKey : QString()},
        {lit("text"), text},
        {lit("messages"), json::Ordered::array({json::Ordered::object({{lit("role"), lit("user")},
                                                                        {lit("content"), content}})})},
    });
    // Settings without a value are left out of the frame rather than sent empty; the conversation
    // mode below is sent in any case.
    if (m_model)
        frame.insert(lit("model"), *m_model);
    frame.insert(lit("conversation_mode"), m_conversationMode);
    if (!m_reasoningMode.isEmpty())
        frame.insert(lit("reasoning_mode"), m_reasoningMode);
    if (!m_reasoningEffort.isEmpty())
        frame.insert(lit("reasoning_effort"), m_reasoningEffort);
    if (!m_mountedKnowledgeBases.isEmpty())
        frame.insert(lit("knowledge_base_ids"), idList(m_mountedKnowledgeBases));
    if (!m_mountedSkills.isEmpty())
        frame.insert(lit("skills"), idList(m_mountedSkills));
    return frame;
}

QCoro::Task<void> AppController::send()
{
    QCoro::Task<bool> sending = _sendTurn();
    co_await std::move(sending);
}

// True means the turn's frame was handed to the connection. A follow-up, an empty draft, a stopped
// attempt and a failure all give false.
QCoro::Task<bool> AppController::_sendTurn()
{
    if (!m_agent || m_uploading || m_hitlPending)
        co_return false;
    // While a turn runs the draft becomes a follow-up message. Attachments waiting in the composer
    // are not part of it and stay where they are.
    if (m_streaming) {
        QCoro::Task<void> steering = _sendSteer();
        co_await std::move(steering);
        co_return false;
    }
    const QString trimmed = text::trim(m_draft);
    if (trimmed.isEmpty() && m_pendingAttachments.isEmpty())
        co_return false;

    QPointer<AppController> self(this);
    const Epoch generation = m_selectionEpoch;
    const Epoch attempt = ++m_sendSeq;
    // Until the frame is out, stop() ends this attempt by moving m_sendSeq on.
    m_connectingTurn = attempt;
    // Clears the mark on every way out of the coroutine, exceptions included, but only while it
    // still carries this attempt's number: a newer attempt may have set its own.
    struct ConnectingMark {
        QPointer<AppController> owner;
        Epoch attempt;
        ~ConnectingMark()
        {
            if (owner && owner->m_connectingTurn == attempt)
                owner->m_connectingTurn.reset();
        }
    } connecting{self, attempt};
    const auto stopped = [&] { return m_sendSeq != attempt; };
    ++m_historySeq;   // a history page still loading must not replace the optimistic transcript
    m_error.reset();
    m_notice.reset();
    // Set before the first co_await, so a second send during the connecting takes the follow-up
    // path instead of starting another turn.
    m_streaming = true;
    m_busy = false;
    m_hitlPending.reset();
    m_hitlQueue.clear();
    m_protocol.setPhase(TurnPhase::sending);

    const QList<QJsonObject> attachments = m_pendingAttachments;
    // The same id goes into the frame as client_request_id and into the local message as its
    // client id, which is how the echo in _frame finds the message.
    const QString requestId = newClientRequestId();
    ChatMessage user(_id(), lit("user"));
    user.text = trimmed;
    user.attachments = attachments;
    user.clientId = requestId;
    user.createdAt = QDateTime::currentDateTime();
    const QString userId = user.id;
    m_messages.append(user);
    _ensureAssistant();
    m_draft.clear();
    m_pendingAttachments = {};
    m_drafts.insert(draftKey(), QString());
    _notify();

    try {
        if (!m_thread) {
            const QString agentId = m_agent->agentId;
            Conversation created = co_await m_api->createThread(agentId);
            // Every await needs these three tests: the controller may be gone, another
            // conversation selected, or the attempt stopped. self comes first, as the others read
            // members.
            if (!self || m_selectionEpoch != generation || stopped())
                co_return false;
            m_thread = created;
        }
        QCoro::Task<void> listening = _listen(generation);
        co_await std::move(listening);
        if (!self || m_selectionEpoch != generation || stopped())
            co_return false;
        // _listen returns without an error when a newer connection overtook it. Throwing leads to
        // the handler below, which gives the text back.
        if (!m_chatConnection)
            throw StreamError("the chat connection was replaced");
        const json::Ordered frame = _userTurnFrame(requestId, trimmed, attachments);
        // Cleared just before sending: from here on the server may have the turn, so stop() must
        // send a cancel frame rather than drop the attempt locally.
        m_connectingTurn.reset();
        m_chatConnection->send(frame);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // An attempt that was stopped or left behind must not write its text into the draft of
        // whatever is shown now.
        if (!self || m_selectionEpoch != generation || stopped())
            co_return false;
        NotifyBatch batch(this);
        m_error = failureMessage(failure);
        for (qsizetype i = 0; i < m_messages.size(); ++i)
            if (m_messages.at(i).id == userId)
                m_messages[i].failed = true;
        // Nothing went out: the text and the attachments come back (under the
        // new conversation's key when it was created).
        m_draft = trimmed;
        m_pendingAttachments = attachments;
        m_drafts.insert(draftKey(), trimmed);
        _finish(generation, false);
        co_return false;
    }
    runDetached(refreshConversations());
    co_return true;
}

QCoro::Task<void> AppController::_sendSteer()
{
    const QString trimmed = text::trim(m_draft);
    // Without a thread, for instance while the first turn's conversation is still being created,
    // there is no id to address. The text stays in the draft.
    if (trimmed.isEmpty() || !m_thread)
        co_return;
    const StillWanted wanted(this, m_selectionEpoch);
    const QString id = newClientRequestId();
    // Tracked before anything is sent, so that the answering frame finds the entry. While entries
    // exist, _appendWords steps aside and each frame takes the general way, which can settle them.
    m_protocol.trackSteer(id);

    ChatMessage followUp(id, lit("user"));
    followUp.clientId = id;
    followUp.text = trimmed;
    followUp.pending = true;
    followUp.queued = true;
    m_messages.append(followUp);
    m_draft.clear();
    m_drafts.insert(draftKey(), QString());
    m_error.reset();
    _notify();

    try {
        if (!m_chatConnection) {
            // For instance while a resume streams on its own request: that
            // subscription ends here and a chat connection takes over.
            QCoro::Task<void> listening = _listen(wanted.taken());
            co_await std::move(listening);
            if (!wanted)
                co_return;
        }
        if (!m_chatConnection)
            throw StreamError("the chat connection was replaced");
        const json::Ordered frame = ChatProtocol::steerTurn(id, m_protocol.turnId(), trimmed, m_thread->threadId);
        m_chatConnection->send(frame);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!wanted)
            co_return;
        // The text stays in the transcript as a failed message and does not return to the draft,
        // unlike in _sendTurn, because the draft may hold new words by now.
        for (qsizetype i : _withClientId(id))
            m_messages[i].failed = true;
        m_error = failureMessage(failure);
        _notify();
    }
}

// --- stopping ---------------------------------------------------------------------------------

QCoro::Task<void> AppController::stop()
{
    // All three must hold, as the mark alone does not show that the turn is still unsent. With
    // attempt 7 connecting, m_sendSeq becomes 8, so _sendTurn finds itself stopped after its await
    // and returns before sending.
    if (m_connectingTurn && m_streaming && m_protocol.phase() == TurnPhase::sending) {
        // The server has not received the turn: nothing to cancel there. The
        // attempt ends here; the message stays as written, without a reply.
        ++m_sendSeq;
        m_connectingTurn.reset();
        NotifyBatch batch(this);
        if (!m_messages.isEmpty()) {
            // A reference into the list, void once removeLast() has run. Only an untouched reply
            // placeholder is removed; one with text or reasoning stays.
            const ChatMessage& last = m_messages.last();
            if (last.role == QLatin1String("assistant") && last.pending && last.text.isEmpty()
                && last.reasoning.isEmpty())
                m_messages.removeLast();
        }
        _finish(m_selectionEpoch, false);
        co_return;
    }
    if (!m_thread || !m_agent)
        co_return;
    const StillWanted wanted(this, m_selectionEpoch);
    const QString agentId = m_agent->agentId;
    const json::Ordered frame =
        json::Ordered::object({{lit("type"), lit("cancel")}, {lit("thread_id"), m_thread->threadId}});
    try {
        if (m_chatConnection) {
            m_chatConnection->send(frame);
        } else {
            // With no chat connection, as while an approval's answer streams on its own request, a
            // connection is opened just to carry the cancel frame and closed again.
            std::unique_ptr<ChatConnection> temporary = co_await m_api->connect(agentId);
            temporary->send(frame);
            co_await temporary->close();
        }
        // Testing the owner's life is enough, since _finish compares the epoch itself and does
        // nothing when the selection has changed.
        if (!wanted.ownerAlive())
            co_return;
        _finish(wanted.taken(), true);
    } catch (...) {
        // The turn is not finished here: m_streaming stays set and its stream is still followed,
        // so stopping can be tried again.
        if (wanted) {
            m_error = kStopFailedText;
            _notify();
        }
    }
}

// --- approvals ----------------------------------------------------------------------------------

void AppController::_restoreAnswered(const std::optional<QJsonObject>& answered, qsizetype answeredAt)
{
    // The queue may have changed while the answer was out, so the old position is limited to its
    // present size: a request taken from place 2 goes in at 1 when one entry is left, which
    // appends it.
    if (answered)
        m_hitlQueue.insert(std::clamp<qsizetype>(answeredAt, 0, m_hitlQueue.size()), *answered);
    if (!m_hitlQueue.isEmpty())
        m_hitlPending = m_hitlQueue.first();
}

QCoro::Task<void> AppController::resume(QJsonArray decisions, QString pendingId, std::optional<QJsonObject> policy)
{
    if (!m_agent || !m_thread || m_streaming)
        co_return;
    const StillWanted wanted(this, m_selectionEpoch);
    const Epoch generation = wanted.taken();

    std::optional<QJsonObject> answered;
    qsizetype answeredAt = -1;
    if (!m_hitlQueue.isEmpty()) {
        // No id means the request in front. An id that is not in the queue leaves answeredAt at
        // -1: nothing is taken out, yet the answer is still sent.
        if (pendingId.isEmpty()) {
            answeredAt = 0;
        } else {
            for (qsizetype i = 0; i < m_hitlQueue.size(); ++i)
                if (models::anyText(m_hitlQueue.at(i).value(QLatin1String("pending_id"))) == pendingId) {
                    answeredAt = i;
                    break;
                }
        }
        // Taken out before the server has agreed, so the next request can show at once. The copy
        // and its place travel along for _restoreAnswered in case the answer does not get through.
        if (answeredAt >= 0)
            answered = m_hitlQueue.takeAt(answeredAt);
    }
    if (m_hitlQueue.isEmpty())
        m_hitlPending.reset();
    else
        m_hitlPending = m_hitlQueue.first();
    m_streaming = true;
    m_error.reset();
    _ensureAssistant();
    _notify();

    try {
        // Must come before the new subscription is stored: _disconnect cancels whatever
        // m_chatSubscription holds and would end the new stream as well.
        co_await _disconnect();
        if (!wanted)
            co_return;
        auto subscription = std::make_shared<ChatSubscription>();
        // The request and the subscription share this stop object, which lets _disconnect end a
        // stream that has no chat connection to close.
        subscription->stop = std::make_shared<StreamStop>();
        const QString agentId = m_agent->agentId;
        const QString threadId = m_thread->threadId;
        const json::Ordered decisionList{QJsonValue(decisions)};
        std::optional<json::Ordered> policyValue;
        if (policy)
            policyValue = json::Ordered(QJsonValue(*policy));
        QCoro::AsyncGenerator<QJsonObject> stream =
            m_api->resumeApproval(agentId, threadId, decisionList, pendingId, policyValue, subscription->stop);
        m_chatSubscription = subscription;
        // From here failures of the stream belong to _followResume, which is why it gets the
        // answered request and its place; the handler below covers the steps up to this point.
        runDetached(_followResume(subscription, std::move(stream), generation, answered, answeredAt));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!wanted)
            co_return;
        NotifyBatch batch(this);
        _restoreAnswered(answered, answeredAt);
        m_error = failureMessage(failure);
        _finish(generation, true);
    }
}

QCoro::Task<void> AppController::_followResume(std::shared_ptr<ChatSubscription> subscription,
                                               QCoro::AsyncGenerator<QJsonObject> events, Epoch generation,
                                               std::optional<QJsonObject> answered, qsizetype answeredAt)
{
    QPointer<AppController> self(this);
    const auto live = [&] { return self && !subscription->cancelled; };
    // Tells a request that failed outright from a stream that broke off. After a first event the
    // server has evidently taken the answer, so the request must not be offered again.
    bool delivered = false;
    std::exception_ptr failure;
    try {
        auto it = co_await events.begin();
        while (it != events.end()) {
            if (!live())
                break;
            delivered = true;
            const QJsonObject frame = *it;
            if (m_selectionEpoch == generation)
                _frame(ChatProtocol::decode(frame), generation);
            if (!live())
                break;
            co_await ++it;
        }
    } catch (...) {
        // Kept for later instead of handled here, so that the liveness test and finish() below run
        // for failed and regular ends alike.
        failure = std::current_exception();
    }
    if (live()) {
        if (failure && !delivered) {
            // The request failed before any event. When the server took no
            // decision (an error status, or the request never reached it) the
            // request is shown again with the reason. After a time-out or a
            // connection lost once made the server may have taken it, so the
            // reloaded history decides what is still waiting.
            if (m_selectionEpoch == generation) {
                NotifyBatch batch(this);
                if (notTakenByServer(failure))
                    _restoreAnswered(answered, answeredAt);
                m_error = failureMessage(failure);
                _finish(generation, true);
            }
        } else if (failure) {
            _interrupted(generation);
        } else if (m_selectionEpoch == generation && m_streaming) {
            // Unlike in _followChat, a stream that simply ends is no interruption here: no error
            // is shown, and the history is reloaded to learn how the turn stands.
            _finish(generation, true);
        }
    }
    subscription->finish();
}

