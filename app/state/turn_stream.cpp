/*
 * Runs a conversation's turn from sending to its end. send() opens a connection through _listen(),
 * whose detached listener passes each frame to apply(); resume() does the same with the event
 * stream of an approval. apply() moves the protocol on, edits the transcript and calls _finish()
 * when the turn ends or waits for an approval. Work that outlives an await is checked against the
 * selection's epoch, and chat listeners also against m_connectionSeq, so late answers change
 * nothing. Whoever starts a connection must first end the previous one, which endConnection() does
 * by cancelling its listener.
 */
#include "state/turn_stream.h"
#include "state/completion.h"
#include "state/composer.h"
#include "state/transcript.h"

#include "core/detached.h"
#include "core/signal_wait.h"
#include "core/still_wanted.h"
#include "core/text.h"
#include "data/api_error.h"
#include "data/chat_connection.h"
#include "data/stream_stop.h"
#include "state/write_outcome.h"

#include <QDateTime>
#include <QSet>
#include <QTimer>

#include <chrono>

namespace {

QString lit(const char* s)
{
    return QString::fromLatin1(s);
}

const QString kSteerRejectedText = QStringLiteral("追加消息未被接受，原文已保留。");
const QString kInterruptedText =
    QStringLiteral("连接已中断。已显示的内容会保留，正在自动同步服务端状态；不会重复发送。");
const QString kStopFailedText = QStringLiteral("停止请求未送达，请检查网络后重试。");

// Whether the assistant message holds nothing to show.
bool isBlankReply(const ChatMessage& m)
{
    // Usage counts as content too, so a reply that got only its usage is kept by _finish().
    return m.text.isEmpty() && m.reasoning.isEmpty() && m.tools.isEmpty() && m.toolRuns.isEmpty()
        && m.attachments.isEmpty() && !m.usage;
}

// One callable of several, for std::visit.
template <typename... F>
struct overloaded : F... {
    using F::operator()...;
};
template <typename... F>
overloaded(F...) -> overloaded<F...>;

// The first present (not null) value of the keys, else undefined.
QJsonValue firstPresent(const QJsonObject& o, std::initializer_list<const char*> keys)
{
    // With "path" null and "workspace_path" set to "a/b", the result is "a/b": a null doesn't hide
    // a later key.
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
    // An image carries its address, both as the source and as the preview; any other type is sent
    // as a file block with its workspace path and no address.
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

}  // namespace

TurnStream::TurnStream(StateContext& context, Transcript& transcript, Composer& composer, Links links,
                       QObject* parent)
    : QObject(parent), m_context(context), m_selection(context.selection), m_transcript(transcript),
      m_composer(composer), m_links(std::move(links))
{
}

TurnStream::~TurnStream() = default;

void TurnStream::clear()
{
    // Only the approval cards and the streaming flag go. An open connection stays, and is ended
    // separately by endConnection().
    m_hitlPending.reset();
    m_hitlQueue.clear();
    m_streaming = false;
}

void TurnStream::setStreaming(bool on, std::unique_ptr<ChatConnection> connection)
{
    m_streaming = on;
    // A null connection means "leave the present one", so the flag can change without touching the
    // socket.
    if (connection)
        m_chatConnection = std::move(connection);
    m_context.hub.notify(StateParts::TurnPart);
}

// --- the chat connection ------------------------------------------------------------------

QCoro::Task<void> TurnStream::endConnection()
{
    // Moving the number on makes current() false in a running _followChat() and makes a _listen()
    // still waiting for its socket discard it.
    ++m_connectionSeq;
    m_links.stopHistoryRetry();
    // Both members are emptied before the first await. A call that arrives during the wait finds
    // nothing to close twice, and a connection stored meanwhile is not the one closed here.
    const std::shared_ptr<ChatSubscription> subscription = std::exchange(m_chatSubscription, nullptr);
    std::unique_ptr<ChatConnection> connection = std::move(m_chatConnection);
    const std::chrono::milliseconds wait = m_context.socketClose();
    // The listener applies nothing from here on; the closing (or the stop of
    // a resume request) then ends its stream.
    if (subscription)
        subscription->cancel();
    if (connection)
        co_await connection->close();
    // The wait is bounded, so a listener that never finishes can't hold up the next connection for
    // longer than the socket's closing time.
    if (subscription && !subscription->done)
        co_await signal_wait::next(subscription.get(), &Completion::finished, wait);
}

QCoro::Task<void> TurnStream::_listen(Epoch generation, bool subscribe)
{
    const StillWanted wanted(this, m_selection.epoch, generation);
    // Two connections must not feed the transcript at once, so the old one ends before the new one
    // is requested. The selection may change during that wait, hence the check that follows.
    co_await endConnection();
    if (!wanted || !m_selection.agent)
        co_return;
    // The number names this attempt. If it is 8 and endConnection() runs while the socket opens,
    // the member becomes 9 and the new socket is closed below instead of being stored.
    const Epoch connection = ++m_connectionSeq;
    const QString agentId = m_selection.agent->agentId;
    std::unique_ptr<ChatConnection> opened = co_await m_context.api->connect(agentId);
    // `wanted` is tested first, so that m_connectionSeq is not read once the owner is gone.
    if (!wanted || m_connectionSeq != connection) {
        co_await opened->close();
        co_return;
    }
    m_chatConnection = std::move(opened);
    // The listener is in place before the subscribe frame goes out, so the frames it brings have
    // someone to take them. A listener that meets an error can end the connection again, which is
    // why the pointer is tested next.
    _follow(generation, connection);
    if (subscribe && m_chatConnection) {
        const json::Ordered frame = json::Ordered::object(
            {{lit("type"), lit("subscribe")}, {lit("thread_id"), m_selection.threadId()}});
        m_chatConnection->send(frame);
    }
}

void TurnStream::followConnection(std::unique_ptr<ChatConnection> connection)
{
    // The new number comes first, so a listener of an earlier connection stops applying its
    // frames.
    const Epoch seq = ++m_connectionSeq;
    m_chatConnection = std::move(connection);
    _follow(m_selection.epoch, seq);
}

void TurnStream::_follow(Epoch generation, Epoch connection)
{
    // The member and the coroutine share the subscription: endConnection() can cancel it and wait
    // for it, and the coroutine can still finish it after the member has been emptied.
    auto subscription = std::make_shared<ChatSubscription>();
    m_chatSubscription = subscription;
    runDetached(_followChat(subscription, m_chatConnection->events(), generation, connection));
}

QCoro::Task<void> TurnStream::_followChat(std::shared_ptr<ChatSubscription> subscription,
                                          QCoro::AsyncGenerator<ChatEvent> events, Epoch generation,
                                          Epoch connection)
{
    const StillWanted alive(this);
    // `alive` comes first because the coroutine may outlast its owner, and the later terms read
    // members. The test is repeated after each frame and each wait.
    const auto current = [&] { return alive && !subscription->cancelled && m_connectionSeq == connection; };
    auto it = co_await events.begin();
    while (it != events.end()) {
        if (!current())
            break;
        const ChatEvent& event = *it;
        // An error event ends the turn as interrupted. A frame is applied only while the selection
        // it was opened for is still the current one.
        if (event.isError())
            _interrupted(generation);
        else if (m_selection.epoch == generation)
            apply(event.frame, generation);
        // Applying a frame can finish the turn, which cancels this subscription; no further event
        // is then asked for.
        if (!current())
            break;
        co_await ++it;
    }
    // The stream ended while the turn was still marked as streaming, so no finishing frame came.
    // That is treated like a broken connection, and the history is reloaded.
    if (current() && m_selection.epoch == generation && m_streaming)
        _interrupted(generation);
    // endConnection() may be waiting for this. It touches only the shared subscription, so it
    // works even when the owner is gone.
    subscription->finish();
}

QCoro::Task<bool> TurnStream::attachToRunningTurn(Epoch selectionEpoch)
{
    // A callable set in m_attach takes over the whole attaching; otherwise a chat connection with
    // a subscribe frame is used.
    if (m_attach) {
        QCoro::Task<bool> attaching = m_attach(selectionEpoch);
        co_return co_await std::move(attaching);
    }
    const StillWanted alive(this);
    QCoro::Task<void> listening = _listen(selectionEpoch, true);
    co_await std::move(listening);
    // _listen() can return without a connection when its attempt was overtaken, so the answer
    // comes from the pointer itself.
    co_return alive && m_chatConnection != nullptr;
}

QCoro::Task<void> TurnStream::rejoin(Epoch selectionEpoch)
{
    const StillWanted wanted(this, m_selection.epoch, selectionEpoch);
    // The flag is set before the first await, so that a send during the attaching goes out as a
    // follow-up to the running turn and not as a new one.
    m_streaming = true;
    // The id is copied because the reference would not survive changes to the list during the
    // wait. It identifies the placeholder again below.
    const QString placeholder = m_transcript.ensureAssistant().id;
    // The page shows at once; the socket may take its time.
    m_context.hub.notify();
    std::exception_ptr failure;
    bool attached = false;
    try {
        QCoro::Task<bool> attaching = attachToRunningTurn(selectionEpoch);
        attached = co_await std::move(attaching);
    } catch (...) {
        failure = std::current_exception();
    }
    // After a change of selection the flag and the messages belong to someone else; once attached,
    // the listener looks after them.
    if (!wanted || attached)
        co_return;
    // Nothing streams: the flag must not block sending, and an untouched
    // placeholder goes with it.
    m_streaming = false;
    QList<ChatMessage>& messages = m_transcript.messages();
    // A placeholder that received text in the meantime, or is no longer the last message, stays.
    if (!messages.isEmpty() && messages.last().id == placeholder && messages.last().text.isEmpty()
        && messages.last().pending)
        messages.removeLast();
    if (failure)
        m_context.status.error = failureMessage(failure);
}

// --- frames ----------------------------------------------------------------------------------

void TurnStream::apply(const ChatFrame& frame, Epoch generation)
{
    // A frame of another conversation is not ours at all.
    if (frame.threadId && (!m_selection.thread || *frame.threadId != m_selection.thread->threadId))
        return;

    ChangeHub::Batch batch(m_context.hub);
    // These three values are taken before the protocol moves on. The end of the function compares
    // them with the new state to tell whether one row changed or more.
    const qsizetype countBefore = m_transcript.messages().size();
    const TurnPhase phaseBefore = m_protocol.phase();
    const std::optional<QString> turnBefore = m_protocol.turnId();
    const ChatFrameEffect effect = m_protocol.apply(frame);

    for (const QString& id : effect.removedClientIds) {
        // Without a matching message the list isn't rebuilt, which spares a copy of the whole
        // conversation.
        if (m_transcript.withClientId(id).isEmpty())
            continue;
        QList<ChatMessage> kept;
        kept.reserve(m_transcript.messages().size());
        for (const ChatMessage& m : std::as_const(m_transcript.messages()))
            if (m.clientId != id)
                kept.append(m);
        m_transcript.messages() = kept;
    }
    for (const QString& id : effect.rejectedClientIds) {
        // The flag is set in place, so the positions found stay valid. A rejected follow-up
        // remains visible as failed instead of disappearing.
        for (qsizetype i : m_transcript.withClientId(id))
            m_transcript.messages()[i].failed = true;
        m_context.status.error = kSteerRejectedText;
    }
    bool settledNow = false;
    // The settled ids are collected first, so one pass over the messages serves them all. Only
    // messages still queued or pending count as changed, so a steer settled earlier doesn't force
    // a full announcement at each later frame.
    if (!m_protocol.steers().empty()) {
        QSet<QString> settled;
        for (const SteerEntry& entry : m_protocol.steers())
            if (entry.settled())
                settled.insert(entry.clientPendingId);
        for (qsizetype i = 0; !settled.isEmpty() && i < m_transcript.messages().size(); ++i) {
            const ChatMessage& m = m_transcript.messages().at(i);
            if (m.clientId && (m.queued || m.pending) && settled.contains(*m.clientId)) {
                m_transcript.messages()[i].queued = false;
                m_transcript.messages()[i].pending = false;
                settledNow = true;
            }
        }
    }

    // Calls and results share this path: the frame updates the reply's tool runs, and its label is
    // listed once however many frames carry it.
    const auto tool = [this](const auto& f) {
        ChatMessage& assistant = m_transcript.ensureAssistant();
        applyToolFrame(assistant.toolRuns, f);
        if (!f.label.isEmpty() && !assistant.tools.contains(f.label))
            assistant.tools.append(f.label);
    };
    // A lambda that names a frame type is preferred to the generic one at the end, which takes the
    // rest. The content handlers go through ensureAssistant(), so the first piece of a reply
    // creates its message when there is none.
    std::visit(overloaded{
                   [this](const TokenFrame& f) { m_transcript.ensureAssistant().text += f.content; },
                   [this](const ReasoningFrame& f) { m_transcript.ensureAssistant().reasoning += f.content; },
                   [&tool](const ToolCallFrame& f) { tool(f); },
                   [&tool](const ToolResultFrame& f) { tool(f); },
                   [this](const UsageFrame& f) {
                       // A later usage frame replaces the earlier figures; they are not added up.
                       if (f.usage)
                           m_transcript.ensureAssistant().usage = *f.usage;
                   },
                   [this](const AttachmentFrame& f) {
                       m_transcript.ensureAssistant().attachments.append(f.descriptor);
                   },
                   [this](const UserFrame& f) {
                       if (f.clientId.isEmpty())
                           return;
                       // This finds the message shown at sending time by its client id. Non-empty
                       // content from the server replaces the local text, and the message stops
                       // waiting.
                       for (qsizetype i : m_transcript.withClientId(f.clientId)) {
                           ChatMessage& m = m_transcript.messages()[i];
                           if (!f.content.isEmpty())
                               m.text = f.content;
                           m.queued = false;
                           m.pending = false;
                       }
                   },
                   [this](const ErrorFrame& f) {
                       m_context.status.error = f.shown;
                       ChatMessage& assistant = m_transcript.ensureAssistant();
                       assistant.failed = true;
                       // Words that already arrived are kept; the error text fills only a reply
                       // that has none.
                       if (assistant.text.isEmpty())
                           assistant.text = f.shown;
                   },
                   [this](const TurnStartedFrame&) {
                       // The server has taken the turn, and names a conversation
                       // by its first message: a list read before it may have
                       // listed this one without a name.
                       if (m_context.selection.thread && m_context.selection.thread->title.isEmpty())
                           runDetached(m_links.refreshConversations());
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
            // A request seen before, for instance repeated after a reconnect, is not queued twice.
            // One without a pending_id can't be compared and is added each time.
            if (!pendingId.isEmpty())
                for (const QJsonObject& queued : std::as_const(m_hitlQueue))
                    if (models::anyText(queued.value(QLatin1String("pending_id"))) == pendingId)
                        known = true;
            if (!known)
                m_hitlQueue.append(asked);
            // The oldest request is shown first: with A waiting, a new B makes the queue A, B and
            // the card stays A until it is answered.
            m_hitlPending = m_hitlQueue.first();
            // The request is already at hand, so the history need not be reloaded. The phase the
            // protocol is in, waiting for approval, is left alone by _finish().
            _finish(generation, false);
            // The conversation list shows the turn as waiting, no longer as running.
            runDetached(m_links.refreshConversations());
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
            runDetached(m_links.refreshConversations());
    }
    // The frames of a streaming reply change its one message and nothing else.
    const bool replyOnly = frame.isReplyContent() && !effect.finished && !effect.approvalRequired
        && effect.removedClientIds.isEmpty() && effect.rejectedClientIds.isEmpty() && !settledNow
        && m_transcript.messages().size() == countBefore && countBefore > 0 && m_protocol.phase() == phaseBefore
        && m_protocol.turnId() == turnBefore;
    const bool words = frame.as<TokenFrame>() || frame.as<ReasoningFrame>();
    // With the count unchanged, the streaming reply is the last row: for 5 messages it is row 4.
    // `words` says that only text or reasoning grew. A message added, removed or settled needs the
    // full announcement.
    if (replyOnly)
        m_context.hub.notify(StateParts::MessagesPart, {MessagesChange::Kind::Row, countBefore - 1, 0, words});
    else
        m_context.hub.notify();
}

void TurnStream::_finish(Epoch generation, bool refresh)
{
    // The caller may have waited while another conversation was chosen, whose turn must not be
    // ended from here.
    if (m_selection.epoch != generation)
        return;
    ChangeHub::Batch batch(m_context.hub);
    m_streaming = false;
    // An open approval must stay recognisable after the stream has ended; any other phase returns
    // to idle.
    if (m_protocol.phase() != TurnPhase::awaitingApproval)
        m_protocol.setPhase(TurnPhase::idle);
    QList<ChatMessage>& messages = m_transcript.messages();
    // This is worked out before the loop, which clears the very flag it reads.
    const bool replyWaiting =
        !messages.isEmpty() && messages.constLast().pending && messages.constLast().role == lit("assistant");
    // Reading through at() doesn't detach a shared list, so it is copied only if some message
    // really is pending.
    for (qsizetype i = 0; i < messages.size(); ++i)
        if (messages.at(i).pending)
            messages[i].pending = false;
    // A reply that never got anything (the turn failed before it began, or
    // stopped for an approval first) leaves no empty bubble behind.
    if (replyWaiting && isBlankReply(messages.constLast())) {
        messages.removeLast();
        m_context.hub.notify(StateParts::MessagesPart);
    }
    // The callback is optional, and calling an empty one would throw.
    if (m_links.turnEnded)
        m_links.turnEnded();
    // Detached, because _finish() is often called from inside the listener whose end
    // endConnection() waits for; waiting here would hold that listener up.
    runDetached(endConnection());
    if (refresh) {
        runDetached(m_links.refreshHistory());
        runDetached(m_links.refreshConversations());
    }
    m_context.hub.notify();
}

void TurnStream::_interrupted(Epoch generation)
{
    if (m_selection.epoch != generation)
        return;
    ChangeHub::Batch batch(m_context.hub);
    m_context.status.error = kInterruptedText;
    // The refresh fetches from the server what the broken stream may have missed. The turn itself
    // is not sent again.
    _finish(generation, true);
    m_context.hub.notify();
}

// --- sending ----------------------------------------------------------------------------------

json::Ordered TurnStream::_userTurnFrame(const QString& clientRequestId, const QString& text,
                                         const QList<QJsonObject>& attachments) const
{
    // Without attachments the content is the plain text. With them it is an array: "Hi" and two
    // uploads give three blocks, and an empty text with two uploads gives two, with no empty text
    // block.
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
        {lit("thread_id"), m_selection.threadId()},
        {lit("session_key"), m_selection.thread ? m_selection.thread->sessionKey : QString()},
        {lit("text"), text},
        {lit("messages"), json::Ordered::array({json::Ordered::object({{lit("role"), lit("user")},
                                                                        {lit("content"), content}})})},
    });
    m_composer.addSettingsTo(frame);
    return frame;
}

QCoro::Task<bool> TurnStream::send()
{
    // The result is true only when a new turn's frame was handed to the connection. A follow-up to
    // a running turn also ends in false, as does each refusal.
    if (!m_selection.agent || m_composer.uploading() || m_hitlPending)
        co_return false;
    if (m_streaming) {
        QCoro::Task<void> steering = _sendSteer();
        co_await std::move(steering);
        co_return false;
    }
    const QString trimmed = text::trim(m_composer.draft());
    // Attachments alone are enough to send; blank text without any is not.
    if (trimmed.isEmpty() && m_composer.pendingAttachments().isEmpty())
        co_return false;

    // The epoch covers a change of selection; the attempt number covers stop(), which leaves the
    // selection alone. If this attempt is 4, stop() moves m_sendSeq to 5 and stopped() turns true
    // after the next wait.
    const Epoch generation = m_selection.epoch;
    const StillWanted wanted(this, m_selection.epoch);
    const Epoch attempt = ++m_sendSeq;
    // Until the frame is out, stop() ends this attempt by moving m_sendSeq on.
    m_connectingTurn = attempt;
    // Clears the mark on every way out of the coroutine. It first asks whether the owner still
    // exists, and then compares the attempt, so the mark of a later send is left in place.
    struct ConnectingMark {
        TurnStream* owner;
        StillWanted alive;
        Epoch attempt;
        ~ConnectingMark()
        {
            if (alive && owner->m_connectingTurn == attempt)
                owner->m_connectingTurn.reset();
        }
    } connecting{this, StillWanted(this), attempt};
    const auto stopped = [&] { return m_sendSeq != attempt; };
    m_transcript.nextHistoryRequest();   // a history page still loading must not replace the optimistic transcript
    m_context.status.error.reset();
    m_context.status.notice.reset();
    m_streaming = true;
    m_context.status.busy = false;
    m_hitlPending.reset();
    m_hitlQueue.clear();
    // stop() looks for this phase, together with the mark above, to tell that the server hasn't
    // received the turn yet.
    m_protocol.setPhase(TurnPhase::sending);

    // The attachments leave the composer now but stay in this local list, from which the failure
    // path gives them back.
    const QList<QJsonObject> attachments = m_composer.takeAttachments();
    // One id serves as the message's client id and as the frame's client_request_id, which lets
    // apply() find this message when a later frame names it.
    const QString requestId = newClientRequestId();
    ChatMessage user(m_transcript.newId(), lit("user"));
    user.text = trimmed;
    user.attachments = attachments;
    user.clientId = requestId;
    user.createdAt = QDateTime::currentDateTime();
    const QString userId = user.id;
    m_transcript.messages().append(user);
    // The empty reply appears together with the user's message, before any connection exists. If
    // nothing arrives, _finish() or stop() removes it.
    m_transcript.ensureAssistant();
    m_composer.setDraft(QString());
    m_context.hub.notify();

    try {
        if (!m_selection.thread) {
            const QString agentId = m_selection.agent->agentId;
            // A conversation created without its answer is listed once read back.
            QCoro::Task<Conversation> creating =
                write_outcome::readBackIfUnknown(m_context.api->createThread(agentId), m_links.refreshConversations);
            Conversation created = co_await std::move(creating);
            if (!wanted || stopped())
                co_return false;
            // The epoch is not moved by storing the new conversation, so `generation` and `wanted`
            // stay valid for the rest of this attempt.
            m_selection.thread = created;
        }
        QCoro::Task<void> listening = _listen(generation);
        co_await std::move(listening);
        if (!wanted || stopped())
            co_return false;
        // _listen() returns quietly when another connection overtook it. Throwing brings that case
        // to the same handling as a failed connection, so the text isn't lost.
        if (!m_chatConnection)
            throw StreamError("the chat connection was replaced");
        const json::Ordered frame = _userTurnFrame(requestId, trimmed, attachments);
        // The mark goes before the frame does: from here on stop() has to send a cancel instead of
        // just dropping the attempt.
        m_connectingTurn.reset();
        m_chatConnection->send(frame);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!wanted || stopped())
            co_return false;
        ChangeHub::Batch batch(m_context.hub);
        m_context.status.error = failureMessage(failure);
        // The message is looked up by id, as its position may have changed during the waits.
        for (qsizetype i = 0; i < m_transcript.messages().size(); ++i)
            if (m_transcript.messages().at(i).id == userId)
                m_transcript.messages()[i].failed = true;
        // Nothing went out: the text and the attachments come back (under the
        // new conversation's key when it was created).
        m_composer.setDraft(trimmed);
        m_composer.restoreAttachments(attachments);
        // The server got no turn, so there is no new history to fetch. This also removes the blank
        // reply and clears the streaming flag.
        _finish(generation, false);
        co_return false;
    }
    runDetached(m_links.refreshConversations());
    co_return true;
}

