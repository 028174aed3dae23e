// AdminRolesPageModel: the role templates and the permission catalogue. The
// page's rows are the roles; the selected role's permissions show as chips
// grouped by the catalogue's categories. Chip switches edit the loaded role
// object in place until the role is saved; every load replaces them all.
#pragma once

#include "app_export.h"
#include "ui/components/page_model.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class TESSALY_APP_EXPORT AdminRolesPageModel : public PageModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY detailChanged)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY detailChanged)
    Q_PROPERTY(QString selectedName READ selectedName NOTIFY detailChanged)
    Q_PROPERTY(QString description READ description NOTIFY detailChanged)
    Q_PROPERTY(bool hasDescription READ hasDescription NOTIFY detailChanged)
    Q_PROPERTY(bool readOnly READ readOnly NOTIFY detailChanged)
    Q_PROPERTY(bool deletable READ deletable NOTIFY detailChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY detailChanged)
    // [{heading, entries: [{key, label, checked}]}] of the selected role.
    Q_PROPERTY(QVariantList groups READ groups NOTIFY detailChanged)

public:
    explicit AdminRolesPageModel(QObject* parent = nullptr);

    const QList<QJsonObject>& catalogue() const { return m_catalogue; }

    // The selected role: the first whose id text is the selected id.
    std::optional<QJsonObject> selected() const;
    bool hasSelection() const { return selected().has_value(); }
    QString selectedId() const { return m_selectedId.value_or(QString()); }
    QString selectedName() const;
    QString description() const;
    bool hasDescription() const;
    bool readOnly() const;
    bool deletable() const;
    bool saving() const { return m_saving; }
    QVariantList groups() const;

    // A role's permission keys as texts, in order (missing: none).
    static QStringList permissionsOf(const QJsonObject& role);
    static bool isReadOnly(const QJsonObject& role);
    static QVariantMap roleRow(const QJsonObject& role, const std::optional<QString>& selectedId);
    // The catalogue grouped by category, groups in order of first occurrence.
    static QVariantList groupsOf(const QList<QJsonObject>& catalogue, const QStringList& granted);
    static QString headingOf(const QString& category);

    Q_INVOKABLE void select(int row);
    // Switches the selected role's permission `key` on or off (unsaved).
    Q_INVOKABLE void setPermission(const QString& key, bool on);
    Q_INVOKABLE void save() { saveRole(permissionsOf(selected().value_or(QJsonObject()))); }
    Q_INVOKABLE void remove() { removeRole(); }
    Q_INVOKABLE void create() { createRole(); }

    QCoro::Task<void> saveRole(QStringList keys);
    QCoro::Task<void> removeRole();
    QCoro::Task<void> createRole();

signals:
    void detailChanged();

protected:
    QCoro::Task<void> loadStep() override;
    QVariantMap formatRow(const QJsonObject& role) const override { return roleRow(role, m_selectedId); }

private:
    void setSelectedId(std::optional<QString> id);

    QList<QJsonObject> m_catalogue;
    std::optional<QString> m_selectedId;
    bool m_saving = false;
};
