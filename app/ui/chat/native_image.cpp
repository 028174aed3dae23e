/*
 * Fetches one image through the platform API, decodes it and paints it with rounded corners.
 * Setting the API or the address, or a retry, leads to start(), which moves a generation counter
 * on, stops the fetch before it and launches a detached coroutine. That coroutine carries a token
 * of its generation and drops its result when the counter has moved since. The status goes from
 * Loading to Ready, Failed or Unsupported, and the implicit size follows it.
 */
#include "ui/chat/native_image.h"

#include "core/detached.h"
#include "core/still_wanted.h"
#include "data/stream_stop.h"
#include "ui/chat/message_blocks_model.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

NativeImagePaint::NativeImagePaint(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

NativeImagePaint::~NativeImagePaint()
{
    // The fetch ends inside stop() and finds its generation moved on.
    ++m_generation;
    if (m_stop)
        m_stop->stop();
}

void NativeImagePaint::setApi(PlatformApi* api)
{
    if (api == m_api)
        return;
    m_api = api;
    emit apiChanged();
    // An image that is loading, shown or unsupported stays when the API changes; only an item with
    // nothing to show tries again.
    if (m_status == Idle || m_status == Failed)
        start();
}

void NativeImagePaint::setUrl(const QString& url)
{
    if (url == m_url)
        return;   // the same address keeps its fetch
    m_url = url;
    emit urlChanged();
    start();
}

void NativeImagePaint::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, m_radius))
        return;
    m_radius = radius;
    emit radiusChanged();
    update();
}

void NativeImagePaint::retry()
{
    start();
}

void NativeImagePaint::setStatus(Status status)
{
    m_status = status;
    if (status == Ready) {
        const QSize size = m_image.size();
        setImplicitWidth(size.width());
        setImplicitHeight(size.height());
    } else {
        setImplicitWidth(0);
        setImplicitHeight(0);
    }
    emit statusChanged();
    update();
}

void NativeImagePaint::start()
{
    ++m_generation;
    const StillWanted wanted(this, m_generation);
    // A replaced fetch is not waited for.
    if (m_stop)
        std::exchange(m_stop, nullptr)->stop();
    m_image = QImage();
    if (m_url.isEmpty() || !m_api) {
        setStatus(Idle);
        return;
    }
    if (!MessageBlocksModel::fetchable(m_api, m_url)) {
        setStatus(Failed);   // never fetched
        return;
    }
    setStatus(Loading);
    ++m_fetches;
    m_stop = std::make_shared<StreamStop>();
    runDetached(fetch(wanted));
}

QCoro::Task<void> NativeImagePaint::fetch(StillWanted wanted)
{
    QPointer<PlatformApi> api = m_api;
    QByteArray bytes;
    bool ok = true;
    try {
        bytes = co_await api->media(m_url, m_stop);
    } catch (...) {
        ok = false;
    }
    // This check comes before any member is touched, because the item may have been destroyed
    // while the coroutine was suspended.
    if (!wanted)
        co_return;   // gone, or replaced by a newer fetch
    if (!ok) {
        setStatus(Failed);
        co_return;
    }
    m_image = decode(bytes);
    setStatus(m_image.isNull() ? Unsupported : Ready);
}

QImage NativeImagePaint::decode(const QByteArray& bytes, int maxWidth, int allocationLimitMb)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(allocationLimitMb);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // A 4000x3000 image is decoded at 1600x1200. The product is taken in 64 bits so that it can't
    // overflow, and a 5000x1 strip keeps a height of 1 instead of 0.
    if (size.isValid() && size.width() > maxWidth)
        reader.setScaledSize(QSize(maxWidth, qMax(1, int(qint64(size.height()) * maxWidth / size.width()))));
    QImage image = reader.read();
    // The reader reports the size before rotation: a 1200x3000 photo stored sideways passes the
    // check above, comes out 3000 wide and is reduced to 1600x640 here.
    if (!image.isNull() && image.width() > maxWidth)
        image = image.scaledToWidth(maxWidth, Qt::SmoothTransformation);
    return image;
}

void NativeImagePaint::paint(QPainter* painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    // An 800x400 image in a 300x300 box is painted as 300x150 from the top left corner.
    QSizeF fitted = QSizeF(m_image.size()).scaled(QSizeF(width(), height()), Qt::KeepAspectRatio);
    const QRectF target(QPointF(0, 0), fitted);
    QPainterPath clip;
    clip.addRoundedRect(target, m_radius, m_radius);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipPath(clip);
    painter->drawImage(target, m_image);
}
