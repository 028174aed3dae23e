// TaskEditorModel: the dialog (TaskEditor.qml) that creates a scheduled
// task of the selected agent or changes one: name, prompt, schedule (typed
// or taken from a preset), the enabled switch and, when the server supports
// it, where each run's result goes (delivery mode 0 follows the current
// conversation, 1 opens a new one per run, 2 delivers into a fixed one).
//
//     auto* dialog = new TaskEditorModel(controller, "/agents/a/cron", zone, task);
//     dialog->loadOptions();            // settings, then the conversations
//     co_await openDialog(componentUrl("TaskEditor"), dialog);
//
// "enabled" is read as the tasks page reads it (exactly true), so a task
// without the key opens switched off, as its card shows it.
#pragma once

#include "app_export.h"
#include "core/json.h"
#include "data/models.h"
#include "state/app_controller.h"
#include "ui/components/edit_dialog_model.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

class TESSALY_APP_EXPORT TaskEditorModel : public EditDialogModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by the tasks page")

    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString zoneNote READ zoneNote CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY formChanged)
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY formChanged)
    Q_PROPERTY(QString trigger READ trigger WRITE setTrigger NOTIFY formChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY formChanged)
    Q_PROPERTY(int deliveryMode READ deliveryMode NOTIFY formChanged)
    Q_PROPERTY(QString targetThreadId READ targetThreadId NOTIFY formChanged)
    Q_PROPERTY(bool supportsFixedThread READ supportsFixedThread NOTIFY optionsChanged)
    // [{text, value}] of "常用时间", "自定义计划" first (value "custom").
    Q_PROPERTY(QVariantList presets READ presets CONSTANT)
    Q_PROPERTY(int presetIndex READ presetIndex NOTIFY formChanged)
    // [{text, value}] of "投递位置".
    Q_PROPERTY(QVariantList deliveries READ deliveries CONSTANT)
    // [{text, value}] of "选择会话": the offered conversations, or "暂无会话".
    Q_PROPERTY(QVariantList threadEntries READ threadEntries NOTIFY optionsChanged)
    // The entry of the target thread, -1 when it is not offered.
    Q_PROPERTY(int threadIndex READ threadIndex NOTIFY formChanged)

public:
    static constexpr int kOfferedThreads = 60;

    // `task` none: a new task.
    TaskEditorModel(AppController* controller, QString collectionPath, QString timezone,
                    std::optional<QJsonObject> task, QObject* parent = nullptr);

    bool isNew() const { return !m_task.has_value(); }
    QString title() const;
    QString zoneNote() const;
    QString name() const { return m_name; }
    void setName(const QString& v);
    QString prompt() const { return m_prompt; }
    void setPrompt(const QString& v);
    QString trigger() const { return m_trigger; }
    void setTrigger(const QString& v);
    bool enabled() const { return m_enabled; }
    void setEnabled(bool v);
    int deliveryMode() const { return m_mode; }
    QString targetThreadId() const { return m_target; }
    bool supportsFixedThread() const { return m_supportsFixed; }
    const QList<Conversation>& offeredThreads() const { return m_threads; }

    static QVariantList presets();
    int presetIndex() const { return m_presetIndex; }
    static QVariantList deliveries();
    QVariantList threadEntries() const;
    int threadIndex() const;

    // A preset: any but the first writes its value into the schedule.
    Q_INVOKABLE void choosePreset(int index);
    // 0, 1 or 2 (anything else counts as 0); any but 2 forgets the target.
    Q_INVOKABLE void chooseDelivery(int mode);
    // The conversation entry's value ("" for "暂无会话").
    Q_INVOKABLE void chooseThread(const QString& threadId);

    // The task settings, then the agent's conversations; failures are
    // ignored. Once, when the dialog opens.
    QCoro::Task<void> loadOptions();

    // What save() sends.
    json::Ordered body() const;
    // "POST" + the collection for a new task, else "PATCH" + the task's path.
    QString method() const { return isNew() ? QStringLiteral("POST") : QStringLiteral("PATCH"); }
    QString target() const;

signals:
    void formChanged();
    void optionsChanged();

protected:
    QString check() const override;
    QCoro::Task<void> submit() override;

private:
    QPointer<AppController> m_controller;
    QString m_collection;
    QString m_timezone;
    std::optional<QJsonObject> m_task;
    QString m_name;
    QString m_prompt;
    QString m_trigger;
    bool m_enabled = true;
    int m_mode = 0;
    QString m_target;
    int m_presetIndex = 0;
    bool m_supportsFixed = false;
    QList<Conversation> m_threads;
};
