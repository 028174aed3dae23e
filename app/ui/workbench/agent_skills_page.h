// The selected agent's skills (AgentSkillsPage.qml): each one switched on
// or off, read, deleted; a new one written or imported from a link. A skill
// is named by its `name` within the agent. The frame keys the page by the
// agent, so it never follows another selection itself.
#pragma once

#include "app_export.h"
#include "ui/components/page_model.h"

#include <QJsonObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class TESSALY_APP_EXPORT AgentSkillsPageModel : public PageModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasAgent READ hasAgent NOTIFY controllerChanged)

public:
    explicit AgentSkillsPageModel(QObject* parent = nullptr);

    bool hasAgent() const { return !agentId().isEmpty(); }

    // "builtin" → "内置", "package" → "技能包", "workspace" → "工作区", any
    // other value unchanged, "" → "".
    static QString kindLabel(const QString& kind);
    // title, subtitle (source label · description), enabled (unless exactly
    // false), key (the name).
    static QVariantMap skillRow(const QJsonObject& skill);
    // `content`, else `body`, else `description`, else "".
    static QString detailText(const QJsonObject& detail);

    Q_INVOKABLE void showDetail(int row) { detail(objectAt(row)); }
    Q_INVOKABLE void setEnabled(int row, bool enabled) { toggle(objectAt(row), enabled); }
    Q_INVOKABLE void remove(int row) { removeSkill(objectAt(row)); }
    Q_INVOKABLE void create() { createSkill(); }
    Q_INVOKABLE void importFromUrl() { importSkill(); }

    QCoro::Task<void> detail(QJsonObject skill);
    QCoro::Task<void> toggle(QJsonObject skill, bool enabled);
    QCoro::Task<void> removeSkill(QJsonObject skill);
    QCoro::Task<void> createSkill();
    QCoro::Task<void> importSkill();

protected:
    QCoro::Task<QList<QJsonObject>> fetchRows() override;
    QVariantMap formatRow(const QJsonObject& skill) const override { return skillRow(skill); }
};
