// AdminAdvancedPageModel: the administrators' overview of the server's
// security and operations settings: the approval policy, the environment
// variables (values of secret-looking names masked), the server's update
// status with a check for updates, its time zone and the raw policy. Apart
// from the update check it only reads.
#pragma once

#include "app_export.h"
#include "core/detached.h"
#include "ui/components/page_model.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class TESSALY_APP_EXPORT AdminAdvancedPageModel : public PageModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool approvalOn READ approvalOn NOTIFY stateChanged)
    Q_PROPERTY(QString approvalTitle READ approvalTitle NOTIFY stateChanged)
    Q_PROPERTY(QString approvalSubtitle READ approvalSubtitle NOTIFY stateChanged)
    Q_PROPERTY(bool hasEnvironment READ hasEnvironment NOTIFY stateChanged)
    Q_PROPERTY(QString environmentSubtitle READ environmentSubtitle NOTIFY stateChanged)
    Q_PROPERTY(QString updateTitle READ updateTitle NOTIFY stateChanged)
    Q_PROPERTY(QString updateSubtitle READ updateSubtitle NOTIFY stateChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY stateChanged)
    Q_PROPERTY(QString timezone READ timezoneText NOTIFY stateChanged)
    Q_PROPERTY(bool hasPolicy READ hasPolicy NOTIFY stateChanged)
    Q_PROPERTY(QString policyText READ policyText NOTIFY stateChanged)

public:
    explicit AdminAdvancedPageModel(QObject* parent = nullptr);

    bool approvalOn() const;
    QString approvalTitle() const;
    QString approvalSubtitle() const { return approvalSubtitleOf(m_policy.value_or(QJsonObject())); }
    bool hasEnvironment() const { return !m_environment.isEmpty(); }
    QString environmentSubtitle() const;
    QString updateTitle() const { return updateTitleOf(m_update.value_or(QJsonObject())); }
    QString updateSubtitle() const { return updateSubtitleOf(m_update.value_or(QJsonObject())); }
    bool checking() const { return m_checking; }
    QString timezoneText() const;
    bool hasPolicy() const { return m_policy.has_value(); }
    QString policyText() const;

    const QList<QJsonObject>& environment() const { return m_environment; }
    std::optional<QJsonObject> updateStatus() const { return m_update; }

    // "需审批工具 2 个 · 允许决策 approve/reject", or "未读取到安全策略"
    // without a "hitl" object.
    static QString approvalSubtitleOf(const QJsonObject& policy);
    static QString updateTitleOf(const QJsonObject& status);
    static QString updateSubtitleOf(const QJsonObject& status);
    // Whether the variable's value is hidden: its name, in upper case, holds
    // KEY, SECRET, TOKEN or PASSWORD anywhere. The value is not looked at.
    static bool masksValue(const QString& name);
    // The row of one variable in the environment dialog: title, subtitle.
    static QVariantMap environmentRow(const QJsonObject& variable);
    // The policy as JSON with two blanks per level.
    static QString policyJson(const QJsonObject& policy);

    Q_INVOKABLE void checkUpdate() { runDetached(runCheck()); }
    Q_INVOKABLE void showEnvironment() { runDetached(openEnvironment()); }
    QCoro::Task<void> runCheck();
    QCoro::Task<void> openEnvironment();

protected:
    QCoro::Task<void> loadStep() override;
    QVariantMap formatRow(const QJsonObject&) const override { return {}; }

private:
    std::optional<QJsonObject> m_policy;
    QList<QJsonObject> m_environment;
    std::optional<QJsonObject> m_update;
    QString m_timezone;
    bool m_checking = false;
};
