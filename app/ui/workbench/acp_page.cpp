/*
 * Lists the runners of the selected agent's ACP configuration, flips its tool switch, and adds,
 * edits or deletes runners. A load fetches the configuration, checks its shape and stores it with
 * the id of the agent it belongs to; the rows are built from that stored map. Runner edits and
 * deletions go the other way: the whole map is rebuilt with the change and sent, because the
 * service is given complete configurations rather than single runners. The editor works on text
 * fields, turns them back into a runner and lets the page assemble the body. A write first needs
 * the held configuration to belong to the agent selected now, so a configuration must have been
 * loaded before anything can be changed.
 */
#include "ui/workbench/acp_page.h"

#include "core/detached.h"
#include "core/i18n.h"
#include "core/still_wanted.h"
#include "core/text.h"
#include "data/api.h"
#include "data/api_error.h"
#include "ui/components/controller_binding.h"

#include <QJsonArray>

#include <cmath>

namespace {

const char kEditorDialog[] = "RunnerEditorDialog";
const QString kDefaultParseMode = QStringLiteral("update_detail");
constexpr qint64 kDefaultMb = 50;
// The integer division rounds down, so kMaxMb * kBytesPerMb stays within kMaxExactBytes.
constexpr qint64 kMaxMb = acp::kMaxExactBytes / acp::kBytesPerMb;

QString textOf(const QJsonObject& o, const char* key)
{
    return PageModel::text(o, QString::fromLatin1(key));
}

// A JSON value in its text form ("" for null, lists and objects).
QString valueText(const QJsonValue& value)
{
    // Wrapped in a one-key object so that a bare value, such as a list element, goes through the
    // same conversion as an object's field.
    return PageModel::text(QJsonObject{{QStringLiteral("v"), value}}, QStringLiteral("v"));
}

// Present and not null.
bool given(const QJsonObject& o, const char* key)
{
    // A missing key reads as Undefined and an explicit null as Null; both count as not given.
    const QJsonValue v = o.value(QLatin1String(key));
    return !v.isUndefined() && !v.isNull();
}

}  // namespace

// --- the rules of a runner -------------------------------------------------------------------

bool acp::isBuiltIn(const QString& name)
{
    // Exact, case-sensitive match. The page marks these names in their rows, and deleteRunner
    // refuses them.
    static const QStringList names{QStringLiteral("opencode"),  QStringLiteral("codebuddy"),
                                   QStringLiteral("claude_code"), QStringLiteral("codex"),
                                   QStringLiteral("kimi_code"), QStringLiteral("cursor_cli"),
                                   QStringLiteral("pi")};
    return names.contains(name);
}

const QStringList& acp::runnerKeys()
{
    // The keys that RunnerEditorModel::runner() writes itself. Any other key is copied over from
    // the original runner, so a key added to the editor's output belongs here too; otherwise the
    // old value would be inserted after the edited one.
    static const QStringList keys{QStringLiteral("enabled"), QStringLiteral("command"),
                                  QStringLiteral("args"),    QStringLiteral("env"),
                                  QStringLiteral("trusted"), QStringLiteral("tool_parse_mode"),
                                  QStringLiteral("stdio_buffer_limit_bytes")};
    return keys;
}

// A missing or null "runners" is a valid empty map, while nullopt means the shape is wrong. One
// entry that is not an object rejects the whole configuration: saves send the complete map back,
// so a skipped entry would be missing from the next write.
std::optional<QMap<QString, QJsonObject>> acp::runnersOf(const QJsonObject& configuration)
{
    QMap<QString, QJsonObject> out;
    const QJsonValue runners = configuration.value(QLatin1String("runners"));
    if (runners.isUndefined() || runners.isNull())
        return out;
    if (!runners.isObject())
        return std::nullopt;
    const QJsonObject map = runners.toObject();
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (!it.value().isObject())
            return std::nullopt;
        out.insert(it.key(), it.value().toObject());
    }
    return out;
}

