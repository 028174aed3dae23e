// UserRuntimePageModel: the signed-in user's own runtime container on the
// server (installed, running, its limits, whether its data is initialised)
// and the three actions on it: start, stop and remove (confirmed). One
// action runs at a time; each is followed by a reload of the status.
#pragma once

#include "app_export.h"
#include "core/detached.h"
#include "ui/components/page_model.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class TESSALY_APP_EXPORT UserRuntimePageModel : public PageModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    // "play_circle" (running), "pause_circle" (installed) or "cloud_off".
    Q_PROPERTY(QString statusIcon READ statusIcon NOTIFY stateChanged)
    Q_PROPERTY(bool running READ running NOTIFY stateChanged)
    // The five tiles [{label, value}].
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY stateChanged)
    // The three buttons [{key, text, enabled}] in their order.
    Q_PROPERTY(QVariantList actions READ actions NOTIFY stateChanged)
    // The action that runs ("" when none).
    Q_PROPERTY(QString busyAction READ busyAction NOTIFY stateChanged)

public:
    explicit UserRuntimePageModel(QObject* parent = nullptr);

    const QJsonObject& status() const { return m_status; }
    QString busyAction() const { return m_busyAction; }
    QString statusText() const { return statusTextOf(m_status); }
    QString statusIcon() const { return statusIconOf(m_status); }
    bool running() const { return flag(m_status, QStringLiteral("running")); }
    QVariantList tiles() const { return tilesOf(m_status); }
    QVariantList actions() const { return actionsOf(m_status, m_busyAction); }

    static QString statusTextOf(const QJsonObject& status);
    static QString statusIconOf(const QJsonObject& status);
    // A limit as the server wrote it ("—" when absent or null), then its unit.
    static QString limitText(const QJsonValue& value, const QString& unit = {});
    static QVariantList tilesOf(const QJsonObject& status);
    static QVariantList actionsOf(const QJsonObject& status, const QString& busyAction);
    // The button's label ("启动"), "" for an unknown key.
    static QString labelOf(const QString& action);

    // "start", "stop" or "remove"; refused while another action runs or
    // while its button is disabled.
    Q_INVOKABLE void run(const QString& action) { runDetached(act(action)); }
    QCoro::Task<void> act(QString action);

protected:
    QCoro::Task<void> loadStep() override;
    QVariantMap formatRow(const QJsonObject&) const override { return {}; }

private:
    void setBusyAction(const QString& action);

    QJsonObject m_status;
    QString m_busyAction;
};
