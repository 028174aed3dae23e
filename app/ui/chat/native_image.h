// The image of a chat message or attachment preview, read through
// PlatformApi::media and painted in its box (NativeImage.qml adds the spinner,
// the retry button and the "unsupported" text).
//
//     NativeImage { api: controller.api; url: block.url }
//
// Only a "data:image/" address (decoded locally) or an address on the
// server's own media path is ever fetched; any other address fails at once
// without a request. The fetch starts when both api and url are set, runs
// once per address (a rebuild with the same address keeps it) and is
// replaced only by retry() or a new address. The bytes are decoded with
// QImageReader under an allocation limit, at most 1600 pixels wide.
#pragma once

#include "app_export.h"
#include "core/still_wanted.h"
#include "data/api.h"

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <memory>

class StreamStop;

class TESSALY_APP_EXPORT NativeImagePaint : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(PlatformApi* api READ api WRITE setApi NOTIFY apiChanged)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QSize imageSize READ imageSize NOTIFY statusChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    // How many fetches this item has started (for tests).
    Q_PROPERTY(int fetches READ fetches NOTIFY statusChanged)

public:
    enum Status { Idle, Loading, Ready, Failed, Unsupported };
    Q_ENUM(Status)

    static constexpr int kMaxWidth = 1600;
    static constexpr int kAllocationLimitMb = 96;

    explicit NativeImagePaint(QQuickItem* parent = nullptr);
    // Ends a fetch that still waits, so nothing of it outlives the item.
    ~NativeImagePaint() override;

    PlatformApi* api() const { return m_api; }
    void setApi(PlatformApi* api);
    QString url() const { return m_url; }
    void setUrl(const QString& url);
    Status status() const { return m_status; }
    QSize imageSize() const { return m_image.size(); }
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    int fetches() const { return m_fetches; }

    // Starts a new fetch of the same address.
    Q_INVOKABLE void retry();

    // The decoded image, at most maxWidth wide (aspect kept), or a null image
    // when the bytes are no image or would need more than the limit.
    static QImage decode(const QByteArray& bytes, int maxWidth = kMaxWidth, int allocationLimitMb = kAllocationLimitMb);

    void paint(QPainter* painter) override;

signals:
    void apiChanged();
    void urlChanged();
    void statusChanged();
    void radiusChanged();

private:
    void start();
    // `wanted`: taken where start() moved the generation on.
    QCoro::Task<void> fetch(StillWanted wanted);
    void setStatus(Status status);

    QPointer<PlatformApi> m_api;
    QString m_url;
    Status m_status = Idle;
    QImage m_image;
    qreal m_radius = 10;
    int m_generation = 0;
    int m_fetches = 0;
    std::shared_ptr<StreamStop> m_stop;   // of the running fetch
};
