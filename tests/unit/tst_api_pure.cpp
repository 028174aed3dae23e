// The pure pieces of PlatformApi: addresses, query and path-segment encoding,
// headers, the proxy variables, the media address filter, data addresses and
// form-data name escaping, and which network errors mean that a request
// never reached the server.
#include "data/api.h"
#include "data/api_error.h"
#include "data/chat_connection.h"

#include "core/i18n.h"
#include "support/await_task.h"

#include <QtTest>

using Env = QMap<QString, QString>;
using OptString = std::optional<QString>;
Q_DECLARE_METATYPE(OptString)

namespace {
// Only the base URL is set and the rest keeps its defaults, so a test that needs another limit
// changes the returned config before building the client.
PlatformApi::Config configFor(const QString& base)
{
    PlatformApi::Config config;
    config.baseUrl = base;
    return config;
}
}  // namespace

// No server is needed: the slots call pure functions or expect a refusal before any traffic. The
// one thing they share is the L10n singleton, so a slot that switches the language has to switch
// it back.
class TestApiPure : public QObject {
    Q_OBJECT
private slots:
    // The id is encoded as UTF-8 bytes, so each of the three Chinese characters gives three
    // escapes. A slash must become %2F, or one id would turn into two path segments.
    void pathSegment_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("encoded");
        QTest::newRow("plain") << "agent-1_x" << "agent-1_x";
        QTest::newRow("slash") << "a/b" << "a%2Fb";
        QTest::newRow("query and fragment") << "a?b#c" << "a%3Fb%23c";
        QTest::newRow("blank and plus") << "a b+c" << "a%20b%2Bc";
        QTest::newRow("percent") << "100%" << "100%25";
        // A segment of only "." or ".." would be read as a step within the path, so its dots are
        // escaped. Dots inside a longer name, as in v1.2, mean nothing special and stay.
        QTest::newRow("dot") << "." << "%2E";
        QTest::newRow("dot dot") << ".." << "%2E%2E";
        QTest::newRow("dots inside a name") << "v1.2" << "v1.2";
        QTest::newRow("utf-8") << "智能体" << "%E6%99%BA%E8%83%BD%E4%BD%93";
        QTest::newRow("marks kept like a URI component") << "a!b~c*d'e(f)" << "a!b~c*d'e(f)";
        QTest::newRow("ampersand and equals") << "a&b=c" << "a%26b%3Dc";
    }
    void pathSegment()
    {
        QFETCH(QString, id);
        QFETCH(QString, encoded);
        QCOMPARE(PlatformApi::pathSegment(id), encoded);
    }

    // An empty id would turn the path into "/agents//upload", a different address. pathSegment
    // therefore throws, and agentPath lets the exception through.
    void emptySegmentSendsNothing()
    {
        QVERIFY_THROWS_EXCEPTION(EmptyPathSegment, PlatformApi::pathSegment(QString()));
        QVERIFY_THROWS_EXCEPTION(EmptyPathSegment, PlatformApi::agentPath(QString(), "/upload"));
        // Screens show it as the local fault it is, not as a network failure.
        try {
            PlatformApi::pathSegment(QString());
        } catch (...) {
            QCOMPARE(failureMessage(std::current_exception()), QString("操作对象缺少标识，未发送请求。"));
        }
        // Only the id is encoded. The second argument is appended as given, so its slashes go on
        // separating segments.
        QCOMPARE(PlatformApi::agentPath("a/b", "/workspace/download"), QString("/agents/a%2Fb/workspace/download"));
        // An upload for an empty id fails before anything is sent.
        PlatformApi api(configFor("https://127.0.0.1:9"));
        // The upload reports its own general text here instead of the missing-id text above: the
        // exception is turned into an AppError inside the task.
        try {
            testsupport::awaitTask(api.upload(QString(), "x.txt", "x"));
            QFAIL("no failure");
        } catch (const AppError& error) {
            QCOMPARE(error.message(), QString("文件上传未完成，请重试。"));
        }
    }

    void dotSegmentsAreNeverSent()
    {
        // QUrl turns "%2E%2E" back into "..", so such a path is refused before
        // anything goes out (the base URL's port is closed: a sent request
        // would fail differently, after the retries).
        PlatformApi api(configFor("https://127.0.0.1:9"));
        const QString path = "/agents/" + PlatformApi::pathSegment("..") + "/secrets";
        // request lets std::invalid_argument out as it is, while download below turns the same
        // refusal into its AppError text. Code that calls request directly has to expect both
        // kinds.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, testsupport::awaitTask(api.request("GET", path)));
        try {
            testsupport::awaitTask(api.download("..", "x"));
            QFAIL("no failure");
        } catch (const AppError& error) {
            QCOMPARE(error.message(), QString("下载未完成，请重试。"));
        }
    }

    // A given query replaces the one in the path, even when it is empty; without one, the path
    // keeps its own. Pairs stay in the order given, so b comes before a. The "/api" prefix is
    // added by the client, as the configured base has none.
    void urlAndQuery_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("withQuery");
        QTest::addColumn<PlatformApi::Query>("query");
        QTest::addColumn<QString>("address");
        const QString base = "https://srv.example:8443/api";
        QTest::newRow("plain path") << "/agents" << false << PlatformApi::Query{} << base + "/agents";
        QTest::newRow("path keeps its query") << "/threads?limit=5" << false << PlatformApi::Query{}
                                              << base + "/threads?limit=5";
        QTest::newRow("query replaces path query")
            << "/threads?limit=5" << true << PlatformApi::Query{{"b", "2"}, {"a", "1"}} << base + "/threads?b=2&a=1";
        // Queries use form encoding, where a blank becomes "+" and a real plus therefore has to be
        // %2B. In path segments a blank is %20 instead, so the two encoders are not
        // interchangeable.
        QTest::newRow("blank as plus, reserved encoded")
            << "/files" << true << PlatformApi::Query{{"path", "/my dir/a+b&c=d.txt"}}
            << base + "/files?path=%2Fmy+dir%2Fa%2Bb%26c%3Dd.txt";
        QTest::newRow("empty value: key alone") << "/x" << true
                                               << PlatformApi::Query{{"flag", ""}, {"q", "中"}}
                                               << base + "/x?flag&q=%E4%B8%AD";
        QTest::newRow("empty query clears") << "/x?y=1" << true << PlatformApi::Query{} << base + "/x";
        // The escaped slash has to survive QUrl as %2F. Were it decoded on the way, the id "a/b c"
        // would address another resource.
        QTest::newRow("encoded segment stays one segment")
            << "/agents/" + PlatformApi::pathSegment("a/b c") + "/x" << false << PlatformApi::Query{}
            << base + "/agents/a%2Fb%20c/x";
    }
    void urlAndQuery()
    {
        QFETCH(QString, path);
        QFETCH(bool, withQuery);
        QFETCH(PlatformApi::Query, query);
        QFETCH(QString, address);
        PlatformApi api(configFor("https://srv.example:8443"));
        // Two calls are needed because an empty Query clears the path's query while leaving the
        // argument out keeps it; the withQuery column tells these cases apart.
        const QUrl url = withQuery ? api.url(path, query) : api.url(path);
        QCOMPARE(QString::fromUtf8(url.toEncoded()), address);
    }

    void headersFollowTokenAgentAndLanguage()
    {
        PlatformApi api(configFor("https://srv.example"));
        L10n::instance()->setLanguage("zh");
        auto h = api.headers();
        QCOMPARE(h.size(), 2);
        QCOMPARE(h.at(0), (std::pair<QByteArray, QByteArray>("Accept", "application/json")));
        QCOMPARE(h.at(1), (std::pair<QByteArray, QByteArray>("Accept-Language", "zh-CN")));

        api.setToken(QString("tok-1"));
        // The language changes after the client was built and the next headers call follows it, so
        // the value must be read per call and not stored at construction.
        L10n::instance()->setLanguage("en");
        h = api.headers(QString("agent-7"));
        QCOMPARE(h.size(), 4);
        QCOMPARE(h.at(1).second, QByteArray("en-US"));
        QCOMPARE(h.at(2), (std::pair<QByteArray, QByteArray>("Authorization", "Bearer tok-1")));
        QCOMPARE(h.at(3), (std::pair<QByteArray, QByteArray>("X-Arvel-Agent-Id", "agent-7")));
        // Puts the process-wide language back, since the texts compared in later slots are the
        // Chinese ones.
        L10n::instance()->setLanguage("zh");
    }

    void epochAndRenewal()
    {
        PlatformApi api(configFor("https://srv.example"));
        // bumpEpoch returns the epoch that was current before the call: 0 here, while epoch()
        // already gives 1.
        QCOMPARE(api.bumpEpoch(), 0);
        QCOMPARE(api.epoch(), 1);

        // The list records every call of the hook. Its single entry at the end also shows that the
        // three ignored answers before it did not fire the hook.
        QStringList renewed;
        api.setOnTokenRenewed([&](const QString& t) { renewed << t; });
        PlatformApi::Answer answer;
        answer.headers = {{"X-Arvel-Access-Token", "new-1"}};
        // _renew is told which token the request was sent with and adopts the new one only if that
        // token is still current. Otherwise a late answer could overwrite a token set in the
        // meantime.
        api._renew(answer, std::nullopt);   // no token used: nothing
        QVERIFY(!api.token());
        api.setToken(QString("old"));
        api._renew(answer, QString("older"));   // another token came in between
        QCOMPARE(api.token(), OptString("old"));
        // An empty header value is no renewal. Taking it over would wipe a token that still works.
        PlatformApi::Answer blank;
        blank.headers = {{"x-arvel-access-token", ""}};
        api._renew(blank, QString("old"));
        QCOMPARE(api.token(), OptString("old"));
        api._renew(answer, QString("old"));
        QCOMPARE(api.token(), OptString("new-1"));
        QCOMPARE(renewed, QStringList{"new-1"});
    }

    // The hook fires only for a 401 whose token is the current one and whose epoch, if given, is
    // the current one too. A late 401 from an earlier session thus cannot end the present one.
    void unauthorizedHookOnlyForCurrentTokenAndEpoch_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<OptString>("tokenUsed");
        QTest::addColumn<int>("epochGiven");   // -1: none
        QTest::addColumn<bool>("hook");
        QTest::newRow("401 current token, current epoch") << 401 << OptString("t") << 3 << true;
        QTest::newRow("401 current token, no epoch") << 401 << OptString("t") << -1 << true;
        QTest::newRow("401 older epoch") << 401 << OptString("t") << 2 << false;
        QTest::newRow("401 other token") << 401 << OptString("u") << 3 << false;
        QTest::newRow("401 without token") << 401 << OptString() << 3 << false;
        QTest::newRow("403") << 403 << OptString("t") << 3 << false;
    }
    void unauthorizedHookOnlyForCurrentTokenAndEpoch()
    {
        QFETCH(int, status);
        QFETCH(OptString, tokenUsed);
        QFETCH(int, epochGiven);
        QFETCH(bool, hook);
        PlatformApi api(configFor("https://srv.example"));
        api.setToken(QString("t"));
        // Raises the epoch from 0 to 3, so that the table's 3 is current and its 2 is out of date.
        for (int i = 0; i < 3; ++i)
            api.bumpEpoch();
        int calls = 0;
        api.setOnUnauthorized([&] { ++calls; });
        try {
            // _check throws for the failed status whether or not the hook fires. The hook has to
            // run before the exception leaves, which is why the count is compared after the catch.
            api._check(status, "{\"detail\":\"会话失效\"}", tokenUsed,
                       epochGiven < 0 ? std::nullopt : std::optional<int>(epochGiven));
            QFAIL("no failure");
        } catch (const AppError& error) {
            QCOMPARE(error.status(), std::optional<int>(status));
            QCOMPARE(error.message(), QString("会话失效"));
        }
        QCOMPARE(calls, hook ? 1 : 0);
        api._check(204, "", tokenUsed);   // passes
    }

    // The first variable that is not blank decides, in the order HTTPS_PROXY, https_proxy,
    // HTTP_PROXY, http_proxy. An address without a scheme is read as http, so "p.example" gets
    // port 80.
    void proxyVariables_data()
    {
        QTest::addColumn<Env>("env");
        QTest::addColumn<QString>("proxy");   // "" for none, else host:port
        QTest::newRow("none") << Env{} << "";
        QTest::newRow("HTTPS_PROXY first") << Env{{"HTTPS_PROXY", "http://a.example:3128"},
                                                 {"https_proxy", "http://b.example:1"}}
                                          << "a.example:3128";
        QTest::newRow("lower https next") << Env{{"https_proxy", "b.example:81"}, {"HTTP_PROXY", "c.example:82"}}
                                          << "b.example:81";
        QTest::newRow("HTTP_PROXY next") << Env{{"HTTP_PROXY", "http://c.example:82"}, {"http_proxy", "d:1"}}
                                         << "c.example:82";
        QTest::newRow("http_proxy last") << Env{{"http_proxy", "d.example:83"}} << "d.example:83";
        QTest::newRow("blank skipped, no scheme") << Env{{"HTTPS_PROXY", "  \t"}, {"http_proxy", "proxy.lan:8080"}}
                                                 << "proxy.lan:8080";
        QTest::newRow("trimmed") << Env{{"HTTPS_PROXY", "  http://p.example:9000 \n"}} << "p.example:9000";
        QTest::newRow("scheme alone: no proxy, no fallback")
            << Env{{"HTTPS_PROXY", "http://"}, {"HTTP_PROXY", "http://c.example:82"}} << "";
        QTest::newRow("http without port: 80") << Env{{"HTTPS_PROXY", "http://p.example"}} << "p.example:80";
        QTest::newRow("no scheme without port: 80") << Env{{"HTTPS_PROXY", "p.example"}} << "p.example:80";
        QTest::newRow("https without port: 443") << Env{{"HTTPS_PROXY", "https://p.example"}} << "p.example:443";
        QTest::newRow("other scheme without port: 0") << Env{{"HTTPS_PROXY", "socks5://p.example"}} << "p.example:0";
    }
    void proxyVariables()
    {
        QFETCH(Env, env);
        QFETCH(QString, proxy);
        // The lookup is passed in, so the result does not depend on the machine's real variables.
        // A missing key gives an empty string and so counts as blank.
        const auto lookup = [&](const char* name) { return env.value(QString::fromLatin1(name)); };
        const std::optional<QNetworkProxy> chosen = PlatformApi::proxyFromEnvironment(lookup);
        if (proxy.isEmpty()) {
            QVERIFY(!chosen.has_value());
        } else {
            QVERIFY(chosen.has_value());
            QCOMPARE(chosen->type(), QNetworkProxy::HttpProxy);
            QCOMPARE(chosen->hostName() + ":" + QString::number(chosen->port()), proxy);
        }
    }

    // The address is resolved against the base first and judged afterwards: https, same host and
    // port, no user info, path below /api/. Then the token parameters are removed. A refusal is an
    // empty optional.
    void internalMediaUri_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("result");   // "" for none
        const QString b = "https://srv.example";
        QTest::newRow("absolute path") << b << "/api/files/a.png" << "https://srv.example/api/files/a.png";
        QTest::newRow("full address") << b << "https://srv.example/api/m/1?x=1" << "https://srv.example/api/m/1?x=1";
        // A written 443 equals the default port of https, so it passes, and the result keeps it as
        // written.
        QTest::newRow("explicit 443") << b << "https://srv.example:443/api/m" << "https://srv.example:443/api/m";
        QTest::newRow("host case-insensitive") << b << "https://SRV.example/api/m" << "https://srv.example/api/m";
        QTest::newRow("http") << b << "http://srv.example/api/m" << "";
        QTest::newRow("port 8443") << b << "https://srv.example:8443/api/m" << "";
        QTest::newRow("user info") << b << "https://u:p@srv.example/api/m" << "";
        QTest::newRow("user name only") << b << "https://u@srv.example/api/m" << "";
        QTest::newRow("outside /api/") << b << "https://srv.example/static/m.png" << "";
        QTest::newRow("/api without slash") << b << "/api" << "";
        QTest::newRow("dot segments out of /api/") << b << "/api/../auth/me" << "";
        // The path is judged with its escapes decoded: "..%2f" reads as "../" and would lead to
        // /admin, although the raw text has no dot segment.
        QTest::newRow("escaped slash climbs out") << b << "/api/..%2fadmin" << "";
        QTest::newRow("escaped dots climb out") << b << "/api/%2e%2E/auth/me" << "";
        // Decoded, this is /api/m/../x, which would still end below /api/. An escaped dot segment
        // is refused all the same, wherever it leads.
        QTest::newRow("escaped dot and slash inside") << b << "/api/m/.%2e%2Fx" << "";
        QTest::newRow("dots inside a name stay") << b << "/api/m/a..b.png" << "https://srv.example/api/m/a..b.png";
        QTest::newRow("other host") << b << "https://evil.example/api/m" << "";
        QTest::newRow("suffix host") << b << "https://srv.example.evil/api/m" << "";
        // It starts with a slash like a path, yet resolves to another host. Testing the first
        // character instead of the resolved address would let it through.
        QTest::newRow("protocol-relative other host") << b << "//evil.example/api/m" << "";
        QTest::newRow("relative path resolved against the base") << b << "api/m" << "https://srv.example/api/m";
        QTest::newRow("tokens removed, order kept")
            << b << "/api/m?a=1&token=s1&b=2&access_token=s2&c" << "https://srv.example/api/m?a=1&b=2&c";
        // With no parameter left, the question mark goes too, while the fragment is kept.
        QTest::newRow("only tokens: query empty") << b << "/api/m?token=s&access_token=t#frag"
                                                   << "https://srv.example/api/m#frag";
        // %74 is the letter t, so names are compared after decoding. The next row adds that case
        // is ignored but the whole name must match: "tokens" stays.
        QTest::newRow("encoded token name removed") << b << "/api/m?%74oken=s&x=1" << "https://srv.example/api/m?x=1";
        QTest::newRow("token names in any case removed")
            << b << "/api/m?Token=s1&x=1&TOKEN=s2&Access_Token=s3&tokens=k" << "https://srv.example/api/m?x=1&tokens=k";
        // Ports end at 65535, so QUrl treats 99999 as invalid and there is no address to judge.
        QTest::newRow("unparseable") << b << "https://srv.example:99999/api/m" << "";
        // A server on another port may fetch its own media (the base URL's port
        // decides, not a fixed 443).
        QTest::newRow("base on 8443: same port") << "https://127.0.0.1:8443" << "/api/m"
                                                 << "https://127.0.0.1:8443/api/m";
        // Without a written port, https means 443, which is not the base's 8443.
        QTest::newRow("base on 8443: 443 refused") << "https://127.0.0.1:8443" << "https://127.0.0.1/api/m" << "";
    }
    void internalMediaUri()
    {
        QFETCH(QString, base);
        QFETCH(QString, address);
        QFETCH(QString, result);
        PlatformApi api(configFor(base));
        const std::optional<QUrl> filtered = api.internalMediaUri(address);
        if (result.isEmpty()) {
            // On a failure the message prints the address that was let through, which the bare
            // check would not show.
            QVERIFY2(!filtered.has_value(), qPrintable(filtered ? filtered->toString() : QString()));
        } else {
            QVERIFY(filtered.has_value());
            QCOMPARE(QString::fromUtf8(filtered->toEncoded()), result);
        }
    }

    void dataUri_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
        QTest::newRow("png base64") << "data:image/png;base64," + QString::fromLatin1(png.toBase64()) << true << png;
        QTest::newRow("percent-encoded text") << "data:text/plain,a%20b%E4%B8%AD" << true
                                              << QByteArray("a b\xE4\xB8\xAD");
        QTest::newRow("no media type") << "data:,hello" << true << QByteArray("hello");
        // Empty content is valid and gives an empty byte array. Callers must therefore test the
        // optional and not the size to detect a malformed address.
        QTest::newRow("empty base64") << "data:image/png;base64," << true << QByteArray();
        QTest::newRow("broken base64 char") << "data:image/png;base64,iVBO*w0K" << false << QByteArray();
        // Seven characters without padding are no whole number of four-character groups. Decoding
        // is strict and refuses them instead of returning the part that fits.
        QTest::newRow("broken base64 length") << "data:image/png;base64,iVBORw0" << false << QByteArray();
        QTest::newRow("no comma") << "data:image/png;base64" << false << QByteArray();
        QTest::newRow("bad escape") << "data:text/plain,100%zz" << false << QByteArray();
        QTest::newRow("blank in content") << "data:text/plain,a b" << false << QByteArray();
    }
    void dataUri()
    {
        QFETCH(QString, address);
        QFETCH(bool, valid);
        QFETCH(QByteArray, bytes);
        const auto decoded = PlatformApi::decodeDataUri(address);
        QCOMPARE(decoded.has_value(), valid);
        // The bytes are compared only for valid rows, since reading an empty optional is
        // undefined.
        if (valid)
            QCOMPARE(*decoded, bytes);
    }

    void mediaDataAddressesStayLocal()
    {
        // The base URL points at a closed port: any network use would fail
        // with the transfer text instead.
        PlatformApi::Config config = configFor("https://127.0.0.1:9");
        // A small cap lets the edge be tested with short texts; the default value has its own slot
        // below.
        config.limits.dataUriChars = 64;
        PlatformApi api(config);
        QCOMPARE(testsupport::awaitTask(api.media("data:text/plain;base64,aGk=")), QByteArray("hi"));

        const QString head = "data:text/plain,";
        const auto failureOf = [&](const QString& address) {
            try {
                testsupport::awaitTask(api.media(address));
            } catch (const AppError& error) {
                return error.message();
            }
            return QString("no failure");
        };
        // The cap counts the whole address and not just its content: the head takes 16 characters,
        // so 48 more reach 64 and are accepted, while 49 are refused.
        QCOMPARE(testsupport::awaitTask(api.media(head + QString(64 - head.size(), u'a'))).size(), 64 - head.size());
        QCOMPARE(failureOf(head + QString(65 - head.size(), u'a')), QString("附件预览限12MB，请通过工作文件下载。"));
        QCOMPARE(failureOf("data:image/png;base64,@@@@"), QString("附件内容格式无效。"));
        // The address filter refuses the path outside /api/ before any transfer starts, so the
        // text is the one for unreadable addresses.
        QCOMPARE(failureOf("https://127.0.0.1:9/static/x.png"), QString("此附件地址无法在客户端读取。"));
        // The "data:" prefix is matched in lower case only. In capitals the address is treated as
        // a remote one, which the filter refuses.
        QCOMPARE(failureOf("DATA:text/plain,x"), QString("此附件地址无法在客户端读取。"));
    }

    void realDataAddressCap()
    {
        PlatformApi api(configFor("https://127.0.0.1:9"));
        QCOMPARE(api.limits().dataUriChars, qsizetype(16777216));
        // 20 characters of head leave a Base64 text whose length is a
        // multiple of four. 16,777,216 characters: decoded; one more: refused
        // before decoding.
        const QString head = "data:abc/def;base64,";
        QString ok = head + QString(16777216 - head.size(), u'A');
        // 16,777,196 characters of Base64 are 4,194,299 groups of three bytes, 12,582,897 in all,
        // just under 12 MB.
        QCOMPARE(testsupport::awaitTask(api.media(ok)).size(), qsizetype((16777216 - head.size()) / 4 * 3));
        try {
            // The extra character also breaks the Base64 length. Getting the size text and not the
            // format text proves that the cap is checked first.
            testsupport::awaitTask(api.media(ok + u'A'));
            QFAIL("no failure");
        } catch (const AppError& error) {
            QCOMPARE(error.message(), QString("附件预览限12MB，请通过工作文件下载。"));
        }
    }

    // The name stands between quotes in a part's header line. A raw quote would end it early and a
    // line break would start a new header, so just these characters are escaped; blanks, colons
    // and non-ASCII text stay readable.
    void formNameEscaping_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain") << "report 1.pdf" << "report 1.pdf";
        QTest::newRow("quote") << "a\"b.txt" << "a%22b.txt";
        QTest::newRow("header injection")
            << "x.txt\"\r\nContent-Type: text/html\r\n\r\n<b>" << "x.txt%22%0D%0AContent-Type: text/html%0D%0A%0D%0A<b>";
        QTest::newRow("chinese kept") << "报告.docx" << "报告.docx";
    }
    void formNameEscaping()
    {
        QFETCH(QString, name);
        QFETCH(QString, escaped);
        QCOMPARE(PlatformApi::escapeFormName(name), escaped);
    }

    // No connection came about: the server saw nothing. Once a connection was
    // made, its loss says nothing about what the server took.
    void neverReachedServer_data()
    {
        QTest::addColumn<QNetworkReply::NetworkError>("error");
        QTest::addColumn<bool>("neverReached");
        QTest::newRow("refused") << QNetworkReply::ConnectionRefusedError << true;
        QTest::newRow("no such host") << QNetworkReply::HostNotFoundError << true;
        // The TLS handshake comes before the HTTP request, so a failure there means that no
        // request was passed on.
        QTest::newRow("handshake failed") << QNetworkReply::SslHandshakeFailedError << true;
        QTest::newRow("proxy refused") << QNetworkReply::ProxyConnectionRefusedError << true;
        QTest::newRow("proxy not found") << QNetworkReply::ProxyNotFoundError << true;
        // The proxy itself demands the credentials, so the request has not gone beyond it.
        QTest::newRow("proxy wants credentials") << QNetworkReply::ProxyAuthenticationRequiredError << true;
        QTest::newRow("closed by the server") << QNetworkReply::RemoteHostClosedError << false;
        QTest::newRow("timed out") << QNetworkReply::TimeoutError << false;
        QTest::newRow("aborted") << QNetworkReply::OperationCanceledError << false;
        QTest::newRow("network lost") << QNetworkReply::TemporaryNetworkFailureError << false;
        QTest::newRow("unknown") << QNetworkReply::UnknownNetworkError << false;
        // A reply without an error did reach the server, so the answer is false here as well.
        QTest::newRow("no error") << QNetworkReply::NoError << false;
    }
    void neverReachedServer()
    {
        QFETCH(QNetworkReply::NetworkError, error);
        QFETCH(bool, neverReached);
        // The leading :: is needed because this slot has the same name and would hide the free
        // function under test.
        QCOMPARE(::neverReachedServer(error), neverReached);
    }
};

QTEST_GUILESS_MAIN(TestApiPure)
#include "tst_api_pure.moc"
