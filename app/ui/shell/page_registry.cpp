/*
 * Resolves a workspace destination id to its page entry, and from there to a page key or a QML
 * file URL. The entries are built once, on the first lookup, and hashed by id; keyFor() and
 * sourceFor() both go through entryFor() and so share its chat fallback. The state that can change
 * later is the page root, which setPageRoot() swaps and sourceFor() reads on each call.
 */
#include "ui/shell/page_registry.h"

#include "ui/components/module_components.h"

#include <QFile>
#include <QHash>
#include <QList>

namespace {

QList<PageEntry> buildTable()
{
    const auto e = [](const char* id, const char* component, const char* prefix = "") {
        PageEntry p;
        p.id = QString::fromLatin1(id);
        p.component = QString::fromLatin1(component);
        p.keyPrefix = QString::fromLatin1(prefix);
        return p;
    };
    // Each id must appear once: table() inserts by id, so a later duplicate would replace the
    // earlier entry. The "chat" entry must stay, because entryFor() dereferences it without a
    // check.
    QList<PageEntry> t{
        e("chat", "ChatPage"),
        e("agents", "ExpertsDesktopPage"),
        e("files", "FilesPage", "files-"),
        e("tasks", "TasksPage", "tasks-"),
        e("skills", "LibrariesPage", "skills-"),
        e("agent-skills", "AgentSkillsPage", "agent-skills-"),
        e("token-usage", "TokenUsagePage", "usage-"),
        e("admin-users", "AdminUsersPage"),
        e("admin-roles", "AdminRolesPage"),
        e("admin-advanced", "AdminAdvancedPage"),
        e("admin-models", "AdminModelsPage"),
        e("connectors", "ConnectorsPage"),
        e("bridge", "BridgePage"),
        e("acp", "AcpPage"),
        e("teams", "TeamsPage"),
        e("skill-packages", "SkillPackagesPage"),
        e("user-runtime", "UserRuntimePage"),
        e("browser", "BrowserWorkbenchPage"),
        e("terminal", "TerminalPage", "terminal-"),
        e("knowledge", "KnowledgeDesktopPage", "kb-"),
        e("account", "AccountPage"),
    };
    for (PageEntry& p : t) {
        // The skill library in its skill-package mode.
        if (p.id == QLatin1String("skills"))
            p.arguments.insert(QStringLiteral("knowledgeMode"), false);
        if (p.id == QLatin1String("account"))
            p.takesApp = true;
        if (p.id == QLatin1String("admin-users") || p.id == QLatin1String("admin-roles"))
            p.takesWorkspace = false;
    }
    return t;
}

const QHash<QString, PageEntry>& table()
{
    // Not modified after it is built, so the references entryFor() hands out stay valid while the
    // program runs.
    static const QHash<QString, PageEntry> byId = [] {
        QHash<QString, PageEntry> h;
        for (const PageEntry& p : buildTable())
            h.insert(p.id, p);
        return h;
    }();
    return byId;
}

const QUrl kModuleRoot = module_components::root();

QUrl& pageRoot()
{
    static QUrl root = kModuleRoot;
    return root;
}

}  // namespace

namespace page_registry {

const PageEntry& entryFor(const QString& destinationId)
{
    const auto it = table().constFind(destinationId);
    if (it != table().constEnd())
        return *it;
    return *table().constFind(QStringLiteral("chat"));
}

QString keyFor(const QString& destinationId, const QString& agentId)
{
    const PageEntry& page = entryFor(destinationId);
    // "knowledge" with agent "ag_1" gives "kb-ag_1"; "account" gives "" for any agent, as does an
    // unknown id, which falls back to the unkeyed chat page.
    return page.keyPrefix.isEmpty() ? QString() : page.keyPrefix + agentId;
}

void setPageRoot(const QUrl& folder)
{
    pageRoot() = folder.isEmpty() ? kModuleRoot : folder;
}

QUrl sourceFor(const QString& destinationId)
{
    if (pageRoot() == kModuleRoot)
        return module_components::url(entryFor(destinationId).component);
    const QUrl source = pageRoot().resolved(QUrl(entryFor(destinationId).component + QStringLiteral(".qml")));
    // QFile does not take qrc URLs, so "qrc:/x/ChatPage.qml" is tested as the resource path
    // ":/x/ChatPage.qml".
    const QString file = source.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + source.path()
                                                                  : source.toLocalFile();
    return QFile::exists(file) ? source : QUrl();
}

}  // namespace page_registry
