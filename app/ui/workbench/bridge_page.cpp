/*
 * Shows the bridge connections and runs connect, disconnect, delete, add and edit on them. Rows
 * are built by the static connectionRow(), and formatRow() adds the busy state that only the page
 * knows. Connect, disconnect and delete all go through run(), which marks the id busy, sends the
 * request, reloads on success and frees the id again. Adding and editing go through the dialog
 * model, where check() judges the fields and body() builds what submit() sends.
 */
#include "ui/workbench/bridge_page.h"

#include "core/detached.h"
#include "core/i18n.h"
#include "core/still_wanted.h"
#include "core/text.h"
#include "data/api.h"

#include <QPointer>
#include <QUrl>

namespace {

// One component serves both adding and editing; the model's `editing` tells them apart.
const char kConnectionDialog[] = "BridgeConnectionDialog";
const char kDeleteDialog[] = "BridgeDeleteDialog";

// Lets the dialog and the page read fields by the same PageModel::text() rule with plain literal
// keys.
QString textOf(const QJsonObject& o, const char* key)
{
    return PageModel::text(o, QString::fromLatin1(key));
}

}  // namespace

// --- the connection dialog -------------------------------------------------------------------

BridgeConnectionDialogModel::BridgeConnectionDialogModel(PlatformApi* api, QObject* parent)
    : EditDialogModel(parent), m_api(api)
{
}

BridgeConnectionDialogModel::BridgeConnectionDialogModel(PlatformApi* api, const QJsonObject& connection,
                                                         QObject* parent)
    : EditDialogModel(parent), m_api(api), m_editing(true), m_id(BridgePageModel::idOf(connection))
{
    displayName = textOf(connection, "display_name");
    address = textOf(connection, "peer_base_url");
    userName = textOf(connection, "peer_username");
    notes = textOf(connection, "notes");
    checked = PageModel::flag(connection, QStringLiteral("auto_reconnect"));
}

