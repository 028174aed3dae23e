// PlatformApi's byte transfers against the stand-in over TLS: media with its
// caps at the exact boundaries (declared length and running total) and a
// stalled body, downloads, previews, the usage export, raw bytes, and the
// uploads with their fields and escaped file names.
#include "data/api.h"
#include "data/api_error.h"

#include "support/await_task.h"
#include "support/standin.h"
#include "support/standin_test.h"

#include <QtTest>

using testsupport::awaitTask;

namespace {

// Every PlatformApi built by newApi carries this token. It is also the text failureOf searches for
// in each AppError message, so a test that sets another token loses that check.
const QString kToken = QStringLiteral("tok-secret-1");

// Runs a task to its end and turns whatever happens into an AppError, so a test can compare
// message and status in one line. Success, a foreign exception and a leaked token each become a
// text in angle brackets, which no expected message equals; the comparison then fails and prints
// the cause.
template <typename T>
AppError failureOf(QCoro::Task<T>&& task)
{
    try {
        awaitTask(std::move(task));
    } catch (const AppError& error) {
        // No failure text ever carries the token.
        if (error.message().contains(kToken))
            return AppError(QStringLiteral("<token in the error text>"));
        return error;
    } catch (const std::exception& other) {
        return AppError(QStringLiteral("<not an AppError: %1>").arg(QString::fromUtf8(other.what())));
    }
    return AppError(QStringLiteral("<no failure>"));
}

// Builds a scripted answer whose body is given in base64, because a JSON string cannot hold
// arbitrary bytes such as those of pattern(). The extra object is taken by value, so options like
// "chunked" or "headers" are kept and the caller's object stays as it was.
QJsonObject bytesAnswer(const QByteArray& bytes, QJsonObject extra = {})
{
    extra.insert("body_base64", QString::fromLatin1(bytes.toBase64()));
    return extra;
}

// Makes a body whose bytes run 3, 10, 17 and so on, wrapping at 256: index 36 gives 255 and index
// 37 gives 6. As 7 is odd, all 256 values occur before the sequence repeats, so a comparison of
// contents shows lost, shifted or text-decoded bytes.
QByteArray pattern(qsizetype size)
{
    // The memory starts unset because the loop writes each index once; this matters little for
    // small bodies but saves a second pass over those of 12 MB.
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char(i * 7 + 3);
    return out;
}

}  // namespace

class TestApiTransfers : public testsupport::StandinTest {
    Q_OBJECT

    std::unique_ptr<PlatformApi> newApi(std::function<void(PlatformApi::Config&)> adjust = {})
    {
        // Defaults first, then the server's address, then the caller's changes, and only then the
        // object: adjust works on the finished Config, so it can shrink a limit or a time for one
        // test while the others keep the defaults.
        PlatformApi::Config config;
        config.baseUrl = standin.baseUrl();
        // Calling an empty std::function throws, and most tests pass none.
        if (adjust)
            adjust(config);
        auto api = std::make_unique<PlatformApi>(config);
        api->setToken(kToken);
        return api;
    }
    // Returns the log entry of a request expected to be the only one for this method and path.
    // Another count only prints a warning: with none, the empty object makes the caller's
    // comparisons fail; with several, the first is returned. Tests that call a path repeatedly
    // therefore read requestsTo(...).last() instead.
    QJsonObject onlyRequest(const QString& method, const QString& path)
    {
        const QJsonArray log = standin.requestsTo(method, path);
        if (log.size() != 1)
            qWarning() << "requests to" << path << log.size();
        return log.isEmpty() ? QJsonObject{} : log.first().toObject();
    }

private slots:
    void mediaFromTheServerWithTheToken()
    {
        auto api = newApi();
        const QByteArray png = pattern(5000);
        standin.script("GET", "/api/media/a.png", QJsonArray{bytesAnswer(png)});
        // The base URL's own port (not 443) lets the server's media through;
        // tokens in the address are dropped.
        const QString address = standin.baseUrl() + "/api/media/a.png?v=2&token=leak&access_token=x";
        QCOMPARE(awaitTask(api->media(address)), png);
        const QJsonObject request = onlyRequest("GET", "/api/media/a.png");
        // Only "v" survives of the three query items. The inner pair is wrapped in QJsonValue
        // because a lone QJsonArray in braces may be taken as a copy of that array instead of an
        // outer array with one element.
        QCOMPARE(request.value("query_items").toArray(), (QJsonArray{QJsonValue(QJsonArray{"v", "2"})}));
        QCOMPARE(request.value("headers").toObject().value("authorization").toString(), "Bearer " + kToken);
        // Media is not tied to an agent, so the agent header stays away; downloads and previews do
        // send it.
        QVERIFY(!request.value("headers").toObject().contains("x-arvel-agent-id"));

        // A relative address goes to the same server.
        standin.script("GET", "/api/media/b.png", QJsonArray{bytesAnswer("b")});
        QCOMPARE(awaitTask(api->media("/api/media/b.png")), QByteArray("b"));
    }

