/*
 * Turns the Markdown of one message into list rows for a view and keeps them current while the
 * text grows, touching as few rows as it can. Text comes from setText or, when a transcript and
 * message id are set and the message is found, from that message. Either way it goes through
 * m_stream, and apply turns the resulting change into row signals. Tables and split-up blocks get
 * list models of their own, held per row beside the cached leads and measured heights, so these
 * lists must change size together. Colours are put in when data is read, so a theme change needs
 * signals but no new parse.
 */
#include "ui/chat/message_blocks_model.h"

#include "core/tech_theme.h"
#include "data/api.h"

#include <QClipboard>
#include <QFontInfo>
#include <QGuiApplication>
#include <QVariantList>

MessageBlocksModel::MessageBlocksModel(QObject* parent) : QAbstractListModel(parent)
{
    // The stored blocks keep their colour placeholders, so a theme switch only has to make views
    // read the coloured roles again. Having HtmlRole in the list also makes allChanged drop the
    // cached leads and recolour the piece models.
    connect(Theme::instance(), &Theme::darkChanged, this, [this] { allChanged({HtmlRole, LeadRole, HeaderRole, RowsRole}); });
}

MessagePiecesModel::MessagePiecesModel(bool rich, MessageBlocksModel* blocks)
    : QAbstractListModel(blocks), m_rich(rich), m_blocks(blocks)
{
}

// Adds the pieces from index `from` on and leaves the earlier rows alone. With 3 pieces held, a
// list of 5 and `from` 3, rows 3 to 4 are inserted.
void MessagePiecesModel::append(const QStringList& pieces, qsizetype from)
{
    // Without new pieces the last row would come before the first, a range beginInsertRows must
    // not be given.
    if (from >= pieces.size())
        return;
    beginInsertRows({}, count(), count() + static_cast<int>(pieces.size() - from) - 1);
    for (qsizetype i = from; i < pieces.size(); ++i)
        m_pieces << pieces[i];
    endInsertRows();
}

void MessagePiecesModel::recolor()
{
    // Plain pieces carry no placeholders to fill in, so a change of colours leaves them as they
    // are.
    if (m_rich && !m_pieces.isEmpty())
        emit dataChanged(index(0), index(count() - 1));
}

int MessagePiecesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant MessagePiecesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count() || role != Qt::UserRole + 1)
        return {};
    const QString& piece = m_pieces[index.row()];
    // Code pieces are returned untouched: code that happens to contain the text of a placeholder
    // must not be rewritten.
    return m_rich ? m_blocks->colored(piece) : piece;
}

QHash<int, QByteArray> MessagePiecesModel::roleNames() const
{
    return {{Qt::UserRole + 1, "piece"}};
}

MessageTableRowsModel::MessageTableRowsModel(MessageBlocksModel* blocks) : QAbstractListModel(blocks), m_blocks(blocks)
{
}

// Brings the held rows in line with `rows` and returns whether anything changed. The caller
// vouches that the first `kept` rows are the same, so comparing starts there. With 4 rows held,
// `kept` 2 and 6 rows given of which row 3 differs, rows 2 and 3 are compared, row 3 is reported
// and rows 4 to 5 are inserted.
bool MessageTableRowsModel::show(const QList<QStringList>& rows, qsizetype kept)
{
    const qsizetype had = m_rows.size();
    const qsizetype common = qMin(had, rows.size());
    qsizetype first = -1, last = -1;
    for (qsizetype r = qMin(kept, common); r < common; ++r) {
        if (m_rows[r] == rows[r])
            continue;
        m_rows[r] = rows[r];
        if (first < 0)
            first = r;
        last = r;
    }
    // One signal spans the first to the last changed row, so unchanged rows between them are
    // reported too.
    if (first >= 0)
        emit dataChanged(index(static_cast<int>(first)), index(static_cast<int>(last)));
    if (rows.size() < had) {
        beginRemoveRows({}, static_cast<int>(rows.size()), static_cast<int>(had - 1));
        m_rows.resize(rows.size());
        endRemoveRows();
    } else if (rows.size() > had) {
        beginInsertRows({}, static_cast<int>(had), static_cast<int>(rows.size() - 1));
        for (qsizetype r = had; r < rows.size(); ++r)
            m_rows << rows[r];
        endInsertRows();
    }
    return first >= 0 || rows.size() != had;
}

