/*
 * Builds the wording and request paths that depend on the mode; libraryPath() joins rootPath() and
 * the encoded result of idOf().
 */
#include "ui/workbench/library_paths.h"

#include "data/api.h"
#include "ui/components/page_model.h"

namespace libraries {

QString rootPath(bool knowledgeMode)
{
    return knowledgeMode ? QStringLiteral("/knowledge-bases") : QStringLiteral("/skill-packages");
}

QString noun(bool knowledgeMode)
{
    return knowledgeMode ? QStringLiteral("知识库") : QStringLiteral("技能包");
}

QString idOf(const QJsonObject& library)
{
    const QString id = PageModel::text(library, QStringLiteral("id"));
    // An empty id counts as missing: an empty `id` with `knowledge_base_id` "kb1" gives "kb1".
    return id.isEmpty() ? PageModel::text(library, QStringLiteral("knowledge_base_id")) : id;
}

QString libraryPath(bool knowledgeMode, const QJsonObject& library)
{
    return rootPath(knowledgeMode) + QLatin1Char('/') + PlatformApi::pathSegment(idOf(library));
}

}  // namespace libraries
