// AdminModelsPageModel: the model providers configured on the server (the
// page's rows, one card each) and the model capabilities the server
// resolved from them, read-only. A provider's key is never kept in a row:
// only whether one is configured.
#pragma once

#include "app_export.h"
#include "ui/components/page_model.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class TESSALY_APP_EXPORT AdminModelsPageModel : public PageModel {
    Q_OBJECT
    QML_ELEMENT
    // [{title, subtitle, trailing}] of the resolved models, in server order.
    Q_PROPERTY(QVariantList resolved READ resolved NOTIFY stateChanged)

public:
    explicit AdminModelsPageModel(QObject* parent = nullptr);

    QVariantList resolved() const;
    const QList<QJsonObject>& resolvedModels() const { return m_resolved; }

    // "文本" for "text", "图片", "音频", "视频"; any other name as it is.
    static QString modalityLabel(const QString& name);
    // A provider's model chip: {text, paused}.
    static QVariantMap modelChip(const QJsonObject& model);
    // The card of one provider: name, kind, keyHint, baseUrl, models.
    static QVariantMap providerCard(const QJsonObject& provider);
    static QVariantMap resolvedRow(const QJsonObject& model);

protected:
    QCoro::Task<void> loadStep() override;
    QVariantMap formatRow(const QJsonObject& provider) const override { return providerCard(provider); }

private:
    QList<QJsonObject> m_resolved;
};