void MessageTableRowsModel::recolor()
{
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(count() - 1));
}

int MessageTableRowsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant MessageTableRowsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count() || role != Qt::UserRole + 1)
        return {};
    QStringList cells;
    for (const QString& c : m_rows[index.row()])
        cells << m_blocks->colored(c);
    return cells;
}

QHash<int, QByteArray> MessageTableRowsModel::roleNames() const
{
    return {{Qt::UserRole + 1, "cells"}};
}

void MessageBlocksModel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    // A followed message takes precedence: the new text is stored but not parsed, and shows up
    // once setStreaming runs with no message to follow.
    if (!followedText())
        apply(m_stream.update(text));
    emit textChanged();
}

void MessageBlocksModel::setStreaming(bool streaming)
{
    if (streaming == m_stream.streaming())
        return;
    m_stream.setStreaming(streaming);
    // Parsed again from the start: when streaming ends, as a whole parse.
    const QString* followed = followedText();
    apply(m_stream.update(followed ? *followed : m_text));
    emit streamingChanged();
}

void MessageBlocksModel::setTranscript(TranscriptModel* transcript)
{
    if (transcript == m_transcript)
        return;
    // Drops both connections to the old transcript, so its later changes can't reach this model.
    if (m_transcript)
        disconnect(m_transcript, nullptr, this, nullptr);
    m_transcript = transcript;
    // The remembered row belongs to the old transcript; -1 makes the next lookup start afresh.
    m_row = -1;
    if (transcript) {
        connect(transcript, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                    // By Qt's convention an empty role list means that any role may have changed,
                    // so it must count as a text change.
                    if (!roles.isEmpty() && !roles.contains(TranscriptModel::TextRole))
                        return;
                    // followedText has to run before the range test, because it corrects m_row
                    // when the message has moved to another row.
                    if (followedText() && m_row >= from.row() && m_row <= to.row())
                        follow();
                });
        // The message may be another one now, or gone.
        connect(transcript, &QAbstractItemModel::modelReset, this, &MessageBlocksModel::follow);
    }
    follow();
    emit transcriptChanged();
}

void MessageBlocksModel::setMessageId(const QString& id)
{
    if (id == m_messageId)
        return;
    m_messageId = id;
    m_row = -1;
    follow();
    emit messageIdChanged();
}

// Finds the text of the followed message, or null when there is none. m_row is only a hint: the id
// is compared on each call, so a stale row costs a lookup and never yields another message's text.
// The pointer leads into the transcript's own message, so callers use it at once and don't keep
// it.
const QString* MessageBlocksModel::followedText()
{
    if (!m_transcript || m_messageId.isEmpty())
        return nullptr;
    const ChatMessage* m = m_transcript->messageAt(m_row);
    if (!m || m->id != m_messageId) {
        // Rows came or went above it (an older page): look it up again.
        m_row = m_transcript->rowOf(m_messageId);
        m = m_transcript->messageAt(m_row);
    }
    return m ? &m->text : nullptr;
}

// When no message is found nothing is applied and the rows stay as they were.
void MessageBlocksModel::follow()
{
    if (const QString* text = followedText())
        apply(m_stream.update(*text));
}

