/*
 * Lists one workspace folder of the selected agent and turns taps and menu choices into server
 * requests. A load fetches the folder in m_path, sorts it, then commits m_entries together with
 * the JSON objects the base model formats into rows, so a row number from QML finds its entry in
 * m_entries. Pure static rules decide what a tap does and how paths are built. Actions that go
 * through runQuietly carry a Scope taken at their start, which tells them after a wait whether the
 * page is still there. PreviewImage paints the picture handed to the preview dialog.
 */
#include "ui/workbench/files_page.h"

#include "core/detached.h"
#include "data/api.h"
#include "ui/chat/native_image.h"
#include "ui/components/common.h"
#include "ui/workbench/text_editor.h"

#include <QPainter>
#include <QPointer>
#include <QSet>

#include <algorithm>

namespace {

const char kPreviewDialog[] = "FilePreviewDialog";
const QString kWrongRename = QStringLiteral("名称不能包含目录。");
const QString kWrongCreate = QStringLiteral("请输入单个名称，不要包含目录。");
// The image is decoded at most this wide; the dialog zooms from there.
constexpr int kPreviewWidth = 4096;

// The agent of a request, read when the request is made; without one
// nothing is sent and the failure reads as the general connection text.
QString requireAgent(const QString& agent)
{
    if (agent.isEmpty())
        throw std::runtime_error("no agent selected");
    return agent;
}

// Rename, delete and mkdir name their target through this query. For a rename it holds the old
// path, while the new one travels in the body.
PlatformApi::Query workspaceQuery(const QString& path)
{
    return {{QStringLiteral("path"), path}, {QStringLiteral("from_workspace"), QStringLiteral("true")}};
}

// The agent's workspace route `suffix`, for the selected agent.
QString workspacePath(const QString& agent, const char* suffix)
{
    // Throws when no agent is selected. The callers build the path inside their action, so the
    // throw counts as a failure of that action and does not escape into the QML call.
    return PlatformApi::agentPath(requireAgent(agent), QString::fromLatin1(suffix));
}

// An entry's name as it is shown, cleaned like every server-given file name.
QString shownName(const WorkspaceFile& entry)
{
    return PageModel::shownText(common::sanitizeFileName(entry.name));
}

// One item of a row menu. choose() later compares `value`, so it has to be one of the words that
// method knows.
QVariantMap entry(const QString& text, const QString& value)
{
    return {{QStringLiteral("text"), text}, {QStringLiteral("value"), value}};
}

// objectOf and entryOf are a pair: the base model stores JSON objects while the page works on
// WorkspaceFile, and formatRow converts back before it builds a row. A field that entryRow uses
// must be written here and read there.
QJsonObject objectOf(const WorkspaceFile& f)
{
    return {{QStringLiteral("name"), f.name},
            {QStringLiteral("path"), f.path},
            {QStringLiteral("is_dir"), f.isDir},
            {QStringLiteral("size"), double(f.size)}};
}

WorkspaceFile entryOf(const QJsonObject& o)
{
    WorkspaceFile f;
    f.name = o.value(QLatin1String("name")).toString();
    f.path = o.value(QLatin1String("path")).toString();
    f.isDir = o.value(QLatin1String("is_dir")).toBool();
    // The size was stored as a double, which holds whole numbers exactly up to 2^53, so the cast
    // back loses nothing below that.
    f.size = qint64(o.value(QLatin1String("size")).toDouble());
    return f;
}

}  // namespace

// The role names are keys of the map entryRow builds; a new role needs its value there as well.
FilesPageModel::FilesPageModel(QObject* parent)
    : PageModel({"title", "subtitle", "folder", "menu"}, parent)
{
}

// --- rules ---------------------------------------------------------------------------------

QList<WorkspaceFile> FilesPageModel::sorted(QList<WorkspaceFile> entries)
{
    // Entries equal in both respects keep the server's order. A folder "src" with the files
    // "b.txt" and "B.txt" gives "src", "B.txt", "b.txt", since "B" (0x42) comes before "b" (0x62).
    std::stable_sort(entries.begin(), entries.end(), [](const WorkspaceFile& a, const WorkspaceFile& b) {
        if (a.isDir != b.isDir)
            return a.isDir;
        return a.name < b.name;   // UTF-16 code units, no locale
    });
    return entries;
}

