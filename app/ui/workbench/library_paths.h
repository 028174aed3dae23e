// What the library pages share (the list, a library's contents and its
// editor): the collection of a mode, its noun and a library's id and path.
#pragma once

#include "app_export.h"

#include <QJsonObject>
#include <QString>

namespace libraries {
// "/knowledge-bases" or "/skill-packages".
TESSALY_APP_EXPORT QString rootPath(bool knowledgeMode);
// "知识库" or "技能包".
TESSALY_APP_EXPORT QString noun(bool knowledgeMode);
// `id`, else `knowledge_base_id`, as text ("" when neither is there).
TESSALY_APP_EXPORT QString idOf(const QJsonObject& library);
// The root path + "/" + the encoded id; throws EmptyPathSegment without an id.
TESSALY_APP_EXPORT QString libraryPath(bool knowledgeMode, const QJsonObject& library);
}  // namespace libraries
