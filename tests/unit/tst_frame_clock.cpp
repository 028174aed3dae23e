// The frame clock the screens' updates share: the steps due run once at its
// tick in the order they were scheduled; the clock keeps running while
// changes come tick after tick and stops after a tick with none; a step
// scheduled by another step waits for the next tick; a coalescer gone while
// due is skipped; an interval of 0 runs every step at once.
#include "ui/components/frame_coalescer.h"

#include <QtTest>

#include <memory>

class TestFrameClock : public QObject {
    Q_OBJECT
private slots:
    void stepsRunOnceAtTheTickInTheirOrder()
    {
        QStringList ran;
        FrameCoalescer page([&] { ran << "page"; }, 37);
        FrameCoalescer rows([&] { ran << "rows"; }, 37);
        FrameClock* clock = FrameClock::of(37);
        QVERIFY(!clock->running());
        rows.schedule();
        page.schedule();
        rows.schedule();
        QVERIFY(clock->running());
        QVERIFY(ran.isEmpty());
        clock->tick();
        QCOMPARE(ran, (QStringList{"rows", "page"}));

        // Still running while changes come each tick; one empty tick stops it.
        page.schedule();
        QVERIFY(clock->running());
        clock->tick();
        QCOMPARE(ran.size(), 3);
        QVERIFY(clock->running());
        clock->tick();
        QVERIFY(!clock->running());

        // The timer runs the ticks.
        rows.schedule();
        QTRY_COMPARE(ran.size(), 4);
        QTRY_VERIFY(!clock->running());
    }

    void earlyFlushAndCancelLeaveNothingForTheTick()
    {
        int runs = 0;
        FrameCoalescer page([&] { ++runs; }, 38);
        FrameClock* clock = FrameClock::of(38);
        page.schedule();
        page.flush();
        QCOMPARE(runs, 1);
        clock->tick();
        QCOMPARE(runs, 1);
        page.schedule();
        page.cancel();
        clock->tick();
        QCOMPARE(runs, 1);
    }

    void stepScheduledByAStepWaitsForTheNextTick()
    {
        QStringList ran;
        auto rows = std::make_unique<FrameCoalescer>([&] { ran << "rows"; }, 39);
        FrameCoalescer page(
            [&] {
                ran << "page";
                rows->schedule();
            },
            39);
        FrameClock* clock = FrameClock::of(39);
        page.schedule();
        clock->tick();
        QCOMPARE(ran, QStringList{"page"});
        clock->tick();
        QCOMPARE(ran, (QStringList{"page", "rows"}));

        // Gone while due: skipped.
        rows->schedule();
        rows.reset();
        clock->tick();
        QCOMPARE(ran.size(), 2);
    }

    void zeroIntervalRunsAtOnce()
    {
        int runs = 0;
        FrameCoalescer each([&] { ++runs; }, 0);
        each.schedule();
        each.schedule();
        QCOMPARE(runs, 2);
        // A pending step moves to the clock of a new interval.
        each.setInterval(40);
        each.schedule();
        QCOMPARE(runs, 2);
        QVERIFY(FrameClock::of(40)->running());
        FrameClock::of(40)->tick();
        QCOMPARE(runs, 3);
    }
};

QTEST_MAIN(TestFrameClock)
#include "tst_frame_clock.moc"
