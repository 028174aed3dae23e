// The heights of a long message's blocks and the window of blocks near the
// view: tops and the total against a plain sum through appends, measures and
// cuts at the end; a held block's top; the window's rows as the view moves and
// the message grows and shrinks, its tops following the heights, and what is in
// view staying put as the blocks around it report their heights.
#include "ui/chat/block_heights.h"
#include "ui/chat/message_blocks_model.h"
#include "ui/chat/message_blocks_window.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <vector>

namespace {

// Tops and total from the heights one by one.
struct Plain {
    std::vector<double> height;   // -1: not measured
    double spacing = 0;
    double estimate() const
    {
        double sum = 0;
        int n = 0;
        for (double h : height) {
            if (h >= 0) {
                sum += h;
                ++n;
            }
        }
        return n ? sum / n : BlockHeights::kFirstEstimate;
    }
    double top(int row) const
    {
        double y = 0;
        for (int i = 0; i < row; ++i)
            y += (height[i] >= 0 ? height[i] : estimate()) + spacing;
        return y;
    }
};

QString paragraphs(int count)
{
    QString text;
    for (int n = 0; n < count; ++n)
        text += QStringLiteral("段落 %1\n\n").arg(n);
    return text;
}

}  // namespace

class TestBlockHeights : public QObject {
    Q_OBJECT

private slots:
    void heightsMatchAPlainSum()
    {
        QRandomGenerator random(47);
        BlockHeights h;
        Plain plain;
        h.setSpacing(12);
        plain.spacing = 12;
        QCOMPARE(h.total(), 0.0);
        QCOMPARE(h.rowAt(100), -1);
        for (int step = 0; step < 3000; ++step) {
            const int what = random.bounded(10);
            if (what < 4 || h.size() == 0) {
                h.append();
                plain.height.push_back(-1);
            } else if (what < 9) {
                const int row = random.bounded(h.size());
                const double height = random.bounded(200);
                h.setMeasured(row, height);
                plain.height[row] = height;
            } else {
                const int keep = random.bounded(h.size() + 1);
                h.truncate(keep);
                plain.height.resize(keep);
            }
            if (h.size() == 0)
                continue;
            QCOMPARE(h.size(), int(plain.height.size()));
            const int row = random.bounded(h.size());
            QVERIFY(qAbs(h.top(row) - plain.top(row)) < 1e-6);
            const double total = plain.top(h.size() - 1) + (plain.height.back() >= 0 ? plain.height.back() : plain.estimate());
            QVERIFY(qAbs(h.total() - total) < 1e-6);
            // The row at a point is the one whose span holds it.
            const double y = random.bounded(int(total) + 1);
            const int at = h.rowAt(y);
            QVERIFY(h.top(at) <= y || at == 0);
            QVERIFY(at == h.size() - 1 || h.top(at + 1) > y);
        }
    }

