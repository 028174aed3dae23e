/*
 * Reads the expert templates of three server catalogues into ExpertTemplate values and creates an
 * agent from a chosen one. Requests go out through api(), which throws when the PlatformApi is
 * gone. JSON entries become templates in ExpertTemplate::fromJson, stamped with the source the
 * request was made for. That source later selects the URL in resourcePath and install, so it has
 * to stay with its template, together with the id and slug. Nothing is cached between calls.
 */
#include "data/experts.h"

#include "data/api.h"
#include "data/api_error.h"
#include "core/text.h"
#include "data/models.h"

#include <QJsonArray>

namespace {

// The fallback stands in only for an absent value; a value that is present goes through anyText,
// even an empty text.
QString anyTextOr(const QJsonObject& o, const QString& key, const QString& fallback)
{
    const QJsonValue v = o.value(key);
    return models::isAbsent(v) ? fallback : models::anyText(v);
}

QList<ExpertTemplate> readList(const QJsonValue& answer, ExpertSource source)
{
    QList<ExpertTemplate> out;
    for (const QJsonObject& o : models::objects(answer))
        out.append(ExpertTemplate::fromJson(o, source));
    return out;
}

// The template's own path: by slug on the market, by id elsewhere.
QString resourcePath(const ExpertTemplate& expert)
{
    // Built-in templates leave the switch for the shared return below, giving "/experts/" plus the
    // id.
    switch (expert.source) {
    case ExpertSource::market: return QStringLiteral("/experts/hub/") + PlatformApi::pathSegment(expert.slug);
    case ExpertSource::published: return QStringLiteral("/experts/published/") + PlatformApi::pathSegment(expert.id);
    case ExpertSource::builtin: break;
    }
    return QStringLiteral("/experts/") + PlatformApi::pathSegment(expert.id);
}

}  // namespace

QString ExpertTemplate::localized(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isObject()) {
        const QJsonObject o = value.toObject();
        const QJsonValue zh = o.value(QStringLiteral("zh"));
        // A blank "zh" counts as missing: {"zh":" ","en":"Writer"} gives "Writer".
        if (zh.isString() && !text::isBlank(zh.toString()))
            return zh.toString();
        const QJsonValue en = o.value(QStringLiteral("en"));
        if (en.isString())
            return en.toString();
    }
    return {};
}

ExpertTemplate ExpertTemplate::fromJson(const QJsonObject& o, ExpertSource source)
{
    ExpertTemplate t;
    t.source = source;
    t.id = anyTextOr(o, QStringLiteral("id"), QString());
    // Needs t.id to be read already. A market entry without a slug is then addressed by its id in
    // resourcePath.
    t.slug = anyTextOr(o, QStringLiteral("slug"), t.id);
    const QString label = localized(o.value(QStringLiteral("label")));
    if (!label.isEmpty())
        t.name = label;
    else
        t.name = anyTextOr(o, QStringLiteral("name"),
                           anyTextOr(o, QStringLiteral("slug"), anyTextOr(o, QStringLiteral("id"), QString())));
    t.description = localized(o.value(QStringLiteral("description")));
    t.scene = anyTextOr(o, QStringLiteral("scene"), QString());
    t.welcomeMessage = localized(o.value(QStringLiteral("welcome_message")));
    t.content = localized(o.value(QStringLiteral("content")));
    // A DecodeError thrown here passes through readList, so one bad count fails the whole list.
    t.skillCount = models::integer(o, QStringLiteral("skill_count"), 0);
    // A missing or non-array value converts to an empty array, which leaves the prompts empty.
    for (const QJsonValue& prompt : o.value(QStringLiteral("quick_prompts")).toArray()) {
        if (!prompt.isObject())
            continue;
        const QString title = localized(prompt.toObject().value(QStringLiteral("title")));
        if (!title.isEmpty())
            t.quickPrompts.append(title);
    }
    return t;
}

PlatformApi* ExpertCatalogApi::api() const
{
    // The QPointer turns null when the PlatformApi is destroyed. Thrown inside a coroutine, the
    // error reaches the caller where it awaits the task.
    if (!m_api)
        throw AppError(kConnectionFailedText);
    return m_api.data();
}