// Splits at the first "=", so "A=b=c" gives A the value "b=c". Lines without "=" or starting with
// it are dropped. A repeated key keeps its first place and takes the last value: "A=1", "B=2",
// "A=3" gives A=3, B=2.
QList<QPair<QString, QString>> acp::parseEnv(const QString& text)
{
    QList<QPair<QString, QString>> out;
    for (const QString& line : text.split(u'\n')) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = text::trim(line.left(eq));
        const QString value = text::trim(line.mid(eq + 1));
        auto same = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == key; });
        if (same != out.end())
            same->second = value;
        else
            out.append({key, value});
    }
    return out;
}

// One argument per line, with no shell-style splitting or quoting: "my file" on one line stays a
// single argument. Blank lines are dropped.
QStringList acp::parseArgs(const QString& text)
{
    QStringList out;
    for (const QString& line : text.split(u'\n')) {
        const QString arg = text::trim(line);
        if (!arg.isEmpty())
            out << arg;
    }
    return out;
}

// Turns stored bytes into the whole number of MB the form shows. 1.5 MB shows as 2; 0.4 MB rounds
// to 0 and therefore shows as the default 50, as does a value that is missing or not a number.
qint64 acp::initialMb(const QJsonValue& bytes)
{
    if (!bytes.isDouble())
        return kDefaultMb;
    // Halves away from zero, as std::round does.
    const double mb = std::round(std::trunc(bytes.toDouble()) / double(kBytesPerMb));
    // Catches zero and negative results. The upper bound is tested before the cast below because
    // converting a double outside qint64's range is undefined.
    if (!(mb > 0))
        return kDefaultMb;
    // A limit beyond what a save could send shows as one above the bound, which the save refuses.
    return mb > double(kMaxMb) ? kMaxMb + 1 : qint64(mb);
}

acp::SizeResult acp::sizeBytes(const QString& mbText)
{
    const QString digits = text::trim(mbText);
    const bool allDigits = !digits.isEmpty()
                           && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    // Only ASCII digits pass, so "+5", "-1", "1.5" and an empty field get the same message here,
    // and toLongLong below sees neither sign nor separator.
    if (!allDigits)
        return {std::nullopt, QStringLiteral("stdio 缓冲须为大于 0 的整数（MB）")};
    bool ok = false;
    const qint64 mb = digits.toLongLong(&ok);
    // toLongLong also returns 0 when the number does not fit. Testing ok here lets such a long
    // number reach the "too large" message instead of being reported as zero.
    if (ok && mb == 0)
        return {std::nullopt, QStringLiteral("stdio 缓冲须为大于 0 的整数（MB）")};
    if (!ok || mb > kMaxMb)
        return {std::nullopt, QStringLiteral("stdio 缓冲过大，最多 ") + QString::number(kMaxMb) + QStringLiteral(" MB")};
    // Cannot overflow, since mb is at most kMaxMb here.
    return {mb * kBytesPerMb, {}};
}

// The editor reads args that are not a list, or env that is not an object, as empty, so saving
// would replace them with nothing. Such runners are kept out of the editor; missing or null fields
// are fine.
bool acp::isEditable(const QJsonObject& runner)
{
    if (given(runner, "args") && !runner.value(QLatin1String("args")).isArray())
        return false;
    if (given(runner, "env") && !runner.value(QLatin1String("env")).isObject())
        return false;
    if (given(runner, "stdio_buffer_limit_bytes") && !runner.value(QLatin1String("stdio_buffer_limit_bytes")).isDouble())
        return false;
    return true;
}

// --- the editor ----------------------------------------------------------------------------

