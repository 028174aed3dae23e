#include "ui/chat/block_heights.h"

#include <algorithm>

namespace {
int lowbit(int i)
{
    return i & -i;
}
}  // namespace

void BlockHeights::setSpacing(double spacing)
{
    m_spacing = spacing;
    m_held = -1;
}

void BlockHeights::append()
{
    m_height.push_back(-1);
    // The node of the new row covers the rows (n - lowbit(n), n]: all of them
    // are unmeasured at n itself, the rest are prefix sums already kept.
    const int n = size();
    m_sum.resize(n + 1);
    m_count.resize(n + 1);
    const int from = n - lowbit(n);
    m_sum[n] = measuredSum(n - 1) - measuredSum(from);
    m_count[n] = measuredCount(n - 1) - measuredCount(from);
}

void BlockHeights::truncate(int count)
{
    if (count >= size())
        return;
    // A node covers only rows at or above its own, so the first ones stay right.
    m_height.resize(count);
    m_sum.resize(count + 1);
    m_count.resize(count + 1);
    if (m_held >= count)
        m_held = -1;
}

bool BlockHeights::setMeasured(int row, double height)
{
    if (row < 0 || row >= size() || height < 0 || m_height[row] == height)
        return false;
    const bool was = measured(row);
    add(row, height - (was ? m_height[row] : 0.0), was ? 0 : 1);
    m_height[row] = height;
    if (row < m_held)
        keepHeldTop();
    return true;
}

void BlockHeights::add(int row, double height, int measured)
{
    for (int i = row + 1; i < static_cast<int>(m_sum.size()); i += lowbit(i)) {
        m_sum[i] += height;
        m_count[i] += measured;
    }
}

double BlockHeights::measuredSum(int count) const
{
    double s = 0;
    for (int i = count; i > 0; i -= lowbit(i))
        s += m_sum[i];
    return s;
}

int BlockHeights::measuredCount(int count) const
{
    int c = 0;
    for (int i = count; i > 0; i -= lowbit(i))
        c += m_count[i];
    return c;
}

double BlockHeights::estimate() const
{
    const int n = measuredCount(size());
    return n > 0 ? measuredSum(size()) / n : kFirstEstimate;
}

double BlockHeights::unmeasuredSum(int count) const
{
    const int unmeasured = count - measuredCount(count);
    if (m_held < 0 || unmeasured == 0)
        return unmeasured * estimate();
    const int above = std::min(count, m_held);
    const int unmeasuredAbove = above - measuredCount(above);
    return unmeasuredAbove * m_above + (unmeasured - unmeasuredAbove) * estimate();
}

void BlockHeights::hold(int row)
{
    if (row < 0 || row >= size()) {
        m_held = -1;
        return;
    }
    m_heldTop = top(row);
    m_held = row;
    keepHeldTop();
}

void BlockHeights::keepHeldTop()
{
    // The unmeasured rows above share what the measured ones leave of the
    // held top; with none left, or with measured rows taller than it, the
    // top moves down.
    const int unmeasured = m_held - measuredCount(m_held);
    if (unmeasured == 0)
        return;
    m_above = std::max(0.0, (m_heldTop - measuredSum(m_held) - m_held * m_spacing) / unmeasured);
}

double BlockHeights::height(int row) const
{
    if (measured(row))
        return m_height[row];
    return row < m_held ? m_above : estimate();
}

double BlockHeights::top(int row) const
{
    return measuredSum(row) + unmeasuredSum(row) + row * m_spacing;
}

double BlockHeights::total() const
{
    const int n = size();
    return n == 0 ? 0.0 : measuredSum(n) + unmeasuredSum(n) + (n - 1) * m_spacing;
}

int BlockHeights::rowAt(double y) const
{
    // The last row whose top is at or above y.
    int lo = 0;
    int hi = size() - 1;
    if (hi < 0)
        return -1;
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (top(mid) <= y)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}
