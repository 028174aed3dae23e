/*
 * Formats the server's model providers and its resolved models for display. loadStep() fetches
 * both lists and returns a commit that stores them together: providers become the page's objects
 * through setObjects(), while resolved models stay in m_resolved and are formatted at each call of
 * resolved(). The static formatters share two helpers, entries() for list members and textOr() for
 * a member with a fallback.
 */
#include "ui/account/admin_models.h"

#include "core/model_display.h"
#include "data/api.h"
#include "data/models.h"

#include <QJsonArray>

namespace {

const QString kSeparator = QStringLiteral(" · ");

// The entries of a list member as texts (non-texts in their text form).
QStringList entries(const QJsonObject& object, const QString& key)
{
    QStringList out;
    // A member that is missing or not a list gives an empty result, which modelChip() and
    // resolvedRow() each treat as "no input stated".
    const QJsonValue list = object.value(key);
    if (!list.isArray())
        return out;
    for (const QJsonValue& v : list.toArray())
        out << PageModel::shownText(models::anyText(v));
    return out;
}

// The member, else the fallback member, as shown text.
QString textOr(const QJsonObject& object, const QString& key, const QString& fallback)
{
    // The fallback applies only to a missing or null member. An empty string counts as present, so
    // a model named "" does not show its id.
    const QJsonValue v = object.value(key);
    return PageModel::shownText(object, v.isNull() || v.isUndefined() ? fallback : key);
}

}  // namespace

// These are the keys that providerCard() fills; a key added or renamed there has to change here as
// well.
AdminModelsPageModel::AdminModelsPageModel(QObject* parent)
    : PageModel({"name", "kind", "keyHint", "baseUrl", "models"}, parent)
{
}

QString AdminModelsPageModel::modalityLabel(const QString& name)
{
    if (name == QLatin1String("text"))
        return QStringLiteral("文本");
    if (name == QLatin1String("image"))
        return QStringLiteral("图片");
    if (name == QLatin1String("audio"))
        return QStringLiteral("音频");
    if (name == QLatin1String("video"))
        return QStringLiteral("视频");
    // An unknown modality is shown under its own name, so a new kind from the server still
    // appears.
    return name;
}

// A model named "m1" with the inputs "text" and "image" gives "m1 · 文本/图片". Without inputs the
// separator is left out too, and the text is just "m1".
QVariantMap AdminModelsPageModel::modelChip(const QJsonObject& model)
{
    QString text = textOr(model, QStringLiteral("name"), QStringLiteral("id"));
    QStringList labels;
    for (const QString& m : entries(model, QStringLiteral("input")))
        labels << modalityLabel(m);
    if (!labels.isEmpty())
        text += kSeparator + labels.join(QLatin1Char('/'));
    return {{QStringLiteral("text"), text},
            {QStringLiteral("paused"), !PageModel::onUnlessFalse(model, QStringLiteral("enabled"))}};
}

QVariantMap AdminModelsPageModel::providerCard(const QJsonObject& provider)
{
    QVariantList chips;
    for (const QJsonObject& m : models::objects(provider.value(QStringLiteral("models"))))
        chips << modelChip(m);
    // The key itself is not put into the card, only what secretHint() makes of it.
    return {{QStringLiteral("name"), shownText(provider, QStringLiteral("name"))},
            {QStringLiteral("kind"), shownText(provider, QStringLiteral("kind"))},
            {QStringLiteral("keyHint"), model_display::secretHint(provider.value(QStringLiteral("api_key")))},
            {QStringLiteral("baseUrl"), shownText(provider, QStringLiteral("base_url"))},
            {QStringLiteral("models"), chips}};
}

// Unlike modelChip(), this keeps the modality names as sent and assumes "text" when none are
// stated. Inputs "text" and "image" with reasoning give "输入 text/image · 支持思考". A model without a
// name uses its "model" value in the title, which then equals the trailing text.
QVariantMap AdminModelsPageModel::resolvedRow(const QJsonObject& model)
{
    const QStringList input = entries(model, QStringLiteral("input"));
    QString subtitle = QStringLiteral("输入 ") + (input.isEmpty() ? QStringLiteral("text") : input.join(QLatin1Char('/')));
    if (flag(model, QStringLiteral("reasoning")))
        subtitle += QStringLiteral(" · 支持思考");
    return {{QStringLiteral("title"), textOr(model, QStringLiteral("name"), QStringLiteral("model")) + kSeparator
                                          + shownText(model, QStringLiteral("provider_name"))},
            {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("trailing"), shownText(model, QStringLiteral("model"))}};
}

QVariantList AdminModelsPageModel::resolved() const
{
    QVariantList out;
    for (const QJsonObject& m : m_resolved)
        out << resolvedRow(m);
    return out;
}

QCoro::Task<void> AdminModelsPageModel::loadStep()
{
    PlatformApi* api = this->api();
    std::function<QCoro::Task<Commit>()> fetch = [this, api]() -> QCoro::Task<Commit> {
        if (!api)
            throw std::runtime_error("no connection");
        // Both requests must succeed before anything is stored: if the second throws, the
        // providers already received are dropped with the coroutine.
        const QList<QJsonObject> providers = co_await api->providers();
        const QList<QJsonObject> resolved = co_await api->resolvedModels();
        co_return [this, providers, resolved]() {
            // Assigned before setObjects(), so whatever that call sets off already finds the new
            // resolved models.
            m_resolved = resolved;
            setObjects(providers);
        };
    };
    co_await runLoad(std::move(fetch));
}
