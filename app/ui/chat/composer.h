// The composer of the chat screen: what Composer.qml shows and does. It keeps
// the field's text (the QML field reports every edit, and is told when the
// controller's draft replaces it) and reads everything else from the
// AppController: mounts, pending attachments, slash commands, model, modes,
// streaming and upload state.
//
//     ComposerModel composer(&ui);            // made by the chat page's model
//     composer.setController(controller);
//     composer.textEdited("/pl");             // the field changed
//     composer.keyPressed(Qt::Key_Return, Qt::ControlModifier, false, false);   // true: sent
//
// The send key follows ComposerPrefs::sendWithEnter (see composer_keys) and
// never fires while an input method composes; while a reply streams, a file
// uploads or an approval is pending it passes the key on to the field.
#pragma once

#include "app_export.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

class AppController;
class UiServices;
struct ModelChoice;

namespace composer {

// A slash command's display name: the text of "command", else of "name",
// else "", with every leading "/" removed.
TESSALY_APP_EXPORT QString slashName(const QJsonObject& command);
// The first 8 commands whose display name, lower-cased, starts with the
// field's text after its first character, lower-cased (all when that is
// empty); none unless the field's text starts with "/".
TESSALY_APP_EXPORT QList<QJsonObject> slashSuggestions(const QString& fieldText, const QList<QJsonObject>& commands);
// The model menu's label: the label of the choice whose id is the chosen
// reference (else the agent's default model); without a match the part of
// the reference after its last "/", and "助手默认模型" without a reference.
TESSALY_APP_EXPORT QString modelLabel(const std::optional<QString>& chosen, const std::optional<QString>& agentDefault,
                                      const QList<ModelChoice>& models);

}  // namespace composer

class TESSALY_APP_EXPORT ComposerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the chat page's model owns it")

    // What the composer shows is kept and announced only when it changed: the
    // scalars with `changed`, the chip lists with `chipsChanged`, the menus'
    // entries with `entriesChanged` (a streaming reply rebuilds none of them).
    Q_PROPERTY(QString fieldText READ fieldText NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY entriesChanged)
    // [{kind: "kb" | "skill", id, label}], knowledge bases first.
    Q_PROPERTY(QVariantList mountChips READ mountChips NOTIFY chipsChanged)
    // The labels of the pending attachments.
    Q_PROPERTY(QStringList attachmentChips READ attachmentChips NOTIFY chipsChanged)
    // [{name, label}] for the field's slash text.
    Q_PROPERTY(QVariantList slashSuggestions READ slashSuggestionList NOTIFY chipsChanged)
    Q_PROPERTY(bool uploading READ uploading NOTIFY changed)
    Q_PROPERTY(bool streaming READ streaming NOTIFY changed)
    Q_PROPERTY(bool attachEnabled READ attachEnabled NOTIFY changed)
    Q_PROPERTY(int mountCount READ mountCount NOTIFY changed)
    Q_PROPERTY(bool mountsEnabled READ mountsEnabled NOTIFY changed)
    // The thread inspector's dialog is part of this build.
    Q_PROPERTY(bool inspectorAvailable READ inspectorAvailable CONSTANT)
    Q_PROPERTY(bool inspectorEnabled READ inspectorEnabled NOTIFY changed)
    Q_PROPERTY(QString modeLabel READ modeLabel NOTIFY changed)
    Q_PROPERTY(QVariantList modeEntries READ modeEntries NOTIFY entriesChanged)
    Q_PROPERTY(QString reasoningLabel READ reasoningLabel NOTIFY changed)
    // [{text, value}], a divider as {divider: true}.
    Q_PROPERTY(QVariantList reasoningEntries READ reasoningEntries NOTIFY entriesChanged)
    Q_PROPERTY(QString modelLabel READ modelLabel NOTIFY changed)
    Q_PROPERTY(QVariantList modelEntries READ modelEntries NOTIFY entriesChanged)
    Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY changed)
    // The round button: "停止" while a reply streams, else "发送".
    Q_PROPERTY(QString sendTip READ sendTip NOTIFY changed)

