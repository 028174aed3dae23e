/*
 * Supplies the state behind the expert catalogue and the create form, on top of ExpertCatalogApi.
 * The catalogue model keeps three lists, each filled through its own LoadStep: a fetch awaits the
 * API and returns a commit that writes the members, and changed() makes QML read the rows and
 * chips again. open() copies one template into a new detail model, which shows that copy until
 * loadTask() has the full record. The refresh, detail and create coroutines test StillWanted after
 * awaiting, because the model can be destroyed while a request runs.
 */
#include "ui/mobile/mobile_experts.h"

#include "core/detached.h"
#include "core/still_wanted.h"
#include "core/text.h"
#include "ui/chat/experts_page.h"
#include "ui/chat/markdown_blocks.h"
#include "ui/components/common.h"
#include "ui/components/qml_ui_services.h"

#include <QHash>
#include <QQmlEngine>

namespace {

QVariantMap entry(const QString& text, const QString& value)
{
    return QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("value"), value}};
}

}  // namespace

// The table is built once, on the first call. The key doubles as the lookup's default, so a scene
// the table lacks still gets a readable chip or card.
QString mobile_experts::sceneLabel(const QString& key)
{
    static const QHash<QString, QString> table{
        {"academic", "学术"},       {"content-creation", "内容创作"}, {"design", "设计"},
        {"ecommerce", "电商"},      {"education", "教育"},           {"finance", "金融"},
        {"healthcare", "医疗健康"}, {"hr", "人力行政"},              {"legal", "法律"},
        {"lifestyle", "生活健康"},  {"marketing", "营销"},           {"media", "影视媒体"},
        {"mysticism", "玄学命理"},  {"tech", "技术"}};
    return table.value(key, key);
}

// The separator is part of the text, so a card can append it straight after the scene label: 3
// gives "  ·  3 项技能", while 0 or less adds nothing.
QString mobile_experts::cardSkillText(qint64 skillCount)
{
    return skillCount > 0 ? QStringLiteral("  ·  ") + QString::number(skillCount) + QStringLiteral(" 项技能") : QString();
}

// Joining the collected parts avoids a stray separator when one is absent: "tech" with 3 gives "技术
// · 3 项技能", "tech" with 0 gives just "技术", and neither gives "".
QString mobile_experts::detailSceneLine(const QString& scene, qint64 skillCount)
{
    QStringList parts;
    if (!scene.isEmpty())
        parts << sceneLabel(scene);
    if (skillCount > 0)
        parts << QString::number(skillCount) + QStringLiteral(" 项技能");
    return parts.join(QStringLiteral(" · "));
}

// Turns each parsed block into markup and appends it in document order. Code, table cells and item
// markers are plain text here and must be escaped; the html of text and quote blocks is already
// markup and goes in as it is, since escaping it would show its tags.
QString mobile_experts::contentHtml(const QString& text)
{
    QString html;
    // Single line breaks inside a paragraph join its lines, as standard Markdown reads them.
    for (const markdown::Block& b : markdown::parseJoiningLines(text)) {
        switch (b.kind) {
        case markdown::BlockKind::Image:
            html += QStringLiteral("<p>图片请在来源页面查看</p>");
            break;
        case markdown::BlockKind::Code:
            html += QStringLiteral("<pre>") + b.code.toHtmlEscaped() + QStringLiteral("</pre>");
            break;
        case markdown::BlockKind::Rule:
            html += QStringLiteral("<hr/>");
            break;
        case markdown::BlockKind::Table: {
            html += QStringLiteral("<table border=\"1\" cellpadding=\"4\"><tr>");
            for (const QString& h : b.header)
                html += QStringLiteral("<th>") + h.toHtmlEscaped() + QStringLiteral("</th>");
            html += QStringLiteral("</tr>");
            for (const QStringList& row : b.rows) {
                html += QStringLiteral("<tr>");
                for (const QString& cell : row)
                    html += QStringLiteral("<td>") + cell.toHtmlEscaped() + QStringLiteral("</td>");
                html += QStringLiteral("</tr>");
            }
            html += QStringLiteral("</table>");
            break;
        }
        case markdown::BlockKind::Text:
        case markdown::BlockKind::Quote: {
            // An item's marker goes before its first line.
            QString text = b.html;
            // Runs before the marker is inserted, so it changes the block's own html and not the
            // marker.
            text.replace(QLatin1String(markdown::kCodeFont), QLatin1String("monospace"));
            // The marker lands just behind the first tag, inside the block's element: "<p>abc"
            // with marker "1." becomes "<p>1. abc". Without a '>' indexOf gives -1, and the insert
            // position is 0.
            if (!b.marker.isEmpty())
                text.insert(text.indexOf(u'>') + 1, b.marker.toHtmlEscaped() + u' ');
            html += text;
            break;
        }
        }
    }
    return html;
}

