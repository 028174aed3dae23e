// The changelog compiled into the program, newest first, and the dialog that
// lists it with the running build's entry marked.
#pragma once

#include "app_export.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class UiServices;

struct ChangelogEntry {
    QString version;
    QString date;  // year-month-day
    QStringList items;
};

// The twelve entries, newest first.
TESSALY_APP_EXPORT const QList<ChangelogEntry>& changelogEntries();

// The entries for ChangelogDialog.qml; `current` marks the build's version.
class TESSALY_APP_EXPORT ChangelogModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString currentVersion READ currentVersion CONSTANT)

public:
    enum Role { VersionRole = Qt::UserRole + 1, DateRole, ItemsRole, CurrentRole };

    explicit ChangelogModel(QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    QString currentVersion() const;
};

namespace changelog_dialog {
// Shows the changelog modally; completes when it is closed.
TESSALY_APP_EXPORT QCoro::Task<void> showChangelog(UiServices& ui, QObject* context);
}  // namespace changelog_dialog
