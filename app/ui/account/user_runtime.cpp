/*
 * Shows the state of the user's runtime and sends actions to it. Status text, icon, tiles and
 * buttons are computed from the stored status object and the busy action on each read, so changing
 * either must be followed by stateChanged. A load replaces the status. An action first passes the
 * same rule that enables its button, then marks itself busy, sends the request, takes over a
 * non-empty answer as the new status and clears the mark.
 */
#include "ui/account/user_runtime.h"

#include "core/still_wanted.h"
#include "data/api.h"
#include "data/models.h"

#include <QPointer>

namespace {

struct RuntimeAction {
    const char* key;
    const char* label;
    const char* busyLabel;
};

// The order matters: actionsOf() pairs these entries by index with its list of conditions, so a
// new action needs an entry in both. The label of "remove" stays the same while it runs.
const RuntimeAction kActions[] = {{"start", "启动", "启动中…"}, {"stop", "停止", "停止中…"}, {"remove", "移除", "移除"}};

// The result points into the static table, so it stays valid across suspensions; it is null for an
// unknown key.
const RuntimeAction* actionNamed(const QString& key)
{
    for (const RuntimeAction& a : kActions)
        if (key == QLatin1String(a.key))
            return &a;
    return nullptr;
}

}  // namespace

// No row fields are named, since this page has no rows and formatRow() returns an empty map.
UserRuntimePageModel::UserRuntimePageModel(QObject* parent) : PageModel({}, parent) {}

QString UserRuntimePageModel::statusTextOf(const QJsonObject& status)
{
    if (!flag(status, QStringLiteral("installed")))
        return QStringLiteral("未安装");
    return flag(status, QStringLiteral("running")) ? QStringLiteral("运行中") : QStringLiteral("已安装未运行");
}

QString UserRuntimePageModel::statusIconOf(const QJsonObject& status)
{
    if (flag(status, QStringLiteral("running")))
        return QStringLiteral("play_circle");
    // An installed runtime that is not running gives "pause_circle" here and "已安装未运行" as its text.
    return flag(status, QStringLiteral("installed")) ? QStringLiteral("pause_circle") : QStringLiteral("cloud_off");
}

QString UserRuntimePageModel::limitText(const QJsonValue& value, const QString& unit)
{
    // As decoded: an integer as written, a real with its fraction.
    const QString shown = shownText(models::anyText(value, QStringLiteral("—")));
    // 2048 with "MiB" gives "2048 MiB". The unit is added to the dash as well, so an absent value
    // reads "— MiB".
    return unit.isEmpty() ? shown : shown + QLatin1Char(' ') + unit;
}

QVariantList UserRuntimePageModel::tilesOf(const QJsonObject& status)
{
    auto tile = [](const QString& label, const QString& value) {
        return QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
    };
    return {tile(QStringLiteral("内存"), limitText(status.value(QStringLiteral("memory_mib")), QStringLiteral("MiB"))),
            tile(QStringLiteral("CPU"), limitText(status.value(QStringLiteral("cpus")), QStringLiteral("核"))),
            tile(QStringLiteral("磁盘"), limitText(status.value(QStringLiteral("disk_gib")), QStringLiteral("GiB"))),
            tile(QStringLiteral("进程数"), limitText(status.value(QStringLiteral("pids_limit")))),
            tile(QStringLiteral("数据初始化"),
                 flag(status, QStringLiteral("seeded")) ? QStringLiteral("已完成") : QStringLiteral("未完成"))};
}

QVariantList UserRuntimePageModel::actionsOf(const QJsonObject& status, const QString& busyAction)
{
    const bool idle = busyAction.isEmpty();
    const bool running = flag(status, QStringLiteral("running"));
    const bool installed = flag(status, QStringLiteral("installed"));
    // In the order of kActions: start unless running, stop while running, remove once installed.
    // Idle, installed and running, this enables stop and remove; while "stop" is busy all three
    // are disabled and only stop shows its busy text.
    const bool allowed[] = {!running, running, installed};
    QVariantList out;
    for (size_t i = 0; i < std::size(kActions); ++i) {
        const RuntimeAction& a = kActions[i];
        const bool mine = busyAction == QLatin1String(a.key);
        out << QVariantMap{{QStringLiteral("key"), QString::fromLatin1(a.key)},
                           {QStringLiteral("text"), QString::fromUtf8(mine ? a.busyLabel : a.label)},
                           {QStringLiteral("widestText"), QString::fromUtf8(a.busyLabel)},
                           {QStringLiteral("enabled"), idle && allowed[i]}};
    }
    return out;
}

QString UserRuntimePageModel::labelOf(const QString& action)
{
    const RuntimeAction* known = actionNamed(action);
    return known ? QString::fromUtf8(known->label) : QString();
}

QCoro::Task<void> UserRuntimePageModel::loadStep()
{
    PlatformApi* api = this->api();
    std::function<QCoro::Task<Commit>()> fetch = [this, api]() -> QCoro::Task<Commit> {
        if (!api)
            throw std::runtime_error("no connection");
        const QJsonObject status = co_await api->userRuntime();
        co_return [this, status]() {
            m_status = status;
            // Signalled by hand, as this commit sets no row objects.
            emit stateChanged();
        };
    };
    co_await runLoad(std::move(fetch));
}

void UserRuntimePageModel::setBusyAction(const QString& action)
{
    m_busyAction = action;
    emit stateChanged();
}

// Taken by value because the coroutine suspends: a reference could outlive the caller's string.
QCoro::Task<void> UserRuntimePageModel::act(QString action)
{
    const RuntimeAction* known = actionNamed(action);
    if (!known || !api() || !shown())
        co_return;
    bool enabled = false;
    // Asks the same function that fills the buttons, so a direct call cannot start a disabled
    // action. A busy action disables every entry and is refused here too.
    for (const QVariant& a : actionsOf(m_status, m_busyAction))
        if (a.toMap().value(QStringLiteral("key")).toString() == action)
            enabled = a.toMap().value(QStringLiteral("enabled")).toBool();
    if (!enabled)
        co_return;
    // Only "remove" waits for an answer from the user; the other two skip the dialog through the
    // short circuit.
    if (action == QLatin1String("remove")
        && !co_await confirmFor(action, QStringLiteral("移除运行环境？"),
                                QStringLiteral("私有数据会保留，但容器与已安装依赖会被删除。"), QStringLiteral("移除")))
        co_return;
    // The confirmation may have taken a while: another action may run by now.
    if (!shown() || !m_busyAction.isEmpty())
        co_return;
    const StillWanted wanted(liveness());
    // Nothing suspends between the check above and this mark, so two calls cannot both get past
    // it.
    setBusyAction(action);
    PlatformApi* api = this->api();
    Action call = [this, api, wanted, action]() -> QCoro::Task<void> {
        const QJsonObject answer = co_await api->userRuntimeAction(action);
        // Stored without the load's generation check: the reload follows.
        if (wanted && !answer.isEmpty()) {
            m_status = answer;
            emit stateChanged();
        }
    };
    // For "start" the message reads "启动已提交".
    co_await runAction(std::move(call), QString::fromUtf8(known->label) + QStringLiteral("已提交"));
    // Clearing the mark signals the change, and the buttons then follow the stored status again. A
    // page left meanwhile is not touched.
    if (wanted)
        setBusyAction(QString());
}
