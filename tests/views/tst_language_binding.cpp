/*
 * Checks that label texts follow a change of language while the scene stays loaded: it is loaded
 * once in Chinese, switched to English and back, and its labels are read again after each switch.
 */
#include "core/i18n.h"
#include "support/view_fixture.h"

#include <QtTest>

class TestLanguageBinding : public QObject {
    Q_OBJECT
private slots:
    void qsTrFollowsTheLanguage()
    {
        L10n::set("zh");
        testsupport::ViewFixture view;
        // The scene's engine is handed over before the load. The later calls to L10n::set name no
        // engine, so this line is what ties them to this view's qsTr texts.
        L10n::instance()->attachEngine(&view.engine());
        const QByteArray qml =
            "import QtQuick\n"
            "import QtQuick.Controls\n"
            "import TessalyAi\n"
            "Column {\n"
            "  width: 400; height: 200\n"
            "  Label { objectName: \"cancel\"; text: qsTr(\"取消\") }\n"
            "  Label { objectName: \"untranslated\"; text: qsTr(\"发送\") }\n"
            "  Label { objectName: \"dest\"; text: L10n.english ? L10n.destinationTitle(\"chat\", \"对话\") : \"对话\" }\n"
            "  Label { objectName: \"code\"; text: L10n.language }\n"
            "}\n";
        QObject* root = view.load(qml, {}, QSize(400, 200));
        QVERIFY2(root, qPrintable(view.errors()));
        QVERIFY(view.settle());
        QCOMPARE(view.text("cancel"), QString::fromUtf8("取消"));
        QCOMPARE(view.text("code"), QString("zh"));
        view.screenshot("language_binding_zh");

        L10n::set("en");
        QVERIFY(view.settle());
        QCOMPARE(view.text("cancel"), QString("Cancel"));
        // A text without an English entry keeps its Chinese source instead of turning empty.
        QCOMPARE(view.text("untranslated"), QString::fromUtf8("发送"));
        QCOMPARE(view.text("dest"), QString("Chat"));
        QCOMPARE(view.text("code"), QString("en"));
        view.screenshot("language_binding_en");

        // The way back is checked on the same labels, so a binding that follows only the first
        // switch fails here.
        L10n::set("zh");
        QVERIFY(view.settle());
        QCOMPARE(view.text("cancel"), QString::fromUtf8("取消"));
        QCOMPARE(view.text("dest"), QString::fromUtf8("对话"));
    }
};

QTEST_MAIN(TestLanguageBinding)
#include "tst_language_binding.moc"
