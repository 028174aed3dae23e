/*
 * Checks the translation lookup against a fixture that lists the expected Chinese and English
 * texts. The data functions read the fixture and make a row of each entry; the tests then switch
 * the language and compare what L10n returns. The selected language is shared by the whole
 * process, so it is put back to Chinese before each row. Fixed counts tie the fixture to the
 * compiled tables, so a new entry has to be added to both and the counts raised.
 */
#include "core/i18n.h"
#include "core/i18n_table.h"
#include "core/json.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

namespace {
// Aborts the run if the fixture cannot be opened, which points at the cause instead of at empty
// tables.
QJsonObject expectedTables()
{
    QFile f(QStringLiteral(TESSALY_SOURCE_DIR "/tests/unit/fixtures/i18n_expected.json"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot open the expected table");
    return json::parseAny(f.readAll()).toObject();
}
// The fixture writes line breaks as the two characters backslash and n.
QString unescape(QString s)
{
    // Needed for keys as well as translations: a key with a literal backslash and n would not
    // match the table's real line break.
    return s.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
}
}  // namespace

class TestI18n : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this before every data row, so a row that ends in English cannot affect the
    // next.
    void init() { L10n::set("zh"); }

    void everyPairTranslates_data()
    {
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        const QJsonArray pairs = expectedTables().value("pairs").toArray();
        // Without this check a shortened fixture would merely make fewer rows and still pass.
        QCOMPARE(pairs.size(), 169);
        for (const QJsonValue& p : pairs) {
            const QString zh = unescape(p[0].toString());
            QTest::newRow(qPrintable(zh.left(24))) << zh << unescape(p[1].toString());
        }
    }
    void everyPairTranslates()
    {
        QFETCH(QString, zh);
        QFETCH(QString, en);
        // In Chinese the key is its own translation, so the text comes back as it went in.
        QCOMPARE(L10n::tr(zh), zh);
        L10n::set("en");
        QCOMPARE(L10n::tr(zh), en);
        QCOMPARE(L10n::english(zh), en);
    }

    void tableHoldsNothingElse()
    {
        // The pairs test shows that the expected entries are there; equal counts show that no
        // unlisted ones were added.
        QCOMPARE(int(std::size(i18n::kTable)), 169);
        QCOMPARE(int(std::size(i18n::kDestinationTitles)), 20);
    }

    void specialKeys()
    {
        L10n::set("en");
        QCOMPARE(L10n::tr(QString::fromUtf8("灵感一响，\nTessaly登场。")),
                 QString("An idea sparks.\nTessaly takes the stage."));
        // Only the two-line form is a key.
        QCOMPARE(L10n::tr(QString::fromUtf8("灵感一响，Tessaly登场。")), QString::fromUtf8("灵感一响，Tessaly登场。"));
        // The English text has a real dash and a curly apostrophe, written as escapes; plain ASCII
        // characters would not compare equal.
        QCOMPARE(L10n::tr(QString::fromUtf8("写下你的想法，让我们一起把它变成成果。")),
                 QString::fromUtf8("Write down your idea \u2014 let\u2019s turn it into results together."));
        QVERIFY(L10n::tr(QString::fromUtf8("要让它在后台继续运行吗？\n\n选择「后台运行」后，窗口会隐藏到右下角托盘；右键托盘图标可再次打开或彻底退出。"))
                    .startsWith("Keep it running in the background?\n\nIf you choose"));
        // The name of the Chinese language stays in Chinese even in the English interface.
        QCOMPARE(L10n::tr(QString::fromUtf8("简体中文")), QString::fromUtf8("简体中文"));
    }

    void missingEntriesStayChinese_data()
    {
        QTest::addColumn<QString>("zh");
        // Two of these end in a space and in a line break. Both come back with it, so the lookup
        // does not trim its input.
        for (const char* t : {"从一个想法开始。", "使用助手默认模型", "删除后无法恢复。", "删除这段对话？", "刷新列表",
                              "升级失败", "发送", "开源许可", "有未读消息", "查看通知", "没有匹配的对话。", "用户名",
                              "获取验证码", "重命名对话", "取消 ", "置顶对话\n"})
            QTest::newRow(t) << QString::fromUtf8(t);
    }
    void missingEntriesStayChinese()
    {
        QFETCH(QString, zh);
        L10n::set("en");
        QCOMPARE(L10n::tr(zh), zh);
        // tr falls back to the Chinese text, while english returns an empty string, which lets a
        // caller notice the missing entry.
        QVERIFY(L10n::english(zh).isEmpty());
    }

    void destinationTitles_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("en");
        const QJsonArray dests = expectedTables().value("destinations").toArray();
        QCOMPARE(dests.size(), 20);
        for (const QJsonValue& d : dests)
            QTest::newRow(qPrintable(d[0].toString())) << d[0].toString() << d[1].toString();
    }
    void destinationTitles()
    {
        QFETCH(QString, id);
        QFETCH(QString, en);
        // In Chinese the title passed in is returned whatever the id; in English the id alone
        // selects the text, so any title serves here.
        QCOMPARE(L10n::dest(id, "标题"), QString::fromUtf8("标题"));
        L10n::set("en");
        QCOMPARE(L10n::dest(id, "标题"), en);
    }