    void mediaCaps_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<bool>("passes");
        // This is 12 × 1024 × 1024, the 12MB of the message, and it is inclusive: 12582912 bytes
        // pass and 12582913 fail. The test runs with the default Config, so a change of the
        // default cap must be followed here and in the declared length of the next test.
        const qint64 cap = 12582912;
        QTest::newRow("declared length at the cap") << cap << false << true;
        QTest::newRow("declared length one above") << cap + 1 << false << false;
        QTest::newRow("running total at the cap") << cap << true << true;
        QTest::newRow("running total one above") << cap + 1 << true << false;
    }
    void mediaCaps()
    {
        QFETCH(qint64, size);
        QFETCH(bool, chunked);
        QFETCH(bool, passes);
        auto api = newApi();
        const QByteArray body = pattern(size);
        // A chunked answer has no declared length, so only the running total can stop it. With
        // chunks of 1048576 bytes the cap is exactly twelve chunks, and one byte above it is a
        // thirteenth chunk holding a single byte.
        QJsonObject options = chunked ? QJsonObject{{"chunked", true}, {"chunk_size", 1 << 20}} : QJsonObject{};
        standin.script("GET", "/api/media/big", QJsonArray{bytesAnswer(body, options)});
        const QString address = standin.baseUrl() + "/api/media/big";
        if (passes) {
            // The size is enough here; contents are compared in the smaller media test.
            QCOMPARE(awaitTask(api->media(address)).size(), qsizetype(size));
        } else {
            QCOMPARE(failureOf(api->media(address)).message(), QString("附件预览限12MB，请通过工作文件下载。"));
        }
    }

    void mediaDeclaredLengthFailsBeforeTheBody()
    {
        // A declared length above the cap with a tiny body that then stalls:
        // the call fails at once, without waiting for the body.
        auto api = newApi([](PlatformApi::Config& c) { c.timing.mediaGap = PlatformApi::Millis(5000); });
        // The declared length is one byte above the cap while the real body is a single character,
        // so the running total could never reach the cap. The gap limit of 5000 ms is longer than
        // the stall of 3000 ms, which keeps a time-out from ending the call first.
        standin.script("GET", "/api/media/liar",
                         QJsonArray{QJsonObject{{"body", "x"}, {"content_length", 12582913}, {"stall_ms", 3000}}});
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(failureOf(api->media(standin.baseUrl() + "/api/media/liar")).message(),
                 QString("附件预览限12MB，请通过工作文件下载。"));
        // Below both the stall and the gap limit, so a call that waited for either would miss this
        // bound.
        QVERIFY(clock.elapsed() < 2000);
    }

    void mediaStallAndRefusals()
    {
        auto api = newApi([](PlatformApi::Config& c) { c.timing.mediaGap = PlatformApi::Millis(300); });
        // Ten of the 100 bytes arrive, then nothing for 2000 ms. The gap limit of 300 ms has to
        // end the call during that silence.
        standin.script("GET", "/api/media/slow",
                         QJsonArray{QJsonObject{{"body", QString(100, u'x')}, {"stall_body_after_bytes", 10},
                                                {"stall_ms", 2000}}});
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(failureOf(api->media(standin.baseUrl() + "/api/media/slow")).message(),
                 QString("附件读取未完成，请重试。"));
        // Under the 2000 ms stall, so the client gave up by itself and did not wait for the server
        // to go on.
        QVERIFY(clock.elapsed() < 1500);

        // Chunks that keep coming within the gap are fine.
        standin.script("GET", "/api/media/steady",
                         QJsonArray{QJsonObject{{"body", QString(40, u'y')}, {"chunked", true}, {"chunk_size", 10},
                                                {"chunk_delay_ms", 100}}});
        // The 40 bytes come as four chunks. The limit must start anew with each chunk, since the
        // whole transfer may take about as long as the 300 ms allowed for one gap.
        QCOMPARE(awaitTask(api->media(standin.baseUrl() + "/api/media/steady")).size(), 40);

        // Addresses that may not be fetched: nothing is sent.
        standin.clearLog();
        // Each of the three addresses breaks one condition: another host name, although it is the
        // same machine and port; plain http; and a path outside /api.
        const QString other = QString("https://localhost:%1/api/media/a.png").arg(standin.port());
        for (const QString& address : {other, QString("http://127.0.0.1:%1/api/x").arg(standin.port()),
                                       standin.baseUrl() + "/static/x.png"})
            QCOMPARE(failureOf(api->media(address)).message(), QString("此附件地址无法在客户端读取。"));
        // The message alone would not show that the address was judged before sending. This holds
        // for all three calls because the log was cleared just before them.
        QVERIFY(standin.requestLog().isEmpty());

        // A 401 for the current token ends the session (no epoch for media).
        int expired = 0;
        api->setOnUnauthorized([&] { ++expired; });
        standin.script("GET", "/api/media/gone", QJsonArray{QJsonObject{{"status", 401}}});
        api->bumpEpoch();
        // The hook must run although the epoch has moved on. A JSON request differs: its 401 is
        // ignored when the epoch changes while it is in flight.
        const AppError error = failureOf(api->media("/api/media/gone"));
        QCOMPARE(error.status(), std::optional<int>(401));
        QCOMPARE(expired, 1);
    }

    // An error answer whose body is not UTF-8 is still judged by its status.
    void undecodableErrorBodyStillEndsTheSession_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::newRow("media") << false;
        QTest::newRow("upload") << true;
    }
    void undecodableErrorBodyStillEndsTheSession()
    {
        QFETCH(bool, upload);
        auto api = newApi();
        int expired = 0;
        api->setOnUnauthorized([&] { ++expired; });
        // The bytes 0xFF and 0xFE never occur in UTF-8, so the body cannot be decoded although its
        // Content-Type promises JSON. The client has to fall back on the status 401 and still call
        // the hook, once.
        const QJsonObject answer{{"status", 401},
                                 {"body_base64", QString::fromLatin1(QByteArray("{\"message\":\"\xFF\xFE\"}").toBase64())},
                                 {"headers", QJsonObject{{"Content-Type", "application/json"}}}};
        // The method "*" lets one script serve both rows: media is a GET and the upload is a POST.
        standin.script("*", upload ? "/api/agents/a1/upload" : "/api/media/locked", QJsonArray{answer});
        const AppError error = upload ? failureOf(api->upload("a1", "f.bin", "x"))
                                      : failureOf(api->media("/api/media/locked"));
        QCOMPARE(error.status(), std::optional<int>(401));
        QCOMPARE(expired, 1);
    }

    void download()
    {
        // A limit of 1000 bytes lets the boundaries be tried with small bodies. The failure text
        // names 100MB regardless, as it does not follow the configured limit.
        auto api = newApi([](PlatformApi::Config& c) { c.limits.downloadBytes = 1000; });
        standin.script("GET", "/api/agents/a 1/workspace/download", QJsonArray{bytesAnswer(pattern(1000))});
        QCOMPARE(awaitTask(api->download("a 1", "/docs/r.txt")).size(), 1000);
        const QJsonObject request = onlyRequest("GET", "/api/agents/a 1/workspace/download");
        // Scripts and log lookups use the decoded path; raw_path shows what was sent. The space in
        // the id must be %20 in the address, while the agent header below carries the id
        // unencoded.
        QCOMPARE(request.value("raw_path").toString(), QString("/api/agents/a%201/workspace/download"));
        // The call gave no third argument, so "true" is its default. The order of the two items is
        // checked too.
        QCOMPARE(request.value("query_items").toArray(),
                 (QJsonArray{QJsonArray{"path", "/docs/r.txt"}, QJsonArray{"from_workspace", "true"}}));
        QCOMPARE(request.value("headers").toObject().value("x-arvel-agent-id").toString(), QString("a 1"));

        const QString capText = "客户端单次下载支持100MB以内的文件。";
        standin.script("GET", "/api/agents/a1/workspace/download", QJsonArray{bytesAnswer(pattern(1001))});
        QCOMPARE(failureOf(api->download("a1", "x", false)).message(), capText);
        // The same 1001 bytes without a declared length: ten chunks of 100 reach the limit exactly
        // and the last single byte passes it. The 1000 bytes scripted next arrive as ten chunks
        // and are accepted.
        standin.script("GET", "/api/agents/a1/workspace/download",
                         QJsonArray{bytesAnswer(pattern(1001), QJsonObject{{"chunked", true}, {"chunk_size", 100}})});
        QCOMPARE(failureOf(api->download("a1", "x", false)).message(), capText);
        standin.script("GET", "/api/agents/a1/workspace/download",
                         QJsonArray{bytesAnswer(pattern(1000), QJsonObject{{"chunked", true}, {"chunk_size", 100}})});
        QCOMPARE(awaitTask(api->download("a1", "x", false)).size(), 1000);
        // A false flag is sent as "false" and not left out. The path has been requested several
        // times by now, hence last().
        QCOMPARE(standin.requestsTo("GET", "/api/agents/a1/workspace/download")
                     .last().toObject().value("query").toObject().value("from_workspace").toString(),
                 QString("false"));

        standin.script("GET", "/api/agents/a1/workspace/download",
                         QJsonArray{QJsonObject{{"status", 404}, {"json", QJsonObject{{"detail", "文件不存在"}}}}});
        const AppError missing = failureOf(api->download("a1", "x"));
        QCOMPARE(missing.message(), QString("文件不存在"));
        QCOMPARE(missing.status(), std::optional<int>(404));

        // A broken connection is the download's own text.
        standin.control("POST", "/_standin/script",
                          QJsonObject{{"method", "GET"}, {"path", "/api/agents/a1/workspace/download"},
                                      {"repeat", true}, {"responses", QJsonArray{QJsonObject{{"drop", true}}}}});
        // The script repeats the drop, so no later answer could turn the failure into a success or
        // into another text.
        QCOMPARE(failureOf(api->download("a1", "x")).message(), QString("下载未完成，请重试。"));
    }

    void preview()
    {
        auto api = newApi([](PlatformApi::Config& c) { c.limits.previewBytes = 100; });
        standin.script("GET", "/api/agents/a1/media/preview", QJsonArray{bytesAnswer(pattern(100))});
        // A null MIME type leaves "mime_type" out of the query, as the comparison of all query
        // items shows.
        QCOMPARE(awaitTask(api->previewMedia("a1", "out/chart.png", QString())).size(), 100);
        QJsonObject request = onlyRequest("GET", "/api/agents/a1/media/preview");
        QCOMPARE(request.value("query_items").toArray(), (QJsonArray{QJsonValue(QJsonArray{"source", "out/chart.png"})}));
        QCOMPARE(request.value("headers").toObject().value("x-arvel-agent-id").toString(), QString("a1"));

        // A declared length above the cap is not judged: the body is read
        // (here it ends short, so the preview's own text, not the cap's).
        standin.script("GET", "/api/agents/a1/media/preview",
                         QJsonArray{bytesAnswer(pattern(80), QJsonObject{{"content_length", 200}})});
        QCOMPARE(failureOf(api->previewMedia("a1", "s", QString("image/png"))).message(),
                 QString("预览暂时不可用，请稍后重试。"));
        QCOMPARE(standin.requestsTo("GET", "/api/agents/a1/media/preview")
                     .last().toObject().value("query").toObject().value("mime_type").toString(),
                 QString("image/png"));
        // The running total goes 50, 100, 101, so the cap of 100 is passed only by the last byte.
        // This is the one check on a preview's size, as its declared length is not used.
        standin.script("GET", "/api/agents/a1/media/preview",
                         QJsonArray{bytesAnswer(pattern(101), QJsonObject{{"chunked", true}, {"chunk_size", 50}})});
        QCOMPARE(failureOf(api->previewMedia("a1", "s", std::nullopt)).message(), QString("预览内容过大，请下载后查看。"));
    }

    void usageExportAndRawBytes()
    {
        auto api = newApi();
        standin.script("GET", "/api/usage/export.xlsx", QJsonArray{bytesAnswer("PK\x03\x04")});
        QCOMPARE(awaitTask(api->usageExport(QString("a1"), "7d")), QByteArray("PK\x03\x04"));
        QJsonObject request = onlyRequest("GET", "/api/usage/export.xlsx");
        // The agent is a query item here, not a header, and comes after the window.
        QCOMPARE(request.value("query_items").toArray(),
                 (QJsonArray{QJsonArray{"window", "7d"}, QJsonArray{"agent_id", "a1"}}));
        QVERIFY(!request.value("headers").toObject().contains("x-arvel-agent-id"));

        standin.script("GET", "/api/usage/export.xlsx", QJsonArray{QJsonObject{{"redirect", "/api/elsewhere"}}});
        const AppError moved = failureOf(api->usageExport(QString(), "30d"));
        // The redirect is reported as a failure with its own status; the next check shows that its
        // target was never requested.
        QCOMPARE(moved.status(), std::optional<int>(302));
        QVERIFY(standin.requestsTo("GET", "/api/elsewhere").isEmpty());
        // A null agent id leaves "agent_id" out of the query altogether.
        QCOMPARE(standin.requestsTo("GET", "/api/usage/export.xlsx").last().toObject().value("query_items").toArray(),
                 (QJsonArray{QJsonValue(QJsonArray{"window", "30d"})}));

        standin.script("GET", "/api/agents/a1/avatar", QJsonArray{bytesAnswer("img")});
        // requestBytes takes the path without /api and adds it, whereas media is given an address
        // that already contains it.
        QCOMPARE(awaitTask(api->requestBytes("/agents/a1/avatar")), QByteArray("img"));
        standin.script("GET", "/api/agents/a1/avatar",
                         QJsonArray{QJsonObject{{"status", 500}, {"json", QJsonObject{{"message", "Bearer " + kToken}}}}});
        const AppError failed = failureOf(api->requestBytes("/agents/a1/avatar"));
        // The server's message would normally be shown, but this one contains the token, so the
        // general text for the status takes its place.
        QCOMPARE(failed.message(), QString("操作暂时未完成，请稍后重试。"));
    }

    void renewalOnTransfers()
    {
        auto api = newApi();
        standin.script("GET", "/api/media/r",
                         QJsonArray{bytesAnswer("r", QJsonObject{{"headers", QJsonObject{{"x-arvel-access-token", "tok-2"}}}})});
        awaitTask(api->media("/api/media/r"));
        // A renewal header on a byte answer replaces the token just as on a JSON answer. value_or
        // turns a lost token into an empty string, which fails the comparison.
        QCOMPARE(api->token().value_or(QString()), QString("tok-2"));
    }

    void uploadsArriveWithTheirFieldsAndEscapedNames()
    {
        auto api = newApi();
        const QJsonObject descriptor{{"id", "att-1"}, {"name", "x"}};
        standin.script("POST", "/api/agents/a/1/upload", QJsonArray{QJsonObject{{"json", descriptor}}});
        // The quote would end the quoted file name and the line breaks would start a new header
        // and then the part's body if the name were sent as it is.
        const QString hostile = "x\"y.txt\r\nContent-Type: text/html\r\n\r\n<b>";
        QCOMPARE(awaitTask(api->upload("a/1", hostile, "hello")), descriptor);
        QJsonObject request = onlyRequest("POST", "/api/agents/a/1/upload");
        // The slash inside the id must be sent as %2F, or the id would split into two path
        // segments.
        QCOMPARE(request.value("raw_path").toString(), QString("/api/agents/a%2F1/upload"));
        QCOMPARE(request.value("headers").toObject().value("x-arvel-agent-id").toString(), QString("a/1"));
        QJsonArray parts = request.value("parts").toArray();
        QCOMPARE(parts.size(), 1);
        QJsonObject file = parts.first().toObject();
        QCOMPARE(file.value("name").toString(), QString("file"));
        // Only the quote, CR and LF are escaped, as %22, %0D and %0A; spaces, the colon and the
        // angle brackets stay. That there is one part, still of type application/octet-stream,
        // shows the name did not spill into the headers.
        QCOMPARE(file.value("filename").toString(), QString("x%22y.txt%0D%0AContent-Type: text/html%0D%0A%0D%0A<b>"));
        QCOMPARE(file.value("content_type").toString(), QString("application/octet-stream"));
        QCOMPARE(file.value("size").toInt(), 5);

        standin.script("POST", "/api/knowledge-bases/kb 1/documents", QJsonArray{QJsonObject{{"json", descriptor}}});
        awaitTask(api->uploadKnowledgeDocument("kb 1", "手册.pdf", "pdf"));
        request = onlyRequest("POST", "/api/knowledge-bases/kb 1/documents");
        QVERIFY(!request.value("headers").toObject().contains("x-arvel-agent-id"));
        parts = request.value("parts").toArray();
        QCOMPARE(parts.size(), 2);
        // For a knowledge document the file part is called "upload", not "file", and a text part
        // "path" repeats the file name after it. The Chinese name must arrive unchanged in both.
        QCOMPARE(parts.at(0).toObject().value("name").toString(), QString("upload"));
        QCOMPARE(parts.at(0).toObject().value("filename").toString(), QString("手册.pdf"));
        QCOMPARE(parts.at(1).toObject().value("name").toString(), QString("path"));
        QCOMPARE(parts.at(1).toObject().value("text").toString(), QString("手册.pdf"));

        standin.script("POST", "/api/auth/me/avatar", QJsonArray{QJsonObject{{"json", descriptor}}});
        awaitTask(api->uploadAvatar("png"));
        parts = onlyRequest("POST", "/api/auth/me/avatar").value("parts").toArray();
        // uploadAvatar is given bytes only, so the file name is fixed; uploadAgentAvatar takes one
        // from its caller.
        QCOMPARE(parts.first().toObject().value("filename").toString(), QString("avatar.png"));

        standin.script("POST", "/api/agents/a1/avatar", QJsonArray{QJsonObject{{"json", descriptor}}});
        awaitTask(api->uploadAgentAvatar("a1", "me.jpg", "jpg"));
        request = onlyRequest("POST", "/api/agents/a1/avatar");
        QVERIFY(!request.value("headers").toObject().contains("x-arvel-agent-id"));
    }

    // The rows fix how folder and file name are joined: exactly one slash stands between them, and
    // an empty folder counts as the root, so "" and "/" both give "/r.txt".
    void workspaceUploadPath_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("path");
        QTest::newRow("folder") << "docs" << "docs/r.txt";
        QTest::newRow("folder with slash") << "docs/" << "docs/r.txt";
        QTest::newRow("empty folder") << "" << "/r.txt";
        QTest::newRow("root") << "/" << "/r.txt";
    }
    void workspaceUploadPath()
    {
        QFETCH(QString, folder);
        QFETCH(QString, path);
        auto api = newApi();
        standin.script("POST", "/api/agents/a1/workspace/upload", QJsonArray{QJsonObject{{"json", QJsonObject{}}}});
        awaitTask(api->uploadWorkspace("a1", folder, "r.txt", "data"));
        const QJsonObject request = onlyRequest("POST", "/api/agents/a1/workspace/upload");
        QCOMPARE(request.value("query_items").toArray(),
                 (QJsonArray{QJsonArray{"path", path}, QJsonArray{"from_workspace", "true"}}));
        QCOMPARE(request.value("headers").toObject().value("x-arvel-agent-id").toString(), QString("a1"));
    }

    // The texts an upload can fail with. An array or a body that is not JSON fails although the
    // server accepted the request, because an upload must return an object; such a failure has no
    // status. For the same kind of body, request() throws json::DecodeError instead.
    void uploadFailures_data()
    {
        QTest::addColumn<QJsonObject>("response");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("status");   // 0: none
        QTest::newRow("array answer") << QJsonObject{{"json", QJsonArray{1}}} << "文件上传未完成，请重试。" << 0;
        QTest::newRow("not json") << QJsonObject{{"body", "ok"}} << "文件上传未完成，请重试。" << 0;
        QTest::newRow("413") << QJsonObject{{"status", 413}} << "文件过大，请选择较小的文件。" << 413;
        QTest::newRow("422 detail") << QJsonObject{{"status", 422}, {"json", QJsonObject{{"detail", "类型不支持"}}}}
                                    << "类型不支持" << 422;
        QTest::newRow("dropped") << QJsonObject{{"drop", true}} << "文件上传未完成，请重试。" << 0;
    }
    void uploadFailures()
    {
        QFETCH(QJsonObject, response);
        QFETCH(QString, message);
        QFETCH(int, status);
        auto api = newApi();
        standin.control("POST", "/_standin/script",
                          QJsonObject{{"method", "POST"}, {"path", "/api/agents/a1/upload"}, {"repeat", true},
                                      {"responses", QJsonArray{response}}});
        const AppError error = failureOf(api->upload("a1", "f.bin", "x"));
        QCOMPARE(error.message(), message);
        // No HTTP answer has the status 0, so 0 can stand for an AppError without one.
        QCOMPARE(error.status().value_or(0), status);
    }

    void uploadAnswerCharset()
    {
        auto api = newApi();
        // Latin-1 named by the answer: "é" as one byte.
        standin.script("POST", "/api/agents/a1/upload",
                         QJsonArray{QJsonObject{{"body_base64", QString::fromLatin1(QByteArray("{\"n\":\"\xE9\"}").toBase64())},
                                                {"headers", QJsonObject{{"Content-Type", "application/json; charset=iso-8859-1"}}}}});
        // The single byte 0xE9 is not valid UTF-8 at this place, so the value is right only if the
        // answer is decoded by the charset it names. The expected text is the same letter in
        // UTF-8.
        QCOMPARE(awaitTask(api->upload("a1", "f", "x")).value("n").toString(), QString::fromUtf8("\xC3\xA9"));
    }
};

// No window is needed, but the network classes need the event loop of a core application.
QTEST_GUILESS_MAIN(TestApiTransfers)
#include "tst_api_transfers.moc"
