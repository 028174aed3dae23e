// The agents page (AgentsPage.qml binds to AgentsPageModel) and the agent
// editor (AgentEditorDialog.qml binds to AgentEditorModel).
//
// The page keeps no list of its own: its cards follow AppController::agents,
// and after every change it asks the controller to reload them. An owner's
// card offers a menu: edit, start or stop (stop asks first), upload or
// delete the uploaded avatar, and delete (asks first).
//
//     AgentsPageModel { controller: root.controller; onOpenChatRequested: root.openChat() }
//     co_await agents::editAgent(ui, context, controller, agent);   // also from other screens
//
// The window's UiServices are found through the QML engine unless
// setServices() was called.
#pragma once

#include "app_export.h"
#include "core/json.h"
#include "data/models.h"
#include "state/app_controller.h"
#include "ui/components/keyed_list_model.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

class UiServices;

namespace agents {

inline constexpr int kNameLimit = 100;
// qrc URL of AgentEditorDialog.qml.
TESSALY_APP_EXPORT extern const QString kEditorDialog;

// The body of both the create and the update request, always all five keys:
// name and description trimmed, the system prompt as typed, the shared flag
// and the default model (null for the platform default).
TESSALY_APP_EXPORT json::Ordered agentBody(const QString& name, const QString& description,
                                           const QString& systemPrompt, bool shared,
                                           const std::optional<QString>& defaultModel);

// Opens the agent editor and completes when it has closed. With an agent its
// detail is loaded first; when that fails (or is no object) a snack bar shows
// the failure and no editor opens. Without an agent a new one is created.
// Snack bar and dialog show only while `context` exists.
TESSALY_APP_EXPORT QCoro::Task<void> editAgent(UiServices& ui, QObject* context, AppController* controller,
                                               std::optional<Agent> agent = std::nullopt);

// An owner's menu choice on an agent: "edit" opens the editor, "start" and
// "stop" (stop asks first) post to the agent and reload the agents, "delete"
// asks with `deleteMessage`, deletes and reloads. Other values and agents the
// user does not own do nothing.
TESSALY_APP_EXPORT QCoro::Task<void> runOwnerAction(UiServices& ui, QObject* context, AppController* controller,
                                                    Agent agent, QString value, QString deleteMessage);

}  // namespace agents

// The editor dialog's state for one opening.
class TESSALY_APP_EXPORT AgentEditorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by agents::editAgent for one opening")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY fieldsChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY fieldsChanged)
    Q_PROPERTY(QString systemPrompt READ systemPrompt WRITE setSystemPrompt NOTIFY fieldsChanged)
    // The chosen default model, "" for the platform default.
    Q_PROPERTY(QString modelId READ modelIdText WRITE setModelId NOTIFY fieldsChanged)
    Q_PROPERTY(bool shared READ shared WRITE setShared NOTIFY fieldsChanged)
    // [{text, value}]: "平台默认" (""), the current id when no model has it, the models.
    Q_PROPERTY(QVariantList modelEntries READ modelEntries NOTIFY fieldsChanged)
    Q_PROPERTY(int modelIndex READ modelIndex NOTIFY fieldsChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
    Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)

public:
    AgentEditorModel(AppController* controller, std::optional<Agent> agent, QJsonObject detail,
                     QObject* parent = nullptr);

    bool creating() const { return !m_agent.has_value(); }
    QString title() const;
    QString name() const { return m_name; }
    void setName(const QString& name);
    QString description() const { return m_description; }
    void setDescription(const QString& description);
    QString systemPrompt() const { return m_systemPrompt; }
    void setSystemPrompt(const QString& prompt);
    const std::optional<QString>& modelId() const { return m_modelId; }
    QString modelIdText() const { return m_modelId.value_or(QString()); }
    // "" chooses the platform default.
    void setModelId(const QString& id);
    bool shared() const { return m_shared; }
    void setShared(bool shared);
    QVariantList modelEntries() const;
    int modelIndex() const;
    bool saving() const { return m_saving; }
    QString saveLabel() const { return m_saving ? QStringLiteral("保存中…") : QStringLiteral("保存"); }
    QString error() const { return m_error; }

    // The dialog is no longer shown: later answers change nothing.
    void dismiss() { m_shown = false; }
    bool shown() const { return m_shown; }

    Q_INVOKABLE void save();
    QCoro::Task<void> saveTask();

signals:
    void fieldsChanged();
    void stateChanged();
    // Saved: the dialog closes.
    void saved();

private:
    QPointer<AppController> m_controller;
    std::optional<Agent> m_agent;
    QString m_name;
    QString m_description;
    QString m_systemPrompt;
    std::optional<QString> m_modelId;
    bool m_shared = false;
    bool m_saving = false;
    bool m_shown = true;
    QString m_error;
};

class TESSALY_APP_EXPORT AgentsPageModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(AppController* controller READ controller WRITE setController NOTIFY controllerChanged)
    // The controller's PlatformApi (the cards' avatars are read through it).
    Q_PROPERTY(PlatformApi* api READ api NOTIFY controllerChanged)
    // Rows {agentId, name, description, isOwner, iconUrl (text or null),
    // statusLine, menu: [{text, value}]}, in the controller's order.
    Q_PROPERTY(KeyedListModel* cards READ cards CONSTANT)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)

public:
    explicit AgentsPageModel(QObject* parent = nullptr);
    ~AgentsPageModel() override;

    AppController* controller() const { return m_controller; }
    void setController(AppController* controller);
    void setServices(UiServices* ui) { m_ui = ui; }
    PlatformApi* api() const { return m_controller ? m_controller->api() : nullptr; }
    KeyedListModel* cards() const { return m_cards; }
    bool empty() const;

    // The owner's menu of an agent, in order: [{text, value}].
    static QVariantList menuEntries(const Agent& agent);

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void createAgent();
    // "开始对话": selects the agent, then asks the owner to open the chat.
    Q_INVOKABLE void startChat(const QString& agentId);
    // One entry of the owner's menu ("edit", "start", "stop", "avatar",
    // "avatar-delete", "delete").
    Q_INVOKABLE void choose(const QString& agentId, const QString& value);

    QCoro::Task<void> startChatTask(QString agentId);
    QCoro::Task<void> chooseTask(QString agentId, QString value);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void controllerChanged();
    void changed();
    void openChatRequested();

private:
    std::optional<Agent> agentById(const QString& agentId) const;
    void rebuild();

    QPointer<AppController> m_controller;
    UiServices* m_ui = nullptr;
    KeyedListModel* m_cards;
};
