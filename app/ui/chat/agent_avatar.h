// The round picture of an agent on the agents page's cards: the picture the
// owner uploaded, read as bytes through PlatformApi from the agent's avatar
// path, or nothing (AgentAvatar.qml then shows the default mark).
//
//     AgentAvatarPaint { api: controller.api; agentId: row.agentId; iconUrl: row.iconUrl }
//
// The icon address only marks an uploaded picture (it contains "/avatar") and
// triggers reloads: a load starts when the item is complete and again each
// time the address text changes (an unset address equals only an unset one).
// A load counter keeps only the answer of the latest load; an address
// without a picture makes every load under way stale and drops the picture.
// Failed loads are silent and leave what was shown.
#pragma once

#include "app_export.h"
#include "core/still_wanted.h"
#include "data/api.h"

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class TESSALY_APP_EXPORT AgentAvatarPaint : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PlatformApi* api READ api WRITE setApi NOTIFY apiChanged)
    Q_PROPERTY(QString agentId READ agentId WRITE setAgentId NOTIFY agentIdChanged)
    // The agent's icon address: a text, or null when the agent has none.
    Q_PROPERTY(QVariant iconUrl READ iconUrl WRITE setIconUrl NOTIFY iconUrlChanged)
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY pictureChanged)
    // How many loads were started (for tests).
    Q_PROPERTY(int loads READ loads NOTIFY pictureChanged)

public:
    explicit AgentAvatarPaint(QQuickItem* parent = nullptr);

    // The address marks an uploaded picture.
    static bool uploaded(const QVariant& iconUrl);

    PlatformApi* api() const { return m_api; }
    void setApi(PlatformApi* api);
    QString agentId() const { return m_agentId; }
    void setAgentId(const QString& agentId);
    QVariant iconUrl() const { return m_iconUrl; }
    void setIconUrl(const QVariant& iconUrl);
    bool hasPicture() const { return !m_picture.isNull(); }
    QImage picture() const { return m_picture; }
    int loads() const { return m_requests; }

    void paint(QPainter* painter) override;

signals:
    void apiChanged();
    void agentIdChanged();
    void iconUrlChanged();
    void pictureChanged();

protected:
    void componentComplete() override;

private:
    void load();
    // `wanted`: taken where load() moved the generation on.
    QCoro::Task<void> fetch(StillWanted wanted, QString path);

    QPointer<PlatformApi> m_api;
    QString m_agentId;
    QVariant m_iconUrl;
    QImage m_picture;
    int m_generation = 0;
    int m_requests = 0;
    bool m_started = false;
};
