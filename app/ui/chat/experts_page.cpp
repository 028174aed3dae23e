/*
 * Lists expert templates from two sources, published and market, and turns a chosen one into an
 * agent through a detail dialog and an install dialog. The page model loads each list under its
 * own generation counter, so a late answer cannot overwrite a newer one, while both loads share
 * one error text. Choosing a row copies its template into a coroutine, which then no longer
 * depends on the lists. The install model lives for one dialog: it validates the name, calls the
 * catalogue and signals success, after which the page refreshes the controller's agents, from
 * which the installed markers are computed.
 */
#include "ui/chat/experts_page.h"

#include "core/detached.h"
#include "core/still_wanted.h"
#include "core/text.h"
#include "data/api_error.h"
#include "data/models.h"
#include "state/app_controller.h"
#include "ui/components/common.h"
#include "ui/components/controller_binding.h"
#include "ui/components/qml_ui_services.h"

#include <QQmlEngine>
#include <QUrl>
#include <QVariantMap>

#include <cmath>
#include <functional>

namespace experts_page {

const QString kDetailDialog = QStringLiteral("qrc:/qt/qml/TessalyAi/ui/chat/ExpertDetailDialog.qml");
const QString kInstallDialog = QStringLiteral("qrc:/qt/qml/TessalyAi/ui/chat/ExpertInstallDialog.qml");

int gridColumns(qreal width)
{
    // Written as a negated comparison so that a NaN width also gives one column.
    if (!(width > kTileMaxWidth))
        return 1;
    // n tiles of at most kTileMaxWidth and n - 1 gaps cover the width.
    return qMax(1, int(std::ceil((width + kTileGap) / (kTileMaxWidth + kTileGap))));
}

bool installed(const ExpertTemplate& expert, const QList<Agent>& agents)
{
    for (const Agent& a : agents) {
        // Each source has its own id field on the agent, so equal ids from different sources are
        // not taken for the same expert.
        const std::optional<QString>& made =
            expert.source == ExpertSource::published ? a.publishedExpertId : a.expertId;
        if (made && *made == expert.id)
            return true;
    }
    return false;
}

}  // namespace experts_page

// --- the install dialog ------------------------------------------------------------------

ExpertInstallModel::ExpertInstallModel(AppController* controller, ExpertTemplate expert, QObject* parent)
    : QObject(parent), m_controller(controller), m_expert(std::move(expert)), m_name(m_expert.name)
{
    // The first entry's empty value stands for the agent's default model; saveTask turns it into
    // no model at all. Without a controller it is the only entry.
    m_entries << QVariantMap{{QStringLiteral("text"), QStringLiteral("使用助手默认模型")}, {QStringLiteral("value"), QString()}};
    if (m_controller) {
        for (const ModelChoice& m : m_controller->models())
            m_entries << QVariantMap{{QStringLiteral("text"), m.label}, {QStringLiteral("value"), m.id}};
    }
}

QString ExpertInstallModel::title() const
{
    return QStringLiteral("安装「") + m_expert.name + QStringLiteral("」");
}

void ExpertInstallModel::setName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit changed();
}

void ExpertInstallModel::setModelId(const QString& id)
{
    if (id == m_modelId)
        return;
    m_modelId = id;
    emit changed();
}

void ExpertInstallModel::save()
{
    runDetached(saveTask());
}

QCoro::Task<void> ExpertInstallModel::saveTask()
{
    // A second press while the install runs is ignored, so one dialog does not create two agents
    // at once.
    if (m_busy)
        co_return;
    // The name is trimmed once and kept locally: a name of blanks is refused, and edits made
    // during the request change neither what is installed nor what is announced.
    const QString name = text::trim(m_name);
    if (name.isEmpty()) {
        m_error = QStringLiteral("请输入名称。");
        emit changed();
        co_return;
    }
    m_busy = true;
    m_error.clear();
    emit changed();
    const StillWanted wanted(this);
    std::optional<QString> failure;
    try {
        // Computed apart: GCC 12 mishandles a conditional's temporary inside co_await.
        ExpertCatalogApi catalogue(m_controller ? m_controller->api() : nullptr);
        std::optional<QString> model;
        if (!m_modelId.isEmpty())
            model = m_modelId;
        co_await catalogue.install(m_expert, model, name);
    } catch (...) {
        failure = common::failureText(std::current_exception());
    }
    // wanted is tested before m_shown, because reading a member requires the model to still exist.
    // After dismiss() neither signal is emitted.
    if (!wanted || !m_shown)
        co_return;
    m_busy = false;
    if (failure)
        m_error = *failure;
    emit changed();
    // Emitted last, when the busy flag is already down and has been announced. After a failure
    // only the error is shown, and the user can save again.
    if (!failure)
        emit installed(name);
}

