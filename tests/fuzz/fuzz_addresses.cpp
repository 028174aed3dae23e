// Addresses made from data: the path-segment encoder, the media-address check
// and data-address decoding.
//  - A segment is one segment: only unreserved characters and escapes, never
//    "." or "..", and it decodes back to the id.
//  - An address that passes the media check is https on the server's own
//    host and port, under "/api/" once decoded, with no dot segment and no
//    token in its query.
//  - A data address decodes what was encoded into it (plain and Base64).
#include "data/api.h"
#include "fuzz_support.h"

#include <QUrlQuery>

namespace {

PlatformApi& api()
{
    fuzz::ensureApplication();
    static PlatformApi* instance = [] {
        PlatformApi::Config config;
        config.baseUrl = QStringLiteral("https://platform.example:8443");
        return new PlatformApi(config);
    }();
    return *instance;
}

void checkSegment(const QString& id)
{
    if (id.isEmpty())
        return;
    const QString segment = PlatformApi::pathSegment(id);
    fuzz::require(segment != QLatin1String(".") && segment != QLatin1String(".."), "no dot segment");
    for (QChar c : segment)
        fuzz::require(c.isLetterOrNumber() ? c.unicode() < 0x80 : QStringLiteral("-_.!~*'()%").contains(c),
                      "a segment holds only unreserved characters and escapes");
    fuzz::require(QByteArray::fromPercentEncoding(segment.toLatin1()) == id.toUtf8(),
                  "a segment decodes back to the id");
}

void checkMedia(const QString& address)
{
    const std::optional<QUrl> target = api().internalMediaUri(address);
    if (!target)
        return;
    fuzz::require(target->scheme() == QLatin1String("https"), "media over https only");
    fuzz::require(target->host() == QLatin1String("platform.example") && target->port(443) == 8443,
                  "media from the server's own origin only");
    fuzz::require(target->userInfo().isEmpty(), "no user information");
    const QString decoded = target->path(QUrl::FullyDecoded);
    fuzz::require(decoded.startsWith(QLatin1String("/api/")), "media under /api/ once decoded");
    for (const QString& segment : decoded.split(u'/'))
        fuzz::require(segment != QLatin1String(".") && segment != QLatin1String(".."), "no dot segment once decoded");
    const QUrlQuery query(*target);
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        const QString name = key.toLower();
        fuzz::require(name != QLatin1String("token") && name != QLatin1String("access_token"),
                      "no token in a media address");
    }
}

void checkData(const QByteArray& bytes)
{
    const QString plain = QStringLiteral("data:text/plain,") + QString::fromLatin1(bytes.toPercentEncoding());
    fuzz::require(PlatformApi::decodeDataUri(plain) == bytes, "a percent-encoded data address decodes back");
    const QString base64 = QStringLiteral("data:application/octet-stream;base64,") + QString::fromLatin1(bytes.toBase64());
    fuzz::require(PlatformApi::decodeDataUri(base64) == bytes, "a Base64 data address decodes back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);
    checkSegment(text);
    checkMedia(text);
    checkMedia(QStringLiteral("/api/") + text);
    (void)PlatformApi::decodeDataUri(text);
    (void)PlatformApi::decodeDataUri(QStringLiteral("data:") + text);
    checkData(bytes);
    return 0;
}
