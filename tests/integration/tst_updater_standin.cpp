// The updater against the stand-in's update host over real TLS: the feed is
// read, the installer downloaded and its digest checked, and a wrong digest,
// a host outside the update host and a redirect away from it are refused.
#include "support/await_task.h"
#include "support/fake_update_ops.h"
#include "support/fakes.h"
#include "support/standin.h"
#include "ui/shell/update_dialog.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace testsupport;

namespace {

// Each test builds its own Live, so no release or script carries over to the next. Live starts the
// server and points an UpdateService at its feed; a test then posts the release fields it needs
// before anything reads the feed. Two tests await the service's tasks directly, while the
// wrong-digest and cancel tests go through UpgradeDialog and poll the model's stage. The server's
// request log and the files on disk then show what really happened.
struct Live {
    Standin standin;
    QTemporaryDir temp;
    FakeUpdatePlatform platform;
    // Declared last so that it is destroyed first, while the platform it was built on and the
    // directory its callback reads still exist.
    std::unique_ptr<UpdateService> service;

    // On false the service is still null, so callers check the result before using it.
    bool start()
    {
        if (!standin.start())
            return false;
        UpdateServiceConfig config;
        config.feedUrl = standin.baseUrl() + QStringLiteral("/downloads/latest.json");
        config.tls = Standin::trustedTls();
        config.signer = QStringLiteral("tessaly");
        // Lower than the 2.6.0 the tests expect from the feed, so a check finds an update.
        config.buildVersion = QStringLiteral("2.5.2");
        // Captures this, so a Live has to stay where it is once started.
        config.localAppData = [this] { return temp.path(); };
        service = std::make_unique<UpdateService>(platform, config);
        return true;
    }
    void release(const QJsonObject& fields)
    {
        standin.control("POST", QStringLiteral("/_standin/world"), QJsonObject{{"release", fields}});
    }
};

// The update dialog's state over the live service, its log lines kept.
struct UpgradeDialog {
    FakeClock clock;
    QStringList logged;
    UpdateDialogs dialogs;
    // Built from dialogs, which in turn logs into logged; the member order keeps both alive for as
    // long as they are used.
    UpdateDialogModel model;
    // Constructing it is enough to bring the model to the available stage, so the release must be
    // set beforehand.
    explicit UpgradeDialog(UpdateService& service)
        : dialogs(service, clock, [this](const QString& line) { logged << line; }), model(dialogs, std::nullopt)
    {
    }
};

}  // namespace

class TestUpdaterStandin : public QObject {
    Q_OBJECT
private slots:
    void checksDownloadsAndDigests()
    {
        Live live;
        QVERIFY2(live.start(), qPrintable(live.standin.error()));
        // 262144 bytes in chunks of 8192 make 32 chunks, which leaves room for several progress
        // reports.
        live.release({{"chunk_size", 8192}});
        const UpdateCheckResult result = awaitTask(live.service->checkDetailed());
        QCOMPARE(int(result.status), int(UpdateCheckStatus::available));
        QVERIFY(result.info);
        QCOMPARE(result.info->version, QString("2.6.0"));
        QCOMPARE(result.info->size, 262144);
        QCOMPARE(result.info->notes, QString("更快的启动\n修复若干问题"));

        QList<std::optional<double>> progress;
        const QString file = awaitTask(live.service->download(
            *result.info, nullptr, [&](std::optional<double> p) { progress << p; }));
        QCOMPARE(QFileInfo(file).size(), 262144);
        QCOMPARE(QFileInfo(file).fileName(), QString("TessalyAi-2.6.0-windows-x64-setup.exe"));
        // Hashes the file on disk and compares it with the digest the feed announced.
        QCOMPARE(awaitTask(live.service->sha256Of(file)), result.info->sha256);
        QVERIFY(progress.size() >= 2);
        QCOMPARE(progress.last(), std::optional<double>(1.0));

        // Neither request carries a token.
        const QJsonArray log = live.standin.requestLog();
        // One request for the feed and one for the installer; the control post made by release()
        // is not counted.
        QCOMPARE(log.size(), 2);
        for (const QJsonValue& entry : log)
            QVERIFY(!entry.toObject().value("headers").toObject().contains("authorization"));
    }

    void aWrongDigestIsRefusedAndTheInstallerDeleted()
    {
        Live live;
        QVERIFY2(live.start(), qPrintable(live.standin.error()));
        // 64 characters is the length of a SHA-256 in hex, so the release is still offered and the
        // mismatch shows only after the download.
        live.release({{"sha256", QString(64, u'0')}});
        UpgradeDialog dialog(*live.service);
        UpdateDialogModel& model = dialog.model;
        const QStringList& logged = dialog.logged;
        QTRY_COMPARE_WITH_TIMEOUT(model.stage(), UpdateDialogModel::Stage::available, 15000);
        model.upgrade();
        QTRY_COMPARE_WITH_TIMEOUT(model.stage(), UpdateDialogModel::Stage::error, 15000);
        QCOMPARE(model.message(), QString("安装包校验失败，请稍后重试"));
        QCOMPARE(logged, QStringList{"update failed: 安装包校验失败，请稍后重试"});
        QVERIFY(!QFile::exists(live.service->dir() + "/TessalyAi-2.6.0-windows-x64-setup.exe"));
        // The fake platform recorded nothing, so the refused installer was never launched.
        QVERIFY(live.platform.runs.isEmpty());
        QVERIFY(live.platform.scripts.isEmpty());
    }