QCoro::Task<void> TurnStream::_sendSteer()
{
    const QString trimmed = text::trim(m_composer.draft());
    // While the conversation is still being created there is no thread to address, so the
    // follow-up isn't sent and the draft stays in the composer.
    if (trimmed.isEmpty() || !m_selection.thread)
        co_return;
    const StillWanted wanted(this, m_selection.epoch);
    const QString id = newClientRequestId();
    // The protocol must know the id before the frame goes out, so that an acceptance or rejection
    // can be matched to it.
    m_protocol.trackSteer(id);

    ChatMessage followUp(id, lit("user"));
    followUp.clientId = id;
    followUp.text = trimmed;
    // Both flags stay set until apply() sees the steer settled or a user frame carrying this
    // client id.
    followUp.pending = true;
    followUp.queued = true;
    m_transcript.messages().append(followUp);
    m_composer.setDraft(QString());
    m_context.status.error.reset();
    m_context.hub.notify();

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
        const json::Ordered frame =
            ChatProtocol::steerTurn(id, m_protocol.turnId(), trimmed, m_selection.thread->threadId);
        m_chatConnection->send(frame);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!wanted)
            co_return;
        // Unlike in send(), the draft is not refilled: the text stays in the transcript as a
        // failed message.
        for (qsizetype i : m_transcript.withClientId(id))
            m_transcript.messages()[i].failed = true;
        m_context.fail(failure);
    }
}

