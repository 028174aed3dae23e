// The transcript of the selected conversation as a list model for the chat
// screen's ListView: one row per message of AppController::messages(),
// oldest first, with what the message view shows (speaker line, bubble
// parts, notes, usage line, which actions it offers).
//
//     TranscriptModel transcript;
//     transcript.setController(controller);     // follows its messages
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
// While a reply streams the controller names the one message that changed,
// and an update compares that row only; an older page put in front becomes
// rows inserted at the top without visiting the others. The rows keep texts
// of their own: the words a reply gets are appended to the row's text, which
// is never the controller's, so neither text is copied for a word. The
// delegate reads the streaming text through messageAt() (MessageBlocksModel
// follows its row), never as a role value it would keep.
#pragma once

#include "app_export.h"
#include "data/models.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "ui/components/frame_coalescer.h"

#include <deque>
#include <optional>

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
        ToolNamesRole,     // the tools the reply used: its tool names, else its runs' names
        AttachmentsRole,   // [{fileName, preview, showsPreview, isImage}]
        UsageRole,         // the usage line (assistant side), ""
        ActionsRole,       // the action row is shown
        CanRegenerateRole,
        CanForkRole,
        HasTextRole,       // the text is not empty
        ToolTextRole,      // a tool message's text, else ""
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

    // Follows the controller: a change of its messages (or of what the rows
    // show besides them) schedules an update.
    void setController(AppController* controller);
    AppController* controller() const;
    static Context contextOf(const AppController& controller);

    // Milliseconds over which controller notifications are gathered into one
    // update; 0 or less updates on every notification.
    int coalesceMs() const { return m_tick.interval(); }
    void setCoalesceMs(int ms) { m_tick.setInterval(ms); }

    // Makes the rows show these messages (oldest first) now.
    void apply(const QList<ChatMessage>& messages, const Context& context);
    // Applies the controller's current state now (nothing without one);
    // with nothing announced since the last update it compares every row.
    void sync();
    // Applies what the controller announced since the last update now.
    void flush();
    // An update is scheduled.
    bool syncPending() const { return m_tick.pending(); }
    // The sum over the rows of their text's and reasoning's lengths plus one
    // (chat::contentSignature of the messages shown), kept as rows change.
    qint64 contentSignature() const { return m_signature; }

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
        bool hasText = false;
        QString toolText;
        QString reasoning;
        bool pending = false;
        bool failed = false;
        bool queued = false;
        bool spinner = false;
        QString note;
        bool noteIsError = false;
        QVariantList toolRuns;
        QStringList toolChips;
        QStringList toolNames;
        QVariantList attachments;
        QString usage;
        bool actions = false;
        bool canRegenerate = false;
        bool canFork = false;
    };

    // `before`: the row's view and message until now, whose costly parts
    // (time, tool runs, attachments, usage) are kept when they did not change.
    RowView viewOf(const ChatMessage& message, bool regenerateCandidate, const RowView* before = nullptr,
                   const ChatMessage* beforeMessage = nullptr) const;
    static QList<int> changedRoles(const RowView& a, const RowView& b);
    // `texts`: the text and the reasoning are compared too.
    static bool sameMessage(const ChatMessage& a, const ChatMessage& b, bool texts = true);
    void scheduleSync();
    void onMessagesChanged();
    void onPartsChanged();
    // The fast paths; false when the rows do not fit the change (then apply() runs).
    bool applyRow(const QList<ChatMessage>& messages, qsizetype row);
    bool applyPrepended(const QList<ChatMessage>& messages, qsizetype count);
    // Shows the message in the row, emitting the roles that differ; with
    // `keepUnchanged` the costly parts of the view that did not change are kept.
    void updateRow(int row, const ChatMessage& message, bool regenerateCandidate, bool keepUnchanged);

    // What changed since the last update: nothing, one row, rows in front, or anything.
    enum class Pending { None, Row, Prepended, Any };

    QPointer<AppController> m_controller;
    FrameCoalescer m_tick;
    Pending m_pending = Pending::None;
    qsizetype m_pendingRow = -1;
    qsizetype m_pendingCount = 0;
    bool m_pendingGrew = false;   // Row: every change since the last update only added words
    bool m_contextMayDiffer = false;
    Context m_context;
    std::deque<ChatMessage> m_messages;
    std::deque<RowView> m_views;
    int m_regenerate = -1;
    qint64 m_signature = 0;
    qint64 m_rowsTouched = 0;
};
