#include "state/session_list.h"

#include "core/i18n.h"
#include "core/text.h"

#include <QStringMatcher>

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace session_list {

namespace {

struct Timed {
    qint64 time;
    int position;
};

// Working memory of the sort, kept from one grouping to the next: the
// sidebar groups its list again on every change, and a large list's buffers
// would otherwise be allocated, and their pages faulted in, each time.
struct SortScratch {
    std::vector<Timed> timed;
    std::vector<quint64> packed;
    std::vector<quint64> buffer;
    std::vector<std::size_t> starts;
};

SortScratch& sortScratch()
{
    thread_local SortScratch scratch;
    return scratch;
}

// A stable least-significant-digit radix sort of `items` by `key` (at most
// `spread`), so its cost grows with the list, not with n log n. Only the
// digits the spread needs are sorted; `buffer` and `starts` are working memory.
template <typename T, typename Key>
void radixSort(std::vector<T>& items, std::vector<T>& buffer, std::vector<std::size_t>& starts, Key key,
               quint64 spread)
{
    constexpr int kBits = 13;
    constexpr std::size_t kBuckets = std::size_t(1) << kBits;
    buffer.resize(items.size());
    starts.resize(kBuckets);
    for (int shift = 0; shift < 64 && (spread >> shift) != 0; shift += kBits) {
        std::fill(starts.begin(), starts.end(), 0);
        for (const T& t : items)
            ++starts[(key(t) >> shift) & (kBuckets - 1)];
        std::size_t sum = 0;
        for (std::size_t& s : starts)
            sum += std::exchange(s, sum);
        for (const T& t : items)
            buffer[starts[(key(t) >> shift) & (kBuckets - 1)]++] = t;
        items.swap(buffer);
    }
}

// Appends the positions of `items` (in list order) to `out` newest first,
// equal times in list order, and counts them by day (`dayOf`) into `sizes`,
// from its second entry on. The days follow the order: a newer time is never
// in a later day.
template <typename DayOf>
void appendNewestFirst(std::vector<Timed>& items, SortScratch& scratch, DayOf dayOf, QList<int>& out,
                       std::array<int, ConversationGroups::kSections>& sizes)
{
    if (items.empty())
        return;
    qint64 newest = items.front().time;
    qint64 oldest = newest;
    for (const Timed& t : items) {
        newest = std::max(newest, t.time);
        oldest = std::min(oldest, t.time);
    }
    const quint64 spread = quint64(newest) - quint64(oldest);
    const auto distance = [newest](const Timed& t) { return quint64(newest) - quint64(t.time); };
    const qsizetype base = out.size();
    out.resize(base + qsizetype(items.size()));
    int* const placed = out.data() + base;
    if (spread <= 0xFFFF'FFFFu) {
        // Times within 136 years of each other: the distance and the position
        // share one number, half the memory to move.
        std::vector<quint64>& packed = scratch.packed;
        packed.resize(items.size());
        for (std::size_t i = 0; i < items.size(); ++i)
            packed[i] = distance(items[i]) << 32 | quint32(items[i].position);
        radixSort(packed, scratch.buffer, scratch.starts, [](quint64 p) { return p >> 32; }, spread);
        for (std::size_t i = 0; i < packed.size(); ++i) {
            placed[i] = int(quint32(packed[i]));
            ++sizes[std::size_t(dayOf(newest - qint64(packed[i] >> 32))) + 1];
        }
        return;
    }
    std::vector<Timed> buffer;
    radixSort(items, buffer, scratch.starts, distance, spread);
    for (std::size_t i = 0; i < items.size(); ++i) {
        placed[i] = items[i].position;
        ++sizes[std::size_t(dayOf(items[i].time)) + 1];
    }
}

// A large list does not fit the processor's caches: the fields grouping
// reads (the record's first line) are asked for a few conversations ahead.
constexpr int kAhead = 8;
inline void prefetchActivity(const Conversation& c)
{
    __builtin_prefetch(&c.lastActive);
}

// Visits the conversations whose title matches `lowerNeedle`, in list order:
// the pinned ones are appended to `pinned`, the others handed to
// `place(position, activity time)`, which returns false to stop. With an
// index only the matching records are read.
template <typename Place>
void visitMatching(const QList<Conversation>& conversations, const QString& lowerNeedle, const SearchIndex* index,
                   QList<int>& pinned, Place place)
{
    const auto visit = [&](int i) {
        const Conversation& c = conversations.at(i);
        if (c.pinned) {
            pinned.append(i);
            return true;
        }
        return place(i, activityTime(c));
    };
    if (index && !lowerNeedle.isEmpty()) {
        thread_local std::vector<int> found;
        index->matching(lowerNeedle, found);
        for (const int i : found) {
            if (index->pinned(i))
                pinned.append(i);
            else if (!place(i, index->time(i)))
                return;
        }
        return;
    }
    const int count = int(conversations.size());
    for (int i = 0; i < count; ++i) {
        if (i + kAhead < count)
            prefetchActivity(conversations.at(i + kAhead));
        if (titleMatches(conversations.at(i), lowerNeedle) && !visit(i))
            return;
    }
}

}  // namespace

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

SearchIndex SearchIndex::of(const QList<Conversation>& conversations)
{
    static const QString untitled = QString::fromUtf16(kUntitled).toLower();
    SearchIndex out;
    out.m_source = conversations;
    out.m_ends.reserve(std::size_t(conversations.size()));
    qsizetype length = 0;
    for (const Conversation& c : conversations)
        length += (c.title.isEmpty() ? untitled.size() : c.title.size()) + 1;
    out.m_text.reserve(length);
    out.m_times.reserve(std::size_t(conversations.size()));
    out.m_pinned.reserve(std::size_t(conversations.size()));
    for (const Conversation& c : conversations) {
        out.m_text.append(c.title.isEmpty() ? untitled : c.title.toLower());
        out.m_ends.push_back(int(out.m_text.size()));
        out.m_text.append(QChar(u'\0'));
        out.m_times.push_back(activityTime(c));
        out.m_pinned.push_back(c.pinned ? 1 : 0);
    }
    return out;
}

void SearchIndex::matching(const QString& lowerNeedle, std::vector<int>& out) const
{
    out.clear();
    const int count = int(m_ends.size());
    // A needle with a zero in it could span two titles: each is searched alone.
    if (lowerNeedle.contains(QChar(u'\0'))) {
        for (int p = 0, start = 0; p < count; start = m_ends[std::size_t(p)] + 1, ++p) {
            if (QStringView(m_text).sliced(start, m_ends[std::size_t(p)] - start).contains(lowerNeedle))
                out.push_back(p);
        }
        return;
    }
    const QStringMatcher matcher(lowerNeedle);
    int p = 0;
    for (qsizetype from = 0, hit; p < count && (hit = matcher.indexIn(QStringView(m_text), from)) >= 0;) {
        while (m_ends[std::size_t(p)] < hit)
            ++p;
        out.push_back(p);
        from = m_ends[std::size_t(p)] + 1;
        ++p;
    }
}

bool sameListing(const QList<Conversation>& a, const QList<Conversation>& b)
{
    if (a.size() != b.size())
        return false;
    if (a.constData() == b.constData())
        return true;
    // A large list is read from memory: the records a few ahead are asked
    // for, and the texts of those already come.
    const int count = int(a.size());
    const Conversation* x0 = a.constData();
    const Conversation* y0 = b.constData();
    for (int i = 0; i < count; ++i) {
        if (i + 2 * kAhead < count) {
            // The title's reference lies in the record's second line.
            for (const Conversation* c : {x0 + i + 2 * kAhead, y0 + i + 2 * kAhead}) {
                prefetchActivity(*c);
                __builtin_prefetch(reinterpret_cast<const char*>(&c->title) + sizeof(QString) - 1);
            }
        }
        if (i + kAhead < count) {
            for (const Conversation* c : {x0 + i + kAhead, y0 + i + kAhead}) {
                __builtin_prefetch(c->threadId.constData());
                __builtin_prefetch(c->title.constData());
            }
        }
        const Conversation& x = a.at(i);
        const Conversation& y = b.at(i);
        if (x.lastActive != y.lastActive || x.createdAt != y.createdAt || x.pinned != y.pinned
            || x.turnActive != y.turnActive || x.awaitingUser != y.awaitingUser || !text::same(x.threadId, y.threadId)
            || !text::same(x.title, y.title))
            return false;
    }
    return true;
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
                                      const QString& query, const SearchIndex* index)
{
    ConversationGroups groups;
    groupConversations(conversations, now, query, index, groups);
    return groups;
}

void groupConversations(const QList<Conversation>& conversations, const QDateTime& now, const QString& query,
                        const SearchIndex* index, ConversationGroups& groups)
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

    // The server sends the list newest first: then one pass places every
    // conversation, and the pinned ones go in front.
    groups.order.clear();
    groups.sizes = {};
    QList<int> pinned;
    groups.order.reserve(conversations.size());
    qint64 last = std::numeric_limits<qint64>::max();
    bool inOrder = true;
    visitMatching(conversations, needle, index, pinned, [&](int position, qint64 t) {
        inOrder = t <= last;
        last = t;
        groups.order.append(position);
        ++groups.sizes[std::size_t(dayOf(t)) + 1];
        return inOrder;
    });
    if (inOrder) {
        groups.order.insert(0, pinned.size(), 0);
        std::copy(pinned.cbegin(), pinned.cend(), groups.order.begin());
        groups.sizes[0] = int(pinned.size());
        return;
    }

    // Otherwise sorted, newest first.
    groups.order.clear();
    groups.sizes = {};
    pinned.clear();
    SortScratch& scratch = sortScratch();
    std::vector<Timed>& items = scratch.timed;
    items.clear();
    visitMatching(conversations, needle, index, pinned, [&](int position, qint64 t) {
        items.push_back({t, position});
        return true;
    });
    groups.order.reserve(pinned.size() + qsizetype(items.size()));
    groups.order.append(pinned);
    groups.sizes[0] = int(pinned.size());
    appendNewestFirst(items, scratch, dayOf, groups.order, groups.sizes);
    return;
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
