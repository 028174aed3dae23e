// The compact chat screen on a phone-sized window over the controller signed
// in to the stand-in: a conversation with a reply, an image attachment given
// only as data, Markdown images on and off the server, and a waiting
// approval request; the chip saves the decoded bytes; light and dark.
#include "core/tech_theme.h"
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/chat_script.h"
#include "support/fakes.h"
#include "support/images.h"
#include "support/language.h"
#include "support/page_view.h"
#include "support/page_view_test.h"
#include "support/signed_in.h"
#include "support/standin.h"
#include "support/transcript_scroll.h"
#include "support/view_fixture.h"
#include "ui/chat/chat_page.h"
#include "ui/components/qml_ui_services.h"
#include "ui/mobile/mobile_chat.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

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

    // The compact chat screen on a phone-sized window over a signed-in controller.
    struct Screen {
        std::unique_ptr<AppController> controller;
        testsupport::FakeFileDialogs files;
        testsupport::FakeUrlOpener urls;
        std::unique_ptr<testsupport::ViewFixture> view;
        std::unique_ptr<QmlUiServices> ui;
        QQuickItem* list = nullptr;

        QObject* mobile() const { return view->find("mobileChatPage")->property("mobile").value<QObject*>(); }
        TranscriptModel* transcript() const
        {
            QObject* chat = view->find("mobileChatPage")->property("chat").value<QObject*>();
            return qobject_cast<ChatPageModel*>(chat)->transcript();
        }
        QQuickItem* row(int index) const
        {
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, index));
            return item;
        }
        // The last message ends at the list's bottom (or above it by at most the list's margin).
        bool lastRowAtBottom() const
        {
            const int count = transcript()->count();
            QQuickItem* last = count > 0 ? row(count - 1) : nullptr;
            if (!last)
                return false;
            const qreal gap = list->height() - (last->y() + last->height() - list->property("contentY").toReal());
            return gap > -1.5 && gap < list->property("bottomMargin").toReal() + 1.5;
        }
        ChatPageModel* chat() const
        {
            return qobject_cast<ChatPageModel*>(view->find("mobileChatPage")->property("chat").value<QObject*>());
        }
        QQuickItem* blocks(int row) const
        {
            return qobject_cast<QQuickItem*>(view->find(QStringLiteral("blocks_%1").arg(row)));
        }
        qreal contentY() const { return list->property("contentY").toReal(); }
        // The list's offset at its top (the first row's top under the list's margin).
        qreal top() const { return list->property("originY").toReal() - list->property("topMargin").toReal(); }
        void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
        {
            QTest::keyClick(view->window(), Qt::Key(key), modifiers);
            view->settle(100);
        }
        QString where() const
        {
            const int count = transcript()->count();
            QQuickItem* last = count > 0 ? row(count - 1) : nullptr;
            return QStringLiteral("rows %1, contentY %2, height %3, last row %4, originY %5, contentHeight %6")
                .arg(count)
                .arg(list->property("contentY").toReal())
                .arg(list->height())
                .arg(last ? QString::number(last->y()) + "+" + QString::number(last->height()) : QString("not built"))
                .arg(list->property("originY").toReal())
                .arg(list->property("contentHeight").toReal());
        }
    };

    // `before` runs on the signed-in controller before the screen is made.
    std::unique_ptr<Screen> openScreen(const std::function<void(AppController&)>& before = {})
    {
        auto s = std::make_unique<Screen>();
        PlatformApi::Config config = standin.apiConfig();
        config.timing.socketClose = 1000ms;
        s->controller = testsupport::signedIn(config);
        if (before)
            before(*s->controller);
        s->view = std::make_unique<testsupport::ViewFixture>();
        s->ui = std::make_unique<QmlUiServices>(&s->view->engine(), nullptr, s->files, s->urls);
        s->ui->releaseDelayMs = 0;
        QObject* root = s->view->load(
            testsupport::themedPageHost("MobileChatPage { anchors.fill: parent; controller: host.controller }"),
            {{"controller", QVariant::fromValue<QObject*>(s->controller.get())}}, QSize(390, 844));
        if (!root) {
            qWarning().noquote() << s->view->errors();
            return nullptr;
        }
        s->ui->setHost(s->view->window()->contentItem());
        s->list = s->view->item("mobileTranscript");
        s->view->settle(100);
        return s;
    }

    // The screen at the first conversation, its history read.
    std::unique_ptr<Screen> openAtFirstConversation()
    {
        auto s = openScreen();
        if (!s)
            return nullptr;
        AppController& c = *s->controller;
        await(c.chooseConversation(c.threads().first()));
        if (!QTest::qWaitFor([&] { return !c.busy(); }, 10000))
            return nullptr;
        return s;
    }

