/*
 * Shows the catalogue of connectors and the connections made from it, and creates, tests and
 * deletes those connections. loadStep() fetches both lists and stores them in one commit; a change
 * of search or category then only filters the stored catalogue again. connectTo() works out which
 * credentials an entry needs, collects them in a dialog backed by ConnectorSetupModel, and sends
 * them once the dialog is confirmed. An entry with no known fields goes to manualOnly(), which
 * offers the web page instead. Text for the screen passes through shownText(), while ids, kinds
 * and keys are sent as they came.
 */
#include "ui/workbench/connectors_page.h"

#include "core/still_wanted.h"
#include "core/text.h"
#include "data/api.h"
#include "data/models.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace {

const char kSetupDialog[] = "ConnectorSetupDialog";

QString textOf(const QJsonObject& o, const char* key)
{
    return PageModel::text(o, QString::fromLatin1(key));
}

// The one field to ask for when an entry declares none, chosen by its auth_kind. An unknown kind
// gives an empty object, which in the end sends connectTo() to the web page.
QJsonObject builtInField(const QString& authKind)
{
    auto field = [](const char* key, const QString& label, bool secret, const QString& help = {}) {
        QJsonObject f{{"key", QString::fromLatin1(key)}, {"label", label}, {"required", true}};
        // `secret` and `help` are written only when they apply, so a built-in field looks like a
        // declared one that leaves them out.
        if (secret)
            f.insert("secret", true);
        if (!help.isEmpty())
            f.insert("help", help);
        return f;
    };
    if (authKind == QLatin1String("personal_token"))
        return field("token", QStringLiteral("访问令牌（Token）"), true);
    if (authKind == QLatin1String("api_key"))
        return field("api_key", QStringLiteral("API Key"), true);
    if (authKind == QLatin1String("oauth2"))
        return field("access_token", QStringLiteral("Access Token"), true,
                     QStringLiteral("推荐在网页版点击「一键授权」；也可粘贴已有 Access Token"));
    // The only built-in field that is not marked secret.
    if (authKind == QLatin1String("auth_code"))
        return field("code", QStringLiteral("授权码"), false);
    return {};
}

// The label a field shows: `label`, else `key`.
QString fieldLabel(const QJsonObject& field)
{
    const QString label = textOf(field, "label");
    return label.isEmpty() ? textOf(field, "key") : label;
}

}  // namespace

QList<QJsonObject> connectorCredentialFields(const QJsonObject& entry)
{
    // Declared fields replace the built-in one and are not merged with it: an entry with auth_kind
    // "api_key" that declares only "host" asks for "host" alone.
    const QList<QJsonObject> declared = models::objects(entry.value(QLatin1String("credential_fields")));
    if (!declared.isEmpty())
        return declared;
    const QJsonObject builtIn = builtInField(textOf(entry, "auth_kind"));
    if (builtIn.isEmpty())
        return {};
    return {builtIn};
}

// --- the setup dialog --------------------------------------------------------------------

ConnectorSetupModel::ConnectorSetupModel(const QJsonObject& entry, QList<QJsonObject> descriptors, QObject* parent)
    : QObject(parent), m_kind(textOf(entry, "kind")), m_descriptors(std::move(descriptors))
{
    // The name may be empty, in which case the kind takes its place in both the title and the
    // suggested display name.
    const QString name = textOf(entry, "name");
    const QString shownName = PageModel::shownText(name.isEmpty() ? m_kind : name);
    m_title = QStringLiteral("连接 ") + shownName;
    m_description = PageModel::shownText(entry, QStringLiteral("description"));
    // Kept unfiltered, unlike the title, because this text is sent to the server as the
    // connection's name.
    m_displayName = name.isEmpty() ? m_kind : name;
    // Each key starts with an empty input. Two descriptors with the same key end up with one entry
    // here.
    for (const QJsonObject& field : m_descriptors)
        m_values.insert(textOf(field, "key"), QString());
}

QVariantList ConnectorSetupModel::fields() const
{
    QVariantList out;
    for (const QJsonObject& field : m_descriptors) {
        const bool required = PageModel::flag(field, QStringLiteral("required"));
        // The key stays as it came, since m_values is looked up by it; only the label and help are
        // filtered for the screen. The " *" is added after the filter.
        out << QVariantMap{{QStringLiteral("key"), textOf(field, "key")},
                           {QStringLiteral("label"),
                            PageModel::shownText(fieldLabel(field)) + (required ? QStringLiteral(" *") : QString())},
                           {QStringLiteral("help"), PageModel::shownText(field, QStringLiteral("help"))},
                           {QStringLiteral("secret"), PageModel::flag(field, QStringLiteral("secret"))}};
    }
    return out;
}

