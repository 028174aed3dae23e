// The compact expert screens' texts: the scene table, a card's skill text,
// the detail's scene line, and the content with its images replaced.
#include "ui/mobile/mobile_experts.h"

#include <QtTest>

class TestMobileExperts : public QObject {
    Q_OBJECT
private slots:
    void sceneLabel_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("label");
        QTest::newRow("content-creation") << "content-creation" << "内容创作";
        QTest::newRow("hr") << "hr" << "人力行政";
        QTest::newRow("mysticism") << "mysticism" << "玄学命理";
        QTest::newRow("tech") << "tech" << "技术";
        QTest::newRow("not in the table") << "writing" << "writing";
        QTest::newRow("case matters") << "Tech" << "Tech";
    }
    void sceneLabel()
    {
        QFETCH(QString, key);
        QFETCH(QString, label);
        QCOMPARE(mobile_experts::sceneLabel(key), label);
    }

    void sceneLine_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::addColumn<int>("skills");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("detail");
        QTest::newRow("neither") << "" << 0 << "" << "";
        QTest::newRow("skills only") << "" << 3 << "  ·  3 项技能" << "3 项技能";
        QTest::newRow("scene only") << "legal" << 0 << "" << "法律";
        QTest::newRow("both") << "finance" << 2 << "  ·  2 项技能" << "金融 · 2 项技能";
    }
    void sceneLine()
    {
        QFETCH(QString, scene);
        QFETCH(int, skills);
        QFETCH(QString, card);
        QFETCH(QString, detail);
        QCOMPARE(mobile_experts::cardSkillText(skills), card);
        QCOMPARE(mobile_experts::detailSceneLine(scene, skills), detail);
    }

    void contentImagesBecomeText()
    {
        const QString html = mobile_experts::contentHtml(
            "## 步骤\n\n先读资料。\n\n![图](https://cdn.example.com/a.png)\n\n[来源](https://example.com)");
        QVERIFY(html.contains("图片请在来源页面查看"));
        QVERIFY(!html.contains("<img"));
        QVERIFY(!html.contains("cdn.example.com"));
        QVERIFY(html.contains("href=\"https://example.com\""));
    }

    // The content reads as standard Markdown: a single line break inside a
    // paragraph joins its lines; a hard break (two spaces, a backslash) and
    // a blank line still break.
    void contentJoinsSingleLineBreaks()
    {
        const QString html = mobile_experts::contentHtml(
            "先读资料，\n再整理要点。\n最后写结论。\n\n硬换行  \n在这里\\\n和这里\n\n- 一项\n  续行");
        QVERIFY2(html.contains("先读资料， 再整理要点。 最后写结论。"), qPrintable(html));
        QVERIFY2(html.contains("硬换行<br/>在这里<br/>和这里"), qPrintable(html));
        QVERIFY2(html.contains("一项 续行"), qPrintable(html));
    }
};

QTEST_GUILESS_MAIN(TestMobileExperts)
#include "tst_mobile_experts.moc"
