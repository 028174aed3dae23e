#include "ui/shell/conversation_list_model.h"

#include "core/i18n.h"
#include "core/off_thread.h"
#include "core/text.h"
#include "state/session_list.h"

#include <QHash>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>

namespace workspace {

QString threadRowText(const Conversation& conversation)
{
    static const QString untitled = QString::fromUtf16(session_list::kUntitled);
    const QString title = conversation.title.isEmpty() ? untitled : conversation.title;
    return conversation.pinned ? QStringLiteral("\u2301  ") + title : title;
}

}  // namespace workspace

namespace {

// The same shared list: the same rows, the same values.
bool sameData(const QList<Conversation>& a, const QList<Conversation>& b)
{
    return a.size() == b.size() && a.constData() == b.constData();
}

// Positions into `pairs` (old row per new row, -1 for none) of a longest run
// whose old rows increase: the rows that can stay while the others move.
std::vector<char> longestIncreasing(const std::vector<int>& pairs)
{
    std::vector<int> tails;      // per run length, the position of its smallest last old row
    std::vector<int> previous(pairs.size(), -1);
    for (int j = 0; j < int(pairs.size()); ++j) {
        if (pairs[std::size_t(j)] < 0)
            continue;
        const auto at = std::lower_bound(tails.begin(), tails.end(), pairs[std::size_t(j)],
                                         [&](int t, int value) { return pairs[std::size_t(t)] < value; });
        if (at != tails.begin())
            previous[std::size_t(j)] = *(at - 1);
        if (at == tails.end())
            tails.push_back(j);
        else
            *at = j;
    }
    std::vector<char> kept(pairs.size(), 0);
    for (int j = tails.empty() ? -1 : tails.back(); j >= 0; j = previous[std::size_t(j)])
        kept[std::size_t(j)] = 1;
    return kept;
}

// Records read ahead of the one in hand.
constexpr int kAhead = 8;
// Table slots asked for ahead of the one in hand.
constexpr int kSlotsAhead = 16;

// Thread ids by their hashes: a table of open addressing holding a part of
// each id's hash beside a number of the caller's, so that a lookup reads an
// id (a string elsewhere in memory) only when the hashes agree.
class IdTable {
public:
    // `idOf(n)` is the thread id put in with the number `n`; `table` holds
    // the slots (a buffer kept between follows).
    IdTable(int count, std::function<const QString&(int)> idOf, std::vector<quint64>& table)
        : m_idOf(std::move(idOf)), m_slots(table)
    {
        std::size_t size = 16;
        while (size < std::size_t(count) * 2)
            size *= 2;
        m_mask = size - 1;
        m_slots.assign(size, kEmpty);
    }

    void prefetch(std::size_t hash) const { __builtin_prefetch(&m_slots[hash & m_mask]); }

    // Puts `id` in with `n`; when it is in already, returns its number and
    // keeps that (else -1).
    int insert(std::size_t hash, const QString& id, int n)
    {
        const quint64 tag = hash >> 32;
        for (std::size_t at = hash & m_mask;; at = (at + 1) & m_mask) {
            quint64& slot = m_slots[at];
            if (slot == kEmpty) {
                slot = tag << 32 | quint32(n);
                return -1;
            }
            if (slot >> 32 == tag && text::same(m_idOf(int(quint32(slot))), id))
                return int(quint32(slot));
        }
    }

