// Dashboard pushes of the notification stream and the in-memory list of them.
//
//     if (auto push = DashboardPush::parse(json::parseAny(frame))) center.add(*push);
//     center.items();  center.unread();  center.markAgentRead(agentId);
#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

struct DashboardPush {
    QString agentId;     // "" when the frame has none
    QString text;        // trimmed, never empty
    QString agentName;   // "" when the frame has none

    // A push when the value is an object of "type" "dashboard_push" with a
    // non-blank "text"; none otherwise.
    static std::optional<DashboardPush> parse(const QJsonValue& frame);
    bool operator==(const DashboardPush&) const = default;
};

class NotificationCenter {
public:
    static constexpr int kCapacity = 50;

    // Newest first, at most kCapacity.
    const QList<DashboardPush>& items() const { return m_items; }
    qint64 unread() const { return m_unread; }
    int capacity() const { return kCapacity; }

    // Puts the push in front, keeps the newest 50, counts it unread (unread is not capped).
    void add(const DashboardPush& push);
    void markAllRead() { m_unread = 0; }
    void clear();
    // When the agent has at least one push in the list, unread becomes the
    // number of pushes of the other agents (read or not); otherwise nothing changes.
    void markAgentRead(const QString& agentId);

private:
    QList<DashboardPush> m_items;
    qint64 m_unread = 0;
};
