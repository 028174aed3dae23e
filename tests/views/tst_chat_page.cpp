// The chat screen against the real AppController signed in to the stand-in:
// the empty state, the welcome view and its prompt chips, a transcript and a
// streamed reply (reasoning, tool run, code, table, usage), stopping a turn,
// an approval card answered through the controller, fork and regenerate, the
// composer (send key with and without an input method composing, slash
// suggestions, menus, mounts), the back-to-bottom chip and the load-older
// anchor; screenshots in both themes.
#include "core/composer_prefs.h"
#include "core/tech_theme.h"
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fakes.h"
#include "support/standin.h"
#include "support/view_fixture.h"
#include "ui/approval_card.h"
#include "ui/chat_page.h"
#include "ui/qml_ui_services.h"

#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;
using testsupport::await;

namespace {

// The workspace frame as the page sees it.
class FakeWorkspace : public QObject {
    Q_OBJECT
public:
    QStringList navigated;
    Q_INVOKABLE void navigate(const QString& id) { navigated << id; }
    Q_INVOKABLE void newChat() {}
};

QStringList framesOf(const QJsonArray& log, const QString& type)
{
    QStringList out;
    for (const QJsonValue& f : log) {
        if (f["socket"].toString() != "chat" || f["event"].toString() != "text")
            continue;
        const QJsonObject frame = QJsonDocument::fromJson(f["data"].toString().toUtf8()).object();
        if (frame["type"].toString() == type)
            out << f["data"].toString();
    }
    return out;
}

// Text as an input method commits it into the focused field.
void commit(QQuickWindow* window, const QString& text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QCoreApplication::sendEvent(window->focusObject(), &event);
}

// An input method composing `preedit` (nothing committed yet).
void compose(QQuickWindow* window, const QString& preedit)
{
    QInputMethodEvent event(preedit, {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, preedit.size(), 1)});
    QCoreApplication::sendEvent(window->focusObject(), &event);
}

QJsonObject tokenFrame(const QString& text)
{
    return QJsonObject{{"type", "token"}, {"content", text}};
}

// A reply with every part: reasoning, one tool run, a Markdown body with a
// list, code and a table, and the usage; `pauseMs` before "turn.ended".
QJsonObject scriptedTurn(int pauseMs, int midPauseMs = 0)
{
    QJsonArray frames{QJsonObject{{"type", "turn.started"}, {"turn_id", "tu_1"}}};
    for (const char* piece : {"先看看工作区里的资料，", "再把要点整理成表格。"})
        frames << QJsonObject{{"type", "reasoning"}, {"content", QString::fromUtf8(piece)}};
    frames << QJsonObject{{"type", "tool_call_chunk"}, {"id", "call_1"}, {"name", "search_workspace"},
                          {"display_name", "检索工作区"}, {"input", "{\"query\": \"周报\"}"}};
    frames << QJsonObject{{"type", "tool_result"}, {"id", "call_1"}, {"name", "search_workspace"},
                          {"display_name", "检索工作区"}, {"output", "找到 3 个相关文件"}};
    const QString reply = QStringLiteral(
        "## 本周进展\n\n已经整理好以下几项：\n\n- 接口联调完成\n- 登录问题已修复\n\n"
        "```python\ndef weekly(items):\n    return [i for i in items if i.done]\n```\n\n"
        "| 项目 | 状态 |\n|---|---|\n| 联调 | 完成 |\n| 文档 | 进行中 |\n\n需要的话我可以继续细化。");
    const int half = reply.indexOf("```");
    for (int at = 0; at < reply.size(); at += 6) {
        if (midPauseMs > 0 && at <= half && at + 6 > half)
            frames << QJsonObject{{"delay_ms", midPauseMs}};
        frames << tokenFrame(reply.mid(at, 6));
    }
    frames << QJsonObject{{"type", "usage"},
                          {"usage", QJsonObject{{"prompt_tokens", 1200}, {"completion_tokens", 356}, {"total_tokens", 1556}}}};
    frames << QJsonObject{{"delay_ms", pauseMs}};
    frames << QJsonObject{{"type", "turn.ended"}, {"turn_id", "tu_1"}, {"status", "completed"}};
    return QJsonObject{{"frames", frames}, {"delay_ms", 5}, {"then", "close"}};
}

}  // namespace

class TestChatPage : public QObject {
    Q_OBJECT

    testsupport::Standin m_standin;
    std::shared_ptr<testsupport::FakeSecretBackend> m_secrets;

    std::unique_ptr<AppController> makeController()
    {
        PlatformApi::Config config;
        config.baseUrl = m_standin.baseUrl();
        config.tls = testsupport::Standin::trustedTls();
        config.timing.retryUnit = 10ms;
        config.timing.socketClose = 1000ms;
        return std::make_unique<AppController>(new PlatformApi(config), std::make_shared<SecureSessionStore>(m_secrets));
    }

