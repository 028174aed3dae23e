/*
 * Shows the knowledge bases and, once one is selected, its documents. The bases load through the
 * base class, while the documents have their own list, loading flag and error, since they are
 * fetched separately for m_selected. Each change of selection goes through setSelection, which
 * raises the counter m_selection, and loadDocuments compares it to drop answers to an earlier
 * choice. Actions test `wanted` after a wait before they touch the page again.
 */
#include "ui/workbench/knowledge_desktop_page.h"

#include "core/still_wanted.h"
#include "data/api.h"
#include "data/api_error.h"

#include <QPointer>

#include <memory>

namespace {

// Servers' objects may carry the same value under different keys; the first non-empty one wins.
// With an empty "id" and "kb_id" of "k7" the result is "k7", and with none it is empty.
QString firstText(const QJsonObject& object, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QString value = PageModel::text(object, QLatin1String(key));
        if (!value.isEmpty())
            return value;
    }
    return {};
}

}  // namespace

KnowledgeDesktopPageModel::KnowledgeDesktopPageModel(QObject* parent)
    : PageModel({"title", "subtitle"}, parent),
      m_documentRows({"title", "subtitle", "row", "key"}, QByteArrayLiteral("key"), this)
{
}

// --- reading the server's objects ---------------------------------------------------------

bool KnowledgeDesktopPageModel::knowledgeUsable(const std::optional<QJsonObject>& capability)
{
    if (!capability)
        return true;
    // "usable" decides whenever it is present and not null; only then is "feature_enabled" asked.
    // A value that is not a boolean counts as usable: {"usable": null, "feature_enabled": false}
    // gives false, {"usable": "no"} gives true.
    QJsonValue value = capability->value(QLatin1String("usable"));
    if (value.isUndefined() || value.isNull())
        value = capability->value(QLatin1String("feature_enabled"));
    return value.isBool() ? value.toBool() : true;
}

QString KnowledgeDesktopPageModel::baseIdOf(const QJsonObject& base)
{
    return firstText(base, {"id", "kb_id"});
}

QString KnowledgeDesktopPageModel::documentIdOf(const QJsonObject& document)
{
    return firstText(document, {"id", "doc_id", "document_id"});
}

QString KnowledgeDesktopPageModel::documentTitle(const QJsonObject& document)
{
    const QString title = firstText(document, {"name", "path"});
    return title.isEmpty() ? documentIdOf(document) : title;
}

QVariantMap KnowledgeDesktopPageModel::baseRow(const QJsonObject& base)
{
    const QString id = baseIdOf(base);
    // The id stands in only when the "name" key is absent. deleteBase applies the same rule, so
    // its question names the base as the list does.
    const QString name = base.contains(QLatin1String("name")) ? text(base, QStringLiteral("name")) : id;
    return {
        {QStringLiteral("title"), shownText(name)},
        {QStringLiteral("subtitle"), shownText(base, QStringLiteral("description"))},
        {QStringLiteral("key"), id},
    };
}

QVariantMap KnowledgeDesktopPageModel::documentRow(const QJsonObject& document)
{
    // "status" comes before "index_status"; with neither, the row says that the document is
    // uploaded.
    QString status = text(document, QStringLiteral("status"));
    if (status.isEmpty())
        status = text(document, QStringLiteral("index_status"));
    status = shownText(status);
    return {
        {QStringLiteral("title"), shownText(documentTitle(document))},
        {QStringLiteral("subtitle"), status.isEmpty() ? QStringLiteral("已上传") : status},
        {QStringLiteral("key"), documentIdOf(document)},
    };
}

QString KnowledgeDesktopPageModel::body() const
{
    // The order matters: a disabled feature hides everything else, and a selection hides the list
    // of bases. The two empty states appear only when nothing is loading, so a first load does not
    // briefly claim that there is nothing.
    if (!usable())
        return QStringLiteral("disabled");
    if (!hasSelection())
        return count() > 0 || busy() ? QStringLiteral("bases") : QStringLiteral("noBases");
    return !m_documents.isEmpty() || m_documentsLoading ? QStringLiteral("documents")
                                                       : QStringLiteral("noDocuments");
}

