// The composer's pure rules: the slash suggestions, the model label, the
// reasoning menu's values and the quote text the chat page puts into the
// field.
#include "data/models.h"
#include "ui/chat/chat_page.h"
#include "ui/chat/composer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

namespace {

// Parses a JSON array literal into the object list the suggestions take. Text that does not parse
// gives an empty array, so a typo in the literal shows up as missing suggestions, not as a parse
// error.
QList<QJsonObject> commands(const char* json)
{
    return models::objects(QJsonDocument::fromJson(json).array());
}

// Maps the suggestions through slashName, so that a row can compare names and their order in one
// string list.
QStringList names(const QList<QJsonObject>& list)
{
    QStringList out;
    for (const QJsonObject& c : list)
        out << composer::slashName(c);
    return out;
}

}  // namespace

// QtTest pairs a function with its "_data" partner and runs it once per row. The functions under
// test take their input as arguments, so the rows are independent; menus() is the one that builds
// a model object.
class TestComposer : public QObject {
    Q_OBJECT
private slots:
    // The rows share the ten commands built in slash(). Adding or moving one there shifts the
    // expected lists here.
    void slash_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("not a slash text") << "plan" << QStringList();
        QTest::newRow("empty") << "" << QStringList();
        // All ten commands match a lone slash. The cap of eight keeps list order and drops the
        // last two, "a5" and "go home".
        QTest::newRow("lone slash: the first 8") << "/"
                                                 << QStringList({"plan", "Summarize", "review", "search", "a1", "a2",
                                                                 "a3", "a4"});
        // Case is ignored in the command as well as in the query, while the result keeps the
        // spelling sent. "Summarize" comes first because of its place in the list, not by sorting.
        QTest::newRow("prefix") << "/s" << QStringList({"Summarize", "search"});
        QTest::newRow("upper-case query") << "/PL" << QStringList({"plan"});
        QTest::newRow("leading slash in the name") << "/rev" << QStringList({"review"});
        QTest::newRow("two leading slashes shown with none") << "/sea" << QStringList({"search"});
        // These entries have no "command", so "name" is used. Five matches stay under the cap and
        // "a5" appears.
        QTest::newRow("name from \"name\"") << "/a" << QStringList({"a1", "a2", "a3", "a4", "a5"});
        // The whole text after the slash is the prefix, blanks included. No name starts with "plan
        // x", whereas "go h" in the next row still finds "go home".
        QTest::newRow("an argument ends the match") << "/plan x" << QStringList();
        QTest::newRow("a blank-containing name") << "/go h" << QStringList({"go home"});
        QTest::newRow("no match") << "/zzz" << QStringList();
    }
    void slash()
    {
        QFETCH(QString, field);
        QFETCH(QStringList, shown);
        // "command" wins over "name" where both are set, so "ignored" must not turn up for
        // "/review".
        const QList<QJsonObject> all = commands("["
            "{\"command\": \"plan\", \"label_zh\": \"计划\"},"
            "{\"command\": \"/Summarize\"},"
            "{\"command\": \"/review\", \"name\": \"ignored\"},"
            "{\"command\": \"//search\"},"
            "{\"name\": \"a1\"}, {\"name\": \"a2\"}, {\"name\": \"a3\"}, {\"name\": \"a4\"}, {\"name\": \"a5\"},"
            "{\"command\": \"go home\"}]");
        QCOMPARE(names(composer::slashSuggestions(field, all)), shown);
    }

    // Covers the order of choice: the chosen reference, then the agent's default, then a fixed
    // text. A reference found in the list shows its listed label; an unlisted one is cut down to
    // its last part.
    void modelLabel_data()
    {
        QTest::addColumn<QString>("chosen");   // "-" for none
        QTest::addColumn<QString>("agentDefault");
        QTest::addColumn<QString>("label");
        QTest::newRow("chosen and listed") << "standin/fast" << "standin/deep" << "Stand-in 快速";
        QTest::newRow("the agent's default") << "-" << "standin/deep" << "Stand-in 深度";
        QTest::newRow("unlisted: after the last slash") << "openai/gpt/4o" << "-" << "4o";
        QTest::newRow("unlisted without a slash") << "custom" << "-" << "custom";
        QTest::newRow("no reference") << "-" << "-" << "助手默认模型";
    }
    void modelLabel()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, agentDefault);
        QFETCH(QString, label);
        const QList<ModelChoice> models{{"standin/fast", "Stand-in 快速"}, {"standin/deep", "Stand-in 深度"}};
        // A QString column cannot hold "no reference", so "-" marks it and becomes nullopt here.
        // An empty string would instead be a reference that is present but empty.
        auto opt = [](const QString& s) { return s == "-" ? std::nullopt : std::optional<QString>(s); };
        QCOMPARE(composer::modelLabel(opt(chosen), opt(agentDefault), models), label);
    }

    void menus()
    {
        ComposerModel model;
        // No controller: the labels still read.
        QCOMPARE(model.modelLabel(), QString("助手默认模型"));
        QCOMPARE(model.modeLabel(), QString("执行"));
        QStringList values;
        // Dividers become "|" so that their position is checked too. The divider counts as an
        // entry, which is why the default effort is read at index 4 below.
        for (const QVariant& v : model.reasoningEntries())
            values << (v.toMap().value("divider").toBool() ? "|" : v.toMap().value("value").toString());
        QCOMPARE(values, QStringList({"auto", "enabled", "disabled", "|", "effort:", "effort:low", "effort:medium",
                                      "effort:high"}));
        QCOMPARE(model.reasoningEntries()[0].toMap().value("text").toString(), QString("思考：Auto"));
        QCOMPARE(model.reasoningEntries()[4].toMap().value("text").toString(), QString("档位：默认"));
        QCOMPARE(model.modeEntries()[0].toMap().value("text").toString(), QString("提问（先问清再动手）"));
        QCOMPARE(model.modelEntries()[0].toMap().value("text").toString(), QString("使用助手默认模型"));
        QCOMPARE(model.modelEntries()[0].toMap().value("value").toString(), QString());
        // Without a controller nothing sends.
        QVERIFY(!model.keyPressed(Qt::Key_Return, Qt::ControlModifier, false, false));
    }

    void quote_data()
    {
        QTest::addColumn<QString>("composer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("result");
        // The message is trimmed as a whole before it is split, so the first line loses its
        // indent. The closing blank line leaves the cursor text outside the quote.
        QTest::newRow("empty composer starts with the quote") << "" << "  第一行\n第二行 " << "> 第一行\n> 第二行\n\n";
        // Blanks and line breaks at the end of the existing text go first, so exactly one blank
        // line separates it from the quote whatever the user typed.
        QTest::newRow("after existing text, one blank line") << "我的想法 \n" << "答案" << "我的想法\n\n> 答案\n\n";
        QTest::newRow("blank message changes nothing") << "原文" << " \n " << "原文";
        // The line break counts towards the length: 300 + 1 + 299 = 600. The cut at 500 therefore
        // leaves 300 + 1 + 199, and the ellipsis and the "> " marks come on top of that.
        const QString longText = QString(300, u'甲') + "\n" + QString(299, u'乙');
        QTest::newRow("600 characters: the first 500 and an ellipsis")
            << "" << longText << "> " + QString(300, u'甲') + "\n> " + QString(199, u'乙') + QChar(0x2026) + "\n\n";
    }
    void quote()
    {
        QFETCH(QString, composer);
        QFETCH(QString, message);
        QFETCH(QString, result);
        QCOMPARE(ChatPageModel::quoted(composer, message), result);
    }
};

QTEST_GUILESS_MAIN(TestComposer)
#include "tst_composer.moc"