RunnerEditorModel::RunnerEditorModel(AcpPageModel* page, QString agentId, QString originalName, QJsonObject original,
                                     QObject* parent)
    : EditDialogModel(parent),
      m_page(page),
      m_agentId(std::move(agentId)),
      m_originalName(std::move(originalName)),
      m_original(std::move(original)),
      m_isNew(m_originalName.isEmpty())
{
    // An empty original name means a new runner. m_isNew is read from the member because the
    // constructor's parameter has been moved from by then. A new runner's original is an empty
    // object, which leaves the fields below blank or at their defaults.
    name = m_originalName;
    command = textOf(m_original, "command");
    QStringList argLines;
    for (const QJsonValue& arg : m_original.value(QLatin1String("args")).toArray())
        argLines << valueText(arg);
    args = argLines.join(u'\n');
    // One KEY=value line per variable, the form parseEnv reads back when saving.
    QStringList envLines;
    const QJsonObject variables = m_original.value(QLatin1String("env")).toObject();
    for (auto it = variables.begin(); it != variables.end(); ++it)
        envLines << it.key() + u'=' + valueText(it.value());
    env = envLines.join(u'\n');
    trusted = PageModel::flag(m_original, QStringLiteral("trusted"));
    // A runner without a mode shows the default, and a save then writes that default explicitly.
    parseMode = given(m_original, "tool_parse_mode") ? textOf(m_original, "tool_parse_mode") : kDefaultParseMode;
    size = QString::number(acp::initialMb(m_original.value(QLatin1String("stdio_buffer_limit_bytes"))));
}

QStringList RunnerEditorModel::parseModes() const
{
    return {QStringLiteral("update_detail"), QStringLiteral("call_title"), QStringLiteral("call_detail")};
}

// Returns the first problem found, or an empty text when the form can be sent. The last test
// compares an optional with the id the dialog was opened for, so it fails both when no
// configuration is held and when another agent has been selected meanwhile.
QString RunnerEditorModel::check() const
{
    if (text::isBlank(name) || text::isBlank(command))
        return QStringLiteral("名称和命令不能为空");
    const acp::SizeResult bytes = acp::sizeBytes(size);
    if (!bytes.bytes)
        return bytes.error;
    if (!m_page || m_page->writableAgent() != m_agentId)
        return AcpPageModel::notHeldText();
    return {};
}

json::Ordered RunnerEditorModel::runner() const
{
    json::Ordered argList = json::Ordered::array();
    for (const QString& arg : acp::parseArgs(args))
        argList.append(arg);
    json::Ordered variables = json::Ordered::object();
    for (const auto& [key, value] : acp::parseEnv(env))
        variables.insert(key, value);
    // A new runner starts enabled; an edited one keeps its state, which does not come from a form
    // field. The 0 for the size stands in only for text that check() rejects.
    json::Ordered out = json::Ordered::object({
        {QStringLiteral("enabled"), m_isNew || PageModel::onUnlessFalse(m_original, QStringLiteral("enabled"))},
        {QStringLiteral("command"), text::trim(command)},
        {QStringLiteral("args"), argList},
        {QStringLiteral("env"), variables},
        {QStringLiteral("trusted"), trusted},
        {QStringLiteral("tool_parse_mode"), parseMode},
        {QStringLiteral("stdio_buffer_limit_bytes"), acp::sizeBytes(size).bytes.value_or(0)},
    });
    // What the editor does not know of the runner stays as it was.
    for (auto it = m_original.begin(); it != m_original.end(); ++it) {
        if (!acp::runnerKeys().contains(it.key()))
            out.insert(it.key(), json::Ordered(it.value()));
    }
    return out;
}

// The agent may have changed since the dialog was opened; configurationWith then returns nothing
// and the save fails with the "not held" text before any request is sent.
QCoro::Task<void> RunnerEditorModel::submit()
{
    const QString trimmedName = text::trim(name);
    const std::optional<json::Ordered> body =
        m_page ? m_page->configurationWith(m_agentId, m_isNew ? QString() : m_originalName, trimmedName, runner())
               : std::nullopt;
    PlatformApi* api = m_page && m_page->controller() ? m_page->controller()->api() : nullptr;
    if (!body || !api)
        throw AppError(AcpPageModel::notHeldText());
    // Copied into locals because after the await neither the dialog nor the page is certain to be
    // there. Only these locals are used from then on, and page is dereferenced only while
    // pageShown still holds.
    AcpPageModel* page = m_page;
    const StillWanted pageShown(page);
    const QString agent = m_agentId;
    const QJsonObject written = co_await api->updateAcpConfig(agent, *body);
    if (pageShown)
        page->storeWritten(agent, written);
}