// --- loading ------------------------------------------------------------------------------

QCoro::Task<void> KnowledgeDesktopPageModel::loadStep()
{
    PlatformApi* api = this->api();
    // Shared with the commit, which sets it. It stays false when the fetch fails or its commit is
    // not run, and the documents are then left alone.
    auto committed = std::make_shared<bool>(false);
    std::function<QCoro::Task<Commit>()> fetch = [this, api, committed]() -> QCoro::Task<Commit> {
        if (!api)
            throw std::runtime_error("no connection");
        std::optional<QJsonObject> capability;
        try {
            capability = co_await api->knowledgeCapability();
        } catch (...) {
            // A deployment that cannot tell counts as offering knowledge bases.
        }
        QList<QJsonObject> bases = co_await api->knowledgeBases();
        co_return [this, capability, bases, committed]() {
            m_capability = capability;
            *committed = true;
            setObjects(bases);
        };
    };
    // Only a load of the bases clears a documents load's failure.
    m_documentsError.clear();
    // Counts on runLoad raising the generation by one. Starting from 4, this load is number 5; if
    // another has begun meanwhile, the generation is past 5 and this one leaves the documents to
    // it.
    const int mine = generation() + 1;
    co_await runLoad(std::move(fetch));
    // A refresh while a base is shown refreshes its documents too, unless a
    // newer load has taken over.
    if (*committed && shown() && generation() == mine && hasSelection())
        co_await loadDocuments(m_selected);
}

QCoro::Task<void> KnowledgeDesktopPageModel::loadDocuments(QString baseId)
{
    PlatformApi* api = this->api();
    if (!shown() || !api || baseId.isEmpty())
        co_return;
    // Comparing ids alone would not do: after choosing "a", going back and choosing "a" again the
    // id matches, but the counter has moved on by two, so the first answer is dropped and the
    // second load fills the list.
    const int selection = m_selection;
    m_documentsLoading = true;
    emit stateChanged();
    const StillWanted wanted(liveness());
    std::exception_ptr failure;
    QList<QJsonObject> documents;
    try {
        documents = co_await api->knowledgeDocuments(baseId);
    } catch (...) {
        // Kept for later, because whether the page and selection still stand has to be settled
        // before a member is changed.
        failure = std::current_exception();
    }
    // The answer belongs to the selection it was asked for; after "返回列表"
    // or another choice it is dropped.
    if (!wanted || selection != m_selection || baseId != m_selected)
        co_return;
    // A failure leaves the documents already listed in place and only sets the error text.
    if (failure)
        m_documentsError = failureMessage(failure);
    else
        setDocuments(std::move(documents));
    m_documentsLoading = false;
    emit stateChanged();
}

void KnowledgeDesktopPageModel::setSelection(const QString& baseId)
{
    // Raised even when the same base is chosen again, so a load still under way loses its claim.
    // It also no longer resets the loading flag, which is why that is cleared here.
    ++m_selection;
    m_selected = baseId;
    m_documentsLoading = false;
    // Comes last because it emits stateChanged; whoever reads the page then finds the new
    // selection and the cleared flag.
    setDocuments({});
}

void KnowledgeDesktopPageModel::setDocuments(QList<QJsonObject> documents)
{
    m_documents = std::move(documents);
    QList<QVariantMap> rows;
    rows.reserve(m_documents.size());
    for (int i = 0; i < m_documents.size(); ++i) {
        QVariantMap row = documentRow(m_documents.at(i));
        // The position in m_documents, so a row leads back to its full JSON object.
        row.insert(QStringLiteral("row"), i);
        rows << row;
    }
    m_documentRows.replace(std::move(rows));
    emit stateChanged();
}

QCoro::Task<void> KnowledgeDesktopPageModel::selectBase(QString baseId)
{
    if (baseId.isEmpty() || !shown())
        co_return;
    // The old base's documents are cleared before the wait, so they are not shown under the new
    // one.
    setSelection(baseId);
    co_await loadDocuments(baseId);
}

void KnowledgeDesktopPageModel::back()
{
    if (!hasSelection())
        return;
    setSelection(QString());
}

// --- actions ------------------------------------------------------------------------------