// --- stopping ---------------------------------------------------------------------------------

QCoro::Task<void> TurnStream::stop()
{
    // The phase and the streaming flag are tested along with the mark, so a mark alone doesn't
    // count as an unsent turn.
    if (m_connectingTurn && m_streaming && m_protocol.phase() == TurnPhase::sending) {
        // The server has not received the turn: nothing to cancel there. The
        // attempt ends here; the message stays as written, without a reply.
        ++m_sendSeq;
        m_connectingTurn.reset();
        ChangeHub::Batch batch(m_context.hub);
        if (!m_transcript.messages().isEmpty()) {
            const ChatMessage& last = m_transcript.messages().last();
            if (last.role == QLatin1String("assistant") && last.pending && last.text.isEmpty()
                && last.reasoning.isEmpty())
                m_transcript.messages().removeLast();
        }
        _finish(m_selection.epoch, false);
        co_return;
    }
    if (!m_selection.thread || !m_selection.agent)
        co_return;
    const StillWanted wanted(this, m_selection.epoch);
    // The agent and the frame are fixed before any wait, so the cancel names the turn that was
    // running even if another conversation is chosen while a socket opens.
    const QString agentId = m_selection.agent->agentId;
    const json::Ordered frame =
        json::Ordered::object({{lit("type"), lit("cancel")}, {lit("thread_id"), m_selection.thread->threadId}});
    try {
        if (m_chatConnection) {
            m_chatConnection->send(frame);
        } else {
            // A turn resumed after an approval streams on its own request and has no chat
            // connection, so the cancel gets a short-lived one.
            std::unique_ptr<ChatConnection> temporary = co_await m_context.api->connect(agentId);
            temporary->send(frame);
            co_await temporary->close();
        }
        // Only the owner is checked, because _finish() compares the epoch itself and ignores a
        // selection that has changed.
        if (!wanted.ownerAlive())
            co_return;
        // The turn ends here once the cancel is sent, without waiting for the server to confirm;
        // the reloaded history then shows how far the reply got.
        _finish(wanted.taken(), true);
    } catch (...) {
        if (wanted) {
            // The cancel didn't go out, so the turn is left running here and only the message is
            // shown.
            m_context.status.error = kStopFailedText;
            m_context.hub.notify();
        }
    }
}

