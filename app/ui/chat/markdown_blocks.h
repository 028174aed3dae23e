// Markdown of a chat message as the rows of its blocks for the transcript's
// delegates: the tree that markdown::read builds (markdown_tree.h), drawn
// into rows by markdown::draw (markdown_rows.h).
//
//     QList<markdown::Block> blocks = markdown::parse(message.text);
//
// parse() and a message that is not streaming parse the text whole.
//
// While a reply streams (StreamingMarkdown::setStreaming), the text is cut
// into chunks at safe block boundaries (a blank line outside a code fence,
// followed by an unindented line that is not the open list's next item),
// and every chunk is parsed on its own.
// Closed chunks keep their blocks, and the last chunk is followed line by
// line: its finished blocks stay as they are. A long fenced code block, a
// paragraph of many lines, a list item's paragraph and a quote of one
// paragraph are kept as finished pieces that never change plus the part
// after them; a list's items before the open one are finished rows (an
// ordered list's open item, parsed alone, keeps its place in the count);
// a long table stays one table whose finished rows are kept, its rows after
// them parsed again under its header alone. Only the
// open part is parsed again, and of an open paragraph (at the top, or a
// list item's) only the part after its last cut: every so many
// characters, at a space before a letter where the text since the last cut
// closes every mark it opens (by the count of each mark and of its runs, so
// an open "**" is open), the paragraph's text up to
// there is kept as rich text (Block::lead) and the rest is parsed alone
// (not in an item once a line of it starts a block of its own, a nested
// list say);
// plain words (letters, digits, spaces, no marks) after the paragraph's last
// plain word, and a line break of a paragraph, go on its rich text as they
// are, unparsed, since nothing before them can read otherwise. Other
// quotes and other blocks are parsed whole until their chunk closes. What spans two chunks, pieces or cuts
// (emphasis over a line break or a cut, a list that turns loose later, a
// reference link whose definition lies in a later chunk) may show
// differently until its block closes or streaming ends; then it is parsed
// again.
#pragma once

#include "app_export.h"
#include "ui/chat/markdown_rows.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace markdown {

// The blocks of the whole text.
TESSALY_APP_EXPORT QList<Block> parse(const QString& text);
// The same, a single line break inside a paragraph read as a space.
TESSALY_APP_EXPORT QList<Block> parseJoiningLines(const QString& text);

// The blocks of one chunk (no cutting), for tests and the streaming parser.
TESSALY_APP_EXPORT QList<Block> parseChunk(const QString& chunk);

// The code of a Code block, its pieces included.
TESSALY_APP_EXPORT QString wholeCode(const Block& block);

// The incremental parser of one message's text.
class TESSALY_APP_EXPORT StreamingMarkdown {
public:
    // What an update changed: blocks before `first` are as they were;
    // `before` holds the blocks from `first` to the old end as they were.
    // When `grown`, plain words went on the last block's rich text and
    // nothing else changed: `first` is that block, `before` is empty.
    // When `keptRows` is not negative, the block `first` is the table that
    // was there before: its first keptRows rows are as they were, and
    // `before` holds it without its rows.
    struct Change {
        int first = 0;
        QList<Block> before;
        bool grown = false;
        qsizetype keptRows = -1;
    };

    // Takes the message's current text (read during the call, never kept).
    // When it extends the previous text,
    // only the open part is parsed again; any other change starts over.
    // Without streaming the whole text is compared with the previous one;
    // while streaming only the part parsed again is (a reply grows at its
    // end), and the whole text is parsed again when streaming ends.
    Change update(const QString& text);
    // Keeps long open blocks in pieces (see above). Changing it starts over
    // at the next update.
    void setStreaming(bool streaming);
    bool streaming() const { return m_streaming; }

    // All blocks (a new list).
    QList<Block> blocks() const;
    int size() const { return static_cast<int>(m_stable.size() + m_frozen.size() + m_shown.size()); }
    const Block& at(int i) const;
    void reset();

private:
    enum class Context { None, Paragraph, List, Fence, FenceInList, Table, Quote, Other };