    void windowFollowsTheViewAndTheBlocks()
    {
        MessageBlocksModel blocks;
        blocks.setSpacing(10);
        blocks.setText(paragraphs(1000));
        QCOMPARE(blocks.count(), 1000);
        for (int row = 0; row < blocks.count(); ++row)
            blocks.setMeasuredHeight(row, 30);   // 40 a block with its spacing
        QCOMPARE(blocks.contentHeight(), 1000 * 40.0 - 10);

        MessageBlocksWindow window;
        window.setMargin(100);
        window.setBlocks(&blocks);
        window.setViewTop(4000);
        window.setViewHeight(400);
        window.update();
        QCOMPARE(window.first(), 97);
        QCOMPARE(window.count(), 112 - 97 + 1);
        const QHash<int, QByteArray> roles = window.roleNames();
        const int top = roles.key("blockTop");
        const int blockRow = roles.key("blockRow");
        const int html = roles.key("html");
        QCOMPARE(window.data(window.index(0), blockRow).toInt(), 97);
        QCOMPARE(window.data(window.index(0), top).toReal(), 97 * 40.0);
        QVERIFY(window.data(window.index(0), html).toString().contains("段落 97"));

        // A move keeps the rows that stay: rows go at the top, come at the end.
        QSignalSpy removed(&window, &QAbstractItemModel::rowsRemoved);
        QSignalSpy inserted(&window, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&window, &QAbstractItemModel::modelReset);
        window.setViewTop(4200);
        window.update();
        QCOMPARE(window.first(), 102);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(inserted.count(), 1);

        // A block above grows: the tops below it move, nothing is made again.
        QSignalSpy changed(&window, &QAbstractItemModel::dataChanged);
        blocks.setMeasuredHeight(50, 230);
        window.update();
        QCOMPARE(reset.count(), 0);
        QVERIFY(changed.count() >= 1);
        const int firstRow = window.data(window.index(0), blockRow).toInt();
        QVERIFY(firstRow > 50);
        QCOMPARE(window.data(window.index(0), top).toReal(), firstRow * 40.0 + 200);

        // At the end: the window reaches the last block, and follows the
        // message as it shrinks and grows at its end.
        window.setViewTop(blocks.contentHeight() - 400);
        window.update();
        QCOMPARE(window.first() + window.count(), 1000);
        blocks.setText(paragraphs(990));
        QCOMPARE(window.first() + window.count() <= 990, true);
        window.update();
        QCOMPARE(window.first() + window.count(), 990);
        blocks.setText(paragraphs(995));
        window.setViewTop(blocks.contentHeight() - 400);
        window.update();
        QCOMPARE(window.first() + window.count(), 995);
        QVERIFY(window.data(window.index(window.count() - 1), html).toString().contains("段落 994"));
    }

    // The list jumps (to the end, back to the top, and follows an end that
    // moves as the blocks reached report heights other than the estimate):
    // each jump is brought at once, and every window it makes covers the
    // view and its margins only, never the blocks between where the view
    // was and where it went.
    void aJumpMakesTheItemsOfOneView_data()
    {
        QTest::addColumn<double>("measuredAtTheEnd");   // the height the blocks reached report
        QTest::newRow("as estimated") << 30.0;
        QTest::newRow("taller") << 90.0;
        QTest::newRow("shorter") << 12.0;
    }
    void aJumpMakesTheItemsOfOneView()
    {
        QFETCH(double, measuredAtTheEnd);
        MessageBlocksModel blocks;
        blocks.setSpacing(10);
        blocks.setText(paragraphs(3000));
        QCOMPARE(blocks.count(), 3000);
        MessageBlocksWindow window;
        window.setMargin(100);
        window.setBlocks(&blocks);
        window.setViewTop(0);
        window.setViewHeight(400);
        window.update();
        // The items of the window report their heights, as MessageBlocks' do.
        const auto measure = [&](double height) {
            for (int i = 0; i < window.count(); ++i)
                blocks.setMeasuredHeight(window.first() + i, height);
        };
        measure(30);
        window.update();
        // Rows of the view and its margins, at the smallest height a block has.
        const int oneView = int((400 + 2 * 100) / (qMin(30.0, measuredAtTheEnd) + 10)) + 2;
        int widest = window.count();
        int made = 0;
        connect(&window, &QAbstractItemModel::rowsInserted, &window, [&](const QModelIndex&, int from, int to) {
            made += to - from + 1;
            widest = qMax(widest, window.count());
        });
        QVERIFY(window.count() <= oneView);

        // To the end: the window comes at once, without update().
        window.setViewTop(blocks.contentHeight() - 400);
        QCOMPARE(window.first() + window.count(), 3000);
        // The end moves as the blocks there report their heights; the view follows it.
        for (int step = 0; step < 4; ++step) {
            measure(measuredAtTheEnd);
            window.setViewTop(blocks.contentHeight() - 400);
            window.update();
            QCOMPARE(window.first() + window.count(), 3000);
        }
        // Back to the top.
        window.setViewTop(0);
        QCOMPARE(window.first(), 0);
        QVERIFY2(widest <= oneView, qPrintable(QStringLiteral("a window of %1 rows (one view: %2)").arg(widest).arg(oneView)));
        QVERIFY2(made <= 7 * oneView, qPrintable(QStringLiteral("%1 rows made (one view: %2)").arg(made).arg(oneView)));
    }

