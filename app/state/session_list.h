// The sidebar's conversation sections: filtered by the search text, pinned
// first in the server's order, then by the day of last activity.
//
//     const ConversationGroups groups = session_list::groupConversations(conversations,
//                                                                        QDateTime::currentDateTime(), query);
//     groups.order;                       // positions into `conversations`, in display order
//     groups.size(ConversationSectionKind::today);
//
// Grouping sorts positions, never the records, and costs one pass over the
// list when the list is already in activity order (as the server sends it).
#pragma once

#include "app_export.h"
#include "data/models.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <vector>

// The sections, in display order.
enum class ConversationSectionKind { pinned, today, yesterday, lastWeek, earlier };

struct ConversationGroups {
    static constexpr int kSections = 5;
    // Positions into the grouped list, section after section in display order.
    QList<int> order;
    // How many of `order` each section holds, by ConversationSectionKind.
    std::array<int, kSections> sizes{};

    int size(ConversationSectionKind kind) const { return sizes[std::size_t(kind)]; }
};

struct ConversationSection {
    QString title;                        // already in the UI language
    QList<Conversation> conversations;    // in display order
};

namespace session_list {

// The title an untitled conversation is matched (and shown) as.
inline constexpr char16_t kUntitled[] = u"新的灵感";

// Last-active time when it is 1 or more, else the creation time (seconds).
inline qint64 activityTime(const Conversation& c)
{
    return c.lastActive >= 1 ? c.lastActive : c.createdAt;
}

// Midnight of `now`'s local date (seconds): where "today" starts.
TESSALY_APP_EXPORT qint64 dayStart(const QDateTime& now);

// Whether the shown title (the title or "新的灵感"), in lower case, contains
// `lowerNeedle` (already in lower case; an empty one matches everything).
TESSALY_APP_EXPORT bool titleMatches(const Conversation& c, const QString& lowerNeedle);

// Whether `a` and `b` list the same conversations in the same order with the
// same values grouping and the sidebar's rows read (thread id, title, pinned,
// activity and creation time, turn and approval markers): the rows of one are
// the rows of the other. One pass over both, stopping at the first difference;
// a list shared by both costs nothing.
TESSALY_APP_EXPORT bool sameListing(const QList<Conversation>& a, const QList<Conversation>& b);

// What a search reads of a list: the shown titles (the title or "新的灵感")
// in lower case, one after another in one text, and beside them each
// conversation's activity time and pin. A search reads them in order,
// lowered once, in place of lowering every title at every keystroke, and
// reads no record.
//
//     SearchIndex index = SearchIndex::of(conversations);
//     groupConversations(conversations, now, query, &index);
class TESSALY_APP_EXPORT SearchIndex {
public:
    static SearchIndex of(const QList<Conversation>& conversations);

    // Whether it was made of this very list (the shared copy it keeps).
    bool madeOf(const QList<Conversation>& conversations) const
    {
        return conversations.constData() == m_source.constData() && conversations.size() == m_source.size();
    }
    // Makes it the index of `conversations`, whose titles, times and pins are
    // those it was made of (an equal list of its own).
    void rebase(const QList<Conversation>& conversations) { m_source = conversations; }

    // The positions, in list order, whose shown title in lower case contains
    // `lowerNeedle` (not empty).
    void matching(const QString& lowerNeedle, std::vector<int>& out) const;

    // activityTime() and the pin of the conversation at `position`.
    qint64 time(int position) const { return m_times[std::size_t(position)]; }
    bool pinned(int position) const { return m_pinned[std::size_t(position)] != 0; }

private:
    QList<Conversation> m_source;
    QString m_text;             // the titles, each followed by a zero
    std::vector<int> m_ends;    // per position, where its zero is
    std::vector<qint64> m_times;
    std::vector<char> m_pinned;
};

// The section's title in the UI language.
TESSALY_APP_EXPORT QString sectionTitle(ConversationSectionKind kind);

// The conversations matching `query` (trimmed, any case), grouped: pinned in
// the list's order, then today, yesterday, last 7 days and earlier, each by
// activity time, newest first, and in the list's order among equal times.
// `now` is local time; the day boundaries are midnight of its date and fixed
// 86,400 / 518,400 seconds before it.
// `index`, when given, is the index of `conversations`.
TESSALY_APP_EXPORT ConversationGroups groupConversations(const QList<Conversation>& conversations,
                                                         const QDateTime& now, const QString& query,
                                                         const SearchIndex* index = nullptr);
// The same into `groups`, whose memory it reuses (a long list's grouping
// then takes no fresh memory from the system).
TESSALY_APP_EXPORT void groupConversations(const QList<Conversation>& conversations, const QDateTime& now,
                                           const QString& query, const SearchIndex* index,
                                           ConversationGroups& groups);

// The same as copied records: the non-empty sections with their titles.
TESSALY_APP_EXPORT QList<ConversationSection> buildConversationSections(const QList<Conversation>& conversations,
                                                                        const QDateTime& now, const QString& query);

}  // namespace session_list
