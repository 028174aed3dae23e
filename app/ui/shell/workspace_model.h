// The desktop workspace frame: which destinations the signed-in user is
// offered and in which order, which destination shows, its page and key, the
// header, the wide or narrow layout with its drawer, the error and notice
// strips, and the sidebar (agent choice, destination tiles, the grouped and
// searchable conversation list with its row actions, the unread tile, the
// user tile and the notifications dialog). Workspace.qml and its sidebar bind
// to a WorkspaceModel and nothing else.
//
//     WorkspaceModel model;
//     model.setController(&controller);
//     model.setUiServices(&ui);
//     model.navigate("files");           // shows the chat page while "files" is not offered
//     model.effectiveDestination();      // "chat" or "files"
//     model.newChat();
//
// The pure parts (destination list, effective id, header title, layout
// choice) are free functions in `workspace`, tested without a controller.
#pragma once

#include "app_export.h"
#include "core/nav_layout.h"
#include "data/models.h"
#include "state/app_controller.h"
#include "ui/components/keyed_list_model.h"
#include "ui/shell/conversation_list_model.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class UiServices;

// One entry of the destination list.
struct Destination {
    QString icon;    // the name of the tile's icon (assets/icons/<icon>.svg)
    QString id;
    QString title;   // English from L10n::dest in English, else Chinese
    bool operator==(const Destination&) const = default;
};

namespace workspace {

// The layout is wide from this width of the window's view on.
inline constexpr qreal kWideWidth = 960;
inline constexpr qreal kSidebarWidth = 254;
// The rank of a destination that no layout key places: after every ranked one.
inline constexpr double kUnrankedRank = 1e9;

// The offered destinations in sidebar order: the candidates the user may
// open, kept when their layout key is in the applied navigation (or when
// they are placed without one: "files" at 0.5, "teams" last), sorted stably
// by that key's position. Empty without a user.
TESSALY_APP_EXPORT QList<Destination> destinations(const UserProfile* user, const std::optional<Agent>& agent,
                                                   const NavLayout& layout);
// `requested` when it is "account" or offered, else "chat".
TESSALY_APP_EXPORT QString effectiveDestination(const QString& requested, const QList<Destination>& offered);
// The header's title for the effective id.
TESSALY_APP_EXPORT QString headerTitle(const QString& effectiveId, const std::optional<Conversation>& thread,
                                       const QList<Destination>& offered);
TESSALY_APP_EXPORT bool isWide(qreal width);
// The unread badge: the count, or "999+" above 999.
TESSALY_APP_EXPORT QString unreadBadge(qint64 count);

// A conversation's menu choice: "rename" asks for the new title (the
// untitled fallback as its initial text), "pin" flips the pin, "delete" asks
// first. Dropped when `context` is gone or another agent has been selected
// meanwhile; failures show as snack bars. `translated` passes the dialog
// texts through the translation table.
TESSALY_APP_EXPORT QCoro::Task<void> runThreadAction(UiServices& ui, QObject* context, AppController* controller,
                                                     Conversation thread, QString action, bool translated);

}  // namespace workspace

