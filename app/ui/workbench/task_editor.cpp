/*
 * Keeps the form of a scheduled task and turns it into the request that saves it. The constructor
 * fills the fields from the task, the setters and choose methods change them and emit formChanged,
 * and loadOptions() later adds what the delivery selectors offer. On saving, submit() combines
 * method(), target() and body(), which all depend on whether a task was given. The delivery mode
 * and the target thread belong together: leaving mode 2 clears the target.
 */
#include "ui/workbench/task_editor.h"

#include "core/still_wanted.h"
#include "core/text.h"
#include "data/api.h"
#include "ui/components/page_model.h"

namespace {

const QString kDefaultTrigger = QStringLiteral("0 9 * * *");

QVariantMap entry(const QString& text, const QVariant& value)
{
    return {{QStringLiteral("text"), text}, {QStringLiteral("value"), value}};
}

}  // namespace

TaskEditorModel::TaskEditorModel(AppController* controller, QString collectionPath, QString timezone,
                                 std::optional<QJsonObject> task, QObject* parent)
    : EditDialogModel(parent),
      m_controller(controller),
      m_collection(std::move(collectionPath)),
      m_timezone(std::move(timezone)),
      m_task(std::move(task))
{
    // A new task is read as an empty object, so the same lines below give it blank texts and the
    // defaults.
    const QJsonObject t = m_task.value_or(QJsonObject());
    m_name = PageModel::text(t, QStringLiteral("name"));
    m_prompt = PageModel::text(t, QStringLiteral("prompt"));
    // The default applies only when the key is absent; a trigger that is present but empty stays
    // empty, and check() then asks for one.
    m_trigger = t.contains(QLatin1String("trigger")) ? PageModel::text(t, QStringLiteral("trigger")) : kDefaultTrigger;
    // The switch starts on unless the task says exactly false; a new task starts on.
    m_enabled = PageModel::onUnlessFalse(t, QStringLiteral("enabled"));
    // A target thread outranks fresh_thread: a task with both opens in mode 2.
    m_target = PageModel::text(t, QStringLiteral("target_thread_id"));
    if (!m_target.isEmpty())
        m_mode = 2;
    else if (PageModel::flag(t, QStringLiteral("fresh_thread")))
        m_mode = 1;
}

QString TaskEditorModel::title() const
{
    return isNew() ? QStringLiteral("新建定时任务") : QStringLiteral("编辑定时任务");
}

QString TaskEditorModel::zoneNote() const
{
    return QStringLiteral("按 ") + PageModel::shownText(m_timezone) + QStringLiteral(" 执行；支持 cron / @every");
}

void TaskEditorModel::setName(const QString& v)
{
    // An unchanged value emits nothing, so a binding that writes the value straight back does not
    // set off another round of updates.
    if (v == m_name)
        return;
    m_name = v;
    emit formChanged();
}

void TaskEditorModel::setPrompt(const QString& v)
{
    if (v == m_prompt)
        return;
    m_prompt = v;
    emit formChanged();
}

void TaskEditorModel::setTrigger(const QString& v)
{
    if (v == m_trigger)
        return;
    m_trigger = v;
    emit formChanged();
}

void TaskEditorModel::setEnabled(bool v)
{
    if (v == m_enabled)
        return;
    m_enabled = v;
    emit formChanged();
}

QVariantList TaskEditorModel::presets()
{
    // The order matters: choosePreset() takes the index into this list and treats entry 0 as the
    // custom one. The other values are written into the schedule as they stand.
    return {entry(QStringLiteral("自定义计划"), QStringLiteral("custom")),
            entry(QStringLiteral("每天 09:00"), QStringLiteral("0 9 * * *")),
            entry(QStringLiteral("工作日 09:00"), QStringLiteral("0 9 * * 1-5")),
            entry(QStringLiteral("每周一 09:00"), QStringLiteral("0 9 * * 1")),
            entry(QStringLiteral("每小时"), QStringLiteral("@every 1h"))};
}

QVariantList TaskEditorModel::deliveries()
{
    // The values are the delivery modes that chooseDelivery() accepts and body() tests.
    return {entry(QStringLiteral("跟随当前会话（默认网页会话）"), 0), entry(QStringLiteral("每次使用新会话"), 1),
            entry(QStringLiteral("固定到已有会话"), 2)};
}

QVariantList TaskEditorModel::threadEntries() const
{
    QVariantList out;
    for (const Conversation& c : m_threads) {
        // A conversation without a title to show is listed by its thread id; the value is the
        // unformatted id in either case.
        const QString title = PageModel::shownText(c.title);
        out << entry(title.isEmpty() ? PageModel::shownText(c.threadId) : title, c.threadId);
    }
    // The placeholder's value is empty, so choosing it leaves no target and body() sends no thread
    // id for it.
    if (out.isEmpty())
        out << entry(QStringLiteral("暂无会话"), QString());
    return out;
}

