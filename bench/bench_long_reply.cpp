// A long reply on screen: a 2 MB Markdown reply (headings, paragraphs,
// lists, code, tables, quotes) arrives in frames of 4 KB, one every 16 ms
// (the server sends it in about 8 s), at the program's chat page (its
// transcript list and message delegates, the Markdown blocks of the reply)
// in a window on an Xvfb server of its own. The frames are handed to the
// controller as the chat socket does, each at the time it arrived: when the
// program is busy, the ones that arrived meanwhile follow at once. Then the
// turn ends, and the conversation is left for an empty one.
//
// Figures, each against its limit:
//   - the time from the arrival of the last frame until the reply's last
//     word is in its blocks and a frame showing it was drawn: at most 1 s;
//   - the resident memory's peak over the idle figure (the page on the
//     conversation before the reply): at most 250 MB;
//   - the resident memory once the conversation is left (after the
//     program's heap trim) over the idle figure: at most 50 MB.
// And once the turn has ended, the reply's last line must be drawn inside its
// bubble and be reached by scrolling to the list's end; the run fails when
// it is not.
#include "bench_controller.h"
#include "bench_support.h"
#include "bench_window.h"
#include "ui/chat/chat_page.h"
#include "ui/chat/message_blocks_model.h"
#include "ui/shell/workspace_model.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <malloc.h>