class TESSALY_APP_EXPORT WorkspaceModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(AppController* controller READ controller WRITE setController NOTIFY controllerChanged)
    // The window's UI services (a QmlUiServices); dialogs, prompts and snack bars go there.
    Q_PROPERTY(QObject* ui READ uiObject WRITE setUi NOTIFY controllerChanged)
    // The root object, handed to the account page as `app`.
    Q_PROPERTY(QObject* app READ app WRITE setApp NOTIFY controllerChanged)
    // The frame's item: after its window's first frame the update check runs.
    Q_PROPERTY(QQuickItem* view READ view WRITE setView NOTIFY controllerChanged)

    // The requested destination and the one that shows.
    Q_PROPERTY(QString destination READ destination NOTIFY changed)
    Q_PROPERTY(QString effectiveDestination READ effectiveDestination NOTIFY changed)
    // Rows: key, destinationId, title, iconName, selected.
    Q_PROPERTY(KeyedListModel* destinations READ destinationsModel CONSTANT)

    // The layout: the width of the window's view, wide from 960 on, and the drawer of the narrow one.
    Q_PROPERTY(qreal availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY changed)
    Q_PROPERTY(bool wide READ wide NOTIFY changed)
    Q_PROPERTY(bool drawerOpen READ drawerOpen WRITE setDrawerOpen NOTIFY changed)

    // The header.
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool chatActions READ chatActions NOTIFY changed)
    Q_PROPERTY(bool refreshEnabled READ refreshEnabled NOTIFY changed)

    // The strips ("" when none).
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString notice READ notice NOTIFY changed)

    // The page: its component (empty while the module has none), key and arguments.
    Q_PROPERTY(QString pageId READ pageId NOTIFY pageChanged)
    Q_PROPERTY(QUrl pageSource READ pageSource NOTIFY pageChanged)
    Q_PROPERTY(QString pageKey READ pageKey NOTIFY pageChanged)
    Q_PROPERTY(QVariantMap pageProperties READ pageProperties NOTIFY pageChanged)

    // The sidebar.
    Q_PROPERTY(bool agentSelectorVisible READ agentSelectorVisible NOTIFY changed)
    Q_PROPERTY(QStringList agentNames READ agentNames NOTIFY changed)
    Q_PROPERTY(QStringList agentIds READ agentIds NOTIFY changed)
    Q_PROPERTY(int currentAgentIndex READ currentAgentIndex NOTIFY changed)
    Q_PROPERTY(bool agentSelected READ agentSelected NOTIFY changed)
    Q_PROPERTY(bool searchVisible READ searchVisible NOTIFY changed)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // Rows: key, kind ("section" or "thread"), text, threadId, pinned,
    // turnActive, awaitingUser, selected, pinLabel.
    Q_PROPERTY(ConversationListModel* conversations READ conversationsModel CONSTANT)
    Q_PROPERTY(QString listEmptyText READ listEmptyText NOTIFY changed)
    Q_PROPERTY(bool unreadVisible READ unreadVisible NOTIFY changed)
    Q_PROPERTY(QString unreadBadge READ unreadBadgeText NOTIFY changed)
    Q_PROPERTY(QString unreadTitle READ unreadTitle NOTIFY changed)
    Q_PROPERTY(QString userTitle READ userTitle NOTIFY changed)

