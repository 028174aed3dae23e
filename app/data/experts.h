// The experts catalogue: templates from which the user creates an assistant,
// from the server's built-in experts, the published ones and the market.
//
//     ExpertCatalogApi catalogue(controller->api());
//     ExpertMarketList market = co_await catalogue.market(query, scene);
//     ExpertTemplate full = co_await catalogue.detail(market.items.first());
//     QString agentId = co_await catalogue.install(full, modelId, name);
#pragma once

#include "app_export.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

#include "data/api.h"

enum class ExpertSource { builtin, published, market };

struct TESSALY_APP_EXPORT ExpertTemplate {
    ExpertSource source = ExpertSource::builtin;
    QString id;
    QString slug;              // "slug", else "id"
    QString name;              // localized "label", else "name", "slug", "id"
    QString description;
    QString scene;
    QString welcomeMessage;
    QString content;
    qint64 skillCount = 0;
    QStringList quickPrompts;  // localized titles, empty ones dropped

    // Throws json::DecodeError when "skill_count" is neither a number nor absent.
    static ExpertTemplate fromJson(const QJsonObject& o, ExpertSource source);
    // A text as is; {"zh","en"}: the non-blank "zh", else the "en" text, else "";
    // anything else "". Chinese wins whatever the interface language.
    static QString localized(const QJsonValue& value);
};

struct TESSALY_APP_EXPORT ExpertMarketList {
    QList<ExpertTemplate> items;
    QStringList scenes;
};

// Holds nothing but the PlatformApi; make one where needed.
class TESSALY_APP_EXPORT ExpertCatalogApi {
public:
    explicit ExpertCatalogApi(PlatformApi* api) : m_api(api) {}

    // GET "/experts/hub", "q" = the trimmed query and "scene", each only when not empty.
    QCoro::Task<ExpertMarketList> market(QString query = {}, QString scene = {});
    QCoro::Task<QList<ExpertTemplate>> published();
    QCoro::Task<QList<ExpertTemplate>> builtins();
    // The template's own resource, read with the given template's source.
    QCoro::Task<ExpertTemplate> detail(ExpertTemplate expert);
    // Creates an agent from the template; returns its id. The caller reloads its agent list.
    QCoro::Task<QString> install(ExpertTemplate expert, std::optional<QString> defaultModel, QString name);

private:
    PlatformApi* api() const;
    QPointer<PlatformApi> m_api;
};
