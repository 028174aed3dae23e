// The event-stream reader of the approval resume: line ends of every kind
// (also split across chunks), multi-line data, ignored fields and comments,
// non-object values, decoding errors and an unterminated last event.
#include "data/sse.h"

#include <QtTest>

namespace {

// What one stream gave: the events delivered up to its end or first failure, and whether it
// failed.
struct Outcome {
    QStringList events;   // compact JSON of each event
    bool failed = false;
};

// Feeds the chunks in order to a fresh parser and stops at the first failure, without calling
// finish() then.
Outcome run(const QList<QByteArray>& chunks)
{
    SseParser parser;
    Outcome out;
    for (const QByteArray& chunk : chunks) {
        for (const QJsonObject& event : parser.feed(chunk))
            out.events.append(QString::fromUtf8(json::write(event)));
        // Checked after the chunk's events are taken, so good events ahead of bad data in the same
        // chunk are kept.
        if (parser.failure()) {
            out.failed = true;
            return out;
        }
    }
    // The end of input can itself bring a failure: a character cut off in the last line might have
    // been completed by another chunk until now.
    parser.finish();
    out.failed = parser.failure().has_value();
    return out;
}

// Splits the stream into chunks of one byte, so each CR LF pair and each multi-byte character is
// cut apart.
QList<QByteArray> bytewise(const QList<QByteArray>& chunks)
{
    QList<QByteArray> out;
    for (const QByteArray& chunk : chunks)
        for (char c : chunk)
            out.append(QByteArray(1, c));
    return out;
}

}  // namespace

class TestSse : public QObject {
    Q_OBJECT
private slots:
    void feed_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<bool>("failed");

