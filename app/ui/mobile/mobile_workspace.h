// The compact frame's state (MobileWorkspace.qml binds to a
// MobileWorkspaceModel): the selected tab, the conversation search, and the
// rows of the four tabs, all read from the controller and rebuilt on each of
// its notifications. The secondary screens are pages the view pushes when
// the model asks for them (openChatRequested, openPageRequested).
//
//     MobileWorkspaceModel { controller: root.controller; ui: root.ui }
//     model.openChat("", threadId);     // choose the conversation, then push the chat
//     model.threadAction(threadId, "pin");
#pragma once

#include "app_export.h"
#include "data/models.h"
#include "state/app_controller.h"
#include "ui/components/keyed_list_model.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class UiServices;

namespace mobile {

inline constexpr int kRecentCount = 3;
// The start card's second gradient colour.
inline constexpr unsigned kStartCardEnd = 0xFF006D6B;

// "你好，" and the display name, else the user name, else "朋友".
TESSALY_APP_EXPORT QString greeting(const UserProfile* user);
// The title, or "新的灵感" when it is empty.
TESSALY_APP_EXPORT QString threadTitle(const Conversation& thread);
// "已置顶" or "继续这段对话".
TESSALY_APP_EXPORT QString threadStatus(const Conversation& thread);
// The conversations whose shown title, in lower case, contains the query in
// lower case (all of them for an empty query), in order.
TESSALY_APP_EXPORT QList<Conversation> filterThreads(const QList<Conversation>& threads, const QString& query);
// The conversation menu: rename, pin or unpin, delete ({text, value}).
TESSALY_APP_EXPORT QVariantList threadMenu(const Conversation& thread);
// An owner's agent menu: edit, stop or start, delete; empty for a shared agent.
TESSALY_APP_EXPORT QVariantList agentMenu(const Agent& agent);
// "我的专家" or "共享专家", " · ", "已就绪" or "未运行".
TESSALY_APP_EXPORT QString agentStatusLine(const Agent& agent);

// A tile of the mine tab's services.
struct ServiceTile {
    QString key;        // "files", "tasks", "skill-packages", "knowledge"
    QString icon;
    QString title;
    QString subtitle;
    QString component;  // the page's QML component
    QVariantMap arguments;
    bool operator==(const ServiceTile&) const = default;
};
// The tiles for the user and the selected agent: files and tasks for an own
// agent, the skill library and the knowledge library by permission. Only
// tiles whose page `available` says this build has are listed.
TESSALY_APP_EXPORT QList<ServiceTile> serviceTiles(const UserProfile* user, const std::optional<Agent>& agent,
                                                   const std::function<bool(const QString&)>& available);

}  // namespace mobile

class TESSALY_APP_EXPORT MobileWorkspaceModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppController* controller READ controller WRITE setController NOTIFY controllerChanged)
    // The window's UiServices (a QmlUiServices); found through the engine when not set.
    Q_PROPERTY(QObject* ui READ uiObject WRITE setUi NOTIFY controllerChanged)

    // 0 home, 1 conversations, 2 experts, 3 mine; any other value shows home.
    Q_PROPERTY(int tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(int shownTab READ shownTab NOTIFY tabChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)

    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    Q_PROPERTY(QString greeting READ greetingText NOTIFY changed)
    Q_PROPERTY(QString profileName READ profileName NOTIFY changed)
    Q_PROPERTY(bool hasAgent READ hasAgent NOTIFY changed)
    Q_PROPERTY(QString agentName READ agentName NOTIFY changed)
    Q_PROPERTY(QString agentRole READ agentRole NOTIFY changed)
    // The conversations tab's section title: the agent's name or "当前助手".
    Q_PROPERTY(QString sectionTitle READ sectionTitle NOTIFY changed)

    // Rows {threadId, title, status, pinned, menu}.
    Q_PROPERTY(KeyedListModel* recent READ recent CONSTANT)
    Q_PROPERTY(KeyedListModel* conversations READ conversations CONSTANT)
    Q_PROPERTY(QString conversationsEmptyTitle READ conversationsEmptyTitle NOTIFY changed)
    // Rows {agentId, name, statusLine, description, menu}.
    Q_PROPERTY(KeyedListModel* assistants READ assistants CONSTANT)
    // Rows {key, iconKey, title, subtitle}.
    Q_PROPERTY(KeyedListModel* services READ services CONSTANT)
    // The expert catalogue is part of this build.
    Q_PROPERTY(bool catalogueAvailable READ catalogueAvailable CONSTANT)
    // The account page is part of this build.
    Q_PROPERTY(bool accountAvailable READ accountAvailable CONSTANT)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)