// Carries a change of m_stream, which already holds the new blocks, over to the rows: first the
// surplus is removed, then the rows both versions have are compared, then new ones are added.
// `change.before` holds the old blocks from `change.first` on. Going from 5 blocks to 3 with
// `first` 2, rows 3 to 4 are removed and row 2 is compared with before[0].
void MessageBlocksModel::apply(const markdown::StreamingMarkdown::Change& change)
{
    if (change.grown) {
        // Words on an open paragraph: its rich text alone changed.
        static const QList<int> kHtml{HtmlRole};
        emit dataChanged(index(change.first), index(change.first), kHtml);
        return;
    }
    const int oldCount = m_count;
    const int newCount = m_stream.size();
    const int common = qMin(oldCount, newCount);
    if (newCount < oldCount) {
        beginRemoveRows({}, newCount, oldCount - 1);
        m_count = newCount;
        for (int row = newCount; row < oldCount; ++row) {
            // Deletion waits for the event loop, since a view may still be using the nested model
            // while the row goes away.
            if (m_pieces[row])
                m_pieces[row]->deleteLater();
            if (m_tables[row])
                m_tables[row]->deleteLater();
        }
        m_pieces.resize(newCount);
        m_tables.resize(newCount);
        m_leads.resize(newCount);
        m_heights.truncate(newCount);
        endRemoveRows();
    }
    // Rows before `change.first` are not looked at. keptRows speaks only of the table in the first
    // changed block; the others get -1 and are compared in full.
    for (int row = change.first; row < common; ++row) {
        const QList<int> roles = changedRoles(row, change.before[row - change.first], m_stream.at(row),
                                              row == change.first ? change.keptRows : -1);
        if (!roles.isEmpty())
            emit dataChanged(index(row), index(row), roles);
    }
    if (newCount > oldCount) {
        beginInsertRows({}, oldCount, newCount - 1);
        m_pieces.resize(newCount);
        m_tables.resize(newCount);
        m_leads.resize(newCount);
        // The nested models must exist before endInsertRows, because views may ask for the new
        // rows' data as soon as it signals.
        for (int row = oldCount; row < newCount; ++row) {
            setPieces(row, m_stream.at(row));
            setTable(row, m_stream.at(row));
        }
        for (int row = oldCount; row < newCount; ++row)
            m_heights.append();
        m_count = newCount;
        endInsertRows();
    }
    if (newCount != oldCount) {
        emit countChanged();
        emit heightsChanged();
    }
}

void MessageBlocksModel::setSpacing(qreal spacing)
{
    if (spacing == m_heights.spacing())
        return;
    m_heights.setSpacing(spacing);
    emit heightsChanged();
}

void MessageBlocksModel::setMeasuredHeight(int row, qreal height)
{
    // The signal goes out only when m_heights reports a change for this height.
    if (m_heights.setMeasured(row, height))
        emit heightsChanged();
}

// Lists the roles that differ between two versions of a block. It isn't a pure comparison: it also
// updates or replaces the row's nested table and piece models, so it must run exactly once per row
// and change.
QList<int> MessageBlocksModel::changedRoles(int row, const markdown::Block& was, const markdown::Block& now,
                                             qsizetype keptRows)
{
    QList<int> roles;
    const auto check = [&roles](bool changed, int role) {
        if (changed)
            roles << role;
    };
    check(was.kind != now.kind, KindRole);
    check(was.html != now.html, HtmlRole);
    // A lead that grows is one string shared from update to update.
    check(!(was.lead.isSharedWith(now.lead) || was.lead == now.lead), LeadRole);
    check(was.language != now.language, LanguageRole);
    check(was.code != now.code, CodeRole);
    check(was.url != now.url, UrlRole);
    check(was.url != now.url, FetchableRole);
    check(was.alt != now.alt, AltRole);
    check(was.header != now.header, HeaderRole);
    // A table's row model holds the rows it shows: it compares them (from
    // the first that may have changed) and adds or drops rows at the end.
    if (MessageTableRowsModel* table = m_tables[row]; table && now.kind == markdown::BlockKind::Table) {
        check(table->show(now.rows, qMax<qsizetype>(0, keptRows)), RowsRole);
    } else if (table || now.kind == markdown::BlockKind::Table) {
        // The row became a table or stopped being one. Its model is replaced, so views must fetch
        // the new object through TableRowsRole; a table that stays a table keeps its model and
        // signals through that.
        check(table ? table->count() > 0 : !now.rows.isEmpty(), RowsRole);
        setTable(row, now);
        roles << TableRowsRole;
    }
    check(was.aligns != now.aligns, AlignsRole);
    check(was.nest != now.nest, NestRole);
    check(was.marker != now.marker, MarkerRole);
    check(was.link != now.link, LinkRole);
    check(was.tight != now.tight, TightRole);
    check(was.joined != now.joined, JoinedRole);
    // Pieces never change once made: a block that kept its pieces and has
    // more only adds rows to its piece model.
    MessagePiecesModel* pieces = m_pieces[row];
    const int had = pieces ? pieces->count() : 0;
    // setPieces makes a model only for a block with pieces, so `had` is at least 1 here and had -
    // 1 is a valid index. Comparing the first and the last held piece stands in for comparing them
    // all. With 3 held and 5 now, equal pieces 0 and 2 mean that just pieces 3 and 4 are appended.
    const bool grows = pieces && was.kind == now.kind && now.pieces.size() >= had
        && now.pieces[had - 1] == pieces->last() && was.pieces.value(0) == now.pieces[0];
    if (grows) {
        pieces->append(now.pieces, had);
    } else if (pieces || !now.pieces.isEmpty()) {
        // A block of another kind or with other pieces gets a new model, and PiecesRole tells
        // views to take it up.
        setPieces(row, now);
        roles << PiecesRole;
    }
    return roles;
}