QString FilesPageModel::parentPath(const QString& path)
{
    // Empty pieces are dropped, so doubled slashes are not levels of their own: "/a//b/" splits
    // into "a" and "b" and gives "/a".
    QStringList pieces = path.split(u'/', Qt::SkipEmptyParts);
    // removeLast needs a non-empty list. At "/" there are no pieces, and the join below leaves
    // just the slash.
    if (!pieces.isEmpty())
        pieces.removeLast();
    return QLatin1Char('/') + pieces.join(u'/');
}

QString FilesPageModel::extensionOf(const QString& name)
{
    // split returns at least one piece, so last() has something to return. "Data.TAR.GZ" gives
    // "gz"; "notes." gives "", which matches no known type.
    return name.toLower().split(u'.').last();
}

std::optional<QString> FilesPageModel::mimeFor(const QString& name)
{
    const QString ext = extensionOf(name);
    if (ext == QLatin1String("png"))
        return QStringLiteral("image/png");
    if (ext == QLatin1String("jpg") || ext == QLatin1String("jpeg"))
        return QStringLiteral("image/jpeg");
    if (ext == QLatin1String("gif"))
        return QStringLiteral("image/gif");
    if (ext == QLatin1String("webp"))
        return QStringLiteral("image/webp");
    if (ext == QLatin1String("bmp"))
        return QStringLiteral("image/bmp");
    return std::nullopt;
}

// mimeFor holds the one list of image types, so a type added there is previewed too, and preview()
// can send its MIME type along.
bool FilesPageModel::isImage(const QString& name)
{
    return mimeFor(name).has_value();
}

bool FilesPageModel::isEditable(const WorkspaceFile& entry)
{
    // ".rs" is the one source extension besides the web and script ones.
    static const QSet<QString> kEditable{
        QStringLiteral("txt"), QStringLiteral("md"),   QStringLiteral("json"), QStringLiteral("yaml"),
        QStringLiteral("yml"), QStringLiteral("py"),   QStringLiteral("js"),   QStringLiteral("ts"),
        QStringLiteral("tsx"), QStringLiteral("jsx"),  QStringLiteral("html"), QStringLiteral("css"),
        QStringLiteral("csv"), QStringLiteral("log"),  QStringLiteral("xml"),  QStringLiteral("sh"),
        QStringLiteral("toml"), QStringLiteral("ini"), QStringLiteral("rs"),   QStringLiteral("sql"),
        QStringLiteral("conf")};
    // Both conditions must hold: "run.log" with exactly 2,097,152 bytes is editable, with one byte
    // more openingOf falls through to a download.
    return entry.size <= kEditableBytes && kEditable.contains(extensionOf(entry.name));
}

// The order decides. A folder named "x.png" is entered because folders are tested first, and an
// image is previewed whatever its size because the size limit belongs to isEditable alone.
FilesPageModel::Opening FilesPageModel::openingOf(const WorkspaceFile& entry)
{
    if (entry.isDir)
        return Opening::Enter;
    if (isImage(entry.name))
        return Opening::Preview;
    return isEditable(entry) ? Opening::Edit : Opening::Download;
}

QString FilesPageModel::childPath(const QString& folder, const QString& name)
{
    // Avoids a double slash at the root: "/" with "a.txt" gives "/a.txt", "/docs" gives
    // "/docs/a.txt".
    return (folder.endsWith(u'/') ? folder : folder + u'/') + name;
}

QString FilesPageModel::renamedPath(const QString& path, const QString& name)
{
    // For "/docs/a.txt" the last slash is at 5, so the first 6 characters, "/docs/", are kept and
    // the new name follows. A path without a slash is replaced whole.
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? name : path.left(slash + 1) + name;
}

bool FilesPageModel::isSingleName(const QString& name)
{
    // childPath and renamedPath append the name as it is, so a name such as "../x" would address
    // another folder. "." and ".." hold no separator and need tests of their own.
    return !name.contains(u'/') && !name.contains(u'\\') && name != QLatin1String(".")
           && name != QLatin1String("..");
}

