/*
 * Turns server answers about one conversation into texts, ratios and rows for a dialog, and opens
 * a single event on request. Each load is a coroutine that notes a generation, waits for the
 * server, and writes members only if that generation is still current and the dialog is still
 * shown. Errors thrown during a load become texts kept per load, while the data from earlier
 * answers stays in place. The list model's rows are rebuilt from the raw events, so a row's index
 * is also the event's index when it is opened.
 */
#include "ui/chat/conversation_details.h"

#include "core/detached.h"
#include "core/json.h"
#include "core/server_time.h"
#include "core/still_wanted.h"
#include "data/api.h"
#include "data/api_error.h"
#include "data/models.h"
#include "state/app_controller.h"
#include "ui/components/common.h"

#include <QUrl>
#include <QVariantMap>

#include <functional>

namespace {

// A number as a whole number (fractions dropped); anything else 0.
qint64 wholeNumber(const QJsonValue& v)
{
    return v.isDouble() ? qint64(v.toDouble()) : 0;
}

QString textOf(const QJsonObject& o, const char* key)
{
    return models::anyText(o.value(QLatin1String(key)));
}

// Throws instead of returning null, so a vanished controller takes the same path as a failed
// request. Call it only where the throw is handled: inside the try block of a load, or inside the
// action given to runUi.
PlatformApi* apiOf(const QPointer<AppController>& controller)
{
    if (!controller || !controller->api())
        throw AppError(kConnectionFailedText);
    return controller->api();
}

}  // namespace

namespace conversation_details {

const QString kEventDialog = QStringLiteral("qrc:/qt/qml/TessalyAi/ui/chat/TrajectoryEventDialog.qml");

QString eventTitle(const QJsonObject& event)
{
    const QJsonValue summary = event.value(QStringLiteral("summary"));
    if (!models::isAbsent(summary))
        return models::anyText(summary);
    return textOf(event, "kind");
}

// For kind "tool" and seq 7 this gives "tool · #7"; the separators stay even when both values are
// missing.
QString eventHeading(const QJsonObject& event)
{
    return textOf(event, "kind") + QStringLiteral(" · #") + textOf(event, "seq");
}

QString eventSubtitle(const QJsonObject& event)
{
    // A ts that is missing, not a number, zero or negative is passed on as no time at all, so it
    // is not formatted as a date around 1970.
    const qint64 ts = wholeNumber(event.value(QStringLiteral("ts")));
    return eventHeading(event) + QStringLiteral(" · ") +
           server_time::formatServerTime(ts > 0 ? std::optional<double>(double(ts)) : std::nullopt,
                                         QStringLiteral("UTC"));
}

QString detailText(const QJsonObject& detail)
{
    const QJsonValue payload = detail.value(QStringLiteral("payload"));
    // Only a missing key falls back to the whole answer. A payload that is present but null is
    // shown as null.
    const QJsonValue shown = payload.isUndefined() ? QJsonValue(detail) : payload;
    return QString::fromUtf8(json::Ordered(shown).toIndentedJson(2));
}

}  // namespace conversation_details

ThreadInspectorModel::ThreadInspectorModel(AppController* controller, UiServices* ui, QObject* parent)
    : QObject(parent), m_controller(controller), m_ui(ui),
      m_eventList(new KeyedListModel({"key", "title", "subtitle", "isError"}, "key", this))
{
}

// Before the first answer both numbers are 0, which reads "已用 0 / 0 tokens".
QString ThreadInspectorModel::usageText() const
{
    const QJsonObject c = m_context.value_or(QJsonObject());
    return QStringLiteral("已用 %1 / %2 tokens")
        .arg(wholeNumber(c.value(QStringLiteral("used_tokens"))))
        .arg(wholeNumber(c.value(QStringLiteral("max_tokens"))));
}

qreal ThreadInspectorModel::usageRatio() const
{
    const QJsonObject c = m_context.value_or(QJsonObject());
    const qint64 max = wholeNumber(c.value(QStringLiteral("max_tokens")));
    if (max <= 0)
        return 0;
    // The casts keep this from being an integer division: 1500 of 2000 gives 0.75. Usage above the
    // maximum, such as 2500 of 2000, is cut from 1.25 to 1.
    return qBound(0.0, double(wholeNumber(c.value(QStringLiteral("used_tokens")))) / double(max), 1.0);
}

bool ThreadInspectorModel::decisionSaved() const
{
    return m_context && models::flag(*m_context, QStringLiteral("decision_saved"));
}

QVariantList ThreadInspectorModel::segments() const
{
    QVariantList out;
    if (!m_context)
        return out;
    for (const QJsonObject& s : models::objects(m_context->value(QStringLiteral("segments"))))
        out << QVariantMap{{QStringLiteral("key"), textOf(s, "key")},
                           {QStringLiteral("tokens"), wholeNumber(s.value(QStringLiteral("tokens")))}};
    return out;
}

// Builds a row for each event, in the same order as m_events; showEventTask relies on that when it
// takes a row index.
QList<QVariantMap> ThreadInspectorModel::eventRows() const
{
    QList<QVariantMap> out;
    for (qsizetype i = 0; i < m_events.size(); ++i) {
        const QJsonObject& e = m_events.at(i);
        // The event's own id, else its place.
        QString key = models::anyText(e.value(QStringLiteral("event_id")));
        // The place is a steady key while paging, because older pages are appended: after 50
        // events, the next one without an id becomes "#50" and the earlier keys do not move.
        if (key.isEmpty())
            key = QStringLiteral("#") + QString::number(i);
        out << QVariantMap{{QStringLiteral("key"), key},
                           {QStringLiteral("title"), conversation_details::eventTitle(e)},
                           {QStringLiteral("subtitle"), conversation_details::eventSubtitle(e)},
                           {QStringLiteral("isError"), models::flag(e, QStringLiteral("is_error"))}};
    }
    return out;
}

