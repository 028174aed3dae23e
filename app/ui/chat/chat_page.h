// The chat screen's model (ChatPage.qml binds to it and nothing else): what
// the screen shows of the selected conversation (empty state, busy bar,
// transcript or welcome, approval cards, back-to-bottom chip, footer), the
// scrolling rules (ChatScroll), the message actions (quote, copy,
// regenerate, fork, attachment download, links) and the composer.
//
//     ChatPageModel { id: chat; controller: root.controller; workspace: root.workspace }
//
// The page keeps no conversation state of its own. Controller notifications
// are gathered into one update a frame: the transcript's rows, then the
// scrolling rules; when more than the messages changed it also copies the
// draft into the composer's field when they differ and updates what it
// shows. While a reply streams an update costs the same however long the
// conversation is. The view
// reports the list's scrolling (metrics in the list's own offsets) and every
// drawn frame; the model answers with jumpToEnd() and jumpTo(offset).
//
// The window's UiServices are found through the QML engine
// (QmlUiServices::forEngine) unless setServices() was called.
#pragma once

#include "app_export.h"
#include "state/app_controller.h"
#include "ui/chat/approval_card.h"
#include "ui/chat/chat_scroll.h"
#include "ui/chat/composer.h"
#include "ui/components/frame_coalescer.h"
#include "ui/components/qml_ui_services.h"
#include "ui/chat/transcript_model.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlListProperty>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <array>
#include <optional>

class UiServices;