public:
    // Runs the automatic update check with the frame's UI services and the
    // frame as its context. Set once by the root object; none: nothing runs.
    using AutoUpdateCheck = std::function<void(UiServices* ui, QObject* frame)>;
    static void setAutoUpdateCheck(AutoUpdateCheck check);

    explicit WorkspaceModel(QObject* parent = nullptr);
    ~WorkspaceModel() override;

    AppController* controller() const { return m_controller; }
    void setController(AppController* controller);
    UiServices* uiServices() const;
    void setUiServices(UiServices* ui);
    QObject* uiObject() const { return m_uiObject; }
    void setUi(QObject* ui);
    QObject* app() const { return m_app; }
    void setApp(QObject* app);
    QQuickItem* view() const { return m_view; }
    void setView(QQuickItem* view);
    // The local time the conversation list is grouped by (tests fix it).
    void setClock(std::function<QDateTime()> now);

    const QString& destination() const { return m_destination; }
    const QString& effectiveDestination() const { return m_effective; }
    const QList<Destination>& destinationList() const { return m_destinations; }
    KeyedListModel* destinationsModel() { return &m_destinationRows; }

    qreal availableWidth() const { return m_width; }
    void setAvailableWidth(qreal width);
    bool wide() const { return workspace::isWide(m_width); }
    bool drawerOpen() const { return m_drawerOpen; }
    void setDrawerOpen(bool open);

    const QString& title() const { return m_title; }
    const QString& subtitle() const { return m_subtitle; }
    bool chatActions() const { return m_effective == QLatin1String("chat"); }
    bool refreshEnabled() const;
    QString error() const;
    QString notice() const;

    const QString& pageId() const { return m_pageId; }
    const QUrl& pageSource() const { return m_pageSource; }
    const QString& pageKey() const { return m_pageKey; }
    QVariantMap pageProperties() const;

    bool agentSelectorVisible() const { return !m_agentIds.isEmpty(); }
    const QStringList& agentNames() const { return m_agentNames; }
    const QStringList& agentIds() const { return m_agentIds; }
    int currentAgentIndex() const { return m_currentAgentIndex; }
    bool agentSelected() const;
    bool searchVisible() const;
    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    // The rows, brought up to a query still waiting for them.
    ConversationListModel* conversationsModel();
    const QString& listEmptyText() const { return m_listEmptyText; }
    bool unreadVisible() const;
    QString unreadBadgeText() const;
    QString unreadTitle() const;
    QString userTitle() const;

    // Sets the requested destination; closes the drawer.
    Q_INVOKABLE void navigate(const QString& id);
    // Navigates to "chat" and starts a new conversation.
    Q_INVOKABLE void newChat();
    // The header's "同步对话" and the list's "刷新列表".
    Q_INVOKABLE void refreshHistory();
    Q_INVOKABLE void refreshConversations();
    Q_INVOKABLE void clearError();
    // The agent selector: chooses the listed agent, then navigates to "chat".
    Q_INVOKABLE void chooseAgent(const QString& agentId);
    // A conversation row's tap: chooses it, then navigates to "chat".
    Q_INVOKABLE void openConversation(const QString& threadId);
    // A row's menu: "rename", "pin", "rebind" or "delete".
    Q_INVOKABLE void threadAction(const QString& threadId, const QString& action);
    Q_INVOKABLE void showNotifications();
    // Opens the sidebar customisation dialog (the account page's entry).
    Q_INVOKABLE void customizeSidebar();

    // The same, awaitable; complete when the action has finished or was given up.
    QCoro::Task<void> threadActionTask(QString threadId, QString action);
    QCoro::Task<void> showNotificationsTask();

    // The application's lifecycle: coming back to the foreground reloads the signed-in user.
    void applicationStateChanged(Qt::ApplicationState state);

signals:
    void controllerChanged();
    void changed();
    void pageChanged();
    void queryChanged();
    // The window's first frame was drawn (the update check has been started).
    void firstFrameDrawn();

private:
    void refresh();
    void refreshConversationRows();
    // The rows follow a query that waits for them now.
    void followQuery();
    void watchWindow();
    void onFrameSwapped();
    std::optional<Conversation> findThread(const QString& threadId) const;

    QPointer<AppController> m_controller;
    UiServices* m_ui = nullptr;
    bool m_uiIsObject = false;
    QPointer<QObject> m_uiObject;
    QPointer<QObject> m_app;
    QPointer<QQuickItem> m_view;
    QMetaObject::Connection m_frameConnection;
    bool m_firstFrameSeen = false;
    Qt::ApplicationState m_appState = Qt::ApplicationActive;
    std::function<QDateTime()> m_now;

    QString m_destination = QStringLiteral("chat");
    QString m_query;
    // The rows follow a new query once the keys waiting have been handled.
    QTimer m_queryRows;
    QString m_effective = QStringLiteral("chat");
    QList<Destination> m_destinations;
    KeyedListModel m_destinationRows;
    ConversationListModel m_conversationRows;
    qreal m_width = 1280;
    bool m_drawerOpen = false;
    QString m_title;
    QString m_subtitle;
    QString m_pageId;
    QUrl m_pageSource;
    QString m_pageKey;
    QStringList m_agentNames;
    QStringList m_agentIds;
    int m_currentAgentIndex = -1;
    QString m_listEmptyText;
    bool m_refreshEnabled = false;
};
