// The pages of the workspace frame, by destination id: which QML component
// of the module shows a destination, its key (pages that belong to one agent
// are keyed by a fixed prefix and that agent's id, so a new agent gives a
// fresh page) and the arguments it takes besides the controller and the
// frame. A page plugs in by landing its component file in app/ui/; until then
// its destination shows only the frame's header.
//
//     const PageEntry& page = page_registry::entryFor("files");   // FilesPage, "files-"
//     page_registry::keyFor("files", "ag_1");                      // "files-ag_1"
//     page_registry::sourceFor("files");                           // empty until FilesPage.qml exists
#pragma once

#include "app_export.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

struct PageEntry {
    QString id;
    // The component's name in the module TessalyAi ("ChatPage" for ChatPage.qml).
    QString component;
    // "" for a page that is not keyed by the agent.
    QString keyPrefix;
    // Initial properties besides `controller`, `workspace` and `app`.
    QVariantMap arguments;
    // The page also takes the root object as `app` (theme mode and setter).
    bool takesApp = false;
    // The page takes the workspace frame as `workspace` (to navigate, or to
    // follow the frame's width); the administration lists do not.
    bool takesWorkspace = true;
};

namespace page_registry {

// The page of an effective destination id; every id without a page of its
// own (that is "chat") gets the chat page.
TESSALY_APP_EXPORT const PageEntry& entryFor(const QString& destinationId);
// The page's key: its prefix followed by the agent's id, or "" when unkeyed.
TESSALY_APP_EXPORT QString keyFor(const QString& destinationId, const QString& agentId);
// The component file in the module's resources, or an empty URL while the
// module has no such file.
TESSALY_APP_EXPORT QUrl sourceFor(const QString& destinationId);

// Where sourceFor() looks for the page components: the module's resources
// (every family folder of "qrc:/qt/qml/TessalyAi/ui/") unless a test points it at a folder of its
// own pages (an empty URL restores the module).
TESSALY_APP_EXPORT void setPageRoot(const QUrl& folder);

}  // namespace page_registry
