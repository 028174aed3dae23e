#include "state/session_list.h"

#include "core/i18n.h"
#include "core/text.h"

#include <algorithm>

namespace session_list {

qint64 activityTime(const Conversation& c)
{
    return c.lastActive >= 1 ? c.lastActive : c.createdAt;
}

QList<ConversationSection> buildConversationSections(const QList<Conversation>& conversations,
                                                     const QDateTime& now, const QString& query)
{
    const QString needle = text::trim(query).toLower();
    const QString untitled = QString::fromUtf16(kUntitled);

    QList<Conversation> pinned;
    QList<Conversation> rest;
    for (const Conversation& c : conversations) {
        if (!needle.isEmpty()) {
            const QString title = c.title.isEmpty() ? untitled : c.title;
            if (!title.toLower().contains(needle))
                continue;
        }
        (c.pinned ? pinned : rest).append(c);
    }
    std::stable_sort(rest.begin(), rest.end(), [](const Conversation& a, const Conversation& b) {
        return activityTime(a) > activityTime(b);
    });

    const QDateTime midnight(now.toLocalTime().date(), QTime(0, 0));
    const qint64 today = midnight.toSecsSinceEpoch();
    const qint64 yesterday = today - 86'400;
    const qint64 week = today - 518'400;

    QList<Conversation> byDay[4];   // today, yesterday, last 7 days, earlier
    for (const Conversation& c : std::as_const(rest)) {
        const qint64 t = activityTime(c);
        int bucket = 3;
        if (t > 0) {
            if (t >= today)
                bucket = 0;
            else if (t >= yesterday)
                bucket = 1;
            else if (t >= week)
                bucket = 2;
        }
        byDay[bucket].append(c);
    }

    QList<ConversationSection> sections;
    if (!pinned.isEmpty()) {
        const QString title = L10n::en() ? L10n::tr(QStringLiteral("置顶对话")) : QStringLiteral("置顶");
        sections.append({title, pinned});
    }
    const QString titles[4] = {QStringLiteral("今天"), QStringLiteral("昨天"), QStringLiteral("近 7 天"),
                               QStringLiteral("更早")};
    for (int i = 0; i < 4; ++i) {
        if (!byDay[i].isEmpty())
            sections.append({L10n::tr(titles[i]), byDay[i]});
    }
    return sections;
}

}  // namespace session_list
