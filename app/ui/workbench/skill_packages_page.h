// The skill packages the signed-in user can see (SkillPackagesPage.qml):
// create one, rename or delete the writable ones. Packages belong to the
// user, not to an agent, so the page is not keyed by the selection.
#pragma once

#include "app_export.h"
#include "ui/components/page_model.h"

#include <QJsonObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class TESSALY_APP_EXPORT SkillPackagesPageModel : public PageModel {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit SkillPackagesPageModel(QObject* parent = nullptr);

    // The name, or the id when the name is missing.
    static QString displayName(const QJsonObject& package);
    // title; subtitle "<count> 个技能[ · description] · 创建者 <creator or —>";
    // writable (can_write exactly true); key (the id).
    static QVariantMap packageRow(const QJsonObject& package);

    Q_INVOKABLE void create() { createPackage(); }
    Q_INVOKABLE void rename(int row) { renamePackage(objectAt(row)); }
    Q_INVOKABLE void remove(int row) { removePackage(objectAt(row)); }

    QCoro::Task<void> createPackage();
    QCoro::Task<void> renamePackage(QJsonObject package);
    QCoro::Task<void> removePackage(QJsonObject package);

protected:
    QCoro::Task<QList<QJsonObject>> fetchRows() override;
    QVariantMap formatRow(const QJsonObject& package) const override { return packageRow(package); }
};
