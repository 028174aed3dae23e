// NativeImage's decoding (width cap, allocation limit, bytes that are no
// image) and its fetch rules: only fetchable addresses, one fetch per
// address, a new one for a new address or a retry.
#include "data/api.h"
#include "support/images.h"
#include "ui/chat/native_image.h"

#include <QBuffer>
#include <QImage>
#include <QNetworkReply>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {

QByteArray png(QSize size)
{
    return testsupport::solidPng(size, Qt::darkCyan);
}

QString dataAddress(const QByteArray& bytes)
{
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

}  // namespace

class TestNativeImage : public QObject {
    Q_OBJECT
private slots:
    void decode()
    {
        QCOMPARE(NativeImagePaint::decode(png(QSize(320, 200))).size(), QSize(320, 200));
        // Wider than 1600: scaled down with its aspect.
        QCOMPARE(NativeImagePaint::decode(png(QSize(3200, 1000))).size(), QSize(1600, 500));
        // Not an image.
        QVERIFY(NativeImagePaint::decode("<html>no image</html>").isNull());
        // Beyond the allocation limit: refused rather than allocated.
        QVERIFY(NativeImagePaint::decode(png(QSize(1200, 1200)), 1600, 1).isNull());
    }

    void fetchRules()
    {
        PlatformApi::Config config;
        config.baseUrl = "https://127.0.0.1:1";   // nothing listens: a real request would fail
        PlatformApi api(config);
        NativeImagePaint image;
        image.setApi(&api);

        // An address that may not be fetched fails at once, without a fetch.
        image.setUrl("https://images.example.net/a.png");
        QCOMPARE(image.status(), NativeImagePaint::Failed);
        QCOMPARE(image.fetches(), 0);

        const QString first = dataAddress(png(QSize(40, 20)));
        image.setUrl(first);
        QTRY_COMPARE(image.status(), NativeImagePaint::Ready);
        QCOMPARE(image.imageSize(), QSize(40, 20));
        QCOMPARE(image.fetches(), 1);
        image.setUrl(first);   // the same address keeps its fetch
        QCOMPARE(image.fetches(), 1);

        image.setUrl(dataAddress(png(QSize(10, 10))));
        QTRY_COMPARE(image.status(), NativeImagePaint::Ready);
        QCOMPARE(image.fetches(), 2);
        QCOMPARE(image.imageSize(), QSize(10, 10));

        // Bytes that are no image.
        image.setUrl(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(QByteArray("nope").toBase64()));
        QTRY_COMPARE(image.status(), NativeImagePaint::Unsupported);

        // A failing server fetch, then a retry starts a new one.
        image.setUrl("https://127.0.0.1:1/api/media/x.png");
        QTRY_COMPARE_WITH_TIMEOUT(image.status(), NativeImagePaint::Failed, 15000);
        const int before = image.fetches();
        image.retry();
        QCOMPARE(image.fetches(), before + 1);
        QCOMPARE(image.status(), NativeImagePaint::Loading);
    }

    // A server that accepts and then says nothing: the fetch waits. When the
    // item goes, its fetch ends with it and the request is released, long
    // before the time limit of the answer.
    void destroyedItemReleasesItsWaitingFetch()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        PlatformApi::Config config;
        config.baseUrl = QStringLiteral("https://127.0.0.1:%1").arg(silent.serverPort());
        config.timing.mediaHead = std::chrono::minutes(5);
        PlatformApi api(config);
        auto image = std::make_unique<NativeImagePaint>();
        image->setApi(&api);
        image->setUrl(config.baseUrl + QStringLiteral("/api/media/x.png"));
        QCOMPARE(image->status(), NativeImagePaint::Loading);
        QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 5000);
        QCOMPARE(api.findChildren<QNetworkReply*>().size(), 1);

        image.reset();
        QTRY_VERIFY_WITH_TIMEOUT(api.findChildren<QNetworkReply*>().isEmpty(), 3000);
    }
};

QTEST_MAIN(TestNativeImage)
#include "tst_native_image.moc"