    // A held block keeps its top while blocks above it are measured, however
    // their heights differ from the estimate, as long as unmeasured blocks
    // above are left to take the difference; with none left (or measured
    // blocks taller than the held top) its top is the plain sum again.
    void aHeldBlockKeepsItsTop_data()
    {
        QTest::addColumn<double>("even");   // the height the rows above report, by parity
        QTest::addColumn<double>("odd");
        QTest::newRow("as estimated") << 30.0 << 30.0;
        QTest::newRow("taller") << 75.0 << 75.0;
        QTest::newRow("shorter") << 6.0 << 6.0;
        QTest::newRow("mixed") << 4.0 << 90.0;
    }
    void aHeldBlockKeepsItsTop()
    {
        QFETCH(double, even);
        QFETCH(double, odd);
        BlockHeights h;
        Plain plain;
        h.setSpacing(10);
        plain.spacing = 10;
        for (int row = 0; row < 1000; ++row) {
            h.append();
            plain.height.push_back(row >= 900 ? 30 : -1);
            if (row >= 900)
                h.setMeasured(row, 30);
        }
        h.hold(950);
        QCOMPARE(h.held(), 950);
        // Holding moves nothing.
        QVERIFY(qAbs(h.top(950) - plain.top(950)) < 1e-6);
        const double heldTop = h.top(950);
        const double lastTop = h.top(999);
        const double total = h.total();
        for (int row = 899; row >= 800; --row) {
            h.setMeasured(row, row % 2 ? odd : even);
            QVERIFY2(qAbs(h.top(950) - heldTop) < 1e-6, qPrintable(QStringLiteral("row %1 measured").arg(row)));
            QVERIFY(qAbs(h.top(999) - lastTop) < 1e-6);
            QVERIFY(qAbs(h.total() - total) < 1e-6);
            QCOMPARE(h.rowAt(heldTop + 1), 950);
        }
        // The measured blocks stand against the held one, the unmeasured
        // ones above them share what is left.
        QVERIFY(qAbs(h.top(800) - (heldTop - 150 * 10 - 50 * (even + odd) - 50 * 30)) < 1e-6);
        QVERIFY(h.estimateAbove() >= 0);
        QVERIFY(qAbs(h.top(800) - (800 * (h.estimateAbove() + 10))) < 1e-6);
        // Blocks below the held one still count at the mean.
        h.append();
        QVERIFY(qAbs(h.total() - (total + 10 + h.estimate())) < 1e-6);
        // The last unmeasured blocks above: the top is the sum of the heights.
        for (int row = 0; row < 800; ++row) {
            h.setMeasured(row, 30);
            plain.height[row] = 30;
        }
        for (int row = 800; row < 900; ++row)
            plain.height[row] = row % 2 ? odd : even;
        QVERIFY(qAbs(h.top(950) - plain.top(950)) < 1e-6);

        // Measured blocks above taller than the held top: it moves down.
        BlockHeights tall;
        for (int row = 0; row < 100; ++row)
            tall.append();
        tall.setMeasured(50, 20);
        tall.hold(60);
        const double before = tall.top(60);
        tall.setMeasured(59, before + 500);
        QCOMPARE(tall.estimateAbove(), 0.0);
        QVERIFY(qAbs(tall.top(60) - (before + 500 + 20)) < 1e-6);
        // Letting go: every unmeasured block counts at the mean again.
        tall.hold(-1);
        QCOMPARE(tall.held(), -1);
        QVERIFY(qAbs(tall.top(60) - (58 * tall.estimate() + 20 + before + 500)) < 1e-6);
        // A cut above the held block lets go of it.
        tall.hold(80);
        tall.truncate(70);
        QCOMPARE(tall.held(), -1);
    }

