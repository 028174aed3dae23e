/*
 * Turns the server's usage summary into tile and row texts and saves the matching export. Choosing
 * a window, scope or grouping stores the value, signals it and starts a load. loadStep() copies
 * the choices, fetches the summary and returns a commit function that replaces the totals and the
 * bucket rows together. The export takes its own copy of window and scope and runs apart from the
 * loads. Two static tables define the accepted keys, their labels and their order.
 */
#include "ui/account/token_usage.h"

#include "core/json.h"
#include "core/still_wanted.h"
#include "data/api.h"
#include "data/api_error.h"
#include "data/models.h"

#include <QPointer>

#include <cmath>

namespace {

// Keys are plain ASCII and are compared as Latin-1. Labels hold Chinese text in UTF-8 and must be
// decoded with fromUtf8(), or they come out garbled.
struct Choice {
    const char* key;
    const char* label;
};

// The position in this table is the index that windowIndex() reports and chooseWindowAt() accepts,
// so reordering the entries moves the chips as well.
const Choice kWindows[] = {{"today", "今天"},
                           {"yesterday", "昨天"},
                           {"last_7d", "近 7 天"},
                           {"last_30d", "近 30 天"},
                           {"all", "全部"}};

const Choice kGranularities[] = {{"total", "总计"}, {"by_day", "按天"}, {"by_agent", "按助手"}, {"by_model", "按模型"}};

// Taking the array by reference lets the compiler supply its length. "last_7d" in kWindows gives
// 2; an unknown key gives -1, which the choose methods use to reject it.
template <size_t N>
int indexOf(const Choice (&choices)[N], const QString& key)
{
    for (size_t i = 0; i < N; ++i)
        if (key == QLatin1String(choices[i].key))
            return int(i);
    return -1;
}

const QString kExportFailedText = QStringLiteral("导出暂时不可用，请稍后重试。");

}  // namespace

TokenUsagePageModel::TokenUsagePageModel(QObject* parent)
    : PageModel({"title", "subtitle", "trailing"}, parent)
{
}

int TokenUsagePageModel::windowIndex() const
{
    return indexOf(kWindows, m_window);
}

int TokenUsagePageModel::granularityIndex() const
{
    return indexOf(kGranularities, m_granularity);
}

QVariantList TokenUsagePageModel::windows()
{
    QVariantList out;
    for (const Choice& c : kWindows)
        out << QVariantMap{{QStringLiteral("key"), QString::fromLatin1(c.key)},
                           {QStringLiteral("label"), QString::fromUtf8(c.label)}};
    return out;
}

QStringList TokenUsagePageModel::granularityLabels()
{
    QStringList out;
    for (const Choice& c : kGranularities)
        out << QString::fromUtf8(c.label);
    return out;
}

// --- formats ------------------------------------------------------------------------------

QString TokenUsagePageModel::number(const QJsonValue& value)
{
    if (!value.isDouble())
        return QStringLiteral("0");
    // Integers Qt holds exactly keep every digit; others lose their fraction.
    constexpr qint64 kSentinel = std::numeric_limits<qint64>::min();
    // The sentinel marks a value that is no exact 64-bit integer. 1234 comes back as itself and
    // prints "1234"; 12.7 comes back as the sentinel and is cut to 12 below.
    const qint64 exact = value.toInteger(kSentinel);
    if (exact != kSentinel)
        return QString::number(exact);
    const double cut = std::trunc(value.toDouble());
    // Truncating -0.4 gives negative zero, which compares equal to 0 and is replaced here so that
    // no "-0" can appear.
    return json::numberText(cut == 0 ? 0.0 : cut);
}

QString TokenUsagePageModel::percent(const QJsonValue& value)
{
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return QStringLiteral("—");
    // The value already is a percentage and is not scaled: 12.34 becomes "12.3%" and 0.5 becomes
    // "0.5%".
    return QString::number(value.toDouble(), 'f', 1) + QStringLiteral("%");
}

// A missing field still gets its tile. An empty summary therefore yields "0" six times and "—" for
// the cache hit rate.
QVariantList TokenUsagePageModel::metricsOf(const QJsonObject& summary)
{
    struct Tile {
        const char* label;
        const char* field;
        bool percent;
    };
    static const Tile tiles[] = {{"总 Tokens", "total_tokens", false}, {"输入", "input_tokens", false},
                                 {"输出", "output_tokens", false},     {"缓存命中", "cache_hit_percent", true},
                                 {"轮次", "turns", false},             {"模型调用", "model_calls", false},
                                 {"场均 Tokens", "avg_per_turn", false}};
    QVariantList out;
    for (const Tile& t : tiles) {
        const QJsonValue v = summary.value(QLatin1String(t.field));
        out << QVariantMap{{QStringLiteral("label"), QString::fromUtf8(t.label)},
                           {QStringLiteral("value"), t.percent ? percent(v) : number(v)}};
    }
    return out;
}