void MessageBlocksModel::setTable(int row, const markdown::Block& block)
{
    if (m_tables[row])
        m_tables[row]->deleteLater();
    m_tables[row] = nullptr;
    // Rows of other kinds keep a null entry, which changedRoles and data rely on to tell that
    // there is no table.
    if (block.kind == markdown::BlockKind::Table) {
        m_tables[row] = new MessageTableRowsModel(this);
        m_tables[row]->show(block.rows, 0);
    }
}

void MessageBlocksModel::setPieces(int row, const markdown::Block& block)
{
    if (m_pieces[row])
        m_pieces[row]->deleteLater();
    m_pieces[row] = nullptr;
    if (!block.pieces.isEmpty()) {
        // Whether pieces are coloured is fixed when the model is made, which is why a change of
        // kind can't reuse it.
        m_pieces[row] = new MessagePiecesModel(block.kind != markdown::BlockKind::Code, this);
        m_pieces[row]->append(block.pieces, 0);
    }
}

QString MessageBlocksModel::wholeCode(int row) const
{
    // A row out of range gives an empty string.
    return row >= 0 && row < m_count ? markdown::wholeCode(m_stream.at(row)) : QString();
}

void MessageBlocksModel::setApi(PlatformApi* api)
{
    if (api == m_api)
        return;
    m_api = api;
    // Whether an image address can be fetched depends on the api, so the answer may differ for
    // every image row.
    allChanged({FetchableRole});
    emit apiChanged();
}

void MessageBlocksModel::setInverted(bool inverted)
{
    if (inverted == m_inverted)
        return;
    m_inverted = inverted;
    allChanged({HtmlRole, LeadRole, HeaderRole, RowsRole});
    emit invertedChanged();
}

// Image data inside the address itself needs no api, and the prefix may be in any case, as in
// "DATA:IMAGE/png". Other addresses need an api that can map them to an internal media address.
bool MessageBlocksModel::fetchable(PlatformApi* api, const QString& address)
{
    if (address.startsWith(QLatin1String("data:image/"), Qt::CaseInsensitive))
        return true;
    return api && api->internalMediaUri(address).has_value();
}

QStringList MessageBlocksModel::coloredCells(const QStringList& cells) const
{
    QStringList out;
    for (const QString& c : cells)
        out << colored(c);
    return out;
}

void MessageBlocksModel::allChanged(const QList<int>& roles)
{
    if (roles.contains(HtmlRole)) {
        // The lead cache is keyed by source text alone, so it would go on returning the old
        // colours. It has to be emptied before the signal below, as views may read the data during
        // it.
        for (Lead& lead : m_leads)
            lead = Lead();
    }
    if (m_count > 0)
        emit dataChanged(index(0), index(m_count - 1), roles);
    // The nested models are separate objects with their own views, which the signal above doesn't
    // reach.
    if (roles.contains(RowsRole)) {
        for (MessageTableRowsModel* table : std::as_const(m_tables)) {
            if (table)
                table->recolor();
        }
    }
    if (!roles.contains(HtmlRole))
        return;
    for (MessagePiecesModel* pieces : std::as_const(m_pieces)) {
        if (pieces)
            pieces->recolor();
    }
}

