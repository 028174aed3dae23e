/*
 * Data-driven checks that epoch seconds and a zone name turn into the expected full date text,
 * short clock text and shifted wall-clock value. Qt Test calls a function ending in _data first,
 * then its partner once per row, and QFETCH finds columns by name and type, so both halves of a
 * pair must change together. The tests share no state and can run in any order.
 */
#include "core/server_time.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <optional>

using server_time::formatServerClockTime;
using server_time::formatServerTime;

// Lets std::optional<double> travel through QVariant, which Qt Test uses for its rows. It has to
// stand at global scope, ahead of the first column of that type.
Q_DECLARE_METATYPE(std::optional<double>)

class TestServerTime : public QObject {
    Q_OBJECT
private slots:
    // 86400 seconds is midnight UTC on 2 January 1970, so the clock part of an expected text is
    // the zone's offset itself: 05:30 for Asia/Kolkata.
    void zoneTable_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("formatted");  // 86400 seconds in that zone
        QTest::newRow("UTC") << "UTC" << "1970-01-02 00:00 (UTC)";
        QTest::newRow("Etc/UTC") << "Etc/UTC" << "1970-01-02 00:00 (Etc/UTC)";
        QTest::newRow("Asia/Shanghai") << "Asia/Shanghai" << "1970-01-02 08:00 (Asia/Shanghai)";
        QTest::newRow("Asia/Chongqing") << "Asia/Chongqing" << "1970-01-02 08:00 (Asia/Chongqing)";
        QTest::newRow("Asia/Hong_Kong") << "Asia/Hong_Kong" << "1970-01-02 08:00 (Asia/Hong_Kong)";
        QTest::newRow("Asia/Macau") << "Asia/Macau" << "1970-01-02 08:00 (Asia/Macau)";
        QTest::newRow("Asia/Taipei") << "Asia/Taipei" << "1970-01-02 08:00 (Asia/Taipei)";
        QTest::newRow("Asia/Singapore") << "Asia/Singapore" << "1970-01-02 08:00 (Asia/Singapore)";
        QTest::newRow("Asia/Tokyo") << "Asia/Tokyo" << "1970-01-02 09:00 (Asia/Tokyo)";
        QTest::newRow("Asia/Seoul") << "Asia/Seoul" << "1970-01-02 09:00 (Asia/Seoul)";
        QTest::newRow("Asia/Bangkok") << "Asia/Bangkok" << "1970-01-02 07:00 (Asia/Bangkok)";
        QTest::newRow("Asia/Jakarta") << "Asia/Jakarta" << "1970-01-02 07:00 (Asia/Jakarta)";
        QTest::newRow("Asia/Kolkata") << "Asia/Kolkata" << "1970-01-02 05:30 (Asia/Kolkata)";
        QTest::newRow("Asia/Dubai") << "Asia/Dubai" << "1970-01-02 04:00 (Asia/Dubai)";
        // Outside the table: no offset, labelled "UTC".
        QTest::newRow("Europe/Paris") << "Europe/Paris" << "1970-01-02 00:00 (UTC)";
        // Names must match exactly. With case folding or trimming, this row would show 08:00 and
        // the next one 09:00.
        QTest::newRow("case differs") << "asia/shanghai" << "1970-01-02 00:00 (UTC)";
        QTest::newRow("trailing blank") << "Asia/Tokyo " << "1970-01-02 00:00 (UTC)";
        QTest::newRow("empty") << "" << "1970-01-02 00:00 (UTC)";
    }
    void zoneTable()
    {
        QFETCH(QString, zone);
        QFETCH(QString, formatted);
        QCOMPARE(formatServerTime(86400.0, zone), formatted);
        // Whether the table holds the zone is read off the expected text: any label but "(UTC)"
        // means it does, and "UTC" itself is the one known zone with that label. "(Etc/UTC)" does
        // not end with "(UTC)", so it counts as known.
        const bool known = !formatted.endsWith(QStringLiteral("(UTC)")) || zone == QLatin1String("UTC");
        QCOMPARE(server_time::hasFixedOffset(zone), known);
        QCOMPARE(server_time::serverTimeZoneLabel(zone), known ? zone : QStringLiteral("UTC"));
        // Ten characters of date and a blank come first, so mid(11, 5) is the HH:mm part.
        QCOMPARE(formatServerClockTime(zone, 86400.0), formatted.mid(11, 5));
    }

    void formatting_data()
    {
        QTest::addColumn<std::optional<double>>("seconds");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("full");
        QTest::addColumn<QString>("clock");
        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("none") << std::optional<double>() << "UTC" << "—" << "";
        QTest::newRow("zero") << std::optional<double>(0) << "UTC" << "—" << "";
        QTest::newRow("negative") << std::optional<double>(-5) << "Asia/Tokyo" << "—" << "";
        // 0.2 rounds to second 0 and is still shown, so the check for a positive time concerns the
        // value before rounding.
        QTest::newRow("tiny positive") << std::optional<double>(0.2) << "UTC" << "1970-01-01 00:00 (UTC)"
                                       << "00:00";
        QTest::newRow("half rounds up") << std::optional<double>(59.5) << "UTC" << "1970-01-01 00:01 (UTC)"
                                        << "00:01";
        QTest::newRow("below half rounds down") << std::optional<double>(59.49) << "UTC"
                                                << "1970-01-01 00:00 (UTC)" << "00:00";
        QTest::newRow("two-digit fields") << std::optional<double>(1709622429) << "Asia/Shanghai"
                                          << "2024-03-05 15:07 (Asia/Shanghai)" << "15:07";
        // 15:59:59 UTC on 5 March plus nine hours is 00:59:59 on 6 March, so the offset must be
        // added before the date is taken.
        QTest::newRow("offset crosses midnight") << std::optional<double>(1709654399) << "Asia/Tokyo"
                                                 << "2024-03-06 00:59 (Asia/Tokyo)" << "00:59";
        QTest::newRow("half-hour zone") << std::optional<double>(1709622429) << "Asia/Kolkata"
                                        << "2024-03-05 12:37 (Asia/Kolkata)" << "12:37";
        QTest::newRow("five-digit year") << std::optional<double>(253402300800.0) << "UTC"
                                         << "10000-01-01 00:00 (UTC)" << "00:00";
        QTest::newRow("infinity") << std::optional<double>(inf) << "UTC" << "—" << "";
        QTest::newRow("not a number") << std::optional<double>(nan) << "UTC" << "—" << "";
    }
    void formatting()
    {
        QFETCH(std::optional<double>, seconds);
        QFETCH(QString, zone);
        QFETCH(QString, full);
        QFETCH(QString, clock);
        QCOMPARE(formatServerTime(seconds, zone), full);
        if (seconds)
            QCOMPARE(formatServerClockTime(zone, *seconds), clock);
    }

    void wallClockRoundsHalvesAwayFromZero_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<qint64>("whole");
        QTest::newRow("0.5") << 0.5 << qint64(1);
        QTest::newRow("1.5") << 1.5 << qint64(2);
        QTest::newRow("2.5") << 2.5 << qint64(3);  // not to even
        QTest::newRow("2.4999") << 2.4999 << qint64(2);
        QTest::newRow("-0.5") << -0.5 << qint64(-1);
        QTest::newRow("-2.5") << -2.5 << qint64(-3);
        QTest::newRow("-0.4") << -0.4 << qint64(0);
    }
    // The returned QDateTime carries the zone inside its epoch seconds: for Asia/Kolkata, 2.5
    // gives 3 + 19800 = 19803. It reads as local wall time and is not the original instant.
    void wallClockRoundsHalvesAwayFromZero()
    {
        QFETCH(double, seconds);
        QFETCH(qint64, whole);
        const QDateTime utc = server_time::serverWallClock(seconds, QStringLiteral("UTC"));
        QCOMPARE(utc.toSecsSinceEpoch(), whole);
        QCOMPARE(utc.timeSpec(), Qt::UTC);
        // The zone's offset is added on top of the rounded seconds.
        QCOMPARE(server_time::serverWallClock(seconds, QStringLiteral("Asia/Kolkata")).toSecsSinceEpoch(),
                 whole + 330 * 60);
    }
};

// Runs under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestServerTime)
#include "tst_server_time.moc"