// --- the page ---------------------------------------------------------------------------------

AcpPageModel::AcpPageModel(QObject* parent)
    : PageModel({"title", "builtIn", "enabled", "command", "trusted", "env", "editable"}, parent)
{
    // A replaced controller must stop reporting to this page before the new one is watched.
    // m_selected starts from the new controller's agent, so followSelection reacts only to later
    // changes.
    connect(this, &PageModel::controllerChanged, this, [this]() {
        if (m_watched)
            disconnect(m_watched, nullptr, this, nullptr);
        m_watched = controller();
        m_selected = agentId();
        if (m_watched)
            ui_binding::onParts(m_watched, AppController::AgentsPart, this, &AcpPageModel::followSelection);
    });
}

QString AcpPageModel::notHeldText()
{
    return QStringLiteral("尚未读取当前助手的 Runner 配置，请刷新后重试。");
}

// m_configAgent names the agent that m_runners and m_toolEnabled were read for. Requiring it to
// equal the selected agent keeps one agent's runners from being written into another's
// configuration.
std::optional<QString> AcpPageModel::writableAgent() const
{
    if (m_configAgent.isEmpty() || m_configAgent != agentId())
        return std::nullopt;
    return m_configAgent;
}

void AcpPageModel::followSelection()
{
    // The agents part can change without the selection moving, hence the comparison with the last
    // id seen.
    const QString selected = agentId();
    if (selected == m_selected)
        return;
    m_selected = selected;
    // Before the first load, or while the page is hidden, only the new id is remembered. Writes
    // are refused all the same, since m_configAgent no longer matches the selection.
    if (!m_loadedOnce || !shown())
        return;
    // Nothing of the previous agent's configuration stays on screen or in a write.
    store(QString(), false, {});
    runDetached(reload());
}

// Only the names reach the row: variables A and B show as "A=••••  B=••••", whatever their values
// are.
QString AcpPageModel::maskedEnv(const QJsonObject& runner)
{
    QStringList parts;
    const QJsonObject variables = runner.value(QLatin1String("env")).toObject();
    for (auto it = variables.begin(); it != variables.end(); ++it)
        parts << shownText(it.key()) + QStringLiteral("=••••");
    return parts.join(QStringLiteral("  "));
}

QVariantMap AcpPageModel::runnerRow(const QString& name, const QJsonObject& runner)
{
    // The names match the roles passed to the PageModel constructor. "key" carries the raw name as
    // the row's identity, while "title" is the name made ready for display.
    return {{QStringLiteral("title"), shownText(name)},
            {QStringLiteral("builtIn"), acp::isBuiltIn(name)},
            {QStringLiteral("enabled"), flag(runner, QStringLiteral("enabled"))},
            {QStringLiteral("command"), shownText(runner, QStringLiteral("command"))},
            {QStringLiteral("trusted"), flag(runner, QStringLiteral("trusted"))},
            {QStringLiteral("env"), maskedEnv(runner)},
            {QStringLiteral("editable"), acp::isEditable(runner)},
            {QStringLiteral("key"), name}};
}

QVariantMap AcpPageModel::formatRow(const QJsonObject& entry) const
{
    return runnerRow(text(entry, QStringLiteral("name")), entry.value(QLatin1String("runner")).toObject());
}

void AcpPageModel::showRunners()
{
    // Ascending by name, unit by unit in UTF-16 (QMap's order).
    QList<QJsonObject> entries;
    // A runner object does not hold its own name, so each is wrapped together with it. formatRow
    // unpacks the pair, and edit and remove read the name back from it.
    for (auto it = m_runners.begin(); it != m_runners.end(); ++it)
        entries << QJsonObject{{QStringLiteral("name"), it.key()}, {QStringLiteral("runner"), it.value()}};
    setObjects(std::move(entries));
}

