/*
 * Lists the contents of one library and runs the reading, editing, uploading, re-indexing and
 * deleting of its items. Mode, library and write permission are set once, at construction.
 * fetchRows supplies the list, and itemPath builds the address that the item actions share, an
 * empty path standing for an item that cannot be addressed. Work that outlasts an await keeps a
 * StillWanted token and tests it before going on to the page or a dialog.
 */
#include "ui/workbench/library_detail.h"

#include "core/json.h"
#include "core/still_wanted.h"
#include "data/api.h"
#include "data/models.h"
#include "ui/components/common.h"
#include "ui/workbench/library_paths.h"
#include "ui/workbench/text_editor.h"

#include <QPointer>

namespace {
const char kPreview[] = "LibraryPreview";
const QString kGET = QStringLiteral("GET");
}  // namespace

LibraryDetailModel::LibraryDetailModel(bool knowledgeMode, QJsonObject library, bool writable, QObject* parent)
    : PageModel({"title", "subtitle"}, parent),
      m_knowledge(knowledgeMode),
      m_library(std::move(library)),
      m_writable(writable)
{
}

QString LibraryDetailModel::title() const
{
    return shownText(models::textOf(m_library.value(QLatin1String("name"))));
}

QString LibraryDetailModel::basePath() const
{
    // Throws for a library without an id, so itemPath and createItem look at the id before they
    // get here.
    return libraries::libraryPath(m_knowledge, m_library);
}

QString LibraryDetailModel::statusText(const QJsonValue& status)
{
    // A status that is not a string becomes empty and falls through to the last text, like an
    // unknown one.
    const QString value = status.isString() ? status.toString() : QString();
    if (value == QLatin1String("pending"))
        return QStringLiteral("等待处理");
    if (value == QLatin1String("processing"))
        return QStringLiteral("处理中");
    if (value == QLatin1String("ready"))
        return QStringLiteral("可用");
    if (value == QLatin1String("failed"))
        return QStringLiteral("处理失败");
    return QStringLiteral("等待同步");
}

QString LibraryDetailModel::itemId(const QJsonObject& item, bool knowledgeMode)
{
    return text(item, knowledgeMode ? QStringLiteral("id") : QStringLiteral("slug"));
}

QString LibraryDetailModel::itemTitle(const QJsonObject& item)
{
    // A document's file name reads as its download would be saved; a skill's
    // name is no file's and stands as it is.
    const QString filename = text(item, QStringLiteral("filename"));
    if (filename.isEmpty())
        return common::sanitizeShownName(text(item, QStringLiteral("name")));
    return common::sanitizeFileName(filename);
}

QVariantMap LibraryDetailModel::itemRow(const QJsonObject& item, bool knowledgeMode)
{
    const QString subtitle = knowledgeMode ? statusText(item.value(QLatin1String("status")))
                                           : shownText(models::textOf(item.value(QLatin1String("description"))));
    QVariantMap row{{QStringLiteral("title"), shownText(itemTitle(item))}, {QStringLiteral("subtitle"), subtitle}};
    const QString id = itemId(item, knowledgeMode);
    // An item without an id gets no key at all; an empty key would be shared by several such rows.
    if (!id.isEmpty())
        row.insert(QStringLiteral("key"), id);
    return row;
}

QString LibraryDetailModel::skillTemplate(const QString& name)
{
    // The name goes in as typed, between the "---" lines of the header: "demo" gives "name: demo",
    // then a placeholder description and, below the header, a placeholder body.
    return QStringLiteral("---\nname: ") + name
           + QStringLiteral("\ndescription: 描述这个技能的用途\n---\n\n请在这里编写技能操作说明。\n");
}

QString LibraryDetailModel::itemPath(const QJsonObject& item) const
{
    const QString id = itemId(item, m_knowledge);
    // Both ids are tested first because basePath throws without a library id; callers can then
    // simply test for an empty path. A document with id "7" gives the base path followed by
    // "/documents/7".
    if (id.isEmpty() || libraries::idOf(m_library).isEmpty())
        return {};
    return basePath() + (m_knowledge ? QStringLiteral("/documents/") : QStringLiteral("/skills/"))
           + PlatformApi::pathSegment(id);
}

// --- loading ------------------------------------------------------------------------------

QCoro::Task<QList<QJsonObject>> LibraryDetailModel::fetchRows()
{
    PlatformApi* api = this->api();
    // Throwing keeps a missing connection from looking like an empty library.
    if (!api)
        throw std::runtime_error("no connection");
    const QString base = basePath();
    if (m_knowledge)
        co_return models::objects(co_await api->request(kGET, base + QStringLiteral("/documents")));
    // Skills come inside the package itself, so the library's own path is requested and the list
    // taken out of it; documents have a path of their own.
    const QJsonValue package = co_await api->request(kGET, base);
    co_return models::objects(package.toObject().value(QLatin1String("skills")));
}

// --- actions ------------------------------------------------------------------------------

