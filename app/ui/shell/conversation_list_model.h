// The sidebar's conversation list: a header row per section and a row per
// conversation, over the grouped positions of the conversation list. A row
// holds two numbers; its roles are read from the list when a view asks.
//
//     ConversationListModel rows;
//     rows.update(controller.threads(), QDateTime::currentDateTime(), query, controller.threadId());
//
// Roles: key ("section:<n>" or "thread:<id>"), kind ("section" or "thread"),
// text, threadId, pinned, turnActive, awaitingUser, selected, pinLabel.
//
// An update changes what changed: the same list again changes nothing, and
// so does an equal list of its own (a reload of the same conversations costs
// one comparison, no grouping); a new selection changes its two rows, and a new list is followed with row
// removals and inserts around the rows that stay (whose changed values are
// announced with dataChanged). The model resets only when no row stays or
// when following would take more than `kMaxRanges` separate removals and
// inserts (a search that keeps scattered rows).
#pragma once

#include "app_export.h"
#include "data/models.h"
#include "state/session_list.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace workspace {
// A conversation row's text: the title or "新的灵感", after "⌁  " when pinned.
TESSALY_APP_EXPORT QString threadRowText(const Conversation& conversation);
}  // namespace workspace

class TESSALY_APP_EXPORT ConversationListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by a screen model")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        KeyRole = Qt::UserRole + 1,
        KindRole,
        TextRole,
        ThreadIdRole,
        PinnedRole,
        TurnActiveRole,
        AwaitingUserRole,
        SelectedRole,
        PinLabelRole,
    };
    static constexpr int kMaxRanges = 64;

    explicit ConversationListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return rowCount(); }

    // For the keyboard: the conversation row at `row`, else the first one
    // after it, else the last one before it (-1 when the list has none);
    // and the conversation row `step` conversations on from `row` (sections
    // skipped), or -1 when the list ends first.
    Q_INVOKABLE int threadRowNear(int row) const;
    Q_INVOKABLE int threadRowAfter(int row, int step) const;

    // Groups `conversations` (kept as a shared copy: the rows read from that
    // copy until the next update) for `now` and `query`, and marks the
    // conversation `selectedId` ("" for none) as selected. `index`, when it
    // is made of `conversations`, is what a search reads (else one is made
    // when a search needs it).
    void update(const QList<Conversation>& conversations, const QDateTime& now, const QString& query,
                const QString& selectedId, const session_list::SearchIndex* index = nullptr);

signals:
    void countChanged();

private:
    struct Row {
        int position;     // into the conversations; -1 for a section's header
        qint16 section;   // ConversationSectionKind
        qint16 ordinal;   // the section's place among the shown ones
    };
    struct State {
        QList<Conversation> conversations;
        std::vector<Row> rows;
        QString selectedId;
        // The hashes of the conversations' thread ids, when a follow took
        // them (else empty).
        std::vector<std::size_t> idHashes;
        bool selected(const Row& row) const;
    };
    // A change of the rows: `count` rows kept, removed or inserted.
    struct Step {
        enum Kind { keep, remove, insert } kind;
        int count;
    };

    // The row shown at `row` and the state it reads from (while following a
    // new list, the rows before the edit point are the new ones).
    std::pair<const State*, const Row*> at(int row) const;
    void moveSelection(const QString& selectedId);
    void follow(State next, bool sameList, bool relabel);
    void pairByIds(const Conversation* was, const std::vector<std::size_t>& wasHash, const std::vector<int>& oldRowAt,
                   const Conversation* is, const std::vector<std::size_t>& isHash, const std::vector<int>& newRowAt,
                   std::vector<int>& found);
    // Whether the old row `a` and the new row `b` show the same section or
    // conversation, and whether its values changed.
    enum class Match { other, same, changed };
    Match matchRows(const State& next, const Row& a, const Row& b, bool sameList) const;

    State m_shown;
    // While following: the new state, the new rows already in place and the
    // first old row still shown after them.
    State m_next;
    bool m_following = false;
    int m_done = 0;
    int m_from = 0;

    // The buffers of a follow, kept for the next, so that following a long
    // list does not take fresh memory from the system every time.
    struct Scratch {
        std::vector<int> oldRowAt;
        std::vector<int> newRowAt;
        std::vector<int> found;
        std::vector<quint64> filter;
        std::vector<int> candidates;
        std::vector<int> sameAs;
        std::vector<int> oldRow;
        std::vector<quint64> table;
        std::vector<std::size_t> hashes;
        std::vector<int> pairs;
        std::vector<char> taken;
        std::vector<char> oldStays;
        std::vector<Row> rows;             // the rows last shown
        ConversationGroups groups;
    } m_scratch;

    // What a search reads of the list searched last (titles lowered, times,
    // pins); released when another list comes while no search is typed.
    session_list::SearchIndex m_search;
    // What the shown rows were grouped with.
    qint64 m_today = 0;
    QString m_needle;
    bool m_english = false;
    bool m_grouped = false;
    // While following a new list: whether both select the same conversation.
    bool m_selectionKept = true;
};