    // The number of `id`, -1 for none.
    int value(std::size_t hash, const QString& id) const
    {
        const quint64 tag = hash >> 32;
        for (std::size_t at = hash & m_mask;; at = (at + 1) & m_mask) {
            const quint64 slot = m_slots[at];
            if (slot == kEmpty)
                return -1;
            if (slot >> 32 == tag && text::same(m_idOf(int(quint32(slot))), id))
                return int(quint32(slot));
        }
    }

private:
    // A slot: the hash's upper half, then the number (never 2^32 - 1).
    static constexpr quint64 kEmpty = ~quint64(0);
    std::function<const QString&(int)> m_idOf;
    std::vector<quint64>& m_slots;
    std::size_t m_mask = 0;
};

// The hashes of the thread ids of `list`, into `out`.
void idHashes(const Conversation* list, int count, std::vector<std::size_t>& out)
{
    out.clear();
    out.reserve(std::size_t(count));
    for (int p = 0; p < count; ++p) {
        if (p + 2 * kAhead < count)
            __builtin_prefetch(&list[p + 2 * kAhead].threadId);
        if (p + kAhead < count)
            __builtin_prefetch(list[p + kAhead].threadId.constData());
        out.push_back(qHash(list[p].threadId, 0));
    }
}

// A long list is read from memory as its rows are compared: the record of
// the row `2 * kAhead` rows on (by `step`) is asked for, and the texts of the
// one `kAhead` rows on, whose record is then on its way.
template <typename Row>
void prefetchRows(const QList<Conversation>& list, const std::vector<Row>& rows, int r, int step)
{
    const int count = int(rows.size());
    const int far = r + 2 * kAhead * step;
    if (far >= 0 && far < count && rows[std::size_t(far)].position >= 0) {
        const Conversation& c = list.constData()[rows[std::size_t(far)].position];
        __builtin_prefetch(&c.lastActive);
        __builtin_prefetch(reinterpret_cast<const char*>(&c.title) + sizeof(QString) - 1);
    }
    const int near = r + kAhead * step;
    if (near >= 0 && near < count && rows[std::size_t(near)].position >= 0) {
        const Conversation& c = list.constData()[rows[std::size_t(near)].position];
        __builtin_prefetch(c.threadId.constData());
        __builtin_prefetch(c.title.constData());
    }
}

}  // namespace

// Pairs each new conversation (a position of `is` with a row in `newRowAt`)
// with the last old row showing the same thread id (`oldRowAt`: per position
// of `was`, its row), into `found` (per new row; -1 for none). The lists'
// id hashes are given. A filter of the old hashes (a bit array small enough
// for the caches) lets through the new ids that may be old ones; those go
// in a table, and the old ids are looked up in it. A list of other
// conversations so needs no table of the old ones, and the lists are read
// in their order.
void ConversationListModel::pairByIds(const Conversation* was, const std::vector<std::size_t>& wasHash,
                                      const std::vector<int>& oldRowAt, const Conversation* is,
                                      const std::vector<std::size_t>& isHash, const std::vector<int>& newRowAt,
                                      std::vector<int>& found)
{
    const int wasCount = int(wasHash.size());
    const int isCount = int(isHash.size());
    std::size_t bits = 64;
    while (bits < std::size_t(wasCount) * 16)
        bits *= 2;
    const std::size_t mask = bits - 1;
    std::vector<quint64>& filter = m_scratch.filter;
    filter.assign(bits / 64, 0);
    const auto bitsOf = [mask](std::size_t hash) {
        return std::pair{hash & mask, (hash >> 32 ^ hash >> 16) & mask};
    };
    for (int p = 0; p < wasCount; ++p) {
        if (oldRowAt[std::size_t(p)] < 0)
            continue;
        const auto [x, y] = bitsOf(wasHash[std::size_t(p)]);
        filter[x / 64] |= quint64(1) << (x % 64);
        filter[y / 64] |= quint64(1) << (y % 64);
    }
    const auto passes = [&](std::size_t hash) {
        const auto [x, y] = bitsOf(hash);
        return (filter[x / 64] >> (x % 64) & 1) && (filter[y / 64] >> (y % 64) & 1);
    };

    // The new positions that may be old, in list order.
    std::vector<int>& candidates = m_scratch.candidates;
    candidates.clear();
    for (int p = 0; p < isCount; ++p) {
        if (newRowAt[std::size_t(p)] >= 0 && passes(isHash[std::size_t(p)]))
            candidates.push_back(p);
    }
    if (candidates.empty())
        return;

    // Per candidate, the first candidate with its id, and the last old row.
    const int count = int(candidates.size());
    std::vector<int>& sameAs = m_scratch.sameAs;
    std::vector<int>& oldRow = m_scratch.oldRow;
    sameAs.assign(std::size_t(count), -1);
    oldRow.assign(std::size_t(count), -1);
    IdTable table(
        count, [&](int c) -> const QString& { return is[candidates[std::size_t(c)]].threadId; }, m_scratch.table);
    for (int c = 0; c < count; ++c) {
        if (c + kSlotsAhead < count)
            table.prefetch(isHash[std::size_t(candidates[std::size_t(c + kSlotsAhead)])]);
        const int p = candidates[std::size_t(c)];
        sameAs[std::size_t(c)] = table.insert(isHash[std::size_t(p)], is[p].threadId, c);
    }
    for (int p = 0; p < wasCount; ++p) {
        if (p + kSlotsAhead < wasCount)
            table.prefetch(wasHash[std::size_t(p + kSlotsAhead)]);
        const int row = oldRowAt[std::size_t(p)];
        if (row < 0)
            continue;
        const int c = table.value(wasHash[std::size_t(p)], was[p].threadId);
        if (c >= 0)
            oldRow[std::size_t(c)] = std::max(oldRow[std::size_t(c)], row);
    }
    for (int c = 0; c < count; ++c) {
        const int first = sameAs[std::size_t(c)] < 0 ? c : sameAs[std::size_t(c)];
        found[std::size_t(newRowAt[std::size_t(candidates[std::size_t(c)])])] = oldRow[std::size_t(first)];
    }
}