    // Holding another block moves no top at or below the blocks held, old
    // and new: the unmeasured blocks between a held block and a block above
    // it held next keep what they counted at, however the estimates above
    // and below differ, until they are measured. And a held top that moved
    // (blocks above it measured taller than it) is held where it went:
    // measuring them smaller again does not bring it back.
    void holdingMovesNoTopInView_data()
    {
        QTest::addColumn<int>("next");   // the block held after the first
        QTest::newRow("above, past unmeasured blocks") << 700;
        QTest::newRow("above, past measured blocks") << 850;
        QTest::newRow("above, at the body's start") << 0;
        QTest::newRow("below") << 980;
    }
    void holdingMovesNoTopInView()
    {
        QFETCH(int, next);
        BlockHeights h;
        h.setSpacing(10);
        for (int row = 0; row < 1000; ++row) {
            h.append();
            if (row >= 900)
                h.setMeasured(row, 30);
        }
        h.hold(950);
        // Taller than the mean above the held block: the unmeasured ones
        // above count at less than the mean below it.
        for (int row = 800; row < 900; ++row)
            h.setMeasured(row, 90);
        QVERIFY(h.estimateAbove() < h.estimate() - 1);
        std::vector<double> tops;
        for (int row = 0; row < h.size(); ++row)
            tops.push_back(h.top(row));
        const double total = h.total();
        h.hold(next);
        QCOMPARE(h.held(), next);
        for (int row = qMin(next, 950); row < h.size(); ++row)
            QVERIFY2(qAbs(h.top(row) - tops[row]) < 1e-6,
                     qPrintable(QStringLiteral("block %1 moved from %2 to %3").arg(row).arg(tops[row]).arg(h.top(row))));
        QVERIFY(qAbs(h.total() - total) < 1e-6);
        // Blocks above the new held one measured: what is at or below it stays.
        const double heldTop = h.top(next);
        for (int row = next - 1; row >= qMax(0, next - 40); --row)
            h.setMeasured(row, 5 + row % 70);
        QVERIFY(qAbs(h.top(next) - heldTop) < 1e-6 || next < 40);
        // The blocks between measured at last count at what they report.
        for (int row = 0; row < h.size(); ++row)
            h.setMeasured(row, 25);
        QVERIFY(qAbs(h.top(999) - 999 * 35.0) < 1e-6);
        h.hold(-1);
        QVERIFY(qAbs(h.top(999) - 999 * 35.0) < 1e-6);
    }
    void aMovedHeldTopIsHeldWhereItWent()
    {
        BlockHeights h;
        for (int row = 0; row < 100; ++row)
            h.append();
        h.setMeasured(50, 20);
        h.hold(60);
        const double before = h.top(60);
        h.setMeasured(59, before + 500);
        const double moved = h.top(60);
        QVERIFY(qAbs(moved - (before + 520)) < 1e-6);
        // Smaller again, and another block above: the held top stays.
        h.setMeasured(59, 10);
        QVERIFY2(qAbs(h.top(60) - moved) < 1e-6, qPrintable(QStringLiteral("back from %1 to %2").arg(moved).arg(h.top(60))));
        h.setMeasured(50, 4);
        QVERIFY(qAbs(h.top(60) - moved) < 1e-6);
        // With no unmeasured block above left, the top follows the heights
        // and is held there too.
        for (int row = 0; row < 60; ++row)
            h.setMeasured(row, 30);
        const double sum = h.top(60);
        QVERIFY(qAbs(sum - 60 * 30.0) < 1e-6);
        h.setMeasured(70, 400);
        QVERIFY(qAbs(h.top(60) - sum) < 1e-6);
    }

    // The view moved up past blocks that have no height yet (a window
    // without margins, the blocks above the view measured taller than the
    // mean): the tops the window shows stay as they are at its next update,
    // before and after the new blocks report their heights.
    void aViewMovedUpKeepsTheTopsItShows()
    {
        MessageBlocksModel blocks;
        blocks.setSpacing(10);
        blocks.setText(paragraphs(2000));
        MessageBlocksWindow window;
        window.setMargin(0);
        window.setBlocks(&blocks);
        window.setViewHeight(300);
        const QHash<int, QByteArray> roles = window.roleNames();
        const int topRole = roles.key("blockTop");
        const auto measure = [&](double height) {
            for (int i = 0; i < window.count(); ++i)
                blocks.setMeasuredHeight(window.first() + i, height);
        };
        for (int i = 0; i < 4; ++i) {
            window.setViewTop(blocks.contentHeight() - 300);
            window.update();
            measure(30);
        }
        window.update();
        const auto tops = [&] {
            QHash<int, qreal> out;
            for (int i = 0; i < window.count(); ++i)
                out.insert(window.first() + i, window.data(window.index(i), topRole).toReal());
            return out;
        };
        for (int step = 0; step < 20; ++step) {
            // Taller than the mean: the blocks above count at less than it.
            measure(step % 2 ? 90 : 70);
            window.update();
            window.setViewTop(window.viewTop() - 150);
            window.update();
            const QHash<int, qreal> shown = tops();
            window.update();
            QCOMPARE(tops(), shown);
        }
    }