// --- the page ----------------------------------------------------------------------------

ExpertsPageModel::ExpertsPageModel(QObject* parent) : QObject(parent) {}

void ExpertsPageModel::setController(AppController* controller)
{
    if (!ui_binding::followController(m_controller, controller, this, &ExpertsPageModel::changed,
                                      AppController::AgentsPart))
        return;
    // The catalogue holds the previous controller's API; dropping it makes the next request build
    // one from the new controller.
    m_catalogue.reset();
    // The installed markers follow the controller's agents.
    emit controllerChanged();
    emit changed();
}

void ExpertsPageModel::componentComplete()
{
    // Services that were set beforehand win; the engine's are only a fallback. They are looked up
    // before the first loads start.
    if (!m_ui) {
        if (QmlUiServices* found = QmlUiServices::forEngine(qmlEngine(this)))
            m_ui = found;
    }
    start();
}

// Built on first use and then kept, so the API is the one the controller had at that moment.
ExpertCatalogApi& ExpertsPageModel::catalogue()
{
    if (!m_catalogue)
        m_catalogue.emplace(m_controller ? m_controller->api() : nullptr);
    return *m_catalogue;
}

void ExpertsPageModel::setTab(int tab)
{
    if (tab == m_tab || tab < 0 || tab > 2)
        return;
    m_tab = tab;
    emit changed();
}

// Only stores the text; the market is not searched until submitSearch or another market load reads
// it.
void ExpertsPageModel::setQuery(const QString& query)
{
    if (query == m_query)
        return;
    m_query = query;
    emit queryChanged();
}

void ExpertsPageModel::start()
{
    // Without a controller m_started stays false, so a later call can still begin the first loads.
    // Once they have begun, further calls do nothing.
    if (m_started || !m_controller)
        return;
    m_started = true;
    runDetached(loadPublished());
    runDetached(loadMarket());
}

void ExpertsPageModel::refresh()
{
    // Tab 2 reloads the market; tabs 0 and 1 both reload the published list.
    if (m_tab == 2)
        runDetached(loadMarket());
    else
        runDetached(loadPublished());
}

void ExpertsPageModel::submitSearch()
{
    runDetached(loadMarket());
}

// Reloads even when the scene is unchanged, and keeps the current query.
void ExpertsPageModel::chooseScene(const QString& scene)
{
    m_scene = scene;
    emit changed();
    runDetached(loadMarket());
}

QVariantList ExpertsPageModel::rows(const QList<ExpertTemplate>& list) const
{
    // The agents are fetched once for the whole list. Without a controller no row is marked as
    // installed.
    const QList<Agent> agents = m_controller ? m_controller->agents() : QList<Agent>();
    QVariantList out;
    for (const ExpertTemplate& t : list) {
        out << QVariantMap{{QStringLiteral("name"), t.name},
                           {QStringLiteral("description"), t.description},
                           {QStringLiteral("scene"), t.scene},
                           {QStringLiteral("skills"), t.skillCount},
                           {QStringLiteral("installed"), experts_page::installed(t, agents)}};
    }
    return out;
}

QCoro::Task<void> ExpertsPageModel::loadPublished()
{
    ++m_publishedGeneration;
    const StillWanted wanted(this, m_publishedGeneration);
    m_publishedLoading = true;
    m_error.clear();
    emit changed();
    std::optional<QString> failure;
    QList<ExpertTemplate> list;
    try {
        list = co_await catalogue().published();
    } catch (...) {
        failure = common::failureText(std::current_exception());
    }
    // Only the latest load of the list applies its outcome and ends the flag.
    if (!wanted)
        co_return;
    // A failed reload leaves the previous list in place beside the error.
    if (failure)
        m_error = *failure;
    else
        m_published = std::move(list);
    m_publishedLoading = false;
    emit changed();
}

