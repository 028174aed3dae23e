// Text helpers with the exact rules the client applies everywhere.
#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstring>

namespace text {

// True for the characters that trimming removes: U+0009..U+000D, U+0020,
// U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000 and U+FEFF. (QString::trimmed keeps U+FEFF and differs elsewhere.)
constexpr bool isTrimmable(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F
        || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// Removes the trimmable characters from both ends.
QString trim(QStringView s);

// True when the text is empty once trimmed (read in place: it costs
// nothing for a long text that starts with a word).
inline bool isBlank(QStringView s)
{
    for (QChar c : s)
        if (!isTrimmable(c.unicode()))
            return false;
    return true;
}

// Equal texts, for comparisons that run over many rows: the lengths first,
// then one shared text at once, else the characters in place.
inline bool same(const QString& a, const QString& b)
{
    return a.size() == b.size()
        && (a.constData() == b.constData()
            || std::memcmp(a.constData(), b.constData(), std::size_t(a.size()) * sizeof(QChar)) == 0);
}

// Length in UTF-16 code units (the unit every length rule counts in).
inline qsizetype length(QStringView s) { return s.size(); }

// The first grapheme cluster ("" for an empty text), so a text that begins
// with an emoji, a character outside the basic plane or a letter with
// combining marks yields that whole character and never a lone surrogate.
QString firstGrapheme(const QString& s);

}  // namespace text
