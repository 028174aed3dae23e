// The compact chat screen's own state (MobileChatPage.qml binds to a
// MobileChatModel next to the shared ChatPageModel, which gives the
// transcript, the composer, the approval cards and the attachment actions):
// the assistant switcher in the app bar, the assistant sheet, the model menu
// and the rule that keeps the transcript at its end.
//
//     MobileChatModel { controller: root.controller; transcript: chat.transcript
//                       onJumpToEnd: Qt.callLater(list.positionViewAtEnd) }
//     model.listMetrics(list.height > 0, extentAfter);   // whenever the list moves or grows
//
// Whenever the transcript's rows change (never before: they follow the
// controller a frame later) the model compares the conversation key and the
// rows' content signature with those it saw last (EndFollower): a new
// conversation always ends at its end once it has rows, new or growing
// content while the list is less than kNearEnd pixels from its end (or has
// no position yet), or while it follows the end: from a jump to the end on
// until the person moves it more than kScrollAway pixels away from the end
// (a reply that grows by more than kNearEnd a frame is followed to its end,
// as on the desktop).
#pragma once

#include "app_export.h"
#include "data/models.h"
#include "state/app_controller.h"
#include "ui/chat/transcript_model.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace mobile_chat {

// Content closer than this to the end of the list is followed.
inline constexpr qreal kNearEnd = 180;
// The person's scroll beyond this distance from the end stops following.
inline constexpr qreal kScrollAway = 24;

// The model menu's label: the chosen model, else the agent's default, by its
// label among `models`; without a match the part after the last "/"; without
// any reference "默认模型".
TESSALY_APP_EXPORT QString modelLabel(const std::optional<QString>& chosen, const std::optional<QString>& agentDefault,
                                      const QList<ModelChoice>& models);
// The list is near its end: it has no position yet, or less than kNearEnd
// pixels of content lie below what it shows.
TESSALY_APP_EXPORT bool nearEnd(bool hasPosition, qreal extentAfter);

// When the transcript jumps to its end, decided each time its rows change.
class TESSALY_APP_EXPORT EndFollower {
public:
    // The rows now show `count` messages of the conversation `key` with this
    // content signature; `near`: the list was near its end before they
    // changed. True when the list jumps to its end now: the first rows of
    // another conversation (a switch waits for them), or changed content
    // near the end.
    bool rowsChanged(const QString& key, qint64 signature, int count, bool near);
    // The person moved the list to `extentAfter` pixels from its end.
    void userScrolled(qreal extentAfter);
    // From a jump to the end until the person scrolls away from it.
    bool following() const { return m_following; }

private:
    bool m_following = false;
    QString m_key;
    qint64 m_signature = 0;
    // Another conversation was selected and has shown no rows yet.
    bool m_switchPending = false;
};

}  // namespace mobile_chat

class TESSALY_APP_EXPORT MobileChatModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(AppController* controller READ controller WRITE setController NOTIFY controllerChanged)
    // The rows the list shows (the chat page model's transcript).
    Q_PROPERTY(TranscriptModel* transcript READ transcript WRITE setTranscript NOTIFY transcriptChanged)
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
    // The list keeps its end in view (its rows growing, the list getting
    // shorter): from a jump to the end until the person scrolls away.
    Q_PROPERTY(bool following READ following NOTIFY followingChanged)

public:
    explicit MobileChatModel(QObject* parent = nullptr);

    AppController* controller() const { return m_controller; }
    void setController(AppController* controller);
    TranscriptModel* transcript() const { return m_transcript; }
    void setTranscript(TranscriptModel* transcript);

    bool hasAgent() const;
    QString title() const;
    QString subtitle() const;
    QString modelLabel() const;
    QVariantList modelItems() const;
    QVariantList agentRows() const;
    QString welcomeText() const;
    QString approvalKey() const;
    QString footerText() const;
    bool following() const { return m_follower.following(); }

    // The assistant sheet's row: switches when it is not the selected agent.
    Q_INVOKABLE void chooseAgent(const QString& agentId);
    // The app bar's "新对话".
    Q_INVOKABLE void newConversation();
    // The list's position: `hasPosition` false while it is not laid out.
    Q_INVOKABLE void listMetrics(bool hasPosition, qreal extentAfter);
    // The person moved the list (a drag, a flick, the wheel, the scroll
    // bar, a key) to `extentAfter` pixels from its end.
    Q_INVOKABLE void userScrolled(qreal extentAfter);

signals:
    void controllerChanged();
    void transcriptChanged();
    void changed();
    // Jump without animation to the end of the transcript, after the next frame.
    void jumpToEnd();
    void followingChanged();

private:
    void onChanged();
    void onRowsChanged();

    QPointer<AppController> m_controller;
    QPointer<TranscriptModel> m_transcript;
    mobile_chat::EndFollower m_follower;
    bool m_hasPosition = false;
    qreal m_extentAfter = 0;
};
