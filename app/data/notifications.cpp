/*
 * Turns a JSON frame into a push, or into nothing when its type differs or its text is blank, and
 * keeps a newest-first list beside a separate unread count. Dropping old pushes from the full list
 * does not lower that count.
 */
#include "data/notifications.h"

#include "core/text.h"
#include "data/models.h"

#include <QJsonObject>

std::optional<DashboardPush> DashboardPush::parse(const QJsonValue& frame)
{
    if (!frame.isObject())
        return std::nullopt;
    const QJsonObject o = frame.toObject();
    if (models::anyText(o.value(QLatin1String("type"))) != QLatin1String("dashboard_push"))
        return std::nullopt;
    const QString body = text::trim(models::anyText(o.value(QLatin1String("text"))));
    if (body.isEmpty())
        return std::nullopt;
    return DashboardPush{models::anyText(o.value(QLatin1String("agent_id"))), body,
                         models::anyText(o.value(QLatin1String("agent_name")))};
}

void NotificationCenter::add(const DashboardPush& push)
{
    m_items.prepend(push);
    if (m_items.size() > kCapacity)
        m_items.resize(kCapacity);
    ++m_unread;
}

void NotificationCenter::clear()
{
    m_items.clear();
    m_unread = 0;
}

void NotificationCenter::markAgentRead(const QString& agentId)
{
    qint64 others = 0;
    for (const DashboardPush& push : std::as_const(m_items)) {
        if (push.agentId != agentId)
            ++others;
    }
    // Equal numbers mean the agent has no push here, so unread stays. With 5 pushes, 2 of them the
    // agent's, it becomes 3.
    if (others != m_items.size())
        m_unread = others;
}
