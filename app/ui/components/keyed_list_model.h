// A list model of plain rows (one QVariantMap per row, its keys are the
// roles) that follows a new list with the fewest row changes: rows whose key
// stays in place are changed in place, the rows between the unchanged start
// and end are removed and inserted. It resets only when asked to.
//
//     KeyedListModel rows({"key", "title", "selected"}, "key");
//     rows.replace({QVariantMap{{"key", "chat"}, {"title", "灵感对话"}, {"selected", true}}});
#pragma once

#include "app_export.h"

#include <QAbstractListModel>
#include <QByteArrayList>
#include <QList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class TESSALY_APP_EXPORT KeyedListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by a screen model")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // `roles` are the row keys that views read; `keyRole` names the row's identity.
    KeyedListModel(QByteArrayList roles, QByteArray keyRole, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<QVariantMap>& rows() const { return m_rows; }
    // The row's value of a role ("" / invalid outside the list).
    Q_INVOKABLE QVariant value(int row, const QString& role) const;

    // Follows `rows` with inserts, removals and in-place changes.
    void replace(QList<QVariantMap> rows);

signals:
    void countChanged();

private:
    QString keyOf(const QVariantMap& row) const { return row.value(m_keyRole).toString(); }
    void changeRow(int row, const QVariantMap& next);

    QByteArrayList m_roles;
    QString m_keyRole;
    QList<QVariantMap> m_rows;
};
