// The transcript of the selected conversation as a list model for the chat
// screen's ListView: one row per message of AppController::messages(),
// oldest first, with what the message view shows (speaker line, bubble
// parts, notes, usage line, which actions it offers).
//
//     TranscriptModel transcript;
//     transcript.setController(controller);     // follows its `changed`
//
// The model never resets for a change of the controller's list. Messages
// added at the end or put in front (an older page) become inserted rows and
// leave every other row as it is; removed messages become removed rows; a
// message changed in place (the streaming reply, an echoed user message,
// flags) changes its own row only, and only the roles that differ. When the
// server's history replaces the optimistic messages of a finished turn, rows
// of the same side are updated in place, so the reply on screen is not
// rebuilt. Controller notifications are coalesced to one update per
// `coalesceMs` (a frame by default); apply() and sync() update at once.
#pragma once

#include "app_export.h"
#include "data/models.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

class AppController;
class PlatformApi;

class TESSALY_APP_EXPORT TranscriptModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the chat page's model owns it")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        MessageIdRole = Qt::UserRole + 1,
        RoleRole,          // the message's role as given
        KindRole,          // "user", "assistant", "system" or "tool" (any other role: "assistant")
        UserSideRole,      // bool
        SpeakerRole,       // "你", the agent's name, or "TessalyAi"
        TimeRole,          // "08:07" in the server's time zone, "" without a time
        TextRole,
        ReasoningRole,
        PendingRole,
        FailedRole,
        QueuedRole,
        SpinnerRole,       // pending and no text yet
        NoteRole,          // the queued or the failed note, ""
        NoteIsErrorRole,
        ToolRunsRole,      // [{name, displayName, input, output, isError}]
        ToolChipsRole,     // tool names, only when there are no tool runs
        AttachmentsRole,   // [{fileName, preview, showsPreview, isImage}]
        UsageRole,         // the usage line (assistant side), ""
        ActionsRole,       // the action row is shown
        CanRegenerateRole,
        CanForkRole,
    };
    Q_ENUM(Role)

    // What the rows show besides the messages.
    struct Context {
        std::optional<QString> agentName;   // none without a selected agent
        bool streaming = false;
        bool threadSelected = false;
        QString serverTimezone = QStringLiteral("UTC");
        const PlatformApi* api = nullptr;
    };

    explicit TranscriptModel(QObject* parent = nullptr);

    // Follows the controller: every `changed` schedules an update.
    void setController(AppController* controller);
    AppController* controller() const;
    static Context contextOf(const AppController& controller);

    // Milliseconds over which controller notifications are gathered into one
    // update; 0 or less updates on every notification.
    int coalesceMs() const { return m_coalesceMs; }
    void setCoalesceMs(int ms) { m_coalesceMs = ms; }

    // Makes the rows show these messages (oldest first) now.
    void apply(const QList<ChatMessage>& messages, const Context& context);
    // Applies the controller's current state now (nothing without one).
    void sync();
    // An update is scheduled.
    bool syncPending() const { return m_timer.isActive(); }

    int count() const { return static_cast<int>(m_messages.size()); }
    // The message a row shows, by row or by id (none when absent).
    const ChatMessage* messageAt(int row) const;
    std::optional<ChatMessage> messageById(const QString& id) const;
    Q_INVOKABLE int rowOf(const QString& messageId) const;
    Q_INVOKABLE QString messageIdAt(int row) const;

    // Rows inserted, removed or changed since the model was made (for the
    // benchmark and tests).
    qint64 rowsTouched() const { return m_rowsTouched; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    struct RowView {
        QString id;
        QString role;
        QString kind;
        bool userSide = false;
        QString speaker;
        QString time;
        QString text;
        QString reasoning;
        bool pending = false;
        bool failed = false;
        bool queued = false;
        bool spinner = false;
        QString note;
        bool noteIsError = false;
        QVariantList toolRuns;
        QStringList toolChips;
        QVariantList attachments;
        QString usage;
        bool actions = false;
        bool canRegenerate = false;
        bool canFork = false;
    };

    RowView viewOf(const ChatMessage& message, bool regenerateCandidate) const;
    static QList<int> changedRoles(const RowView& a, const RowView& b);
    static bool sameMessage(const ChatMessage& a, const ChatMessage& b);
    void scheduleSync();

    QPointer<AppController> m_controller;
    QTimer m_timer;
    int m_coalesceMs = 16;
    Context m_context;
    std::vector<ChatMessage> m_messages;
    std::vector<RowView> m_views;
    qint64 m_rowsTouched = 0;
};