bool ConversationListModel::State::selected(const Row& row) const
{
    return row.position >= 0 && !selectedId.isEmpty()
           && conversations.at(row.position).threadId == selectedId;
}

ConversationListModel::ConversationListModel(QObject* parent) : QAbstractListModel(parent) {}

int ConversationListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    if (m_following)
        return m_done + int(m_shown.rows.size()) - m_from;
    return int(m_shown.rows.size());
}

std::pair<const ConversationListModel::State*, const ConversationListModel::Row*>
ConversationListModel::at(int row) const
{
    if (m_following && row < m_done)
        return {&m_next, &m_next.rows[std::size_t(row)]};
    const int old = m_following ? m_from + row - m_done : row;
    return {&m_shown, &m_shown.rows[std::size_t(old)]};
}

QVariant ConversationListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    const auto [state, row] = at(index.row());
    if (row->position < 0) {
        switch (role) {
        case KeyRole: return QStringLiteral("section:") + QString::number(row->ordinal);
        case KindRole: return QStringLiteral("section");
        case TextRole: return session_list::sectionTitle(ConversationSectionKind(row->section));
        case ThreadIdRole:
        case PinLabelRole: return QString();
        case PinnedRole:
        case TurnActiveRole:
        case AwaitingUserRole:
        case SelectedRole: return false;
        }
        return {};
    }
    const Conversation& c = state->conversations.at(row->position);
    switch (role) {
    case KeyRole: return QStringLiteral("thread:") + c.threadId;
    case KindRole: return QStringLiteral("thread");
    case TextRole: return workspace::threadRowText(c);
    case ThreadIdRole: return c.threadId;
    case PinnedRole: return c.pinned;
    case TurnActiveRole: return c.turnActive;
    case AwaitingUserRole: return c.awaitingUser;
    case SelectedRole: return state->selected(*row);
    case PinLabelRole: return L10n::tr(c.pinned ? QStringLiteral("取消置顶") : QStringLiteral("置顶"));
    }
    return {};
}

int ConversationListModel::threadRowNear(int row) const
{
    const int n = rowCount();
    if (n == 0)
        return -1;
    row = std::clamp(row, 0, n - 1);
    for (int r = row; r < n; ++r)
        if (at(r).second->position >= 0)
            return r;
    for (int r = row - 1; r >= 0; --r)
        if (at(r).second->position >= 0)
            return r;
    return -1;
}

