/*
 * Checks the JSON reader and writer and the text trimming by comparing exact output. Input is
 * parsed and written back, which pins down number formats, key order and the inputs that must
 * throw. json::Ordered is tested separately because it keeps keys in insertion order, where a
 * parsed object comes out sorted.
 */
#include "core/json.h"
#include "core/text.h"

#include <QtTest>

class TestJson : public QObject {
    Q_OBJECT
private slots:
    void parseAnyTopLevel_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("written");
        QTest::newRow("number") << QByteArray("3") << "3";
        QTest::newRow("string") << QByteArray(" \"x\" ") << "\"x\"";
        QTest::newRow("null") << QByteArray("null") << "null";
        QTest::newRow("bool") << QByteArray("true") << "true";
        QTest::newRow("object") << QByteArray("{\"b\":1,\"a\":[1,2]}") << "{\"a\":[1,2],\"b\":1}";
        // This is 2^53 + 1, which a double cannot hold; going through one would give
        // 9007199254740992.
        QTest::newRow("large integer exact") << QByteArray("9007199254740993") << "9007199254740993";
        QTest::newRow("fraction") << QByteArray("0.1") << "0.1";
        QTest::newRow("integral double") << QByteArray("3.0") << "3";
        QTest::newRow("exponent") << QByteArray("1e21") << "1e+21";
    }
    void parseAnyTopLevel()
    {
        QFETCH(QByteArray, input);
        QFETCH(QString, written);
        QCOMPARE(QString::fromUtf8(json::write(json::parseAny(input))), written);
    }

    void parseAnyRejects_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("two values") << QByteArray("1 2");
        QTest::newRow("broken") << QByteArray("{\"a\":");
        // 0xC3 opens a two-byte sequence, but 0x28 is not a continuation byte, so the input must
        // be refused and not repaired.
        QTest::newRow("invalid utf-8") << QByteArray("\"\xC3\x28\"");
        QTest::newRow("trailing comma") << QByteArray("[1,]");
    }
    void parseAnyRejects()
    {
        QFETCH(QByteArray, input);
        QVERIFY_THROWS_EXCEPTION(json::DecodeError, json::parseAny(input));
    }

    void orderedKeepsInsertionOrder()
    {
        // The double 2.0 is written as 2, without a fraction.
        auto body = json::Ordered::object({{"type", "user_turn"}, {"thread_id", "t1"},
                                           {"content", "hi \"there\"\n"}, {"n", 2.0}});
        body.insert(QStringLiteral("attachments"), json::Ordered::array({1, "x", nullptr, true}));
        QCOMPARE(body.toJson(),
                 QByteArray("{\"type\":\"user_turn\",\"thread_id\":\"t1\",\"content\":\"hi \\\"there\\\"\\n\",\"n\":2,\"attachments\":[1,\"x\",null,true]}"));
        // Copies are independent.
        json::Ordered copy = body;
        // Inserting an existing key replaces its value in place: "type" stays first and is not
        // moved to the end.
        copy.insert(QStringLiteral("type"), "cancel");
        QVERIFY(body.toJson().startsWith("{\"type\":\"user_turn\""));
        QVERIFY(copy.toJson().startsWith("{\"type\":\"cancel\""));
    }

    // An empty object stays "{}" on one line, while a filled array is opened up.
    void indentedTwoBlanks()
    {
        const auto v = json::Ordered::object({{"a", 1}, {"b", json::Ordered::array({true})}, {"c", json::Ordered::object()}});
        QCOMPARE(v.toIndentedJson(2), QByteArray("{\n  \"a\": 1,\n  \"b\": [\n    true\n  ],\n  \"c\": {}\n}"));
    }

    // U+0001 must be escaped in JSON, but U+2028 may stand as it is and is written in plain UTF-8.
    void quotingControlAndUnicode()
    {
        QByteArray out;
        json::appendQuoted(out, QStringLiteral("\x01中\u2028"));
        QCOMPARE(out, QByteArray("\"\\u0001") + QStringLiteral("中\u2028").toUtf8() + "\"");
    }

    void trim_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ascii") << " \t\n a b \r\f\v" << "a b";
        QTest::newRow("bom") << QString(QChar(0xFEFF)) + "x" + QChar(0xFEFF) << "x";
        QTest::newRow("ideographic") << QString(QChar(0x3000)) + "中" + QChar(0x3000) << "中";
        QTest::newRow("nbsp and nel") << QString(QChar(0xA0)) + QChar(0x85) + "y" + QChar(0x202F) << "y";
        // U+200B is not white space in Unicode, so it stays, while the byte order mark above is
        // cut.
        QTest::newRow("zero width space kept") << QString(QChar(0x200B)) + "z" << QString(QChar(0x200B)) + "z";
        QTest::newRow("all blank") << QString(QChar(0x2028)) + QChar(0x205F) + QChar(0x1680) << "";
    }
    void trim()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(text::trim(input), expected);
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