public:
    static constexpr int kSlashLimit = 8;
    static const QString kInspectorDialog;   // qrc URL of ConversationDetailsDialog.qml
    static const QString kMountsDialog;      // qrc URL of MountsDialog.qml

    explicit ComposerModel(QObject* parent = nullptr);

    void setController(AppController* controller);
    AppController* controller() const { return m_controller; }
    void setServices(UiServices* ui) { m_ui = ui; }

    QString fieldText() const { return m_fieldText; }
    QString hint() const;
    QVariantList mountChips() const { return m_shown.mountChips; }
    QStringList attachmentChips() const { return m_shown.attachmentChips; }
    QVariantList slashSuggestionList() const { return m_shown.slash; }
    bool uploading() const;
    bool streaming() const;
    bool attachEnabled() const { return !uploading() && !streaming(); }
    int mountCount() const;
    bool mountsEnabled() const;
    bool inspectorAvailable() const;
    bool inspectorEnabled() const;
    QString modeLabel() const;
    QVariantList modeEntries() const;
    QString reasoningLabel() const;
    QVariantList reasoningEntries() const;
    QString modelLabel() const;
    QVariantList modelEntries() const { return m_shown.modelEntries; }
    bool sendEnabled() const;
    QString sendTip() const;
    // No reply streams, no file uploads and no approval is pending.
    bool canSend() const;

    // --- from the field ---------------------------------------------------------
    // The field's text changed: stored as the draft; a slash text also asks
    // for the slash commands.
    Q_INVOKABLE void textEdited(const QString& text);
    // A key event of the field, before the field sees it. True when it sent
    // (the event is then consumed).
    Q_INVOKABLE bool keyPressed(int key, int modifiers, bool autoRepeat, bool composing);

    // Puts a text into the field (caret at the end) and stores it as the
    // draft; `focus` moves the focus to the field.
    void putText(const QString& text, bool focus);
    // Copies the controller's draft into the field when they differ (on
    // every controller notification).
    void followDraft();
    // Takes the controller's state; announces what changed.
    void refresh();

    // --- controls -------------------------------------------------------------
    // The round button: stop while a reply streams, else send. A press that
    // comes within `stopGuard` of this button's send does not stop: the stop
    // button appears where send was pressed, and a double tap (or a press
    // repeated at once) meant one send.
    Q_INVOKABLE void primaryAction();
    // 500 ms: longer than a double tap or press takes, shorter than a person
    // takes to see the reply start and decide to stop it.
    void setStopGuard(std::chrono::milliseconds guard) { m_stopGuard = guard; }
    Q_INVOKABLE void send();
    Q_INVOKABLE void stop();
    Q_INVOKABLE void attach();
    Q_INVOKABLE void removeAttachment(int index);
    Q_INVOKABLE void removeMount(const QString& kind, const QString& id, const QString& label);
    Q_INVOKABLE void chooseMode(const QString& value);
    Q_INVOKABLE void chooseReasoning(const QString& value);
    Q_INVOKABLE void chooseModel(const QString& value);
    Q_INVOKABLE void pickSlash(int index);
    Q_INVOKABLE void openMounts();
    Q_INVOKABLE void openInspector();

    QCoro::Task<void> attachTask();
    QCoro::Task<void> openMountsTask();
    QCoro::Task<void> openInspectorTask();

signals:
    void changed();
    void chipsChanged();
    void entriesChanged();
    // The field must show this text with the caret at its end.
    void fieldTextReplaced(const QString& text);
    void focusRequested();
    // The person sent the field's text (whether the controller took it is its own affair).
    void sendRequested();

private:
    struct Shown {
        QVariantList mountChips;
        QStringList attachmentChips;
        QVariantList slash;
        QVariantList modelEntries;
        QVariantList scalars;   // every value announced with `changed`
    };
    Shown current() const;

    QPointer<AppController> m_controller;
    UiServices* m_ui = nullptr;
    QString m_fieldText;
    Shown m_shown;
    std::chrono::milliseconds m_stopGuard{500};
    // Since the round button's last send.
    QElapsedTimer m_sentByButton;
};
