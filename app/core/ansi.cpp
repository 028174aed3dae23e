#include "core/ansi.h"

#include <QRegularExpression>
#include <QStringList>

namespace ansi {

QString stripAnsi(const QString& text)
{
    // Control strings: an operating-system command ends at BEL or ESC "\",
    // a device control string, SOS, PM or APC at ESC "\".
    static const QRegularExpression strings(QStringLiteral("\x1B\\].*?(\x07|\x1B\\\\)|\x1B[PX^_].*?\x1B\\\\"),
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression csi(QStringLiteral("\x1B\\[[0-?]*[ -/]*[@-~]"));
    // Every other escape sequence: intermediates, then the final character
    // (the character sets' ESC "(" "B", the keypad's ESC "=", ESC "M" ...).
    static const QRegularExpression escape(QStringLiteral("\x1B[ -/]*[0-~]"));
    if (!text.contains(QChar(0x1B)))
        return text;
    QString out = text;
    out.remove(strings);
    out.remove(csi);
    out.remove(escape);
    return out;
}

QString sanitizeTerminalOutput(const QString& text)
{
    static const QRegularExpression lineEnd(QStringLiteral("\r+\n"));
    QString s = stripAnsi(text);
    // A terminal device ends a line written as "\r\n" with "\r\r\n": every
    // carriage return before a line feed ends the line with it.
    if (s.contains(QLatin1Char('\r')))
        s.replace(lineEnd, QStringLiteral("\n"));
    const QStringList lines = s.split(QLatin1Char('\n'));
    QString out;
    out.reserve(s.size());
    bool first = true;
    for (const QString& whole : lines) {
        if (!first)
            out += QLatin1Char('\n');
        first = false;
        QStringView line(whole);
        const qsizetype cr = line.lastIndexOf(QLatin1Char('\r'));
        if (cr >= 0)
            line = line.mid(cr + 1);
        // Each backspace removes itself and the character before it (or only
        // itself at the start of the line).
        const qsizetype lineStart = out.size();
        for (QChar c : line) {
            if (c == QChar(0x08)) {
                if (out.size() > lineStart)
                    out.chop(1);
            } else {
                out += c;
            }
        }
    }
    return out;
}

}  // namespace ansi
