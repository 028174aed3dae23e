// The blocks of a long message that meet the part in view, for the items of
// MessageBlocks.qml: rows of the block model from the one at `viewTop -
// margin` to the one at `viewTop + viewHeight + margin`, with the block
// model's roles; its "blockTop" (where the block starts in the body, from
// MessageBlocksModel's heights) is kept current here.
//
//     MessageBlocksWindow { blocks: blockModel; viewTop: ...; viewHeight: list.height }
//
// As the view moves, rows come and go at the window's ends; rows that stay
// keep their items. A change of heights updates the tops of the rows in the
// window only. The block at the view's top is held where it is
// (BlockHeights::hold): the blocks made above it as the view moves up report
// heights other than the estimate, which would otherwise move every block
// below them by what the estimate of the many unmeasured ones above moved.
// Changes are applied once per turn of the event loop, never
// while an item is being made; only a view that has left the window's
// blocks altogether brings the window at once. The view is its top and its
// height (the list's, which a move does not change), so that a move is one
// change: a view given by its two ends would be seen half moved in between,
// from the old top to the new bottom, and brought the blocks of all that
// lies between at once.
#pragma once

#include "app_export.h"
#include "ui/chat/message_blocks_model.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class TESSALY_APP_EXPORT MessageBlocksWindow : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MessageBlocksModel* blocks READ blocks WRITE setBlocks NOTIFY blocksChanged)
    Q_PROPERTY(qreal viewTop READ viewTop WRITE setViewTop NOTIFY viewChanged)
    Q_PROPERTY(qreal viewHeight READ viewHeight WRITE setViewHeight NOTIFY viewChanged)
    // How far beyond the part in view blocks have items.
    Q_PROPERTY(qreal margin READ margin WRITE setMargin NOTIFY viewChanged)
    Q_PROPERTY(int first READ first NOTIFY windowChanged)
    Q_PROPERTY(int count READ count NOTIFY windowChanged)

public:
    explicit MessageBlocksWindow(QObject* parent = nullptr);

    MessageBlocksModel* blocks() const { return m_blocks; }
    void setBlocks(MessageBlocksModel* blocks);
    qreal viewTop() const { return m_viewTop; }
    void setViewTop(qreal y);
    qreal viewHeight() const { return m_viewHeight; }
    void setViewHeight(qreal height);
    qreal margin() const { return m_margin; }
    void setMargin(qreal margin);
    int first() const { return m_first; }
    int count() const { return static_cast<int>(m_tops.size()); }

    // Brings the window to the view and the heights now (otherwise done
    // once per turn of the event loop).
    Q_INVOKABLE void update();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void blocksChanged();
    void viewChanged();
    void windowChanged();

private:
    void schedule();
    void viewMoved();
    qreal viewBottom() const { return m_viewTop + qMax<qreal>(0, m_viewHeight); }
    void clear();
    void holdView();
    int last() const { return m_first + count() - 1; }

    QPointer<MessageBlocksModel> m_blocks;
    qreal m_viewTop = 0;
    qreal m_viewHeight = 0;
    qreal m_margin = 800;
    int m_first = 0;
    QList<qreal> m_tops;   // per window row
    bool m_scheduled = false;
    // Rows of the block model going: the window's rows from this one on go with them.
    int m_removingFrom = -1;
    bool m_resetting = false;
};
