// Composer: what the next turn of the open conversation is made of: the
// draft (kept per agent and conversation), the attachments uploaded for it,
// its settings (model, conversation mode, reasoning, the mounted skills and
// knowledge bases) and the slash commands offered while writing it.
// Every change but setDraft notifies through the context's hub.
#pragma once

#include "app_export.h"
#include "core/json.h"
#include "state/state_context.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

class TESSALY_APP_EXPORT Composer : public QObject {
public:
    using Mounts = QList<std::pair<QString, QString>>;

    explicit Composer(StateContext& context, QObject* parent = nullptr);

    // --- draft ---------------------------------------------------------------------
    const QString& draft() const { return m_draft; }
    // The draft key of the selection: agent id ("" for none), "/", thread id ("new" for none).
    QString draftKey() const;
    const QHash<QString, QString>& drafts() const { return m_drafts; }
    // Keeps the text under the current draft key; does not notify.
    void setDraft(const QString& text);
    // Keeps the draft under the current key (before the selection changes)
    // and takes the draft of the key (after it changed).
    void keepDraft() { m_drafts.insert(draftKey(), m_draft); }
    void takeKeptDraft() { m_draft = m_drafts.value(draftKey()); }
    void forgetDrafts();

    // --- attachments ---------------------------------------------------------------
    const QList<QJsonObject>& pendingAttachments() const { return m_pendingAttachments; }
    bool uploading() const { return m_uploading; }
    // Uploads a file for the next turn (pendingAttachments() grows by its descriptor).
    QCoro::Task<void> attach(QString fileName, QByteArray bytes);
    // A position outside pendingAttachments() changes nothing.
    void removeAttachment(int index);
    // Hands the attachments to a turn (and gives them back when it did not go out).
    QList<QJsonObject> takeAttachments() { return std::exchange(m_pendingAttachments, {}); }
    void restoreAttachments(QList<QJsonObject> attachments) { m_pendingAttachments = std::move(attachments); }
    // No attachments, and an upload still running adds none.
    void dropAttachments();

    // --- settings ------------------------------------------------------------------
    const std::optional<QString>& model() const { return m_model; }
    const QString& conversationMode() const { return m_conversationMode; }
    const QString& reasoningMode() const { return m_reasoningMode; }
    const QString& reasoningEffort() const { return m_reasoningEffort; }
    // id → name, in the order they were added.
    const Mounts& mountedKnowledgeBases() const { return m_mountedKnowledgeBases; }
    const Mounts& mountedSkills() const { return m_mountedSkills; }
    // None: the agent's default model.
    void selectModel(std::optional<QString> modelRef);
    // "ask", "plan" or "craft"; anything else is ignored.
    void setConversationMode(const QString& mode);
    // "auto", "enabled" or "disabled" ("disabled" clears the effort); anything else is ignored.
    void setReasoningMode(const QString& mode);
    // "" for none; a non-empty effort turns "disabled" into "auto".
    void setReasoningEffort(const QString& effort);
    // Mounts (or unmounts) a skill / knowledge base for every following turn;
    // a mounted id keeps its place and takes the new name.
    void toggleSkill(const QString& id, const QString& name, bool mounted);
    void toggleKnowledgeBase(const QString& id, const QString& name, bool mounted);
    void clearTurnMounts();
    // The settings a conversation was left with (the defaults for none).
    // Neither notifies.
    void adoptSettingsOf(const std::optional<Conversation>& conversation);
    void forgetModel() { m_model.reset(); }
    // Back to the defaults (for another user): modes, mounts, slash commands.
    void resetKeptSettings();
    // The settings' fields of a "user_turn" frame.
    void addSettingsTo(json::Ordered& frame) const;

    // --- slash commands ------------------------------------------------------------
    const QList<QJsonObject>& slashCommands() const { return m_slashCommands; }
    // Loads the slash commands while the list is empty; failures leave it empty.
    QCoro::Task<void> loadSlashCommands();

private:
    StateContext& m_context;
    QString m_draft;
    QHash<QString, QString> m_drafts;
    QList<QJsonObject> m_pendingAttachments;
    bool m_uploading = false;
    std::optional<QString> m_model;
    QString m_conversationMode = QStringLiteral("craft");
    QString m_reasoningMode = QStringLiteral("auto");
    QString m_reasoningEffort;
    Mounts m_mountedKnowledgeBases;
    Mounts m_mountedSkills;
    QList<QJsonObject> m_slashCommands;
};
