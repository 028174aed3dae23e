// The sidebar's conversation sections: filtered by the search text, pinned
// first in the server's order, then by the day of last activity.
//
//     const auto sections = session_list::buildConversationSections(conversations,
//                                                                    QDateTime::currentDateTime(), query);
//     for (const ConversationSection& s : sections) { s.title; s.conversations; }
#pragma once

#include "data/models.h"

#include <QDateTime>
#include <QList>
#include <QString>

struct ConversationSection {
    QString title;                        // already in the UI language
    QList<Conversation> conversations;    // in display order
};

namespace session_list {

// The title an untitled conversation is matched (and shown) as.
inline constexpr char16_t kUntitled[] = u"新的灵感";

// Last-active time when it is 1 or more, else the creation time (seconds).
qint64 activityTime(const Conversation& c);

// Non-empty sections in the order pinned, today, yesterday, last 7 days,
// earlier. `now` is local time; the day boundaries are midnight of its date
// and fixed 86,400 / 518,400 seconds before it.
QList<ConversationSection> buildConversationSections(const QList<Conversation>& conversations,
                                                     const QDateTime& now, const QString& query);

}  // namespace session_list
