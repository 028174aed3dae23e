// Markdown of a chat message read into a tree of its own shape:
//
//     markdown::Node doc = markdown::read(message.text);
//
// A document holds blocks; a list holds items; an item and a quote hold
// blocks; the leaves are paragraphs and headings (rich text), code, tables,
// images and rules. md4c reads the text (strikethrough, task lists,
// permissive autolinks; raw HTML off, so markup shows as the text it is) and
// this reader builds the tree from its events. Tables follow GitHub's rule at
// any depth: md4c's own table reading is off, and the reader makes a table of
// a paragraph's lines where the rule finds one (a header row whose cells
// match a delimiter row in number, a delimiter cell being one dash or more,
// never on a lazy line of a quote's or an item's paragraph; a table may
// start on a paragraph's last line; rows padded or cut to the header's
// cells; "\|" a pipe of the cell, in code too; reference links in cells
// resolved by the whole text's definitions). What md4c takes for a setext
// underline under a table is a rule, an empty item or a row, as GFM reads
// it. The text md4c reads is the message's, unchanged.
//
// Rich text is escaped (no <img>, nothing the message wrote); inline code
// carries the placeholders kCodeBackground and kCodeFont, links kLinkColor.
// An image is a block of its own: one standing in a paragraph cuts it there;
// one in a heading, a cell, a link or emphasis follows the block that holds
// it, in the same container, and one inside a link keeps the link's address.
#pragma once

#include "app_export.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace markdown {

struct TESSALY_APP_EXPORT Node {
    enum Kind { Document, List, Item, Quote, Paragraph, Heading, Code, Table, Image, Rule };
    Kind kind = Document;
    QList<Node> children;   // Document, List, Item, Quote
    // Paragraph and Heading: rich text (no enclosing <p>); Heading: level 1-6.
    QString html;
    int level = 0;
    // Code: the first word of the info string, and the text as it stands.
    QString language;
    QString code;
    // Table: cells as rich text, one alignment per column (0 default, 1 left,
    // 2 centre, 3 right); every row has the header's number of cells.
    QStringList header;
    QList<QStringList> rows;
    QList<int> aligns;
    // Image: address, alt text (plain) and the address of the link around it.
    QString url;
    QString alt;
    QString link;
    // List: ordered, its first number, the mark after the numbers ("." or
    // ")"), tight. Item: 0 no task box, 1 open, 2 done.
    bool ordered = false;
    QString delimiter;
    int start = 1;
    bool tight = true;
    int task = 0;

    bool operator==(const Node&) const = default;
};

// Each holds "<", which escaped message text never does, so text that
// happens to read like a placeholder is never taken for one.
inline constexpr char kCodeBackground[] = "<@code-bg@>";
inline constexpr char kLinkColor[] = "<@link@>";
inline constexpr char kCodeFont[] = "<@code-font@>";

// The tree of the whole text. With `joinSoftBreaks` a single line break
// inside a paragraph is a space, as standard Markdown reads it (messages keep
// it as a line break). A byte order mark that opens the text is dropped;
// without `opensText` the text is a part of a message after its start, and
// such a mark is a character of it.
TESSALY_APP_EXPORT Node read(const QString& text, bool joinSoftBreaks = false, bool opensText = true);

// The columns of the table that a header row and the line under it start,
// or 0 when they start none.
TESSALY_APP_EXPORT int tableColumns(QStringView header, QStringView delimiter);

}  // namespace markdown
