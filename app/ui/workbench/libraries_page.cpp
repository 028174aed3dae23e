/*
 * Shows the user's knowledge bases or skill packages as cards and carries out what the cards
 * offer: mounting on the selected agent, editing, deleting and opening. loadStep fetches the
 * libraries and then the agent's mounted ids, and one commit stores both, so that formatRow reads
 * a matching pair. The mode flag picks the paths, JSON keys, texts and write rule. mount and
 * removeLibrary copy the mode and ids into their closures, so a later change on the page does not
 * redirect a request under way.
 */
#include "ui/workbench/libraries_page.h"

#include "core/json.h"
#include "core/still_wanted.h"
#include "data/api.h"
#include "data/models.h"
#include "ui/workbench/library_detail.h"
#include "ui/workbench/library_editor.h"

#include <QJsonArray>
#include <QPointer>

#include <stdexcept>

namespace {
const char kDetail[] = "LibraryDetail";
const char kEditor[] = "LibraryEditor";

// The key of the mounted ids in the agent's answer and in the change.
QString mountKey(bool knowledge)
{
    return knowledge ? QStringLiteral("knowledge_base_ids") : QStringLiteral("package_ids");
}
}  // namespace

LibrariesPageModel::LibrariesPageModel(QObject* parent)
    : PageModel({"title", "description", "size", "writable", "mounted"}, parent)
{
}

void LibrariesPageModel::setKnowledgeMode(bool knowledge)
{
    if (knowledge == m_knowledge)
        return;
    // The flag changes before the signal, because handlers of modeChanged read noun, sentence and
    // icon back from it.
    m_knowledge = knowledge;
    emit modeChanged();
    refreshRows();
}

QString LibrariesPageModel::sentence() const
{
    return m_knowledge ? QStringLiteral("把资料沉淀成助手的知识。") : QStringLiteral("给助手添一项拿手本领。");
}

QString LibrariesPageModel::icon() const
{
    return m_knowledge ? QStringLiteral("book") : QStringLiteral("puzzle");
}

bool LibrariesPageModel::canMount() const
{
    const AppController* c = controller();
    // The id must be non-empty as well, since loadStep and mount put it into a request path.
    return c && c->agent() && c->agent()->isOwner && !c->agent()->agentId.isEmpty();
}

bool LibrariesPageModel::writableFor(const QJsonObject& library, bool knowledgeMode,
                                     const std::optional<UserProfile>& user)
{
    // In package mode the library's own flag decides and the user is not looked at; a missing user
    // matters only for knowledge bases.
    if (!knowledgeMode)
        return flag(library, QStringLiteral("can_write"));
    if (!user)
        return false;
    if (user->role == QLatin1String("admin"))
        return true;
    const QJsonValue owner = library.value(QLatin1String("owner_user_id"));
    return owner.isDouble() && owner.toDouble() == double(user->id);
}

bool LibrariesPageModel::writable(const QJsonObject& library) const
{
    const AppController* c = controller();
    return writableFor(library, m_knowledge, c ? c->user() : std::nullopt);
}

QVariantMap LibrariesPageModel::libraryRow(const QJsonObject& library, bool knowledgeMode, bool writable, bool mounted)
{
    const QString description = shownText(models::textOf(library.value(QLatin1String("description"))));
    QString size = text(library, knowledgeMode ? QStringLiteral("doc_count") : QStringLiteral("skill_count"));
    // A count that yields no text is shown as zero, so such a base reads "0 个文档", while a count of
    // 12 reads "12 个文档".
    if (size.isEmpty())
        size = QStringLiteral("0");
    size = shownText(size) + (knowledgeMode ? QStringLiteral(" 个文档") : QStringLiteral(" 项技能"));
    return {
        {QStringLiteral("title"), shownText(models::textOf(library.value(QLatin1String("name"))))},
        {QStringLiteral("description"), description.isEmpty() ? QStringLiteral("暂无简介") : description},
        {QStringLiteral("size"), size},
        {QStringLiteral("writable"), writable},
        {QStringLiteral("mounted"), mounted},
        {QStringLiteral("key"), libraries::idOf(library)},
    };
}

QVariantMap LibrariesPageModel::formatRow(const QJsonObject& library) const
{
    return libraryRow(library, m_knowledge, writable(library), m_mounted.contains(libraries::idOf(library)));
}

QStringList LibrariesPageModel::mountedIdsIn(const QJsonValue& answer, const QString& key)
{
    // An answer that is not an object turns into an empty one here, so it gives no ids instead of
    // throwing.
    const QJsonValue value = answer.toObject().value(key);
    if (value.isUndefined() || value.isNull())
        return {};
    // Reading a malformed value as "none" would be costly: mount sends the whole list back, so the
    // next switch would unmount everything else.
    if (!value.isArray())
        throw std::runtime_error("mounted ids are not a list");
    QStringList ids;
    for (const QJsonValue& element : value.toArray()) {
        const QString id = models::anyText(element);
        // The first occurrence keeps its place: "a", "b", "a" gives "a", "b".
        if (!ids.contains(id))
            ids << id;
    }
    return ids;
}

QStringList LibrariesPageModel::switched(QStringList mounted, const QString& id, bool on)
{
    // With "a", "b" mounted, switching "c" on gives "a", "b", "c" and switching "a" off gives "b".
    // Switching on an id already in the list changes nothing, so the order stays.
    if (on) {
        if (!mounted.contains(id))
            mounted << id;
    } else {
        mounted.removeAll(id);
    }
    return mounted;
}