    void destinationWithoutTitleKeepsChinese()
    {
        L10n::set("en");
        QCOMPARE(L10n::dest("experts", QString::fromUtf8("专家")), QString::fromUtf8("专家"));
        QCOMPARE(L10n::dest("Chat", QString::fromUtf8("对话")), QString::fromUtf8("对话"));
    }

    void setSelectsOnlyExactEn_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("selected");
        QTest::newRow("en") << "en" << "en";
        QTest::newRow("EN") << "EN" << "zh";
        QTest::newRow("en-US") << "en-US" << "zh";
        QTest::newRow("empty") << "" << "zh";
        QTest::newRow("zh") << "zh" << "zh";
        QTest::newRow("fr") << "fr" << "zh";
    }
    void setSelectsOnlyExactEn()
    {
        QFETCH(QString, code);
        QFETCH(QString, selected);
        // Starts from English so that a rejected code has to switch back to Chinese visibly,
        // instead of leaving the initial state in place.
        L10n::set("en");
        L10n::set(code);
        QCOMPARE(L10n::code(), selected);
        QCOMPARE(L10n::en(), selected == "en");
        QCOMPARE(L10n::instance()->language(), selected);
        QCOMPARE(L10n::acceptLanguage(), selected == "en" ? QString("en-US") : QString("zh-CN"));
    }

    void notifiesOnlyOnChange()
    {
        // init has already selected Chinese, so the count starts from there: en makes 1, en again
        // adds none, en-US selects Chinese and makes 2, and the empty code stays with Chinese.
        QSignalSpy spy(L10n::notifier(), &L10n::languageChanged);
        L10n::set("en");
        L10n::set("en");
        QCOMPARE(spy.count(), 1);
        L10n::set("en-US");
        QCOMPARE(spy.count(), 2);
        L10n::set("");
        QCOMPARE(spy.count(), 2);
    }

    // Qt's own texts (file dialogs, context menus, standard buttons) follow
    // the UI language: Chinese from the installed Qt translations, English
    // as Qt writes them, and back again.
    void qtOwnTextsFollowTheLanguage_data()
    {
        QTest::addColumn<QByteArray>("context");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("chinese");
        QTest::newRow("file dialog folder") << QByteArray("QFileDialog") << QByteArray("Look in:") << "查找范围：";
        QTest::newRow("file dialog name") << QByteArray("QFileDialog") << QByteArray("File &name:") << "文件名称(&N)：";
        QTest::newRow("button") << QByteArray("QPlatformTheme") << QByteArray("Cancel") << "取消";
        QTest::newRow("text field menu") << QByteArray("QLineEdit") << QByteArray("&Copy") << "复制(&C)";
    }
    void qtOwnTextsFollowTheLanguage()
    {
        QFETCH(QByteArray, context);
        QFETCH(QByteArray, source);
        QFETCH(QString, chinese);
        // Looks the text up anew on each call, so the same expression follows every switch below.
        const auto shown = [&] { return QCoreApplication::translate(context.constData(), source.constData()); };
        QCOMPARE(shown(), chinese);
        L10n::set("en");
        // English needs no translation: Qt's source text is shown as it is, with its & shortcut
        // mark.
        QCOMPARE(shown(), QString::fromUtf8(source));
        L10n::set("zh");
        QCOMPARE(shown(), chinese);
    }
};

// Creates a QCoreApplication, through which Qt looks up its installed translations, but no GUI.
QTEST_GUILESS_MAIN(TestI18n)
#include "tst_i18n.moc"
