/*
 * Reads the server's policy, environment variables, update status and time zone, and turns them
 * into the page's texts. loadStep() fetches all four and returns a commit that stores them
 * together, followed by one stateChanged. runCheck() replaces only the update status, outside the
 * load, and openEnvironment() shows the variables already loaded. The static formatters work on
 * the JSON they are given, so they need no loaded page.
 */
#include "ui/account/admin_advanced.h"

#include "core/json.h"
#include "core/still_wanted.h"
#include "data/api.h"
#include "data/models.h"

#include <QJsonArray>
#include <QPointer>

namespace {

// One fixed text for all hidden values, so not even the length of a value shows.
const QString kMask = QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022（已隐藏）");

// A missing or non-object member gives an empty object, so callers can read on without a test.
// Where the difference matters, hasHitl() tells a missing member from an empty one.
QJsonObject hitlOf(const QJsonObject& policy)
{
    return policy.value(QStringLiteral("hitl")).toObject();
}

bool hasHitl(const QJsonObject& policy)
{
    return policy.value(QStringLiteral("hitl")).isObject();
}

// A member shown as sent, "—" when missing.
QString orDash(const QJsonObject& object, const QString& key)
{
    const QJsonValue v = object.value(key);
    // Only a missing or null member gets the dash; an empty string goes on to shownText().
    if (v.isUndefined() || v.isNull())
        return QStringLiteral("—");
    return PageModel::shownText(object, key);
}

}  // namespace

AdminAdvancedPageModel::AdminAdvancedPageModel(QObject* parent) : PageModel({}, parent) {}

bool AdminAdvancedPageModel::approvalOn() const
{
    return m_policy && flag(hitlOf(*m_policy), QStringLiteral("enabled"));
}

QString AdminAdvancedPageModel::approvalTitle() const
{
    return approvalOn() ? QStringLiteral("HITL 审批已开启") : QStringLiteral("HITL 审批未开启");
}

// An empty "hitl" object still counts as a policy and reads as 0 tools with no decisions. Two
// tools with the decisions "approve" and "reject" give "需审批工具 2 个 · 允许决策 approve/reject". Only the
// number of tools is shown, so their entries are not examined.
QString AdminAdvancedPageModel::approvalSubtitleOf(const QJsonObject& policy)
{
    if (!hasHitl(policy))
        return QStringLiteral("未读取到安全策略");
    const QJsonObject hitl = hitlOf(policy);
    const QJsonArray tools = hitl.value(QStringLiteral("tools")).toArray();
    QStringList decisions;
    for (const QJsonValue& d : hitl.value(QStringLiteral("allowed_decisions")).toArray())
        decisions << shownText(models::anyText(d));
    return QStringLiteral("需审批工具 ") + QString::number(tools.size()) + QStringLiteral(" 个 · 允许决策 ")
        + decisions.join(QLatin1Char('/'));
}

QString AdminAdvancedPageModel::environmentSubtitle() const
{
    if (m_environment.isEmpty())
        return QStringLiteral("未配置环境变量");
    return QStringLiteral("共 ") + QString::number(m_environment.size()) + QStringLiteral(" 项");
}

QString AdminAdvancedPageModel::updateTitleOf(const QJsonObject& status)
{
    if (flag(status, QStringLiteral("has_update")))
        return QStringLiteral("有新版本 ") + shownText(status, QStringLiteral("latest_version"));
    return QStringLiteral("已是最新版本");
}

QString AdminAdvancedPageModel::updateSubtitleOf(const QJsonObject& status)
{
    return QStringLiteral("当前 ") + shownText(status, QStringLiteral("current_version")) + QStringLiteral(" · 来源 ")
        + orDash(status, QStringLiteral("source")) + QStringLiteral(" · 上次检查 ")
        + orDash(status, QStringLiteral("last_check_time"));
}

QString AdminAdvancedPageModel::timezoneText() const
{
    return m_timezone.isEmpty() ? QStringLiteral("—") : m_timezone;
}

