// The updater against a scripted HTTP transport: the feed's reading and
// trust rules, the version comparison, the download's limits, cancel and
// stalls, the digest, the signature test and the hand-over script.
#include "data/stream_stop.h"
#include "state/updater.h"
#include "platform/update_platform.h"
#include "support/await_task.h"
#include "support/fake_update_ops.h"
#include "support/fakes.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace testsupport;

namespace {

// A reply the test feeds by hand: head, chunks, end.
class ScriptedReply : public QNetworkReply {
    Q_OBJECT
public:
    // Unbuffered mode makes each read go straight to readData(), so m_data is the single place
    // where unread bytes wait. The reply is open from the start, since a QIODevice refuses reads
    // before that.
    ScriptedReply(const QNetworkRequest& request, QObject* parent) : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::GetOperation);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // Set on every abort() call, even after the end, so a test can tell an aborted request from
    // one that ran out.
    bool aborted = false;

    // Status and headers are all in place before metaDataChanged is emitted, because a connected
    // slot reads them inside the signal.
    void head(int status, const QList<QPair<QByteArray, QByteArray>>& headers = {})
    {
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
        for (const auto& [name, value] : headers) {
            setRawHeader(name, value);
            // Makes the length available as the parsed header as well as the raw one, whichever
            // the reader asks for. Leaving the header out is how a test plays a host that
            // announces no total.
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                setHeader(QNetworkRequest::ContentLengthHeader, value.toLongLong());
        }
        emit metaDataChanged();
    }
    // The bytes are stored before the signal, as a directly connected reader takes them during the
    // emit. Nothing is joined: two calls give two readyRead signals.
    void chunk(const QByteArray& data)
    {
        m_data += data;
        emit readyRead();
    }
    // The error and the finished mark are set first, so slots on finished() already see both.
    // errorOccurred is not emitted; a failure shows through error() at the end.
    void end(NetworkError error = NoError)
    {
        if (error != NoError)
            setError(error, QStringLiteral("scripted failure"));
        setFinished(true);
        emit finished();
    }
    // A complete reply in one go with a truthful length. An empty body emits no readyRead, just
    // the head and the end.
    void answer(int status, const QByteArray& body)
    {
        head(status, {{"Content-Length", QByteArray::number(body.size())}});
        if (!body.isEmpty())
            chunk(body);
        end();
    }

    // The base class counts only its own buffer, so the bytes waiting in m_data have to be added.
    qint64 bytesAvailable() const override { return m_data.size() + QNetworkReply::bytesAvailable(); }
    bool isSequential() const override { return true; }
    // Ends the reply inside the call, finished() included, so whoever waits for it is told before
    // abort() returns. The isFinished() test keeps finished() from being emitted twice.
    void abort() override
    {
        aborted = true;
        if (!isFinished())
            end(OperationCanceledError);
    }

protected:
    // Hands out the oldest bytes and drops them: with "abcd" waiting and max 3 it gives "abc" and
    // keeps "d". With nothing waiting it returns 0, meaning no data yet, and not -1, which would
    // mean the end.
    qint64 readData(char* out, qint64 max) override
    {
        const qint64 n = qMin<qint64>(max, m_data.size());
        memcpy(out, m_data.constData(), size_t(n));
        m_data.remove(0, n);
        return n;
    }

private:
    QByteArray m_data;
};

// The update host as the test scripts it: every request is recorded and
// handed to `onRequest` from the event loop.
struct ScriptedHost {
    // Values copied when the request is made, so they can be checked after the reply is gone.
    struct Seen {
        QUrl url;
        QByteArray authorization;
        QNetworkProxy::ProxyType proxy;
        QNetworkRequest::RedirectPolicy redirects;
    };
    QList<Seen> seen;
    // The service may delete a reply when it is done with it, so these pointers can turn null.
    // Tests accept null or aborted as the sign of an ended request.
    QList<QPointer<ScriptedReply>> replies;
    // Left empty, or set to a function that does nothing, it makes a host that never answers.
    std::function<void(ScriptedReply*)> onRequest;
};

class ScriptedNetwork : public QNetworkAccessManager {
public:
    // Only refers to the host, so every manager the service asks for writes to the same record.
    explicit ScriptedNetwork(ScriptedHost& host) : m_host(host) {}

protected:
    QNetworkReply* createRequest(Operation, const QNetworkRequest& request, QIODevice*) override
    {
        auto* reply = new ScriptedReply(request, this);
        m_host.seen << ScriptedHost::Seen{
            request.url(), request.rawHeader("Authorization"), proxy().type(),
            QNetworkRequest::RedirectPolicy(request.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt())};
        m_host.replies << reply;
        QPointer<ScriptedReply> alive(reply);
        ScriptedHost* host = &m_host;
        // The answer waits for the event loop so that the caller has the reply and its connections
        // before the first signal. With the reply as context the timer is dropped if the reply is
        // deleted earlier.
        QTimer::singleShot(0, reply, [alive, host] {
            if (alive && host->onRequest)
                host->onRequest(alive);
        });
        return reply;
    }

private:
    ScriptedHost& m_host;
};

// The host of this address is the one installers are held to; kInstallerUrl lies on it under
// another path.
const QString kFeed = QStringLiteral("https://updates.example/downloads/latest.json");
const QString kInstallerUrl = QStringLiteral("https://updates.example/files/setup.exe");

