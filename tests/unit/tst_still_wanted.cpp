#include "core/still_wanted.h"

#include <QtTest>

#include <memory>

class TestStillWanted : public QObject {
    Q_OBJECT
private slots:
    // The answer is wanted only while its owner lives and, with a counter,
    // while no newer request has moved it on; a dead owner's counter is never read.
    void ownerAndCounter()
    {
        auto owner = std::make_unique<QObject>();
        int generation = 4;
        qint64 epoch = 9;
        const StillWanted plain(owner.get());
        const StillWanted byGeneration(owner.get(), generation);
        const StillWanted byEpoch(owner.get(), epoch);
        QVERIFY(plain && byGeneration && byEpoch);
        QCOMPARE(byGeneration.taken(), 4);

        ++generation;
        QVERIFY(plain);
        QVERIFY(!byGeneration);
        QVERIFY(byGeneration.ownerAlive());
        QVERIFY(byEpoch);

        const StillWanted later(owner.get(), generation);
        QVERIFY(later);
        epoch = 10;
        QVERIFY(!byEpoch);

        owner.reset();
        QVERIFY(!plain);
        QVERIFY(!later);
        QVERIFY(!later.ownerAlive());
    }
};

QTEST_GUILESS_MAIN(TestStillWanted)
#include "tst_still_wanted.moc"
