/*
 * Strips trimmable characters and cuts out the first user-visible character, both returning new
 * strings.
 */
#include "core/text.h"

#include <QTextBoundaryFinder>

namespace text {

QString trim(QStringView s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isTrimmable(s[begin].unicode()))
        ++begin;
    while (end > begin && isTrimmable(s[end - 1].unicode()))
        --end;
    // For " a " begin stops at 1 and end at 2; a blank text gives length 0.
    return s.sliced(begin, end - begin).toString();
}

QString firstGrapheme(const QString& s)
{
    if (s.isEmpty())
        return {};
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, s);
    const qsizetype end = graphemes.toNextBoundary();
    return s.left(end > 0 ? end : s.size());
}

}  // namespace text