void ConnectorSetupModel::setDisplayName(const QString& name)
{
    // Setting the same name again sends no signal, so an input bound in both directions does not
    // set itself off again.
    if (name == m_displayName)
        return;
    m_displayName = name;
    emit changed();
}

bool ConnectorSetupModel::confirm()
{
    // Gathers every missing field before it answers, so the person sees them all at once. With
    // "API Key" and "Token" empty the error reads "请填写必填项：API Key、Token". A required value of
    // spaces only counts as missing.
    QStringList missing;
    for (const QJsonObject& field : m_descriptors) {
        if (PageModel::flag(field, QStringLiteral("required")) && text::isBlank(m_values.value(textOf(field, "key"))))
            missing << PageModel::shownText(fieldLabel(field));
    }
    const QString error = missing.isEmpty() ? QString() : QStringLiteral("请填写必填项：") + missing.join(QStringLiteral("、"));
    // Signals only when the text differs. A successful try after a failed one also gets here, with
    // an empty text that clears the old error.
    if (error != m_error) {
        m_error = error;
        emit changed();
    }
    return missing.isEmpty();
}

// Builds the object sent as credentials, in the order of the descriptors. Empty inputs are left
// out instead of being sent as "", and the values are not trimmed.
json::Ordered ConnectorSetupModel::credentials() const
{
    json::Ordered out = json::Ordered::object();
    QStringList written;
    for (const QJsonObject& field : m_descriptors) {
        const QString key = textOf(field, "key");
        const QString value = m_values.value(key);
        // Two fields of one key share one input: it is sent once.
        if (value.isEmpty() || written.contains(key))
            continue;
        written << key;
        out.insert(key, value);
    }
    return out;
}

QString ConnectorSetupModel::nameToSend() const
{
    // A display name of spaces only falls back to the kind, so clearing the field in the dialog
    // does not send a blank name.
    const QString name = text::trim(m_displayName);
    return name.isEmpty() ? m_kind : name;
}

// --- the page -----------------------------------------------------------------------------

ConnectorsPageModel::ConnectorsPageModel(QObject* parent)
    : PageModel({"title", "subtitle", "available"}, parent),
      m_instanceRows({"title", "subtitle", "row", "key"}, "key", this)
{
}

void ConnectorsPageModel::setSearch(const QString& search)
{
    if (search == m_search)
        return;
    m_search = search;
    // The rows are replaced before the signal, so whoever reacts to filterChanged() already finds
    // the matching rows.
    showFiltered();
    emit filterChanged();
}

void ConnectorsPageModel::setCategory(const QString& category)
{
    if (category == m_category)
        return;
    m_category = category;
    showFiltered();
    emit filterChanged();
}

void ConnectorsPageModel::showFiltered()
{
    // Always starts from the full catalogue and not from the rows on screen, so a shorter search
    // brings entries back.
    setObjects(filter(m_catalogue, m_category, m_search));
}

// Categories in the order of their first appearance, each once: entries with "A", "B", none and
// "A" give "A", "B".
QStringList ConnectorsPageModel::categoriesOf(const QList<QJsonObject>& catalogue)
{
    QStringList out;
    for (const QJsonObject& entry : catalogue) {
        const QString category = textOf(entry, "category");
        if (!category.isEmpty() && !out.contains(category))
            out << category;
    }
    return out;
}

QList<QJsonObject> ConnectorsPageModel::filter(const QList<QJsonObject>& catalogue, const QString& category,
                                               const QString& search)
{
    // Trimmed and in lower case, so " Mail " finds a name or kind that contains "mail", such as
    // "webmail". A search of spaces only becomes empty and lets every entry through.
    const QString needle = text::trim(search).toLower();
    QList<QJsonObject> out;
    for (const QJsonObject& entry : catalogue) {
        // Category and search must both match. The category is compared exactly, including case,
        // and an empty one means all categories.
        if (!category.isEmpty() && textOf(entry, "category") != category)
            continue;
        if (!needle.isEmpty() && !textOf(entry, "name").toLower().contains(needle)
            && !textOf(entry, "kind").toLower().contains(needle))
            continue;
        out << entry;
    }
    return out;
}