QVariantMap FilesPageModel::entryRow(const WorkspaceFile& entry)
{
    QVariantList menu;
    // Folders get no download item, and choose() ignores that action for them as well. The "::" is
    // needed because the parameter `entry` hides the helper of the same name.
    if (!entry.isDir)
        menu << ::entry(QStringLiteral("下载"), QStringLiteral("download"));
    menu << ::entry(QStringLiteral("重命名"), QStringLiteral("rename"))
         << ::entry(QStringLiteral("删除"), QStringLiteral("delete"));
    return {{QStringLiteral("title"), shownName(entry)},
            {QStringLiteral("subtitle"), entry.isDir ? QStringLiteral("文件夹") : common::fileSize(entry.size)},
            {QStringLiteral("folder"), entry.isDir},
            {QStringLiteral("menu"), menu},
            {QStringLiteral("key"), entry.path}};
}

QVariantMap FilesPageModel::formatRow(const QJsonObject& object) const
{
    return entryRow(entryOf(object));
}

// --- loading ----------------------------------------------------------------------------------

QCoro::Task<void> FilesPageModel::loadStep()
{
    PlatformApi* api = this->api();
    // Agent and folder are copied before the first wait, so the request asks for what the load
    // began with even if the user moves on meanwhile.
    const QString agent = agentId();
    const QString folder = m_path;
    std::function<QCoro::Task<Commit>()> fetch = [this, api, agent, folder]() -> QCoro::Task<Commit> {
        if (!api)
            throw std::runtime_error("no connection");
        QList<WorkspaceFile> listed = sorted(co_await api->files(requireAgent(agent), folder));
        // The fetch itself changes nothing on the page; that is left to the returned commit. It
        // sets m_entries and the model's objects together and in the same order. open() and
        // choose() look up a model row in m_entries, so changing only one of them would make a tap
        // act on the wrong file.
        co_return [this, listed]() {
            m_entries = listed;
            QList<QJsonObject> objects;
            for (const WorkspaceFile& f : listed)
                objects << objectOf(f);
            setObjects(objects);
        };
    };
    co_await runLoad(std::move(fetch));
}

QCoro::Task<void> FilesPageModel::enter(QString path)
{
    if (!shown())
        co_return;
    // Entering the folder already shown only reloads it. up() at the root ends here too, since the
    // parent of "/" is "/".
    if (path != m_path) {
        m_path = path;
        emit pathChanged();
    }
    co_await reload();
}

// --- actions ------------------------------------------------------------------------------------

void FilesPageModel::open(int row)
{
    if (row < 0 || row >= m_entries.size())
        return;
    // A copy, because a reload can replace m_entries while the action is still waiting for the
    // server or the user.
    const WorkspaceFile f = m_entries.at(row);
    switch (openingOf(f)) {
    case Opening::Enter:
        enter(f.path);
        break;
    case Opening::Preview:
        preview(f);
        break;
    case Opening::Edit:
        edit(f);
        break;
    case Opening::Download:
        download(f);
        break;
    }
}

// A row outside the list or an action word not tested here does nothing.
void FilesPageModel::choose(int row, const QString& action)
{
    if (row < 0 || row >= m_entries.size())
        return;
    const WorkspaceFile f = m_entries.at(row);
    if (action == QLatin1String("download") && !f.isDir)
        runDetached(download(f));
    else if (action == QLatin1String("rename"))
        runDetached(rename(f));
    else if (action == QLatin1String("delete"))
        runDetached(remove(f));
}

void FilesPageModel::downloadPath(const QString& path, const QString& name)
{
    // Only path and name are filled in; download() reads nothing else of the entry.
    WorkspaceFile f;
    f.path = path;
    f.name = name;
    runDetached(download(f));
}

std::optional<FilesPageModel::Scope> FilesPageModel::actionScope()
{
    if (!shown() || !services() || !api())
        return std::nullopt;
    // The QPointers turn null once their objects are destroyed. The checks of `alive` and `page`
    // after a co_await rely on that, so an action must test them before it touches the page or
    // opens a dialog.
    return Scope{api(), services(), QPointer<QObject>(liveness()), QPointer<FilesPageModel>(this), agentId()};
}

QCoro::Task<void> FilesPageModel::runQuietly(Action action)
{
    // services() is dereferenced below, so the test is needed here and not only in actionScope().
    if (!shown() || !services())
        co_return;
    co_await common::runUi(*services(), liveness(), std::move(action));
}