// --- catalogue ---------------------------------------------------------------------------

MobileExpertCatalogModel::MobileExpertCatalogModel(QObject* parent) : QObject(parent)
{
    m_searchTimer.setSingleShot(true);
    connect(&m_searchTimer, &QTimer::timeout, this, [this] { runDetached(loadMarket()); });
}

MobileExpertCatalogModel::~MobileExpertCatalogModel()
{
    m_searchTimer.stop();
}

// Starts no load by itself. The signal makes QML read the rows again, whose installed flags depend
// on this controller's agents.
void MobileExpertCatalogModel::setController(AppController* controller)
{
    if (controller == m_controller)
        return;
    m_controller = controller;
    emit changed();
}

// Any value but "market" becomes "builtin". Before start() the section is only stored, so setting
// the property while the page is built sends no request. Afterwards loadSelected() runs even for
// an unchanged section, which gives a list that has not loaded another try.
void MobileExpertCatalogModel::setSection(const QString& section)
{
    const QString next = section == QLatin1String("market") ? section : QStringLiteral("builtin");
    if (next != m_section) {
        m_section = next;
        emit changed();
    }
    if (m_started)
        loadSelected();
}

// Made anew for each request, so a request uses the controller set at that moment; with no
// controller it gets a null api. In the co_await expressions below the temporary lives until the
// awaited call has finished.
ExpertCatalogApi MobileExpertCatalogModel::catalogue() const
{
    return ExpertCatalogApi(m_controller ? m_controller->api() : nullptr);
}

// Gives one row per template in the list's order, which open() relies on when it takes a row index
// back into the same list. The installed flag is worked out here from the controller's current
// agents and is not stored.
QVariantList MobileExpertCatalogModel::rows(const QList<ExpertTemplate>& list) const
{
    const QList<Agent> agents = m_controller ? m_controller->agents() : QList<Agent>();
    QVariantList out;
    for (const ExpertTemplate& t : list) {
        out << QVariantMap{{QStringLiteral("name"), t.name},
                           {QStringLiteral("description"), t.description},
                           {QStringLiteral("sceneLabel"), t.scene.isEmpty() ? QString() : mobile_experts::sceneLabel(t.scene)},
                           {QStringLiteral("skillText"), mobile_experts::cardSkillText(t.skillCount)},
                           {QStringLiteral("installed"), experts_page::installed(t, agents)}};
    }
    return out;
}

QVariantList MobileExpertCatalogModel::sceneChips() const
{
    if (m_scenes.isEmpty())
        return {};
    // The first chip has the empty key, which is also the value of m_scene when no scene is
    // chosen, so exactly that state marks it selected. Without scenes there is no chip row at all.
    QVariantList out{QVariantMap{{QStringLiteral("key"), QString()},
                                 {QStringLiteral("label"), QStringLiteral("全部")},
                                 {QStringLiteral("selected"), m_scene.isEmpty()}}};
    for (const QString& key : m_scenes) {
        out << QVariantMap{{QStringLiteral("key"), key},
                           {QStringLiteral("label"), mobile_experts::sceneLabel(key)},
                           {QStringLiteral("selected"), key == m_scene}};
    }
    return out;
}

void MobileExpertCatalogModel::start()
{
    if (m_started)
        return;
    m_started = true;
    loadSelected();
}

// m_marketLoaded stands for both market requests. Once a market result is applied, a published
// list that failed is not fetched again from here; retryPublished() and refresh() still do so.
void MobileExpertCatalogModel::loadSelected()
{
    if (m_section == QLatin1String("market")) {
        if (!m_marketLoaded) {
            runDetached(loadMarket());
            runDetached(loadPublished());
        }
    } else if (!m_builtinLoaded) {
        runDetached(loadBuiltins());
    }
}

