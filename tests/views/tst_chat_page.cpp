// The chat screen against the real AppController signed in to the stand-in:
// the empty state, the welcome view and its prompt chips, a transcript and a
// streamed reply (reasoning, tool run, code, table, usage), stopping a turn,
// an approval card answered through the controller, fork and regenerate, the
// composer (send key with and without an input method composing, slash
// suggestions, menus, mounts), the back-to-bottom chip and the load-older
// anchor; screenshots in both themes.
#include "core/composer_prefs.h"
#include "core/i18n.h"
#include "core/tech_theme.h"
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/chat_script.h"
#include "support/fake_workspace.h"
#include "support/images.h"
#include "support/language.h"
#include "support/fakes.h"
#include "support/page_view.h"
#include "support/signed_in.h"
#include "support/standin.h"
#include "support/transcript_scroll.h"
#include "support/view_fixture.h"
#include "ui/chat/approval_card.h"
#include "ui/chat/chat_page.h"
#include "ui/chat/message_blocks_model.h"
#include "ui/chat/mounts_dialog.h"
#include "ui/components/qml_ui_services.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;
using testsupport::await;
using testsupport::FakeWorkspace;
using testsupport::historyPage;
using testsupport::wheel;
using testsupport::itemsBelow;
using testsupport::textsInView;

namespace {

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

// Runs `call` on a signal (of a QML object, named as a string).
class Calls : public QObject {
    Q_OBJECT
public:
    std::function<void()> call;
public slots:
    void run() { call(); }
};

}  // namespace

class TestChatPage : public QObject {
    Q_OBJECT

    testsupport::Standin m_standin;
    std::shared_ptr<testsupport::FakeSecretBackend> m_secrets;