int ConversationListModel::threadRowAfter(int row, int step) const
{
    const int n = rowCount();
    if (row < 0 || row >= n || step == 0)
        return -1;
    const int direction = step > 0 ? 1 : -1;
    for (int left = std::abs(step), r = row + direction; r >= 0 && r < n; r += direction)
        if (at(r).second->position >= 0 && --left == 0)
            return r;
    return -1;
}

QHash<int, QByteArray> ConversationListModel::roleNames() const
{
    return {{KeyRole, "key"},
            {KindRole, "kind"},
            {TextRole, "text"},
            {ThreadIdRole, "threadId"},
            {PinnedRole, "pinned"},
            {TurnActiveRole, "turnActive"},
            {AwaitingUserRole, "awaitingUser"},
            {SelectedRole, "selected"},
            {PinLabelRole, "pinLabel"}};
}

void ConversationListModel::update(const QList<Conversation>& conversations, const QDateTime& now,
                                   const QString& query, const QString& selectedId,
                                   const session_list::SearchIndex* index)
{
    const qint64 today = session_list::dayStart(now);
    const QString needle = text::trim(query).toLower();
    const bool english = L10n::en();
    bool sameList = sameData(conversations, m_shown.conversations);
    // A list of its own with the same rows (a reload that brought the same
    // conversations): the rows read it from now on, nothing else changes.
    if (!sameList && m_grouped && session_list::sameListing(conversations, m_shown.conversations)) {
        if (m_search.madeOf(m_shown.conversations))
            m_search.rebase(conversations);
        off_thread::release(std::exchange(m_shown.conversations, conversations));
        sameList = true;
    }
    if (!m_search.madeOf(conversations)) {
        session_list::SearchIndex made = index && index->madeOf(conversations) ? *index
                                         : needle.isEmpty()                     ? session_list::SearchIndex()
                                                              : session_list::SearchIndex::of(conversations);
        // The index of a long list may hold that list's last reference.
        off_thread::release(std::exchange(m_search, std::move(made)));
    }
    if (m_grouped && sameList && today == m_today && needle == m_needle && english == m_english) {
        if (selectedId != m_shown.selectedId)
            moveSelection(selectedId);
        return;
    }

    State next;
    next.conversations = conversations;
    next.selectedId = selectedId;
    next.rows = std::move(m_scratch.rows);
    next.rows.clear();
    ConversationGroups& groups = m_scratch.groups;
    session_list::groupConversations(conversations, now, query, &m_search, groups);
    next.rows.reserve(std::size_t(groups.order.size()) + ConversationGroups::kSections);
    int at = 0;
    qint16 ordinal = 0;
    for (int s = 0; s < ConversationGroups::kSections; ++s) {
        const int size = groups.sizes[std::size_t(s)];
        if (size == 0)
            continue;
        next.rows.push_back({-1, qint16(s), ordinal++});
        for (int i = 0; i < size; ++i)
            next.rows.push_back({groups.order.at(at + i), qint16(s), 0});
        at += size;
    }

    const bool relabel = m_grouped && english != m_english;
    m_grouped = true;
    m_today = today;
    m_needle = needle;
    m_english = english;
    follow(std::move(next), sameList, relabel);
}

void ConversationListModel::moveSelection(const QString& selectedId)
{
    const int count = int(m_shown.rows.size());
    int before = -1;
    int after = -1;
    for (int r = 0; r < count && (before < 0 || after < 0); ++r) {
        const Row& row = m_shown.rows[std::size_t(r)];
        if (row.position < 0)
            continue;
        const QString& id = m_shown.conversations.at(row.position).threadId;
        if (before < 0 && !m_shown.selectedId.isEmpty() && id == m_shown.selectedId)
            before = r;
        if (after < 0 && !selectedId.isEmpty() && id == selectedId)
            after = r;
    }
    m_shown.selectedId = selectedId;
    const QList<int> roles{SelectedRole};
    // Two neighbours change as one range.
    if (before >= 0 && after >= 0 && std::abs(before - after) == 1) {
        emit dataChanged(index(std::min(before, after)), index(std::max(before, after)), roles);
        return;
    }
    for (const int r : {before, after}) {
        if (r >= 0)
            emit dataChanged(index(r), index(r), roles);
    }
}