// --- approvals ----------------------------------------------------------------------------------

void TurnStream::_restoreAnswered(const std::optional<QJsonObject>& answered, qsizetype answeredAt)
{
    // The position is clamped because the queue may have changed since: a request taken from
    // position 2 goes back at 1 when only one is left.
    if (answered)
        m_hitlQueue.insert(std::clamp<qsizetype>(answeredAt, 0, m_hitlQueue.size()), *answered);
    if (!m_hitlQueue.isEmpty())
        m_hitlPending = m_hitlQueue.first();
}

QCoro::Task<void> TurnStream::resume(QJsonArray decisions, QString pendingId, std::optional<QJsonObject> policy)
{
    if (!m_selection.agent || !m_selection.thread || m_streaming)
        co_return;
    const StillWanted wanted(this, m_selection.epoch);
    const Epoch generation = wanted.taken();

    std::optional<QJsonObject> answered;
    qsizetype answeredAt = -1;
    // With A, B, C queued and B answered, B is taken from position 1, the queue becomes A, C and A
    // is shown. An empty id answers the first. An id not in the queue takes nothing out, and the
    // decision is still sent.
    if (!m_hitlQueue.isEmpty()) {
        if (pendingId.isEmpty()) {
            answeredAt = 0;
        } else {
            for (qsizetype i = 0; i < m_hitlQueue.size(); ++i)
                if (models::anyText(m_hitlQueue.at(i).value(QLatin1String("pending_id"))) == pendingId) {
                    answeredAt = i;
                    break;
                }
        }
        if (answeredAt >= 0)
            answered = m_hitlQueue.takeAt(answeredAt);
    } else if (m_hitlPending
               && (pendingId.isEmpty()
                   || models::anyText(m_hitlPending->value(QLatin1String("pending_id"))) == pendingId)) {
        // The request the history reported (no live card queued): it comes
        // back as a queued one does when the decision does not reach the server.
        answered = m_hitlPending;
        answeredAt = 0;
    }
    if (m_hitlQueue.isEmpty())
        m_hitlPending.reset();
    else
        m_hitlPending = m_hitlQueue.first();
    // Set before the first await, so that a second decision arriving during it returns at the top.
    m_streaming = true;
    m_context.status.error.reset();
    m_transcript.ensureAssistant();
    m_context.hub.notify();

    try {
        co_await endConnection();
        if (!wanted)
            co_return;
        auto subscription = std::make_shared<ChatSubscription>();
        // A resume has no socket to close, so its subscription carries this stop, which is also
        // handed to the request.
        subscription->stop = std::make_shared<StreamStop>();
        const QString agentId = m_selection.agent->agentId;
        const QString threadId = m_selection.thread->threadId;
        const json::Ordered decisionList{QJsonValue(decisions)};
        std::optional<json::Ordered> policyValue;
        if (policy)
            policyValue = json::Ordered(QJsonValue(*policy));
        QCoro::AsyncGenerator<QJsonObject> stream =
            m_context.api->resumeApproval(agentId, threadId, decisionList, pendingId, policyValue,
                                          subscription->stop);
        m_chatSubscription = subscription;
        // The answered request and its position go along, because the request can still fail once
        // the stream is being read, and only the follower sees that.
        runDetached(_followResume(subscription, std::move(stream), generation, answered, answeredAt));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!wanted)
            co_return;
        ChangeHub::Batch batch(m_context.hub);
        _restoreAnswered(answered, answeredAt);
        m_context.status.error = failureMessage(failure);
        // The reload shows what the server still waits for, whatever was restored here.
        _finish(generation, true);
    }
}