class TESSALY_APP_EXPORT ChatPageModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

    Q_PROPERTY(AppController* controller READ controller WRITE setController NOTIFY controllerChanged)
    // The workspace frame: its navigate(id) opens another destination.
    Q_PROPERTY(QObject* workspace READ workspace WRITE setWorkspace NOTIFY workspaceChanged)
    // The window's services as QML sees them (snack bars, links), or null.
    Q_PROPERTY(QmlUiServices* services READ qmlServices NOTIFY servicesChanged)
    // The controller's PlatformApi (images and attachments read through it).
    Q_PROPERTY(PlatformApi* api READ api NOTIFY controllerChanged)
    // The compact chat's texts are fixed Chinese: the prompts and the copy
    // notice are shown as written, in every language.
    Q_PROPERTY(bool fixedTexts READ fixedTexts WRITE setFixedTexts NOTIFY changed)
    Q_PROPERTY(TranscriptModel* transcript READ transcript CONSTANT)
    Q_PROPERTY(ComposerModel* composer READ composer CONSTANT)

    Q_PROPERTY(bool hasAgent READ hasAgent NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool streaming READ streaming NOTIFY changed)
    // The transcript list shows (else the welcome view).
    Q_PROPERTY(bool showTranscript READ showTranscript NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(QString welcomeText READ welcomeText NOTIFY changed)
    // [{icon, label, prompt}]: the three prompt chips.
    Q_PROPERTY(QVariantList suggestions READ suggestions NOTIFY changed)
    // "待你处理（N）" when two or more approvals wait, else "".
    Q_PROPERTY(QString approvalCountText READ approvalCountText NOTIFY changed)
    // The ApprovalCardModel objects, in the order the controller queues them.
    Q_PROPERTY(QQmlListProperty<ApprovalCard> approvalCards READ approvalCardList NOTIFY approvalCardsChanged)
    Q_PROPERTY(bool showBackToBottom READ showBackToBottom NOTIFY showBackToBottomChanged)
    Q_PROPERTY(QString footerText READ footerText NOTIFY changed)
    // A jump to the end waits for the next frame: the view may already
    // follow content growth in the frame being built.
    Q_PROPERTY(bool jumpPending READ jumpPending NOTIFY scrollStateChanged)
    // Following or anchoring: frames are still expected.
    Q_PROPERTY(bool anchoring READ anchoring NOTIFY scrollStateChanged)
    // The list follows the end of the transcript (the person has not scrolled away).
    Q_PROPERTY(bool following READ following NOTIFY scrollStateChanged)

public:
    explicit ChatPageModel(QObject* parent = nullptr);

    AppController* controller() const { return m_controller; }
    void setController(AppController* controller);
    QObject* workspace() const { return m_workspace; }
    void setWorkspace(QObject* workspace);
    // Services for actions (tests give a fake one); QML gets qmlServices().
    void setServices(UiServices* ui, QmlUiServices* qml = nullptr);
    UiServices* services() const { return m_ui; }
    QmlUiServices* qmlServices() const { return m_qmlServices; }

    PlatformApi* api() const { return m_controller ? m_controller->api() : nullptr; }
    TranscriptModel* transcript() const { return m_transcript; }
    ComposerModel* composer() const { return m_composer; }
    ChatScroll& scroll() { return m_scroll; }
    // Milliseconds over which controller notifications are gathered into one
    // update of the page and its transcript (a frame by default); 0 or less
    // updates on every notification.
    void setCoalesceMs(int ms)
    {
        m_tick.setInterval(ms);
        m_transcript->setCoalesceMs(ms);
    }
    // Runs the scheduled updates of the page and its transcript now.
    void flush()
    {
        m_tick.flush();
        m_transcript->flush();
    }

    bool hasAgent() const;
    bool busy() const;
    bool streaming() const;
    bool showTranscript() const;
    bool hasMore() const;
    QString welcomeText() const;
    QVariantList suggestions() const;
    bool fixedTexts() const { return m_fixedTexts; }
    void setFixedTexts(bool on);
    QString approvalCountText() const;
    QList<QObject*> approvalCards() const;
    QQmlListProperty<ApprovalCard> approvalCardList();
    const QList<ApprovalCard*>& cards() const { return m_cards; }
    bool showBackToBottom() const { return m_scroll.showBackToBottom(); }
    QString footerText() const;
    bool jumpPending() const { return m_scroll.jumpPending(); }
    bool anchoring() const { return m_scroll.anchorFrames() > 0; }
    bool following() const { return m_scroll.stickToBottom(); }

    Q_INVOKABLE static qreal approvalAreaMaxHeight(qreal windowHeight) { return chat::approvalAreaMaxHeight(windowHeight); }

    // --- from the view ----------------------------------------------------------
    // The page has been built (its first frame is next).
    Q_INVOKABLE void viewReady();
    // The view goes away: no frame callback acts any more.
    Q_INVOKABLE void viewGone();
    // The transcript list's metrics changed (content or size).
    Q_INVOKABLE void listMetrics(bool attached, qreal maxExtent, qreal offset);
    // The transcript list scrolled (by the person when byUser).
    Q_INVOKABLE void listScrolled(bool attached, qreal maxExtent, qreal offset, bool byUser);
    // A frame was drawn, with the list's metrics (while an anchor runs,
    // measured against the anchored row, see ChatScroll::loadOlder).
    Q_INVOKABLE void frameDrawn(bool attached, qreal maxExtent, qreal offset);
    // The load-older row, with the metrics to keep.
    Q_INVOKABLE void loadOlder(bool attached, qreal maxExtent, qreal offset);
    // The back-to-bottom chip.
    Q_INVOKABLE void scrollToBottom();
    // The empty state's "查看助手".
    Q_INVOKABLE void browseAgents();
    // A prompt chip of the welcome view.
    Q_INVOKABLE void suggestion(int index);

    // --- message actions (by message id) ------------------------------------------
    Q_INVOKABLE void quote(const QString& messageId);
    Q_INVOKABLE void copyMessage(const QString& messageId);
    Q_INVOKABLE void regenerate(const QString& messageId);
    Q_INVOKABLE void fork(const QString& messageId);
    Q_INVOKABLE void download(const QString& messageId, int attachmentIndex);
    Q_INVOKABLE void openLink(const QString& link);

    // The composer text after quoting `text` into `composerText`.
    static QString quoted(const QString& composerText, const QString& text);
    QCoro::Task<void> downloadTask(QJsonObject attachment);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void controllerChanged();
    void workspaceChanged();
    void servicesChanged();
    void changed();
    void approvalCardsChanged();
    void showBackToBottomChanged();
    void scrollStateChanged();
    // Jump without animation to the end of the transcript.
    void jumpToEnd();
    // Jump to this offset of the list (the anchor).
    void jumpTo(qreal offset);
    // A frame is wanted (the view schedules one).
    void frameWanted();

private:
    void onControllerChanged();
    // Announces `changed` when anything it covers differs from the last time.
    void refresh();
    void updateCards();
    // Announces the scroll state when it differs from the last time (or
    // always, with `always`), and asks for a frame when one is awaited.
    void afterScrollChange(bool always = false);
    std::optional<ChatMessage> controllerMessage(const QString& id) const;
    // The text through the UI language, or as written with fixedTexts.
    QString shownText(const QString& text) const;

    QPointer<AppController> m_controller;
    QPointer<QObject> m_workspace;
    UiServices* m_ui = nullptr;
    QPointer<QmlUiServices> m_qmlServices;
    TranscriptModel* m_transcript;
    ComposerModel* m_composer;
    ChatScroll m_scroll;
    QList<ApprovalCard*> m_cards;
    QVariantList m_announced;
    FrameCoalescer m_tick{[this] { onControllerChanged(); }};
    // More than the messages changed since the last update.
    bool m_stateChanged = false;
    QString m_conversationKey;
    bool m_shown = true;
    bool m_ready = false;
    bool m_fixedTexts = false;
    // jumpPending, anchoring and following as last announced.
    std::optional<std::array<bool, 3>> m_scrollAnnounced;
};
