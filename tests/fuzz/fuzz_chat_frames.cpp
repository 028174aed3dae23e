// Chat frames from the socket through the client: each line of the input is
// one text frame, decoded as the chat connection decodes it, read by the chat
// protocol, and applied as the controller applies it (tool runs, texts, the
// shown error). The connection reads every frame as the protocol reads the
// same text parsed by Qt (the words of a reply take a reader of their own),
// the protocol's answers stay consistent with its state, and the error text
// shown never carries a token.
#include "data/api_error.h"
#include "data/chat_connection.h"
#include "data/chat_protocol.h"
#include "data/models.h"
#include "fuzz_support.h"

#include <QJsonDocument>
#include <QSet>

#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    ChatProtocol protocol;
    QList<ToolRun> runs;
    QSet<QString> tracked;
    QString reply;
    for (const QByteArray& line : input.split('\n')) {
        const QString text = QString::fromUtf8(line);
        const ChatEvent event = LiveChatConnection::decodeFrame(text);
        // Qt's reading: the document when it holds an object, else the one
        // value (none: no JSON).
        std::optional<QJsonValue> value;
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        if (document.isObject())
            value = document.object();
        else
            try {
                value = json::parseAny(text.toUtf8());
            } catch (const json::DecodeError&) {
            }
        fuzz::require(event.isError() == !value, "a frame is JSON to the connection as to Qt");
        if (!value)
            continue;
        const QJsonObject frame = value->isObject() ? value->toObject() : QJsonObject();
        fuzz::require(event.frame == ChatProtocol::decode(frame), "the connection reads a frame as the protocol does");
        // Follow-up ids named by a frame are sometimes ours.
        const QJsonValue pending = frame.value(QLatin1String("client_pending_id"));
        if (pending.isString() && (line.size() & 1)) {
            protocol.trackSteer(pending.toString());
            tracked.insert(pending.toString());
        }

        const ChatFrameEffect effect = protocol.handle(frame);
        if (effect.approvalRequired)
            fuzz::require(effect.finished && protocol.phase() == TurnPhase::awaitingApproval,
                          "an approval ends the stream and waits for the answer");
        if (effect.finished && effect.refresh)
            fuzz::require(protocol.phase() == TurnPhase::idle && !protocol.turnId(),
                          "a finished turn leaves no running turn behind");
        fuzz::require(protocol.steers().size() == size_t(tracked.size()), "one entry per tracked follow-up");

        const QString type = frame.value(QLatin1String("type")).toString();
        if (type == QLatin1String("tool_call_chunk") || type == QLatin1String("tool_result")) {
            const qsizetype before = runs.size();
            applyToolFrame(runs, ChatProtocol::decode(frame));
            fuzz::require(runs.size() == before || runs.size() == before + 1, "a tool frame adds at most one run");
        }
        if (type == QLatin1String("token"))
            reply += models::textOf(frame.value(QLatin1String("content")));
        if (type == QLatin1String("error")) {
            const QString shown = safeStreamError(frame.value(QLatin1String("message")));
            fuzz::require(!shown.isEmpty() && shown.size() <= 500, "the shown error is bounded");
            fuzz::require(!shown.contains(QLatin1String("token=")) && !shown.contains(QLatin1String("Bearer ")),
                          "the shown error carries no token");
        }
        if (effect.finished)
            protocol.setPhase(protocol.phase() == TurnPhase::awaitingApproval ? TurnPhase::awaitingApproval
                                                                              : TurnPhase::idle);
    }
    const QString steerId = QString::fromUtf8(input.left(40));
    const json::Ordered steer = ChatProtocol::steerTurn(steerId, protocol.turnId(), reply, steerId);
    fuzz::require(!steer.toJson().isEmpty(), "the follow-up frame is written");
    protocol.reset();
    fuzz::require(protocol.steers().empty() && protocol.phase() == TurnPhase::idle, "reset clears the state");
    return 0;
}