bool BridgeConnectionDialogModel::isRemoteAddress(const QString& address)
{
    const QUrl url(text::trim(address), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

// Returns the first problem found, or an empty text when the fields may be sent. A password is
// required only when adding, and it is tested for emptiness rather than blankness: one made of
// spaces counts as given.
QString BridgeConnectionDialogModel::check() const
{
    const bool named = !text::isBlank(displayName) && !text::isBlank(address) && !text::isBlank(userName);
    if (!m_editing && (!named || password.isEmpty()))
        return QStringLiteral("请填写名称、地址、用户名和密码");
    if (m_editing && !named)
        return QStringLiteral("名称、地址、用户名不能为空");
    // Nothing leaves for an address the server could not reach as a web address.
    if (!isRemoteAddress(address))
        return QStringLiteral("远端地址须为 http:// 或 https:// 开头并带主机名的网址");
    return {};
}

// The two requests differ in more than their required fields. `checked` becomes "connect" when
// adding and "auto_reconnect" when editing. The password is sent exactly as typed, while the other
// texts are trimmed.
json::Ordered BridgeConnectionDialogModel::body() const
{
    json::Ordered out = json::Ordered::object({{QStringLiteral("display_name"), text::trim(displayName)},
                                               {QStringLiteral("peer_base_url"), text::trim(address)},
                                               {QStringLiteral("peer_username"), text::trim(userName)}});
    const QString trimmedNotes = text::trim(notes);
    // Blank notes go out as a default-constructed json::Ordered here, but as an empty string in
    // the edit body below.
    if (!m_editing) {
        out.insert(QStringLiteral("password"), password);
        out.insert(QStringLiteral("notes"), trimmedNotes.isEmpty() ? json::Ordered() : json::Ordered(trimmedNotes));
        out.insert(QStringLiteral("connect"), checked);
        return out;
    }
    // Blank notes clear them; an empty password keeps the saved one.
    out.insert(QStringLiteral("notes"), trimmedNotes);
    out.insert(QStringLiteral("auto_reconnect"), checked);
    if (!password.isEmpty())
        out.insert(QStringLiteral("password"), password);
    return out;
}

// Throwing, rather than returning, keeps a lost API from looking like a successful save.
QCoro::Task<void> BridgeConnectionDialogModel::submit()
{
    if (!m_api)
        throw std::runtime_error("no connection");
    if (m_editing)
        co_await m_api->patchBridgeConnection(m_id, body());
    else
        co_await m_api->createBridgeConnection(body());
}

// --- the page -------------------------------------------------------------------------------

BridgePageModel::BridgePageModel(QObject* parent)
    : PageModel({"title", "subtitle", "lastError", "status", "tone", "connected", "busy"}, parent)
{
}

QString BridgePageModel::idOf(const QJsonObject& connection)
{
    return textOf(connection, "connection_id");
}

// An empty status reads as disconnected. An unknown one is shown in its own words, but filtered,
// since it comes from outside.
QString BridgePageModel::statusLabel(const QString& status)
{
    if (status == QLatin1String("connected"))
        return L10n::tr(QStringLiteral("已连接"));
    if (status == QLatin1String("connecting"))
        return L10n::tr(QStringLiteral("连接中"));
    if (status == QLatin1String("error"))
        return L10n::tr(QStringLiteral("异常"));
    if (status.isEmpty() || status == QLatin1String("disconnected"))
        return L10n::tr(QStringLiteral("未连接"));
    return shownText(status);
}

// Disconnected, empty and unknown states share the "outline" tone.
QString BridgePageModel::statusTone(const QString& status)
{
    if (status == QLatin1String("connected") || status == QLatin1String("connecting")
        || status == QLatin1String("error"))
        return status;
    return QStringLiteral("outline");
}

// Static, so it cannot know the busy ids and sets `busy` to false; formatRow() overwrites that.
QVariantMap BridgePageModel::connectionRow(const QJsonObject& connection)
{
    const QString status = textOf(connection, "status");
    QVariantMap row{
        {QStringLiteral("title"), shownText(connection, QStringLiteral("display_name"))},
        {QStringLiteral("subtitle"), shownText(connection, QStringLiteral("peer_username")) + QStringLiteral(" @ ")
                                         + shownText(connection, QStringLiteral("peer_base_url"))},
        // The remote side's own words: only what the safe-text filter lets pass.
        {QStringLiteral("lastError"), shownText(connection, QStringLiteral("last_error"))},
        {QStringLiteral("status"), statusLabel(status)},
        {QStringLiteral("tone"), statusTone(status)},
        {QStringLiteral("connected"), status == QLatin1String("connected")},
        {QStringLiteral("busy"), false},
    };
    // A connection without an id gets no key at all, rather than an empty one that several rows
    // could share.
    const QString id = idOf(connection);
    if (!id.isEmpty())
        row.insert(QStringLiteral("key"), id);
    return row;
}

QVariantMap BridgePageModel::formatRow(const QJsonObject& connection) const
{
    QVariantMap row = connectionRow(connection);
    row.insert(QStringLiteral("busy"), isBusy(idOf(connection)));
    return row;
}

// Throws without an API, because an empty list would read as having no connections.
QCoro::Task<QList<QJsonObject>> BridgePageModel::fetchRows()
{
    PlatformApi* api = this->api();
    if (!api)
        throw std::runtime_error("no connection");
    co_return co_await api->bridgeConnections();
}

// Only "connected" leads to a disconnect. A row in "connecting", "error" or an unknown state asks
// to connect.
void BridgePageModel::toggle(int row)
{
    const QJsonObject connection = objectAt(row);
    const bool connected = textOf(connection, "status") == QLatin1String("connected");
    runDetached(run(idOf(connection), connected ? Request::Disconnect : Request::Connect));
}

// `id` is taken by value because the coroutine still needs it after its suspensions, when the
// caller's string may be gone.
QCoro::Task<void> BridgePageModel::run(QString id, Request request)
{
    if (m_busyIds.contains(id) || !shown() || !api() || !identified(id))
        co_return;
    PlatformApi* api = this->api();
    const StillWanted wanted(liveness());
    // The id is marked before the first await, so a second click during the request stops at the
    // check above. The refresh makes the rows show it.
    m_busyIds.insert(id);
    refreshRows();
    std::exception_ptr failure;
    try {
        if (request == Request::Connect)
            co_await api->connectBridgeConnection(id);
        else if (request == Request::Disconnect)
            co_await api->disconnectBridgeConnection(id);
        else
            co_await api->deleteBridgeConnection(id);
    } catch (...) {
        // The exception is kept instead of rethrown, so a failed request also reaches the code
        // below that frees the id.
        failure = std::current_exception();
    }
    // The id stays busy through the reload, so no new action starts from the row's old status. The
    // page may go away during either await, hence the second test before its members are touched.
    if (wanted && !failure)
        co_await reload();
    if (!wanted)
        co_return;
    if (failure && services())
        services()->showSnackBar(common::failureText(failure));
    m_busyIds.remove(id);
    refreshRows();
}

QCoro::Task<void> BridgePageModel::removeConnection(QJsonObject connection)
{
    if (!shown() || !services())
        co_return;
    const StillWanted wanted(liveness());
    QVariantMap properties;
    properties.insert(QStringLiteral("titleText"), L10n::tr(QStringLiteral("删除连接？")));
    properties.insert(QStringLiteral("message"), shownText(connection, QStringLiteral("display_name"))
                                                     + QStringLiteral(" · ") + L10n::tr(QStringLiteral("此操作不可撤销。")));
    const QVariant answer = co_await services()->showDialog(componentUrl(QLatin1String(kDeleteDialog)), properties);
    // Only a true bool confirms. An invalid QVariant from a dismissed dialog, or a value merely
    // convertible to true such as the number 1, counts as no.
    if (!wanted || !(answer.typeId() == QMetaType::Bool && answer.toBool()))
        co_return;
    co_await run(idOf(connection), Request::Delete);
}

// `connection` is used only when `editing` is true; create() passes an empty object.
QCoro::Task<void> BridgePageModel::openEditor(QJsonObject connection, bool editing)
{
    if (!shown() || !api())
        co_return;
    auto* dialog = editing ? new BridgeConnectionDialogModel(api(), connection)
                           : new BridgeConnectionDialogModel(api());
    co_await openDialog(componentUrl(QLatin1String(kConnectionDialog)), dialog);
}