bool AdminAdvancedPageModel::masksValue(const QString& name)
{
    // Upper case first, so "db_password" matches PASSWORD. The words match inside longer ones too:
    // "keyboard_layout" is hidden because of KEY.
    const QString upper = name.toUpper();
    for (const char* word : {"KEY", "SECRET", "TOKEN", "PASSWORD"})
        if (upper.contains(QLatin1String(word)))
            return true;
    return false;
}

QVariantMap AdminAdvancedPageModel::environmentRow(const QJsonObject& variable)
{
    // The raw name decides about masking; shownText() is applied only to the title.
    const QString name = text(variable, QStringLiteral("key"));
    return {{QStringLiteral("title"), shownText(name)},
            {QStringLiteral("subtitle"), masksValue(name) ? kMask : shownText(variable, QStringLiteral("value"))}};
}

QString AdminAdvancedPageModel::policyJson(const QJsonObject& policy)
{
    return QString::fromUtf8(json::writeIndented(policy, 2));
}

QString AdminAdvancedPageModel::policyText() const
{
    return m_policy ? policyJson(*m_policy) : QString();
}

QCoro::Task<void> AdminAdvancedPageModel::loadStep()
{
    PlatformApi* api = this->api();
    // A missing connection is thrown inside the fetch, so it reaches runLoad() the same way as a
    // failed request.
    std::function<QCoro::Task<Commit>()> fetch = [this, api]() -> QCoro::Task<Commit> {
        if (!api)
            throw std::runtime_error("no connection");
        // The requests run one after another. If one throws, no commit is returned, and the values
        // from the previous load stay as they were.
        const QJsonObject policy = co_await api->securityPolicy();
        const QList<QJsonObject> environment = co_await api->environmentVariables();
        const QJsonObject update = co_await api->updateStatus();
        const QString zone = co_await api->serverTimezone();
        // The results are copied into the commit because the coroutine's locals are gone when it
        // runs. Members are written only there, never between two requests, so the page cannot
        // show a mix of old and new answers.
        co_return [this, policy, environment, update, zone]() {
            m_policy = policy;
            m_environment = environment;
            m_update = update;
            m_timezone = zone;
            emit stateChanged();
        };
    };
    co_await runLoad(std::move(fetch));
}

QCoro::Task<void> AdminAdvancedPageModel::runCheck()
{
    UiServices* ui = services();
    PlatformApi* api = this->api();
    // m_checking also bars a second check while one is running.
    if (!shown() || !ui || !api || m_checking)
        co_return;
    const StillWanted wanted(liveness());
    m_checking = true;
    emit stateChanged();
    // Not under the load's generation: whichever answers last shows.
    Action check = [this, api, wanted]() -> QCoro::Task<void> {
        const QJsonObject status = co_await api->checkUpdate();
        // The model may have gone during the request, so this must be tested before a member is
        // written.
        if (!wanted)
            co_return;
        m_update = status;
        emit stateChanged();
    };
    co_await common::runUi(*ui, liveness(), std::move(check), QStringLiteral("已检查更新"));
    if (!wanted)
        co_return;
    // Reset here and not in the action, so that a check whose request failed inside runUi() does
    // not leave the page marked as checking.
    m_checking = false;
    emit stateChanged();
}

QCoro::Task<void> AdminAdvancedPageModel::openEnvironment()
{
    UiServices* ui = services();
    if (!shown() || !ui || m_environment.isEmpty())
        co_return;
    QVariantList rows;
    const QFont mono = monoFont(12);
    for (qsizetype i = 0; i < m_environment.size(); ++i) {
        QVariantMap row = environmentRow(m_environment.at(i));
        row.insert(QStringLiteral("font"), mono);
        // Marks the final row for the dialog: with three variables, the one at index 2.
        row.insert(QStringLiteral("last"), i == m_environment.size() - 1);
        rows << row;
    }
    // The dialog gets finished rows, a copy made now; a load that ends while it is open does not
    // alter them.
    QVariantMap properties;
    properties.insert(QStringLiteral("rows"), rows);
    co_await ui->showDialog(componentUrl(QStringLiteral("EnvironmentDialog")), properties);
}