public:
    explicit MobileWorkspaceModel(QObject* parent = nullptr);

    AppController* controller() const { return m_controller; }
    void setController(AppController* controller);
    QObject* uiObject() const { return m_uiObject; }
    void setUi(QObject* ui);
    // For tests: services that are no QObject.
    void setUiServices(UiServices* ui);

    int tab() const { return m_tab; }
    int shownTab() const { return m_tab >= 0 && m_tab <= 3 ? m_tab : 0; }
    void setTab(int tab);
    QString query() const { return m_query; }
    void setQuery(const QString& query);

    QString error() const;
    QString notice() const;
    QString greetingText() const;
    QString profileName() const;
    bool hasAgent() const;
    QString agentName() const;
    QString agentRole() const;
    QString sectionTitle() const;
    KeyedListModel* recent() const { return m_recent; }
    KeyedListModel* conversations() const { return m_conversations; }
    QString conversationsEmptyTitle() const;
    KeyedListModel* assistants() const { return m_assistants; }
    KeyedListModel* services() const { return m_services; }
    bool catalogueAvailable() const;
    bool accountAvailable() const;
    bool refreshing() const { return m_refreshing; }

    // Chooses the agent when it differs from the selected one, then the
    // conversation ("" for a new one), then asks the view for the chat page.
    Q_INVOKABLE void openChat(const QString& agentId = {}, const QString& threadId = {});
    QCoro::Task<void> openChatTask(QString agentId, QString threadId);
    Q_INVOKABLE void threadAction(const QString& threadId, const QString& action);
    QCoro::Task<void> threadActionTask(QString threadId, QString action);
    Q_INVOKABLE void agentAction(const QString& agentId, const QString& action);
    QCoro::Task<void> agentActionTask(QString agentId, QString action);
    Q_INVOKABLE void createAgent();
    Q_INVOKABLE void refreshAgents();
    Q_INVOKABLE void refreshConversations();
    // Pull-to-refresh of the home tab: the agents, then the conversations.
    Q_INVOKABLE void refresh();
    QCoro::Task<void> refreshTask();
    Q_INVOKABLE void clearError();
    // A tile of the mine tab: asks the view for its page.
    Q_INVOKABLE void openService(const QString& key);
    // The profile card: the account page.
    Q_INVOKABLE void openAccount();
    // The catalogue on "builtin" or "market".
    Q_INVOKABLE void openCatalogue(const QString& section);
    // The catalogue closed with the created agent's id ("" for none).
    Q_INVOKABLE void catalogueClosed(const QString& agentId);
    QCoro::Task<void> catalogueClosedTask(QString agentId);
    // The application came to the foreground again.
    Q_INVOKABLE void resumed();

    // The chat page to push, the mobile one when this build has it.
    Q_INVOKABLE QUrl chatPageUrl() const;
    // The build has the compact chat page (with its own app bar).
    Q_INVOKABLE bool compactChat() const;

signals:
    void controllerChanged();
    void tabChanged();
    void queryChanged();
    void changed();
    void refreshingChanged();
    // The view pushes the chat page for the controller.
    void openChatRequested();
    // The view pushes `component` with the properties (and the controller)
    // under an app bar titled `title`; with `withRoot` the page also takes the
    // root object as its `app`, which only the account page has.
    void openPageRequested(const QString& title, const QUrl& component, const QVariantMap& properties,
                           bool withRoot);
    // The view pushes the expert catalogue on the section and reports its result.
    void openCatalogueRequested(const QUrl& component, const QString& section);

private:
    UiServices* uiServices() const;
    void rebuild();
    void rebuildConversations();
    std::optional<Conversation> findThread(const QString& threadId) const;
    std::optional<Agent> findAgent(const QString& agentId) const;

    QPointer<AppController> m_controller;
    QPointer<QObject> m_uiObject;
    UiServices* m_ui = nullptr;
    bool m_uiIsObject = false;
    int m_tab = 0;
    QString m_query;
    bool m_refreshing = false;
    Qt::ApplicationState m_appState = Qt::ApplicationActive;
    KeyedListModel* m_recent;
    KeyedListModel* m_conversations;
    KeyedListModel* m_assistants;
    KeyedListModel* m_services;
};