QCoro::Task<ExpertMarketList> ExpertCatalogApi::market(QString query, QString scene)
{
    PlatformApi::Query params;
    const QString q = text::trim(query);
    if (!q.isEmpty())
        params.append(std::pair<QString, QString>(QStringLiteral("q"), q));
    if (!scene.isEmpty())
        params.append(std::pair<QString, QString>(QStringLiteral("scene"), scene));
    PlatformApi::RequestArgs args;
    args.query = params;
    const QJsonValue answer = co_await api()->request(QStringLiteral("GET"), QStringLiteral("/experts/hub"), args);
    if (!answer.isObject())
        throw AppError(QStringLiteral("专家市场响应不完整，请稍后重试。"));
    const QJsonObject o = answer.toObject();
    ExpertMarketList list;
    list.items = readList(o.value(QStringLiteral("items")), ExpertSource::market);
    const QJsonValue scenes = o.value(QStringLiteral("scenes"));
    // Absent scenes are accepted as none, while any other non-array fails the call. Entries that
    // are not strings are skipped: ["law", 3] gives "law".
    if (!models::isAbsent(scenes)) {
        if (!scenes.isArray())
            throw json::DecodeError(QStringLiteral("\"scenes\" is not an array"));
        for (const QJsonValue& s : scenes.toArray())
            if (s.isString())
                list.scenes.append(s.toString());
    }
    co_return list;
}

QCoro::Task<QList<ExpertTemplate>> ExpertCatalogApi::published()
{
    // The answer itself is passed on as the list, without the "items" wrapper the market uses.
    co_return readList(co_await api()->request(QStringLiteral("GET"), QStringLiteral("/experts/published")),
                       ExpertSource::published);
}

QCoro::Task<QList<ExpertTemplate>> ExpertCatalogApi::builtins()
{
    co_return readList(co_await api()->request(QStringLiteral("GET"), QStringLiteral("/experts")),
                       ExpertSource::builtin);
}

// The template is taken by value because its source is read after the co_await, when a caller's
// temporary could be gone.
QCoro::Task<ExpertTemplate> ExpertCatalogApi::detail(ExpertTemplate expert)
{
    const QJsonValue answer = co_await api()->request(QStringLiteral("GET"), resourcePath(expert));
    if (!answer.isObject())
        throw AppError(QStringLiteral("专家详情响应不完整，请稍后重试。"));
    co_return ExpertTemplate::fromJson(answer.toObject(), expert.source);
}

QCoro::Task<QString> ExpertCatalogApi::install(ExpertTemplate expert, std::optional<QString> defaultModel, QString name)
{
    QString path;
    // Market and published templates share the "/install" suffix on their own path; built-in ones
    // post to a separate agents path. A new source needs a case here, or the path stays empty.
    switch (expert.source) {
    case ExpertSource::market:
    case ExpertSource::published: path = resourcePath(expert) + QStringLiteral("/install"); break;
    case ExpertSource::builtin: path = QStringLiteral("/agents/from-expert/") + PlatformApi::pathSegment(expert.id); break;
    }
    json::Ordered body = json::Ordered::object({{QStringLiteral("name"), text::trim(name)}});
    // An empty model counts as none, and the key is then left out of the body.
    if (defaultModel && !defaultModel->isEmpty())
        body.insert(QStringLiteral("default_model"), *defaultModel);
    body.insert(QStringLiteral("enable_trajectory"), true);
    PlatformApi::RequestArgs args;
    args.body = body;
    const QJsonValue answer = co_await api()->request(QStringLiteral("POST"), path, args);
    // A non-object answer converts to an empty object, so this lookup is harmless before the check
    // below.
    const QJsonValue agentId = answer.toObject().value(QStringLiteral("agent_id"));
    // The POST has already been answered here and the agent may exist, so the message asks for a
    // refresh, not another try.
    if (!answer.isObject() || !agentId.isString())
        throw AppError(QStringLiteral("专家创建响应不完整，请刷新后查看。"));
    co_return agentId.toString();
}