ConversationListModel::Match ConversationListModel::matchRows(const State& next, const Row& a, const Row& b,
                                                             bool sameList) const
{
    if ((a.position < 0) != (b.position < 0))
        return Match::other;
    if (a.position < 0) {
        if (a.section != b.section)
            return Match::other;
        return a.ordinal == b.ordinal ? Match::same : Match::changed;
    }
    const Conversation& x = m_shown.conversations.at(a.position);
    const Conversation& y = next.conversations.at(b.position);
    if (sameList ? a.position != b.position : !text::same(x.threadId, y.threadId))
        return Match::other;
    // The same conversation: whether it is the selected one changed only
    // when the selection did.
    if (!m_selectionKept && m_shown.selected(a) != next.selected(b))
        return Match::changed;
    if (sameList)
        return Match::same;
    const bool differ = !text::same(x.title, y.title) || x.pinned != y.pinned || x.turnActive != y.turnActive
                        || x.awaitingUser != y.awaitingUser;
    return differ ? Match::changed : Match::same;
}

void ConversationListModel::follow(State next, bool sameList, bool relabel)
{
    const std::vector<Row>& old = m_shown.rows;
    const std::vector<Row>& now = next.rows;
    const int oldCount = int(old.size());
    const int newCount = int(now.size());
    m_selectionKept = m_shown.selectedId == next.selectedId;

    // The rows that stay at the start and at the end, and those of them
    // whose values changed (new rows; at the end, from the last one).
    std::vector<int> changed;
    std::vector<int> changedAtEnd;
    int prefix = 0;
    for (; prefix < oldCount && prefix < newCount; ++prefix) {
        prefetchRows(m_shown.conversations, old, prefix, 1);
        prefetchRows(next.conversations, now, prefix, 1);
        const Match m = matchRows(next, old[std::size_t(prefix)], now[std::size_t(prefix)], sameList);
        if (m == Match::other)
            break;
        if (m == Match::changed)
            changed.push_back(prefix);
    }
    int suffix = 0;
    for (; suffix < oldCount - prefix && suffix < newCount - prefix; ++suffix) {
        const int r = newCount - 1 - suffix;
        prefetchRows(m_shown.conversations, old, oldCount - 1 - suffix, -1);
        prefetchRows(next.conversations, now, r, -1);
        const Match m = matchRows(next, old[std::size_t(oldCount - 1 - suffix)], now[std::size_t(r)], sameList);
        if (m == Match::other)
            break;
        if (m == Match::changed)
            changedAtEnd.push_back(r);
    }

    // Between them: each new row's old row, when it had one.
    const int oldMiddle = oldCount - prefix - suffix;
    const int newMiddle = newCount - prefix - suffix;
    std::vector<int>& pairs = m_scratch.pairs;   // per new middle row, its old middle row
    pairs.assign(std::size_t(newMiddle), -1);
    std::vector<int> changedBetween;
    // One row moved (a conversation with new activity goes to the top): the
    // others stay in order, paired without a lookup. `step` is where the old
    // row of a new one is, relative to it.
    const auto movedBy = [&](int step) {
        const int from = step > 0 ? 0 : 1;
        const int to = step > 0 ? oldMiddle - 1 : oldMiddle;
        for (int j = from; j < to; ++j) {
            prefetchRows(m_shown.conversations, old, prefix + j + step, 1);
            prefetchRows(next.conversations, now, prefix + j, 1);
            const Match m =
                matchRows(next, old[std::size_t(prefix + j + step)], now[std::size_t(prefix + j)], sameList);
            if (m == Match::other) {
                changedBetween.clear();
                return false;
            }
            if (m == Match::changed)
                changedBetween.push_back(prefix + j);
        }
        for (int j = from; j < to; ++j)
            pairs[std::size_t(j)] = j + step;
        return true;
    };
    bool moved = false;
    if (oldMiddle == newMiddle && oldMiddle >= 2) {
        const int last = oldMiddle - 1;
        const auto same = [&](int i, int j) {
            return matchRows(next, old[std::size_t(prefix + i)], now[std::size_t(prefix + j)], sameList)
                != Match::other;
        };
        moved = (same(last, 0) && movedBy(-1)) || (same(0, last) && movedBy(+1));
    }
    if (!moved && oldMiddle > 0 && newMiddle > 0) {
        int sectionRow[ConversationGroups::kSections];
        std::fill(std::begin(sectionRow), std::end(sectionRow), -1);
        // The conversations are read in list order: the rows go through a
        // list that is not in activity order (a search, pinned ones, an
        // older server) all over memory.
        const auto rowsAt = [](const std::vector<Row>& rows, int from, int count, qsizetype size,
                               std::vector<int>& rowAt) -> const std::vector<int>& {
            rowAt.assign(std::size_t(size), -1);   // per position, its row
            for (int i = 0; i < count; ++i) {
                const Row& row = rows[std::size_t(from + i)];
                if (row.position >= 0)
                    rowAt[std::size_t(row.position)] = i;
            }
            return rowAt;
        };
        for (int i = 0; i < oldMiddle; ++i) {
            const Row& row = old[std::size_t(prefix + i)];
            if (row.position < 0)
                sectionRow[row.section] = i;
        }
        const std::vector<int>& oldRowAt =
            rowsAt(old, prefix, oldMiddle, m_shown.conversations.size(), m_scratch.oldRowAt);
        std::vector<int>& found = m_scratch.found;   // per new middle row, the old row of its conversation
        found.assign(std::size_t(newMiddle), -1);
        if (sameList) {
            for (int j = 0; j < newMiddle; ++j) {
                const int position = now[std::size_t(prefix + j)].position;
                if (position >= 0)
                    found[std::size_t(j)] = oldRowAt[std::size_t(position)];
            }
        } else {
            const Conversation* was = m_shown.conversations.constData();
            const Conversation* is = next.conversations.constData();
            // The shown ids' hashes were kept when they were taken (the old
            // list is then not read again); the new ones are kept for the next.
            const int wasCount = int(m_shown.conversations.size());
            if (m_shown.idHashes.size() != std::size_t(wasCount))
                idHashes(was, wasCount, m_shown.idHashes);
            next.idHashes = std::move(m_scratch.hashes);
            idHashes(is, int(next.conversations.size()), next.idHashes);
            pairByIds(was, m_shown.idHashes, oldRowAt, is, next.idHashes,
                      rowsAt(now, prefix, newMiddle, next.conversations.size(), m_scratch.newRowAt), found);
        }
        std::vector<char>& taken = m_scratch.taken;
        taken.assign(std::size_t(oldMiddle), 0);
        bool ordered = true;
        int last = -1;
        for (int j = 0; j < newMiddle; ++j) {
            const Row& row = now[std::size_t(prefix + j)];
            const int i = row.position < 0 ? sectionRow[row.section] : found[std::size_t(j)];
            // A thread id listed twice pairs once.
            if (i < 0 || taken[std::size_t(i)])
                continue;
            taken[std::size_t(i)] = 1;
            pairs[std::size_t(j)] = i;
            ordered = ordered && i > last;
            last = i;
        }
        // Rows that changed places: keep the longest run in order, move the rest.
        if (!ordered) {
            const std::vector<char> kept = longestIncreasing(pairs);
            for (std::size_t j = 0; j < pairs.size(); ++j) {
                if (!kept[j])
                    pairs[j] = -1;
            }
        }
    }

    // The steps from the old rows to the new.
    std::vector<Step> steps;
    const auto add = [&steps](Step::Kind kind) {
        if (!steps.empty() && steps.back().kind == kind)
            ++steps.back().count;
        else
            steps.push_back({kind, 1});
    };
    std::vector<char>& oldStays = m_scratch.oldStays;
    oldStays.assign(std::size_t(oldMiddle), 0);
    for (const int i : pairs) {
        if (i >= 0)
            oldStays[std::size_t(i)] = 1;
    }
    int threadsStaying = 0;   // conversation rows kept
    for (int i = 0, j = 0; i < oldMiddle || j < newMiddle;) {
        if (i < oldMiddle && !oldStays[std::size_t(i)]) {
            add(Step::remove);
            ++i;
        } else if (j < newMiddle && pairs[std::size_t(j)] < 0) {
            add(Step::insert);
            ++j;
        } else {
            add(Step::keep);
            const Row& before = old[std::size_t(prefix + i)];
            threadsStaying += before.position >= 0 ? 1 : 0;
            if (!moved && matchRows(next, before, now[std::size_t(prefix + j)], sameList) == Match::changed)
                changedBetween.push_back(prefix + j);
            ++i;
            ++j;
        }
    }
    int ranges = 0;
    for (const Step& s : steps)
        ranges += s.kind == Step::keep ? 0 : 1;
    for (int r = 0; r < prefix; ++r)
        threadsStaying += old[std::size_t(r)].position >= 0 ? 1 : 0;
    for (int r = 0; r < suffix; ++r)
        threadsStaying += old[std::size_t(oldCount - 1 - r)].position >= 0 ? 1 : 0;
    changed.insert(changed.end(), changedBetween.begin(), changedBetween.end());
    changed.insert(changed.end(), changedAtEnd.rbegin(), changedAtEnd.rend());

    // Another list altogether (the conversations of another agent): no
    // conversation stays, only section headers might.
    const bool replaced = threadsStaying == 0 && oldCount > 0 && newCount > 0;
    if (replaced || ranges > kMaxRanges) {
        beginResetModel();
        m_scratch.hashes = std::move(m_shown.idHashes);
        m_scratch.rows = std::move(m_shown.rows);
        // A long list is freed elsewhere (the rows no longer read it).
        off_thread::release(std::exchange(m_shown, std::move(next)).conversations);
        endResetModel();
        if (oldCount != newCount)
            emit countChanged();
        return;
    }

    // Follow step by step: after each signal the rows before `m_done` are the
    // new ones and the old ones from `m_from` on follow them.
    m_next = std::move(next);
    m_following = true;
    m_done = prefix;
    m_from = prefix;
    for (const Step& s : steps) {
        switch (s.kind) {
        case Step::keep:
            m_done += s.count;
            m_from += s.count;
            break;
        case Step::remove:
            beginRemoveRows(QModelIndex(), m_done, m_done + s.count - 1);
            m_from += s.count;
            endRemoveRows();
            break;
        case Step::insert:
            beginInsertRows(QModelIndex(), m_done, m_done + s.count - 1);
            m_done += s.count;
            endInsertRows();
            break;
        }
    }
    m_scratch.hashes = std::move(m_shown.idHashes);
    m_scratch.rows = std::move(m_shown.rows);
    off_thread::release(std::exchange(m_shown, std::move(m_next)).conversations);
    m_next = State();
    m_following = false;

    if (relabel) {
        if (newCount > 0)
            emit dataChanged(index(0), index(newCount - 1));
    } else {
        for (std::size_t k = 0; k < changed.size();) {
            std::size_t end = k + 1;
            while (end < changed.size() && changed[end] == changed[end - 1] + 1)
                ++end;
            emit dataChanged(index(changed[k]), index(changed[end - 1]));
            k = end;
        }
    }
    if (oldCount != newCount)
        emit countChanged();
}