QCoro::Task<void> KnowledgeDesktopPageModel::createBase()
{
    if (!api())
        co_return;
    // Cancelling the description still creates the base, without one.
    const std::optional<NamedText> asked =
        co_await promptNameAndDescription(QStringLiteral("新建知识库"), QStringLiteral("名称"));
    if (!asked)
        co_return;
    PlatformApi* api = this->api();
    const StillWanted wanted(liveness());
    Action action = [this, api, wanted, n = asked->name, d = asked->description]() -> QCoro::Task<void> {
        const QJsonObject created = co_await api->createKnowledgeBase(n, d);
        if (!wanted)
            co_return;
        // Reloading comes first, so the new base can be in the list when it is selected. That
        // order is also why the action runs without an automatic reload.
        co_await reload();
        // The user lands in the new, empty base.
        const QString id = baseIdOf(created);
        // An answer without an id leaves the user where they were.
        if (wanted && !id.isEmpty())
            co_await selectBase(id);
    };
    co_await runWithoutReload(std::move(action), QStringLiteral("知识库已创建"));
}

QCoro::Task<void> KnowledgeDesktopPageModel::deleteBase(QJsonObject base)
{
    const QString id = baseIdOf(base);
    if (!api())
        co_return;
    const QString name = base.contains(QLatin1String("name")) ? text(base, QStringLiteral("name")) : id;
    const QString title = QStringLiteral("删除知识库“") + shownText(name) + QStringLiteral("”？");
    if (!co_await confirmFor(id, title, QStringLiteral("文档与索引会一并删除，无法恢复。")))
        co_return;
    PlatformApi* api = this->api();
    const StillWanted wanted(liveness());
    Action call = [this, api, wanted, id]() -> QCoro::Task<void> {
        co_await api->deleteKnowledgeBase(id);
        // The user may have opened another base meanwhile, which must stay selected. Clearing the
        // deleted one inside the action keeps a following load of the bases from asking for its
        // documents.
        if (wanted && m_selected == id)
            setSelection(QString());
    };
    co_await runAction(std::move(call), QStringLiteral("已删除"));
}

QCoro::Task<void> KnowledgeDesktopPageModel::deleteDocument(QJsonObject document)
{
    // Taken before the question, so the request names the base the document was listed under even
    // if the selection changes while the dialog is open.
    const QString base = m_selected;
    const QString id = documentIdOf(document);
    if (base.isEmpty() || !api())
        co_return;
    const QString title = QStringLiteral("删除文档“") + shownText(documentTitle(document)) + QStringLiteral("”？");
    if (!co_await confirmFor(id, title, QStringLiteral("删除后需要重新上传。")))
        co_return;
    PlatformApi* api = this->api();
    const StillWanted wanted(liveness());
    Action action = [this, api, wanted, base, id]() -> QCoro::Task<void> {
        co_await api->deleteKnowledgeDocument(base, id);
        if (wanted)
            co_await loadDocuments(base);
    };
    co_await runWithoutReload(std::move(action), QStringLiteral("已删除"));
}

QCoro::Task<void> KnowledgeDesktopPageModel::uploadDocument()
{
    const QString base = m_selected;
    if (base.isEmpty() || !api() || !services())
        co_return;
    PlatformApi* api = this->api();
    UiServices* ui = services();
    const StillWanted wanted(liveness());
    Action action = [this, api, ui, wanted, base]() -> QCoro::Task<void> {
        const std::optional<common::PickedBytes> file = co_await common::pickFile(*ui);
        if (!file || !wanted)
            co_return;   // cancelled: no snack bar
        co_await api->uploadKnowledgeDocument(base, file->name, file->bytes);
        if (!wanted)
            co_return;
        // loadDocuments keeps a failed fetch to itself as the documents' error, so the success
        // text below still follows: the upload itself has worked by then.
        co_await loadDocuments(base);
        if (wanted)
            ui->showSnackBar(QStringLiteral("已上传，正在索引"));
    };
    // No success text is passed, unlike in the other actions, since it would have to be withheld
    // after a cancelled pick; the action shows its own.
    co_await runWithoutReload(std::move(action));
}