// Starts from a feed that passes every rule, so a row that overrides one key tests that key's rule
// alone.
QByteArray feedJson(const QJsonObject& overrides = {})
{
    QJsonObject feed{{"version", "2.6.0"},
                     {"url", kInstallerUrl},
                     {"sha256", QString(64, u'b')},
                     {"notes", "x"},
                     {"size", 4}};
    // insert() replaces an existing key: {"version", "2.5.2"} changes the version and keeps the
    // other four fields valid.
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        feed.insert(it.key(), it.value());
    return QJsonDocument(feed).toJson(QJsonDocument::Compact);
}

// Skips the feed and gives a release straight to download(). Size 0 means that none was announced,
// which turns the size rule off. The digest is only well formed: the test bodies do not hash to
// it, as download() leaves that comparison to its caller.
UpdateInfo release(qint64 size = 0)
{
    UpdateInfo info;
    info.version = QStringLiteral("2.6.0");
    info.url = kInstallerUrl;
    info.sha256 = QString(64, u'b');
    info.size = size;
    return info;
}

// A service over the scripted host with short limits, its folders in a temporary directory.
struct Rig {
    // Declared first and so destroyed last, after the service that writes into the folder.
    QTemporaryDir temp;
    ScriptedHost host;
    FakeUpdatePlatform platform;
    std::unique_ptr<UpdateService> service;
    QString localAppData;

    Rig()
    {
        localAppData = temp.path() + QStringLiteral("/local");
        UpdateServiceConfig config;
        config.feedUrl = kFeed;
        config.signer = QStringLiteral("Tessaly Signing");
        // Older than the feed's 2.6.0, so the default feed counts as an available release.
        config.buildVersion = QStringLiteral("2.5.2");
        // These limits run in real time. They are short enough for a test to wait them out, yet
        // far above the 10 to 100 ms timers of the scripts, so a scripted pause does not trip
        // them.
        config.timing.check = std::chrono::milliseconds(1500);
        config.timing.downloadHead = std::chrono::milliseconds(1500);
        config.timing.downloadGap = std::chrono::milliseconds(800);
        config.network = [this] { return new ScriptedNetwork(host); };
        // Read through a function instead of copied, which lets updateFolder() change the path
        // after the service exists. Both lambdas capture this, so a Rig has to stay where it was
        // built.
        config.localAppData = [this] { return localAppData; };
        config.tempDir = temp.path() + QStringLiteral("/tmp");
        service = std::make_unique<UpdateService>(platform, config);
    }
    // Puts the expected path together without asking the service, so it creates no folder. A test
    // that needs the folder beforehand has to make it.
    QString target() const
    {
        return localAppData + QStringLiteral("/TessalyAi/updates/") + updater::installerFileName("2.6.0");
    }
    UpdateCheckResult check() { return awaitTask(service->checkDetailed()); }
};

// After a run one of file and failure is filled and the other stays empty; progress keeps the
// reports that came before either end.
struct DownloadRun {
    QString file;
    QString failure;
    QList<std::optional<double>> progress;
};

// Turns an UpdateError into text so that tests can compare it. Any other kind of exception passes
// through and fails the test. The null argument means that there is no stop to ask for.
DownloadRun runDownload(Rig& rig, const UpdateInfo& info)
{
    DownloadRun run;
    try {
        run.file = awaitTask(rig.service->download(
            info, nullptr, [&run](std::optional<double> p) { run.progress << p; }));
    } catch (const UpdateError& e) {
        run.failure = e.message();
    }
    return run;
}

}  // namespace

// Each test has its own Rig with its own host, folder and service, so no request or file carries
// over to the next.
class TestUpdater : public QObject {
    Q_OBJECT
private slots:
    void comparesVersions_data()
    {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<bool>("newer");
        // Parts are compared as numbers: 10 is greater than 2, although "2.5.10" sorts before
        // "2.5.2" as text.
        QTest::newRow("later patch") << "2.5.10" << true;
        QTest::newRow("same") << "2.5.2" << false;
        QTest::newRow("trailing zero") << "2.5.2.0" << false;
        QTest::newRow("suffix ignored") << "2.5.2-beta" << false;
        QTest::newRow("later major") << "3" << true;
        QTest::newRow("earlier") << "2.5.1" << false;
        // The runs of digits are 2 and 6; 2 equals 2 and 6 is greater than 5, so it is newer
        // despite the letter in front.
        QTest::newRow("prefix ignored") << "v2.6" << true;
        QTest::newRow("no digits") << "latest" << false;
        // Twenty nines do not fit in 64 bits. The run is read as 0, the version becomes 0.9, and
        // that is older than 2.5.2.
        QTest::newRow("run beyond 64 bits counts as 0") << "99999999999999999999.9" << false;
    }
    void comparesVersions()
    {
        QFETCH(QString, remote);
        QFETCH(bool, newer);
        QCOMPARE(updater::isNewerVersion(remote, "2.5.2"), newer);
    }