// --- loading ------------------------------------------------------------------------------

QCoro::Task<void> LibrariesPageModel::loadStep()
{
    PlatformApi* api = this->api();
    // Copied before the first await, so the path, the key and the list belong to one mode even if
    // the page switches while the requests run.
    const bool knowledge = m_knowledge;
    // The selected agent is read afresh at every load.
    const QString agent = canMount() ? agentId() : QString();
    std::function<QCoro::Task<Commit>()> fetch = [this, api, knowledge, agent]() -> QCoro::Task<Commit> {
        // Thrown inside the fetch, so a missing connection reaches runLoad the same way as a
        // failed request.
        if (!api)
            throw std::runtime_error("no connection");
        const QList<QJsonObject> found =
            models::objects(co_await api->request(QStringLiteral("GET"), libraries::rootPath(knowledge)));
        QStringList mounted;
        // Without an own agent the second request is left out and the list stays empty, so the
        // commit also clears the ids of an agent selected earlier.
        if (!agent.isEmpty()) {
            const QString path = PlatformApi::agentPath(agent, knowledge ? QString() : QStringLiteral("/skill-packages"));
            mounted = mountedIdsIn(co_await api->request(QStringLiteral("GET"), path), mountKey(knowledge));
        }
        // Page state changes only in this commit. If either request throws, no commit is made and
        // m_mounted keeps its former value.
        co_return [this, found, mounted]() {
            // Set ahead of the objects, since formatRow looks the ids up here for the mounted
            // flag.
            m_mounted = mounted;
            setObjects(found);
        };
    };
    co_await runLoad(std::move(fetch));
}

// --- actions ------------------------------------------------------------------------------

QCoro::Task<void> LibrariesPageModel::mount(QJsonObject library, bool on)
{
    const QString id = libraries::idOf(library);
    if (!canMount() || !api() || !identified(id))
        co_return;
    PlatformApi* api = this->api();
    const bool knowledge = m_knowledge;
    const QString agent = agentId();
    json::Ordered ids = json::Ordered::array();
    // The request replaces the agent's whole list, so it starts from the ids of the last load.
    // m_mounted itself is left alone until a load commits the server's answer.
    for (const QString& mounted : switched(m_mounted, id, on))
        ids.append(mounted);
    Action call = [api, knowledge, agent, ids]() -> QCoro::Task<void> {
        PlatformApi::RequestArgs args;
        args.body = json::Ordered::object({{mountKey(knowledge), ids}});
        // Knowledge ids are one field of the agent, hence a PATCH; package ids are a resource of
        // their own, replaced with a PUT. loadStep reads from the same two places.
        if (knowledge)
            co_await api->request(QStringLiteral("PATCH"), PlatformApi::agentPath(agent), args);
        else
            co_await api->request(QStringLiteral("PUT"), PlatformApi::agentPath(agent, QStringLiteral("/skill-packages")),
                                  args);
    };
    const QString success = on ? QStringLiteral("已添加到当前助手") : QStringLiteral("已从当前助手移除");
    co_await runAction(std::move(call), success);
}

QCoro::Task<void> LibrariesPageModel::edit(std::optional<QJsonObject> library)
{
    if (!shown() || !api())
        co_return;
    // Taken before the dialog, which may stay open longer than the page lives; the page is
    // reloaded only if this still holds.
    const StillWanted wanted(liveness());
    auto* editor = new LibraryEditorModel(api(), m_knowledge, std::move(library), this);
    const bool saved = co_await openDialog(componentUrl(QLatin1String(kEditor)), editor);
    // A cancelled editor reloads too; a saved one has reloaded already.
    if (wanted && !saved)
        co_await reload();
}

QCoro::Task<void> LibrariesPageModel::removeLibrary(QJsonObject library)
{
    const QString id = libraries::idOf(library);
    if (!api())
        co_return;
    const QString title = QStringLiteral("删除") + noun() + QStringLiteral("？");
    PlatformApi* api = this->api();
    const bool knowledge = m_knowledge;
    // The path is made in the call: an empty id is never confirmed, so it never throws here.
    Action call = [api, knowledge, id]() -> QCoro::Task<void> {
        const QString path = libraries::rootPath(knowledge) + QLatin1Char('/') + PlatformApi::pathSegment(id);
        co_await api->request(QStringLiteral("DELETE"), path);
    };
    co_await confirmThenRun(id, title, QStringLiteral("其中的内容也会被删除，请确认已保留所需资料。"), std::move(call));
}

QCoro::Task<void> LibrariesPageModel::openLibrary(QJsonObject library)
{
    if (!shown() || !services() || !controller())
        co_return;
    UiServices* ui = services();
    const StillWanted wanted(liveness());
    // The detail model is a child of this page and is destroyed with it if the page goes while the
    // dialog is open. The QPointer then reads null and the cleanup below is skipped.
    QPointer<LibraryDetailModel> detail(new LibraryDetailModel(m_knowledge, library, writable(library), this));
    // Controller and services go in before start, so the model has them from its first load.
    detail->setController(controller());
    detail->setServices(ui);
    detail->start();
    QVariantMap properties;
    properties.insert(QStringLiteral("model"), QVariant::fromValue<QObject*>(detail.data()));
    co_await ui->showDialog(componentUrl(QLatin1String(kDetail)), properties);
    if (detail) {
        detail->leave();
        // Deletion waits for the event loop, so work still on the stack can finish with the
        // object.
        detail->deleteLater();
    }
    // Items added or deleted inside change the size on the card, so the list is read again.
    if (wanted)
        co_await reload();
}