// Replaces the placeholders in rich text with the colours and the code font of the moment. Text
// without any comes back as it is.
QString MessageBlocksModel::colored(const QString& html) const
{
    // Every placeholder holds an "@" (a search for one character is fast).
    if (!html.contains(u'@'))
        return html;
    const Theme* theme = Theme::instance();
    QString out = html;
    // On the accent bubble inline code sits on a light veil of white.
    const QString codeBg = m_inverted ? QStringLiteral("rgba(255,255,255,0.22)") : theme->surfaceContainerHigh().name();
    const QString link = m_inverted ? QStringLiteral("#ffffff") : theme->primary().name();
    out.replace(QLatin1String(markdown::kCodeBackground), codeBg);
    out.replace(QLatin1String(markdown::kLinkColor), link);
    if (out.contains(QLatin1String(markdown::kCodeFont))) {
        // The family the code's font resolves to: rich text takes the first
        // family of a list whether it is installed or not.
        static const QString families = u'\'' + QFontInfo(Theme::mono(12.5)).family() + u'\'';
        out.replace(QLatin1String(markdown::kCodeFont), families);
    }
    return out;
}

int MessageBlocksModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_count;
}

QVariant MessageBlocksModel::data(const QModelIndex& index, int role) const
{
    // Both limits are needed: m_stream is updated before the rows are, so while rows are being
    // removed m_count can still be 5 when the stream holds only 3 blocks.
    if (!index.isValid() || index.row() >= m_count || index.row() >= m_stream.size())
        return {};
    const markdown::Block& b = m_stream.at(index.row());
    switch (role) {
    case KindRole: return markdown::kindName(b.kind);
    case HtmlRole: return colored(b.html);
    case LanguageRole: return b.language;
    case CodeRole: return b.code;
    case UrlRole: return b.url;
    case AltRole: return b.alt;
    case FetchableRole: return b.kind == markdown::BlockKind::Image && fetchable(m_api, b.url);
    case HeaderRole: return coloredCells(b.header);
    case RowsRole: {
        QVariantList rows;
        for (const QStringList& r : b.rows)
            rows << QVariant(coloredCells(r));
        return rows;
    }
    case AlignsRole: {
        QVariantList aligns;
        for (int a : b.aligns)
            aligns << a;
        return aligns;
    }
    case NestRole: return b.nest;
    case MarkerRole: return b.marker;
    case LinkRole: return b.link;
    case TightRole: return b.tight;
    case JoinedRole: return b.joined;
    // Null for a row whose block has no pieces; the model stays owned by this object.
    case PiecesRole: return QVariant::fromValue<QObject*>(m_pieces.value(index.row()));
    case TableRowsRole: return QVariant::fromValue<QObject*>(m_tables.value(index.row()));
    case BlockRowRole: return index.row();
    // Heights are appended after the other per-row lists, so a row without one yet reports 0.
    case TopRole: return index.row() < m_heights.size() ? m_heights.top(index.row()) : 0.0;
    case LeadRole: {
        // Filled on reading, so a lead that nobody asks for is never coloured.
        Lead& lead = m_leads[index.row()];
        if (!lead.source.isSharedWith(b.lead)) {
            // When the new lead merely extends the old one, only the added part is coloured and
            // appended: from "ab" to "abcd" that is "cd". This needs each addition to begin
            // outside a placeholder, since one cut in two would match in neither part.
            if (!lead.source.isEmpty() && b.lead.size() > lead.source.size() && b.lead.startsWith(lead.source))
                lead.colored += colored(b.lead.sliced(lead.source.size()));
            else
                lead.colored = colored(b.lead);
            // Keeping the source shared with the block's lead makes the next read a pointer
            // comparison instead of a comparison of text.
            lead.source = b.lead;
        }
        return lead.colored;
    }
    default: return {};
    }
}

QHash<int, QByteArray> MessageBlocksModel::roleNames() const
{
    return {{KindRole, "kind"},         {HtmlRole, "html"},   {LanguageRole, "language"},
            {CodeRole, "code"},         {UrlRole, "url"},     {AltRole, "alt"},
            {FetchableRole, "fetchable"}, {HeaderRole, "header"}, {RowsRole, "rows"},
            {AlignsRole, "aligns"}, {NestRole, "nest"}, {MarkerRole, "marker"}, {LinkRole, "link"},
            {TightRole, "tight"}, {JoinedRole, "joined"}, {PiecesRole, "pieces"}, {BlockRowRole, "blockRow"}, {TopRole, "blockTop"}, {LeadRole, "lead"},
            {TableRowsRole, "tableRows"}};
}

void MessageBlocksModel::copyToClipboard(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

QFont MessageBlocksModel::codeFont(qreal pixelSize)
{
    return Theme::mono(pixelSize);
}