QCoro::Task<void> TurnStream::_followResume(std::shared_ptr<ChatSubscription> subscription,
                                            QCoro::AsyncGenerator<QJsonObject> events, Epoch generation,
                                            std::optional<QJsonObject> answered, qsizetype answeredAt)
{
    const StillWanted alive(this);
    // There is no connection number to compare here: cancelling the subscription is how
    // endConnection() ends a resume.
    const auto live = [&] { return alive && !subscription->cancelled; };
    bool delivered = false;
    std::exception_ptr failure;
    try {
        auto it = co_await events.begin();
        while (it != events.end()) {
            if (!live())
                break;
            // One event proves that the decision reached the server, so a failure after it must
            // not bring the card back.
            delivered = true;
            const QJsonObject frame = *it;
            // With another conversation selected, the events are still read but no longer applied.
            if (m_selection.epoch == generation)
                apply(ChatProtocol::decode(frame), generation);
            if (!live())
                break;
            co_await ++it;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancelled subscription means that someone else ended or replaced this stream and now looks
    // after the turn's state.
    if (live()) {
        if (failure && !delivered) {
            // The request failed before any event. When the server took no
            // decision (an error status, or the request never reached it) the
            // request is shown again with the reason. After a time-out or a
            // connection lost once made the server may have taken it, so the
            // reloaded history decides what is still waiting.
            if (m_selection.epoch == generation) {
                ChangeHub::Batch batch(m_context.hub);
                if (!write_outcome::unknown(failure))
                    _restoreAnswered(answered, answeredAt);
                m_context.status.error = failureMessage(failure);
                _finish(generation, true);
            }
        } else if (failure) {
            // Events had arrived before the failure, so this counts as a connection lost during
            // the turn.
            _interrupted(generation);
        } else if (m_selection.epoch == generation && m_streaming) {
            // The stream ended without an error but also without a finishing frame. Unlike on a
            // chat connection this is taken as a normal end, so no error is shown.
            _finish(generation, true);
        }
    }
    // Reached on failure as well, since the exception was caught above; endConnection() may be
    // waiting for it.
    subscription->finish();
}

