// The compact chat screen on a phone-sized window over the controller signed
// in to the stand-in: a conversation with a reply, an image attachment given
// only as data, Markdown images on and off the server, and a waiting
// approval request; the chip saves the decoded bytes; light and dark.
#include "core/tech_theme.h"
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fakes.h"
#include "support/images.h"
#include "support/page_view.h"
#include "support/page_view_test.h"
#include "support/signed_in.h"
#include "support/standin.h"
#include "support/view_fixture.h"
#include "ui/components/qml_ui_services.h"
#include "ui/mobile/mobile_chat.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;
using testsupport::await;
using testsupport::itemsBelow;

namespace {

int visibleNamed(QQuickItem* root, const QString& prefix)
{
    int n = 0;
    for (QQuickItem* item : itemsBelow(root)) {
        if (item->objectName().startsWith(prefix) && !item->objectName().endsWith("Paint") && item->isVisible())
            ++n;
    }
    return n;
}

}  // namespace

class TestMobileChatView : public testsupport::PageViewTest {
    Q_OBJECT

private slots:
    void conversationWithReplyAttachmentAndApproval()
    {
        const QByteArray png = testsupport::solidPng(QSize(160, 90), QColor("#22c3a6"), QImage::Format_ARGB32);
        const QString data = QString::fromLatin1(png.toBase64());
        const QJsonObject request{{"pending_id", "hp_1"},
                                  {"action_requests", QJsonArray{QJsonObject{{"name", "write_file"},
                                                                              {"description", "写入周报草稿"},
                                                                              {"args", QJsonObject{{"path", "/outputs/周报.md"}}}}}}};
        const QJsonArray messages{
            QJsonObject{{"id", "u1"}, {"role", "user"},
                        {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", "帮我看看这张截图"}},
                                               QJsonObject{{"type", "image"}, {"filename", "截图.png"}, {"mime_type", "image/png"},
                                                           {"data", data}}}}},
            QJsonObject{{"id", "s1"}, {"role", "system"}, {"content", "内部提示"}},
            QJsonObject{{"id", "a1"}, {"role", "assistant"},
                        {"content", QStringLiteral("截图里是**本周进展**：\n\n- 接口联调完成\n- 登录问题已修复\n\n"
                                                   "![外站](https://images.example.net/x.png)\n\n"
                                                   "![同站](%1/static/remote.png)").arg(standin.baseUrl())}}};
        standin.script("GET", "/api/agents/ag_writer/threads/th_welcome/history",
                         QJsonArray{QJsonObject{{"json", QJsonObject{{"messages", messages}, {"has_more", false},
                                                                     {"hitl_pending", request}}}}});

        PlatformApi::Config config = standin.apiConfig();
        config.timing.socketClose = 1000ms;
        const auto signedIn = testsupport::signedIn(config);
        AppController& controller = *signedIn;
        await(controller.chooseConversation(controller.threads().first()));
        QVERIFY(controller.hitlPending().has_value());

        testsupport::FakeFileDialogs files;
        testsupport::FakeUrlOpener urls;
        testsupport::ViewFixture v;
        QmlUiServices ui(&v.engine(), nullptr, files, urls);
        ui.releaseDelayMs = 0;
        QObject* root = v.load(testsupport::themedPageHost("MobileChatPage { anchors.fill: parent; controller: host.controller }"),
                               {{"controller", QVariant::fromValue<QObject*>(&controller)}}, QSize(390, 844));
        QVERIFY2(root, qPrintable(v.errors()));
        ui.setHost(v.window()->contentItem());
        // The first notification after the page is shown goes to the end.
        emit controller.changed();
        v.settle(300);

        QCOMPARE(v.text("chatTitle"), QString("写作助手"));
        QCOMPARE(v.text("chatSubtitle"), controller.thread()->title.isEmpty() ? QString("新的灵感") : controller.thread()->title);
        QVERIFY(v.enabled("newConversation"));
        QCOMPARE(v.text("sender_0"), QString("你"));
        QCOMPARE(v.text("sender_2"), QString("写作助手"));
        QVERIFY(!v.visible("sender_1"));   // the system message takes no room
        QVERIFY(v.visible("copy_2"));
        QVERIFY(!v.visible("copy_0"));
        // The approval request is shown once, keyed by thread and request; send waits for it.
        QVERIFY(v.visible("approvalCard_th_welcome-hp_1"));
        QVERIFY(!v.enabled("sendButton"));
        QVERIFY(v.enabled("attachButton"));
        QVERIFY(!v.text("modelLabel").isEmpty());
        QCOMPARE(v.text("chatFooter"), QString("AI 生成内容，请结合实际情况核实。"));
        QCOMPARE(v.find("composerField")->property("placeholderText").toString(), QString("有想法，尽管说…"));

        // The data-only image is decoded; Markdown images never fetch by themselves.
        QTRY_COMPARE(v.find("attachmentImage_0_0Paint")->property("status").toInt(), 2);   // Ready
        QCOMPARE(v.text("attachment_0_0"), QString("截图.png"));
        QCOMPARE(visibleNamed(v.window()->contentItem(), "mdOpenImage_"), 2);
        QCOMPARE(visibleNamed(v.window()->contentItem(), "mdNativeImage_"), 0);
        for (const QJsonValue& r : standin.requestLog()) {
            const QString path = r["path"].toString();
            QVERIFY2(!path.contains("remote.png") && !path.contains("x.png"), qPrintable(path));
        }
        testsupport::shootBothThemes(v, "mobile_chat_conversation", 300);

        // The chip saves the decoded bytes (no request, no browser).
        QTemporaryDir dir;
        files.saveAnswers.push_back(dir.filePath("shot.png"));
        QMetaObject::invokeMethod(v.item("attachment_0_0"), "clicked");
        QTRY_VERIFY(QFile::exists(dir.filePath("shot.png")));
        QFile saved(dir.filePath("shot.png"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), png);
        QCOMPARE(files.saveCalls.last().second, QString("截图.png"));
        QCOMPARE(urls.opened.size(), 0);

        // The assistant sheet marks the selected agent; a new conversation shows the welcome view.
        testsupport::clickItem(v, "assistantSwitcher");
        QTRY_VERIFY(v.find("assistantSheet")->property("opened").toBool());
        QVERIFY(v.visibleTexts().contains("选择助手"));
        QVERIFY(v.visibleTexts().contains("我的助手"));
        testsupport::shootBothThemes(v, "mobile_chat_assistants", 300);
        QMetaObject::invokeMethod(v.find("assistantSheet"), "close");
        v.settle(300);
        testsupport::clickItem(v, "newConversation");
        QTRY_VERIFY(!controller.thread().has_value());
        v.settle(200);
        QCOMPARE(v.text("chatSubtitle"), QString("新的对话"));
        QVERIFY(v.visible("welcome"));
        QCOMPARE(v.text("welcomeHeading"), QString("今天想先做什么？"));
        QVERIFY(v.visible("prompt_2"));
        testsupport::clickItem(v, "prompt_1");
        QCOMPARE(v.find("composerField")->property("text").toString(), QString("帮我把这个需求拆成可以执行的步骤。"));
        QCOMPARE(controller.draft(), QString("帮我把这个需求拆成可以执行的步骤。"));
        QVERIFY(v.enabled("sendButton"));
        testsupport::shootBothThemes(v, "mobile_chat_welcome", 300);
    }
};

QTEST_MAIN(TestMobileChatView)
#include "tst_mobile_chat_view.moc"