QString ThreadInspectorModel::error() const
{
    QStringList lines;
    if (m_contextError)
        lines << *m_contextError;
    // When both loads fail with the same text, for example without a connection, it is shown once.
    if (m_eventsError && !lines.contains(*m_eventsError))
        lines << *m_eventsError;
    return lines.join(QLatin1Char('\n'));
}

void ThreadInspectorModel::load()
{
    runDetached(loadContext());
    runDetached(loadEvents(false));
}

// Needs no check of its own: loadEvents(true) returns at once when there is no older page to fetch
// or a load is under way.
void ThreadInspectorModel::loadMore()
{
    runDetached(loadEvents(true));
}

QCoro::Task<void> ThreadInspectorModel::loadContext()
{
    // Raised before the request, so an earlier context load that answers late finds itself
    // outdated and leaves the newer result alone.
    ++m_contextGeneration;
    const StillWanted wanted(this, m_contextGeneration);
    QPointer<AppController> controller = m_controller;
    std::optional<QJsonObject> answer;
    std::optional<QString> failure;
    try {
        PlatformApi* api = apiOf(controller);
        answer = co_await api->contextUsage(controller->agentId(), controller->threadId());
    } catch (...) {
        // The exception is turned into text here because std::current_exception() refers to it
        // only inside the handler.
        failure = common::failureText(std::current_exception());
    }
    if (!wanted || !m_shown)
        co_return;
    if (failure) {
        // m_context is left as it was, so a failed refresh shows the error next to the last known
        // usage.
        m_contextError = failure;
    } else {
        m_context = answer;
        m_contextError.reset();
    }
    m_contextLoading = false;
    emit changed();
}

QCoro::Task<void> ThreadInspectorModel::loadEvents(bool more)
{
    // An older page needs both has_more and a cursor, and must not overlap another load; two at
    // once would use the same cursor and append the same events twice.
    if (more && (!m_hasMore || !m_nextBeforeSeq || m_loadingMore || m_eventsLoading))
        co_return;
    // A first page starts a new generation: an older page still under way is stale.
    if (!more)
        ++m_eventsGeneration;
    const StillWanted wanted(this, m_eventsGeneration);
    if (more) {
        m_loadingMore = true;
    } else {
        m_eventsLoading = true;
        // The older page made stale above will return without touching its flag, so the flag has
        // to be cleared here.
        m_loadingMore = false;
    }
    emit changed();
    const std::optional<qint64> before = more ? m_nextBeforeSeq : std::nullopt;
    QPointer<AppController> controller = m_controller;
    QJsonObject page;
    std::optional<QString> failure;
    try {
        PlatformApi* api = apiOf(controller);
        page = co_await api->trajectory(controller->agentId(), controller->threadId(), before);
    } catch (...) {
        failure = common::failureText(std::current_exception());
    }
    // A stale load leaves the flags alone, since they now belong to the newer load.
    if (!wanted || !m_shown)
        co_return;
    if (failure) {
        // The cursor and m_hasMore are untouched on failure, so the same older page can be
        // requested again.
        m_eventsError = failure;
    } else {
        const QList<QJsonObject> received = models::objects(page.value(QStringLiteral("events")));
        if (more)
            m_events << received;
        else
            m_events = received;
        m_eventList->replace(eventRows());
        const QJsonValue cursor = page.value(QStringLiteral("next_before_seq"));
        // An answer without a numeric cursor clears it, and loadMore then does nothing until a
        // first page brings a new one.
        m_nextBeforeSeq = cursor.isDouble() ? std::optional<qint64>(qint64(cursor.toDouble())) : std::nullopt;
        m_hasMore = models::flag(page, QStringLiteral("has_more"));
        m_eventsError.reset();
    }
    if (more)
        m_loadingMore = false;
    else
        m_eventsLoading = false;
    emit changed();
}

void ThreadInspectorModel::showEvent(int index)
{
    runDetached(showEventTask(index));
}

QCoro::Task<void> ThreadInspectorModel::showEventTask(int index)
{
    if (index < 0 || index >= m_events.size() || !m_ui)
        co_return;
    // Copied, because a refresh may replace m_events while the detail is being fetched.
    const QJsonObject event = m_events[index];
    const QString eventId = textOf(event, "event_id");
    // Rows keyed by their place have no id to ask the server for, so they do not open.
    if (eventId.isEmpty())
        co_return;
    UiServices& ui = *m_ui;
    const StillWanted wanted(this);
    QPointer<AppController> controller = m_controller;
    // The request and the dialog form one action, so a throw from apiOf or from the request
    // reaches runUi. The guard carries no generation: refreshing the list does not cancel an event
    // being opened.
    std::function<QCoro::Task<void>()> action = [this, &ui, wanted, controller, event, eventId]() -> QCoro::Task<void> {
        PlatformApi* api = apiOf(controller);
        const QJsonObject detail = co_await api->trajectoryEvent(controller->agentId(), controller->threadId(), eventId);
        if (!wanted || !m_shown)
            co_return;
        const QVariantMap properties{{QStringLiteral("title"), conversation_details::eventHeading(event)},
                                     {QStringLiteral("text"), conversation_details::detailText(detail)}};
        co_await ui.showDialog(QUrl(conversation_details::kEventDialog), properties);
    };
    co_await common::runUi(ui, this, std::move(action));
}
