// The chat-stream reader: frames → effects and turn state, the follow-up
// statuses with queue snapshots, the follow-up frame, tool frames applied to
// an assistant message's tool runs, client request ids, and the connection's
// reading of a frame's text (the words of a reply by a reader of their own)
// against the protocol's reading of Qt's parse.
#include "data/chat_connection.h"
#include "data/chat_protocol.h"
#include "data/reply_words.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

// Turns the frame text of a test row into the object that handle() and decode() take. JSON that is
// not an object comes out as an empty object, because QJsonValue::toObject() falls back to one, so
// a mistyped row can reach the protocol as a frame with no type.
QJsonObject obj(const QString& text)
{
    return json::parseAny(text.toUtf8()).toObject();
}

QString statusName(SteerStatus s)
{
    // The switch has no default, so a compiler that checks enum switches can point out a status
    // added later. A value outside the enumerators falls through to the empty string and prints as
    // "a=".
    switch (s) {
    case SteerStatus::localPending: return QStringLiteral("localPending");
    case SteerStatus::queued: return QStringLiteral("queued");
    case SteerStatus::applied: return QStringLiteral("applied");
    case SteerStatus::withdrawn: return QStringLiteral("withdrawn");
    case SteerStatus::rejected: return QStringLiteral("rejected");
    }
    return {};
}

// "a=queued,b=applied" in tracking order.
QString statuses(const ChatProtocol& p)
{
    // Ids, statuses and their order go into one string, so a single compare checks all three. With
    // no entries the result is empty.
    QStringList out;
    for (const SteerEntry& e : p.steers())
        out << e.clientPendingId + QLatin1Char('=') + statusName(e.status);
    return out.join(QLatin1Char(','));
}

QString runsText(const QList<ToolRun>& runs)
{
    // Six fields per run, parted by bars, with runs parted by semicolons: a run with no display
    // name and no output yet reads "c1|w||{"path":"a"}||ok". The arg() call with several strings
    // fills the places in one pass, so a "%1" inside a tool's output is not filled again.
    QStringList out;
    for (const ToolRun& r : runs)
        out << QStringLiteral("%1|%2|%3|%4|%5|%6")
                   .arg(r.id, r.name, r.displayName, r.input, r.output, r.isError ? "err" : "ok");
    return out.join(QLatin1Char(';'));
}

// A frame's reading for a failure message: its thread and kind.
QString described(const ChatFrame& frame)
{
    // Frames other than words show only the index of the variant's alternative, so two such frames
    // that differ in their fields alone read the same in a message.
    QString body = QString::number(frame.body.index());
    if (const TokenFrame* token = frame.as<TokenFrame>())
        body = QStringLiteral("token \"%1\"").arg(token->content);
    else if (const ReasoningFrame* reasoning = frame.as<ReasoningFrame>())
        body = QStringLiteral("reasoning \"%1\"").arg(reasoning->content);
    // "(none)" keeps a frame with no thread apart from one whose thread is the empty string.
    return QStringLiteral("thread %1, %2").arg(frame.threadId.value_or(QStringLiteral("(none)")), body);
}

// A word frame with `depth` arrays nested in an extra field.
QString deepFrame(int depth)
{
    // A depth of 2 gives "x":[[]]. The frame's own object is one level more, so deepFrame(30)
    // nests 31 levels in all.
    return QStringLiteral(R"({"type":"token","content":"a","x":%1%2})")
        .arg(QString(depth, QLatin1Char('[')), QString(depth, QLatin1Char(']')));
}

}  // namespace

// Makes TurnPhase a metatype, which the data column and QFETCH in handle() need to carry it. It
// has to stand outside the unnamed namespace and before the first use.
Q_DECLARE_METATYPE(TurnPhase)

