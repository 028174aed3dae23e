// The heights of a message's blocks, for a body that has items only for the
// blocks near the view: a block's measured height once its item reported it,
// else an estimate (the mean of the measured ones), and from them each
// block's top and the body's whole height.
//
//     BlockHeights h;   h.append(); h.append();   h.setMeasured(0, 40);
//     h.top(1) == 40 + spacing;   h.rowAt(y) == the block at y
//
// Sums over the measured heights and over which rows are measured are kept in
// Fenwick trees, so that a measure, a block added or removed at the end and a
// block's top each cost log n, however many blocks there are.
#pragma once

#include "app_export.h"

#include <vector>

class TESSALY_APP_EXPORT BlockHeights {
public:
    // The height of a block never measured while none is (a line of text).
    static constexpr double kFirstEstimate = 24.0;

    int size() const { return static_cast<int>(m_height.size()); }
    void setSpacing(double spacing) { m_spacing = spacing; }
    double spacing() const { return m_spacing; }

    // A block at the end, not measured yet.
    void append();
    // Keeps the first `count` blocks.
    void truncate(int count);
    // Returns whether the height changed.
    bool setMeasured(int row, double height);
    bool measured(int row) const { return m_height[row] >= 0; }
    double height(int row) const;
    double estimate() const;
    // Where the block starts, blocks above and spacing included.
    double top(int row) const;
    // Where the last block ends (0 without blocks).
    double total() const;
    // The block whose span (its spacing below included) holds y, clamped
    // to the first and the last.
    int rowAt(double y) const;

private:
    // Sums of the first `count` rows.
    double measuredSum(int count) const;
    int measuredCount(int count) const;
    void add(int row, double height, int measured);

    std::vector<double> m_height;   // -1: not measured
    std::vector<double> m_sum;      // Fenwick tree (1-based) over measured heights
    std::vector<int> m_count;       // Fenwick tree over measured rows
    double m_spacing = 0;
};