int TaskEditorModel::threadIndex() const
{
    // No target means no entry, not even the placeholder. A target outside the offered
    // conversations also gives -1, but m_target keeps it and it is still saved.
    if (m_target.isEmpty())
        return -1;
    for (int i = 0; i < m_threads.size(); ++i)
        if (m_threads.at(i).threadId == m_target)
            return i;
    return -1;
}

void TaskEditorModel::choosePreset(int index)
{
    const QVariantList all = presets();
    if (index < 0 || index >= all.size())
        return;
    m_presetIndex = index;
    // Index 2 writes "0 9 * * 1-5"; index 0 leaves the schedule that is already there.
    if (index > 0)
        m_trigger = all.at(index).toMap().value(QStringLiteral("value")).toString();
    emit formChanged();
}

void TaskEditorModel::chooseDelivery(int mode)
{
    m_mode = (mode == 1 || mode == 2) ? mode : 0;
    // Switching from 2 to 0 and back to 2 therefore starts with no conversation chosen.
    if (m_mode != 2)
        m_target.clear();
    emit formChanged();
}

void TaskEditorModel::chooseThread(const QString& threadId)
{
    if (threadId == m_target)
        return;
    m_target = threadId;
    emit formChanged();
}

QCoro::Task<void> TaskEditorModel::loadOptions()
{
    // The dialog can be closed or destroyed during either request, so this is tested after each
    // await before a member is touched.
    const StillWanted wanted(this);
    PlatformApi* api = m_controller ? m_controller->api() : nullptr;
    if (!api)
        co_return;
    // Copied before the first await, so the conversations are those of the agent selected when
    // loading began.
    const QString agent = m_controller->agentId();
    try {
        const QJsonValue settings = co_await api->request(QStringLiteral("GET"), QStringLiteral("/cron/settings"));
        // `wanted` has to come first: dismissed() is a call on this object, which may no longer
        // exist.
        if (wanted && !dismissed() && settings.isObject()) {
            m_supportsFixed = PageModel::flag(settings.toObject(), QStringLiteral("supports_fixed_dashboard_thread"));
            emit optionsChanged();
        }
    } catch (...) {
        // Without the settings the delivery selectors stay hidden.
    }
    // A failed settings request does not end the loading; the conversations are still fetched,
    // unless there is no agent to ask for.
    if (!wanted || dismissed() || agent.isEmpty())
        co_return;
    try {
        QList<Conversation> threads = co_await api->threads(agent);
        if (!wanted || dismissed())
            co_return;
        // The first 60 are kept in the order received: 75 conversations give 60 entries, 12 give
        // 12.
        m_threads = threads.mid(0, kOfferedThreads);
        emit optionsChanged();
        emit formChanged();   // the target's entry may be offered now
    } catch (...) {
        // Without the conversations only "暂无会话" is offered.
    }
}

QString TaskEditorModel::check() const
{
    // The name is not required; only a blank prompt or schedule stops the save.
    if (text::isBlank(m_prompt) || text::isBlank(m_trigger))
        return QStringLiteral("请填写任务内容和执行计划。");
    return {};
}

json::Ordered TaskEditorModel::body() const
{
    json::Ordered out = json::Ordered::object({
        {QStringLiteral("name"), text::trim(m_name)},
        {QStringLiteral("prompt"), text::trim(m_prompt)},
        {QStringLiteral("trigger"), text::trim(m_trigger)},
        {QStringLiteral("enabled"), m_enabled},
        {QStringLiteral("fresh_thread"), m_mode == 1},
    });
    // In mode 2 with nothing chosen the key is left out, and the body says only that fresh_thread
    // is false.
    if (m_mode == 2 && !m_target.isEmpty())
        out.insert(QStringLiteral("target_thread_id"), m_target);
    // An existing task may have a target from before. Explicit nulls are sent to clear it, since a
    // key missing from a PATCH would not mention the old value; a new task has nothing to clear.
    if (m_mode == 0 && !isNew()) {
        out.insert(QStringLiteral("target_thread_id"), nullptr);
        out.insert(QStringLiteral("session_key"), nullptr);
    }
    // The type is sent only on creation; a change leaves it out.
    if (isNew())
        out.insert(QStringLiteral("task_type"), QStringLiteral("text"));
    return out;
}

QString TaskEditorModel::target() const
{
    if (isNew())
        return m_collection;
    // With the collection "/agents/a/cron" and the id "t1" this gives "/agents/a/cron/t1".
    return m_collection + u'/' + PlatformApi::pathSegment(PageModel::text(*m_task, QStringLiteral("id")));
}

QCoro::Task<void> TaskEditorModel::submit()
{
    // The controller is held by a QPointer and may be gone by the time of saving; that, a lost
    // connection or an empty collection path throws before anything is sent.
    PlatformApi* api = m_controller ? m_controller->api() : nullptr;
    if (!api || m_collection.isEmpty())
        throw std::runtime_error("no agent selected");
    PlatformApi::RequestArgs args;
    args.body = body();
    co_await api->request(method(), target(), std::move(args));
}
