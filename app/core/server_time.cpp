/*
 * Turns epoch seconds into wall-clock text for a named zone, using a table of fixed offsets.
 * serverWallClock does the conversion for both formatters. A zone outside the table is calculated
 * and labelled as UTC, so the time and its label agree.
 */
#include "core/server_time.h"


#include <cmath>

namespace server_time {

namespace {

struct Zone {
    const char16_t* name;
    double hours;
};

// One offset has to hold for the whole year, so a zone with daylight saving time does not fit
// here.
constexpr Zone kZones[] = {
    {u"UTC", 0},
    {u"Etc/UTC", 0},
    {u"Asia/Shanghai", 8},
    {u"Asia/Chongqing", 8},
    {u"Asia/Hong_Kong", 8},
    {u"Asia/Macau", 8},
    {u"Asia/Taipei", 8},
    {u"Asia/Singapore", 8},
    {u"Asia/Tokyo", 9},
    {u"Asia/Seoul", 9},
    {u"Asia/Bangkok", 7},
    {u"Asia/Jakarta", 7},
    {u"Asia/Kolkata", 5.5},
    {u"Asia/Dubai", 4},
};

const Zone* findZone(const QString& name)
{
    for (const Zone& z : kZones) {
        if (name == QStringView(z.name))
            return &z;
    }
    return nullptr;
}

// About 285,000 years either way: far inside QDateTime's range, so the
// rounded seconds always convert.
constexpr double kMaxAbsSeconds = 9e12;

QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

}  // namespace

bool hasFixedOffset(const QString& zone)
{
    return findZone(zone) != nullptr;
}

int offsetMinutes(const QString& zone)
{
    const Zone* z = findZone(zone);
    // Fractional hours become whole minutes: 5.5 gives 330.
    return z ? int(std::lround(z->hours * 60)) : 0;
}

QString serverTimeZoneLabel(const QString& zone)
{
    return hasFixedOffset(zone) ? zone : QStringLiteral("UTC");
}

QDateTime serverWallClock(double seconds, const QString& zone)
{
    // Must come before the cast below, since converting NaN or an out-of-range double to an
    // integer is undefined.
    if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxAbsSeconds)
        return {};
    const qint64 whole = qint64(std::round(seconds));  // halves away from zero
    // The shifted seconds are read as UTC, so the fields show the zone's clock but the object is
    // not the original instant: 0 in Asia/Tokyo gives 09:00.
    return QDateTime::fromSecsSinceEpoch(whole + qint64(offsetMinutes(zone)) * 60, Qt::UTC);
}

QString formatServerTime(std::optional<double> seconds, const QString& zone)
{
    // Written as a negated comparison so that NaN is caught too.
    if (!seconds || !(*seconds > 0))
        return QStringLiteral("—");
    const QDateTime t = serverWallClock(*seconds, zone);
    if (!t.isValid())
        return QStringLiteral("—");
    const QDate d = t.date();
    const QTime c = t.time();
    return QString::number(d.year()) + QLatin1Char('-') + twoDigits(d.month()) + QLatin1Char('-')
        + twoDigits(d.day()) + QLatin1Char(' ') + twoDigits(c.hour()) + QLatin1Char(':')
        + twoDigits(c.minute()) + QStringLiteral(" (") + serverTimeZoneLabel(zone) + QLatin1Char(')');
}

QString formatServerClockTime(const QString& zone, double seconds)
{
    if (!(seconds > 0))
        return {};
    const QDateTime t = serverWallClock(seconds, zone);
    if (!t.isValid())
        return {};
    return twoDigits(t.time().hour()) + QLatin1Char(':') + twoDigits(t.time().minute());
}

}  // namespace server_time
