/*
 * Holds the open conversation's messages and fits history pages around them. The newest page takes
 * the place of the list but inherits details only the live reply had, while an older page is
 * merged in front, skipping messages already shown. Both methods tell server ids from made-up
 * ones, because a made-up id can't prove that two messages are the same. Only replace() notifies
 * the hub itself; after the other changes the caller has to.
 */
#include "state/transcript.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>

namespace {

// Ids that HistoryPage gives messages the server sent without one.
bool isFallbackId(const QString& id)
{
    static const QString prefix = QStringLiteral("history-");
    // "history-12" is a fallback id; "history-" alone and "history-1a" are not.
    if (!id.startsWith(prefix) || id.size() == prefix.size())
        return false;
    return std::all_of(id.cbegin() + prefix.size(), id.cend(), [](QChar c) { return c.isDigit(); });
}

}  // namespace

void Transcript::replace(QList<ChatMessage> messages)
{
    m_messages = std::move(messages);
    m_context.hub.notify(StateParts::MessagesPart);
}

bool Transcript::takeNewestPage(QList<ChatMessage> page)
{
    // What is shown before the page's oldest message, found by the id the
    // server gave it (a fallback id names a place, not a message).
    QList<ChatMessage> older;
    // With m1 to m8 shown and a page starting at m5, m1 to m4 are kept as older. If the page's
    // first id isn't shown, nothing is kept and the page stands alone.
    if (!page.isEmpty() && !isFallbackId(page.constFirst().id)) {
        for (qsizetype i = 0; i < m_messages.size(); ++i) {
            if (m_messages.at(i).id == page.constFirst().id) {
                older = m_messages.first(i);
                break;
            }
        }
    }
    static const QString localPrefix = QStringLiteral("local-");
    qsizetype j = page.size() - 1;
    // Pairing stops at the first message without a local id or with another role, so details never
    // land on a different message.
    for (qsizetype i = m_messages.size() - 1; i >= 0 && j >= 0; --i, --j) {
        const ChatMessage& live = m_messages.at(i);
        if (!live.id.startsWith(localPrefix) || live.role != page.at(j).role)
            break;
        ChatMessage& stored = page[j];
        // What the server stored wins; the live value only fills a field the page left empty.
        if (stored.toolRuns.isEmpty())
            stored.toolRuns = live.toolRuns;
        if (!stored.usage)
            stored.usage = live.usage;
        if (stored.reasoning.isEmpty())
            stored.reasoning = live.reasoning;
        if (stored.attachments.isEmpty())
            stored.attachments = live.attachments;
    }
    const bool keptOlder = !older.isEmpty();
    // This has to follow the pairing, which still reads the old list through `live`.
    m_messages = std::move(older);
    m_messages.append(std::move(page));
    return keptOlder;
}

qsizetype Transcript::mergeOlderPage(const QList<ChatMessage>& page)
{
    // Only ids the server gave identify a message: fallback ids
    // ("history-<position>") repeat on every page. The ids shown are kept
    // from one older page to the next, so a page costs what it holds, not
    // what the conversation holds.
    if (m_shownIdsRevision != m_membershipRevision || m_shownIdsCount != m_messages.size()) {
        m_shownIds.clear();
        for (const ChatMessage& m : std::as_const(m_messages))
            if (!isFallbackId(m.id))
                m_shownIds.insert(m.id);
    }
    QList<ChatMessage> added;
    for (const ChatMessage& m : page)
        if (isFallbackId(m.id) || !m_shownIds.contains(m.id))
            added.append(m);
    // Going backwards keeps the page's order: for a, b the loop prepends b and then a.
    for (qsizetype i = added.size() - 1; i >= 0; --i) {
        if (!isFallbackId(added.at(i).id))
            m_shownIds.insert(added.at(i).id);
        m_messages.prepend(added.at(i));
    }
    // Recording the state after the merge lets the next older page reuse the id set instead of
    // rebuilding it.
    m_shownIdsRevision = m_membershipRevision;
    m_shownIdsCount = m_messages.size();
    return added.size();
}

void Transcript::setPaging(bool hasMore, std::optional<QString> nextCursor)
{
    m_hasMore = hasMore;
    m_nextCursor = std::move(nextCursor);
}

void Transcript::clear()
{
    m_messages.clear();
    m_hasMore = false;
    m_nextCursor.reset();
}

QString Transcript::newId()
{
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // The counter keeps ids apart when two are made within the same microsecond.
    return QStringLiteral("local-%1-%2").arg(micros).arg(m_localSeq++);
}

ChatMessage& Transcript::ensureAssistant()
{
    // The returned reference points into the list, so use it before messages are added or removed.
    if (!m_messages.isEmpty() && m_messages.last().role == QLatin1String("assistant") && m_messages.last().pending)
        return m_messages.last();
    ChatMessage message(newId(), QStringLiteral("assistant"));
    message.pending = true;
    message.createdAt = QDateTime::currentDateTime();
    m_messages.append(message);
    return m_messages.last();
}

QList<qsizetype> Transcript::withClientId(const QString& clientId) const
{
    QList<qsizetype> out;
    for (qsizetype i = 0; i < m_messages.size(); ++i)
        if (m_messages.at(i).clientId == clientId)
            out.append(i);
    return out;
}

void Transcript::announced(const MessagesChange& change)
{
    m_change = change;
    ++m_revision;
}