class TestChatProtocol : public QObject {
    Q_OBJECT
private slots:
    // Every text reads as the protocol reads Qt's parse of it (an error where
    // Qt finds no JSON), whichever reader the connection took; the words of
    // a reply take their own reader unless it could read them differently.
    void framesReadAsTheProtocolReadsThem_data()
    {
        QTest::addColumn<QString>("text");
        // Tells whether reply_words::read() must give a value. False does not mean a bad frame:
        // "number thread" is sound JSON left to the other reader, while "cut short" is no JSON at
        // all.
        QTest::addColumn<bool>("words");   // taken by the reader of words
        QTest::newRow("token") << R"({"type":"token","thread_id":"th_1","turn_id":"t","content":"Hello"})" << true;
        QTest::newRow("reasoning") << R"({"type":"reasoning","thread_id":"th_1","content":"so"})" << true;
        QTest::newRow("fields in any order, no thread") << QStringLiteral(R"({"content":"你好 😀","type":"token"})")
                                                        << true;
        QTest::newRow("escapes") << "{\"type\":\"token\",\"content\":\"\\u4f60\\ud83d\\ude00\\n\\\"q\\\"\\\\\\t\\/\"}"
                                 << true;
        QTest::newRow("escaped key") << R"({"typ\u0065":"token","content":"a"})" << true;
        // A null thread and an empty one are both taken by the reader of words, but a number is
        // not (see "number thread").
        QTest::newRow("null thread") << R"({"type":"token","thread_id":null,"content":"a"})" << true;
        QTest::newRow("empty thread") << R"({"type":"token","thread_id":"","content":"a"})" << true;
        QTest::newRow("no content") << R"({"type":"token","thread_id":"th_1"})" << true;
        QTest::newRow("other fields") << R"({"type":"token","content":"a","meta":{"x":[1,2.5,{"y":null}],"z":true}})"
                                      << true;
        QTest::newRow("nesting the reader still takes") << deepFrame(30) << true;
        // With the row before, this puts the reader's limit somewhere between 30 and 40 arrays;
        // neither row fixes the exact depth.
        QTest::newRow("deeper nesting") << deepFrame(40) << false;
        // QJsonDocument refuses nesting past 1024 levels, so this row takes the test into its
        // parseAny() branch.
        QTest::newRow("far too deep") << deepFrame(2000) << false;
        QTest::newRow("lone surrogate") << R"({"type":"token","content":"\ud800x"})" << false;
        QTest::newRow("number thread") << R"({"type":"token","thread_id":7,"content":"a"})" << false;
        QTest::newRow("null content") << R"({"type":"token","content":null})" << false;
        QTest::newRow("number content") << R"({"type":"token","content":12})" << false;
        QTest::newRow("object content") << R"({"type":"token","content":{"a":1}})" << false;
        // In the three rows with a repeated key the reader of words must give nothing, and the
        // frame must then hold whichever value Qt's parse keeps.
        QTest::newRow("content twice") << R"({"type":"token","content":"a","content":"b"})" << false;
        QTest::newRow("type twice") << R"({"type":"done","type":"token","content":"a"})" << false;
        QTest::newRow("thread twice") << R"({"type":"token","thread_id":"a","thread_id":"b"})" << false;
        QTest::newRow("number type") << R"({"type":1,"content":"a"})" << false;
        QTest::newRow("another frame") << R"({"type":"turn.ended","thread_id":"th_1"})" << false;
        QTest::newRow("no type") << R"({"content":"a"})" << false;
        QTest::newRow("space first") << R"( {"type":"token","content":"a"})" << false;
        // In UTF-8 the mark becomes the three bytes EF BB BF, so the text no longer starts with a
        // brace.
        QTest::newRow("byte order mark") << QString(QChar(0xFEFF)) + R"({"type":"token","content":"a"})" << false;
        // 1e400 is beyond the largest double, about 1.8e308. Even a field the protocol has no use
        // for decides here, since Qt's parse may judge the whole text by it.
        QTest::newRow("number out of range") << R"({"type":"token","content":"a","n":1e400})" << false;
        QTest::newRow("number too small") << R"({"type":"token","content":"a","n":1e-400})" << false;
        // The smallest double above zero is about 4.94e-324, and 2e-324 is less than half of it,
        // so it rounds to zero. Nested values must be checked as strictly as those at the top.
        QTest::newRow("number too small, nested") << R"({"type":"token","content":"a","m":[{"n":-2e-324}]})"
                                                  << false;
        // 4.9e-324 rounds to the smallest double rather than to zero, so this is the near side of
        // the limit that the two rows above overstep.
        QTest::newRow("smallest number") << R"({"type":"token","content":"a","n":4.9e-324})" << true;
        // An exact zero, with nothing lost to rounding, yet the reader is expected to leave it
        // too. The frame must come out the same either way.
        QTest::newRow("zero fraction") << R"({"type":"token","content":"a","n":0.0})" << false;
        // Qt keeps a U+FEFF written as an escape first in a text and drops
        // one written as it is.
        QTest::newRow("U+FEFF first in the words") << R"({"type":"token","content":"\ufeffab"})" << false;
        // Two marks stand first, so a reading that drops one and a reading that drops both give
        // different words.
        QTest::newRow("U+FEFF first in the words, unescaped")
            << QString("{\"type\":\"reasoning\",\"content\":\"") + QChar(0xFEFF) + QChar(0xFEFF) + "ab\"}" << false;
        QTest::newRow("U+FEFF first in the thread") << R"({"type":"token","thread_id":"\ufeff7","content":"a"})"
                                                    << false;
        QTest::newRow("U+FEFF later in the words") << R"({"type":"token","content":"a\ufeffb"})" << true;
        QTest::newRow("huge integer") << R"({"type":"token","content":"a","n":123456789012345678901234567890})"
                                      << false;
        // Words of just kLongest characters are already too long for the reader, and the fields
        // around them make the text longer still.
        QTest::newRow("long word") << QStringLiteral(R"({"type":"token","content":"%1"})")
                                          .arg(QString(reply_words::kLongest, QLatin1Char('x')))
                                   << false;
        QTest::newRow("control character") << QString("{\"type\":\"token\",\"content\":\"a") + QChar(1) + "\"}"
                                           << false;
        QTest::newRow("cut short") << R"({"type":"token","content":"a")" << false;
        QTest::newRow("garbage after") << R"({"type":"token","content":"a"} x)" << false;
        QTest::newRow("trailing comma") << R"({"type":"token","content":"a",})" << false;
        // This row and the next hold JSON that is not an object. When parseAny() reads them, the
        // test decodes an empty object in their place, so decodeFrame() must report no error for
        // them.
        QTest::newRow("array") << "[1,2]" << false;
        QTest::newRow("text value") << R"("token")" << false;
        QTest::newRow("empty") << "" << false;
    }
    void framesReadAsTheProtocolReadsThem()
    {
        QFETCH(QString, text);
        QFETCH(bool, words);
        const QByteArray utf8 = text.toUtf8();
        // The reader gets a pointer and a length. The zero bytes lie past the length passed on the
        // next line, so they are no part of the frame but leave kPadding bytes of the buffer
        // behind its end.
        const QByteArray padded = utf8 + QByteArray(reply_words::kPadding, '\0');
        // Checks only which reader takes the text. What the frame holds is compared further down,
        // through decodeFrame().
        QCOMPARE(reply_words::read(padded.constData(), utf8.size()).has_value(), words);

        // Qt's reading: the document when it holds an object, else the one
        // value (none: no JSON).
        std::optional<ChatFrame> expected;
        // On a failed parse fromJson() returns a null document, for which isObject() is false, so
        // bad JSON and JSON that is not an object both go on to parseAny().
        const QJsonDocument document = QJsonDocument::fromJson(utf8);
        if (document.isObject())
            expected = ChatProtocol::decode(document.object());
        else
            try {
                // If this throws, expected stays empty, and the connection has to report an error
                // for the same text.
                const QJsonValue value = json::parseAny(utf8);
                expected = ChatProtocol::decode(value.isObject() ? value.toObject() : QJsonObject());
            } catch (const json::DecodeError&) {
            }
        const ChatEvent event = LiveChatConnection::decodeFrame(text);
        // The error flags are compared first; the frame is looked at only when there is a reading
        // to hold it against.
        QCOMPARE(event.isError(), !expected.has_value());
        if (expected)
            QVERIFY2(event.frame == *expected, qPrintable(QStringLiteral("read %1, expected %2")
                                                              .arg(described(event.frame), described(*expected))));
    }