private slots:

    // The compact chat's texts are fixed Chinese, in English mode too: the
    // three prompt cards and the text each puts into the composer, and the
    // notice after a copy.
    void englishKeepsTheFixedTexts()
    {
        testsupport::failOnQmlWarnings();
        testsupport::StartLanguage english;
        auto s = openScreen();
        QVERIFY(s);
        testsupport::ViewFixture& v = *s->view;
        QTRY_VERIFY(v.visible("prompt_0"));
        const QStringList shown = v.visibleTexts();
        for (const char* title : {"理清思路", "动手实现", "整理资料"})
            QVERIFY2(shown.contains(QString::fromUtf8(title)), qPrintable(shown.join(" | ")));
        QVERIFY(testsupport::clickItem(v, "prompt_1"));
        v.settle();
        QCOMPARE(s->controller->draft(), QStringLiteral("帮我把这个需求拆成可以执行的步骤。"));
        QCOMPARE(v.find("composerField")->property("text").toString(), QStringLiteral("帮我把这个需求拆成可以执行的步骤。"));
        v.screenshot("mobile_chat_welcome_english");

        await(s->controller->chooseConversation(s->controller->threads().first()));
        QTRY_VERIFY_WITH_TIMEOUT(!s->controller->busy() && s->transcript()->count() > 0, 5000);
        v.settle(200);
        int reply = -1;
        for (int i = s->transcript()->count() - 1; i >= 0 && reply < 0; --i)
            if (v.visible(QStringLiteral("copy_%1").arg(i)))
                reply = i;
        QVERIFY(reply >= 0);
        QVERIFY(testsupport::clickItem(v, QStringLiteral("copy_%1").arg(reply)));
        QTRY_COMPARE(s->ui->snackBars()->property("text").toString(), QStringLiteral("已复制"));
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
        testsupport::scriptSwitchHistories(standin, delayMs);
        auto s = openScreen();
        QVERIFY(s);
        AppController& c = *s->controller;
        await(c.chooseConversation(c.threads().first()));
        QCOMPARE(c.thread()->threadId, QString("th_welcome"));
        QTRY_VERIFY2(s->lastRowAtBottom(), qPrintable(s->where()));

        if (agentId != c.agent()->agentId) {
            QMetaObject::invokeMethod(s->mobile(), "chooseAgent", Q_ARG(QString, agentId));
            QTRY_COMPARE(c.agent()->agentId, agentId);
            QTRY_VERIFY(!c.busy());
        }
        const std::optional<Conversation> next = testsupport::listedConversation(c, threadId);
        QVERIFY(next);
        await(c.chooseConversation(*next));
        QTRY_COMPARE(s->transcript()->messageIdAt(29), QString(threadId == "th_table" ? "b-29" : "c-29"));
        QTRY_VERIFY2(s->lastRowAtBottom(), qPrintable(s->where()));
        s->view->settle(300);
        QVERIFY2(s->lastRowAtBottom(), qPrintable(s->where()));
        QCOMPARE(s->view->text("chatSubtitle"), next->title);
        s->view->screenshot(QStringLiteral("mobile_chat_switched_%1_%2").arg(threadId).arg(delayMs));
    }

    // A reply of thousands of paragraphs: the list opens at its end, and its
    // end and its top are reached with the keys (End, Ctrl+End, Home, Page
    // Down, Page Up) and with the scroll bar's handle, which the list follows
    // as it moves.
    void theEndOfALongReplyIsReached()
    {
        standin.script("GET", "/api/agents/ag_writer/threads/th_welcome/history",
                       QJsonArray{QJsonObject{{"json", testsupport::longReplyPage(3000)}}});
        auto s = openScreen();
        QVERIFY(s);
        AppController& c = *s->controller;
        await(c.chooseConversation(c.threads().first()));
        QTRY_COMPARE(s->transcript()->count(), 2);
        auto endInView = [&] { return testsupport::textsInView(s->blocks(1), s->list, "END") > 0 && s->lastRowAtBottom(); };
        QTRY_VERIFY2_WITH_TIMEOUT(endInView(), qPrintable(s->where()), 10000);
        s->view->settle(300);
        QVERIFY2(endInView(), qPrintable(s->where()));
        s->view->screenshot("mobile_chat_long_reply_end");

        // The keys, once the transcript has them.
        s->list->forceActiveFocus();
        s->key(Qt::Key_Home);
        QVERIFY2(qAbs(s->contentY() - s->top()) < 1.5, qPrintable(s->where()));
        s->key(Qt::Key_End);
        QTRY_VERIFY2(endInView(), qPrintable(s->where()));
        s->key(Qt::Key_Home);
        const qreal atTop = s->contentY();
        const qreal page = s->list->height() - 48;
        for (int i = 1; i <= 3; ++i) {
            s->key(Qt::Key_PageDown);
            QVERIFY2(qAbs(s->contentY() - atTop - i * page) < 2, qPrintable(s->where()));
        }
        s->key(Qt::Key_PageUp);
        QVERIFY2(qAbs(s->contentY() - atTop - 2 * page) < 2, qPrintable(s->where()));
        s->key(Qt::Key_End, Qt::ControlModifier);
        QTRY_VERIFY2(endInView(), qPrintable(s->where()));

        // The scroll bar's handle: the list follows it to the middle, then to the end.
        QQuickItem* bar = s->view->item("mobileTranscriptScrollBar");
        QVERIFY(bar && bar->isVisible());
        QList<qreal> seen{s->contentY()};
        testsupport::dragHandle(*s->view, bar, 0.5, 8, [&](int) { seen << s->contentY(); });
        for (int i = 1; i + 1 < seen.size(); ++i)
            QVERIFY2(seen[i] < seen[i - 1] - 0.5, qPrintable(s->where()));
        QVERIFY2(qAbs(seen.last() - seen[seen.size() - 2]) < 2, qPrintable(s->where()));
        QVERIFY(s->contentY() - s->top() > 10 * s->list->height());
        s->view->screenshot("mobile_chat_long_reply_middle");
        testsupport::dragHandle(*s->view, bar, 1, 8, [](int) {});
        QTRY_VERIFY2(endInView(), qPrintable(s->where()));
    }

    // A bubble hugs its text (a short question is narrower than the row
    // allows) and keeps every block on the lines it had when the row was
    // built: a reply's short first line does not narrow the paragraph after
    // it, which keeps the whole row's width.
    void bubblesHugTheirText()
    {
        standin.script("GET", "/api/agents/ag_writer/threads/th_welcome/history",
                       QJsonArray{QJsonObject{{"json", testsupport::historyPage("a", 4, false)}}});
        auto s = openScreen();
        QVERIFY(s);
        AppController& c = *s->controller;
        await(c.chooseConversation(c.threads().first()));
        QTRY_VERIFY_WITH_TIMEOUT(s->lastRowAtBottom(), 10000);
        s->view->settle(100);
        const auto text = [&](int row, int block) -> QQuickItem* {
            for (QQuickItem* item : itemsBelow(s->blocks(row)))
                if (item->objectName() == QStringLiteral("mdText_%1").arg(block))
                    return item;
            return nullptr;
        };
        const qreal widest = std::floor(s->list->width() * 0.88);
        for (int row : {0, 2}) {
            QQuickItem* bubble = s->view->item(QStringLiteral("userBubble_%1").arg(row));
            QVERIFY(bubble);
            QVERIFY2(bubble->width() < widest - 40, qPrintable(QString::number(bubble->width())));
            QVERIFY(text(row, 0));
            QCOMPARE(text(row, 0)->property("lineCount").toInt(), 1);
        }
        // The reply to question 1: "第 1 条回答。" over 50 characters, which
        // take the whole bubble and wrap within it.
        QQuickItem* reply = s->view->item("assistantBubble_1");
        QVERIFY(reply);
        QCOMPARE(reply->width(), widest);
        QQuickItem* paragraph = text(1, 1);
        QVERIFY(paragraph);
        QCOMPARE(paragraph->width(), s->blocks(1)->width());
        const int lines = paragraph->property("lineCount").toInt();
        QVERIFY2(lines >= 2 && lines <= 4, qPrintable(QString::number(lines)));
        s->view->screenshot("mobile_chat_bubbles");
    }

    // A reply that used tools shows their chips as soon as its turn has
    // ended and the history was read again (the row kept on screen takes
    // what the reloaded message holds), as after opening it again.
    void toolChipsRightAfterTheTurn()
    {
        auto s = openAtFirstConversation();
        QVERIFY(s);
        AppController& c = *s->controller;
        c.setDraft(QStringLiteral("查一下资料"));
        await(c.send());
        QTRY_VERIFY_WITH_TIMEOUT(c.streaming(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!c.streaming() && !c.busy(), 20000);
        s->view->settle(300);
        const int last = s->transcript()->count() - 1;
        QCOMPARE(c.messages().last().role, QStringLiteral("assistant"));
        QVERIFY(!c.messages().last().toolRuns.isEmpty() || !c.messages().last().tools.isEmpty());
        QMetaObject::invokeMethod(s->list, "positionViewAtEnd");
        s->view->settle(100);
        QQuickItem* chips = s->view->item(QStringLiteral("toolNames_%1").arg(last));
        QVERIFY(chips);
        QVERIFY(chips->isVisible());
        QVERIFY(chips->height() > 0);
        s->view->screenshot("mobile_chat_tool_chips");
    }

    // A reply stopped after its reasoning began and before any text: the
    // collapsed "思考过程" tile keeps a width of its own (its title beside the
    // chevron), and opened, the reasoning runs at the bubble's width.
    void reasoningWithoutTextKeepsItsTile()
    {
        const QString reasoning = QString(120, u'想');
        const QJsonArray messages{
            QJsonObject{{"id", "u1"}, {"role", "user"}, {"content", "先想一想"}},
            QJsonObject{{"id", "a1"}, {"role", "assistant"},
                        {"content", QJsonArray{QJsonObject{{"type", "thinking"}, {"thinking", reasoning}}}}}};
        standin.script("GET", "/api/agents/ag_writer/threads/th_welcome/history",
                       QJsonArray{QJsonObject{{"json", QJsonObject{{"messages", messages}, {"has_more", false}}}}});
        auto s = openAtFirstConversation();
        QVERIFY(s);
        QTRY_VERIFY_WITH_TIMEOUT(s->view->item("assistantBubble_1"), 10000);
        s->view->settle(100);
        QQuickItem* bubble = s->view->item("assistantBubble_1");
        QQuickItem* tile = s->view->item("reasoning_1");
        QVERIFY(bubble && tile);
        QVERIFY(tile->isVisible());
        // The title and the chevron fit: "思考过程" is not elided to nothing
        // (a bubble sized for no text was 68 px wide).
        QVERIFY2(bubble->width() >= 120, qPrintable(QString::number(bubble->width())));
        QVERIFY2(tile->width() >= tile->implicitWidth() - 0.5,
                 qPrintable(QStringLiteral("%1 < %2").arg(tile->width()).arg(tile->implicitWidth())));
        s->view->screenshot("mobile_chat_reasoning_collapsed");
        QMetaObject::invokeMethod(s->view->item("reasoning_1Header"), "clicked");
        s->view->settle(200);
        const qreal widest = std::floor(s->list->width() * 0.88);
        QCOMPARE(bubble->width(), widest);
        s->view->screenshot("mobile_chat_reasoning_open");
    }

    // A double tap on send sends once: the stop button that takes send's
    // place under the finger does not stop the reply a moment after the
    // send; a tap once the guard (500 ms) has passed stops it.
    void aDoubleTapOnSendDoesNotStop()
    {
        auto s = openAtFirstConversation();
        QVERIFY(s);
        AppController& c = *s->controller;
        standin.control("POST", "/_standin/world", QJsonObject{{"assistant", QJsonObject{{"delay_ms", 40}}}});
        const auto cancels = [this] {
            int n = 0;
            for (const QJsonValue& f : standin.frameLog())
                n += f["socket"].toString() == "chat" && f["event"].toString() == "text"
                     && f["data"].toString().contains("\"cancel\"");
            return n;
        };
        const auto tapSend = [&] {
            QQuickItem* button = s->view->item("sendButton");
            const QPoint at = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
            QTest::mouseClick(s->view->window(), Qt::LeftButton, Qt::NoModifier, at);
        };
        for (const bool late : {false, true}) {
            s->chat()->composer()->textEdited(late ? QStringLiteral("再写一段") : QStringLiteral("写一段"));
            s->view->settle(50);
            tapSend();
            QTRY_VERIFY_WITH_TIMEOUT(c.streaming(), 5000);
            QTest::qWait(late ? 700 : 80);
            tapSend();
            QTRY_VERIFY_WITH_TIMEOUT(!c.streaming(), 20000);
            QCOMPARE(cancels(), late ? 1 : 0);
            if (!late)
                QVERIFY(!c.messages().last().text.isEmpty() && !c.messages().last().failed);
            QTRY_VERIFY_WITH_TIMEOUT(!c.busy(), 10000);
        }
    }

    // A notch of the mouse wheel moves the transcript an ordinary, fixed
    // distance, and notches turned fast add up: N notches move it N times
    // that distance, down and back up, over many messages and over one long
    // reply (whose blocks are built and measured as they come into view).
    void wheelNotchesAddUp_data()
    {
        QTest::addColumn<int>("paragraphs");   // of one long reply; 0: many short messages
        QTest::addColumn<int>("gapMs");        // between two notches
        QTest::newRow("many messages, slow turns") << 0 << 150;
        QTest::newRow("many messages, fast turns") << 0 << 8;
        QTest::newRow("a long reply, slow turns") << 26000 << 150;
        QTest::newRow("a long reply, fast turns") << 26000 << 8;
    }
    void wheelNotchesAddUp()
    {
        QFETCH(int, paragraphs);
        QFETCH(int, gapMs);
        const QJsonObject page = paragraphs > 0 ? testsupport::longReplyPage(paragraphs) : testsupport::historyPage("a", 60, false);
        standin.script("GET", "/api/agents/ag_writer/threads/th_welcome/history", QJsonArray{QJsonObject{{"json", page}}});
        auto s = openScreen();
        QVERIFY(s);
        AppController& c = *s->controller;
        await(c.chooseConversation(c.threads().first()));
        QTRY_VERIFY_WITH_TIMEOUT(s->lastRowAtBottom(), 10000);
        // From the top, where Home takes it once the transcript has the keys.
        for (int i = 0; i < 5 && qAbs(s->contentY() - s->top()) >= 1.5; ++i) {
            s->list->forceActiveFocus();
            s->key(Qt::Key_Home);
        }
        s->view->settle(200);
        QVERIFY2(qAbs(s->contentY() - s->top()) < 1.5, qPrintable(s->where()));
        const QPointF at = s->list->mapToScene(QPointF(s->list->width() / 2, s->list->height() / 2));
        QTest::mouseMove(s->view->window(), at.toPoint());
        // Waits until the list stands still.
        const auto still = [&] {
            (void)QTest::qWaitFor([&] { return !s->list->property("moving").toBool(); }, 3000);
            s->view->settle(50);
        };
        still();
        // The offset over the rows' heights (the scroll bar's reckoning): rows
        // built above the view re-place the list's content, which moves its
        // contentY but not what is in view.
        QObject* bar = s->view->item("mobileTranscriptScrollBar");
        QVERIFY(bar);
        const auto offset = [&] { return bar->property("metrics").toMap().value("offset").toReal(); };
        // A notch from the top, and one more (the second away from the top).
        testsupport::wheel(s->view->window(), at, -120, 1000);
        still();
        const qreal from = offset();
        testsupport::wheel(s->view->window(), at, -120, 1000);
        still();
        const qreal notch = offset() - from;
        QVERIFY2(notch >= 48 && notch <= 160, qPrintable(QStringLiteral("a notch moved %1: %2").arg(notch).arg(s->where())));

        // Down and back up by as many notches: to the pixel where it started
        // (each row built above the view on the way up comes at the height
        // it keeps, so nothing in view moves under the steps).
        const int notches = 40;
        QList<qreal> seen{offset()};
        for (int angle : {-120, 120}) {
            for (int i = 0; i < notches; ++i) {
                testsupport::wheel(s->view->window(), at, angle, gapMs);
                QTest::qWait(gapMs);
            }
            still();
            seen << offset();
        }
        const QString moves = QStringLiteral("a notch %1; %2 notches down to %3, up to %4 from %5; %6")
                                  .arg(notch).arg(notches).arg(seen[1]).arg(seen[2]).arg(seen[0]).arg(s->where());
        QVERIFY2(qAbs(seen[1] - seen[0] - notches * notch) < 1, qPrintable(moves));
        QVERIFY2(qAbs(seen[2] - seen[0]) < 1, qPrintable(moves));
        // The two notches above it reach the top.
        for (int i = 0; i < 2; ++i)
            testsupport::wheel(s->view->window(), at, 120, gapMs);
        still();
        QVERIFY2(qAbs(s->contentY() - s->top()) < 1.5, qPrintable(moves + "; " + s->where()));
    }

    // A long reply streaming: the list follows its end as it grows (its
    // text in view all along), and once the turn ends the last line and the
    // copy button are in view without a wheel turn.
    void aStreamingLongReplyIsFollowedToItsEnd()
    {
        auto s = openScreen();
        QVERIFY(s);
        AppController& c = *s->controller;
        await(c.chooseConversation(c.threads().first()));
        s->view->settle(200);
        standin.scriptChat(testsupport::longTurn(testsupport::longSections(400 * 1024), 4096, 16, 1500));
        s->chat()->composer()->textEdited("写一篇很长的文章");
        s->chat()->composer()->send();
        QTRY_VERIFY(c.streaming());
        const int row = int(c.messages().size()) - 1;
        int checks = 0;
        for (qsizetype chars : {40'000, 80'000, 120'000}) {
            QVERIFY(QTest::qWaitFor([&] { return c.messages().value(row).text.size() >= chars || !c.streaming(); }, 60000));
            if (!c.streaming())
                break;
            s->view->settle(50);
            QVERIFY2(testsupport::textsInView(s->blocks(row), s->list) > 0, qPrintable(s->where()));
            QVERIFY2(s->contentY() - s->top() > 5 * s->list->height(), qPrintable(s->where()));
            ++checks;
        }
        QVERIFY2(checks >= 2, "the turn ended before the checks");
        QTRY_VERIFY_WITH_TIMEOUT(!c.streaming(), 60000);
        // The history reloaded at the turn's end has replaced the rows (the
        // stand-in's scripted turn is not in it).
        QTRY_VERIFY(!c.busy());
        s->view->settle(300);
        const int last = s->transcript()->count() - 1;
        QTRY_VERIFY(s->view->visible(QStringLiteral("copy_%1").arg(last)));
        s->view->settle(500);
        // At the end: nothing of the list below its view.
        const QVariantMap m = s->view->item("mobileTranscriptScrollBar")->property("metrics").toMap();
        QVERIFY2(m["maxExtent"].toReal() - m["offset"].toReal() < 1, qPrintable(s->where()));
        const QString outside = testsupport::insideOf(s->view->item(QStringLiteral("copy_%1").arg(last)), s->list);
        QVERIFY2(outside.isEmpty(), qPrintable(outside));
        s->view->screenshot("mobile_chat_long_reply_streamed");
    }

    // An approval card that comes at the end of a turn: the list ends above
    // it with its end in view (the reply and the message before it).
    void theApprovalCardKeepsTheEndInView()
    {
        standin.script("GET", "/api/agents/ag_writer/threads/th_welcome/history",
                       QJsonArray{QJsonObject{{"json", testsupport::historyPage("a", 30, false)}}});
        auto s = openScreen();
        QVERIFY(s);
        AppController& c = *s->controller;
        await(c.chooseConversation(c.threads().first()));
        QTRY_VERIFY(s->lastRowAtBottom());
        s->chat()->composer()->textEdited("please approve writing the plan");
        s->chat()->composer()->send();
        QTRY_VERIFY_WITH_TIMEOUT(c.hitlPending().has_value(), 10000);
        QTRY_VERIFY(!c.streaming());
        QTRY_VERIFY(s->view->visible("approvalCard_" + s->mobile()->property("approvalKey").toString()));
        s->view->settle(400);
        QVERIFY2(s->lastRowAtBottom(), qPrintable(s->where()));
        QQuickItem* asked = s->row(int(c.messages().size()) - 2);
        QVERIFY(asked);
        QVERIFY2(asked->y() + asked->height() - s->contentY() > 0, qPrintable(s->where()));
        s->view->screenshot("mobile_chat_approval_followed");
    }

    // A wheel over the approval card scrolls the card, notch after notch,
    // wherever it points (also over a reply field whose text fits); the
    // card at its end, the wheel scrolls the transcript.
    void theWheelScrollsTheApprovalCard_data()
    {
        QTest::addColumn<QString>("over");   // "top", "field", "bottom" of the card's box
        QTest::addColumn<int>("angle");      // > 0: toward the top
        QTest::newRow("top of the card, down") << "top" << -120;
        QTest::newRow("over a reply field, down") << "field" << -120;
        QTest::newRow("bottom of the card, down") << "bottom" << -120;
        QTest::newRow("the card at its top, up: the transcript") << "top" << 120;
        QTest::newRow("over a reply field at the card's top, up: the transcript") << "field" << 120;
    }
    void theWheelScrollsTheApprovalCard()
    {
        QFETCH(QString, over);
        QFETCH(int, angle);
        QJsonArray actions;
        for (int i = 0; i < 6; ++i)
            actions << QJsonObject{{"name", "write_file"}, {"description", QStringLiteral("写入第 %1 份草稿").arg(i)},
                                   {"args", QJsonObject{{"path", QStringLiteral("/outputs/%1.md").arg(i)}}}};
        QJsonObject page = testsupport::historyPage("a", 30, false);
        page["hitl_pending"] = QJsonObject{{"pending_id", "hp_1"}, {"action_requests", actions}};
        standin.script("GET", "/api/agents/ag_writer/threads/th_welcome/history", QJsonArray{QJsonObject{{"json", page}}});
        auto s = openScreen();
        QVERIFY(s);
        AppController& c = *s->controller;
        await(c.chooseConversation(c.threads().first()));
        QTRY_VERIFY(s->view->visible("approvalCard_th_welcome-hp_1"));
        QTRY_VERIFY(s->lastRowAtBottom());
        s->view->settle(200);
        QQuickItem* box = s->view->item("mobileApproval");
        const qreal cardEnd = box->property("contentHeight").toReal() - box->height();
        QVERIFY2(cardEnd > 600, qPrintable(QString::number(cardEnd)));   // the card scrolls in its box

        QPointF at = box->mapToScene(QPointF(box->width() / 2, over == "bottom" ? box->height() - 12 : 12));
        if (over == "field") {
            QQuickItem* field = s->view->item("approvalField_0Input");
            at = field->mapToScene(QPointF(field->width() / 2, field->height() / 2));
            QVERIFY(box->contains(box->mapFromScene(at)));
        }
        QTest::mouseMove(s->view->window(), at.toPoint());
        QStringList seen;   // "card/list" offsets after each notch
        qreal card = box->property("contentY").toReal();
        qreal list = s->list->property("contentY").toReal();
        for (int notch = 0; notch < 6; ++notch) {
            testsupport::wheel(s->view->window(), at, angle);
            QTest::qWait(120);
            const qreal nowCard = box->property("contentY").toReal();
            const qreal nowList = s->list->property("contentY").toReal();
            seen << QStringLiteral("%1/%2").arg(nowCard, 0, 'f', 0).arg(nowList, 0, 'f', 0);
            if (angle < 0) {
                // Down: the card moves with every notch, the transcript (at its end) stays.
                QVERIFY2(nowCard > card + 1 || nowCard > cardEnd - 1, qPrintable(seen.join(" ")));
            } else {
                // Up with the card at its top: the transcript moves toward its top.
                QVERIFY2(nowCard < 0.5 && nowList < list - 1, qPrintable(seen.join(" ")));
            }
            card = nowCard;
            list = nowList;
        }
        QTRY_VERIFY(!box->property("moving").toBool() && !s->list->property("moving").toBool());
        s->view->screenshot(QStringLiteral("mobile_chat_approval_wheel_%1_%2").arg(over).arg(angle < 0 ? "down" : "up"));
    }

    // With more history on the server, row 0 is "加载更早的记录": scrolled to
    // the top the button shows whole, and it loads the older page.
    void loadEarlierAtTheTop_data()
    {
        QTest::addColumn<int>("count");          // messages of the newest page
        QTest::addColumn<bool>("historyFirst");  // the screen opens on a conversation already read
        for (bool first : {false, true}) {
            const char* when = first ? ", opened after its history" : "";
            QTest::addRow("a long transcript%s", when) << 30 << first;
            QTest::addRow("a transcript shorter than the list%s", when) << 3 << first;
            QTest::addRow("one message%s", when) << 1 << first;
        }
    }
    void loadEarlierAtTheTop()
    {
        QFETCH(int, count);
        QFETCH(bool, historyFirst);
        standin.script("GET", "/api/agents/ag_writer/threads/th_welcome/history",
                         QJsonArray{QJsonObject{{"json", testsupport::historyPage("new", count, true, "30")}},
                                    QJsonObject{{"json", testsupport::historyPage("old", 10, false)}}});
        auto choose = [](AppController& c) { await(c.chooseConversation(c.threads().first())); };
        auto s = historyFirst ? openScreen(choose) : openScreen();
        QVERIFY(s);
        AppController& c = *s->controller;
        if (!historyFirst)
            choose(c);
        QVERIFY(c.hasMore());
        QTRY_COMPARE(s->transcript()->count(), count);
        s->view->settle(200);
        // A list shorter than its view is at its top already.
        if (count < 10) {
            QVERIFY(s->view->visible("loadOlder"));
            const QString outside = testsupport::insideOf(s->view->item("loadOlder"), s->list);
            QVERIFY2(outside.isEmpty(), qPrintable(outside));
        }
        testsupport::wheelToTop(s->view->window(), s->list);
        s->view->settle(200);
        QQuickItem* button = s->view->item("loadOlder");
        QVERIFY(button && button->isVisible());
        QCOMPARE(s->view->text("loadOlder"), QString("加载更早的记录"));
        QVERIFY(button->isEnabled());
        const QString outside = testsupport::insideOf(button, s->list);
        QVERIFY2(outside.isEmpty(), qPrintable(outside));
        testsupport::shootBothThemes(*s->view, QStringLiteral("mobile_chat_load_earlier_%1%2").arg(count).arg(historyFirst ? "_late" : ""), 200);
        QVERIFY(testsupport::clickItem(*s->view, "loadOlder"));
        QTRY_COMPARE(c.messages().size(), count + 10);
        QCOMPARE(c.messages().first().id, QString("old-0"));
        QTRY_VERIFY(!s->view->visible("loadOlder"));   // no more history
    }

    // The history read again at a turn's end while the reader is up among
    // the records loaded with "加载更早的记录": those records stay, and the
    // rows the reader sees stay where they were.
    void aReloadKeepsTheOlderRecordsAndThePlace()
    {
        const QJsonObject newest = testsupport::historyPage("new", 50, true, "30");
        QJsonArray after = newest["messages"].toArray();
        after.removeFirst();
        after.removeFirst();
        after << QJsonObject{{"id", "next-0"}, {"role", "user"}, {"content", "再来一个问题"}}
              << QJsonObject{{"id", "next-1"}, {"role", "assistant"}, {"content", "再来一个回答。"}};
        standin.script("GET", "/api/agents/ag_writer/threads/th_welcome/history",
                       QJsonArray{QJsonObject{{"json", newest}},
                                  QJsonObject{{"json", testsupport::historyPage("old", 20, false)}},
                                  QJsonObject{{"json", QJsonObject{{"messages", after}, {"has_more", true},
                                                                   {"next_cursor", "32"}}}}});
        auto s = openAtFirstConversation();
        QVERIFY(s);
        AppController& c = *s->controller;
        QTRY_COMPARE(s->transcript()->count(), 50);
        s->view->settle(200);
        testsupport::wheelToTop(s->view->window(), s->list);
        s->view->settle(200);
        QVERIFY(testsupport::clickItem(*s->view, "loadOlder"));
        QTRY_COMPARE(s->transcript()->count(), 70);
        s->view->settle(300);
        // Down a few notches, among the older records.
        const QPointF middle = s->list->mapToScene(QPointF(s->list->width() / 2, s->list->height() / 2));
        for (int i = 0; i < 4; ++i)
            testsupport::wheel(s->view->window(), middle, -120);
        s->view->settle(400);
        int top = -1;
        QMetaObject::invokeMethod(s->list, "indexAt", Q_RETURN_ARG(int, top), Q_ARG(qreal, 10.0),
                                  Q_ARG(qreal, s->contentY() + 10));
        QVERIFY2(top >= 0 && top < 20, qPrintable(s->where()));
        const QString reading = c.messages().at(top).id;
        const qreal offset = s->row(top)->y() - s->contentY();

        // The turn's end reads the newest page again.
        await(c.refreshHistory());
        s->view->settle(400);
        QCOMPARE(s->transcript()->count(), 72);
        QCOMPARE(c.messages().first().id, QStringLiteral("old-0"));
        QCOMPARE(c.messages().last().id, QStringLiteral("next-1"));
        QCOMPARE(c.messages().at(top).id, reading);
        QVERIFY(s->row(top));
        QVERIFY2(std::abs(s->row(top)->y() - s->contentY() - offset) < 1.0, qPrintable(s->where()));
    }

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
                                                   "```\nnpm run build\n```\n\n"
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
        // A code block shows as the renderer's default style: its lines in a box, no bar, no copy button.
        QCOMPARE(visibleNamed(v.window()->contentItem(), "mdCodeText_"), 1);
        QCOMPARE(visibleNamed(v.window()->contentItem(), "mdCodeLabel_"), 0);
        QCOMPARE(visibleNamed(v.window()->contentItem(), "mdCodeCopy_"), 0);
        QVERIFY(!v.visibleTexts().contains("CODE"));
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
