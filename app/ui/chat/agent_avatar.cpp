/*
 * Loads an agent's uploaded picture through the API client and paints it as a circle. The setters
 * for the client and the address call load(), which starts fetch() as a detached coroutine;
 * fetch() stores the decoded image and asks for a repaint, and paint() draws the image held at
 * that moment. A generation counter ties each answer to the load that asked for it.
 */
#include "ui/chat/agent_avatar.h"

#include "core/app_log.h"
#include "core/detached.h"
#include "core/still_wanted.h"
#include "ui/chat/native_image.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// Two addresses are the same when both are unset or both are the same text.
bool sameAddress(const QVariant& a, const QVariant& b)
{
    const bool aSet = !a.isNull() && a.isValid();
    const bool bSet = !b.isNull() && b.isValid();
    if (aSet != bSet)
        return false;
    return !aSet || a.toString() == b.toString();
}

}  // namespace

AgentAvatarPaint::AgentAvatarPaint(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

bool AgentAvatarPaint::uploaded(const QVariant& iconUrl)
{
    return !iconUrl.isNull() && iconUrl.toString().contains(QLatin1String("/avatar"));
}

void AgentAvatarPaint::setApi(PlatformApi* api)
{
    if (api == m_api)
        return;
    m_api = api;
    emit apiChanged();
    // The first load waits for the client; a later client changes nothing.
    if (isComponentComplete() && !m_started)
        load();
}

void AgentAvatarPaint::setAgentId(const QString& agentId)
{
    if (agentId == m_agentId)
        return;
    m_agentId = agentId;
    emit agentIdChanged();
}

void AgentAvatarPaint::setIconUrl(const QVariant& iconUrl)
{
    // Kept as text, so a URL value and a string with the same characters compare equal and cause
    // no second load.
    const QVariant next = iconUrl.isNull() || !iconUrl.isValid() ? QVariant() : QVariant(iconUrl.toString());
    if (sameAddress(next, m_iconUrl))
        return;
    m_iconUrl = next;
    emit iconUrlChanged();
    if (isComponentComplete())
        load();
}

void AgentAvatarPaint::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    // The setters hold back until here because QML assigns properties one by one, and an earlier
    // load could pair an address with a missing id.
    load();
}

void AgentAvatarPaint::load()
{
    ++m_generation;
    // Taken after the increment, so it belongs to this load and no longer matches the earlier
    // ones.
    const StillWanted wanted(this, m_generation);
    if (!uploaded(m_iconUrl)) {
        m_started = true;
        if (!m_picture.isNull()) {
            m_picture = QImage();
            emit pictureChanged();
            update();
        }
        return;
    }
    if (!m_api || m_agentId.isEmpty())
        return;
    m_started = true;
    ++m_requests;
    // The loads property shares this signal with hasPicture, so it fires before any picture has
    // changed.
    emit pictureChanged();
    // The id is one encoded path segment, like every agent path.
    runDetached(fetch(wanted, PlatformApi::agentPath(m_agentId, QStringLiteral("/avatar"))));
}

QCoro::Task<void> AgentAvatarPaint::fetch(StillWanted wanted, QString path)
{
    QPointer<PlatformApi> api = m_api;
    QByteArray bytes;
    try {
        bytes = co_await api->requestBytes(path);
    } catch (...) {
        AppLog::ignored("loading an assistant avatar");
        co_return;   // silent: the view keeps what it showed
    }
    // During the request the item may have gone or a newer load begun, so no member is touched
    // before this test.
    if (!wanted)
        co_return;
    const QImage picture = NativeImagePaint::decode(bytes, 512);
    if (picture.isNull())
        co_return;
    m_picture = picture;
    emit pictureChanged();
    update();
}

void AgentAvatarPaint::paint(QPainter* painter)
{
    if (m_picture.isNull() || width() <= 0 || height() <= 0)
        return;
    const qreal side = qMin(width(), height());
    const QRectF circle((width() - side) / 2, (height() - side) / 2, side, side);
    // Fill the circle: the picture's centre square, scaled.
    const int crop = qMin(m_picture.width(), m_picture.height());
    // A 300 by 200 picture gives crop 200 and the source (50, 0, 200, 200): the sides are cut off,
    // not squeezed.
    const QRect source((m_picture.width() - crop) / 2, (m_picture.height() - crop) / 2, crop, crop);
    QPainterPath clip;
    clip.addEllipse(circle);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(clip);
    painter->drawImage(circle, m_picture, source);
}