    void handle_data()
    {
        // The effects of these frames are dropped; they only bring the protocol into the state in
        // which the row's own frame is handled.
        QTest::addColumn<QStringList>("before");   // frames handled first
        QTest::addColumn<QString>("frame");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<bool>("refresh");
        QTest::addColumn<bool>("approval");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QStringList>("rejected");
        QTest::addColumn<TurnPhase>("phase");
        QTest::addColumn<QString>("turnId");       // null: none

        // Gives the turn the id t0, so a row shows whether its frame keeps the id, replaces it or
        // clears it.
        const QStringList started{"{\"type\":\"turn.started\",\"turn_id\":\"t0\"}"};
        const QStringList none;
        // A null QString stands for no id. An empty literal would make an empty but non-null
        // string and so expect an id that is empty.
        const QString noId;

        // Without a type the frame's turn_id t1 is not taken, and the turn stays t0.
        QTest::newRow("no type") << started << "{\"turn_id\":\"t1\",\"content\":\"x\"}" << false << false << false
                                 << none << none << TurnPhase::running << "t0";
        QTest::newRow("token") << started << "{\"type\":\"token\",\"content\":\"x\"}" << false << false << false
                               << none << none << TurnPhase::running << "t0";
        QTest::newRow("turn.started") << none << "{\"type\":\"turn.started\",\"turn_id\":\"t1\"}" << false << false
                                      << false << none << none << TurnPhase::running << "t1";
        QTest::newRow("turn.started camelCase") << none << "{\"type\":\"turn.started\",\"turnId\":\"t2\"}" << false
                                                << false << false << none << none << TurnPhase::running << "t2";
        // The presence of turn_id decides, not its type: 5 is no text and is ignored, and turnId
        // is not tried after it, so t0 stays rather than t9.
        QTest::newRow("turn.started numeric id keeps the id, no fallback")
            << started << "{\"type\":\"turn.started\",\"turn_id\":5,\"turnId\":\"t9\"}" << false << false << false
            << none << none << TurnPhase::running << "t0";
        QTest::newRow("turn.started empty id keeps the id")
            << started << "{\"type\":\"turn.started\",\"turn_id\":\"\"}" << false << false << false << none << none
            << TurnPhase::running << "t0";
        QTest::newRow("turn.resumed") << none << "{\"type\":\"turn.resumed\",\"turn_id\":\"t3\"}" << false << false
                                      << false << none << none << TurnPhase::running << "t3";
        QTest::newRow("turn_status active") << none << "{\"type\":\"turn_status\",\"active\":true,\"turn_id\":\"t4\"}"
                                            << false << false << false << none << none << TurnPhase::running << "t4";
        // Unlike turn.started, this frame does not have its turnId read: the phase moves to
        // running while the turn has no id.
        QTest::newRow("turn_status active reads no camelCase id")
            << none << "{\"type\":\"turn_status\",\"active\":true,\"turnId\":\"t4\"}" << false << false << false
            << none << none << TurnPhase::running << noId;
        QTest::newRow("turn_status inactive ends like turn.ended")
            << started << "{\"type\":\"turn_status\",\"active\":false}" << true << true << false << none << none
            << TurnPhase::idle << noId;
        // Only the JSON value true counts as active. The text "true" ends the turn, with the same
        // finish, refresh and cleared id as false.
        QTest::newRow("turn_status active as text is inactive")
            << started << "{\"type\":\"turn_status\",\"active\":\"true\"}" << true << true << false << none << none
            << TurnPhase::idle << noId;
        QTest::newRow("turn.ended") << started << "{\"type\":\"turn.ended\",\"turn_id\":\"t0\"}" << true << true
                                    << false << none << none << TurnPhase::idle << noId;
        // A pause is no end: nothing is finished or refreshed, and t0 stays the turn's id while
        // approval is awaited.
        QTest::newRow("turn.ended paused") << started << "{\"type\":\"turn.ended\",\"hitl_paused\":true}" << false
                                           << false << false << none << none << TurnPhase::awaitingApproval << "t0";
        QTest::newRow("turn.ended paused as text is not paused")
            << started << "{\"type\":\"turn.ended\",\"hitl_paused\":\"true\"}" << true << true << false << none
            << none << TurnPhase::idle << noId;
        QTest::newRow("done") << started << "{\"type\":\"done\"}" << true << true << false << none << none
                              << TurnPhase::idle << noId;
        QTest::newRow("done paused") << started << "{\"type\":\"done\",\"hitl_paused\":true}" << false << false
                                     << false << none << none << TurnPhase::awaitingApproval << "t0";
        // The one row that expects approvalRequired. It also reports finished, but asks for no
        // refresh and keeps t0, unlike a turn that ends.
        QTest::newRow("hitl_required") << started << "{\"type\":\"hitl_required\",\"request\":{\"pending_id\":\"p\"}}"
                                       << true << false << true << none << none << TurnPhase::awaitingApproval << "t0";
        // An error finishes the turn and clears its id as done does, but without a refresh.
        QTest::newRow("error") << started << "{\"type\":\"error\",\"message\":\"x\"}" << true << false << false
                               << none << none << TurnPhase::idle << noId;
        // No row here calls trackSteer(), so the id must come from the frame itself and not from a
        // tracked entry.
        QTest::newRow("steer.removed untracked still reports the id")
            << started << "{\"type\":\"steer.removed\",\"client_pending_id\":\"s1\"}" << false << false << false
            << QStringList{"s1"} << none << TurnPhase::running << "t0";
        QTest::newRow("steer.rejected, camelCase id trimmed")
            << started << "{\"type\":\"steer.rejected\",\"clientPendingId\":\"  s2 \"}" << false << false << false
            << none << QStringList{"s2"} << TurnPhase::running << "t0";
        QTest::newRow("steer.removed with a blank id does nothing")
            << started << "{\"type\":\"steer.removed\",\"client_pending_id\":\"  \"}" << false << false << false
            << none << none << TurnPhase::running << "t0";
        // A number is accepted as a client id and becomes "7", whereas a numeric turn_id is
        // ignored.
        QTest::newRow("steer.removed numeric id in text form")
            << started << "{\"type\":\"steer.removed\",\"client_pending_id\":7}" << false << false << false
            << QStringList{"7"} << none << TurnPhase::running << "t0";
    }
    void handle()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, frame);
        QFETCH(bool, finished);
        QFETCH(bool, refresh);
        QFETCH(bool, approval);
        QFETCH(QStringList, removed);
        QFETCH(QStringList, rejected);
        QFETCH(TurnPhase, phase);
        QFETCH(QString, turnId);

        ChatProtocol p;
        for (const QString& f : before)
            p.handle(obj(f));
        // Only this last frame's effect is checked, while the phase and the id below are the
        // outcome of all the frames together.
        const ChatFrameEffect effect = p.handle(obj(frame));
        QCOMPARE(effect.finished, finished);
        QCOMPARE(effect.refresh, refresh);
        QCOMPARE(effect.approvalRequired, approval);
        QCOMPARE(effect.removedClientIds, removed);
        QCOMPARE(effect.rejectedClientIds, rejected);
        QCOMPARE(p.phase(), phase);
        // Turns the column's null string back into "no id", so an id wrongly left in place after a
        // turn's end fails the row.
        QCOMPARE(p.turnId(), turnId.isNull() ? std::nullopt : std::optional<QString>(turnId));
    }

    void steerStatuses_data()
    {
        QTest::addColumn<QStringList>("tracked");
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<QString>("expected");

        QTest::newRow("queued, then drained")
            << QStringList{"a"}
            << QStringList{"{\"type\":\"steer.queued\",\"client_pending_id\":\"a\"}",
                           "{\"type\":\"steer.drained\",\"client_pending_id\":\"a\"}"}
            << "a=applied";
        // None of the four was reported as queued first, so a final report must not depend on
        // that. Discarded counts as applied, removed as withdrawn, and d, with no report, stays
        // local.
        QTest::newRow("final reports also reach a local entry")
            << QStringList{"a", "b", "c", "d"}
            << QStringList{"{\"type\":\"steer.discarded\",\"client_pending_id\":\"a\"}",
                           "{\"type\":\"steer.removed\",\"client_pending_id\":\"b\"}",
                           "{\"type\":\"steer.rejected\",\"client_pending_id\":\"c\"}"}
            << "a=applied,b=withdrawn,c=rejected,d=localPending";
        // No status is final for the protocol: drained makes a applied, and the later queued
        // report sets it back.
        QTest::newRow("a later frame sets a settled status again")
            << QStringList{"a"}
            << QStringList{"{\"type\":\"steer.drained\",\"client_pending_id\":\"a\"}",
                           "{\"type\":\"steer.queued\",\"clientPendingId\":\"a\"}"}
            << "a=queued";
        QTest::newRow("untracked ids change nothing")
            << QStringList{"a"} << QStringList{"{\"type\":\"steer.queued\",\"client_pending_id\":\"zz\"}"}
            << "a=localPending";
        // Before the snapshot b is queued, a and c are local. The snapshot lists a, which becomes
        // queued; b is missing and so applied; c was not queued yet and stays. The untracked id,
        // the text item and the blank id add no entries.
        QTest::newRow("snapshot: listed queued, missing queued applied, missing local stays")
            << QStringList{"a", "b", "c"}
            << QStringList{"{\"type\":\"steer.queued\",\"client_pending_id\":\"b\"}",
                           "{\"type\":\"steer.queue_snapshot\",\"items\":[{\"client_pending_id\":\"a\"},"
                           "{\"clientPendingId\":\" zz \"},\"junk\",{\"client_pending_id\":\"\"}]}"}
            << "a=queued,b=applied,c=localPending";
        QTest::newRow("snapshot under queue")
            << QStringList{"a"}
            << QStringList{"{\"type\":\"steer.queue_snapshot\",\"queue\":[{\"client_pending_id\":\"a\"}]}"}
            << "a=queued";
        QTest::newRow("snapshot under pending")
            << QStringList{"a"}
            << QStringList{"{\"type\":\"steer.queue_snapshot\",\"pending\":[{\"client_pending_id\":\"a\"}]}"}
            << "a=queued";
        // The object under items is not passed over in favour of the empty queue list. If it were,
        // a would count as missing from the snapshot and become applied.
        QTest::newRow("snapshot whose list is not a list changes nothing")
            << QStringList{"a"}
            << QStringList{"{\"type\":\"steer.queued\",\"client_pending_id\":\"a\"}",
                           "{\"type\":\"steer.queue_snapshot\",\"items\":{\"client_pending_id\":\"b\"},"
                           "\"queue\":[]}"}
            << "a=queued";
        // An empty list is still a snapshot: a was queued and becomes applied, while b, still
        // local, is left alone.
        QTest::newRow("empty snapshot applies every queued entry")
            << QStringList{"a", "b"}
            << QStringList{"{\"type\":\"steer.queued\",\"client_pending_id\":\"a\"}",
                           "{\"type\":\"steer.queue_snapshot\",\"items\":[]}"}
            << "a=applied,b=localPending";
    }
    void steerStatuses()
    {
        QFETCH(QStringList, tracked);
        QFETCH(QStringList, frames);
        QFETCH(QString, expected);
        ChatProtocol p;
        // Tracking comes first, because a report for an untracked id creates no entry.
        for (const QString& id : tracked)
            p.trackSteer(id);
        for (const QString& f : frames)
            p.handle(obj(f));
        QCOMPARE(statuses(p), expected);
    }

    void trackingAndReset()
    {
        ChatProtocol p;
        // The reference is held while a second entry is added, so entries have to keep their
        // address as the store grows. A store that moves them would leave it dangling.
        SteerEntry& a = p.trackSteer(QStringLiteral("a"));
        p.trackSteer(QStringLiteral("b"));
        p.handle(obj("{\"type\":\"steer.queued\",\"client_pending_id\":\"a\"}"));
        QCOMPARE(a.status, SteerStatus::queued);   // changed in place
        // Tracking an id again keeps its place and starts it over.
        QCOMPARE(&p.trackSteer(QStringLiteral("a")), &a);
        QCOMPARE(statuses(p), QStringLiteral("a=localPending,b=localPending"));
        QVERIFY(p.steer(QStringLiteral("b")));
        QVERIFY(!p.steer(QStringLiteral("c")));

        // Gives reset() an id and a running phase to clear; without it those two checks would pass
        // on untouched values.
        p.handle(obj("{\"type\":\"turn.started\",\"turn_id\":\"t\"}"));
        // The reference a refers to an entry that is gone after this and must not be used again.
        p.reset();
        QVERIFY(p.steers().empty());
        QVERIFY(!p.steer(QStringLiteral("a")));
        QVERIFY(!p.turnId());
        QCOMPARE(p.phase(), TurnPhase::idle);
        // A report for an id from before the reset is only reported.
        const ChatFrameEffect e = p.handle(obj("{\"type\":\"steer.rejected\",\"client_pending_id\":\"a\"}"));
        // The id still reaches the caller through the effect, while the next check makes sure that
        // the report brings no entry back.
        QCOMPARE(e.rejectedClientIds, QStringList{"a"});
        QVERIFY(p.steers().empty());
    }

    void steerTurnFrame_data()
    {
        QTest::addColumn<QString>("turnId");
        QTest::addColumn<QString>("expected");
        QTest::newRow("with the running turn")
            << "turn_1"
            << "{\"type\":\"user_turn\",\"thread_id\":\"th\",\"delivery\":\"auto\",\"expected_turn_id\":\"turn_1\","
               "\"client_pending_id\":\"cp\",\"text\":\"再看看\",\"messages\":[{\"role\":\"user\",\"content\":\"再看看\"}]}";
        // With no known turn the expected_turn_id key is left out altogether, not sent as null.
        QTest::newRow("turn not known")
            << QString()
            << "{\"type\":\"user_turn\",\"thread_id\":\"th\",\"delivery\":\"auto\",\"client_pending_id\":\"cp\","
               "\"text\":\"再看看\",\"messages\":[{\"role\":\"user\",\"content\":\"再看看\"}]}";
    }
    void steerTurnFrame()
    {
        QFETCH(QString, turnId);
        QFETCH(QString, expected);
        const json::Ordered frame = ChatProtocol::steerTurn(
            QStringLiteral("cp"), turnId.isNull() ? std::nullopt : std::optional<QString>(turnId),
            QStringLiteral("再看看"), QStringLiteral("th"));
        // Compares the exact text, so key order and spacing count. A QJsonObject would put its
        // keys in sorted order, which is why the frame is a json::Ordered.
        QCOMPARE(QString::fromUtf8(frame.toJson()), expected);
    }

    void toolFrames_data()
    {
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<QString>("runs");   // id|name|display|input|output|err

        // The second input is the whole text so far, not a piece to append: {"q gives way to
        // {"q":1}. The second chunk has no display name, and the first one's is kept.
        QTest::newRow("chunks create the run, each input replaces the last")
            << QStringList{"{\"type\":\"tool_call_chunk\",\"id\":\"c1\",\"name\":\"search\",\"display_name\":\"检索\",\"input\":\"{\\\"q\"}",
                           "{\"type\":\"tool_call_chunk\",\"id\":\"c1\",\"name\":\"search\",\"input\":\"{\\\"q\\\":1}\"}"}
            << "c1|search|检索|{\"q\":1}||ok";
        QTest::newRow("object input as JSON text; an empty later chunk keeps it")
            << QStringList{"{\"type\":\"tool_call_chunk\",\"id\":\"c1\",\"name\":\"w\",\"input\":{\"path\":\"a\"}}",
                           "{\"type\":\"tool_call_chunk\",\"id\":\"c1\",\"name\":\"w\",\"input\":\"\"}",
                           "{\"type\":\"tool_call_chunk\",\"id\":\"c1\",\"name\":\"w\"}"}
            << "c1|w||{\"path\":\"a\"}||ok";
        QTest::newRow("input from arguments, args, input_delta")
            << QStringList{"{\"type\":\"tool_call_chunk\",\"id\":\"a\",\"name\":\"n\",\"arguments\":\"A\"}",
                           "{\"type\":\"tool_call_chunk\",\"id\":\"b\",\"name\":\"n\",\"args\":[1,2]}",
                           "{\"type\":\"tool_call_chunk\",\"id\":\"c\",\"name\":\"n\",\"input_delta\":\"C\"}"}
            << "a|n||A||ok;b|n||[1,2]||ok;c|n||C||ok";
        // tool_call_id wins over toolCallId, and the name serves as id when there is none. The
        // four chunks share the name n but make four runs: a chunk is not matched to a run by
        // name, as a result without an id is.
        QTest::newRow("id keys in order, else the name")
            << QStringList{"{\"type\":\"tool_call_chunk\",\"tool_call_id\":\"x\",\"toolCallId\":\"y\",\"name\":\"n\"}",
                           "{\"type\":\"tool_call_chunk\",\"toolCallId\":\"y\",\"name\":\"n\"}",
                           "{\"type\":\"tool_call_chunk\",\"name\":\"n\"}",
                           "{\"type\":\"tool_call_chunk\",\"id\":7,\"name\":\"n\"}"}
            << "x|n||||ok;y|n||||ok;n|n||||ok;7|n||||ok";
        QTest::newRow("result without a chunk appends a run")
            << QStringList{"{\"type\":\"tool_result\",\"id\":\"r\",\"name\":\"n\",\"display_name\":\"显示\",\"output\":\"done\"}"}
            << "r|n|显示||done|ok";
        // With no id to go by, the result reaches both runs named n, a and c, and leaves b alone.
        QTest::newRow("result by name updates every run of that name")
            << QStringList{"{\"type\":\"tool_call_chunk\",\"id\":\"a\",\"name\":\"n\"}",
                           "{\"type\":\"tool_call_chunk\",\"id\":\"b\",\"name\":\"m\"}",
                           "{\"type\":\"tool_call_chunk\",\"id\":\"c\",\"name\":\"n\"}",
                           "{\"type\":\"tool_result\",\"name\":\"n\",\"content\":\"out\"}"}
            << "a|n|||out|ok;b|m||||ok;c|n|||out|ok";
        QTest::newRow("result by name with no such run appends one named by it")
            << QStringList{"{\"type\":\"tool_call_chunk\",\"id\":\"a\",\"name\":\"m\"}",
                           "{\"type\":\"tool_result\",\"name\":\"n\",\"result\":{\"ok\":true}}"}
            << "a|m||||ok;n|n|||{\"ok\":true}|ok";
        QTest::newRow("an id match wins over names")
            << QStringList{"{\"type\":\"tool_call_chunk\",\"id\":\"a\",\"name\":\"n\"}",
                           "{\"type\":\"tool_call_chunk\",\"id\":\"b\",\"name\":\"n\"}",
                           "{\"type\":\"tool_result\",\"id\":\"b\",\"name\":\"n\",\"output\":\"B\"}"}
            << "a|n||||ok;b|n|||B|ok";
        // The empty output leaves "first" in place while error_code marks the run failed. The
        // third result replaces the output with "again" but does not clear the mark, so the run
        // ends as err.
        QTest::newRow("error with empty output keeps the output and stays failed")
            << QStringList{"{\"type\":\"tool_result\",\"id\":\"a\",\"name\":\"n\",\"output\":\"first\"}",
                           "{\"type\":\"tool_result\",\"id\":\"a\",\"name\":\"n\",\"output\":\"\",\"error_code\":\"denied\"}",
                           "{\"type\":\"tool_result\",\"id\":\"a\",\"name\":\"n\",\"output\":\"again\"}"}
            << "a|n|||again|err";
        QTest::newRow("new failed run from a result")
            << QStringList{"{\"type\":\"tool_result\",\"id\":\"a\",\"output\":\"no\",\"error_code\":\"x\"}"}
            << "a||||no|err";
        // An empty expectation means no runs at all, since even a blank run would print its bars.
        QTest::newRow("no id and no name, or another type: nothing")
            << QStringList{"{\"type\":\"tool_result\",\"output\":\"x\"}", "{\"type\":\"tool_call_chunk\",\"id\":\"\"}",
                           "{\"type\":\"token\",\"id\":\"a\",\"name\":\"n\"}"}
            << "";
    }
    void toolFrames()
    {
        QFETCH(QStringList, frames);
        QFETCH(QString, runs);
        // All of a row's frames are applied to this one list, in order, so later frames find the
        // runs that earlier ones made.
        QList<ToolRun> list;
        for (const QString& f : frames)
            applyToolFrame(list, ChatProtocol::decode(obj(f)));
        QCOMPARE(runsText(list), runs);
    }

    void clientRequestIds()
    {
        // The form of a random UUID: the third group starts with the version digit 4 and the
        // fourth with 8, 9, a or b. Capital letters do not match.
        static const QRegularExpression form(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        QSet<QString> seen;
        QSet<QChar> variants;
        for (int i = 0; i < 2000; ++i) {
            const QString id = newClientRequestId();
            // 32 digits and 4 hyphens. The size is worth its own check because $ also matches
            // before a closing line break, which the pattern alone would let through.
            QCOMPARE(id.size(), 36);
            QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
            // Index 19 is the first digit of the fourth group: 8, 4 and 4 digits, then the version
            // group's 4 and... the hyphens after each, 8+1+4+1+4+1.
            variants.insert(id.at(19));
            seen.insert(id);
        }
        // A single repeated id makes the set smaller than the number of rounds.
        QCOMPARE(seen.size(), 2000);
        // Every variant digit turns up: the variant byte keeps its two random bits.
        QCOMPARE(variants.size(), 4);
    }
};

// Supplies main() with an application object and runs the slots above. The moc output is included
// after it because the Q_OBJECT class is declared in a .cpp and not in a header.
QTEST_MAIN(TestChatProtocol)
#include "tst_chat_protocol.moc"
