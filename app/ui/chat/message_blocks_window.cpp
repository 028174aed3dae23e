#include "ui/chat/message_blocks_window.h"

#include <QTimer>

#include <cmath>

MessageBlocksWindow::MessageBlocksWindow(QObject* parent) : QAbstractListModel(parent) {}

void MessageBlocksWindow::setBlocks(MessageBlocksModel* blocks)
{
    if (blocks == m_blocks)
        return;
    if (m_blocks)
        disconnect(m_blocks, nullptr, this, nullptr);
    clear();
    m_blocks = blocks;
    if (blocks) {
        connect(blocks, &MessageBlocksModel::heightsChanged, this, &MessageBlocksWindow::schedule);
        connect(blocks, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                    const int a = qMax(from.row(), m_first);
                    const int b = qMin(to.row(), last());
                    if (a <= b)
                        emit dataChanged(index(a - m_first), index(b - m_first), roles);
                });
        // The block model adds and removes rows at its end; rows that go
        // take their window rows with them at once (their data is gone).
        connect(blocks, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex&, int from, int to) {
            if (count() == 0 || from > last())
                return;
            if (to >= m_blocks->rowCount() - 1 && from > m_first) {
                beginRemoveRows({}, from - m_first, count() - 1);
                m_removingFrom = from;
            } else {
                beginResetModel();
                m_resetting = true;
            }
        });
        connect(blocks, &QAbstractItemModel::rowsRemoved, this, [this] {
            if (m_removingFrom >= 0) {
                m_tops.resize(m_removingFrom - m_first);
                m_removingFrom = -1;
                endRemoveRows();
                emit windowChanged();
            } else if (m_resetting) {
                m_tops.clear();
                m_first = 0;
                m_resetting = false;
                endResetModel();
                emit windowChanged();
            }
            schedule();
        });
        connect(blocks, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int from) {
            // Rows above the window's end move the rows it has.
            if (count() > 0 && from <= last())
                clear();
            schedule();
        });
        connect(blocks, &QAbstractItemModel::modelReset, this, [this] {
            clear();
            schedule();
        });
    }
    schedule();
    emit blocksChanged();
}

void MessageBlocksWindow::setViewTop(qreal y)
{
    if (y == m_viewTop)
        return;
    m_viewTop = y;
    viewMoved();
    emit viewChanged();
}

void MessageBlocksWindow::setViewHeight(qreal height)
{
    if (height == m_viewHeight)
        return;
    m_viewHeight = height;
    viewMoved();
    emit viewChanged();
}

void MessageBlocksWindow::viewMoved()
{
    // A view that left the blocks with items (a jump, or the list following
    // a streaming reply's end, which grows by more than a screen a frame
    // when its words come fast) is brought its blocks at once, before the
    // frame is drawn: a window a turn of the event loop late would show an
    // empty part of the body in every frame while the list follows the end.
    if (m_blocks && count() > 0 && std::isfinite(m_viewTop) && std::isfinite(m_viewHeight)) {
        const BlockHeights& heights = m_blocks->heights();
        const qreal from = heights.top(m_first);
        const qreal to = heights.top(last()) + heights.height(last());
        if (viewBottom() < from || m_viewTop > to) {
            update();
            return;
        }
    }
    schedule();
}

void MessageBlocksWindow::setMargin(qreal margin)
{
    if (margin == m_margin)
        return;
    m_margin = margin;
    schedule();
    emit viewChanged();
}

void MessageBlocksWindow::schedule()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        if (m_scheduled)
            update();
    });
}

void MessageBlocksWindow::clear()
{
    if (count() == 0)
        return;
    beginResetModel();
    m_tops.clear();
    m_first = 0;
    endResetModel();
    emit windowChanged();
}

void MessageBlocksWindow::update()
{
    m_scheduled = false;
    const int n = m_blocks ? m_blocks->rowCount() : 0;
    if (n == 0 || !std::isfinite(m_viewTop) || !std::isfinite(m_viewHeight)) {
        if (m_blocks)
            m_blocks->holdBlock(-1);
        clear();
        return;
    }
    const BlockHeights& heights = m_blocks->heights();
    const int first = heights.rowAt(m_viewTop - m_margin);
    const int lastRow = heights.rowAt(viewBottom() + m_margin);
    const bool moved = first != m_first || lastRow != last();
    if (count() > 0 && (first > last() || lastRow < m_first))
        clear();
    if (count() == 0) {
        beginInsertRows({}, 0, lastRow - first);
        m_first = first;
        for (int row = first; row <= lastRow; ++row)
            m_tops << heights.top(row);
        endInsertRows();
        holdView();
        emit windowChanged();
        return;
    }
    // The rows that stay keep their items: the window changes at its ends.
    if (lastRow < last()) {
        beginRemoveRows({}, lastRow - m_first + 1, count() - 1);
        m_tops.resize(lastRow - m_first + 1);
        endRemoveRows();
    }
    if (first > m_first) {
        beginRemoveRows({}, 0, first - m_first - 1);
        m_tops.remove(0, first - m_first);
        m_first = first;
        endRemoveRows();
    }
    if (first < m_first) {
        QList<qreal> above;
        for (int row = first; row < m_first; ++row)
            above << heights.top(row);
        beginInsertRows({}, 0, m_first - first - 1);
        m_tops = above + m_tops;
        m_first = first;
        endInsertRows();
    }
    if (lastRow > last()) {
        const int from = count();
        beginInsertRows({}, from, from + lastRow - last() - 1);
        for (int row = last() + 1; row <= lastRow; ++row)
            m_tops << heights.top(row);
        endInsertRows();
    }
    // The tops that moved (not by what adding the heights in another order
    // leaves).
    int changedFrom = -1;
    int changedTo = -1;
    for (int i = 0; i < count(); ++i) {
        const qreal top = heights.top(m_first + i);
        if (std::abs(top - m_tops[i]) > 1e-6) {
            m_tops[i] = top;
            if (changedFrom < 0)
                changedFrom = i;
            changedTo = i;
        }
    }
    if (changedFrom >= 0)
        emit dataChanged(index(changedFrom), index(changedTo), {MessageBlocksModel::TopRole});
    holdView();
    if (moved)
        emit windowChanged();
}

void MessageBlocksWindow::holdView()
{
    // The block at the view's top stays where it is while the blocks made
    // around it report heights other than the estimate: a block measured
    // above it changes what the unmeasured ones above count at, so neither
    // the part in view nor the window's rows move.
    m_blocks->holdBlock(m_blocks->heights().rowAt(m_viewTop));
}

int MessageBlocksWindow::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant MessageBlocksWindow::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count() || !m_blocks)
        return {};
    switch (role) {
    case MessageBlocksModel::BlockRowRole: return m_first + index.row();
    case MessageBlocksModel::TopRole: return m_tops[index.row()];
    default: return m_blocks->data(m_blocks->index(m_first + index.row()), role);
    }
}

QHash<int, QByteArray> MessageBlocksWindow::roleNames() const
{
    return m_blocks ? m_blocks->roleNames() : QHash<int, QByteArray>();
}
