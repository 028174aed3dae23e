// The rows that draw a Markdown tree (markdown_tree.h): one row per leaf
// block, in reading order, each with its nesting, for the transcript's
// delegates.
//
//     QList<markdown::Block> rows = markdown::draw(markdown::read(text));
//
// A row is text (a paragraph or a heading, as rich text), code, a table, an
// image or a rule, at any depth: a code block inside a list item or a quote
// is a code row in its place, and so is a table. `nest` says what holds the
// row, outermost first: "i" a list item, "q" a quote. The first row of an
// item carries the item's marker, drawn in the slot of the innermost "i": an
// ordered list's number (its start, then counting up) with its mark, "•" for
// a bullet, a task box after a number or instead of a bullet. An item that
// begins with a list gets a row of its own for its marker.
#pragma once

#include "app_export.h"
#include "ui/chat/markdown_tree.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace markdown {

enum class BlockKind { Text, Code, Image, Table, Rule, Quote };

struct TESSALY_APP_EXPORT Block {
    BlockKind kind = BlockKind::Text;
    // Text: rich text. Inline code carries the placeholders kCodeBackground
    // and kCodeFont, links kLinkColor; the view puts in its own.
    QString html;
    // Code: the language tag (first word of the info string) and the text,
    // trailing white space removed.
    QString language;
    QString code;
    // Image: the address, the alt text (plain text) and the address of the
    // link around the image, if any.
    QString url;
    QString alt;
    QString link;
    // Table: header cells and body rows, each cell rich text; one alignment
    // per column: 0 default, 1 left, 2 centre, 3 right.
    QStringList header;
    QList<QStringList> rows;
    QList<int> aligns;
    // What holds the row ("i" item, "q" quote, outermost first), the item's
    // marker on its first row, and whether the row sits close under the one
    // before (within a tight list).
    QString nest;
    QString marker;
    bool tight = false;
    // How many of the containers in `nest` (from the outermost) hold the
    // row before too: a quote's bar goes on over the gap between them.
    int joined = 0;
    // A long Text or Code block while its message streams: the finished
    // pieces (rich text, or code lines without the last line break), which
    // never change once made; html or code then holds the part after them.
    // Empty in a finished message.
    QStringList pieces;
    // A long open paragraph while its message streams: the rich text of its
    // start up to a cut inside it (the paragraph's opening tag and its text),
    // which only grows while the paragraph stays open; html then holds the
    // rest of the paragraph, and the two show as one text, lead then html.
    // Empty in a finished message and in every finished block.
    QString lead;

    bool operator==(const Block&) const = default;
};

TESSALY_APP_EXPORT QString kindName(BlockKind kind);

// The opening tag of a paragraph's rich text (a heading's differs).
TESSALY_APP_EXPORT const QString& paragraphOpen();

// The rows of a tree. With `rawCode`, code stands as it is (trailing blank
// lines kept, an empty block kept): a piece of a code block that goes on.
TESSALY_APP_EXPORT QList<Block> draw(const Node& document, bool rawCode = false);

}  // namespace markdown
