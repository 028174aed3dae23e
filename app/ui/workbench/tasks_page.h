// The selected agent's scheduled tasks (TasksPage.qml): one card per task
// with its schedule, switch and last result; each task switched on or off,
// run at once, deleted, or opened in the task editor (TaskEditor.qml), which
// also creates one. The frame keys the page by the agent.
//
// Like the other list pages it lets only its newest load touch its state,
// so the answer requested last wins and only it ends busy. A task without
// an id does nothing on edit, switch, run or delete. A task counts as
// enabled only when "enabled" is exactly true, here and in the editor.
#pragma once

#include "app_export.h"
#include "core/detached.h"
#include "ui/components/page_model.h"

#include <QJsonObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class TESSALY_APP_EXPORT TasksPageModel : public PageModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasAgent READ hasAgent NOTIFY controllerChanged)
    // The server's zone name, "服务器时区" until (and unless) it is known.
    Q_PROPERTY(QString timezone READ timezone NOTIFY timezoneChanged)

public:
    static const QString kUnknownZone;

    explicit TasksPageModel(QObject* parent = nullptr);

    bool hasAgent() const { return !agentId().isEmpty(); }
    QString timezone() const { return m_timezone; }

    // "/agents/<agent>/cron"; "" without an agent.
    static QString collectionPath(const QString& agentId);
    // The collection path + "/" + the encoded id; none for a task without an id.
    static std::optional<QString> taskPath(const QString& collection, const QJsonObject& task);
    // "success"/"ok" → "成功", "error"/"failed" → "失败", "running" → "执行中", else as it is.
    static QString statusText(const QString& status);
    // title, prompt, schedule, enabled, result ("" for none), failure ("" for none), key.
    static QVariantMap taskRow(const QJsonObject& task, const QString& zone);

    Q_INVOKABLE void setEnabled(int row, bool enabled) { runDetached(toggle(objectAt(row), enabled)); }
    Q_INVOKABLE void runNow(int row) { runDetached(run(objectAt(row))); }
    Q_INVOKABLE void remove(int row) { runDetached(removeTask(objectAt(row))); }
    Q_INVOKABLE void edit(int row) { runDetached(editTask(objectAt(row))); }
    Q_INVOKABLE void create() { runDetached(editTask(std::nullopt)); }

    QCoro::Task<void> toggle(QJsonObject task, bool enabled);
    QCoro::Task<void> run(QJsonObject task);
    QCoro::Task<void> removeTask(QJsonObject task);
    QCoro::Task<void> editTask(std::optional<QJsonObject> task);

signals:
    void timezoneChanged();

protected:
    QCoro::Task<QList<QJsonObject>> fetchRows() override;
    QVariantMap formatRow(const QJsonObject& task) const override { return taskRow(task, m_timezone); }

private:
    // The task's path under the agent's collection; nullopt without one
    // (an item without an id says so).
    std::optional<QString> pathOf(const QJsonObject& task);
    QCoro::Task<void> loadZone();

    QString m_timezone = kUnknownZone;
    bool m_zoneAsked = false;
};