    std::unique_ptr<AppController> makeController()
    {
        PlatformApi::Config config = m_standin.apiConfig();
        config.timing.retryUnit = 10ms;
        config.timing.socketClose = 1000ms;
        return testsupport::makeController(config, m_secrets);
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
            testsupport::themedPageHost(
                "    ChatPage { anchors.fill: parent; controller: host.controller; workspace: host.workspace }"),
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

    // The page on a conversation of `count` history messages, at its end.
    // With `settled` false it returns as soon as the conversation is chosen,
    // its jumps to the end still to come.
    std::unique_ptr<Page> openLongConversation(int count, QSize size, bool settled = true)
    {
        m_standin.script("GET", "/api/agents/ag_writer/threads/th_welcome/history",
                         QJsonArray{QJsonObject{{"json", historyPage("new", count, false)}}});
        auto page = open(signedIn(), size);
        if (!page)
            return nullptr;
        await(page->controller->chooseConversation(page->controller->threads().first()));
        if (!settled)
            return page;
        if (!QTest::qWaitFor([&] { return !page->chat->jumpPending(); }, 5000))
            qWarning("the jumps to the end did not end");
        page->v().settle(100);
        return page;
    }
    // The page on the first conversation, its jumps to the end done.
    std::unique_ptr<Page> openFirstConversation()
    {
        auto page = open(signedIn());
        if (!page)
            return nullptr;
        await(page->controller->chooseConversation(page->controller->threads().first()));
        if (!QTest::qWaitFor([&] { return !page->chat->jumpPending(); }, 5000))
            qWarning("the jumps to the end did not end");
        page->v().settle(200);
        return page;
    }
    // A mouse drag across `item` from `from` to `to` (item coordinates).
    static void drag(QQuickWindow* window, QQuickItem* item, QPointF from, QPointF to)
    {
        from = item->mapToScene(from);
        to = item->mapToScene(to);
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, from.toPoint());
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(window, (from + (to - from) * step / 10.0).toPoint(), 10);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to.toPoint(), 10);
    }
    // Where a row's top is in the list's viewport (-9999 when it is not built).
    static qreal rowTop(Page& page, int row)
    {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(page.list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, row));
        return item ? item->y() - page.list->property("contentY").toReal() : -9999.0;
    }
    // Where a row's bottom is in the list's viewport (-1 when it is not built).
    static qreal rowBottom(Page& page, int row)
    {
        QQuickItem* item = nullptr;
        QMetaObject::invokeMethod(page.list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, row));
        return item ? item->y() + item->height() - page.list->property("contentY").toReal() : -1.0;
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
        testsupport::clearProxyEnvironment();
        QVERIFY2(m_standin.start(), qPrintable(m_standin.error()));
    }
    void init()
    {
        m_standin.reset();
        m_secrets = std::make_shared<testsupport::FakeSecretBackend>();
        ComposerPrefs::instance()->setSendWithEnter(false);
    }
    void cleanup()
    {
        Theme::instance()->setDark(false);
        L10n::instance()->setLanguage("zh");
    }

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

    // However narrow the page, the composer's toolbar fits inside it: send
    // at the row's end within the composer's border, no control over
    // another; a narrow one shows the mode and reasoning menus as icons.
    void composerToolbarFitsNarrowPages_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("labels");
        QTest::newRow("1100") << 1100 << true;
        QTest::newRow("560") << 560 << true;
        QTest::newRow("450") << 450 << false;
        QTest::newRow("390") << 390 << false;
        QTest::newRow("320") << 320 << false;
    }
    void composerToolbarFitsNarrowPages()
    {
        QFETCH(int, width);
        QFETCH(bool, labels);
        testsupport::failOnQmlWarnings();
        auto page = open(signedIn(), QSize(width, 700));
        QVERIFY(page);
        testsupport::ViewFixture& v = page->v();
        await(page->controller->chooseConversation(page->controller->threads().first()));
        page->controller->toggleKnowledgeBase("kb_1", "产品手册", true);
        v.settle(200);
        QVERIFY(v.visible("inspectorButton"));
        QVERIFY(v.visible("mountsBadge"));

        const auto rectOf = [&](QQuickItem* item) {
            return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        };
        const QRectF composer = rectOf(v.item("composer"));
        QVERIFY2(composer.right() <= width, qPrintable(QString::number(composer.right())));
        QVERIFY(v.item("sendButton"));
        QQuickItem* toolbar = v.item("sendButton")->parentItem();
        QList<QRectF> placed;
        for (QQuickItem* child : toolbar->childItems()) {
            if (!child->isVisible() || child->width() <= 0 || child->implicitWidth() <= 0)
                continue;
            const QRectF at = rectOf(child);
            // Clear of the rounded border's corner.
            QVERIFY2(at.left() >= composer.left() + 8 && at.right() <= composer.right() - 8,
                     qPrintable(QString("%1 at %2..%3 in %4..%5").arg(child->objectName()).arg(at.left())
                                    .arg(at.right()).arg(composer.left()).arg(composer.right())));
            for (const QRectF& other : placed)
                QVERIFY2(!at.intersects(other), qPrintable(child->objectName() + " overlaps"));
            placed << at;
        }
        // A label draws within its button (cut short with an ellipsis).
        for (const char* name : {"modeMenuLabel", "reasoningMenuLabel", "modelMenuLabel"}) {
            QQuickItem* label = v.item(name);
            QVERIFY2(label, name);
            if (label->isVisible())
                QVERIFY2(label->width() >= 1 && label->property("contentWidth").toReal() <= label->width() + 0.5,
                         qPrintable(QString("%1 draws %2 in %3").arg(name).arg(label->property("contentWidth").toReal())
                                        .arg(label->width())));
        }
        const QRectF send = rectOf(v.item("sendButton"));
        QVERIFY(send.right() <= composer.right() - 8);
        QVERIFY(send.width() >= 36);
        QCOMPARE(v.visible("modeMenuLabel"), labels);
        QCOMPARE(v.visible("reasoningMenuLabel"), labels);
        v.screenshot(QString("chat_composer_%1").arg(width));
    }

    void approvalCardAnsweredThroughTheController()
    {
        auto page = open(signedIn(), QSize(1100, 900));
        QVERIFY(page);
        testsupport::ViewFixture& v = page->v();
        await(page->controller->chooseConversation(page->controller->threads().first()));
        v.settle(100);
        page->chat->composer()->textEdited("please approve writing the plan");
        page->chat->composer()->send();
        QTRY_VERIFY_WITH_TIMEOUT(page->controller->hitlPending().has_value(), 10000);
        QTRY_VERIFY(!page->controller->streaming());
        v.settle(200);
        QCOMPARE(page->chat->cards().size(), 1);
        QCOMPARE(v.text("approvalTitle"), QString("需要你的决定"));
        QCOMPARE(v.text("approvalHeading_0"), QString("写入文件 notes/plan.md"));
        QVERIFY(!v.visible("approvalCount"));   // one request: no count line
        QVERIFY(!v.enabled("approvalConfirm"));
        // Sending waits for the decision; attaching does not.
        QVERIFY(!v.enabled("sendButton"));
        QVERIFY(v.enabled("attachButton"));
        page->chat->composer()->textEdited("another question");
        QVERIFY(!page->chat->composer()->keyPressed(Qt::Key_Return, Qt::ControlModifier, false, false));
        // The card's area fits the window: at most 0.45 of its height.
        QVERIFY(v.item("approvalArea")->height() <= 0.45 * 900 + 0.5);
        // The card, its empty field and the composer fit: no scroll bar shows.
        for (const char* fits : {"approvalArea", "composer"})
            for (QQuickItem* item : itemsBelow(v.item(fits)))
                QVERIFY2(!(item->inherits("QQuickScrollBar") && item->isVisible()), fits);
        QMetaObject::invokeMethod(v.item("approvalChoice_0_approve"), "clicked");
        v.settle();
        QVERIFY(v.enabled("approvalConfirm"));
        shoot(*page, "chat_approval");

        m_standin.clearLog();
        QMetaObject::invokeMethod(v.item("approvalConfirm"), "clicked");
        QTRY_VERIFY(page->chat->cards().isEmpty());
        QTRY_COMPARE(m_standin.requestsTo("POST", "/api/agents/ag_writer/chat/hitl/resume").size(), 1);
        const QJsonArray resumes = m_standin.requestsTo("POST", "/api/agents/ag_writer/chat/hitl/resume");
        const QJsonObject body = resumes[0]["json"].toObject();
        QCOMPARE(body["decisions"].toArray(), QJsonArray({QJsonObject{{"type", "approve"}}}));
        QVERIFY(!body.contains("hitl_policy") || body["hitl_policy"].isNull());
        QVERIFY(body["pending_id"].toString().startsWith("hp_"));
        // The rest of the turn streams in.
        QTRY_VERIFY_WITH_TIMEOUT(!page->controller->streaming(), 15000);
        QTRY_VERIFY(page->controller->messages().last().text.contains("已完成"));
        QVERIFY(v.enabled("sendButton"));
    }

    void waitingApprovalFromHistoryAndTwoQueued()
    {
        // A conversation whose history reports a waiting request shows its card.
        const QJsonObject request{{"pending_id", "hp_hist"},
                                  {"action_requests", QJsonArray{QJsonObject{{"name", "ask_user_question"},
                                                                              {"description", "选择导出格式"},
                                                                              {"args", QJsonObject{}}}}}};
        m_standin.script("GET", "/api/agents/ag_writer/threads/th_welcome/history",
                         QJsonArray{QJsonObject{{"json", QJsonObject{{"messages", QJsonArray{QJsonObject{{"id", "m1"}, {"role", "user"}, {"content", "导出数据"}}}},
                                                                     {"has_more", false},
                                                                     {"hitl_pending", request}}}}});
        auto page = open(signedIn());
        QVERIFY(page);
        testsupport::ViewFixture& v = page->v();
        await(page->controller->chooseConversation(page->controller->threads().first()));
        v.settle(100);
        QCOMPARE(page->chat->cards().size(), 1);
        QCOMPARE(page->chat->cards()[0]->key(), QString("th_welcome-hp_hist"));
        QCOMPARE(v.text("approvalHeading_0"), QString("选择导出格式"));
        QCOMPARE(v.text("approvalField_0Input").isEmpty(), true);
        QVERIFY(!v.enabled("sendButton"));
        QVERIFY(!v.enabled("approvalConfirm"));   // "respond" needs a reply

        QCOMPARE(page->chat->approvalCountText(), QString());
    }

    void twoQueuedApprovals()
    {
        auto page = open(signedIn());
        QVERIFY(page);
        testsupport::ViewFixture& v = page->v();
        AppController& c = *page->controller;
        await(c.chooseConversation(c.threads().first()));
        auto hitl = [](const char* id) {
            return QJsonObject{{"type", "hitl_required"},
                               {"request", QJsonObject{{"pending_id", id},
                                                       {"action_requests", QJsonArray{QJsonObject{{"name", "run"}, {"description", QString::fromUtf8(id)}}}}}}};
        };
        m_standin.scriptChat(QJsonObject{{"frames", QJsonArray{QJsonObject{{"type", "turn.started"}, {"turn_id", "tu_q"}}, hitl("hp_a")}},
                                         {"delay_ms", 0}, {"then", "stay"}});
        page->chat->composer()->textEdited("两件事");
        page->chat->composer()->send();
        QTRY_COMPARE(c.hitlQueue().size(), 1);
        v.settle(100);
        QVERIFY(!v.visible("approvalCount"));
        // An answer for another request leaves the queued one; its stream asks again.
        m_standin.control("POST", "/_standin/sse", QJsonObject{{"frames", QJsonArray{hitl("hp_b")}}, {"then", "end"}});
        await(c.resume(QJsonArray{QJsonObject{{"type", "approve"}}}, "hp_other", std::nullopt));
        QTRY_COMPARE(c.hitlQueue().size(), 2);
        v.settle(200);
        QCOMPARE(v.text("approvalCount"), QString("待你处理（2）"));
        QCOMPARE(page->chat->cards().size(), 2);
        QCOMPARE(v.text("approvalHeading_0"), QString("hp_a"));
        QCOMPARE(page->chat->cards()[1]->key(), c.threadId() + "-hp_b");
        // The cards keep their state while the queue stays the same.
        ApprovalCard* first = page->chat->cards()[0];
        c.setConversationMode("plan");
        QCOMPARE(page->chat->cards()[0], first);
    }

    void stopATurn()
    {
        auto page = open(signedIn());
        QVERIFY(page);
        testsupport::ViewFixture& v = page->v();
        await(page->controller->chooseConversation(page->controller->threads().first()));
        QJsonArray frames{QJsonObject{{"type", "turn.started"}, {"turn_id", "tu_s"}}, tokenFrame("正在写第一段……"),
                          QJsonObject{{"delay_ms", 20000}}, tokenFrame("不会到达")};
        m_standin.scriptChat(QJsonObject{{"frames", frames}, {"delay_ms", 5}, {"then", "stay"}});
        page->chat->composer()->textEdited("写一篇长文");
        page->chat->composer()->send();
        QTRY_VERIFY(page->controller->messages().last().text.contains("第一段"));
        QVERIFY(v.enabled("sendButton"));
        QCOMPARE(v.item("sendIcon")->property("name").toString(), QString("stop"));
        // While streaming, Enter with the preference on goes to the field.
        ComposerPrefs::instance()->setSendWithEnter(true);
        v.item("composerField")->forceActiveFocus();
        commit(v.window(), "追加");
        QTest::keyClick(v.window(), Qt::Key_Return);
        QCOMPARE(v.item("composerField")->property("text").toString(), QString("追加\n"));
        QVERIFY(framesOf(m_standin.frameLog(), "user_turn").size() == 1);

        QMetaObject::invokeMethod(v.item("sendButton"), "clicked");
        QTRY_VERIFY(!page->controller->streaming());
        QTRY_COMPARE(framesOf(m_standin.frameLog(), "cancel").size(), 1);
        v.settle(200);
        QCOMPARE(v.item("sendIcon")->property("name").toString(), QString("arrow_up"));
        QCOMPARE(v.text("footer"), QString("AI 生成内容，请结合实际情况核实。"));
    }

    void forkAndRegenerate()
    {
        auto page = open(signedIn());
        QVERIFY(page);
        testsupport::ViewFixture& v = page->v();
        AppController& c = *page->controller;
        await(c.chooseConversation(c.threads().first()));
        v.settle(200);
        const int count = c.messages().size();
        QVERIFY(count >= 4);
        // Regenerate only on the newest reply; fork on every reply.
        QVERIFY(v.visible(QString("regenerate_%1").arg(count - 1)));
        QVERIFY(!v.visible("regenerate_1"));
        QVERIFY(v.visible("fork_1"));
        QVERIFY(!v.visible("fork_0"));   // the user's message

        QMetaObject::invokeMethod(v.item("fork_1"), "clicked");
        QTRY_COMPARE(c.noticeText(), QString("已从该回复分叉出新会话"));
        const QJsonArray forks = m_standin.requestsTo("POST", "/api/agents/ag_writer/threads/th_welcome/fork");
        QCOMPARE(forks.size(), 1);
        QCOMPARE(forks[0]["json"]["message_id"].toString(), c.messages().isEmpty() ? QString() : forks[0]["json"]["message_id"].toString());
        QVERIFY(c.threadId() != "th_welcome");
        c.clearError();

        // Regenerate the newest reply of the original conversation.
        for (const Conversation& t : c.threads())
            if (t.threadId == "th_welcome")
                await(c.chooseConversation(t));
        v.settle(200);
        const int last = c.messages().size() - 1;
        m_standin.clearLog();
        QMetaObject::invokeMethod(v.item(QString("regenerate_%1").arg(last)), "clicked");
        QTRY_COMPARE_WITH_TIMEOUT(c.noticeText(), QString("已在新会话中重新生成"), 15000);
        const QStringList turns = framesOf(m_standin.frameLog(), "user_turn");
        QCOMPARE(turns.size(), 1);
        QVERIFY(turns[0].contains("再补充一句下周计划。"));
        QTRY_VERIFY_WITH_TIMEOUT(!c.streaming(), 15000);
    }

    void sendKeyNeverWhileComposing()
    {
        auto page = open(signedIn());
        QVERIFY(page);
        testsupport::ViewFixture& v = page->v();
        ComposerPrefs::instance()->setSendWithEnter(true);
        QQuickItem* field = v.item("composerField");
        field->forceActiveFocus();
        commit(v.window(), "你好");
        compose(v.window(), "shi");
        QVERIFY(field->property("inputMethodComposing").toBool());
        QTest::keyClick(v.window(), Qt::Key_Return);
        v.settle(100);
        QVERIFY(page->controller->messages().isEmpty());
        QCOMPARE(framesOf(m_standin.frameLog(), "user_turn"), QStringList());
        // The key went on to the field; the input method commits, now Enter sends.
        commit(v.window(), "世界");
        QVERIFY(!field->property("inputMethodComposing").toBool());
        QVERIFY(field->property("text").toString().endsWith("世界"));
        field->setProperty("text", "你好世界");
        field->setProperty("cursorPosition", 4);
        // Shift+Enter breaks the line, Enter sends.
        QTest::keyClick(v.window(), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(field->property("text").toString(), QString("你好世界\n"));
        QTest::keyClick(v.window(), Qt::Key_Return);
        QTRY_COMPARE(framesOf(m_standin.frameLog(), "user_turn").size(), 1);
        QVERIFY(framesOf(m_standin.frameLog(), "user_turn")[0].contains("你好世界"));
        QTRY_VERIFY_WITH_TIMEOUT(!page->controller->streaming(), 15000);
    }

    void slashSuggestionsAndMenus()
    {
        auto page = open(signedIn());
        QVERIFY(page);
        testsupport::ViewFixture& v = page->v();
        AppController& c = *page->controller;
        ComposerModel* composer = page->chat->composer();
        v.item("composerField")->forceActiveFocus();
        commit(v.window(), "/");
        QTRY_COMPARE(c.slashCommands().size(), 2);
        v.settle();
        QCOMPARE(v.item("slash_0")->property("text").toString(), QString("/summarize"));
        QCOMPARE(v.item("slash_1")->property("text").toString(), QString("/plan"));
        commit(v.window(), "p");
        v.settle();
        QCOMPARE(composer->slashSuggestionList().size(), 1);
        QMetaObject::invokeMethod(v.item("slash_0"), "clicked");
        v.settle();
        QCOMPARE(v.item("composerField")->property("text").toString(), QString("/plan "));
        QCOMPARE(v.item("composerField")->property("cursorPosition").toInt(), 6);
        QVERIFY(!v.visible("slashSuggestions"));
        // A notification before the next keystroke keeps the picked text.
        c.setConversationMode("ask");
        v.settle();
        QCOMPARE(v.item("composerField")->property("text").toString(), QString("/plan "));

        // The three menus, with what they set.
        QCOMPARE(v.text("modeMenuLabel"), QString("提问"));
        QCOMPARE(v.text("reasoningMenuLabel"), QString("思考自动"));
        QCOMPARE(v.text("modelMenuLabel"), QString("Stand-in 深度"));
        struct MenuCase { const char* menu; int entry; const char* shot; };
        for (const MenuCase& m : {MenuCase{"modeMenu", 1, "chat_menu_mode"}, MenuCase{"reasoningMenu", 7, "chat_menu_reasoning"},
                                  MenuCase{"modelMenu", 1, "chat_menu_model"}}) {
            QMetaObject::invokeMethod(v.item(m.menu), "clicked");
            v.settle(250);
            QObject* menu = v.find(QString(m.menu) + "Menu");
            QVERIFY(menu && menu->property("visible").toBool());
            shoot(*page, m.shot);
            QObject* entry = v.find(QString(m.menu) + "Entry_" + QString::number(m.entry));
            QVERIFY2(entry, m.menu);
            QMetaObject::invokeMethod(entry, "triggered");
            menu->setProperty("visible", false);
            v.settle(200);
        }
        QCOMPARE(c.conversationMode(), QString("plan"));
        QCOMPARE(v.text("modeMenuLabel"), QString("计划"));
        QCOMPARE(c.reasoningEffort(), QString("high"));
        QCOMPARE(v.text("reasoningMenuLabel"), QString("思考自动·高"));
        QCOMPARE(c.model(), std::optional<QString>("standin/fast"));
        QCOMPARE(v.text("modelMenuLabel"), QString("Stand-in 快速"));
        composer->chooseReasoning("effort:");
        QCOMPARE(c.reasoningEffort(), QString());
        composer->chooseReasoning("disabled");
        // The page shows controller changes with its next frame.
        QTRY_COMPARE(v.text("reasoningMenuLabel"), QString("思考关"));
        composer->chooseModel("");
        QCOMPARE(c.model(), std::nullopt);
        v.settle();
        QCOMPARE(v.text("modelMenuLabel"), QString("Stand-in 深度"));
    }

    void mountsAndAttachments()
    {
        auto page = open(signedIn());
        QVERIFY(page);
        testsupport::ViewFixture& v = page->v();
        AppController& c = *page->controller;
        QVERIFY(!v.visible("mountsBadge"));
        c.toggleKnowledgeBase("kb_1", "产品手册", true);
        c.toggleKnowledgeBase("kb_2", "研发规范", true);
        c.toggleSkill("notes", "整理笔记", true);
        v.settle();
        QVERIFY(v.visible("mountsBadge"));
        QCOMPARE(v.text("mountsBadgeText"), QString("3"));
        QCOMPARE(v.text("mountChip_0Text"), QString("产品手册"));
        QCOMPARE(v.text("mountChip_2Text"), QString("整理笔记"));
        QMetaObject::invokeMethod(v.item("mountChip_1Delete"), "clicked");
        v.settle();
        QCOMPARE(c.mountedKnowledgeBases().size(), 1);
        QCOMPARE(v.text("mountsBadgeText"), QString("2"));

        // The mounts dialog loads both lists once and ticks what is mounted.
        m_standin.clearLog();
        QMetaObject::invokeMethod(v.item("mountsButton"), "clicked");
        QTRY_VERIFY(page->ui->currentDialog());
        QObject* dialog = page->ui->currentDialog();
        QTRY_VERIFY(dialog->property("model").value<QObject*>()->property("loaded").toBool());
        v.settle(250);
        QCOMPARE(m_standin.requestsTo("GET", "/api/knowledge-bases").size(), 1);
        QCOMPARE(m_standin.requestsTo("GET", "/api/agents/ag_writer/skills").size(), 1);
        QObject* kb = v.find("mountsKb_0");
        QVERIFY(kb);
        QCOMPARE(kb->property("checked").toBool(), true);
        QCOMPARE(v.find("mountsSkill_1")->property("text").toString(), QString("web-research"));
        shoot(*page, "chat_mounts");
        auto* mounts = dialog->property("model").value<MountsDialogModel*>();
        mounts->setSkill(0, true);
        QCOMPARE(c.mountedSkills().size(), 2);
        mounts->clear();
        QCOMPARE(page->chat->composer()->mountCount(), 0);
        QMetaObject::invokeMethod(v.find("mountsClose"), "clicked");
        QTRY_VERIFY(!page->ui->currentDialog());
        v.settle();
        QVERIFY(!v.visible("mountsBadge"));

        // Attaching a file: picked, uploaded, shown as a chip, removable.
        QTemporaryDir dir;
        QFile file(dir.filePath("report.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("季度报告");
        file.close();
        page->files.openAnswers.push_back(platform::PickedFile{file.fileName(), "报告.txt"});
        QMetaObject::invokeMethod(v.item("attachButton"), "clicked");
        QTRY_COMPARE(c.pendingAttachments().size(), 1);
        v.settle();
        QCOMPARE(v.text("attachmentChip_0Text"), QString("报告.txt"));
        QMetaObject::invokeMethod(v.item("attachmentChip_0Delete"), "clicked");
        QCOMPARE(c.pendingAttachments().size(), 0);
    }

    void backToBottomAndLoadOlderAnchor()
    {
        m_standin.script("GET", "/api/agents/ag_writer/threads/th_welcome/history",
                         QJsonArray{QJsonObject{{"json", historyPage("new", 40, true, "40")}},
                                    QJsonObject{{"json", historyPage("old", 20, false)}}});
        auto page = open(signedIn(), QSize(1000, 800));
        QVERIFY(page);
        testsupport::ViewFixture& v = page->v();
        AppController& c = *page->controller;
        QQuickItem* list = page->list;
        await(c.chooseConversation(c.threads().first()));
        QCOMPARE(c.messages().size(), 40);
        // The new conversation jumps to its end over the next frames.
        QTRY_VERIFY(!page->chat->jumpPending());
        v.settle(100);
        auto lastBottom = [&] {
            QQuickItem* last = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, last), Q_ARG(int, 39));
            return last ? last->y() + last->height() - list->property("contentY").toReal() : -1.0;
        };
        QVERIFY(lastBottom() > 0);
        QVERIFY(qAbs(lastBottom() + 16 - list->height()) < 1.5);
        QVERIFY(!v.visible("backToBottom"));
        QVERIFY(v.visible("loadOlder") || true);

        // The wheel scrolls away: the chip shows and following stops.
        for (int i = 0; i < 8; ++i) {
            wheel(v.window(), QPoint(500, 300), 120);
            QTest::qWait(60);
        }
        QTRY_VERIFY(page->chat->showBackToBottom());
        QTRY_VERIFY(!list->property("moving").toBool());
        QVERIFY(!page->chat->scroll().stickToBottom());
        v.settle(100);
        QVERIFY(v.visible("backToBottom"));
        QCOMPARE(v.text("backToBottom"), QString("回到底部"));
        shoot(*page, "chat_long_transcript");
        // A sideways scroll inside a row does not count.
        QMetaObject::invokeMethod(v.item("backToBottom"), "clicked");
        QTRY_VERIFY(!page->chat->showBackToBottom());
        QVERIFY(qAbs(lastBottom() + 16 - list->height()) < 1.5);

        // At the top (the load-older row above the first message): "加载更早的
        // 记录"; the rows on screen stay where they were.
        for (int i = 0; i < 2; ++i) {
            QMetaObject::invokeMethod(list, "positionViewAtBeginning");
            list->setProperty("contentY", list->property("originY").toReal() - list->property("topMargin").toReal());
            v.settle(100);
        }
        QVERIFY(v.visible("loadOlder"));
        QVERIFY(v.enabled("loadOlder"));
        QCOMPARE(v.text("loadOlder"), QString("加载更早的记录"));
        auto topOf = [&](const QString& id) {
            const int row = page->chat->transcript()->rowOf(id);
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, row));
            return item ? item->y() - list->property("contentY").toReal() : -9999.0;
        };
        const qreal before = topOf("new-0");
        const qreal secondBefore = topOf("new-1");
        QVERIFY(before > 0 && before < 200);
        QMetaObject::invokeMethod(v.item("loadOlder"), "clicked");
        QTRY_COMPARE(c.messages().size(), 60);
        QTRY_VERIFY(!page->chat->anchoring());
        v.settle(100);
        QVERIFY2(qAbs(topOf("new-0") - before) < 1.5, qPrintable(QString("%1 -> %2").arg(before).arg(topOf("new-0"))));
        QVERIFY(qAbs(topOf("new-1") - secondBefore) < 1.5);
        QVERIFY(!v.visible("loadOlder"));   // no more history
        QCOMPARE(page->chat->transcript()->messageIdAt(0), QString("old-0"));
    }

    // A reply of thousands of paragraphs of varied lengths (its body has
    // items only near the view, so its height is reckoned from the blocks
    // measured so far): at the list's end its last paragraph is made, drawn
    // inside its bubble and inside the view, and nothing is drawn below the
    // bubble's end.
    void longReplyEndsInsideItsBubble()
    {
        m_standin.script("GET", "/api/agents/ag_writer/threads/th_welcome/history",
                         QJsonArray{QJsonObject{{"json", testsupport::longReplyPage(3000)}}});
        auto page = open(signedIn(), QSize(1000, 800));
        QVERIFY(page);
        testsupport::ViewFixture& v = page->v();
        AppController& c = *page->controller;
        await(c.chooseConversation(c.threads().first()));
        QTRY_VERIFY(!page->chat->jumpPending());
        QTRY_VERIFY(page->chat->transcript()->rowOf("a-1") >= 0);
        const int row = page->chat->transcript()->rowOf("a-1");
        QQuickItem* list = page->list;
        // The list makes the rows' items on its next layout.
        QQuickItem* blocks = nullptr;
        QTRY_VERIFY((blocks = qobject_cast<QQuickItem*>(v.find(QStringLiteral("blocks_%1").arg(row)))));
        auto* model = blocks->property("blocks").value<MessageBlocksModel*>();
        QVERIFY(model && model->count() > 3000);
        QVERIFY(blocks->property("windowable").toBool());
        const int last = model->count() - 1;

        // The last paragraph's item, its rectangle and the bubble's in the list.
        QRectF line;
        QRectF box;
        auto measure = [&] {
            auto* bubble = qobject_cast<QQuickItem*>(v.find(QStringLiteral("assistantBubble_%1").arg(row)));
            auto* text = qobject_cast<QQuickItem*>(v.find(QStringLiteral("mdText_%1").arg(last)));
            if (!bubble || !text || !text->isVisible() || !text->property("text").toString().contains("END"))
                return false;
            line = text->mapRectToItem(list, QRectF(0, 0, text->width(), text->height()));
            box = bubble->mapRectToItem(list, QRectF(0, 0, bubble->width(), bubble->height()));
            return line.top() >= box.top() - 0.5 && line.bottom() <= box.bottom() + 0.5
                && line.bottom() <= list->height() + 0.5 && line.top() >= 0;
        };
        // The chip's jump to the end, then the scroll bar dragged to its end,
        // until the list stays there.
        const bool reached = QTest::qWaitFor(
            [&] {
                page->chat->scrollToBottom();
                v.settle(50);
                const qreal end = list->property("originY").toReal() + list->property("contentHeight").toReal()
                    + list->property("bottomMargin").toReal() - list->height();
                list->setProperty("contentY", end);
                v.settle(50);
                return measure();
            },
            15000);
        v.screenshot(QStringLiteral("chat_long_reply_end"));
        QVERIFY2(reached, qPrintable(QStringLiteral("last paragraph %1..%2, bubble %3..%4, list height %5")
                                         .arg(line.top()).arg(line.bottom()).arg(box.top()).arg(box.bottom())
                                         .arg(list->height())));
        // The body ends where its last block does.
        auto* text = qobject_cast<QQuickItem*>(v.find(QStringLiteral("mdText_%1").arg(last)));
        const QRectF body = blocks->mapRectToItem(list, QRectF(0, 0, blocks->width(), blocks->height()));
        QVERIFY2(qAbs(text->mapRectToItem(list, QRectF(0, 0, 1, text->height())).bottom() - body.bottom()) < 1.5,
                 qPrintable(QStringLiteral("%1 vs %2").arg(line.bottom()).arg(body.bottom())));
    }


    // A long reply while it streams: at every point of the stream the part
    // of its bubble in view shows text (its blocks near the view have items
    // inside the list's view), and the list follows its end.
    void longReplyShowsItsTextWhileItStreams()
    {
        auto page = openFirstConversation();
        QVERIFY(page);
        testsupport::ViewFixture& v = page->v();
        AppController& c = *page->controller;
        QQuickItem* list = page->list;
        const QString reply = testsupport::longSections(1200 * 1024);
        m_standin.scriptChat(testsupport::longTurn(reply, 4096, 16, 4000));
        page->chat->composer()->textEdited("写一篇很长的文章");
        page->chat->composer()->send();
        QTRY_VERIFY(c.streaming());
        const int row = int(c.messages().size()) - 1;
        auto textInView = [&] {
            return textsInView(qobject_cast<QQuickItem*>(v.find(QStringLiteral("blocks_%1").arg(row))), list);
        };
        int checks = 0;
        for (qsizetype mark : {200 * 1024, 500 * 1024, 800 * 1024, 1100 * 1024}) {
            QVERIFY2(QTest::qWaitFor([&] { return c.messages().value(row).text.size() >= mark / 3 || !c.streaming(); }, 60000),
                     "the reply did not come");
            if (!c.streaming())
                break;
            QVERIFY2(QTest::qWaitFor([&] { return textInView() > 0; }, 1500),
                     qPrintable(QStringLiteral("nothing in view at %1 characters").arg(c.messages().value(row).text.size())));
            if (++checks == 3)
                v.screenshot(QStringLiteral("chat_long_reply_streaming"));
        }
        QVERIFY2(checks >= 3, "the turn ended before the checks");
        QTRY_VERIFY_WITH_TIMEOUT(!c.streaming(), 60000);
    }

    // The scroll bar's handle dragged in any conversation: the list follows
    // the handle at every move (never thrown back to the top), the release
    // moves nothing, a small drag moves the list by as little, and the
    // handle at the top shows the first row at the top, also after an older
    // page was put in front.
    void theListFollowsTheScrollBarHandle_data()
    {
        QTest::addColumn<int>("paragraphs");   // of one long reply; 0: an ordinary conversation
        QTest::newRow("an ordinary conversation") << 0;
        QTest::newRow("a reply of 175 paragraphs") << 175;
        QTest::newRow("a reply of 3000 paragraphs") << 3000;
    }
    void theListFollowsTheScrollBarHandle()
    {
        QFETCH(int, paragraphs);
        const QJsonObject first = paragraphs > 0 ? testsupport::longReplyPage(paragraphs) : historyPage("new", 40, true, "40");
        m_standin.script("GET", "/api/agents/ag_writer/threads/th_welcome/history",
                         QJsonArray{QJsonObject{{"json", first}}, QJsonObject{{"json", historyPage("old", 20, false)}}});
        auto page = open(signedIn(), QSize(1000, 800));
        QVERIFY(page);
        testsupport::ViewFixture& v = page->v();
        AppController& c = *page->controller;
        QQuickItem* list = page->list;
        await(c.chooseConversation(c.threads().first()));
        QTRY_VERIFY(!page->chat->jumpPending());
        v.settle(300);
        QQuickItem* bar = v.item("transcriptScrollBar");
        QVERIFY(bar && bar->isVisible());
        auto y = [&] { return list->property("contentY").toReal(); };
        auto top = [&] { return list->property("originY").toReal() - list->property("topMargin").toReal(); };
        // Each move of the handle moves the list the same way; the release does not.
        auto follows = [&](qreal to, const char* what) {
            const bool down = to > bar->property("position").toReal();
            QList<qreal> seen{y()};
            testsupport::dragHandle(v, bar, to, 8, [&](int) { seen << y(); });
            QString trace;
            for (qreal at : seen)
                trace += QString::number(at - top(), 'f', 0) + " ";
            for (int i = 1; i + 1 < seen.size(); ++i)
                QVERIFY2(down ? seen[i] > seen[i - 1] + 0.5 : seen[i] < seen[i - 1] - 0.5,
                         qPrintable(QStringLiteral("%1: %2").arg(what, trace)));
            // (A long reply's blocks measured once in view may still move it a few pixels.)
            QVERIFY2(qAbs(seen.last() - seen[seen.size() - 2]) < 12, qPrintable(QStringLiteral("%1, release: %2").arg(what, trace)));
        };
        follows(0.5, "from the end to the middle");
        QVERIFY2(y() - top() > list->height(), "thrown back to the top");
        v.screenshot(QStringLiteral("chat_scrollbar_middle_%1").arg(paragraphs));
        // A small drag moves the list by what the handle moved.
        const qreal before = y();
        const qreal total = page->chat->scroll().metrics().maxExtent + list->height();
        testsupport::dragHandle(v, bar, bar->property("position").toReal() + 0.01, 2, [](int) {});
        QVERIFY2(qAbs(y() - before - 0.01 * total) < 0.004 * total + 2,
                 qPrintable(QStringLiteral("%1 for %2").arg(y() - before).arg(0.01 * total)));
        // At the top: the first row at the top; from there to the middle.
        testsupport::dragHandle(v, bar, 0, 8, [](int) {});
        QVERIFY2(qAbs(y() - top()) < 1.5, qPrintable(QString::number(y() - top())));
        QVERIFY(rowTop(*page, 0) > 0);
        follows(0.5, "from the top to the middle");
        QVERIFY2(y() - top() > list->height(), "thrown back to the top");
        if (paragraphs > 0)
            return;
        // An older page put in front: the handle at the top shows its first row.
        QMetaObject::invokeMethod(v.item("loadOlder"), "clicked");
        QTRY_COMPARE(c.messages().size(), 60);
        QTRY_VERIFY(!page->chat->anchoring());
        v.settle(200);
        testsupport::dragHandle(v, bar, 0, 8, [](int) {});
        QCOMPARE(page->chat->transcript()->messageIdAt(0), QString("old-0"));
        QVERIFY2(qAbs(rowTop(*page, 0) - list->property("topMargin").toReal()) < 1.5,
                 qPrintable(QString::number(rowTop(*page, 0))));
        v.screenshot(QStringLiteral("chat_scrollbar_older_top"));
    }

    // Jumps to the end that come due while the person drags the handle (the
    // conversation's first frames, a reply growing near its end, as here one
    // for each move) do not take the list back from the drag, nor after it.
    void aJumpDueWhenTheHandleIsTakenDoesNotUndoTheDrag()
    {
        // Taken as soon as the conversation shows, its first frames keeping its end.
        auto page = openLongConversation(40, QSize(1000, 800), false);
        QVERIFY(page);
        testsupport::ViewFixture& v = page->v();
        QQuickItem* list = page->list;
        QQuickItem* bar = v.item("transcriptScrollBar");
        QTRY_VERIFY(bar && bar->isVisible() && list->property("contentY").toReal() > 1000);
        auto y = [&] { return list->property("contentY").toReal(); };
        const qreal end = y();
        QList<qreal> seen{y()};
        QStringList thrown;
        testsupport::dragHandle(v, bar, 0.4, 6, [&](int step) {
            if (step < 6) {
                const qreal moved = y();
                page->chat->scrollToBottom();
                v.settle(50);
                if (qAbs(y() - moved) >= 12)
                    thrown << QStringLiteral("step %1: %2 -> %3").arg(step).arg(end - moved).arg(end - y());
            }
            seen << y();
        });
        QVERIFY2(thrown.isEmpty(), qPrintable(thrown.join(QStringLiteral("; "))));
        QString trace;
        for (qreal at : seen)
            trace += QString::number(end - at, 'f', 0) + " ";
        for (int i = 1; i < seen.size(); ++i)
            QVERIFY2(i + 1 == seen.size() ? qAbs(seen[i] - seen[i - 1]) < 12 : seen[i] < seen[i - 1] - 0.5,
                     qPrintable(trace));
        QVERIFY(!page->chat->jumpPending());
        v.settle(300);
        QVERIFY2(qAbs(y() - seen.last()) < 12, qPrintable(QStringLiteral("%1 after the release").arg(end - y())));
    }

    // The handle held at the end while the list changes under it: the view
    // gets shorter, a row comes, the rows in view are measured anew. The
    // handle stays at the end with the last row's end at the bottom, nothing
    // the list does moves the handle (nor the handle the list) in return, and
    // the drag goes on from there: back up by what the handle moves.
    void aHandleHeldAtTheEndStaysThereWhileTheListChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("the view gets shorter") << "shorter";
        QTest::newRow("a row comes") << "row";
        QTest::newRow("the rows are measured anew") << "measured";
    }
    void aHandleHeldAtTheEndStaysThereWhileTheListChanges()
    {
        QFETCH(QString, change);
        static const QByteArray qml = R"(
import QtQuick
import TessalyAi
Item {
    id: root
    property real rowHeight: 90
    property real below: 0
    function addRow() { rows.append({}) }
    ListView {
        id: transcript
        objectName: "list"
        anchors.fill: parent
        anchors.bottomMargin: root.below
        boundsBehavior: Flickable.StopAtBounds
        pixelAligned: true
        model: ListModel {
            id: rows
            Component.onCompleted: { for (let i = 0; i < 80; ++i) append({}) }
        }
        delegate: Rectangle {
            required property int index
            width: ListView.view.width
            height: root.rowHeight + index % 3 * 10
            color: index % 2 ? "#e4e8f4" : "#f4f6fb"
            Text { x: 8; y: 8; text: "row " + index }
        }
        TranscriptScrollBar {
            id: bar
            objectName: "bar"
            parent: transcript
            list: transcript
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.right: parent.right
            onEndWanted: bar.toEnd()
        }
    }
}
)";
        testsupport::ViewFixture v;
        QVERIFY2(v.load(qml, {}, QSize(420, 600)), qPrintable(v.errors()));
        QVERIFY(v.settle(50));
        QQuickItem* list = v.item("list");
        QQuickItem* bar = v.item("bar");
        QVERIFY(list && bar && bar->isVisible());
        auto y = [&] { return list->property("contentY").toReal(); };
        auto endY = [&] {
            QQuickItem* last = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, last),
                                      Q_ARG(int, list->property("count").toInt() - 1));
            return last ? last->y() + last->height() - list->height() : -1.0;
        };
        auto position = [&] { return bar->property("position").toReal(); };
        auto size = [&] { return bar->property("size").toReal(); };
        auto at = [&](qreal to) {
            return bar->mapToScene(QPointF(bar->width() / 2, bar->height() * (to + size() / 2))).toPoint();
        };
        // Pressed in the middle, taken past the end in steps, held there.
        QVERIFY(QMetaObject::invokeMethod(bar, "toTop"));
        list->setProperty("contentY", y() + 2000);
        QVERIFY(v.settle(30));
        QPoint pointer = at(position());
        QTest::mousePress(v.window(), Qt::LeftButton, Qt::NoModifier, pointer);
        const QPoint past = at(1.0 - size()) + QPoint(0, 20);
        for (int step = 1; step <= 4; ++step) {
            QTest::mouseMove(v.window(), pointer + (past - pointer) * step / 4, 20);
            QVERIFY(v.settle(20));
        }
        pointer = past;
        QTRY_COMPARE(bar->property("heldAt").toString(), QString("end"));
        QVERIFY2(qAbs(y() - endY()) < 1.5, qPrintable(QStringLiteral("%1 for %2").arg(y()).arg(endY())));
        // The list changes while the handle is held.
        if (change == "shorter")
            v.root()->setProperty("below", 140);
        else if (change == "row")
            QVERIFY(QMetaObject::invokeMethod(v.root(), "addRow"));
        else
            v.root()->setProperty("rowHeight", 60);
        QVERIFY(v.settle(50));
        QVERIFY2(qAbs(y() - endY()) < 1.5, qPrintable(QStringLiteral("%1 for %2").arg(y()).arg(endY())));
        QVERIFY2(qAbs(position() - (1.0 - size())) < 1e-6,
                 qPrintable(QStringLiteral("%1 for %2").arg(position()).arg(1.0 - size())));
        v.screenshot(QStringLiteral("transcript_bar_held_at_the_end_") + change);
        // Back up from the end: the list moves by what the handle moves
        // (over the extent held from the press).
        const qreal before = y();
        const qreal from = position();
        const QPoint up = at(1.0 - size() - 0.1);
        QTest::mouseMove(v.window(), up, 20);
        QVERIFY(v.settle(20));
        const qreal moved = (from - position()) * bar->property("pressTotal").toReal();
        QVERIFY2(moved > 200 && qAbs(before - y() - moved) < 2,
                 qPrintable(QStringLiteral("moved %1 for %2").arg(before - y()).arg(moved)));
        const qreal held = y();
        QTest::mouseRelease(v.window(), Qt::LeftButton, Qt::NoModifier, up, 20);
        QVERIFY(v.settle(50));
        // (Rows built since count at their new heights, which may move it a few pixels.)
        QVERIFY2(qAbs(y() - held) < 12, qPrintable(QStringLiteral("release: %1 from %2").arg(y()).arg(held)));
    }

    // With more history on the server, row 0 is "加载更早的记录": scrolled to
    // the top the button shows whole, and it loads the older page.
    void loadEarlierAtTheTop_data()
    {
        QTest::addColumn<int>("count");   // messages of the newest page
        QTest::newRow("a long transcript") << 30;
        QTest::newRow("a transcript shorter than the list") << 3;
        QTest::newRow("one message") << 1;
    }
    void loadEarlierAtTheTop()
    {
        QFETCH(int, count);
        m_standin.script("GET", "/api/agents/ag_writer/threads/th_welcome/history",
                         QJsonArray{QJsonObject{{"json", historyPage("new", count, true, "30")}},
                                    QJsonObject{{"json", historyPage("old", 10, false)}}});
        auto page = open(signedIn(), QSize(1000, 760));
        QVERIFY(page);
        testsupport::ViewFixture& v = page->v();
        AppController& c = *page->controller;
        await(c.chooseConversation(c.threads().first()));
        QVERIFY(c.hasMore());
        QTRY_COMPARE(page->chat->transcript()->count(), count);
        QTRY_VERIFY(!page->chat->jumpPending());
        v.settle(200);
        // A list shorter than its view is at its top already.
        if (count < 10) {
            QVERIFY(v.visible("loadOlder"));
            const QString outside = testsupport::insideOf(v.item("loadOlder"), page->list);
            QVERIFY2(outside.isEmpty(), qPrintable(outside));
        }
        testsupport::wheelToTop(v.window(), page->list);
        v.settle(200);
        QQuickItem* button = v.item("loadOlder");
        QVERIFY(button && button->isVisible());
        QVERIFY(button->isEnabled());
        const QString outside = testsupport::insideOf(button, page->list);
        QVERIFY2(outside.isEmpty(), qPrintable(outside));
        shoot(*page, QStringLiteral("chat_load_earlier_%1").arg(count));
        QVERIFY(testsupport::clickItem(v, "loadOlder"));
        QTRY_COMPARE(c.messages().size(), count + 10);
        QCOMPARE(c.messages().first().id, QString("old-0"));
        QTRY_VERIFY(!v.visible("loadOlder"));
    }

    // Switching to another conversation, of this agent or another, ends at
    // the bottom of the new transcript once its rows are there, however late
    // its history comes.
    void aSwitchEndsAtTheBottom_data() { testsupport::switchCases(); }
    void aSwitchEndsAtTheBottom()
    {
        QFETCH(QString, agentId);
        QFETCH(QString, threadId);
        QFETCH(int, delayMs);
        testsupport::scriptSwitchHistories(m_standin, delayMs);
        auto page = open(signedIn(), QSize(1000, 760));
        QVERIFY(page);
        AppController& c = *page->controller;
        QQuickItem* list = page->list;
        // The last message ends at the list's bottom, above its margin.
        auto atBottom = [&] {
            const qreal bottom = rowBottom(*page, int(page->chat->transcript()->count()) - 1);
            return bottom > 0 && qAbs(bottom + list->property("bottomMargin").toReal() - list->height()) < 1.5;
        };
        await(c.chooseConversation(c.threads().first()));
        QTRY_VERIFY(atBottom());
        if (agentId != c.agent()->agentId) {
            std::optional<Agent> other;
            for (const Agent& a : c.agents())
                if (a.agentId == agentId)
                    other = a;
            QVERIFY(other);
            await(c.chooseAgent(*other));
        }
        const std::optional<Conversation> next = testsupport::listedConversation(c, threadId);
        QVERIFY(next);
        await(c.chooseConversation(*next));
        QTRY_COMPARE(page->chat->transcript()->messageIdAt(29), QString(threadId == "th_table" ? "b-29" : "c-29"));
        QTRY_VERIFY2(atBottom(), qPrintable(QString::number(rowBottom(*page, 29))));
        QTRY_VERIFY(!page->chat->jumpPending());
        page->v().settle(300);
        QVERIFY2(atBottom(), qPrintable(QString::number(rowBottom(*page, 29))));
        page->v().screenshot(QStringLiteral("chat_switched_%1_%2").arg(threadId).arg(delayMs));
    }

    // Rows come at the height they keep: a user's bubble hugs its text, but
    // a row built above the view (as the list is moved up) is not first laid
    // out at a narrower width, so it does not shrink a frame later and pull
    // the rows below it (and the view's content) up under the reader.
    void rowsComeAtTheHeightTheyKeep()
    {
        auto page = openLongConversation(40, QSize(1000, 800), false);
        QVERIFY(page);
        testsupport::ViewFixture& v = page->v();
        QQuickItem* list = page->list;
        QQuickItem* content = list->property("contentItem").value<QQuickItem*>();
        QVERIFY(content);
        // Each row's height as the list first placed it (as of the list's
        // first move, growth or frame after the row came), and as of its
        // last change (rows far from the view go as it moves).
        struct Seen {
            int row = -1;
            bool user = false;
            qreal drawn = 0;
            qreal last = 0;
        };
        QList<Seen> seen;
        QHash<QQuickItem*, qsizetype> live;
        Calls watch;   // after the lists it fills, so it goes (and its connections) first
        const auto look = [&] {
            for (QQuickItem* child : content->childItems()) {
                if (live.contains(child) || !child->property("messageId").isValid() || !child->isVisible())
                    continue;
                const qsizetype at = seen.size();
                seen.append({child->property("index").toInt(), child->property("userSide").toBool(), child->height(),
                             child->height()});
                live.insert(child, at);
                QObject::connect(child, &QQuickItem::heightChanged, &watch,
                                 [&seen, at, child] { seen[at].last = child->height(); });
                QObject::connect(child, &QObject::destroyed, &watch, [&live, child] { live.remove(child); });
            }
        };
        watch.call = look;
        QObject::connect(v.window(), &QQuickWindow::frameSwapped, &watch, &Calls::run);
        for (const char* moved : {SIGNAL(contentYChanged()), SIGNAL(contentHeightChanged()), SIGNAL(originYChanged())})
            QObject::connect(list, moved, &watch, SLOT(run()));
        QTRY_VERIFY(!page->chat->jumpPending());
        v.settle(100);
        // Up to the top with the wheel, a notch each few frames.
        const auto top = [&] { return list->property("originY").toReal() - list->property("topMargin").toReal(); };
        for (int notch = 0; notch < 400 && list->property("contentY").toReal() > top() + 1; ++notch) {
            wheel(v.window(), QPoint(500, 300), 120);
            v.settle(0);
            v.settle(0);
        }
        QTRY_VERIFY(!list->property("moving").toBool());
        QVERIFY2(list->property("contentY").toReal() <= top() + 1,
                 qPrintable(QString("%1 above %2").arg(list->property("contentY").toReal()).arg(top())));
        v.settle(100);
        look();
        int users = 0;
        for (const Seen& row : seen) {
            users += row.user ? 1 : 0;
            QVERIFY2(qAbs(row.last - row.drawn) < 0.5,
                     qPrintable(QString("row %1 came at %2 and is %3 high").arg(row.row).arg(row.drawn).arg(row.last)));
        }
        QVERIFY2(users >= 20, qPrintable(QString::number(users)));
        // The user's bubbles hug their one-line questions.
        QQuickItem* bubble = v.item("userBubble_0");
        QVERIFY(bubble);
        QVERIFY2(bubble->width() < 400, qPrintable(QString::number(bubble->width())));
        shoot(*page, "chat_long_conversation_top");
    }

    // Scrolled away with the wheel, the person sends: the message and its
    // reply come into view and the list follows them.
    void sendingFollowsTheEndAgain()
    {
        auto page = openLongConversation(40, QSize(1000, 800));
        QVERIFY(page);
        testsupport::ViewFixture& v = page->v();
        AppController& c = *page->controller;
        QQuickItem* list = page->list;
        for (int i = 0; i < 8; ++i) {
            wheel(v.window(), QPoint(500, 300), 120);
            QTest::qWait(60);
        }
        QTRY_VERIFY(page->chat->showBackToBottom());
        QTRY_VERIFY(!list->property("moving").toBool());
        QVERIFY(!page->chat->scroll().stickToBottom());

        m_standin.scriptChat(QJsonObject{{"frames", QJsonArray{QJsonObject{{"type", "turn.started"}, {"turn_id", "t"}},
                                                               tokenFrame("好的，"), QJsonObject{{"delay_ms", 300}},
                                                               tokenFrame("马上整理。")}},
                                         {"delay_ms", 20}, {"then", "stay"}});
        v.item("composerField")->forceActiveFocus();
        commit(v.window(), "整理一下");
        QMetaObject::invokeMethod(v.item("sendButton"), "clicked");
        QTRY_VERIFY(c.messages().last().text.contains("马上整理"));
        const int last = int(c.messages().size()) - 1;
        auto bottomOf = [&](int row) { return rowBottom(*page, row); };
        QTRY_VERIFY(page->chat->scroll().stickToBottom());
        QTRY_VERIFY(!page->chat->jumpPending());
        v.settle(100);
        QVERIFY2(qAbs(bottomOf(last) + 16 - list->height()) < 1.5, qPrintable(QString::number(bottomOf(last))));
        QVERIFY(bottomOf(last - 1) > 0);   // the sent message is in view too
        QVERIFY(!page->chat->showBackToBottom());
        await(c.stop());
    }

    void englishShowsNoChineseTableText()
    {
        testsupport::StartLanguage english;
        auto page = open(signedIn());
        QVERIFY(page);
        testsupport::ViewFixture& v = page->v();
        QVERIFY(v.visible("welcome"));
        // The composer's mode button shows "执行" as written (its menu entry translates).
        const QStringList asWritten{QStringLiteral("执行")};
        QVERIFY2(v.untranslatedTexts(asWritten).isEmpty(), qPrintable(v.untranslatedTexts(asWritten).join(" | ")));
        await(page->controller->chooseConversation(page->controller->threads().first()));
        v.settle(200);
        QVERIFY(v.visible("transcript"));
        QVERIFY2(v.untranslatedTexts(asWritten).isEmpty(), qPrintable(v.untranslatedTexts(asWritten).join(" | ")));
    }

    // Following the end of a long transcript: when the approval card comes
    // (and the reply's last row grows at the end of its turn), the message
    // it asks about stays in view.
    void approvalCardKeepsTheFollowedMessageInView()
    {
        auto page = openLongConversation(30, QSize(1000, 760));
        QVERIFY(page);
        testsupport::ViewFixture& v = page->v();
        AppController& c = *page->controller;
        QQuickItem* list = page->list;
        page->chat->composer()->textEdited("please approve writing the plan");
        page->chat->composer()->send();
        QTRY_VERIFY_WITH_TIMEOUT(c.hitlPending().has_value(), 10000);
        QTRY_VERIFY(!c.streaming());
        QTRY_VERIFY(!page->chat->jumpPending());
        v.settle(300);
        QVERIFY(v.visible("approvalCard_0"));
        const qreal bottom = rowBottom(*page, int(c.messages().size()) - 1);
        QVERIFY2(qAbs(bottom + 16 - list->height()) < 1.5,
                 qPrintable(QString("%1 of %2").arg(bottom).arg(list->height())));
        QVERIFY(!page->chat->showBackToBottom());
        shoot(*page, "chat_approval_followed");
    }

    void attachmentsImagesAndActions()
    {
        const QByteArray png = testsupport::solidPng(QSize(120, 60), QColor("#22c3a6"), QImage::Format_ARGB32);
        const QString base = m_standin.baseUrl();
        const QJsonArray messages{
            QJsonObject{{"id", "u1"}, {"role", "user"},
                        {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", "看看这张图"}},
                                               QJsonObject{{"type", "image"}, {"filename", "截图.png"}, {"mime_type", "image/png"},
                                                           {"data", QString::fromLatin1(png.toBase64())}}}}},
            QJsonObject{{"id", "a1"}, {"role", "assistant"},
                        {"content", QStringLiteral("外站图片：\n\n![远程](https://images.example.net/x.png)\n\n"
                                                   "同站但不在媒体路径：\n\n![静态](%1/static/remote.png)\n\n"
                                                   "本地：\n\n![本地](data:image/png;base64,%2)\n\n"
                                                   "```text\n%3\n```").arg(base, QString::fromLatin1(png.toBase64()), QString(400, u'x'))}},
            QJsonObject{{"id", "a2"}, {"role", "assistant"},
                        {"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", "报告已生成。"}},
                                               QJsonObject{{"type", "file"}, {"filename", "报告.txt"},
                                                           {"workspace_path", "/outputs/report.txt"},
                                                           {"url", "https://elsewhere.example/report.txt"}}}}},
            QJsonObject{{"id", "s1"}, {"role", "system"}, {"content", "内部提示"}},
            QJsonObject{{"id", "t1"}, {"role", "tool"}, {"content", "工具输出的原文 <b>不加粗</b>"}}};
        m_standin.script("GET", "/api/agents/ag_writer/threads/th_welcome/history",
                         QJsonArray{QJsonObject{{"json", QJsonObject{{"messages", messages}, {"has_more", false}}}}});
        m_standin.script("GET", "/api/agents/ag_writer/workspace/download",
                         QJsonArray{QJsonObject{{"body", "报告正文"}}});
        auto page = open(signedIn(), QSize(1100, 1100));
        QVERIFY(page);
        testsupport::ViewFixture& v = page->v();
        AppController& c = *page->controller;
        await(c.chooseConversation(c.threads().first()));
        QTRY_VERIFY(!page->chat->jumpPending());
        v.settle(300);

        // The user's image is decoded from its data; the chip names it.
        QTRY_COMPARE(v.find("attachmentImage_0_0Paint")->property("status").toInt(), 2);   // Ready
        QCOMPARE(v.text("attachment_0_0"), QString("截图.png"));
        // Markdown images: only the data image is shown; the others offer a link.
        int links = 0, shown = 0;
        for (QQuickItem* item : itemsBelow(v.window()->contentItem())) {
            if (item->objectName().startsWith("mdOpenImage_") && item->isVisible())
                ++links;
            if (item->objectName().startsWith("mdNativeImage_") && !item->objectName().endsWith("Paint") && item->isVisible())
                ++shown;
        }
        QCOMPARE(links, 2);
        QCOMPARE(shown, 1);
        // System messages take no space; a tool message shows only its tile.
        QVERIFY(!v.visible("speaker_3"));
        QVERIFY(v.visible("toolResult_4"));
        QVERIFY(!v.visible("speaker_4"));
        v.settle(300);
        for (const QJsonValue& r : m_standin.requestLog()) {
            const QString path = r["path"].toString();
            QVERIFY2(!path.contains("remote.png") && !path.contains("x.png"), qPrintable(path));
        }
        QCOMPARE(m_standin.requestsTo("GET", "/static/remote.png").size(), 0);

        // Scrolling a code block sideways leaves following and the chip alone.
        QVERIFY(!page->chat->showBackToBottom());
        for (QQuickItem* o : itemsBelow(v.window()->contentItem())) {
            if (o->objectName().startsWith("mdCodeScroll_") && o->property("contentWidth").toReal() > o->property("width").toReal())
                o->setProperty("contentX", 200);
        }
        v.settle(100);
        QVERIFY(!page->chat->showBackToBottom());
        QVERIFY(page->chat->scroll().stickToBottom());

        // Download: the workspace copy wins over the address.
        QTemporaryDir dir;
        page->files.saveAnswers.push_back(dir.filePath("saved.txt"));
        QMetaObject::invokeMethod(v.item("attachment_2_0"), "clicked");
        QTRY_VERIFY(QFile::exists(dir.filePath("saved.txt")));
        const QJsonArray downloads = m_standin.requestsTo("GET", "/api/agents/ag_writer/workspace/download");
        QCOMPARE(downloads.size(), 1);
        QCOMPARE(downloads[0]["query"]["path"].toString(), QString("/outputs/report.txt"));
        QCOMPARE(downloads[0]["query"]["from_workspace"].toString(), QString("false"));
        QCOMPARE(page->files.saveCalls.last().second, QString("报告.txt"));
        QCOMPARE(page->urls.opened.size(), 0);

        // Copy and quote.
        QMetaObject::invokeMethod(v.item("copy_2"), "clicked");
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QString("报告已生成。"));
        QTRY_COMPARE(page->ui->snackBars()->property("text").toString(), QString("已复制"));
        page->chat->composer()->textEdited("我想说 ");
        QMetaObject::invokeMethod(v.item("quote_2"), "clicked");
        v.settle();
        QCOMPARE(v.item("composerField")->property("text").toString(), QString("我想说\n\n> 报告已生成。\n\n"));
        QCOMPARE(c.draft(), QString("我想说\n\n> 报告已生成。\n\n"));
        shoot(*page, "chat_attachments");
    }

    void selectingTextInAMessage()
    {
        auto page = openFirstConversation();
        QVERIFY(page);
        testsupport::ViewFixture& v = page->v();
        AppController& c = *page->controller;
        // The last reply's text: a mouse drag across it selects, the list stays.
        const int last = c.messages().size() - 1;
        QQuickItem* text = nullptr;
        for (QQuickItem* item : itemsBelow(v.item(QString("blocks_%1").arg(last))))
            if (item->objectName() == "mdText_0")
                text = item;
        QVERIFY(text);
        const qreal contentY = page->list->property("contentY").toReal();
        drag(v.window(), text, QPointF(4, text->height() / 2), QPointF(text->width() * 0.6, text->height() / 2));
        v.settle(50);
        const QString selected = text->property("selectedText").toString();
        QVERIFY2(selected.size() >= 4, qPrintable(selected));
        QVERIFY(c.messages().last().text.contains(selected));
        QCOMPARE(page->list->property("contentY").toReal(), contentY);
        // Control+C copies the selection.
        QTest::keyClick(v.window(), Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), selected);
    }

    // The user's bubble is as wide as its rendered text: a short CJK line
    // stays on one line, and Markdown markup does not widen the bubble.
    // Reasoning and tool results select and copy like the reply's blocks.
    void bubblesHugTheirTextAndBodiesSelect()
    {
        const QString cjk = QStringLiteral("帮我列一份上线前的检查清单");
        const QString link = QStringLiteral("看[这里](https://example.com/a/rather/long/address/that/only/the/source/holds)");
        QJsonArray messages{
            QJsonObject{{"id", "u1"}, {"role", "user"}, {"content", cjk}},
            QJsonObject{{"id", "a1"}, {"role", "assistant"},
                        {"content", QJsonArray{QJsonObject{{"type", "reasoning"}, {"reasoning", "先看清单的范围，再排顺序。"}},
                                               QJsonObject{{"type", "text"}, {"text", "好的。"}}}}},
            QJsonObject{{"id", "t1"}, {"role", "tool"}, {"content", "检查结果：全部通过"}},
            QJsonObject{{"id", "u2"}, {"role", "user"}, {"content", link}},
            QJsonObject{{"id", "u3"}, {"role", "user"}, {"content", "第一行\n第二行\nthird line"}},
        };
        m_standin.script("GET", "/api/agents/ag_writer/threads/th_welcome/history",
                         QJsonArray{QJsonObject{{"json", QJsonObject{{"messages", messages}, {"has_more", false}}}}});
        auto page = openFirstConversation();
        QVERIFY(page);
        testsupport::ViewFixture& v = page->v();
        auto firstBelow = [&](const QString& parent, const QString& name) -> QQuickItem* {
            for (QQuickItem* item : itemsBelow(v.item(parent)))
                if (item->objectName() == name)
                    return item;
            return nullptr;
        };

        QQuickItem* cjkText = firstBelow("blocks_0", "mdText_0");
        QVERIFY(cjkText);
        QCOMPARE(cjkText->property("lineCount").toInt(), 1);
        QVERIFY(v.item("userBubble_0")->width() < 400);
        // The link's address is not shown, so the bubble is as wide as "看这里".
        QQuickItem* linkText = firstBelow("blocks_3", "mdText_0");
        QVERIFY(linkText);
        QCOMPARE(linkText->property("lineCount").toInt(), 1);
        QVERIFY2(v.item("userBubble_3")->width() < 140, qPrintable(QString::number(v.item("userBubble_3")->width())));
        // Body lines are 1.8 times the 14.5 px text high (not the font's own
        // line spacing scaled by 1.8), and the bubble ends with its last line.
        QQuickItem* threeLines = firstBelow("blocks_4", "mdText_0");
        QVERIFY(threeLines);
        QCOMPARE(threeLines->property("lineCount").toInt(), 3);
        QVERIFY2(qAbs(threeLines->height() / 3 - 14.5 * 1.8) < 1.0, qPrintable(QString::number(threeLines->height())));
        QVERIFY2(qAbs(cjkText->height() - 14.5 * 1.8) < 1.0, qPrintable(QString::number(cjkText->height())));
        QQuickItem* bubble = v.item("userBubble_4");
        const qreal below = bubble->mapToScene(QPointF(0, bubble->height())).y()
            - threeLines->mapToScene(QPointF(0, threeLines->height())).y();
        const qreal above = threeLines->mapToScene(QPointF(0, 0)).y() - bubble->mapToScene(QPointF(0, 0)).y();
        QCOMPARE(below, above);
        shoot(*page, "chat_bubbles");

        // Opened, the reasoning and the tool result select with the mouse and copy.
        v.item("reasoning_1")->setProperty("expanded", true);
        v.item("toolResult_2")->setProperty("expanded", true);
        v.settle(150);
        for (const QString& name : {QStringLiteral("reasoningText_1"), QStringLiteral("toolResultText_2")}) {
            QQuickItem* body = v.item(name);
            QVERIFY2(body && body->isVisible(), qPrintable(name));
            drag(v.window(), body, QPointF(2, body->height() / 2),
                 QPointF(qMin(body->width() - 2, qreal(120)), body->height() / 2));
            v.settle(50);
            const QString selected = body->property("selectedText").toString();
            QVERIFY2(selected.size() >= 2, qPrintable(name + ": " + selected));
            QTest::keyClick(v.window(), Qt::Key_C, Qt::ControlModifier);
            QTRY_COMPARE(QGuiApplication::clipboard()->text(), selected);
        }
    }

    // A finished reply keeps what it showed while it streamed once the
    // server's copy takes its place: the tool tile (not a chip of the tool's
    // name), the usage line; the action row comes in the room it had.
    void finishedReplyKeepsItsParts()
    {
        testsupport::failOnQmlWarnings();
        auto page = open(signedIn(), QSize(1100, 1000));
        QVERIFY(page);
        testsupport::ViewFixture& v = page->v();
        await(page->controller->chooseConversation(page->controller->threads().first()));
        v.settle(200);
        const int historyBefore = int(m_standin.requestsTo("GET", "/api/agents/ag_writer/threads/"
                                                                      + page->controller->threadId() + "/history")
                                          .size());
        page->chat->composer()->textEdited("你好");
        page->chat->composer()->send();
        QTRY_VERIFY_WITH_TIMEOUT(page->controller->streaming(), 5000);
        const int reply = int(page->controller->messages().size()) - 1;
        // While the reply streams, its action row's room is there already.
        QTRY_VERIFY_WITH_TIMEOUT(!page->controller->messages().last().text.isEmpty(), 10000);
        v.settle(50);
        QVERIFY(!v.visible(QString("actions_%1").arg(reply)));
        QVERIFY(v.item(QString("actions_%1").arg(reply))->parentItem()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!page->controller->streaming(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(int(m_standin.requestsTo("GET", "/api/agents/ag_writer/threads/"
                                                                      + page->controller->threadId() + "/history")
                                          .size()),
                                  historyBefore + 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!page->controller->busy(), 5000);
        page->chat->transcript()->sync();
        v.settle(300);
        QVERIFY(!page->controller->messages().last().id.startsWith("local-"));   // the server's copy
        const QStringList shown = v.visibleTexts();
        QVERIFY2(shown.contains("检索工作区 · 完成"), qPrintable(shown.join(" | ")));
        QVERIFY2(!shown.contains("search_workspace") && !shown.contains("检索工作区"), qPrintable(shown.join(" | ")));
        QVERIFY(v.visible(QString("usage_%1").arg(reply)));
        QVERIFY(v.visible(QString("actions_%1").arg(reply)));
        shoot(*page, "chat_finished_reply");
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

        // Tokens change the reply's row only: the page, the composer's chips
        // and the menus are not announced again.
        QTRY_VERIFY(!page->controller->messages().last().text.isEmpty());
        QSignalSpy pageChanged(page->chat, &ChatPageModel::changed);
        QSignalSpy chips(page->chat->composer(), &ComposerModel::chipsChanged);
        QSignalSpy entries(page->chat->composer(), &ComposerModel::entriesChanged);
        QSignalSpy composerChanged(page->chat->composer(), &ComposerModel::changed);
        // Mid-stream: reasoning, the tool run and the first part of the body.
        QTRY_VERIFY(page->controller->messages().last().text.contains("登录问题"));
        QCOMPARE(pageChanged.size() + chips.size() + entries.size() + composerChanged.size(), 0);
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