    // fromJson() only reads and tidies: it trims, lowers the digest and joins a list of notes by
    // line breaks. It does not judge, so the address "u" and a six-digit digest get through here;
    // the check applies those rules afterwards.
    void readsTheFeed()
    {
        const UpdateInfo info = UpdateInfo::fromJson(QJsonDocument::fromJson(
            "{\"version\": \" 2.6.0 \", \"url\": \" https://updates.example/a.exe\\n\", \"sha256\": \"ABCDEF\","
            " \"notes\": [\"一\", 2, \"三\"], \"size\": \"1048576\", \"mandatory\": true}").object());
        QCOMPARE(info.version, QString("2.6.0"));
        QCOMPARE(info.url, QString("https://updates.example/a.exe"));
        QCOMPARE(info.sha256, QString("abcdef"));
        QCOMPARE(info.notes, QString("一\n2\n三"));
        QCOMPARE(info.size, 1048576);
        QVERIFY(info.mandatory);

        // Only the literal true is mandatory; a number is a version.
        const UpdateInfo loose = UpdateInfo::fromJson(
            QJsonObject{{"version", 3}, {"url", "u"}, {"sha256", "s"}, {"mandatory", "true"}});
        QCOMPARE(loose.version, QString("3"));
        QVERIFY(!loose.mandatory);
        QCOMPARE(loose.notes, QString());

        for (const char* missing : {"version", "url", "sha256"}) {
            QJsonObject o{{"version", "1"}, {"url", "u"}, {"sha256", "s"}};
            // A blank value is treated like a missing one, because it is empty after trimming.
            o.insert(missing, "  ");
            try {
                UpdateInfo::fromJson(o);
                QFAIL(missing);
            } catch (const UpdateError& e) {
                QCOMPARE(e.message(), QString::fromUtf16(updater::kFeedIncomplete));
            }
        }
    }

