#include "state/session_list.h"

#include "core/i18n.h"
#include "core/text.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace session_list {

namespace {

struct Timed {
    qint64 time;
    int position;
};

// Stable sort, newest first: a least-significant-digit radix sort over the
// distance from the newest time, so its cost grows with the list, not with
// n log n. Only the digits the spread of the times needs are sorted.
void sortNewestFirst(std::vector<Timed>& items)
{
    bool sorted = true;
    for (std::size_t i = 1; i < items.size() && sorted; ++i)
        sorted = items[i - 1].time >= items[i].time;
    if (sorted)
        return;

    qint64 newest = items.front().time;
    qint64 oldest = newest;
    for (const Timed& t : items) {
        newest = std::max(newest, t.time);
        oldest = std::min(oldest, t.time);
    }
    const auto distance = [newest](const Timed& t) { return quint64(newest) - quint64(t.time); };
    const quint64 spread = quint64(newest) - quint64(oldest);

    constexpr int kBits = 11;
    constexpr std::size_t kBuckets = std::size_t(1) << kBits;
    std::vector<Timed> buffer(items.size());
    std::vector<std::size_t> starts(kBuckets);
    for (int shift = 0; shift < 64 && (spread >> shift) != 0; shift += kBits) {
        std::fill(starts.begin(), starts.end(), 0);
        for (const Timed& t : items)
            ++starts[(distance(t) >> shift) & (kBuckets - 1)];
        std::size_t sum = 0;
        for (std::size_t& s : starts)
            sum += std::exchange(s, sum);
        for (const Timed& t : items)
            buffer[starts[(distance(t) >> shift) & (kBuckets - 1)]++] = t;
        items.swap(buffer);
    }
}

}  // namespace

qint64 activityTime(const Conversation& c)
{
    return c.lastActive >= 1 ? c.lastActive : c.createdAt;
}

qint64 dayStart(const QDateTime& now)
{
    return QDateTime(now.toLocalTime().date(), QTime(0, 0)).toSecsSinceEpoch();
}

bool titleMatches(const Conversation& c, const QString& lowerNeedle)
{
    if (lowerNeedle.isEmpty())
        return true;
    static const QString untitled = QString::fromUtf16(kUntitled);
    return (c.title.isEmpty() ? untitled : c.title).toLower().contains(lowerNeedle);
}

QString sectionTitle(ConversationSectionKind kind)
{
    switch (kind) {
    case ConversationSectionKind::pinned:
        return L10n::en() ? L10n::tr(QStringLiteral("置顶对话")) : QStringLiteral("置顶");
    case ConversationSectionKind::today: return L10n::tr(QStringLiteral("今天"));
    case ConversationSectionKind::yesterday: return L10n::tr(QStringLiteral("昨天"));
    case ConversationSectionKind::lastWeek: return L10n::tr(QStringLiteral("近 7 天"));
    case ConversationSectionKind::earlier: return L10n::tr(QStringLiteral("更早"));
    }
    return {};
}

ConversationGroups groupConversations(const QList<Conversation>& conversations, const QDateTime& now,
                                      const QString& query)
{
    const QString needle = text::trim(query).toLower();
    const qint64 today = dayStart(now);
    const qint64 yesterday = today - 86'400;
    const qint64 week = today - 518'400;
    const auto dayOf = [&](qint64 t) {   // 0 today, 1 yesterday, 2 last 7 days, 3 earlier
        if (t <= 0)
            return 3;
        return t >= today ? 0 : t >= yesterday ? 1 : t >= week ? 2 : 3;
    };
    const int count = int(conversations.size());

    // The server sends the list newest first: then one pass places every
    // conversation, and the pinned ones go in front.
    ConversationGroups groups;
    QList<int> pinned;
    groups.order.reserve(count);
    qint64 last = std::numeric_limits<qint64>::max();
    bool inOrder = true;
    for (int i = 0; i < count && inOrder; ++i) {
        const Conversation& c = conversations.at(i);
        if (!titleMatches(c, needle))
            continue;
        if (c.pinned) {
            pinned.append(i);
            continue;
        }
        const qint64 t = activityTime(c);
        inOrder = t <= last;
        last = t;
        groups.order.append(i);
        ++groups.sizes[std::size_t(dayOf(t)) + 1];
    }
    if (inOrder) {
        groups.order.insert(0, pinned.size(), 0);
        std::copy(pinned.cbegin(), pinned.cend(), groups.order.begin());
        groups.sizes[0] = int(pinned.size());
        return groups;
    }

    // Otherwise by day, each day sorted.
    groups = ConversationGroups();
    pinned.clear();
    std::vector<Timed> byDay[4];
    for (int i = 0; i < count; ++i) {
        const Conversation& c = conversations.at(i);
        if (!titleMatches(c, needle))
            continue;
        if (c.pinned) {
            pinned.append(i);
            continue;
        }
        const qint64 t = activityTime(c);
        byDay[dayOf(t)].push_back({t, i});
    }
    groups.order.reserve(count);
    groups.order.append(pinned);
    groups.sizes[0] = int(pinned.size());
    for (int d = 0; d < 4; ++d) {
        sortNewestFirst(byDay[d]);
        for (const Timed& t : byDay[d])
            groups.order.append(t.position);
        groups.sizes[std::size_t(d) + 1] = int(byDay[d].size());
    }
    return groups;
}

QList<ConversationSection> buildConversationSections(const QList<Conversation>& conversations,
                                                     const QDateTime& now, const QString& query)
{
    const ConversationGroups groups = groupConversations(conversations, now, query);
    QList<ConversationSection> sections;
    int at = 0;
    for (int s = 0; s < ConversationGroups::kSections; ++s) {
        const int size = groups.sizes[std::size_t(s)];
        if (size == 0)
            continue;
        ConversationSection section{sectionTitle(ConversationSectionKind(s)), {}};
        section.conversations.reserve(size);
        for (int i = 0; i < size; ++i)
            section.conversations.append(conversations.at(groups.order.at(at + i)));
        at += size;
        sections.append(std::move(section));
    }
    return sections;
}

}  // namespace session_list
