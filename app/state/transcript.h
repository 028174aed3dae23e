// Transcript: the open conversation's messages, the record of how the last
// announcement changed them, and its history paging (the cursor of the next
// older page, and merging such a page in front of what is shown).
//
// Adding or removing a message replaces the list; the streaming assistant
// message (and the flags of echoed or queued user messages) change in place,
// in the same row. Changes are reported to the context's hub by whoever made
// them; the hub's announcer records them here (announced()).
#pragma once

#include "app_export.h"
#include "data/models.h"
#include "state/state_context.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

class TESSALY_APP_EXPORT Transcript {
public:
    using Epoch = StateContext::Epoch;

    explicit Transcript(StateContext& context) : m_context(context) {}
    Transcript(const Transcript&) = delete;
    Transcript& operator=(const Transcript&) = delete;

    const QList<ChatMessage>& messages() const { return m_messages; }
    QList<ChatMessage>& messages() { return m_messages; }
    // What the last announcement of the messages said, and a counter that
    // grows with every one.
    const MessagesChange& change() const { return m_change; }
    qint64 revision() const { return m_revision; }
    bool hasMore() const { return m_hasMore; }
    const std::optional<QString>& nextCursor() const { return m_nextCursor; }
    // Grows with every history request (and whenever a loading page must not
    // land any more: a send, a change of selection, a sign-out).
    const Epoch& historySeq() const { return m_historySeq; }

    // Replaces the messages as a loaded page does; notifies.
    void replace(QList<ChatMessage> messages);
    // Shows the newest history page in place of the messages. The shown
    // messages of a turn that has just ended here (local ids, at the end)
    // hand what only the live reply had (its tool runs, usage, reasoning,
    // attachments) to the server's copies of them, paired from the end by
    // role: the finished reply keeps what it showed. The messages shown in
    // front of the page's oldest one (older pages loaded before) stay in
    // front of it: true when there are such, and then the paging (the
    // cursor of the oldest page shown) stays as it is. Announces nothing.
    bool takeNewestPage(QList<ChatMessage> page);
    // Puts the messages of an older history page that are not shown yet in
    // front; returns how many. Announces nothing.
    qsizetype mergeOlderPage(const QList<ChatMessage>& page);
    void setPaging(bool hasMore, std::optional<QString> nextCursor);
    // No messages and no paging.
    void clear();
    Epoch nextHistoryRequest() { return ++m_historySeq; }

    // A local message id: "local-<microseconds>-<n>".
    QString newId();
    // The pending assistant message at the end (appended when missing).
    ChatMessage& ensureAssistant();
    // Messages whose client id is `clientId`, by position.
    QList<qsizetype> withClientId(const QString& clientId) const;

    // For the hub: messages may have come or gone, and what an announcement said.
    void membershipChanged() { ++m_membershipRevision; }
    void announced(const MessagesChange& change);

private:
    StateContext& m_context;
    QList<ChatMessage> m_messages;
    MessagesChange m_change;
    qint64 m_revision = 0;
    bool m_hasMore = false;
    std::optional<QString> m_nextCursor;
    Epoch m_historySeq = 0;
    Epoch m_localSeq = 0;
    // Grows whenever messages may have come or gone; the ids of the shown
    // messages (for merging older pages) are kept for one value of it.
    qint64 m_membershipRevision = 0;
    qint64 m_shownIdsRevision = -1;
    qsizetype m_shownIdsCount = -1;
    QSet<QString> m_shownIds;
};