// Replaces the agent id, switch and runners together, so that the id always tells whose data is
// held. An empty id makes writableAgent() refuse until the next store.
void AcpPageModel::store(const QString& agentId, bool toolEnabled, QMap<QString, QJsonObject> runners)
{
    m_configAgent = agentId;
    m_toolEnabled = toolEnabled;
    m_runners = std::move(runners);
    showRunners();
}

void AcpPageModel::storeWritten(const QString& agentId, const QJsonObject& configuration)
{
    // An answer that arrives after the page was hidden, or after the held or selected agent
    // changed, is dropped. The parameter hides the method of the same name, hence this->.
    if (!shown() || agentId != m_configAgent || agentId != this->agentId())
        return;
    std::optional<QMap<QString, QJsonObject>> runners = acp::runnersOf(configuration);
    if (!runners)
        return;   // the reload after the dialog tells
    store(agentId, flag(configuration, QStringLiteral("tool_enabled")), std::move(*runners));
}

QCoro::Task<void> AcpPageModel::loadStep()
{
    m_loadedOnce = true;
    PlatformApi* api = this->api();
    // Fixed before the request, so the commit can tell whether the answer still belongs to the
    // selected agent.
    const QString agent = agentId();
    // The fetch itself changes nothing on the page; it returns the step that does. A lambda
    // coroutine reads its captures from the closure object, not from its own frame, so the closure
    // has to live as long as the task runs.
    std::function<QCoro::Task<Commit>()> fetch = [this, api, agent]() -> QCoro::Task<Commit> {
        if (agent.isEmpty())
            co_return Commit();
        if (!api)
            throw std::runtime_error("no connection");
        const QJsonObject configuration = co_await api->acpConfig(agent);
        std::optional<QMap<QString, QJsonObject>> runners = acp::runnersOf(configuration);
        // Thrown instead of stored, so a malformed answer does not replace the held runners.
        if (!runners)
            throw std::runtime_error("runners are not objects");
        const bool tool = flag(configuration, QStringLiteral("tool_enabled"));
        co_return [this, agent, tool, runners = *runners]() {
            if (agent == agentId())
                store(agent, tool, runners);
        };
    };
    co_await runLoad(std::move(fetch));
}

// Without a runner, the map goes out as given; with one, it takes the place of the entry named by
// replace. It is passed as json::Ordered because a QJsonObject would sort its keys.
json::Ordered AcpPageModel::configurationBody(const QMap<QString, QJsonObject>& runners, const QString& replace,
                                              const json::Ordered* runner) const
{
    json::Ordered map = json::Ordered::object();
    for (auto it = runners.begin(); it != runners.end(); ++it) {
        if (runner && it.key() == replace)
            map.insert(it.key(), *runner);
        else
            map.insert(it.key(), json::Ordered(QJsonValue(it.value())));
    }
    return json::Ordered::object({{QStringLiteral("tool_enabled"), m_toolEnabled}, {QStringLiteral("runners"), map}});
}

std::optional<json::Ordered> AcpPageModel::configurationWith(const QString& agentId, const QString& replaced,
                                                             const QString& name, const json::Ordered& runner) const
{
    if (writableAgent() != agentId)
        return std::nullopt;
    // Works on a copy; m_runners changes only when a configuration is stored. Renaming "a" to "b"
    // removes "a" and inserts "b", while a new runner has an empty replaced name and removes
    // nothing.
    QMap<QString, QJsonObject> runners = m_runners;
    if (!replaced.isEmpty() && replaced != name)
        runners.remove(replaced);
    // A placeholder keeps the name's place in the order; the body carries the runner itself.
    runners.insert(name, QJsonObject());
    return configurationBody(runners, name, &runner);
}

