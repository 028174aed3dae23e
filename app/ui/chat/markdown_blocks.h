// Markdown of a chat message as a list of blocks for the transcript's
// delegates: text (Qt rich text), code, image, table, rule and quote.
//
//     QList<markdown::Block> blocks = markdown::parse(message.text);
//
// Parsing uses md4c with the GitHub extensions (tables, strikethrough, task
// lists, permissive autolinks) and raw HTML off: markup in the message shows
// as the text it is. All text is escaped; the rich text holds no <img>. Soft
// line breaks stay line breaks. Link addresses are kept in <a href> for the
// view, which hands them to common::openLink.
//
// The text is cut into chunks at safe block boundaries (a blank line outside a
// code fence, followed by an unindented line), and every chunk is parsed on
// its own. While a reply streams, StreamingMarkdown keeps the blocks of every
// chunk but the last and parses only that last chunk again, so the cost of an
// update does not grow with the length of the message. parse() gives exactly
// the blocks that streaming the same text gives.
//
// Known limit of the chunking: a reference-style link whose definition lies
// in another chunk stays plain text.
#pragma once

#include "app_export.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace markdown {

enum class BlockKind { Text, Code, Image, Table, Rule, Quote };

struct TESSALY_APP_EXPORT Block {
    BlockKind kind = BlockKind::Text;
    // Text and Quote: rich text. Inline code carries the placeholder
    // kCodeBackground, links kLinkColor; the view puts in its colours.
    QString html;
    // Code: the language tag (first word of the info string) and the text,
    // trailing white space removed.
    QString language;
    QString code;
    // Image: the address and the alt text (plain text).
    QString url;
    QString alt;
    // Table: header cells and body rows, each cell rich text; one alignment
    // per column: 0 default, 1 left, 2 centre, 3 right.
    QStringList header;
    QList<QStringList> rows;
    QList<int> aligns;

    bool operator==(const Block&) const = default;
};

// Each holds "<", which escaped message text never does, so text that
// happens to read like a placeholder is never taken for one.
inline constexpr char kCodeBackground[] = "<@code-bg@>";
inline constexpr char kLinkColor[] = "<@link@>";

TESSALY_APP_EXPORT QString kindName(BlockKind kind);

// The blocks of the whole text.
TESSALY_APP_EXPORT QList<Block> parse(const QString& text);

// The blocks of one chunk (no cutting), for tests and the streaming parser.
TESSALY_APP_EXPORT QList<Block> parseChunk(const QString& chunk);

// The incremental parser of one message's text.
class TESSALY_APP_EXPORT StreamingMarkdown {
public:
    // Takes the message's current text. When it extends the previous text,
    // only the last chunk is parsed again; any other change starts over.
    // Returns the index of the first block that may differ from before.
    int update(const QString& text);
    // All blocks (a new list).
    QList<Block> blocks() const { return m_stable + m_tail; }
    int size() const { return static_cast<int>(m_stable.size() + m_tail.size()); }
    const Block& at(int i) const { return i < m_stable.size() ? m_stable[i] : m_tail[i - m_stable.size()]; }
    void reset();

private:
    void scan(const QString& text);

    QString m_text;              // the text of the last update
    qsizetype m_scanned = 0;     // start of the first line not yet scanned
    qsizetype m_cut = 0;         // start of the last chunk
    qsizetype m_pendingBlank = -1;   // a blank line was scanned ending here (outside fences)
    bool m_inFence = false;
    QChar m_fenceChar;
    int m_fenceLength = 0;
    QList<Block> m_stable;       // the blocks before m_cut
    QList<Block> m_tail;         // the blocks of the last chunk
};

}  // namespace markdown
