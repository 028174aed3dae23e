// What the skills and skill packages pages show for the server's objects:
// source labels, subtitles, the switch, detail texts, package subtitles,
// the lock, and server texts that may not be shown.
#include "ui/workbench/agent_skills_page.h"
#include "ui/workbench/skill_packages_page.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {
// JSON written with single quotes.
QJsonObject parse(const QByteArray& json)
{
    // The replacement changes every single quote, so a row's texts cannot contain an apostrophe of
    // their own.
    QByteArray text = json;
    text.replace('\'', '"');
    // Text that does not parse gives an empty object, so a typing error in a row shows up as
    // missing fields, not as a parse error.
    return QJsonDocument::fromJson(text).object();
}
}  // namespace

class TestSkillRows : public QObject {
    Q_OBJECT

private slots:
    void kindLabels_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("label");
        QTest::newRow("builtin") << "builtin" << "内置";
        QTest::newRow("package") << "package" << "技能包";
        QTest::newRow("workspace") << "workspace" << "工作区";
        // A kind without a label of its own is shown as the server sent it.
        QTest::newRow("other") << "market" << "market";
        QTest::newRow("empty") << "" << "";
    }
    void kindLabels()
    {
        QFETCH(QString, kind);
        QFETCH(QString, label);
        QCOMPARE(AgentSkillsPageModel::kindLabel(kind), label);
    }

    void skillRows_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<bool>("enabled");
        // The subtitle is the kind's label and the description joined by " · ": package becomes
        // 技能包, then 汇总 follows.
        QTest::newRow("label and description")
            << QByteArray("{'name':'data-summary','kind':'package','description':'汇总','enabled':true}")
            << "data-summary" << "技能包 · 汇总" << true;
        // An empty description adds no separator, and a missing enabled field counts as on.
        QTest::newRow("builtin without description")
            << QByteArray("{'name':'a','kind':'builtin','description':''}") << "a" << "内置" << true;
        QTest::newRow("unknown kind unchanged")
            << QByteArray("{'name':'a','kind':'market','enabled':false}") << "a" << "market" << false;
        QTest::newRow("no kind, description only")
            << QByteArray("{'name':'a','description':'只有描述'}") << "a" << "只有描述" << true;
        // The number 0 is not a JSON boolean, so it does not switch the skill off; of these rows
        // only a literal false does.
        QTest::newRow("enabled not a boolean stays on")
            << QByteArray("{'name':'a','enabled':0}") << "a" << "" << true;
        QTest::newRow("enabled null stays on") << QByteArray("{'name':'a','enabled':null}") << "a" << "" << true;
        QTest::newRow("no name") << QByteArray("{'kind':'workspace'}") << "" << "工作区" << true;
        // The whole description is dropped, not just the part with the token, and the label stands
        // alone without a separator.
        QTest::newRow("description with a token is not shown")
            << QByteArray("{'name':'a','kind':'builtin','description':'see token=abc'}") << "a" << "内置" << true;
        // The name becomes empty and is not escaped, while the description beside it is still
        // shown.
        QTest::newRow("markup name is not shown")
            << QByteArray("{'name':'<img src=x>','description':'d'}") << "" << "d" << true;
    }
    void skillRows()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(bool, enabled);
        // A key missing from the map reads as an empty string or false, so the rows that expect a
        // text or true are the ones that prove the keys exist.
        const QVariantMap row = AgentSkillsPageModel::skillRow(parse(json));
        QCOMPARE(row.value("title").toString(), title);
        QCOMPARE(row.value("subtitle").toString(), subtitle);
        QCOMPARE(row.value("enabled").toBool(), enabled);
    }

    void detailTexts_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text");
        // The first of content, body and description that holds text wins.
        QTest::newRow("content") << QByteArray("{'content':'C','body':'B','description':'D'}") << "C";
        QTest::newRow("body without content") << QByteArray("{'body':'B','description':'D'}") << "B";
        QTest::newRow("description last") << QByteArray("{'description':'D'}") << "D";
        QTest::newRow("none") << QByteArray("{'name':'x'}") << "";
        // The number is not turned into "5"; the choice moves on to body.
        QTest::newRow("content not text") << QByteArray("{'content':5,'body':'B'}") << "B";
        // The doubled backslash leaves \n as an escape inside the JSON, and parsing turns it into
        // a line feed. Markup that would empty a row's title stays here.
        QTest::newRow("long text with markup kept as it is")
            << QByteArray("{'content':'# 技能\\n<tag> a\\n'}") << "# 技能\n<tag> a\n";
    }
    void detailTexts()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        QCOMPARE(AgentSkillsPageModel::detailText(parse(json)), text);
    }

    void packageRows_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<bool>("writable");
        QTest::newRow("full")
            << QByteArray("{'id':'p1','name':'数据包','skill_count':2,'description':'表格',"
                          "'creator_username':'demo','can_write':true}")
            << "数据包" << "2 个技能 · 表格 · 创建者 demo" << true;
        // The id stands in for a missing name. A missing can_write means locked, the opposite of
        // the default for a skill's enabled field.
        QTest::newRow("nothing but an id")
            << QByteArray("{'id':'p2'}") << "p2" << "0 个技能 · 创建者 —" << false;
        // A count sent as the text '7' is accepted, but the text 'true' does not grant writing:
        // that takes a real boolean.
        QTest::newRow("count as text, empty description")
            << QByteArray("{'id':'p3','name':'n','skill_count':'7','description':'','creator_username':'lin',"
                          "'can_write':'true'}")
            << "n" << "7 个技能 · 创建者 lin" << false;
        // Only an absent name falls back to the id; a name that is present but empty does not
        // become p4.
        QTest::newRow("empty name is kept") << QByteArray("{'id':'p4','name':''}") << ""
                                            << "0 个技能 · 创建者 —" << false;
        QTest::newRow("can_write false") << QByteArray("{'id':'p5','name':'n','can_write':false}") << "n"
                                         << "0 个技能 · 创建者 —" << false;
    }
    void packageRows()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(bool, writable);
        const QVariantMap row = SkillPackagesPageModel::packageRow(parse(json));
        QCOMPARE(row.value("title").toString(), title);
        QCOMPARE(row.value("subtitle").toString(), subtitle);
        QCOMPARE(row.value("writable").toBool(), writable);
    }
};

// The functions under test are static and build plain maps, so an application object without a GUI
// is enough.
QTEST_GUILESS_MAIN(TestSkillRows)
#include "tst_skill_rows.moc"
