// What the chat screens' view tests script and send: a page of history for
// the stand-in to answer, and a turn of the mouse wheel.
#pragma once

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointF>
#include <QQuickWindow>
#include <QString>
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
// toward the top). Returns whether an item took it.
inline bool wheel(QQuickWindow* window, QPointF at, int angle)
{
    static ulong stamp = 1000000;
    stamp += 60;   // a list reads the wheel's speed from the time stamps
    QWheelEvent event(at, window->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    event.setTimestamp(stamp);
    QCoreApplication::sendEvent(window, &event);
    return event.isAccepted();
}

}  // namespace testsupport