QCoro::Task<void> ExpertsPageModel::loadMarket()
{
    ++m_marketGeneration;
    const StillWanted wanted(this, m_marketGeneration);
    m_marketLoading = true;
    m_error.clear();
    emit changed();
    std::optional<QString> failure;
    ExpertMarketList answer;
    try {
        answer = co_await catalogue().market(m_query, m_scene);
    } catch (...) {
        failure = common::failureText(std::current_exception());
    }
    if (!wanted)
        co_return;
    if (failure) {
        m_error = *failure;
    } else {
        // Items and scenes come from the same answer and are replaced together, so the scene
        // choices match the list shown.
        m_market = std::move(answer.items);
        m_scenes = std::move(answer.scenes);
    }
    m_marketLoading = false;
    emit changed();
}

// Returns a copy, and nothing for an index outside the list, in which case showDetail and install
// do nothing.
std::optional<ExpertTemplate> ExpertsPageModel::templateAt(bool market, int index) const
{
    const QList<ExpertTemplate>& list = market ? m_market : m_published;
    if (index < 0 || index >= list.size())
        return std::nullopt;
    return list[index];
}

void ExpertsPageModel::showDetail(bool market, int index)
{
    if (const std::optional<ExpertTemplate> t = templateAt(market, index))
        runDetached(detailTask(*t));
}

void ExpertsPageModel::install(bool market, int index)
{
    if (const std::optional<ExpertTemplate> t = templateAt(market, index))
        runDetached(installTask(*t));
}

QCoro::Task<void> ExpertsPageModel::detailTask(ExpertTemplate expert)
{
    if (!m_ui)
        co_return;
    UiServices& ui = *m_ui;
    const StillWanted wanted(this);
    std::optional<ExpertTemplate> detail;
    // Capturing by reference works because these locals live in this coroutine's frame, which
    // stays suspended until runUi finishes.
    std::function<QCoro::Task<void>()> action = [&]() -> QCoro::Task<void> {
        ExpertTemplate full = co_await catalogue().detail(expert);
        if (!wanted)
            co_return;
        // Set only once the full template has arrived, so a failed request leaves it empty and no
        // install dialog follows.
        detail = full;
        const QVariantMap properties{
            {QStringLiteral("title"), full.name},
            {QStringLiteral("description"), full.description},
            {QStringLiteral("welcome"), full.welcomeMessage},
            {QStringLiteral("content"), full.content},
            {QStringLiteral("prompts"), full.quickPrompts.join(QStringLiteral(" / "))},
        };
        const QVariant answer = co_await ui.showDialog(QUrl(experts_page::kDetailDialog), properties);
        // Any answer other than "install", including a dialog that was just closed, ends the flow
        // here.
        if (answer.toString() != QLatin1String("install"))
            detail.reset();
    };
    co_await common::runUi(ui, this, std::move(action));
    // The install dialog opens after the detail action has finished, and gets the full template
    // instead of the list's shorter one.
    if (wanted && detail)
        co_await installTask(*detail);
}

QCoro::Task<void> ExpertsPageModel::installTask(ExpertTemplate expert)
{
    if (!m_ui || !m_controller)
        co_return;
    UiServices& ui = *m_ui;
    const StillWanted wanted(this);
    // The model has no parent, so this task must delete it. The QPointer covers the case that it
    // is destroyed while the dialog is open.
    auto* model = new ExpertInstallModel(m_controller, expert);
    QPointer<ExpertInstallModel> alive(model);
    const QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue<QObject*>(model)}};
    const QVariant answer = co_await ui.showDialog(QUrl(experts_page::kInstallDialog), properties);
    if (alive) {
        // Dismissed first, so a save still under way stays silent during the time until
        // deleteLater takes effect.
        alive->dismiss();
        alive->deleteLater();
    }
    // Only a text answer counts as an install; any other kind ends here without a refresh or a
    // message.
    if (!wanted || answer.typeId() != QMetaType::QString)
        co_return;
    QPointer<AppController> controller = m_controller;
    if (controller)
        co_await controller->refreshAgents();
    // Checked again because the page may have gone away while the agents were being refreshed.
    if (wanted)
        ui.showSnackBar(QStringLiteral("已创建专家，可在「我的助手」中查看"));
}
