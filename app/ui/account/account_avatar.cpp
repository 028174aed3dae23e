/*
 * Loads an avatar over HTTP and paints it cropped to an ellipse that fills the item. A change of
 * controller or address goes through start(), which drops the old image and runs load() detached.
 * load() hands the address, base URL, token and TLS settings to fetch(), which follows redirects
 * itself so that the token is decided anew for each hop. The generation counter ties a load to the
 * address it was started for, so a late answer cannot replace a newer picture.
 */
#include "ui/account/account_avatar.h"

#include "core/detached.h"
#include "core/still_wanted.h"
#include "core/text.h"
#include "ui/chat/native_image.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>

#include <QCoro/QCoroSignal>

#include <stdexcept>

namespace account_avatar {

namespace {
// Qt aborts a transfer after this long without any bytes moving; it does not limit the whole
// download.
constexpr int kTransferTimeoutMs = 25000;

// Makes a left-out port comparable with a written one: https without a port and https with 443
// both give 443.
int effectivePort(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1);
}

// Other schemes are refused because QNetworkAccessManager also opens local files, which a redirect
// could otherwise point to.
bool fetchable(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}
}  // namespace

std::optional<QUrl> absoluteAddress(const QString& avatarUrl, const QUrl& baseUrl)
{
    if (avatarUrl.isEmpty())
        return std::nullopt;
    if (avatarUrl.startsWith(QLatin1String("http")))
        return QUrl(avatarUrl);
    // Trailing slashes go first, or "/api/" would not match the "/api" suffix. A base path of
    // "/api/" with avatar "u/1.png" ends as "/u/1.png" at the server root.
    QString base = baseUrl.toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.endsWith(QLatin1String("/api")))
        base.chop(4);
    return QUrl(base + (avatarUrl.startsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + avatarUrl);
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.isValid() && b.isValid() && !a.host().isEmpty() && a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && effectivePort(a) == effectivePort(b);
}

QString initial(const QString& name)
{
    return name.isEmpty() ? QStringLiteral("?") : text::firstGrapheme(name);
}

// Returns the body of a 2xx answer and throws std::runtime_error otherwise. The request is taken
// by value so that it lives in the coroutine across the awaits.
QCoro::Task<QByteArray> fetch(QNetworkAccessManager& client, FetchRequest request)
{
    const StillWanted wanted(&client);
    QUrl address = request.address;
    // Hop 0 is the original address, so kMaxRedirects redirects are followed; one more ends in the
    // throw after the loop.
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        if (!fetchable(address))
            throw std::runtime_error("avatar address refused");
        QNetworkRequest get(address);
        get.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        get.setTransferTimeout(kTransferTimeoutMs);
        if (address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0)
            get.setSslConfiguration(request.tls);
        // Decided for every hop: only the server's own origin sees the token.
        if (request.token && !request.token->isEmpty() && sameOrigin(address, request.baseUrl))
            get.setRawHeader("Authorization", "Bearer " + request.token->toUtf8());
        QNetworkReply* reply = client.get(get);
        // A finished reply does not emit the signal again, so awaiting it then would never resume.
        if (!reply->isFinished())
            co_await qCoro(reply, &QNetworkReply::finished);
        reply->deleteLater();
        if (!wanted)
            throw std::runtime_error("avatar client gone");
        // Without an HTTP answer the attribute is empty and the status 0, which the range check
        // below rejects.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status >= 300 && status < 400) {
            const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
            if (!target.isValid())
                throw std::runtime_error("avatar redirect without a target");
            // The target may be relative, so it is resolved against the current hop; the next
            // round checks its scheme and origin afresh.
            address = address.resolved(target);
            continue;
        }
        if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300)
            throw std::runtime_error("avatar not loaded");
        // Asking for one byte over the limit tells a body of exactly kMaxBytes, which passes, from
        // a longer one.
        const QByteArray bytes = reply->read(kMaxBytes + 1);
        if (bytes.size() > kMaxBytes)
            throw std::runtime_error("avatar too large");
        co_return bytes;
    }
    throw std::runtime_error("too many avatar redirects");
}

}  // namespace account_avatar

AvatarImage::AvatarImage(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

AvatarImage::~AvatarImage() = default;

void AvatarImage::setController(AppController* controller)
{
    if (controller == m_controller)
        return;
    m_controller = controller;
    emit controllerChanged();
    start();
}

void AvatarImage::setAddress(const QString& address)
{
    if (address == m_address)
        return;
    m_address = address;
    emit addressChanged();
    start();
}

void AvatarImage::start()
{
    ++m_generation;
    const StillWanted wanted(this, m_generation);
    // Must be read before the image is cleared, so that readyChanged is emitted only if a picture
    // was lost.
    const bool hadImage = ready();
    m_image = QImage();
    if (hadImage)
        emit readyChanged();
    update();
    // The setters may run in either order: the first one stops here and the second starts the
    // load.
    if (!m_controller || !m_controller->api() || m_address.isEmpty())
        return;
    runDetached(load(wanted));
}

QCoro::Task<void> AvatarImage::load(StillWanted wanted)
{
    if (!m_client) {
        m_client = new QNetworkAccessManager(this);
        m_client->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
        m_client->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    const PlatformApi* api = m_controller->api();
    // The address goes in as it stands, so it must already be absolute; one without a scheme is
    // refused by fetch().
    account_avatar::FetchRequest request{QUrl(m_address), api->baseUrl(), api->token(), api->tlsConfiguration()};
    QByteArray bytes;
    try {
        bytes = co_await account_avatar::fetch(*m_client, std::move(request));
    } catch (...) {
        co_return;   // the circle stays empty
    }
    // The item may be gone or its address changed during the await, so no member may be touched
    // before this check.
    if (!wanted)
        co_return;
    m_image = NativeImagePaint::decode(bytes, 256);
    if (!m_image.isNull())
        emit readyChanged();
    update();
}

void AvatarImage::paint(QPainter* painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
        return;
    const QRectF box(0, 0, width(), height());
    // Cover the circle: crop the longer side.
    const QSizeF source = QSizeF(m_image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
    // Centres the scaled image: 200x100 in a 50x50 box becomes 100x50 at x = 25 - 50 = -25, y = 0,
    // and the clip hides the overhang.
    const QRectF target(box.center().x() - source.width() / 2, box.center().y() - source.height() / 2,
                        source.width(), source.height());
    QPainterPath clip;
    clip.addEllipse(box);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(clip);
    painter->drawImage(target, m_image);
}