QVariantMap TokenUsagePageModel::bucketRow(const QJsonObject& bucket)
{
    // The label, else the key, as text whatever its JSON type.
    const QString title = models::anyText(bucket.value(QStringLiteral("label")),
                                          models::anyText(bucket.value(QStringLiteral("key"))));
    // A bucket with 3 turns, 5 model calls and 1200 tokens reads "轮次 3 · 调用 5" with "1200 tokens"
    // trailing.
    return {{QStringLiteral("title"), shownText(title)},
            {QStringLiteral("subtitle"), QStringLiteral("轮次 ") + number(bucket.value(QStringLiteral("turns")))
                                             + QStringLiteral(" · 调用 ")
                                             + number(bucket.value(QStringLiteral("model_calls")))},
            {QStringLiteral("trailing"), number(bucket.value(QStringLiteral("total_tokens"))) + QStringLiteral(" tokens")}};
}

// --- loading ------------------------------------------------------------------------------

std::optional<QString> TokenUsagePageModel::scopeAgent() const
{
    const QString id = agentId();
    // An agent scope with no agent selected also gives nullopt, so the request is then the same as
    // for all agents.
    if (!m_agentScope || id.isEmpty())
        return std::nullopt;
    return id;
}

QCoro::Task<void> TokenUsagePageModel::loadStep()
{
    PlatformApi* api = this->api();
    // The choices of this moment: a later choice starts a load of its own.
    const QString window = m_window;
    const QString granularity = m_granularity;
    const std::optional<QString> agent = scopeAgent();
    // A coroutine lambda keeps its captures in the lambda object, not in the coroutine frame. The
    // function is therefore moved into runLoad(), and must stay alive until the request has
    // finished.
    std::function<QCoro::Task<Commit>()> fetch = [this, api, window, granularity, agent]() -> QCoro::Task<Commit> {
        // Thrown inside the fetch, so a missing connection takes the same path as a failed
        // request.
        if (!api)
            throw std::runtime_error("no connection");
        const QJsonObject summary = co_await api->usageSummary(window, granularity, agent);
        // Nothing on the page changes up to here; the model is only written by the function
        // returned next.
        co_return [this, summary]() {
            m_summary = summary;
            setObjects(models::objects(summary.value(QStringLiteral("buckets"))));
        };
    };
    co_await runLoad(std::move(fetch));
}

void TokenUsagePageModel::chooseWindow(const QString& key)
{
    // Checking before storing keeps m_window equal to a key of the table, so windowIndex() never
    // returns -1. The default "last_30d" is index 3.
    if (indexOf(kWindows, key) < 0)
        return;
    m_window = key;   // the selected chip too: it reloads
    emit choiceChanged();
    load();
}

void TokenUsagePageModel::chooseWindowAt(int index)
{
    if (index >= 0 && index < int(std::size(kWindows)))
        chooseWindow(QString::fromLatin1(kWindows[index].key));
}

void TokenUsagePageModel::chooseScope(bool agentOnly)
{
    // There is no test for an unchanged value, so choosing the current scope again reloads.
    m_agentScope = agentOnly;
    emit choiceChanged();
    load();
}

void TokenUsagePageModel::chooseGranularity(const QString& key)
{
    if (indexOf(kGranularities, key) < 0)
        return;
    // The grouping affects the loaded summary only; exportUsage() does not send it.
    m_granularity = key;
    emit choiceChanged();
    load();
}

void TokenUsagePageModel::chooseGranularityAt(int index)
{
    if (index >= 0 && index < int(std::size(kGranularities)))
        chooseGranularity(QString::fromLatin1(kGranularities[index].key));
}

// --- export -------------------------------------------------------------------------------

QCoro::Task<void> TokenUsagePageModel::exportUsage()
{
    UiServices* ui = services();
    PlatformApi* api = this->api();
    if (!shown() || !ui || !api)
        co_return;
    // The window and scope at the moment of pressing, whatever changes later.
    const QString window = m_window;
    const std::optional<QString> agent = scopeAgent();
    const StillWanted wanted(liveness());
    // Captures values and the two service pointers but not the model, so the download does not
    // depend on the model's members.
    Action action = [ui, api, wanted, window, agent]() -> QCoro::Task<void> {
        QByteArray bytes;
        try {
            bytes = co_await api->usageExport(agent, window);
        } catch (const AppError& error) {
            // A redirect is not followed, and what it points at is no export of
            // ours: the export failed, whatever the moved answer said.
            const int status = error.status().value_or(0);
            // A 302 is reported with the export text but keeps its status and code. An error
            // without a status counts as 0 and is rethrown unchanged.
            if (status >= 300 && status < 400)
                throw AppError(kExportFailedText, error.status(), error.code());
            throw;
        }
        // When the page was left during the download, no save dialog opens.
        if (!wanted)
            co_return;
        // A cancelled save dialog still counts as a started export.
        co_await common::saveBytes(*ui, QStringLiteral("usage-") + window + QStringLiteral(".xlsx"), bytes);
    };
    co_await common::runUi(*ui, liveness(), std::move(action), QStringLiteral("导出已开始"));
}
