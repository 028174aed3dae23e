// Markdown blocks: streaming a text in random-sized pieces gives, at every
// step, the blocks of parsing that much whole; the rich text holds only the
// renderer's own tags (no <img>, nothing the message itself wrote). Streamed
// with long blocks in pieces, it shows only such rich text too, and ends,
// when streaming does, with the blocks of a whole parse.
#include "fuzz_support.h"
#include "ui/chat/markdown_blocks.h"

#include <QSet>

namespace {

void checkRichText(QString html)
{
    // The colour placeholders are the renderer's own too.
    html.remove(QLatin1String(markdown::kCodeBackground));
    html.remove(QLatin1String(markdown::kLinkColor));
    html.remove(QLatin1String(markdown::kCodeFont));
    static const QSet<QString> allowed = {
        "p", "br", "hr", "a", "span", "b", "i", "s", "u", "ul", "ol", "li", "blockquote", "pre",
        "table", "tr", "th", "td",
    };
    for (qsizetype at = html.indexOf(u'<'); at >= 0; at = html.indexOf(u'<', at + 1)) {
        qsizetype i = at + 1;
        if (i < html.size() && html[i] == u'/')
            ++i;
        qsizetype end = i;
        while (end < html.size() && html[end].isLetter() && html[end].unicode() < 0x80)
            ++end;
        const QString name = html.mid(i, end - i).toLower();
        fuzz::require(allowed.contains(name), "only the renderer's own tags in the rich text");
    }
}

void checkBlocks(const QList<markdown::Block>& blocks)
{
    for (const markdown::Block& b : blocks) {
        checkRichText(b.html);
        if (b.kind != markdown::BlockKind::Code) {
            for (const QString& piece : b.pieces)
                checkRichText(piece);
        }
        for (const QString& cell : b.header)
            checkRichText(cell);
        for (const QStringList& row : b.rows)
            for (const QString& cell : row)
                checkRichText(cell);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<markdown::Block> whole = markdown::parse(text);
    checkBlocks(whole);

    markdown::StreamingMarkdown stream;
    qsizetype at = 0;
    for (qsizetype n : fuzz::pieces(text.size(), fuzz::seedOf(data, size), 24)) {
        at += n;
        // Tokens arrive as whole characters: never cut a surrogate pair.
        if (at < text.size() && text[at].isLowSurrogate())
            ++at;
        if (at > text.size())
            at = text.size();
        const QString prefix = text.left(at);
        stream.update(prefix);
        fuzz::require(stream.blocks() == markdown::parse(prefix), "streamed blocks equal a whole parse");
        if (at == text.size())
            break;
    }
    stream.update(text);
    fuzz::require(stream.blocks() == whole, "the final streamed blocks equal a whole parse");

    markdown::StreamingMarkdown live;
    live.setStreaming(true);
    at = 0;
    for (qsizetype n : fuzz::pieces(text.size(), fuzz::seedOf(data, size) ^ 0x5bd1e995u, 24)) {
        at += n;
        if (at < text.size() && text[at].isLowSurrogate())
            ++at;
        if (at > text.size())
            at = text.size();
        live.update(text.left(at));
        checkBlocks(live.blocks());
        if (at == text.size())
            break;
    }
    live.setStreaming(false);
    live.update(text);
    fuzz::require(live.blocks() == whole, "streamed in pieces, the blocks end as a whole parse");
    return 0;
}
