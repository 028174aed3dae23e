#include "ui/workbench/terminal_output.h"

#include "core/ansi.h"

#include <QTextCursor>

#include <algorithm>

namespace {

constexpr char16_t kEscape = 0x1B;

// The first escape character that a later pass of the cleaning could still
// act on (one followed by a character in 0x40..0x5F, or the last character),
// or the text's length when there is none.
qsizetype firstLiveEscape(const QString& text)
{
    qsizetype at = text.indexOf(QChar(kEscape));
    while (at >= 0) {
        if (at + 1 >= text.size())
            return at;
        const char16_t next = text.at(at + 1).unicode();
        if (next >= 0x40 && next <= 0x5F)
            return at;
        at = text.indexOf(QChar(kEscape), at + 1);
    }
    return text.size();
}

}  // namespace

TerminalOutput::TerminalOutput(qsizetype limit) : m_limit(limit > 0 ? limit : kDefaultLimit) {}

bool TerminalOutput::append(QStringView data)
{
    if (data.isEmpty())
        return false;
    QString tail = m_text.mid(m_tailStart);
    tail += data;
    const QString cleaned = ansi::sanitizeTerminalOutput(tail);
    m_text.truncate(m_tailStart);
    m_text += cleaned;
    const qsizetype live = firstLiveEscape(cleaned);
    const qsizetype lineFeed = live > 0 ? cleaned.lastIndexOf(QLatin1Char('\n'), live - 1) : -1;
    m_tailStart += lineFeed + 1;
    bound();
    return true;
}

void TerminalOutput::bound()
{
    if (m_text.size() <= m_limit)
        return;
    // Drop a little more than needed, so that a steady stream does not move
    // the whole text for every frame.
    const qsizetype keep = m_limit - m_limit / 8;
    const qsizetype from = m_text.size() - keep;
    qsizetype cut = m_text.indexOf(QLatin1Char('\n'), from - 1);
    if (cut < 0)
        cut = from;   // one line longer than the rest: cut inside it
    else
        cut += 1;
    m_text.remove(0, cut);
    m_dropped += cut;
    m_tailStart = std::max<qsizetype>(0, m_tailStart - cut);
}

void TerminalDocument::fill(const TerminalOutput& output, QTextDocument* document)
{
    const QString& text = output.text();
    document->setPlainText(text.isEmpty() ? QStringLiteral(" ") : text);
    m_filled = !text.isEmpty();
    m_start = output.dropped();
    m_stable = output.dropped() + output.tailStart();
}

void TerminalDocument::sync(const TerminalOutput& output, QTextDocument* document)
{
    if (!document)
        return;
    if (document != m_document) {
        m_document = document;
        m_filled = false;
        document->setUndoRedoEnabled(false);
    }
    const QString& text = output.text();
    const qint64 dropped = output.dropped();
    // What the document holds of the output's stable part, [m_start, m_stable),
    // is still shown when some of it was not dropped.
    const int length = document->characterCount() - 1;
    if (!m_filled || length != m_length || text.isEmpty() || dropped >= m_stable) {
        fill(output, document);
    } else {
        QTextCursor cursor(document);
        // The tail that was cleaned again, then the head that was dropped.
        cursor.setPosition(int(m_stable - m_start));
        cursor.setPosition(length, QTextCursor::KeepAnchor);
        cursor.insertText(text.mid(qsizetype(m_stable - dropped)));
        if (dropped > m_start) {
            cursor.setPosition(0);
            cursor.setPosition(int(dropped - m_start), QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        m_start = dropped;
        m_stable = dropped + output.tailStart();
        // A document that counts the text otherwise ("\r\n" as one break)
        // is filled afresh.
        if (document->characterCount() - 1 != text.size())
            fill(output, document);
    }
    m_length = document->characterCount() - 1;
}