    // A size that cannot be used as a whole number becomes 0, "not announced", and does not make
    // the feed fail.
    void readsTheSize_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<qint64>("size");
        QTest::newRow("number") << QJsonValue(2048) << qint64(2048);
        QTest::newRow("text") << QJsonValue("2048") << qint64(2048);
        // Not rounded to 1 or 2: a wrong size would later reject a good download, while 0 only
        // leaves the size unchecked.
        QTest::newRow("fraction") << QJsonValue(1.5) << qint64(0);
        QTest::newRow("word") << QJsonValue("big") << qint64(0);
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << qint64(0);
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << qint64(0);
    }
    void readsTheSize()
    {
        QFETCH(QJsonValue, value);
        QFETCH(qint64, size);
        QJsonObject o{{"version", "1"}, {"url", "u"}, {"sha256", "s"}};
        // Undefined stands for an absent key, so nothing is inserted.
        if (!value.isUndefined())
            o.insert("size", value);
        QCOMPARE(UpdateInfo::fromJson(o).size, size);
    }

    // Three kinds of failure differ in their message: an answer that is no JSON object, an object
    // that cannot be read, and a readable feed that breaks a trust or format rule.
    void checkResults_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("message");
        const int ok = int(UpdateCheckStatus::available);
        const int err = int(UpdateCheckStatus::error);
        const auto text = [](const char16_t* t) { return QString::fromUtf16(t); };
        QTest::newRow("available") << 200 << feedJson() << ok << "";
        // Blank characters ahead of the brace are allowed, so the test for an object must skip
        // them first.
        QTest::newRow("blank before the object") << 200 << QByteArray("\r\n  ") + feedJson() << ok << "";
        QTest::newRow("upper-case digest") << 200 << feedJson({{"sha256", QString(64, u'B')}}) << ok << "";
        QTest::newRow("same version") << 200 << feedJson({{"version", "2.5.2"}})
                                      << int(UpdateCheckStatus::upToDate) << "";
        QTest::newRow("status") << 404 << feedJson() << err << "更新服务返回 HTTP 404";
        // Valid JSON, but not an object, so it gets the same message as an HTML page.
        QTest::newRow("array") << 200 << QByteArray("[1]") << err << text(updater::kCheckInvalid);
        QTest::newRow("html") << 200 << QByteArray("<html>") << err << text(updater::kCheckInvalid);
        // It begins like an object, so it passes that first test and fails in the parser with the
        // other message.
        QTest::newRow("broken json") << 200 << QByteArray("{\"version\":") << err << text(updater::kCheckFailed);
        // The byte 0xFF cannot occur in UTF-8, so the text is refused instead of being read with a
        // replacement character.
        QTest::newRow("invalid utf-8") << 200 << QByteArray("{\"notes\":\"\xff\"}") << err
                                       << text(updater::kCheckFailed);
        // fromJson() reports an incomplete feed in its own words; the check shows its general
        // failure text instead.
        QTest::newRow("missing digest") << 200 << feedJson({{"sha256", QJsonValue::Null}}) << err
                                        << text(updater::kCheckFailed);
        QTest::newRow("http installer") << 200 << feedJson({{"url", "http://updates.example/a.exe"}}) << err
                                        << text(updater::kUntrusted);
        // The name begins with the right host, so comparing only the beginning would accept it.
        // The whole host has to match.
        QTest::newRow("other host") << 200 << feedJson({{"url", "https://updates.example.evil/a.exe"}}) << err
                                    << text(updater::kUntrusted);
        // Only the scheme and the host name are bound; another port on the same host is accepted.
        QTest::newRow("port and path are free")
            << 200 << feedJson({{"url", "https://updates.example:8443/x/y.exe"}}) << ok << "";
        // One digit short of the 64 that a SHA-256 has in hex.
        QTest::newRow("short digest") << 200 << feedJson({{"sha256", QString(63, u'a')}}) << err
                                      << text(updater::kBadDigestFormat);
        // The right length, but g is the first letter outside hex, so length alone is not enough.
        QTest::newRow("digest not hex") << 200 << feedJson({{"sha256", QString(64, u'g')}}) << err
                                        << text(updater::kBadDigestFormat);
    }
    void checkResults()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, outcome);
        QFETCH(QString, message);
        Rig rig;
        // The lambda refers to status and body in this function, which is fine because check()
        // returns only when the answer is complete.
        rig.host.onRequest = [&](ScriptedReply* r) { r->answer(status, body); };
        const UpdateCheckResult result = rig.check();
        QCOMPARE(int(result.status), outcome);
        QCOMPARE(result.message, message);
        QCOMPARE(result.info.has_value(), outcome == int(UpdateCheckStatus::available));
        // Holds for the upper-case row too: the digest is stored in lower case, ready for
        // comparing with a computed one.
        if (result.info)
            QCOMPARE(result.info->sha256, QString(64, u'b'));
        // One direct request to the feed, without the token.
        QCOMPARE(rig.host.seen.size(), 1);
        QCOMPARE(rig.host.seen.first().url, QUrl(kFeed));
        QVERIFY(rig.host.seen.first().authorization.isEmpty());
        QCOMPARE(rig.host.seen.first().proxy, QNetworkProxy::NoProxy);
        QCOMPARE(rig.host.seen.first().redirects, QNetworkRequest::ManualRedirectPolicy);
    }

    void checkFailsOnTimeOutAndTransport()
    {
        // The head in time, the body not: the whole answer has one limit.
        Rig slow;
        slow.host.onRequest = [](ScriptedReply* r) {
            r->head(200);
            r->chunk("{");
        };
        // A head and one byte do not extend the limit. After 1500 ms the check ends, although the
        // reply itself never finished.
        QCOMPARE(slow.check().message, QString::fromUtf16(updater::kCheckTimeout));

        Rig broken;
        broken.host.onRequest = [](ScriptedReply* r) { r->end(QNetworkReply::SslHandshakeFailedError); };
        QCOMPARE(broken.check().message, QString::fromUtf16(updater::kCheckFailed));
    }

    void downloadsWithProgress()
    {
        Rig rig;
        rig.host.onRequest = [](ScriptedReply* r) {
            r->head(200, {{"Content-Length", "8"}});
            r->chunk("abcd");
            // The pause gives the download a turn between the chunks, so that there are two
            // separate reports. The reply is the timer's context, which drops the second chunk if
            // the reply is deleted.
            QTimer::singleShot(20, r, [r] {
                r->chunk("efgh");
                r->end();
            });
        };
        const DownloadRun run = runDownload(rig, release(8));
        QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
        QCOMPARE(run.file, rig.target());
        QFile file(run.file);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("abcdefgh"));
        // 4 of 8 bytes give 0.5 and 8 of 8 give 1.0; the last 1.0 is the report made at the end.
        QCOMPARE(run.progress, (QList<std::optional<double>>{0.5, 1.0, 1.0}));
        QCOMPARE(awaitTask(rig.service->sha256Of(run.file)),
                 QString::fromLatin1(QCryptographicHash::hash("abcdefgh", QCryptographicHash::Sha256).toHex()));
    }

    // Neither the head nor the release gives a total, so no fraction can be computed. Each chunk
    // reports std::nullopt, and the end still reports 1.0 so that a bar can fill.
    void progressWithoutAnyTotalIsUnknownUntilTheEnd()
    {
        Rig rig;
        rig.host.onRequest = [](ScriptedReply* r) {
            r->head(200);
            r->chunk("abc");
            QTimer::singleShot(10, r, [r] {
                r->chunk("def");
                r->end();
            });
        };
        const DownloadRun run = runDownload(rig, release(0));
        QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
        QCOMPARE(run.progress, (QList<std::optional<double>>{std::nullopt, std::nullopt, 1.0}));
    }

    void downloadEndsAtTheFirstByteBeyondTheFeedsSize()
    {
        // The host sends more than the feed announced and keeps the
        // connection open: the download stops at once, not at the end.
        Rig rig;
        rig.host.onRequest = [](ScriptedReply* r) {
            r->head(200, {{"Content-Length", "4"}});
            r->chunk("abc");
            // "abc" is within the 4 bytes, then "defgh" brings the total to 8. As end() is never
            // called, a download that tested the size only at the end would run into the gap limit
            // and give the time-out message instead.
            QTimer::singleShot(10, r, [r] { r->chunk("defgh"); });
        };
        const DownloadRun run = runDownload(rig, release(4));
        QCOMPARE(run.failure, QString::fromUtf16(updater::kSizeMismatch));
        QVERIFY(!QFile::exists(rig.target()));
        for (const std::optional<double>& p : run.progress)
            QVERIFY(p && *p <= 1.0);

        // A shorter file than announced fails after the end.
        Rig shortRig;
        // Three bytes of four may still be followed by more, so too short a file can only be
        // recognised once the reply has finished.
        shortRig.host.onRequest = [](ScriptedReply* r) { r->answer(200, "abc"); };
        QCOMPARE(runDownload(shortRig, release(4)).failure, QString::fromUtf16(updater::kSizeMismatch));
        QVERIFY(!QFile::exists(shortRig.target()));
    }

    // 4 bytes against a declared 2 would be 2.0, so the report is capped at 1.0. The download
    // still succeeds: only the feed's size is a limit, not the length in the head.
    void progressNeverExceedsOne()
    {
        // A declared length below what arrives (and no size in the feed).
        Rig rig;
        rig.host.onRequest = [](ScriptedReply* r) {
            r->head(200, {{"Content-Length", "2"}});
            r->chunk("abcd");
            r->end();
        };
        const DownloadRun run = runDownload(rig, release(0));
        QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
        for (const std::optional<double>& p : run.progress)
            QVERIFY(p && *p <= 1.0);
    }

    void downloadFailures_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("requests");
        const QString untrusted = QString::fromUtf16(updater::kUntrusted);
        // No request may be made for a refused address, hence 0 in the last column. download()
        // applies the rule itself, even though a check does so too.
        QTest::newRow("http") << "http://updates.example/a.exe" << 200 << untrusted << 0;
        QTest::newRow("other host") << "https://mirror.example/a.exe" << 200 << untrusted << 0;
        QTest::newRow("status") << kInstallerUrl << 503 << "下载失败：HTTP 503" << 1;
    }
    void downloadFailures()
    {
        QFETCH(QString, url);
        QFETCH(int, status);
        QFETCH(QString, failure);
        QFETCH(int, requests);
        Rig rig;
        // The body has the 4 bytes that the release announces, so the size cannot be the cause of
        // any failure here.
        rig.host.onRequest = [status](ScriptedReply* r) { r->answer(status, "body"); };
        UpdateInfo info = release(4);
        info.url = url;
        QCOMPARE(runDownload(rig, info).failure, failure);
        QCOMPARE(rig.host.seen.size(), requests);
        QVERIFY(!QFile::exists(rig.target()));
    }

    void redirectsStayOnTheUpdateHost_data()
    {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QString>("failure");
        QTest::newRow("same host") << QByteArray("https://updates.example/cdn/setup.exe") << "";
        QTest::newRow("relative") << QByteArray("/cdn/setup.exe") << "";
        // A refused redirect is reported as the status that carried it, and its target is never
        // requested.
        QTest::newRow("other host") << QByteArray("https://cdn.example/setup.exe") << "下载失败：HTTP 302";
        QTest::newRow("plain http") << QByteArray("http://updates.example/setup.exe") << "下载失败：HTTP 302";
    }
    void redirectsStayOnTheUpdateHost()
    {
        QFETCH(QByteArray, location);
        QFETCH(QString, failure);
        Rig rig;
        rig.host.onRequest = [&](ScriptedReply* r) {
            // Only the original address redirects. Any other request gets the file, so a redirect
            // wrongly followed would succeed and be noticed.
            if (r->url() == QUrl(kInstallerUrl)) {
                r->head(302, {{"Location", location}});
                r->end();
            } else {
                r->answer(200, "abcd");
            }
        };
        const DownloadRun run = runDownload(rig, release(4));
        QCOMPARE(run.failure, failure);
        // Two requests when the redirect is followed, one when it is refused. The second shows
        // that the service makes a new request by itself.
        QCOMPARE(rig.host.seen.size(), failure.isEmpty() ? 2 : 1);
        if (failure.isEmpty())
            QCOMPARE(rig.host.seen.at(1).url, QUrl("https://updates.example/cdn/setup.exe"));
        QCOMPARE(QFile::exists(rig.target()), failure.isEmpty());
    }

    // A stop ends the download at once at every stage, far inside the
    // head's and the gap's limits: the request is aborted inside stop(), the
    // download fails with UpdateCancelled and no partial file stays.
    void aStopAbortsTheRequestAtOnce_data()
    {
        QTest::addColumn<int>("chunks");   // sent before the stall; -1: not even the head
        QTest::addColumn<int>("progressSeen");
        QTest::newRow("before the head") << -1 << 0;
        QTest::newRow("head, no body yet") << 0 << 0;
        QTest::newRow("between two chunks") << 1 << 1;
    }
    void aStopAbortsTheRequestAtOnce()
    {
        QFETCH(int, chunks);
        QFETCH(int, progressSeen);
        Rig rig;
        rig.host.onRequest = [chunks](ScriptedReply* r) {
            // Returning without a head leaves the download waiting in its first stage.
            if (chunks < 0)
                return;
            r->head(200, {{"Content-Length", "12"}});
            for (int i = 0; i < chunks; ++i)
                r->chunk("abcd");
        };
        auto stop = std::make_shared<StreamStop>();
        QList<std::optional<double>> progress;
        // After 100 ms the script has been played and the download is waiting at the chosen point.
        // A QVERIFY in here leaves only the lambda, not the test function.
        QTimer::singleShot(100, stop.get(), [&] {
            stop->stop();
            // Inside stop() itself, before anything else runs.
            QVERIFY(!rig.host.replies.isEmpty() && rig.host.replies.first()->aborted);
        });
        QElapsedTimer taken;
        taken.start();
        try {
            awaitTask(rig.service->download(release(12), stop, [&](std::optional<double> p) { progress << p; }));
            QFAIL("not cancelled");
        } catch (const UpdateCancelled& e) {
            QCOMPARE(e.message(), QString("已取消下载"));
        }
        // 100 ms pass before the stop, so the rest is margin. 500 stays below both the 800 ms gap
        // and the 1500 ms head limit, so neither of them can be what ended the download.
        QVERIFY2(taken.elapsed() < 500, qPrintable(QString::number(taken.elapsed())));
        QCOMPARE(progress.size(), progressSeen);
        QVERIFY(!QFile::exists(rig.target()));
        QCOMPARE(rig.host.seen.size(), 1);
        // The reply may have been deleted by now, and then the pointer is null. The lambda above
        // has already seen the abort itself.
        QVERIFY(!rig.host.replies.first() || rig.host.replies.first()->aborted);
    }

    // A stop pressed from the progress report of a chunk keeps no more.
    void aStopFromTheProgressReportKeepsNoMore()
    {
        Rig rig;
        rig.host.onRequest = [](ScriptedReply* r) {
            r->head(200, {{"Content-Length", "12"}});
            r->chunk("abcd");
            // This chunk would arrive if the request lived on; a second progress entry would
            // betray it.
            QTimer::singleShot(20, r, [r] { r->chunk("efgh"); });
        };
        auto stop = std::make_shared<StreamStop>();
        QList<std::optional<double>> progress;
        try {
            // The stop comes from inside the download's own callback, while it is still busy with
            // the chunk. It therefore has to look at the stop again after reporting, before it
            // goes on.
            awaitTask(rig.service->download(release(12), stop, [&](std::optional<double> p) {
                progress << p;
                stop->stop();   // asked for after the first chunk
            }));
            QFAIL("not cancelled");
        } catch (const UpdateCancelled&) {
        }
        QCOMPARE(progress.size(), 1);
        QVERIFY(!QFile::exists(rig.target()));
        QVERIFY(!rig.host.replies.first() || rig.host.replies.first()->aborted);
    }

    void stallsTimeOut()
    {
        // Nothing after the first chunk: the gap limit ends it.
        Rig stalled;
        // The reply is neither finished nor failed, so nothing but the 800 ms gap limit can end
        // the wait.
        stalled.host.onRequest = [](ScriptedReply* r) {
            r->head(200, {{"Content-Length", "8"}});
            r->chunk("abcd");
        };
        QCOMPARE(runDownload(stalled, release(8)).failure, QString::fromUtf16(updater::kDownloadTimeout));
        QVERIFY(!QFile::exists(stalled.target()));

        // No head at all: the head limit ends it.
        Rig silent;
        silent.host.onRequest = [](ScriptedReply*) {};
        QCOMPARE(runDownload(silent, release(8)).failure, QString::fromUtf16(updater::kDownloadTimeout));

        // A broken transfer is a failure too, never a short success.
        Rig cut;
        // With no length in the head and no size in the release, the transport error is the only
        // sign that "ab" is not the whole file.
        cut.host.onRequest = [](ScriptedReply* r) {
            r->head(200);
            r->chunk("ab");
            r->end(QNetworkReply::RemoteHostClosedError);
        };
        const DownloadRun run = runDownload(cut, release(0));
        QVERIFY2(run.failure.startsWith("下载失败："), qPrintable(run.failure));
        QVERIFY(!QFile::exists(cut.target()));
    }

    void anEarlierFileOfTheSameVersionIsDeletedFirst()
    {
        Rig rig;
        // target() only names the path, and the service has not yet made the folder, so the test
        // makes it before writing the old file.
        QVERIFY(QDir().mkpath(QFileInfo(rig.target()).path()));
        QFile old(rig.target());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old installer");
        old.close();
        // Starts as true, so the test also fails if the request is never made. The handler looks
        // at the disk at the moment of the request, before any new byte exists.
        bool existedAtRequest = true;
        rig.host.onRequest = [&](ScriptedReply* r) {
            existedAtRequest = QFile::exists(rig.target());
            r->answer(200, "new!");
        };
        const DownloadRun run = runDownload(rig, release(4));
        QVERIFY2(run.failure.isEmpty(), qPrintable(run.failure));
        QVERIFY(!existedAtRequest);
    }

    void namesTheInstallerSafely_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "2.6.0-rc_1" << "TessalyAi-2.6.0-rc_1-windows-x64-setup.exe";
        // The version here is 2.6, a backslash, a quote and x. Characters other than ASCII
        // letters, digits, dot, hyphen and underscore each become one underscore.
        QTest::newRow("backslash and quote") << "2.6\\\"x" << "TessalyAi-2.6__x-windows-x64-setup.exe";
        // The dots stay, but without slashes they are an ordinary part of the file name and cannot
        // lead out of the update folder.
        QTest::newRow("climbing") << "../../x" << "TessalyAi-.._.._x-windows-x64-setup.exe";
        QTest::newRow("not ascii") << "版本2" << "TessalyAi-__2-windows-x64-setup.exe";
    }
    void namesTheInstallerSafely()
    {
        QFETCH(QString, version);
        QFETCH(QString, name);
        QCOMPARE(updater::installerFileName(version), name);
    }

    void updateFolder()
    {
        Rig rig;
        // dir() creates the folder as well as naming it, which the next line verifies.
        QCOMPARE(rig.service->dir(), rig.localAppData + "/TessalyAi/updates");
        QVERIFY(QFileInfo(rig.localAppData + "/TessalyAi/updates").isDir());

        // Without LOCALAPPDATA the installer and the script go to the temporary folder.
        rig.localAppData.clear();
        const QString fallback = rig.temp.path() + "/tmp/TessalyAi-updates";
        QCOMPARE(rig.service->dir(), fallback);
        rig.host.onRequest = [](ScriptedReply* r) { r->answer(200, "abcd"); };
        QCOMPARE(runDownload(rig, release(4)).file, fallback + "/" + updater::installerFileName("2.6.0"));
        // The script is written to the service's own folder, so this call shows that it follows
        // the fallback too.
        awaitTask(rig.service->launchInstaller(fallback + "/x.exe"));
        QVERIFY(QFile::exists(fallback + "/apply-update.cmd"));

        // A folder that cannot be made fails the operation that asked.
        QFile blocker(rig.temp.path() + "/blocked");
        // An ordinary file takes the place of the parent folder, so creating a folder below it has
        // to fail on every platform.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        rig.localAppData = blocker.fileName();
        QVERIFY_THROWS_EXCEPTION(UpdateError, rig.service->dir());
    }

    void handOverScript()
    {
        const QByteArray script = updater::handOverScript(
            "C:/Users/Wu/AppData/Local/TessalyAi/updates/TessalyAi-2.6.0-windows-x64-setup.exe",
            "C:/Users/Wu/AppData/Local/TessalyAi/updates", "C:\\Program Files\\TessalyAi\\TessalyAi.exe");
        // The order carries the hand-over: a pause of two seconds for the program to exit, the
        // setup run to its end by /wait, its file deleted, the program started again, and the
        // script deleted last. The empty "" after start is the window title; without it the quoted
        // path would be taken for the title.
        QCOMPARE(script,
                 QByteArray("@chcp 65001 >nul\r\n"
                            "@echo off\r\n"
                            "timeout /t 2 /nobreak >nul\r\n"
                            "start \"\" /wait \"C:\\Users\\Wu\\AppData\\Local\\TessalyAi\\updates\\"
                            "TessalyAi-2.6.0-windows-x64-setup.exe\" /S\r\n"
                            "del /f /q \"C:\\Users\\Wu\\AppData\\Local\\TessalyAi\\updates\\TessalyAi-*-setup.exe\""
                            " >nul 2>&1\r\n"
                            "start \"\" \"C:\\Program Files\\TessalyAi\\TessalyAi.exe\"\r\n"
                            "del /f /q \"%~f0\" >nul 2>&1\r\n"));
    }

    void handOverScriptKeepsAnyPathIntact()
    {
        // "%" would expand a variable; names outside ASCII are UTF-8 under code page 65001.
        const QString folder = QString::fromUtf8("C:/Users/王小明/100%/AppData (x)&y");
        const QByteArray script =
            updater::handOverScript(folder + "/TessalyAi-2.6.0-windows-x64-setup.exe", folder, "C:/A/b.exe");
        // Each of the seven lines ends in a line break, so splitting leaves an empty eighth part,
        // which the loop below skips.
        const QList<QByteArray> lines = script.split('\n');
        QCOMPARE(lines.size(), 8);   // seven lines and the empty rest
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            QVERIFY(lines.at(i).endsWith('\r'));
        // With a byte order mark in front, cmd would read it as part of the first command, and the
        // code page would not be switched.
        QVERIFY(!script.startsWith("\xEF\xBB\xBF"));
        // The code page has to be set before any line that may hold a name outside ASCII.
        QCOMPARE(lines.at(0), QByteArray("@chcp 65001 >nul\r"));
        // The percent sign is doubled, 100% to 100%%, which a batch file reads back as one. The
        // blank, the brackets and the & need nothing, as the path stands in quotes.
        QCOMPARE(QString::fromUtf8(lines.at(3)),
                 QString::fromUtf8("start \"\" /wait \"C:\\Users\\王小明\\100%%\\AppData (x)&y\\"
                                   "TessalyAi-2.6.0-windows-x64-setup.exe\" /S\r"));
        // This percent sign belongs to the script and must stay single: %~f0 is the script's own
        // full path.
        QCOMPARE(lines.at(6), QByteArray("del /f /q \"%~f0\" >nul 2>&1\r"));

        // A quote would end the quoted path, a line break would end the command, and half a
        // surrogate pair has no UTF-8 form. None can be escaped here, so each is refused, first as
        // the installer's folder and then as the program's path.
        for (const QString& bad : {QString("C:/a\"b"), QString("C:/a\nb"), QString(QChar(0xD800)) + "x"}) {
            QVERIFY_THROWS_EXCEPTION(UpdateError, updater::handOverScript(bad + "/i.exe", bad, "C:/a.exe"));
            QVERIFY_THROWS_EXCEPTION(UpdateError, updater::handOverScript("C:/i.exe", "C:/u", bad));
        }
    }

    void launchWritesTheScriptAndStartsIt()
    {
        Rig rig;
        const QString folder = rig.service->dir();
        QFile stale(folder + "/apply-update.cmd");
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("a stale script that is much longer than the new one could ever be, to see it replaced"
                    " whole and not only overwritten at its start, which would leave its tail behind");
        stale.close();
        const QString installer = folder + "/TessalyAi-2.6.0-windows-x64-setup.exe";
        awaitTask(rig.service->launchInstaller(installer));
        QFile script(folder + "/apply-update.cmd");
        QVERIFY(script.open(QIODevice::ReadOnly));
        // Comparing the whole file shows that the long stale script was replaced, with nothing
        // left after the new end.
        QCOMPARE(script.readAll(), updater::handOverScript(installer, folder, rig.platform.executable));
        QCOMPARE(rig.platform.scripts, QStringList{QDir::toNativeSeparators(folder + "/apply-update.cmd")});

        // A program path the script cannot hold fails before anything starts.
        Rig bad;
        bad.platform.executable = "C:/Tessaly\"/a.exe";
        QVERIFY_THROWS_EXCEPTION(UpdateError, awaitTask(bad.service->launchInstaller(bad.service->dir() + "/i.exe")));
        QVERIFY(bad.platform.scripts.isEmpty());
        // The path is refused while the script is being composed, so no file is written at all.
        QVERIFY(!QFile::exists(bad.service->dir() + "/apply-update.cmd"));

        Rig refused;
        // Here the script can be composed, but the platform reports that it did not start. This
        // must throw, because the caller quits the program after a launch that returns.
        refused.platform.startResult = false;
        QVERIFY_THROWS_EXCEPTION(UpdateError,
                                 awaitTask(refused.service->launchInstaller(refused.service->dir() + "/i.exe")));
    }

    // Acceptance needs all three at once: PowerShell started, exit code 0, and the signer in its
    // output. Each refused row misses at least one.
    void signatureTest_data()
    {
        QTest::addColumn<bool>("started");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("valid") << true << 0 << QByteArray("CN=Tessaly Signing Ltd, O=X\r\n") << true;
        QTest::newRow("other signer") << true << 0 << QByteArray("CN=Someone Else\r\n") << false;
        QTest::newRow("unsigned prints nothing") << true << 0 << QByteArray() << false;
        // The signer is right, so only the exit code can cause the refusal.
        QTest::newRow("exit code") << true << 1 << QByteArray("CN=Tessaly Signing") << false;
        QTest::newRow("no PowerShell") << false << -1 << QByteArray() << false;
    }
    void signatureTest()
    {
        QFETCH(bool, started);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, output);
        QFETCH(bool, accepted);
        Rig rig;
        rig.platform.result.started = started;
        rig.platform.result.exitCode = exitCode;
        rig.platform.result.standardOutput = output;
        // A quote PowerShell honours (U+2019) in the path changes nothing in the command.
        const QString file = rig.temp.path() + QString::fromUtf8("/it’s'; rm x/setup.exe");
        bool passed = true;
        try {
            awaitTask(rig.service->verifySignature(file));
        } catch (const UpdateError& e) {
            passed = false;
            // Every refusal gives the same message, whether the signature is wrong or PowerShell
            // is absent.
            QCOMPARE(e.message(), QString::fromUtf16(updater::kSignatureRejected));
        }
        QCOMPARE(passed, accepted);
        QCOMPARE(rig.platform.runs.size(), 1);
        const FakeUpdatePlatform::Run& run = rig.platform.runs.first();
        QCOMPARE(run.arguments.mid(0, 3), (QStringList{"-NoProfile", "-NonInteractive", "-Command"}));
        QCOMPARE(run.arguments.at(3), updater::signatureCommand());
        // The path travels in an environment variable and the command is a fixed text, so no
        // quoting of the path is needed, whatever characters it holds.
        QVERIFY(!run.arguments.at(3).contains("setup.exe"));
        QVERIFY(run.arguments.at(3).contains("-LiteralPath $env:TESSALY_UPDATE_INSTALLER;"));
        // The map is compared whole: this variable and no other is passed, with the path in native
        // separators.
        QCOMPARE(run.environment, (platform::UpdatePlatform::Environment{
                                      {"TESSALY_UPDATE_INSTALLER", QDir::toNativeSeparators(file)}}));
    }

    void signatureFailsClosedOutsideWindows()
    {
#if defined(Q_OS_WIN)
        QSKIP("Windows runs PowerShell");
#else
        platform::SystemUpdatePlatform system;
        UpdateServiceConfig config;
        config.signer = "anyone";
        UpdateService service(system, config);
        // The file usually exists on such systems, so the refusal does not come from a missing
        // path. Where no signature can be tested, the answer has to be an exception and not a
        // pass.
        QVERIFY_THROWS_EXCEPTION(UpdateError, awaitTask(service.verifySignature(QStringLiteral("/bin/sh"))));
#endif
    }

    void quitRemovesTheTrayAndTheWindow()
    {
        Rig rig;
        FakeTrayIcon tray;
        FakeWindowControl window;
        // Begins as a window that catches close requests. Quitting has to switch that off, or the
        // close could be caught and the program would stay open.
        window.intercepted = true;
        QList<int> ended;
        rig.service->setQuitTargets(&tray, &window, [&](int code) { ended << code; });
        rig.service->quitForUpdate();
        QVERIFY(tray.removed);
        QVERIFY(!window.intercepted);
        QVERIFY(window.destroyed);
        // One entry means that the end was asked for once, with exit code 0.
        QCOMPARE(ended, QList<int>{0});

        // Without a window the process ends at once.
        ended.clear();
        // Both targets may be null, and the callback must then still run, since the waiting script
        // needs the program gone.
        rig.service->setQuitTargets(nullptr, nullptr, [&](int code) { ended << code; });
        rig.service->quitForUpdate();
        QCOMPARE(ended, QList<int>{0});
    }
};

// A core application is enough here: these tests need the event loop for timers and replies, but
// no windows and so no display.
QTEST_GUILESS_MAIN(TestUpdater)
#include "tst_updater.moc"