QCoro::Task<void> FilesPageModel::edit(WorkspaceFile entry)
{
    // open() sends only editable entries here, but the method can be called directly; anything
    // else is downloaded instead of being loaded as text.
    if (!isEditable(entry)) {
        co_await download(entry);
        co_return;
    }
    const std::optional<Scope> scope = actionScope();
    if (!scope)
        co_return;
    Action action = [s = *scope, entry]() -> QCoro::Task<void> {
        // The text is read before the editor opens, so a failed read ends the action without a
        // dialog.
        const QString content = co_await s.api->readFile(requireAgent(s.agent), entry.path);
        if (!s.alive)
            co_return;
        // The save keeps the agent and path the text was read from, so it goes back to the same
        // file even if another agent has been selected since. An empty agent cannot get this far,
        // as the read above would have thrown.
        TextEditorModel::SaveAction save = [api = s.api, agent = s.agent, path = entry.path](QString text) -> QCoro::Task<void> {
            co_await api->saveFile(agent, path, text);
        };
        co_await TextEditor::open(*s.ui, s.alive, shownName(entry), content, std::move(save));
        // Saved or not, the folder is read again.
        if (s.alive && s.page)
            co_await s.page->reload();
    };
    co_await runQuietly(std::move(action));
}

QCoro::Task<void> FilesPageModel::download(WorkspaceFile entry)
{
    const std::optional<Scope> scope = actionScope();
    if (!scope)
        co_return;
    Action action = [s = *scope, entry]() -> QCoro::Task<void> {
        const QByteArray bytes = co_await s.api->download(requireAgent(s.agent), entry.path);
        // The transfer may outlast the page; its bytes are then dropped and nothing is saved.
        if (!s.alive)
            co_return;
        co_await common::saveBytes(*s.ui, entry.name, bytes);   // a cancel ends silently
    };
    co_await runQuietly(std::move(action));
}

QCoro::Task<void> FilesPageModel::rename(WorkspaceFile entry)
{
    if (entry.path.isEmpty() || !api())
        co_return;
    common::InputRequest request;
    request.title = QStringLiteral("重命名");
    request.initial = entry.name;
    request.label = QStringLiteral("名称");
    const std::optional<QString> name = co_await promptValue(request);
    // A cancelled prompt or an unchanged name sends no request.
    if (!name || *name == entry.name)
        co_return;
    PlatformApi* api = this->api();
    const QString agent = agentId();
    Action call = [api, agent, entry, name = *name]() -> QCoro::Task<void> {
        // Checked inside the action, so a bad name is reported like any other failure of it, and
        // before renamedPath can put the name into a destination.
        if (!isSingleName(name))
            throw AppError(kWrongRename);
        PlatformApi::RequestArgs args;
        // A rename is a move within the same folder: "/docs/a.txt" renamed to "b.txt" sends the
        // query path "/docs/a.txt" and the destination "/docs/b.txt".
        args.body = json::Ordered::object({{QStringLiteral("destination"), renamedPath(entry.path, name)}});
        args.query = workspaceQuery(entry.path);
        co_await api->request(QStringLiteral("POST"), workspacePath(agent, "/workspace/move"), std::move(args));
    };
    co_await runAction(std::move(call));
}

QCoro::Task<void> FilesPageModel::remove(WorkspaceFile entry)
{
    if (!api())
        co_return;
    const QString title = QStringLiteral("删除“") + shownName(entry) + QStringLiteral("”？");
    const QString message = entry.isDir ? QStringLiteral("文件夹内的内容也会被删除，无法恢复。")
                                        : QStringLiteral("删除后无法恢复。");
    // An empty path is refused here, before the question.
    if (!co_await confirmFor(entry.path, title, message))
        co_return;
    PlatformApi* api = this->api();
    const QString agent = agentId();
    Action call = [api, agent, path = entry.path]() -> QCoro::Task<void> {
        PlatformApi::RequestArgs args;
        args.query = workspaceQuery(path);
        co_await api->request(QStringLiteral("DELETE"), workspacePath(agent, "/workspace/file"), std::move(args));
    };
    co_await runAction(std::move(call));
}