QVariantMap ConnectorsPageModel::entryRow(const QJsonObject& entry)
{
    // The fallback looks at the filtered name, so a name of which nothing may be shown also gives
    // way to the kind.
    const QString name = shownText(entry, QStringLiteral("name"));
    // Only the phase "available" sets the flag; a missing phase or another word leaves it false.
    return {{QStringLiteral("title"), name.isEmpty() ? shownText(entry, QStringLiteral("kind")) : name},
            {QStringLiteral("subtitle"), shownText(entry, QStringLiteral("description"))},
            {QStringLiteral("available"), textOf(entry, "phase") == QLatin1String("available")}};
}

QString ConnectorsPageModel::instanceId(const QJsonObject& instance)
{
    // The id that row keys, tests and deletions use. `instance_id` wins when both are present, and
    // the result is empty when there is neither.
    const QString id = textOf(instance, "instance_id");
    return id.isEmpty() ? textOf(instance, "id") : id;
}

QVariantMap ConnectorsPageModel::instanceRow(const QJsonObject& instance)
{
    const QString name = shownText(instance, QStringLiteral("display_name"));
    return {{QStringLiteral("title"), name.isEmpty() ? shownText(instanceId(instance)) : name},
            {QStringLiteral("subtitle"), shownText(instance, QStringLiteral("kind")) + QStringLiteral(" · ")
                                             + shownText(instance, QStringLiteral("status"))}};
}

QString ConnectorsPageModel::testOutcome(const QJsonObject& answer)
{
    // `message` comes before `error`. The choice is made on the raw text, so a message that the
    // filter then empties is not replaced by `error`; the outcome stands alone.
    QString detail = textOf(answer, "message");
    if (detail.isEmpty())
        detail = textOf(answer, "error");
    // The detail is the server's own text: only what the filter lets pass.
    detail = shownText(detail);
    // The `ok` flag alone decides the outcome. Without it, and with the message "timeout", the
    // result is "连接失败：timeout".
    const QString outcome = flag(answer, QStringLiteral("ok")) ? QStringLiteral("连接正常") : QStringLiteral("连接失败");
    return detail.isEmpty() ? outcome : outcome + QStringLiteral("：") + detail;
}

QCoro::Task<void> ConnectorsPageModel::loadStep()
{
    PlatformApi* api = this->api();
    // Fetches without touching the page and returns the change as a Commit. If either request
    // throws, no Commit is made and the old lists stay together.
    std::function<QCoro::Task<Commit>()> fetch = [this, api]() -> QCoro::Task<Commit> {
        if (!api)
            throw std::runtime_error("no connection");
        // The instances only once the catalogue has arrived.
        QList<QJsonObject> catalogue = co_await api->connectorCatalog();
        QList<QJsonObject> instances = co_await api->connectorInstances();
        // The lists are captured by value, because the coroutine's own variables are gone by the
        // time the commit may run.
        co_return [this, catalogue, instances]() {
            m_catalogue = catalogue;
            m_instances = instances;
            QList<QVariantMap> rows;
            for (int i = 0; i < m_instances.size(); ++i) {
                QVariantMap row = instanceRow(m_instances.at(i));
                // The position in m_instances, which leads from a row back to its object. It is
                // valid until the next commit replaces the list.
                row.insert(QStringLiteral("row"), i);
                const QString id = instanceId(m_instances.at(i));
                // Rows are told apart by key, so one without an id gets its position instead: the
                // third becomes "#2".
                row.insert(QStringLiteral("key"), id.isEmpty() ? QStringLiteral("#") + QString::number(i) : id);
                rows << row;
            }
            m_instanceRows.replace(std::move(rows));
            // Goes through the filter, so a reload keeps the search and category that are set.
            showFiltered();
        };
    };
    co_await runLoad(std::move(fetch));
}

// --- actions ------------------------------------------------------------------------------