    void scan(const QString& text);
    void follow(const QString& text, qsizetype start, QStringView line, int fence);
    // The last chunk ends at `at`: it is parsed whole.
    void closeChunk(const QString& text, qsizetype at);
    // A block of the last chunk starts at `at`: the text before is finished.
    void closeBlock(const QString& text, qsizetype at);
    // The open block goes on at `at`: the lines before become a piece.
    void cutPiece(const QString& text, qsizetype at);
    // The open table goes on at `at`: the rows before are finished.
    void cutTable(const QString& text, qsizetype at);
    // The finished rows of the open table go before the rows of its open
    // part, the first of `blocks` (moved: the table's rows are held once).
    void attachRows(QList<Block>& blocks);
    // The blocks of text[from, to), which continues the open block.
    QList<Block> parseOpen(const QString& text, qsizetype from, qsizetype to, bool raw) const;
    // The blocks from m_anchor to the end: the kept start of an open
    // paragraph and its part after the last cut, or all parsed again.
    QList<Block> openBlocks(const QString& text);
    bool splittable(const QString& text) const;
    // The next item of the open list starts at `at`, its content at that
    // column: the items before it are finished.
    void startItem(const QString& text, qsizetype at, int content);
    // The blocks of the line still arriving, an item at the open list's
    // level (or after lazy lines), with its marker and indent.
    QList<Block> nextItem(const QString& text, QChar marker, int indent) const;
    // Plain words that go on the open paragraph are added to its rich text
    // as they are (see notePlainEnd), in place; false (and nothing changed)
    // when the text must be parsed.
    bool growPlainly(const QString& text, qsizetype from);
    void notePlainEnd(const QString& text);
    // Keeps the open paragraph up to the space before text[at] as rich text.
    bool cutInside(const QString& text, qsizetype at);

    bool m_streaming = false;
    // The text of the last update: its length, and its own copy of the part
    // from m_tailFrom on (m_anchor, or the open paragraph's last cut; 0
    // without streaming), the part parsed again, which the next text must
    // repeat to extend it. Never the caller's string: a reply that grows in
    // place must not have its buffer shared.
    qsizetype m_length = 0;
    qsizetype m_tailFrom = 0;
    QString m_tail;
    // Spaces after the word of plain characters that the text ends in, which
    // the last row's rich text ends with (-1 when it does not).
    qsizetype m_plainSpaces = -1;
    bool m_plainBreak = false;   // and a line break after them
    qsizetype m_seek = 0;        // no line ends between m_scanned and here
    qsizetype m_scanned = 0;     // start of the first line not yet scanned
    qsizetype m_cut = 0;         // start of the last chunk
    qsizetype m_pendingBlank = -1;   // a blank line was scanned ending here (outside fences)
    bool m_inFence = false;
    QChar m_fenceChar;
    int m_fenceLength = 0;
    QList<Block> m_stable;       // the blocks before m_cut
    // Streaming: the last chunk's blocks before m_anchor, and the open block
    // (kind, language and finished pieces) that the text from m_anchor on
    // continues, when m_continues.
    qsizetype m_anchor = 0;
    QList<Block> m_frozen;
    Block m_open;
    bool m_continues = false;
    QString m_prefix;            // put before the text from m_anchor: the open fence's first line
    Context m_context = Context::None;
    QChar m_listMarker;          // '-', '+', '*', or the ordered list's '.' or ')'
    int m_listContent = 0;       // the column of the open list item's content
    bool m_lazyCut = false;      // the open list was last cut at a lazy line
    bool m_itemsGoOn = false;    // the open list's first items are finished rows
    // The open ordered list's open item: where its line starts and its number.
    qsizetype m_itemAt = -1;
    int m_itemNumber = 1;
    bool m_itemPlain = false;    // the open item holds one paragraph so far
    bool m_listBlank = false;    // a blank line in the open list since its open item started
    bool m_listLoose = false;    // a blank line between two of its items
    qsizetype m_tableStart = 0;  // the open table's first line
    QString m_tableHead;         // its header and delimiter rows, once they make a table
    // While a table goes on after finished rows: how many there are, and
    // during an update the rows (taken from the shown table, which holds
    // them between updates, so that a row costs what it adds).
    qsizetype m_tableKept = -1;
    QList<QStringList> m_tableRows;
    // During an update: the kept rows when it began and the rows shown after
    // them, for Change when the table's chunk closes.
    qsizetype m_keptAtStart = -1;
    QList<QStringList> m_openRows;
    bool m_restart = false;      // the next update starts over
    // The cut inside the open paragraph: valid while m_generation (counting
    // the moves of m_anchor) is m_splitGeneration. The text from m_split on
    // is parsed alone; m_lead holds the blocks before it, the last one the
    // paragraph with its text so far as its lead.
    int m_generation = 0;
    int m_splitGeneration = -1;
    qsizetype m_split = 0;
    qsizetype m_segment = 0;     // the text since the last cut starts here
    qsizetype m_splitScan = 0;   // looked for a cut up to here
    qsizetype m_retry = 0;       // after a place unfit for a cut, the next one tried
    int m_marks[6] = {};         // inline marks since the last cut: ` * _ ~ [] ()
    QList<Block> m_lead;
    // During an update: the rows of the last chunk before it, for Change.
    bool m_chunkClosed = false;
    qsizetype m_frozenAtStart = 0;
    QList<Block> m_frozenBefore;
    QList<Block> m_shown;        // the blocks from m_cut (from m_anchor while streaming) on
};

}  // namespace markdown