QCoro::Task<void> LibraryDetailModel::openItem(QJsonObject item)
{
    if (!api() || !services())
        co_return;
    const QString path = itemPath(item);
    // An empty path means that the item or the library has no id, so testing it covers both.
    if (!identified(path))
        co_return;
    PlatformApi* api = this->api();
    UiServices* ui = services();
    const StillWanted wanted(liveness());
    QObject* context = liveness();
    const bool knowledge = m_knowledge;
    // Only skills can be edited; a document opens read-only even in a writable library.
    const bool editable = !knowledge && m_writable;
    const QUrl preview = componentUrl(QLatin1String(kPreview));
    // The closure holds copies and not this, so the model may go away during the request; the
    // token then stops the action before a dialog opens.
    Action action = [api, ui, wanted, context, item, path, knowledge, editable, preview]() -> QCoro::Task<void> {
        // Named first: GCC 12 mishandles a conditional's temporary inside co_await.
        const QString source = knowledge ? path + QStringLiteral("/preview") : path;
        const QJsonValue answer = co_await api->request(kGET, source);
        if (!wanted)
            co_return;
        // A document's preview carries its content under "text", a skill under "raw".
        const QString content =
            models::anyText(answer.toObject().value(knowledge ? QLatin1String("text") : QLatin1String("raw")));
        QString title = shownText(itemTitle(item));
        if (title.isEmpty())
            title = QStringLiteral("内容");
        if (editable) {
            // Runs when the editor saves, long after the read above, so it has its own copies of
            // the path and the connection. The edited text goes back to the path it was read from.
            TextEditorModel::SaveAction save = [api, path](QString edited) -> QCoro::Task<void> {
                PlatformApi::RequestArgs args;
                args.body = json::Ordered::object({{QStringLiteral("content"), edited}});
                co_await api->request(QStringLiteral("PUT"), path, args);
            };
            co_await TextEditor::open(*ui, context, title, content, std::move(save));
            co_return;
        }
        QVariantMap properties;
        properties.insert(QStringLiteral("titleText"), title);
        properties.insert(QStringLiteral("text"), content);
        // Skills are shown in a fixed-width font, documents are not.
        properties.insert(QStringLiteral("monospace"), !knowledge);
        properties.insert(QStringLiteral("monoFont"), monoFont(12.5));
        co_await ui->showDialog(preview, properties);
    };
    co_await runWithoutReload(std::move(action));
}

QCoro::Task<void> LibraryDetailModel::reindexItem(QJsonObject item)
{
    // Re-indexing exists for documents only, so package mode leaves at once.
    if (!m_knowledge || !m_writable || !api())
        co_return;
    const QString path = itemPath(item);
    if (!identified(path))
        co_return;
    PlatformApi* api = this->api();
    Action call = [api, path]() -> QCoro::Task<void> {
        co_await api->request(QStringLiteral("POST"), path + QStringLiteral("/reindex"));
    };
    co_await runAction(std::move(call), QStringLiteral("已提交索引"));
}

QCoro::Task<void> LibraryDetailModel::removeItem(QJsonObject item)
{
    if (!m_writable || !api())
        co_return;
    const QString path = itemPath(item);
    PlatformApi* api = this->api();
    Action call = [api, path]() -> QCoro::Task<void> { co_await api->request(QStringLiteral("DELETE"), path); };
    // The path stands in for the id: it is empty when the item or library has none, and an empty
    // one is never confirmed, so the DELETE is not sent.
    co_await confirmThenRun(path, QStringLiteral("删除这项内容？"), QStringLiteral("删除后无法恢复。"), std::move(call));
}

QCoro::Task<void> LibraryDetailModel::createItem()
{
    // The library id is tested here because both branches call basePath, which would throw without
    // it. While another action is running, a new item is not started.
    if (!m_writable || busy() || !api() || !services() || libraries::idOf(m_library).isEmpty())
        co_return;
    if (m_knowledge)
        co_await uploadDocument();
    else
        co_await writeSkill();
}

QCoro::Task<void> LibraryDetailModel::uploadDocument()
{
    PlatformApi* api = this->api();
    UiServices* ui = services();
    const StillWanted wanted(liveness());
    const QString path = basePath() + QStringLiteral("/documents");
    // This closure does hold this, because it reloads the list; the token is therefore tested
    // after the picker and after the upload, before the model is used.
    Action action = [this, api, ui, wanted, path]() -> QCoro::Task<void> {
        const std::optional<common::PickedBytes> file = co_await common::pickFile(*ui);
        if (!file || !wanted)
            co_return;   // cancelled: no snack bar
        co_await api->uploadAt(path, QStringLiteral("upload"), file->name, file->bytes);
        if (!wanted)
            co_return;
        // The list is read again before the message appears. The reload suspends too, hence one
        // more test of the token; a failed upload throws past both steps.
        co_await reload();
        if (wanted)
            ui->showSnackBar(QStringLiteral("上传完成"));
    };
    // The action reloads by itself after an upload, so the runner must not: a cancelled picker
    // then costs no reload.
    co_await runWithoutReload(std::move(action));
}

QCoro::Task<void> LibraryDetailModel::writeSkill()
{
    common::InputRequest request;
    request.title = QStringLiteral("新建技能");
    request.label = QStringLiteral("技能名称");
    const std::optional<QString> name = co_await promptValue(request);
    // A dismissed prompt gives no name, and nothing is created or reloaded.
    if (!name)
        co_return;
    PlatformApi* api = this->api();
    const StillWanted wanted(liveness());
    const QString path = basePath() + QStringLiteral("/skills");
    // The skill is created only by this POST, when the editor saves; closing the editor unsaved
    // leaves nothing on the server. The prompted name is sent beside the content, so changing the
    // name inside the text does not change the "name" field.
    TextEditorModel::SaveAction save = [api, path, n = *name](QString content) -> QCoro::Task<void> {
        PlatformApi::RequestArgs args;
        args.body = json::Ordered::object({{QStringLiteral("name"), n}, {QStringLiteral("content"), content}});
        co_await api->request(QStringLiteral("POST"), path, args);
    };
    co_await TextEditor::open(*services(), liveness(), QStringLiteral("编写技能：") + *name, skillTemplate(*name),
                              std::move(save));
    // Saved or not, the contents are read again.
    if (wanted)
        co_await reload();
}
