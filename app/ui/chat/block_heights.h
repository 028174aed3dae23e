// The heights of a message's blocks, for a body that has items only for the
// blocks near the view: a block's measured height once its item reported it,
// else an estimate (the mean of the measured ones), and from them each
// block's top and the body's whole height.
//
//     BlockHeights h;   h.append(); h.append();   h.setMeasured(0, 40);
//     h.top(1) == 40 + spacing;   h.rowAt(y) == the block at y
//
// A block can be held where it is (the one at the top of the view): blocks
// above it that are measured then change the estimate of the unmeasured
// blocks above it, not its top, so what is in view stays put while the
// blocks around it get their items. Without unmeasured blocks above it to
// take the change (near the body's start), or with measured blocks above
// taller than its top, its top moves after all, and is held where it went.
// Holding another block moves no top at or below either of them: the
// unmeasured blocks between a held block and a block above it held next
// keep the height they counted at (they are pinned) until they are measured.
//
//     h.hold(row);   h.setMeasured(row - 3, 90);   h.top(row) is as it was
//
// Sums over the measured heights and over which rows are measured (and over
// the pinned ones) are kept in Fenwick trees, so that a measure, a block
// added or removed at the end and a block's top each cost log n, however many
// blocks there are; holding a block above the held one costs log n for each
// unmeasured block between them.
#pragma once

#include "app_export.h"

#include <vector>

class TESSALY_APP_EXPORT BlockHeights {
public:
    // The height of a block never measured while none is (a line of text).
    static constexpr double kFirstEstimate = 24.0;

    int size() const { return static_cast<int>(m_height.size()); }
    // Lets go of the held block.
    void setSpacing(double spacing);
    double spacing() const { return m_spacing; }

    // A block at the end, not measured yet.
    void append();
    // Keeps the first `count` blocks (and lets go of a held block among the others).
    void truncate(int count);
    // Returns whether the height changed.
    bool setMeasured(int row, double height);
    bool measured(int row) const { return m_height[row] >= 0; }
    double height(int row) const;
    // The mean of the measured heights: what an unmeasured block below the
    // held one (or any, without one) counts at.
    double estimate() const;
    // Where the block starts, blocks above and spacing included.
    double top(int row) const;
    // Where the last block ends (0 without blocks).
    double total() const;
    // The block whose span (its spacing below included) holds y, clamped
    // to the first and the last.
    int rowAt(double y) const;

    // Holds the block's top where it is now (-1: none held, and every
    // unmeasured block counts at the mean again). No top at or below the
    // held blocks, old and new, moves.
    void hold(int row);
    int held() const { return m_held; }
    // What an unmeasured block above the held one counts at.
    double estimateAbove() const { return m_held >= 0 ? m_above : estimate(); }

private:
    // Sums of heights and counts of rows over the first rows, in log n.
    struct Tree {
        std::vector<double> sum;   // 1-based
        std::vector<int> count;
        void resize(int n) { sum.resize(n + 1); count.resize(n + 1); }
        void add(int row, double height, int rows);
        double sumOf(int rows) const;
        int countOf(int rows) const;
        // The node of a new last row.
        void grow();
    };

    // The rows among the first `count` that are neither measured nor
    // pinned, and what all unmeasured ones among them count at.
    int freeRows(int count) const;
    double estimatedSum(int count) const;
    void unpin(int row);
    void releasePins();
    // The estimate above the held row that keeps its top.
    void keepHeldTop();

    std::vector<double> m_height;   // -1: not measured
    std::vector<double> m_pin;      // -1: not pinned
    Tree m_measured;
    Tree m_pinned;
    int m_pins = 0;
    double m_spacing = 0;
    int m_held = -1;
    double m_heldTop = 0;
    double m_above = 0;
};
