// Reading expert templates: names from label, name, slug or id; localized
// texts that prefer Chinese; quick prompts; the skill count's strict type.
#include "data/experts.h"

#include "core/json.h"

#include <QtTest>

namespace {
// The narrow string literals are taken as UTF-8, so Chinese text can stand in the JSON directly.
QJsonObject obj(const char* text)
{
    return json::parseAny(QByteArray(text)).toObject();
}
}  // namespace

class TestExperts : public QObject {
    Q_OBJECT
private slots:
    void name_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("name");
        QTest::newRow("label text") << "{\"label\":\"写手\",\"name\":\"n\"}" << "写手";
        QTest::newRow("label with Chinese") << "{\"label\":{\"zh\":\"写手\",\"en\":\"Writer\"}}" << "写手";
        QTest::newRow("label with empty Chinese") << "{\"label\":{\"zh\":\"\",\"en\":\"Writer\"}}" << "Writer";
        // The doubled backslash hands the JSON parser the escape for U+3000, the ideographic
        // space. A text of nothing but such spaces counts as empty, so English is used.
        QTest::newRow("label with blank Chinese") << "{\"label\":{\"zh\":\" \\u3000\",\"en\":\"Writer\"}}" << "Writer";
        QTest::newRow("empty label falls back to name") << "{\"label\":{\"zh\":\"\"},\"name\":\"n\"}" << "n";
        // With both present the slug wins over the id.
        QTest::newRow("no label, no name: slug") << "{\"slug\":\"translator\",\"id\":\"mk_1\"}" << "translator";
        // A numeric id is turned into text, not rejected.
        QTest::newRow("only an id") << "{\"id\":42}" << "42";
        QTest::newRow("nothing") << "{}" << "";
    }
    void name()
    {
        QFETCH(QString, json);
        QFETCH(QString, name);
        // The UTF-8 copy is a temporary that lives to the end of this full expression, so the
        // pointer stays valid while obj() parses it.
        QCOMPARE(ExpertTemplate::fromJson(obj(json.toUtf8().constData()), ExpertSource::market).name, name);
    }

    void fieldsAreRead()
    {
        const ExpertTemplate t = ExpertTemplate::fromJson(
            obj("{\"id\":\"pub_1\",\"description\":{\"en\":\"Weekly\"},\"scene\":\"office\","
                "\"welcome_message\":{\"zh\":\"你好\",\"en\":\"Hi\"},\"content\":\"do\",\"skill_count\":3.9,"
                "\"quick_prompts\":[{\"title\":{\"zh\":\"写周报\"}},{\"title\":\"\"},\"x\",{\"title\":{\"en\":\"Plan\"}},{}]}"),
            ExpertSource::published);
        QCOMPARE(t.source, ExpertSource::published);
        QCOMPARE(t.id, QStringLiteral("pub_1"));
        QCOMPARE(t.slug, QStringLiteral("pub_1"));   // no slug: the id
        QCOMPARE(t.description, QStringLiteral("Weekly"));
        QCOMPARE(t.scene, QStringLiteral("office"));
        QCOMPARE(t.welcomeMessage, QStringLiteral("你好"));
        QCOMPARE(t.content, QStringLiteral("do"));
        // The fraction is cut off, not rounded: 3.9 gives 3.
        QCOMPARE(t.skillCount, 3);
        // Of five entries two survive, in order. The empty title, the bare string and the empty
        // object are dropped without an error.
        QCOMPARE(t.quickPrompts, (QStringList{QStringLiteral("写周报"), QStringLiteral("Plan")}));
    }

    void skillCountOfAnotherTypeFails()
    {
        // Quoted digits are not converted. Decoding throws, whereas a number given as the id is
        // accepted.
        QVERIFY_THROWS_EXCEPTION(json::DecodeError,
                                 ExpertTemplate::fromJson(obj("{\"skill_count\":\"3\"}"), ExpertSource::builtin));
    }
};

QTEST_GUILESS_MAIN(TestExperts)
#include "tst_experts.moc"