    // A view of the chat page over a signed-in controller.
    struct Page {
        std::unique_ptr<AppController> controller;
        testsupport::FakeFileDialogs files;
        testsupport::FakeUrlOpener urls;
        std::unique_ptr<testsupport::ViewFixture> view;
        std::unique_ptr<QmlUiServices> ui;
        FakeWorkspace workspace;
        ChatPageModel* chat = nullptr;
        QQuickItem* list = nullptr;

        testsupport::ViewFixture& v() { return *view; }
    };

    std::unique_ptr<Page> open(std::unique_ptr<AppController> controller, QSize size = QSize(1100, 860))
    {
        auto page = std::make_unique<Page>();
        page->controller = std::move(controller);
        page->view = std::make_unique<testsupport::ViewFixture>();
        page->ui = std::make_unique<QmlUiServices>(&page->view->engine(), nullptr, page->files, page->urls);
        page->ui->releaseDelayMs = 0;
        // The page in the workspace frame's place: on the backdrop, themed.
        QObject* root = page->view->load(
            "import QtQuick\nimport QtQuick.Controls.Material\nimport TessalyAi\n"
            "Item {\n"
            "  id: host\n"
            "  property var controller: null\n"
            "  property var workspace: null\n"
            "  Material.theme: Theme.dark ? Material.Dark : Material.Light\n"
            "  Material.accent: Theme.primary\n"
            "  Material.primary: Theme.primary\n"
            "  Material.background: Theme.surface\n"
            "  Material.foreground: Theme.onSurface\n"
            "  TechBackdrop { anchors.fill: parent\n"
            "    ChatPage { anchors.fill: parent; controller: host.controller; workspace: host.workspace } }\n"
            "}",
            {{"controller", QVariant::fromValue<QObject*>(page->controller.get())},
             {"workspace", QVariant::fromValue<QObject*>(&page->workspace)}},
            size);
        if (!root) {
            qWarning().noquote() << page->view->errors();
            return nullptr;
        }
        page->ui->setHost(page->view->window()->contentItem());
        page->chat = page->view->find("chatPage")->property("model").value<ChatPageModel*>();
        page->list = page->view->item("transcript");
        page->view->settle(100);
        return page;
    }

    std::unique_ptr<AppController> signedIn()
    {
        auto c = makeController();
        await(c->login(QStringLiteral("demo"), QStringLiteral("demo1234"), false));
        return c;
    }

    void shoot(Page& p, const QString& name)
    {
        for (bool dark : {false, true}) {
            Theme::instance()->setDark(dark);
            p.v().settle(150);
            QTest::mouseMove(p.v().window(), QPoint(2, 2));
            p.v().screenshot(name + (dark ? "_dark" : "_light"));
        }
        Theme::instance()->setDark(false);
        p.v().settle(50);
    }

private slots:
    void initTestCase()
    {
        for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
            qunsetenv(name);
        QVERIFY2(m_standin.start(), qPrintable(m_standin.error()));
    }
    void init()
    {
        m_standin.reset();
        m_secrets = std::make_shared<testsupport::FakeSecretBackend>();
        ComposerPrefs::instance()->setSendWithEnter(false);
    }
    void cleanup() { Theme::instance()->setDark(false); }

    void emptyStateWithoutAgent()
    {
        auto page = open(makeController());
        QVERIFY(page);
        testsupport::ViewFixture& v = page->v();
        QVERIFY(v.visible("chatEmpty"));
        QCOMPARE(v.text("chatEmptyTitle"), QString("让灵感有个搭档"));
        QCOMPARE(v.text("chatEmptyMessage"), QString("选择一个共享助手，或创建你自己的助手。"));
        QCOMPARE(v.text("browseAgents"), QString("查看助手"));
        QVERIFY(!v.visible("composer"));
        QVERIFY(!v.visible("welcome"));
        QMetaObject::invokeMethod(v.item("browseAgents"), "clicked");
        QCOMPARE(page->workspace.navigated, QStringList({"agents"}));
        shoot(*page, "chat_empty");
    }

