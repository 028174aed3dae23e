#include "core/ansi.h"

#include <QRegularExpression>
#include <QStringList>

namespace ansi {

QString stripAnsi(const QString& text)
{
    static const QRegularExpression osc(QStringLiteral("\x1B\\].*?(\x07|\x1B\\\\)"),
                                        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression csi(QStringLiteral("\x1B\\[[0-9;?]*[ -/]*[@-~]"));
    static const QRegularExpression twoChar(QStringLiteral("\x1B[@-_]"));
    if (!text.contains(QChar(0x1B)))
        return text;
    QString out = text;
    out.remove(osc);
    out.remove(csi);
    out.remove(twoChar);
    return out;
}

QString sanitizeTerminalOutput(const QString& text)
{
    QString s = stripAnsi(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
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
