// The conversation details dialog (ConversationDetailsDialog.qml binds to
// ThreadInspectorModel): for the selected conversation of the selected agent,
// how full the model's context is and the run's trajectory events, pageable
// towards older events, each openable as its JSON payload.
//
//     auto* inspector = new ThreadInspectorModel(controller, ui);
//     inspector->load();          // the context and the first page, side by side
//
// The agent and the conversation are read from the controller at each
// request. The context load and the trajectory load keep their own error
// texts (the strip shows both); a successful load clears only its own. Every
// load of the events list takes a new generation: a refresh makes an older
// page that is still loading stale, and only the latest load ends the flags.
// After dismiss() (the dialog closed) no answer changes anything.
#pragma once

#include "app_export.h"
#include "ui/components/keyed_list_model.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

class AppController;
class UiServices;

namespace conversation_details {

inline constexpr int kPageSize = 50;
TESSALY_APP_EXPORT extern const QString kEventDialog;   // qrc URL of TrajectoryEventDialog.qml

// An event's row title: "summary", else "kind", else "".
TESSALY_APP_EXPORT QString eventTitle(const QJsonObject& event);
// "kind · #seq · <time in UTC>"; a missing kind or seq is left empty.
TESSALY_APP_EXPORT QString eventSubtitle(const QJsonObject& event);
// The detail dialog's title: "kind · #seq".
TESSALY_APP_EXPORT QString eventHeading(const QJsonObject& event);
// The detail answer's "payload" when present, else the whole answer, as
// JSON indented by two blanks per level.
TESSALY_APP_EXPORT QString detailText(const QJsonObject& detail);

}  // namespace conversation_details

class TESSALY_APP_EXPORT ThreadInspectorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the composer for one opening")
    Q_PROPERTY(bool contextLoading READ contextLoading NOTIFY changed)
    Q_PROPERTY(bool hasContext READ hasContext NOTIFY changed)
    // "已用 N / M tokens"
    Q_PROPERTY(QString usageText READ usageText NOTIFY changed)
    // used / max clamped to 0..1; 0 when max is 0 or less.
    Q_PROPERTY(qreal usageRatio READ usageRatio NOTIFY changed)
    Q_PROPERTY(bool decisionSaved READ decisionSaved NOTIFY changed)
    // [{key, tokens}] in the answer's order.
    Q_PROPERTY(QVariantList segments READ segments NOTIFY changed)
    Q_PROPERTY(bool eventsLoading READ eventsLoading NOTIFY changed)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    // Rows {key, title, subtitle, isError} in the order received; an older
    // page is added below the rows shown, which stay as they are (the
    // reader stays at the event they were reading).
    Q_PROPERTY(KeyedListModel* events READ eventList CONSTANT)
    // The failed loads' texts, the context's first, one per line ("" for none).
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    ThreadInspectorModel(AppController* controller, UiServices* ui, QObject* parent = nullptr);

    bool contextLoading() const { return m_contextLoading; }
    bool hasContext() const { return m_context.has_value(); }
    const std::optional<QJsonObject>& context() const { return m_context; }
    QString usageText() const;
    qreal usageRatio() const;
    bool decisionSaved() const;
    QVariantList segments() const;
    bool eventsLoading() const { return m_eventsLoading; }
    bool loadingMore() const { return m_loadingMore; }
    bool hasMore() const { return m_hasMore; }
    const std::optional<qint64>& nextBeforeSeq() const { return m_nextBeforeSeq; }
    const QList<QJsonObject>& events() const { return m_events; }
    QList<QVariantMap> eventRows() const;
    KeyedListModel* eventList() const { return m_eventList; }
    QString error() const;
    const std::optional<QString>& contextError() const { return m_contextError; }
    const std::optional<QString>& eventsError() const { return m_eventsError; }

    // The dialog closed: later answers change nothing.
    void dismiss() { m_shown = false; }

    // The context and the first page, neither waiting for the other.
    Q_INVOKABLE void load();
    Q_INVOKABLE void refresh() { load(); }
    // "加载更早事件": the page before the cursor (nothing without one).
    Q_INVOKABLE void loadMore();
    Q_INVOKABLE void showEvent(int index);

    QCoro::Task<void> loadContext();
    QCoro::Task<void> loadEvents(bool more = false);
    QCoro::Task<void> showEventTask(int index);

signals:
    void changed();

private:
    QPointer<AppController> m_controller;
    UiServices* m_ui = nullptr;
    std::optional<QJsonObject> m_context;
    QList<QJsonObject> m_events;
    KeyedListModel* m_eventList = nullptr;
    std::optional<qint64> m_nextBeforeSeq;
    bool m_hasMore = false;
    bool m_contextLoading = true;
    bool m_eventsLoading = true;
    bool m_loadingMore = false;
    std::optional<QString> m_contextError;
    std::optional<QString> m_eventsError;
    int m_contextGeneration = 0;
    int m_eventsGeneration = 0;
    bool m_shown = true;
};