        const QString a1 = QStringLiteral("{\"a\":1}");
        QTest::newRow("one event") << QList<QByteArray>{"data: {\"a\":1}\n\n"} << QStringList{a1} << false;
        // The joined text is {"a":, a line feed and 1}, which is valid JSON because a line feed
        // may stand between tokens.
        QTest::newRow("data over two lines is joined with LF")
            << QList<QByteArray>{"data: {\"a\":\ndata: 1}\n\n"} << QStringList{a1} << false;
        QTest::newRow("blanks after data: removed")
            << QList<QByteArray>{"data:    \t{\"a\":1}\n\n"} << QStringList{a1} << false;
        QTest::newRow("event, id and retry lines ignored")
            << QList<QByteArray>{"event: token\nid: 7\nretry: 100\ndata: {\"a\":1}\n\n"} << QStringList{a1} << false;
        // The empty line after keep-alive ends no event, since no data line came before it.
        QTest::newRow("comment lines ignored, also inside an event")
            << QList<QByteArray>{": keep-alive\n\ndata: {\"a\":\n: note\ndata: 1}\n\n"} << QStringList{a1} << false;
        QTest::newRow("two empty lines after an event: one event")
            << QList<QByteArray>{"data: {\"a\":1}\n\n\n"} << QStringList{a1} << false;
        // Unlike an empty line on its own, a data line without a value does make an event, and its
        // empty text fails to parse.
        QTest::newRow("data: alone is empty text, not JSON")
            << QList<QByteArray>{"data:\n\n"} << QStringList{} << true;
        // The third event is well formed but comes after the failure, so it is not delivered.
        QTest::newRow("events before bad data stay delivered")
            << QList<QByteArray>{"data: {\"a\":1}\n\ndata: {broken\n\ndata: {\"b\":2}\n\n"} << QStringList{a1} << true;
        QTest::newRow("unterminated last event dropped, stream completes")
            << QList<QByteArray>{"data: {\"a\":1}\n\ndata: {\"b\":2}"} << QStringList{a1} << false;
        // One line feed ends the line; the event itself needs an empty line after it.
        QTest::newRow("last event ended by a line end only is dropped")
            << QList<QByteArray>{"data: {\"b\":2}\n"} << QStringList{} << false;
        QTest::newRow("CR LF line ends") << QList<QByteArray>{"data: {\"a\":1}\r\n\r\n"} << QStringList{a1} << false;
        QTest::newRow("CR line ends") << QList<QByteArray>{"data: {\"a\":1}\r\r"} << QStringList{a1} << false;
        // The LF that opens the second chunk belongs to the CR before it. Counted separately it
        // would be an empty line, ending the event at {"a": and failing.
        QTest::newRow("CR LF split across chunks is one line end")
            << QList<QByteArray>{"data: {\"a\":\r", "\ndata: 1}\r", "\n\r", "\n"} << QStringList{a1} << false;
        QTest::newRow("CR then LF-less next line")
            << QList<QByteArray>{"data: {\"a\":\r", "data: 1}\r\r"} << QStringList{a1} << false;
        QTest::newRow("a line split across chunks")
            << QList<QByteArray>{"da", "ta: {\"a\"", ":1}\n", "\n"} << QStringList{a1} << false;
        // The character's three bytes e4 b8 ad are divided after the second, so the incomplete
        // start has to wait for the next chunk.
        QTest::newRow("UTF-8 character split across chunks")
            << QList<QByteArray>{"data: {\"t\":\"\xe4\xb8", "\xad\"}\n\n"}
            << QStringList{QStringLiteral("{\"t\":\"中\"}")} << false;
        // These values are valid JSON, so they are skipped without a failure, unlike broken text.
        QTest::newRow("values other than objects dropped")
            << QList<QByteArray>{"data: [1]\n\ndata: 3\n\ndata: null\n\ndata: {\"a\":1}\n\n"} << QStringList{a1} << false;
        QTest::newRow("field name is case-sensitive and at the first character")
            << QList<QByteArray>{"Data: {\"x\":1}\n data: {\"y\":1}\n\ndata: {\"a\":1}\n\n"} << QStringList{a1} << false;
        QTest::newRow("invalid UTF-8 fails")
            << QList<QByteArray>{"data: {\"t\":\"\xff\"}\n\n"} << QStringList{} << true;
        QTest::newRow("invalid UTF-8 in an unterminated last line fails")
            << QList<QByteArray>{"data: {\"a\":1}\n\n: \xc3"} << QStringList{a1} << true;
        // The literal is divided after \xBF because the d and a of data are hex digits and would
        // be read as part of the escape.
        QTest::newRow("byte order mark at the start of the body skipped")
            << QList<QByteArray>{"\xEF\xBB\xBF" "data: {\"a\":1}\n\n"} << QStringList{a1} << false;
        QTest::newRow("byte order mark before a later data line: the line is ignored")
            << QList<QByteArray>{"id: 1\n\xEF\xBB\xBF" "data: {\"b\":2}\n\ndata: {\"a\":1}\n\n"} << QStringList{a1}
            << false;
        QTest::newRow("byte order mark inside an event: only that line ignored")
            << QList<QByteArray>{"data: {\"a\":1}\n\xEF\xBB\xBF" "data: {\"b\":2}\n\n"} << QStringList{a1} << false;
        // The empty line already used up the start of the body, so the mark becomes part of the
        // field name, which is then no longer data.
        QTest::newRow("byte order mark after an empty first line: the line is ignored")
            << QList<QByteArray>{"\n\xEF\xBB\xBF" "data: {\"b\":2}\n\n"} << QStringList{} << false;
        // In "\n\r" the LF ends the data line and the CR is an empty line; in "\r\r\n" the first
        // CR ends the line and the CR LF pair is the empty one.
        QTest::newRow("several events, mixed line ends")
            << QList<QByteArray>{"data: {\"a\":1}\r\n\r\ndata: {\"b\":2}\n\rdata:{\"c\":3}\r\r\n"}
            << QStringList{a1, QStringLiteral("{\"b\":2}"), QStringLiteral("{\"c\":3}")} << false;
    }

    void feed()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, events);
        QFETCH(bool, failed);
        const Outcome out = run(chunks);
        QCOMPARE(out.events, events);
        QCOMPARE(out.failed, failed);
    }

    // The same streams delivered one byte at a time.
    void feedByteByByte_data() { feed_data(); }
    // The expected results are the same as for whole chunks: where the stream is cut must not
    // change events or failure.
    void feedByteByByte()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, events);
        QFETCH(bool, failed);
        const Outcome out = run(bytewise(chunks));
        QCOMPARE(out.events, events);
        QCOMPARE(out.failed, failed);
    }

    void inputAfterFailureIsIgnored()
    {
        SseParser parser;
        QVERIFY(parser.feed("data: nope\n\n").isEmpty());
        QVERIFY(parser.failure());
        // This event is well formed, so the empty result comes from the failure that the parser
        // keeps.
        QVERIFY(parser.feed("data: {\"a\":1}\n\n").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSse)
#include "tst_sse.moc"