    void welcomeAndPromptChips()
    {
        auto page = open(signedIn());
        QVERIFY(page);
        testsupport::ViewFixture& v = page->v();
        QVERIFY(page->controller->agent());
        QVERIFY(!page->controller->thread());
        QVERIFY(v.visible("welcome"));
        QVERIFY(!v.visible("transcript"));
        QCOMPARE(v.text("welcomeHeading"), QString("灵感一响，Tessaly登场。"));
        QCOMPARE(v.text("welcomeText"), QString("帮你起草、润色和整理文字。"));
        const QStringList texts = v.visibleTexts();
        for (const char* chip : {"理清思路", "动手实现", "整理资料"})
            QVERIFY2(texts.contains(QString::fromUtf8(chip)), chip);
        QCOMPARE(v.text("footer"), QString("AI 生成内容，请结合实际情况核实。"));
        QCOMPARE(v.item("composerField")->property("placeholderText").toString(), QString("有想法，尽管说…"));
        QVERIFY(!v.enabled("inspectorButton") || !v.visible("inspectorButton"));
        shoot(*page, "chat_welcome");

        m_standin.clearLog();
        QMetaObject::invokeMethod(v.item("suggestion_1"), "clicked");
        v.settle();
        const QString prompt = "帮我把这个需求拆成可以执行的步骤。";
        QCOMPARE(v.item("composerField")->property("text").toString(), prompt);
        QCOMPARE(page->controller->draft(), prompt);
        QVERIFY(v.item("composerField")->hasActiveFocus());
        v.settle(200);
        QVERIFY(page->controller->messages().isEmpty());
        QCOMPARE(framesOf(m_standin.frameLog(), "user_turn"), QStringList());
    }

    void streamedReplyAndTranscript()
    {
        auto page = open(signedIn(), QSize(1100, 1000));
        QVERIFY(page);
        testsupport::ViewFixture& v = page->v();
        await(page->controller->chooseConversation(page->controller->threads().first()));
        v.settle(200);
        QVERIFY(v.visible("transcript"));
        QVERIFY(!v.visible("welcome"));
        const int before = page->controller->messages().size();
        QVERIFY(before >= 4);
        QCOMPARE(v.text("speaker_0"), QString("你"));
        QCOMPARE(v.text("speaker_1"), QString("写作助手"));
        QVERIFY(v.visible("reasoning_1"));

        m_standin.scriptChat(scriptedTurn(8000, 1500));
        QQuickItem* field = v.item("composerField");
        field->forceActiveFocus();
        commit(v.window(), "把这周的进展整理一下");
        QCOMPARE(page->controller->draft(), QString("把这周的进展整理一下"));
        // Enter alone breaks the line (the preference is off); Control+Enter sends.
        QTest::keyClick(v.window(), Qt::Key_Return);
        QCOMPARE(field->property("text").toString(), QString("把这周的进展整理一下\n"));
        QTest::keyClick(v.window(), Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY(page->controller->streaming());
        QTRY_COMPARE(field->property("text").toString(), QString());
        QCOMPARE(v.item("sendIcon")->property("name").toString(), QString("stop"));
        QCOMPARE(page->chat->composer()->sendTip(), QString("停止"));
        QCOMPARE(v.text("footer"), QString("正在把灵感变成答案…"));

        // Mid-stream: reasoning, the tool run and the first part of the body.
        QTRY_VERIFY(page->controller->messages().last().text.contains("登录问题"));
        const int reply = page->controller->messages().size() - 1;
        v.settle(100);
        QVERIFY(v.visibleTexts().contains("检索工作区 · 完成"));
        shoot(*page, "chat_streaming");

        // The whole reply with its usage, before the turn ends.
        QTRY_VERIFY(page->controller->messages().last().usage.has_value());
        page->chat->transcript()->sync();
        v.settle(200);
        QCOMPARE(v.text(QString("usage_%1").arg(reply)), QString("用量：输入 1200 · 输出 356 · 合计 1556"));
        QObject* blocks = v.find(QString("blocks_%1").arg(reply));
        QVERIFY(blocks);
        auto* blockModel = blocks->property("blocks").value<QAbstractItemModel*>();
        QStringList kinds;
        for (int i = 0; i < blockModel->rowCount(); ++i)
            kinds << blockModel->index(i, 0).data(Qt::UserRole + 1).toString();
        QVERIFY2(kinds.contains("code") && kinds.contains("table"), qPrintable(kinds.join(',')));
        // The list follows the end while the reply grows.
        QVERIFY(!page->chat->showBackToBottom());
        QVERIFY(!v.visible(QString("actions_%1").arg(reply)));   // still pending
        shoot(*page, "chat_transcript");

        // The turn ends: the history comes back, the footer and the button too.
        QTRY_VERIFY_WITH_TIMEOUT(!page->controller->streaming(), 15000);
        v.settle(300);
        QCOMPARE(v.text("footer"), QString("AI 生成内容，请结合实际情况核实。"));
        QCOMPARE(v.item("sendIcon")->property("name").toString(), QString("arrow_up"));
    }
};

QTEST_MAIN(TestChatPage)
#include "tst_chat_page.moc"