    // Scrolling a long message up from its end, a screen's worth of pixels
    // at a time, its blocks' items reporting heights other than the mean: the
    // blocks in view stay where they were (none jumps by what the estimate of
    // the thousands of blocks above moved), the body keeps its height, and
    // each step makes only the rows that came into the window, moving only
    // their tops.
    void scrollingUpKeepsWhatIsInView()
    {
        MessageBlocksModel blocks;
        blocks.setSpacing(10);
        blocks.setText(paragraphs(20000));
        QCOMPARE(blocks.count(), 20000);
        MessageBlocksWindow window;
        window.setMargin(800);
        window.setBlocks(&blocks);
        window.setViewHeight(600);
        const QHash<int, QByteArray> roles = window.roleNames();
        const int topRole = roles.key("blockTop");
        // Heights of 20 to 69 pixels, as the items report them.
        const auto measure = [&] {
            for (int i = 0; i < window.count(); ++i) {
                const int row = window.first() + i;
                blocks.setMeasuredHeight(row, 20 + (row * 37) % 50);
            }
        };
        // At the end, as the list opens: it follows the end until it stays.
        for (int i = 0; i < 5; ++i) {
            window.setViewTop(blocks.contentHeight() - 600);
            window.update();
            measure();
        }
        window.update();
        QCOMPARE(window.first() + window.count(), 20000);

        QSignalSpy reset(&window, &QAbstractItemModel::modelReset);
        int made = 0;
        int moved = 0;
        connect(&window, &QAbstractItemModel::rowsInserted, &window,
                [&](const QModelIndex&, int from, int to) { made += to - from + 1; });
        connect(&window, &QAbstractItemModel::dataChanged, &window,
                [&](const QModelIndex& from, const QModelIndex& to) { moved += to.row() - from.row() + 1; });
        for (int step = 0; step < 300; ++step) {
            window.setViewTop(window.viewTop() - 64);
            made = 0;
            moved = 0;
            window.update();
            // The rows in view, where they are before the new ones report.
            QHash<int, qreal> inView;
            for (int i = 0; i < window.count(); ++i) {
                const qreal top = window.data(window.index(i), topRole).toReal();
                if (top < window.viewTop() + 600 && top + 70 > window.viewTop())
                    inView.insert(window.first() + i, top);
            }
            QVERIFY(!inView.isEmpty());
            const qreal height = blocks.contentHeight();
            measure();
            window.update();
            for (auto it = inView.cbegin(); it != inView.cend(); ++it) {
                QVERIFY2(it.key() >= window.first() && it.key() < window.first() + window.count(),
                         qPrintable(QStringLiteral("step %1: block %2 left the window").arg(step).arg(it.key())));
                const qreal now = window.data(window.index(it.key() - window.first()), topRole).toReal();
                QVERIFY2(qAbs(now - it.value()) < 1e-6,
                         qPrintable(QStringLiteral("step %1: block %2 moved from %3 to %4")
                                        .arg(step).arg(it.key()).arg(it.value()).arg(now)));
            }
            QCOMPARE(blocks.contentHeight(), height);
            QCOMPARE(reset.count(), 0);
            QVERIFY2(made <= 6, qPrintable(QStringLiteral("step %1: %2 rows made").arg(step).arg(made)));
            QVERIFY2(moved <= made, qPrintable(QStringLiteral("step %1: %2 tops moved, %3 rows made").arg(step).arg(moved).arg(made)));
        }
    }
};

QTEST_MAIN(TestBlockHeights)
#include "tst_block_heights.moc"
