// Times that the server reports as seconds since the epoch, shown in the
// server's time zone. Zones come from a fixed table of offsets (no zone
// database, no daylight saving time); a zone outside it counts as UTC.
#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace server_time {

// True when the zone name is in the table (matched exactly, case included).
bool hasFixedOffset(const QString& zone);

// The zone's offset in whole minutes (0 for a zone outside the table).
int offsetMinutes(const QString& zone);

// The zone name when it is in the table, else "UTC".
QString serverTimeZoneLabel(const QString& zone);

// The server's wall-clock time: the seconds rounded to a whole number
// (halves away from zero), as that instant in UTC shifted by the zone's
// offset. Read the result's fields as UTC fields. Invalid when the seconds
// are not a finite number within the calendar's range.
QDateTime serverWallClock(double seconds, const QString& zone);

// "2024-03-05 08:07 (Asia/Shanghai)"; "—" when the seconds are none, not
// greater than 0 or not a usable number.
QString formatServerTime(std::optional<double> seconds, const QString& zone);

// "08:07"; "" when the seconds are not greater than 0 or not a usable number.
QString formatServerClockTime(const QString& zone, double seconds);

}  // namespace server_time
