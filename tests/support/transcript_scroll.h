// Helpers for the chat screens' scrolling tests (desktop and compact): a
// conversation whose reply is thousands of paragraphs long, where a row's
// text lies in the list's view, and a drag of the scroll bar's handle.
#pragma once

#include "support/page_view.h"
#include "support/view_fixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <functional>

namespace testsupport {

// A long reply as assistants write one: sections of a heading, paragraphs,
// a list, code, a table and a quote, until `bytes` of UTF-8.
inline QString longSections(qsizetype bytes)
{
    QString out;
    qsizetype size = 0;
    for (int n = 1; size < bytes; ++n) {
        const QString section = QStringLiteral(
            "## 第 %1 部分\n\n这是一段说明文字，包含 **加粗**、*斜体* 和 `inline code`。\n第二行紧跟着第一行。\n\n"
            "- 第一项\n- 第二项\n\n```cpp\nint value%1 = compute(%1);\n```\n\n"
            "| 名称 | 数量 |\n|---|--:|\n| 苹果 | %1 |\n\n> 引用的一句话。\n\n").arg(n);
        out += section;
        size += section.toUtf8().size();
    }
    return out;
}

// The token frames of `reply` in pieces of about `pieceBytes` of UTF-8, one
// every `everyMs`, then the turn's end after `endMs`.
inline QJsonObject longTurn(const QString& reply, qsizetype pieceBytes, int everyMs, int endMs)
{
    QJsonArray frames{QJsonObject{{"type", "turn.started"}, {"turn_id", "tu_long"}}};
    for (qsizetype at = 0; at < reply.size();) {
        qsizetype to = at, bytes = 0;
        while (to < reply.size() && bytes < pieceBytes)
            bytes += reply[to++].unicode() < 0x80 ? 1 : 3;
        frames << QJsonObject{{"type", "token"}, {"content", reply.mid(at, to - at)}};
        at = to;
    }
    frames << QJsonObject{{"delay_ms", endMs}};
    frames << QJsonObject{{"type", "turn.ended"}, {"turn_id", "tu_long"}, {"status", "completed"}};
    return QJsonObject{{"frames", frames}, {"delay_ms", everyMs}, {"then", "close"}};
}

// A history page of a question and a reply of `paragraphs` paragraphs of
// varied lengths, the last one ending in "END".
inline QJsonObject longReplyPage(int paragraphs)
{
    QString reply;
    for (int n = 0; n < paragraphs; ++n) {
        const int length = (n * 7919) % 11 == 0 ? 420 : (n * 31) % 97 + 4;
        reply += QStringLiteral("第 %1 段：").arg(n) + QString(length, u'字') + QStringLiteral("\n\n");
    }
    reply += QStringLiteral("最后一段…END");
    const QJsonArray messages{QJsonObject{{"id", "q-1"}, {"role", "user"}, {"content", "写一篇很长的文章"}},
                              QJsonObject{{"id", "a-1"}, {"role", "assistant"}, {"content", reply}}};
    return QJsonObject{{"messages", messages}, {"has_more", false}, {"next_cursor", QJsonValue()}};
}

// The visible text items below `blocks` (a message's Markdown body) that lie
// inside `list`'s view, whose text contains `text` (any text when empty).
inline int textsInView(QQuickItem* blocks, QQuickItem* list, const QString& text = {})
{
    if (!blocks)
        return 0;
    int n = 0;
    for (QQuickItem* item : itemsBelow(blocks)) {
        const QString name = item->objectName();
        if (!name.startsWith("mdText") && !name.startsWith("mdCode"))
            continue;
        const QString shown = item->property("text").toString();
        if (!item->isVisible() || shown.isEmpty() || (!text.isEmpty() && !shown.contains(text)))
            continue;
        const QRectF r = item->mapRectToItem(list, QRectF(0, 0, item->width(), item->height()));
        if (r.height() > 0 && r.bottom() > 0 && r.top() < list->height())
            ++n;
    }
    return n;
}

// Presses the scroll bar's handle at its middle, moves the pointer in
// `steps` moves until the handle would stand at `to` (0 the top, 1 the end),
// calling `each` after each move once a frame was drawn, and releases it
// there; `each(steps)` runs after the release.
inline void dragHandle(ViewFixture& view, QQuickItem* bar, qreal to, int steps, const std::function<void(int)>& each)
{
    const qreal size = bar->property("size").toReal();
    const qreal from = bar->property("position").toReal();
    const qreal track = bar->height();
    const QPointF start = bar->mapToScene(QPointF(bar->width() / 2, track * (from + size / 2)));
    const QPointF end = bar->mapToScene(QPointF(bar->width() / 2, track * (qBound(0.0, to, 1.0 - size) + size / 2)
                                                                       + (to <= 0 ? -20 : to >= 1 ? 20 : 0)));
    QTest::mousePress(view.window(), Qt::LeftButton, Qt::NoModifier, start.toPoint());
    for (int step = 1; step <= steps; ++step) {
        QTest::mouseMove(view.window(), (start + (end - start) * step / steps).toPoint(), 30);
        view.settle(30);
        each(step);
    }
    QTest::mouseRelease(view.window(), Qt::LeftButton, Qt::NoModifier, end.toPoint(), 30);
    view.settle(100);
    each(steps + 1);
}

}  // namespace testsupport
