// What the chat screens' view tests script and send: a page of history for
// the stand-in to answer, and a turn of the mouse wheel.
#pragma once

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QtTest>

#include "state/app_controller.h"
#include "support/standin.h"

#include <optional>
#include <tuple>
#include <QWheelEvent>

namespace testsupport {

// One history page of `count` messages, ids "<prefix>-<n>", users and
// replies in turn, the replies of several lengths.
inline QJsonObject historyPage(const QString& prefix, int count, bool hasMore, const QString& cursor = {})
{
    QJsonArray messages;
    for (int n = 0; n < count; ++n) {
        const bool user = n % 2 == 0;
        QString text = user ? QStringLiteral("第 %1 个问题：这段怎么写更好？").arg(n)
                            : QStringLiteral("第 %1 条回答。\n\n").arg(n) + QString(n % 5 * 30 + 20, u'字');
        messages << QJsonObject{{"id", QStringLiteral("%1-%2").arg(prefix).arg(n)}, {"role", user ? "user" : "assistant"},
                                {"content", text}};
    }
    return QJsonObject{{"messages", messages}, {"has_more", hasMore},
                       {"next_cursor", cursor.isEmpty() ? QJsonValue() : QJsonValue(cursor)}};
}

// One notch of the wheel at `at` (window coordinates; `angle` > 0 turns
// toward the top), `gapMs` after the one before. Returns whether an item
// took it.
inline bool wheel(QQuickWindow* window, QPointF at, int angle, ulong gapMs = 60)
{
    static ulong stamp = 1000000;
    stamp += gapMs;   // a list reads the wheel's speed from the time stamps
    QWheelEvent event(at, window->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    event.setTimestamp(stamp);
    QCoreApplication::sendEvent(window, &event);
    return event.isAccepted();
}

// The vertical position of a scrolling area: a Flickable's (a list's)
// contentY, or that of the Flickable inside a ScrollView.
inline qreal scrolledTo(QQuickItem* area)
{
    if (area->metaObject()->indexOfProperty("contentY") < 0)
        if (auto* inner = area->property("contentItem").value<QQuickItem*>())
            area = inner;
    return area->property("contentY").toReal();
}

// Turns the wheel `notches` times toward the end over the middle of `area`;
// returns how far the area scrolled.
inline qreal wheelDown(QQuickWindow* window, QQuickItem* area, int notches = 3)
{
    const QPointF at = area->mapToScene(QPointF(area->width() / 2, area->height() / 2));
    QTest::mouseMove(window, at.toPoint());
    const qreal before = scrolledTo(area);
    for (int i = 0; i < notches; ++i) {
        wheel(window, at, -120);
        QTest::qWait(40);
    }
    (void)QTest::qWaitFor([&] { return qAbs(scrolledTo(area) - before) > 0.5; }, 1000);
    return scrolledTo(area) - before;
}

// Turns the wheel toward the top over `list` until it no longer moves (at
// most `notches` times), as a person scrolls up to the first message.
inline void wheelToTop(QQuickWindow* window, QQuickItem* list, int notches = 200)
{
    const QPointF at = list->mapToScene(QPointF(list->width() / 2, list->height() / 2));
    int still = 0;
    for (int i = 0; i < notches && still < 4; ++i) {
        const qreal before = list->property("contentY").toReal();
        wheel(window, at, 120);
        QTest::qWait(40);
        still = qAbs(list->property("contentY").toReal() - before) < 0.5 && !list->property("moving").toBool() ? still + 1 : 0;
    }
}

// The rectangle of `item` lies inside that of `frame` (scene coordinates);
// empty when so, else both (or what is missing).
inline QString insideOf(QQuickItem* item, QQuickItem* frame)
{
    if (!item || !frame)
        return item ? QStringLiteral("no frame") : QStringLiteral("no item");
    const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QRectF f = frame->mapRectToScene(QRectF(0, 0, frame->width(), frame->height()));
    if (f.adjusted(-0.5, -0.5, 0.5, 0.5).contains(r))
        return {};
    return QStringLiteral("(%1,%2 %3x%4) not inside (%5,%6 %7x%8)")
        .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height());
}

// The cases of the switch tests: another conversation of the agent or one
// of another agent, its history at once or late.
inline void switchCases()
{
    QTest::addColumn<QString>("agentId");
    QTest::addColumn<QString>("threadId");
    QTest::addColumn<int>("delayMs");
    QTest::newRow("another conversation") << "ag_writer" << "th_table" << 0;
    QTest::newRow("another conversation, history late") << "ag_writer" << "th_table" << 400;
    QTest::newRow("another agent's conversation") << "ag_research" << "th_research" << 0;
    QTest::newRow("another agent's conversation, history late") << "ag_research" << "th_research" << 400;
}

// The histories those cases open, 30 messages each, answered after
// `delayMs`: "th_welcome" ("a-…"), "th_table" ("b-…"), "th_research" ("c-…").
inline void scriptSwitchHistories(Standin& standin, int delayMs)
{
    for (const auto& [agent, thread, prefix] : {std::tuple{"ag_writer", "th_welcome", "a"},
                                                std::tuple{"ag_writer", "th_table", "b"},
                                                std::tuple{"ag_research", "th_research", "c"}}) {
        QJsonObject answer{{"json", historyPage(prefix, 30, false)}};
        if (delayMs > 0)
            answer["delay_head_ms"] = delayMs;
        standin.script("GET", QStringLiteral("/api/agents/%1/threads/%2/history").arg(agent, thread),
                       QJsonArray{answer});
    }
}

// The conversation `threadId` of the controller's list, once the list holds it.
inline std::optional<Conversation> listedConversation(const AppController& c, const QString& threadId)
{
    std::optional<Conversation> found;
    const bool listed = QTest::qWaitFor([&] {
        for (const Conversation& t : c.threads())
            if (t.threadId == threadId)
                found = t;
        return found.has_value();
    });
    return listed ? found : std::nullopt;
}

}  // namespace testsupport
