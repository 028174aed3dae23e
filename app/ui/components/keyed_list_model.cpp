/*
 * Serves a list of maps to views and turns each new list into row signals. replace() matches keys
 * from both ends, updates the matching rows through changeRow() and swaps what lies between. Each
 * signal must fit the state of the rows at that moment, so the order of its steps matters.
 */
#include "ui/components/keyed_list_model.h"

KeyedListModel::KeyedListModel(QByteArrayList roles, QByteArray keyRole, QObject* parent)
    : QAbstractListModel(parent), m_roles(std::move(roles)), m_keyRole(QString::fromUtf8(keyRole))
{
}

int KeyedListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant KeyedListModel::data(const QModelIndex& index, int role) const
{
    const int r = index.row();
    // Undoes the numbering of roleNames(): the first role is Qt::UserRole + 1 and gives slot 0.
    const int slot = role - Qt::UserRole - 1;
    if (!index.isValid() || r < 0 || r >= m_rows.size() || slot < 0 || slot >= m_roles.size())
        return {};
    return m_rows.at(r).value(QString::fromUtf8(m_roles.at(slot)));
}

QHash<int, QByteArray> KeyedListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    for (int i = 0; i < m_roles.size(); ++i)
        names.insert(Qt::UserRole + 1 + i, m_roles.at(i));
    return names;
}

QVariant KeyedListModel::value(int row, const QString& role) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    return m_rows.at(row).value(role);
}

void KeyedListModel::changeRow(int row, const QVariantMap& next)
{
    // An equal row sends no signal, so its delegates are left alone.
    if (m_rows.at(row) == next)
        return;
    m_rows[row] = next;
    const QModelIndex at = index(row);
    emit dataChanged(at, at);
}

void KeyedListModel::replace(QList<QVariantMap> rows)
{
    const int oldCount = int(m_rows.size());
    const int newCount = int(rows.size());
    // The unchanged start and end, by key.
    int prefix = 0;
    while (prefix < oldCount && prefix < newCount && keyOf(m_rows.at(prefix)) == keyOf(rows.at(prefix)))
        ++prefix;
    int suffix = 0;
    // The bounds keep a row from counting in both ends: from keys a, a to a, the prefix takes 1
    // and the suffix must stay 0.
    while (suffix < oldCount - prefix && suffix < newCount - prefix
           && keyOf(m_rows.at(oldCount - 1 - suffix)) == keyOf(rows.at(newCount - 1 - suffix)))
        ++suffix;

    for (int i = 0; i < prefix; ++i)
        changeRow(i, rows.at(i));

    const int oldMiddle = oldCount - prefix - suffix;
    const int newMiddle = newCount - prefix - suffix;
    // From a, b, c, d to a, x, d, prefix and suffix are 1: rows 1 to 2 go, then x enters at row 1.
    if (oldMiddle > 0) {
        beginRemoveRows(QModelIndex(), prefix, prefix + oldMiddle - 1);
        m_rows.remove(prefix, oldMiddle);
        endRemoveRows();
    }
    if (newMiddle > 0) {
        beginInsertRows(QModelIndex(), prefix, prefix + newMiddle - 1);
        for (int i = 0; i < newMiddle; ++i)
            m_rows.insert(prefix + i, rows.at(prefix + i));
        endInsertRows();
    }
    // Only now do the places at the end match the new list's indexes.
    for (int i = newCount - suffix; i < newCount; ++i)
        changeRow(i, rows.at(i));

    if (oldCount != newCount)
        emit countChanged();
}