QCoro::Task<void> MobileExpertCatalogModel::loadBuiltins()
{
    // A lambda coroutine reads its captures through the closure object, so the closure has to stay
    // alive until its task ends; run() receives it by move. The members change only in the
    // returned commit, and m_builtinLoaded is set there so that a failed fetch leaves the list due
    // for another load.
    LoadStep::Fetch fetch = [this]() -> QCoro::Task<LoadStep::Commit> {
        QList<ExpertTemplate> list = co_await catalogue().builtins();
        co_return [this, list]() {
            m_builtins = list;
            m_builtinLoaded = true;
        };
    };
    co_await m_builtinLoad.run(this, std::move(fetch), [this] { emit changed(); });
}

QCoro::Task<void> MobileExpertCatalogModel::loadPublished()
{
    LoadStep::Fetch fetch = [this]() -> QCoro::Task<LoadStep::Commit> {
        QList<ExpertTemplate> list = co_await catalogue().published();
        co_return [this, list]() { m_published = list; };
    };
    co_await m_publishedLoad.run(this, std::move(fetch), [this] { emit changed(); });
}

QCoro::Task<void> MobileExpertCatalogModel::loadMarket()
{
    // Copied before the request because m_query and m_scene may change while it runs. If "a" is in
    // flight and the user types "ab", m_query is already "ab", sameQuery gives false and the
    // answer for "a" is not wanted.
    const QString query = m_query;
    const QString scene = m_scene;
    LoadStep::Fetch fetch = [this, query, scene]() -> QCoro::Task<LoadStep::Commit> {
        ExpertMarketList result = co_await catalogue().market(query, scene);
        co_return [this, result]() {
            m_market = result.items;
            m_scenes = result.scenes;
            m_marketLoaded = true;
        };
    };
    // Only an answer for the page's current query and scene applies anything.
    std::function<bool()> sameQuery = [this, query, scene] { return m_query == query && m_scene == scene; };
    co_await m_marketLoad.run(this, std::move(fetch), [this] { emit changed(); }, std::move(sameQuery));
}

// The query changes at once and only the request waits, so an answer still in flight for the old
// text is out of date from the first keystroke. Each call restarts the delay, even with unchanged
// text.
void MobileExpertCatalogModel::search(const QString& text)
{
    m_searchTimer.stop();
    if (text != m_query) {
        m_query = text;
        emit changed();
    }
    m_searchTimer.start(m_settings.searchDelayMs);
}

// The load reads m_query as it is now, including text whose search delay is still running. An
// empty key goes back to all scenes, and choosing the current chip again loads again.
void MobileExpertCatalogModel::chooseScene(const QString& key)
{
    m_scene = key;
    emit changed();
    runDetached(loadMarket());
}

void MobileExpertCatalogModel::refresh()
{
    runDetached(refreshTask());
}

// Keeps its own flag beside the loading state of each list, so the pull indicator lasts until
// everything requested here has ended. It ignores the loaded flags and always fetches.
QCoro::Task<void> MobileExpertCatalogModel::refreshTask()
{
    const StillWanted wanted(this);
    m_refreshing = true;
    emit changed();
    if (m_section == QLatin1String("market")) {
        // QCoro tasks start when they are called, so both requests are under way before the first
        // co_await and run side by side.
        QCoro::Task<void> market = loadMarket();
        QCoro::Task<void> published = loadPublished();
        co_await market;
        co_await published;
    } else {
        co_await loadBuiltins();
    }
    if (!wanted)
        co_return;
    m_refreshing = false;
    emit changed();
}

// A name other than "market" or "published" means the built-in list. The index is checked because
// the list can have been replaced since the tapped row was drawn.
void MobileExpertCatalogModel::open(const QString& list, int index)
{
    const QList<ExpertTemplate>& from = list == QLatin1String("market")      ? m_market
                                        : list == QLatin1String("published") ? m_published
                                                                             : m_builtins;
    if (index < 0 || index >= from.size())
        return;
    // The detail page holds the model; it goes with the page.
    auto* detail = new MobileExpertDetailModel(m_controller, from.at(index));
    // The model has no parent that would delete it. With JavaScript ownership the engine collects
    // it once no QML reference is left, and this must be set before the signal hands it over.
    QQmlEngine::setObjectOwnership(detail, QQmlEngine::JavaScriptOwnership);
    emit openDetailRequested(detail);
}

// An empty id means the page was left without creating, and the catalogue then stays open.
void MobileExpertCatalogModel::detailClosed(const QString& agentId)
{
    if (!agentId.isEmpty())
        emit closed(agentId);
}

// --- detail ------------------------------------------------------------------------------