namespace {

using bench::findNamed;
using bench::resetPeak;
using bench::settle;
using bench::statusKib;

constexpr qsizetype kReplyBytes = 2 * 1024 * 1024;
constexpr qsizetype kFrameBytes = 4 * 1024;
constexpr int kFrameMs = 16;
const QString kLastWord = QStringLiteral("全文结束标记");

// The token frames of the reply, each about kFrameBytes of UTF-8.
QStringList frames(const QString& reply)
{
    QStringList out;
    for (const QString& piece : bench::pieces(reply, kFrameBytes)) {
        QJsonObject frame{{"type", "token"}, {"thread_id", "th_bench"}, {"turn_id", "turn_1"}, {"content", piece}};
        out << QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
    }
    return out;
}

// The reply's Markdown blocks show its last word.
bool lastWordShown(QQuickItem* root, int row)
{
    QObject* blocks = findNamed(root, QStringLiteral("blocks_%1").arg(row));
    auto* model = blocks ? blocks->property("blocks").value<MessageBlocksModel*>() : nullptr;
    if (!model || model->count() == 0)
        return false;
    const markdown::Block& last = model->block(model->count() - 1);
    return last.html.contains(kLastWord);
}

// Where the reply's last line is once the list is at its end (as the
// back-to-bottom chip puts it, then as the scroll bar dragged to its end
// does): its text item is drawn inside the message's bubble, and inside the
// list's view. Prints what it found.
bool lastLineReachable(QQuickWindow* window, ChatPageModel* chat, QQuickItem* list, int row)
{
    QQuickItem* root = window->contentItem();
    for (int attempt = 0; attempt < 20; ++attempt) {
        chat->scrollToBottom();
        settle(150);
        if (attempt >= 10) {
            // As the scroll bar dragged to its end would.
            const qreal end = list->property("originY").toReal() + list->property("contentHeight").toReal()
                + list->property("bottomMargin").toReal() - list->height();
            list->setProperty("contentY", end);
            settle(150);
        }
        auto* blocks = qobject_cast<QQuickItem*>(findNamed(root, QStringLiteral("blocks_%1").arg(row)));
        auto* bubble = qobject_cast<QQuickItem*>(findNamed(root, QStringLiteral("assistantBubble_%1").arg(row)));
        auto* model = blocks ? blocks->property("blocks").value<MessageBlocksModel*>() : nullptr;
        if (!blocks || !bubble || !model || model->count() == 0)
            continue;
        const int last = model->count() - 1;
        auto* text = qobject_cast<QQuickItem*>(findNamed(blocks, QStringLiteral("mdText_%1").arg(last)));
        if (!text || !text->isVisible())
            continue;
        const QRectF line = text->mapRectToItem(list, QRectF(0, 0, text->width(), text->height()));
        const QRectF box = bubble->mapRectToItem(list, QRectF(0, 0, bubble->width(), bubble->height()));
        const bool inside = line.top() >= box.top() - 0.5 && line.bottom() <= box.bottom() + 0.5;
        const bool inView = line.bottom() <= list->height() + 0.5 && line.bottom() > 0;
        if (attempt == 19 || (inside && inView)) {
            std::printf("last line: block %d of %d, bottom %.0f, bubble bottom %.0f, list height %.0f\n", last,
                        model->count(), line.bottom(), box.bottom(), list->height());
            return inside && inView;
        }
    }
    std::printf("last line: its item was not made\n");
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    bench::Xvfb xvfb;
    if (!bench::startDisplay(xvfb))
        return 2;
    QGuiApplication app(argc, argv);
    QQmlEngine engine;
    int warnings = 0;
    bench::prepareEngine(engine, warnings);

    bench::BenchController controller;
    WorkspaceModel workspace;
    workspace.setController(&controller.app);
    QList<ChatMessage> before = bench::transcript(10, QString());
    controller.setState(bench::conversations(50), before);

    QQmlComponent component(&engine);
    component.setData(bench::kChatPageWindow, QUrl(QStringLiteral("bench_long_reply.qml")));
    std::unique_ptr<QObject> root(component.createWithInitialProperties(
        {{"controller", QVariant::fromValue<QObject*>(&controller.app)},
         {"workspace", QVariant::fromValue<QObject*>(&workspace)}}));
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    if (!window) {
        std::printf("FAILED: %s\n", qPrintable(component.errorString()));
        return 2;
    }
    settle(2000);
    malloc_trim(0);
    settle(500);
    const qint64 idle = statusKib("VmRSS");
    resetPeak();

    const QString reply = bench::longReply(kReplyBytes, kLastWord);
    const QStringList tokens = frames(reply);
    const int row = int(before.size()) - 1;
    bool drawnAfterShown = false;
    bool shown = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (shown)
            drawnAfterShown = true;
    });

    QElapsedTimer clock;
    clock.start();
    qsizetype next = 0;
    qint64 lastArrived = -1, lastOnScreen = -1;
    while (lastOnScreen < 0) {
        // Every frame that has arrived by now.
        const qint64 now = clock.elapsed();
        while (next < tokens.size() && next * kFrameMs <= now) {
            controller.feed(tokens[next]);
            if (++next == tokens.size())
                lastArrived = (next - 1) * kFrameMs;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (lastArrived >= 0 && !shown && lastWordShown(window->contentItem(), row))
            shown = true;
        if (shown && drawnAfterShown)
            lastOnScreen = clock.elapsed();
        if (clock.elapsed() > 300'000) {
            std::printf("FAILED: the last word was not on screen within 5 minutes (%lld of %lld frames)\n",
                        static_cast<long long>(next), static_cast<long long>(tokens.size()));
            return 1;
        }
    }
    const double toLastWord = double(lastOnScreen - lastArrived) / 1000.0;
    const qint64 streamedPeak = statusKib("VmHWM");

    // The turn ends (the reply is parsed whole), then the conversation is left.
    controller.feed(QJsonObject{{"type", "done"}, {"thread_id", "th_bench"}});
    settle(1500);
    const qint64 ended = statusKib("VmRSS");
    auto* page = qobject_cast<QQuickItem*>(findNamed(window->contentItem(), QStringLiteral("page")));
    auto* chat = page ? page->property("model").value<ChatPageModel*>() : nullptr;
    auto* list = page ? page->property("list").value<QQuickItem*>() : nullptr;
    // The bench's controller has no agent, which hides the page's chat
    // column (and with it every item a person would see): shown here, so
    // that the rows are laid out and drawn as in the program.
    for (QQuickItem* up = list; up && up != page; up = up ? up->parentItem() : nullptr) {
        if (!up->isVisible())
            up->setVisible(true);
    }
    settle(300);
    const bool reachable = chat && list && lastLineReachable(window, chat, list, row);
    controller.setState(bench::conversations(50), bench::transcript(10, QString()));
    settle(1000);
    malloc_trim(0);   // as the program does a while after a conversation is left
    settle(500);
    const qint64 left = statusKib("VmRSS");
    const qint64 peak = statusKib("VmHWM");

    std::printf("long reply: %lld characters in %lld frames of about %lld bytes, one every %d ms\n",
                static_cast<long long>(reply.size()), static_cast<long long>(tokens.size()),
                static_cast<long long>(kFrameBytes), kFrameMs);
    std::printf("last word on screen %.2f s after the last frame arrived (%.1f s after the first)\n", toLastWord,
                double(lastOnScreen) / 1000.0);
    std::printf("resident: idle %.1f MB, peak while streaming %.1f MB, peak %.1f MB, turn ended %.1f MB, "
                "conversation left %.1f MB\n",
                idle / 1024.0, streamedPeak / 1024.0, peak / 1024.0, ended / 1024.0, left / 1024.0);
    bench::Verdict verdict;
    verdict.ratio("long reply: seconds from the last frame to its last word on screen", toLastWord, 1.0);
    verdict.ratio("long reply: MB of resident peak over idle", (peak - idle) / 1024.0, 250.0);
    verdict.ratio("long reply: MB resident over idle once the conversation is left", (left - idle) / 1024.0, 50.0);
    if (!reachable) {
        std::printf("FAILED: the reply's last line is not inside its bubble in the list's view at the list's end\n");
        return 1;
    }
    if (warnings > 0) {
        std::printf("FAILED: %d QML warnings\n", warnings);
        return 1;
    }
    return verdict.exitCode();
}
