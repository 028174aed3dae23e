#include "ui/chat/markdown_rows.h"

namespace markdown {

namespace {

// Body lines are 1.8 times the body size (14.5 px) high. A percentage would
// scale the font's own line spacing (about 1.5 times its size), so the height
// is given in pixels, fixed.
const QString kBodyLine = QStringLiteral("line-height:26.1px; -qt-line-height-type:fixed;");

QString headingOpen(int level)
{
    static const int sizes[] = {22, 19, 17, 15, 14, 14};
    const int size = sizes[qBound(1, level, 6) - 1];
    return QStringLiteral("<p style=\"margin:0; font-size:%1px; font-weight:600; line-height:150%;\">").arg(size);
}

class Drawer {
public:
    explicit Drawer(bool rawCode) : m_rawCode(rawCode) {}

    QList<Block> out;

    void blocks(const QList<Node>& nodes, const QString& nest)
    {
        for (const Node& n : nodes)
            block(n, nest);
    }

private:
    void block(const Node& n, const QString& nest)
    {
        Block b;
        b.nest = nest;
        switch (n.kind) {
        case Node::Paragraph:
            b.html = paragraphOpen() + n.html + QStringLiteral("</p>");
            break;
        case Node::Heading: b.html = headingOpen(n.level) + n.html + QStringLiteral("</p>"); break;
        case Node::Code: {
            b.kind = BlockKind::Code;
            b.language = n.language.section(u' ', 0, 0);
            qsizetype end = n.code.size();
            while (!m_rawCode && end > 0 && n.code[end - 1].isSpace())
                --end;
            b.code = n.code.left(end);
            // A block of blank lines shows nothing (but its item's marker).
            if (!m_rawCode && b.code.isEmpty()) {
                if (!m_marker.isEmpty())
                    putEmpty(nest);
                return;
            }
            break;
        }
        case Node::Table:
            b.kind = BlockKind::Table;
            b.header = n.header;
            b.rows = n.rows;
            b.aligns = n.aligns;
            break;
        case Node::Image:
            b.kind = BlockKind::Image;
            b.url = n.url;
            b.alt = n.alt;
            b.link = n.link;
            break;
        case Node::Rule: b.kind = BlockKind::Rule; break;
        case Node::Quote:
            m_open.push_back(++m_containers);
            blocks(n.children, nest + u'q');
            m_open.pop_back();
            return;
        case Node::List: list(n, nest); return;
        case Node::Item:
        case Node::Document: blocks(n.children, nest); return;
        }
        put(b);
    }

    void list(const Node& list, const QString& nest)
    {
        // An item that begins with a list shows its marker on a row of its own.
        if (!m_marker.isEmpty())
            putEmpty(nest);
        const qsizetype first = out.size();
        int number = list.start;
        for (const Node& item : list.children) {
            QString marker = list.ordered ? QString::number(number++) + u'.' : QString();
            if (item.task > 0) {
                const QString box = item.task == 2 ? QStringLiteral("\u2611") : QStringLiteral("\u2610");
                marker = marker.isEmpty() ? box : marker + u' ' + box;
            } else if (marker.isEmpty()) {
                marker = QStringLiteral("\u2022");
            }
            m_marker = marker;
            m_open.push_back(++m_containers);
            blocks(item.children, nest + u'i');
            // An empty item: its marker alone.
            if (!m_marker.isEmpty())
                putEmpty(nest + u'i');
            m_open.pop_back();
        }
        if (list.tight) {
            for (qsizetype r = first + 1; r < out.size(); ++r)
                out[r].tight = true;
        }
    }

    // A row of no text: the marker of an item that has nothing else there.
    void putEmpty(const QString& nest)
    {
        Block b;
        b.nest = nest;
        put(std::move(b));
    }

    void put(Block b)
    {
        b.marker = m_marker;
        m_marker.clear();
        while (b.joined < m_open.size() && b.joined < m_last.size() && m_open[b.joined] == m_last[b.joined])
            ++b.joined;
        m_last = m_open;
        out << b;
    }

    bool m_rawCode;
    QString m_marker;   // the open item's marker, for its first row
    // The containers (items and quotes) that hold the next row, and the last
    // row, by number.
    int m_containers = 0;
    QList<int> m_open;
    QList<int> m_last;
};

}  // namespace

const QString& paragraphOpen()
{
    static const QString open = QStringLiteral("<p style=\"margin:0; ") + kBodyLine + QStringLiteral("\">");
    return open;
}

QString kindName(BlockKind kind)
{
    switch (kind) {
    case BlockKind::Text: return QStringLiteral("text");
    case BlockKind::Code: return QStringLiteral("code");
    case BlockKind::Image: return QStringLiteral("image");
    case BlockKind::Table: return QStringLiteral("table");
    case BlockKind::Rule: return QStringLiteral("rule");
    case BlockKind::Quote: return QStringLiteral("quote");
    }
    return {};
}

QList<Block> draw(const Node& document, bool rawCode)
{
    Drawer drawer(rawCode);
    drawer.blocks(document.children, QString());
    return std::move(drawer.out);
}

}  // namespace markdown
