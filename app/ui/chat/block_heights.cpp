#include "ui/chat/block_heights.h"

#include <algorithm>

namespace {
int lowbit(int i)
{
    return i & -i;
}
}  // namespace

void BlockHeights::Tree::add(int row, double height, int rows)
{
    for (int i = row + 1; i < static_cast<int>(sum.size()); i += lowbit(i)) {
        sum[i] += height;
        count[i] += rows;
    }
}

double BlockHeights::Tree::sumOf(int rows) const
{
    double s = 0;
    for (int i = rows; i > 0; i -= lowbit(i))
        s += sum[i];
    return s;
}

int BlockHeights::Tree::countOf(int rows) const
{
    int c = 0;
    for (int i = rows; i > 0; i -= lowbit(i))
        c += count[i];
    return c;
}

void BlockHeights::Tree::grow()
{
    // The node of the new row covers the rows (n - lowbit(n), n]: the new
    // one adds nothing, the rest are prefix sums already kept.
    const int n = std::max(1, static_cast<int>(sum.size()));
    resize(n);
    const int from = n - lowbit(n);
    sum[n] = sumOf(n - 1) - sumOf(from);
    count[n] = countOf(n - 1) - countOf(from);
}

void BlockHeights::setSpacing(double spacing)
{
    m_spacing = spacing;
    hold(-1);
}

void BlockHeights::append()
{
    m_height.push_back(-1);
    m_pin.push_back(-1);
    m_measured.grow();
    m_pinned.grow();
}

void BlockHeights::truncate(int count)
{
    if (count >= size())
        return;
    // A node covers only rows at or above its own, so the first ones stay right.
    for (int row = count; row < size() && m_pins > 0; ++row)
        m_pins -= m_pin[row] >= 0 ? 1 : 0;
    m_height.resize(count);
    m_pin.resize(count);
    m_measured.resize(count);
    m_pinned.resize(count);
    if (m_held >= count)
        hold(-1);
}

bool BlockHeights::setMeasured(int row, double height)
{
    if (row < 0 || row >= size() || height < 0 || m_height[row] == height)
        return false;
    const bool was = measured(row);
    unpin(row);
    m_measured.add(row, height - (was ? m_height[row] : 0.0), was ? 0 : 1);
    m_height[row] = height;
    if (row < m_held)
        keepHeldTop();
    return true;
}

void BlockHeights::unpin(int row)
{
    if (m_pin[row] < 0)
        return;
    m_pinned.add(row, -m_pin[row], -1);
    m_pin[row] = -1;
    --m_pins;
}

void BlockHeights::releasePins()
{
    if (m_pins == 0)
        return;
    std::fill(m_pin.begin(), m_pin.end(), -1.0);
    std::fill(m_pinned.sum.begin(), m_pinned.sum.end(), 0.0);
    std::fill(m_pinned.count.begin(), m_pinned.count.end(), 0);
    m_pins = 0;
}

double BlockHeights::estimate() const
{
    const int n = m_measured.countOf(size());
    return n > 0 ? m_measured.sumOf(size()) / n : kFirstEstimate;
}

int BlockHeights::freeRows(int count) const
{
    return count - m_measured.countOf(count) - m_pinned.countOf(count);
}

double BlockHeights::estimatedSum(int count) const
{
    const int free = freeRows(count);
    const double pinned = m_pins > 0 ? m_pinned.sumOf(count) : 0.0;
    if (m_held < 0 || free == 0)
        return pinned + free * estimate();
    const int freeAbove = freeRows(std::min(count, m_held));
    return pinned + freeAbove * m_above + (free - freeAbove) * estimate();
}

void BlockHeights::hold(int row)
{
    if (row < 0 || row >= size()) {
        m_held = -1;
        releasePins();
        return;
    }
    const double heldTop = top(row);
    if (m_held >= 0 && row < m_held) {
        // The unmeasured blocks from the new held one to the old keep what
        // they count at now, above the old one's top.
        for (int r = row; r < m_held; ++r) {
            if (!measured(r) && m_pin[r] < 0) {
                m_pin[r] = m_above;
                m_pinned.add(r, m_above, 1);
                ++m_pins;
            }
        }
    } else if (m_held >= 0) {
        // Blocks above the held one may take what is measured above it.
        for (int r = m_held; r < row && m_pins > 0; ++r)
            unpin(r);
    }
    m_heldTop = heldTop;
    m_held = row;
    keepHeldTop();
}

void BlockHeights::keepHeldTop()
{
    // The free rows above share what the measured and pinned ones leave of
    // the held top; with none left, or with those rows taller than it, the
    // top moves down, and is held where it went.
    const int free = freeRows(m_held);
    if (free > 0) {
        const double left = m_heldTop - m_measured.sumOf(m_held) - (m_pins > 0 ? m_pinned.sumOf(m_held) : 0.0) - m_held * m_spacing;
        m_above = std::max(0.0, left / free);
        if (left >= 0)
            return;
    }
    m_heldTop = top(m_held);
}

double BlockHeights::height(int row) const
{
    if (measured(row))
        return m_height[row];
    if (m_pin[row] >= 0)
        return m_pin[row];
    return row < m_held ? m_above : estimate();
}

double BlockHeights::top(int row) const
{
    return m_measured.sumOf(row) + estimatedSum(row) + row * m_spacing;
}

double BlockHeights::total() const
{
    const int n = size();
    return n == 0 ? 0.0 : m_measured.sumOf(n) + estimatedSum(n) + (n - 1) * m_spacing;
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