QCoro::Task<void> ConnectorsPageModel::connectTo(QJsonObject entry)
{
    // `entry` is taken by value because this coroutine waits for the dialog, and a reference could
    // be gone by then.
    const QString kind = textOf(entry, "kind");
    if (kind.isEmpty() || !shown() || !services() || !api())
        co_return;
    const QList<QJsonObject> descriptors = connectorCredentialFields(entry);
    // With no fields there is nothing the dialog could ask for.
    if (descriptors.isEmpty()) {
        co_await manualOnly(entry);
        co_return;
    }
    const StillWanted wanted(liveness());
    // Read before the wait, so that the clean-up after the dialog needs nothing from the page,
    // which may be gone by then.
    const int releaseDelay = releaseDelayMs;
    // Has no parent, so it outlives the page if that closes while the dialog is open. The timer
    // below deletes it on every path, whether confirmed or cancelled.
    auto* setup = new ConnectorSetupModel(entry, descriptors);
    QVariantMap properties;
    properties.insert(QStringLiteral("model"), QVariant::fromValue<QObject*>(setup));
    const QVariant answer = co_await services()->showDialog(componentUrl(QLatin1String(kSetupDialog)), properties);
    // Copied out before the clean-up, since the request may still be running when `setup` is
    // deleted.
    const json::Ordered credentials = setup->credentials();
    const QString name = setup->nameToSend();
    // The inputs outlive the dialog's closing transition.
    QTimer::singleShot(releaseDelay, setup, [setup]() { delete setup; });
    // Only a boolean true is a confirmation; an answer of another type, or none, creates nothing.
    // The inputs are already due for deletion at this point.
    if (!wanted || !(answer.typeId() == QMetaType::Bool && answer.toBool()))
        co_return;
    PlatformApi* api = this->api();
    // Holds copies and not `this`, so the request does not depend on the page while it runs.
    Action call = [api, kind, name, credentials]() -> QCoro::Task<void> {
        co_await api->createConnectorInstance(kind, name, credentials);
    };
    co_await runAction(std::move(call), QStringLiteral("连接已创建"));
}

QCoro::Task<void> ConnectorsPageModel::manualOnly(QJsonObject entry)
{
    // The raw name decides the fallback to the kind, and the result is then filtered for the
    // message.
    const QString name = textOf(entry, "name");
    const QString shownName = shownText(name.isEmpty() ? textOf(entry, "kind") : name);
    const QString message = QStringLiteral("「") + shownName
                            + QStringLiteral("」需要 OAuth 授权或网页表单配置，桌面端暂不支持这一步。"
                                             "请在网页版完成授权后，回到桌面端点「刷新」查看连接。");
    const StillWanted wanted(liveness());
    UiServices* ui = services();
    const bool open = co_await common::confirm(*ui, liveness(), QStringLiteral("该连接器需在网页版配置"), message,
                                               QStringLiteral("打开网页版"));
    // `wanted` is tested before api() because api() reads this object, which may have been
    // destroyed while the question was open.
    if (!open || !wanted || !api())
        co_return;
    QString base = api()->baseUrl().toString();
    // Every trailing slash goes, so that the path added below has exactly one: a base ending in
    // "/app//" gives "/app/connectors".
    while (base.endsWith(u'/'))
        base.chop(1);
    co_await common::openLink(*ui, liveness(), base + QStringLiteral("/connectors"));
}

QCoro::Task<void> ConnectorsPageModel::test(QJsonObject instance)
{
    const QString id = instanceId(instance);
    // An instance without a usable id stops here, before a request is built.
    if (!shown() || !services() || !api() || !identified(id))
        co_return;
    PlatformApi* api = this->api();
    UiServices* ui = services();
    // Copied into the action, which runs after this check and has to decide again once the answer
    // is in.
    const StillWanted wanted(liveness());
    Action call = [api, ui, wanted, id]() -> QCoro::Task<void> {
        const QJsonObject answer = co_await api->testConnectorInstance(id);
        // A test that answers "not ok" is still an answer and is shown as a failed connection. If
        // the page has gone meanwhile, nothing is shown.
        if (wanted)
            ui->showSnackBar(testOutcome(answer));
    };
    co_await common::runUi(*ui, liveness(), std::move(call));
}

QCoro::Task<void> ConnectorsPageModel::removeOne(QJsonObject instance)
{
    const QString id = instanceId(instance);
    if (!api())
        co_return;
    // The question names the connection as its row does: the display name, or the id when nothing
    // of the name can be shown.
    const QString name = shownText(instance, QStringLiteral("display_name"));
    const QString title = QStringLiteral("删除连接“") + (name.isEmpty() ? shownText(id) : name) + QStringLiteral("”？");
    PlatformApi* api = this->api();
    // Only prepared here and handed over unrun, together with the question and the success text;
    // confirmThenRun() takes it from there.
    Action call = [api, id]() -> QCoro::Task<void> { co_await api->deleteConnectorInstance(id); };
    co_await confirmThenRun(id, title, QStringLiteral("删除后可重新创建。"), std::move(call), QStringLiteral("已删除"));
}