    // A cancel takes effect at once while the installer stalls, before the
    // first byte of its answer (far inside the head's 20 s limit) as between
    // two chunks: the button is off from the press, and the release is shown
    // again with "下载已取消"; the partial file is gone.
    void aCancelStopsAStalledDownloadAtOnce_data()
    {
        QTest::addColumn<bool>("beforeTheHead");
        QTest::newRow("before the head") << true;
        QTest::newRow("between two chunks") << false;
    }
    void aCancelStopsAStalledDownloadAtOnce()
    {
        QFETCH(bool, beforeTheHead);
        Live live;
        QVERIFY2(live.start(), qPrintable(live.standin.error()));
        // The 60 s pause outlasts every wait below, so the download cannot finish by itself and
        // hide a cancel that does nothing.
        live.release({{"chunk_size", 8192}, {"chunk_delay_ms", 60000}});
        if (beforeTheHead)
            live.standin.script("GET", "/downloads/TessalyAi-*", {QJsonObject{{"pass", true}, {"delay_head_ms", 60000}}});
        UpgradeDialog dialog(*live.service);
        UpdateDialogModel& model = dialog.model;
        const QStringList& logged = dialog.logged;
        QTRY_COMPARE_WITH_TIMEOUT(model.stage(), UpdateDialogModel::Stage::available, 15000);
        model.upgrade();
        // Each row needs its own sign that the stall has begun: the request reaching the server
        // when no answer comes, or progress above zero once the first chunk, 8192 of 262144 bytes,
        // has arrived.
        if (beforeTheHead)
            QTRY_COMPARE_WITH_TIMEOUT(live.standin.requestsTo("GET", "/downloads/TessalyAi-2.6.0-windows-x64-setup.exe").size(), 1, 15000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(model.progressValue() > 0.0, 15000);
        // Attached only now, so earlier progress signals don't count towards the single change
        // expected from the cancel.
        QSignalSpy changed(&model, &UpdateDialogModel::changed);
        QElapsedTimer taken;
        taken.start();
        model.cancelDownload();
        QCOMPARE(changed.count(), 1);
        QVERIFY(model.cancelled());
        // No event loop has run since the press, so the model is still downloading with the cancel
        // flagged; the wait below lets it finish.
        QCOMPARE(model.stage(), UpdateDialogModel::Stage::downloading);
        QTRY_COMPARE_WITH_TIMEOUT(model.stage(), UpdateDialogModel::Stage::available, 3000);
        QVERIFY2(taken.elapsed() < 1000, qPrintable(QString::number(taken.elapsed())));
        QCOMPARE(model.message(), QString("下载已取消"));
        QVERIFY(!model.cancelled());
        // Unlike a wrong digest, a cancel is not logged as a failed update.
        QVERIFY(logged.isEmpty());
        QVERIFY(!QFile::exists(live.service->dir() + "/TessalyAi-2.6.0-windows-x64-setup.exe"));
    }

    void addressesOffTheUpdateHostAreRefused()
    {
        Live live;
        QVERIFY2(live.start(), qPrintable(live.standin.error()));
        // "localhost" reaches the same server but is not the update host.
        const QString elsewhere = QStringLiteral("https://localhost:%1/downloads/x.exe").arg(live.standin.port());
        live.release({{"url", elsewhere}});
        // A check reports the refusal in its result, whereas the download below throws.
        QCOMPARE(awaitTask(live.service->checkDetailed()).message, QString::fromUtf16(updater::kUntrusted));

        // Drops the foreign address, so the next check yields a release that can be downloaded.
        live.standin.reset();

        const UpdateCheckResult fresh = awaitTask(live.service->checkDetailed());
        QVERIFY(fresh.info);
        // The feed's own address is acceptable this time; only the server's answer points
        // elsewhere.
        live.standin.script("GET", "/downloads/TessalyAi-*", {QJsonObject{{"redirect", elsewhere}}});
        QString failure;
        try {
            awaitTask(live.service->download(*fresh.info, nullptr, [](std::optional<double>) {}));
        } catch (const UpdateError& e) {
            // If nothing is thrown, failure stays empty and the comparison below fails.
            failure = e.message();
        }
        QCOMPARE(failure, QString("下载失败：HTTP 302"));
        // The other address leads to this same server, so a followed redirect would appear in its
        // log.
        QVERIFY(live.standin.requestsTo("GET", "/downloads/x.exe").isEmpty());
    }
};

QTEST_MAIN(TestUpdaterStandin)
#include "tst_updater_standin.moc"
