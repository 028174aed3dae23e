/*
 * Loads an existing library's values into the fields, or leaves them blank for a new one, and
 * sends them back as one request. Whether a library was given decides both the title and the
 * request: POST to the collection without one, PATCH to the library's own path with one.
 */
#include "ui/workbench/library_editor.h"

#include "core/json.h"
#include "core/text.h"
#include "data/api.h"
#include "data/models.h"
#include "ui/workbench/library_paths.h"

#include <stdexcept>

LibraryEditorModel::LibraryEditorModel(PlatformApi* api, bool knowledgeMode, std::optional<QJsonObject> library,
                                       QObject* parent)
    : EditDialogModel(parent), m_api(api), m_knowledge(knowledgeMode), m_library(std::move(library))
{
    if (m_library) {
        m_name = models::textOf(m_library->value(QLatin1String("name")));
        m_description = models::textOf(m_library->value(QLatin1String("description")));
        // Only a JSON true switches sharing on; a missing value, null or 1 leaves it off.
        const QJsonValue shared = m_library->value(QLatin1String("shared"));
        m_shared = shared.isBool() && shared.toBool();
    }
}

QString LibraryEditorModel::title() const
{
    return (creating() ? QStringLiteral("新建") : QStringLiteral("编辑")) + libraries::noun(m_knowledge);
}

QString LibraryEditorModel::check() const
{
    // Trimmed like the name in submit(), so a name of spaces cannot pass here and then be sent
    // empty.
    return text::trim(m_name).isEmpty() ? QStringLiteral("请输入名称。") : QString();
}

QCoro::Task<void> LibraryEditorModel::submit()
{
    if (!m_api)
        throw std::runtime_error("no connection");
    json::Ordered body = json::Ordered::object({{QStringLiteral("name"), text::trim(m_name)},
                                                {QStringLiteral("description"), text::trim(m_description)}});
    // A skill package's body has no shared key, whatever m_shared holds.
    if (m_knowledge)
        body.insert(QStringLiteral("shared"), m_shared);
    PlatformApi::RequestArgs args;
    args.body = body;
    if (creating())
        co_await m_api->request(QStringLiteral("POST"), libraries::rootPath(m_knowledge), args);
    else
        co_await m_api->request(QStringLiteral("PATCH"), libraries::libraryPath(m_knowledge, *m_library), args);
}