MobileExpertDetailModel::MobileExpertDetailModel(AppController* controller, ExpertTemplate expert, QObject* parent)
    : QObject(parent), m_controller(controller), m_expert(std::move(expert)), m_name(m_expert.name)
{
}

QString MobileExpertDetailModel::description() const
{
    return shown().description.isEmpty() ? QStringLiteral("一位面向具体任务的专业助手。") : shown().description;
}

QString MobileExpertDetailModel::sceneLine() const
{
    return mobile_experts::detailSceneLine(shown().scene, shown().skillCount);
}

// mid() copes with shorter lists: 4 prompts give 4, and 9 give the first 6.
QStringList MobileExpertDetailModel::prompts() const
{
    return shown().quickPrompts.mid(0, mobile_experts::kQuickPromptLimit);
}

QString MobileExpertDetailModel::contentHtml() const
{
    return shown().content.isEmpty() ? QString() : mobile_experts::contentHtml(shown().content);
}

// Cuts the text before comparing, so the limit also holds for pasted text. It counts UTF-16 units,
// as QString does.
void MobileExpertDetailModel::setName(const QString& name)
{
    const QString limited = name.left(mobile_experts::kNameLimit);
    if (limited == m_name)
        return;
    m_name = limited;
    emit nameChanged();
}

// The empty value of the first entry matches the initial m_modelId, so automatic choice is
// selected until the user picks a model.
QVariantList MobileExpertDetailModel::modelEntries() const
{
    QVariantList out{entry(QStringLiteral("自动选择"), QString())};
    if (m_controller) {
        for (const ModelChoice& m : m_controller->models())
            out << entry(m.label, m.id);
    }
    return out;
}

// Refused while a create runs, because that request has already taken its model.
void MobileExpertDetailModel::setModelId(const QString& id)
{
    if (id == m_modelId || m_creating)
        return;
    m_modelId = id;
    emit changed();
}

bool MobileExpertDetailModel::noModels() const
{
    return !m_controller || m_controller->models().isEmpty();
}

// Creating waits for the full record: m_loading starts as true, and a failed load shows retry
// instead. An error from a failed create does not block the button, since retryVisible() also
// needs m_loaded to be empty.
bool MobileExpertDetailModel::createEnabled() const
{
    return !m_creating && !noModels() && !m_loading && !retryVisible();
}

// Clearing the error first hides retry while the request runs. On failure m_loaded keeps what it
// had, so the page goes on showing the tapped template or the record from an earlier load.
QCoro::Task<void> MobileExpertDetailModel::loadTask()
{
    const StillWanted wanted(this);
    m_loading = true;
    m_error.clear();
    emit changed();
    try {
        ExpertTemplate full = co_await ExpertCatalogApi(m_controller ? m_controller->api() : nullptr).detail(m_expert);
        if (!wanted)
            co_return;
        m_loaded = std::move(full);
        emit changed();
    } catch (...) {
        if (!wanted)
            co_return;
        m_error = common::failureText(std::current_exception());
    }
    m_loading = false;
    emit changed();
}

// Runs up to the first suspension inside the create() call, so m_creating is set before a second
// tap can arrive, and that tap ends at the m_creating check. The trimmed name is sent, while the
// field keeps what was typed.
QCoro::Task<void> MobileExpertDetailModel::createTask()
{
    const QString name = text::trim(m_name);
    if (name.isEmpty()) {
        m_error = QStringLiteral("请输入专家名称。");
        emit changed();
        co_return;
    }
    if (m_creating || noModels())
        co_return;
    const StillWanted wanted(this);
    m_creating = true;
    m_error.clear();
    emit changed();
    // "" chooses no default model: none is sent.
    const std::optional<QString> model = m_modelId.isEmpty() ? std::nullopt : std::optional<QString>(m_modelId);
    try {
        const QString agentId =
            co_await ExpertCatalogApi(m_controller ? m_controller->api() : nullptr).install(m_expert, model, name);
        if (!wanted)
            co_return;
        // Reset before created() goes out, because a handler may close the page and drop this
        // model. Nothing here touches a member after that signal.
        m_creating = false;
        emit changed();
        emit created(agentId);
        co_return;
    } catch (...) {
        if (!wanted)
            co_return;
        m_error = common::failureText(std::current_exception());
    }
    m_creating = false;
    emit changed();
}

void MobileExpertDetailModel::openLink(const QString& link)
{
    if (QmlUiServices* ui = QmlUiServices::forEngine(qmlEngine(this)))
        runDetached(common::openLink(*ui, this, link));
}
