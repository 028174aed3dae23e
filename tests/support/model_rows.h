// A list model's rows as a view reads them: one map of role name to value
// per row.
#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QVariantMap>

namespace testsupport {

inline QVariantMap modelRow(const QAbstractItemModel& model, int row)
{
    QVariantMap out;
    const QModelIndex at = model.index(row, 0);
    const QHash<int, QByteArray> roles = model.roleNames();
    for (auto it = roles.begin(); it != roles.end(); ++it)
        out.insert(QString::fromUtf8(it.value()), model.data(at, it.key()));
    return out;
}

inline QList<QVariantMap> modelRows(const QAbstractItemModel& model)
{
    QList<QVariantMap> out;
    for (int r = 0; r < model.rowCount(); ++r)
        out.append(modelRow(model, r));
    return out;
}

}  // namespace testsupport