QCoro::Task<void> AcpPageModel::switchTool(bool enabled)
{
    if (!hasAgent() || !shown() || !services() || !api())
        co_return;
    const std::optional<QString> agent = writableAgent();
    if (!agent) {
        emit stateChanged();   // the switch shows the held value again
        services()->showSnackBar(notHeldText());
        co_return;
    }
    // Shown at once, before the service answers, and taken back below if the write fails.
    m_toolEnabled = enabled;
    emit stateChanged();
    PlatformApi* api = this->api();
    const StillWanted wanted(liveness());
    // Only the switch is sent, unlike the runner writes, which carry the switch and the whole map.
    const json::Ordered body = json::Ordered::object({{QStringLiteral("tool_enabled"), enabled}});
    std::exception_ptr failure;
    try {
        co_await api->updateAcpConfig(*agent, body);
    } catch (...) {
        failure = std::current_exception();
    }
    // wanted is tested before any member is touched, because the page may be gone after the await.
    if (!failure || !wanted)
        co_return;
    // If another agent's configuration has been stored meanwhile, m_toolEnabled belongs to that
    // one and must not be flipped back.
    if (m_configAgent == *agent) {
        m_toolEnabled = !enabled;
        emit stateChanged();
    }
    if (services())
        services()->showSnackBar(common::failureText(failure));
}

void AcpPageModel::edit(int row)
{
    runDetached(editRunner(text(objectAt(row), QStringLiteral("name"))));
}

void AcpPageModel::remove(int row)
{
    runDetached(deleteRunner(text(objectAt(row), QStringLiteral("name"))));
}

// The name is taken by value because the coroutine outlives the call in remove(), whose temporary
// a reference would leave dangling.
QCoro::Task<void> AcpPageModel::deleteRunner(QString name)
{
    if (!hasAgent() || name.isEmpty() || acp::isBuiltIn(name) || !services() || !api())
        co_return;
    const std::optional<QString> agent = writableAgent();
    if (!agent) {
        services()->showSnackBar(notHeldText());
        co_return;
    }
    const QString title = QStringLiteral("删除 Runner“") + shownText(name) + QStringLiteral("”？");
    if (!co_await confirmFor(name, title, QStringLiteral("删除后无法恢复。"), L10n::tr(QStringLiteral("删除"))))
        co_return;
    // The selection may have moved while the question was open.
    if (writableAgent() != agent) {
        if (services())
            services()->showSnackBar(notHeldText());
        co_return;
    }
    // Copied after the question was answered, so a reload that happened meanwhile is included.
    // Leaving the name out of the map is what deletes the runner, and since m_runners is
    // untouched, a failed write needs no undoing.
    QMap<QString, QJsonObject> remaining = m_runners;
    remaining.remove(name);
    const json::Ordered body = configurationBody(remaining);
    PlatformApi* api = this->api();
    const StillWanted wanted(liveness());
    std::exception_ptr failure;
    try {
        co_await api->updateAcpConfig(*agent, body);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!wanted)
        co_return;
    if (!failure) {
        // The list is read again rather than edited locally, so it shows what the service now
        // holds.
        co_await reload();
        co_return;
    }
    if (services())
        services()->showSnackBar(common::failureText(failure));
}

// Without a name the editor opens for a new runner. A name that is no longer held, or whose runner
// has a shape the editor cannot keep, ends here without a message.
QCoro::Task<void> AcpPageModel::editRunner(std::optional<QString> name)
{
    if (!hasAgent() || !shown() || !services() || !api())
        co_return;
    const std::optional<QString> agent = writableAgent();
    if (!agent) {
        services()->showSnackBar(notHeldText());
        co_return;
    }
    QJsonObject runner;
    if (name) {
        if (!m_runners.contains(*name))
            co_return;
        runner = m_runners.value(*name);
        if (!acp::isEditable(runner))
            co_return;
    }
    // The dialog keeps the agent id from this moment; check() and configurationWith compare it
    // again, so a later change of selection stops the save.
    auto* dialog = new RunnerEditorModel(this, *agent, name.value_or(QString()), runner);
    co_await openDialog(componentUrl(QLatin1String(kEditorDialog)), dialog);
}