QCoro::Task<void> FilesPageModel::preview(WorkspaceFile entry)
{
    const std::optional<Scope> scope = actionScope();
    if (!scope)
        co_return;
    // Resolved while the page is certain to exist; the action itself reaches the page only through
    // s.page.
    const QUrl component = componentUrl(QLatin1String(kPreviewDialog));
    Action action = [s = *scope, entry, component]() -> QCoro::Task<void> {
        const QByteArray bytes = co_await s.api->previewMedia(requireAgent(s.agent), entry.path, mimeFor(entry.name));
        // `page` is tested besides `alive` because the dialog is given a pointer to it below.
        if (!s.alive || !s.page)
            co_return;
        QVariantMap properties;
        properties.insert(QStringLiteral("titleText"), shownName(entry));
        properties.insert(QStringLiteral("image"), NativeImagePaint::decode(bytes, kPreviewWidth));
        // Page, path and name are what the dialog needs to call downloadPath, which fetches the
        // file anew. The decoded image may have been reduced to kPreviewWidth and cannot stand in
        // for the original bytes.
        properties.insert(QStringLiteral("page"), QVariant::fromValue<QObject*>(s.page.data()));
        properties.insert(QStringLiteral("path"), entry.path);
        properties.insert(QStringLiteral("name"), entry.name);
        co_await s.ui->showDialog(component, properties);
    };
    co_await runQuietly(std::move(action));
}

QCoro::Task<void> FilesPageModel::createEntry(QString kind)
{
    const bool folder = kind == QLatin1String("folder");
    // An unknown kind ends here, before the user is asked for a name.
    if (!folder && kind != QLatin1String("file"))
        co_return;
    if (!api())
        co_return;
    common::InputRequest request;
    request.title = folder ? QStringLiteral("新建文件夹") : QStringLiteral("新建文件");
    request.label = folder ? QStringLiteral("文件夹名称") : QStringLiteral("文件名（含扩展名）");
    const std::optional<QString> name = co_await promptValue(request);
    if (!name)
        co_return;
    PlatformApi* api = this->api();
    const QString agent = agentId();
    // Built before the name is checked, but used only after isSingleName has accepted it.
    const QString path = childPath(m_path, *name);
    Action call = [api, agent, folder, path, name = *name]() -> QCoro::Task<void> {
        if (!isSingleName(name))
            throw AppError(kWrongCreate);
        if (folder) {
            PlatformApi::RequestArgs args;
            args.query = workspaceQuery(path);
            co_await api->request(QStringLiteral("POST"), workspacePath(agent, "/workspace/mkdir"), std::move(args));
        } else {
            // A new file has no route of its own here: saving an empty text under the path creates
            // it.
            co_await api->saveFile(requireAgent(agent), path, QString());
        }
    };
    co_await runAction(std::move(call));
}

QCoro::Task<void> FilesPageModel::uploadFile()
{
    const std::optional<Scope> scope = actionScope();
    if (!scope)
        co_return;
    // The folder is captured before the picker opens, so the file goes to the folder shown when
    // the upload was started, even if the user enters another one while choosing.
    Action action = [s = *scope, folder = m_path]() -> QCoro::Task<void> {
        const std::optional<common::PickedBytes> picked = co_await common::pickFile(*s.ui);
        if (!picked || !s.alive)
            co_return;
        co_await s.api->uploadWorkspace(requireAgent(s.agent), folder, picked->name, picked->bytes);
        // Nothing in runQuietly names the folder, so the reload that shows the new file is asked
        // for here. A cancelled pick has already returned and skips it.
        if (s.alive && s.page)
            co_await s.page->reload();
    };
    co_await runQuietly(std::move(action));
}

// --- the preview's image ---------------------------------------------------------------------------

PreviewImage::PreviewImage(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void PreviewImage::setImage(const QImage& image)
{
    // The signal updates QML bindings such as imageSize; it does not repaint, so update() has to
    // request that separately.
    m_image = image;
    emit imageChanged();
    update();
}

void PreviewImage::paint(QPainter* painter)
{
    // A null image or an empty box has no proportions to fit, so nothing is drawn.
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    // The image fills the box in one direction and is centred in the other, and small images are
    // enlarged. With 4000x3000 in a box of 800x800 the result is 800x600, drawn 100 below the top
    // edge.
    const QSizeF fitted = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(target, m_image);
}
