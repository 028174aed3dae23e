// The compact chat screen's own state (MobileChatPage.qml binds to a
// MobileChatModel next to the shared ChatPageModel, which gives the
// transcript, the composer, the approval cards and the attachment actions):
// the assistant switcher in the app bar, the assistant sheet, the model menu
// and the rule that keeps the transcript at its end.
//
//     MobileChatModel { controller: root.controller; onJumpToEnd: Qt.callLater(list.positionViewAtEnd) }
//     model.listMetrics(list.height > 0, extentAfter);   // whenever the list moves or grows
//
// On every controller notification the model compares the conversation key
// and the content signature with those it saw last: a new conversation always
// jumps to the end, new or growing content only while the list is less than
// kNearEnd pixels from its end (or has no position yet).
#pragma once

#include "app_export.h"
#include "data/models.h"
#include "state/app_controller.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace mobile_chat {

// Content closer than this to the end of the list is followed.
inline constexpr qreal kNearEnd = 180;

// The model menu's label: the chosen model, else the agent's default, by its
// label among `models`; without a match the part after the last "/"; without
// any reference "默认模型".
TESSALY_APP_EXPORT QString modelLabel(const std::optional<QString>& chosen, const std::optional<QString>& agentDefault,
                                      const QList<ModelChoice>& models);
// The list is near its end: it has no position yet, or less than kNearEnd
// pixels of content lie below what it shows.
TESSALY_APP_EXPORT bool nearEnd(bool hasPosition, qreal extentAfter);

}  // namespace mobile_chat

class TESSALY_APP_EXPORT MobileChatModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(AppController* controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(bool hasAgent READ hasAgent NOTIFY changed)
    // The agent's name, "选择助手" without one.
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // The conversation's title, "新的灵感" when empty, "新的对话" without one.
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString modelLabel READ modelLabel NOTIFY changed)
    // [{value, text}]: "使用助手默认模型" (""), then the controller's models.
    Q_PROPERTY(QVariantList modelItems READ modelItems NOTIFY changed)
    // [{agentId, name, subtitle, current}] for the assistant sheet.
    Q_PROPERTY(QVariantList agentRows READ agentRows NOTIFY changed)
    // The welcome view's line under the heading.
    Q_PROPERTY(QString welcomeText READ welcomeText NOTIFY changed)
    // The thread's id, "-" and the pending request's id: a new key for each request.
    Q_PROPERTY(QString approvalKey READ approvalKey NOTIFY changed)
    Q_PROPERTY(QString footerText READ footerText NOTIFY changed)

public:
    explicit MobileChatModel(QObject* parent = nullptr);

    AppController* controller() const { return m_controller; }
    void setController(AppController* controller);

    bool hasAgent() const;
    QString title() const;
    QString subtitle() const;
    QString modelLabel() const;
    QVariantList modelItems() const;
    QVariantList agentRows() const;
    QString welcomeText() const;
    QString approvalKey() const;
    QString footerText() const;

    // The assistant sheet's row: switches when it is not the selected agent.
    Q_INVOKABLE void chooseAgent(const QString& agentId);
    // The app bar's "新对话".
    Q_INVOKABLE void newConversation();
    // The list's position: `hasPosition` false while it is not laid out.
    Q_INVOKABLE void listMetrics(bool hasPosition, qreal extentAfter);

signals:
    void controllerChanged();
    void changed();
    // Jump without animation to the end of the transcript, after the next frame.
    void jumpToEnd();

private:
    void onChanged();

    QPointer<AppController> m_controller;
    QString m_key;
    qint64 m_signature = 0;
    bool m_hasPosition = false;
    qreal m_extentAfter = 0;
};
