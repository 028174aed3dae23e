#include "core/text.h"

namespace text {

QString trim(QStringView s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isTrimmable(s[begin].unicode()))
        ++begin;
    while (end > begin && isTrimmable(s[end - 1].unicode()))
        --end;
    return s.sliced(begin, end - begin).toString();
}

}  // namespace text
