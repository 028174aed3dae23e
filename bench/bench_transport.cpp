// A POST after a pause: the program's own transport (PlatformApi) over a
// link with a 50 ms round trip (tools/slowlink), to the stand-in through
// nginx over HTTP/2 (nginx's default 75 s keep-alive), and to the stand-in
// directly over HTTP/1.1, once as it is (it announces no keep-alive time) and
// once announcing "Keep-Alive: timeout=75". Each POST follows the previous
// request of its side by 0.5 s (warm), 5 s or 60 s, the pauses interleaved
// and shared by the sides, which take turns; the link counts the
// connections each POST opened. Prints the medians, and the ratios of the
// paused POSTs to the warm ones against their limits.
#include "bench_support.h"

#include "data/api.h"
#include "data/api_error.h"
#include "support/await_task.h"
#include "support/front_server.h"
#include "support/slow_link.h"
#include "support/standin.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cstdio>
#include <map>
#include <memory>

using testsupport::awaitTask;

namespace {

constexpr int kOneWayMs = 25;

struct Side {
    const char* name;
    bool limited;   // the paused POSTs must stay within 1.2× warm
    testsupport::SlowLink link;
    std::unique_ptr<PlatformApi> api;
    std::map<int, std::vector<double>> millis;   // by pause (ms)
    std::map<int, std::vector<double>> opened;   // connections opened per POST, by pause
};

bool post(Side& side, int pause)
{
    // The count of those opened starts again from the ones still open.
    const int before = side.link.count(true).opened;
    PlatformApi::RequestArgs args;
    args.body = json::Ordered::object({{"text", "after a pause"}, {"pause_ms", pause}});
    QElapsedTimer clock;
    clock.start();
    try {
        awaitTask(side.api->request("POST", "/probe", args));
    } catch (const AppError& error) {
        std::fprintf(stderr, "%s: POST after %d ms failed: %s\n", side.name, pause, qPrintable(error.message()));
        return false;
    }
    side.millis[pause].push_back(double(clock.nsecsElapsed()) / 1e6);
    side.opened[pause].push_back(side.link.count().opened - before);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testsupport::clearProxyEnvironment();
    testsupport::Standin standin;
    testsupport::StandinOptions announcing;
    announcing.keepAliveSeconds = 75;
    announcing.extraArguments = QStringList{"--keepalive-header"};
    testsupport::Standin saying;
    testsupport::FrontServer front;
    testsupport::FrontServerOptions frontOptions;
    frontOptions.keepAliveSeconds = 75;   // nginx's default
    if (!standin.start() || !saying.start(announcing) || !front.start(standin, frontOptions)) {
        std::fprintf(stderr, "servers did not start: %s %s %s\n", qPrintable(standin.error()),
                     qPrintable(saying.error()), qPrintable(front.error()));
        return 2;
    }
    for (testsupport::Standin* s : {&standin, &saying})
        s->control("POST", "/_standin/script",
                   QJsonObject{{"method", "POST"}, {"path", "/api/probe"}, {"repeat", true},
                               {"responses", QJsonArray{QJsonObject{{"json", QJsonObject{{"ok", true}}}}}}});

    Side sides[] = {{"HTTP/2 through nginx", true, {}, {}, {}, {}},
                    {"HTTP/1.1 direct", false, {}, {}, {}, {}},
                    {"HTTP/1.1 direct, Keep-Alive: timeout=75", true, {}, {}, {}, {}}};
    const int targets[] = {front.port(testsupport::FrontServer::Listener::Http2), standin.port(), saying.port()};
    for (int i = 0; i < 3; ++i) {
        if (!sides[i].link.start(targets[i], kOneWayMs)) {
            std::fprintf(stderr, "slow link did not start: %s\n", qPrintable(sides[i].link.error()));
            return 2;
        }
        PlatformApi::Config config;
        config.baseUrl = QStringLiteral("https://127.0.0.1:%1").arg(sides[i].link.port());
        config.tls = testsupport::Standin::trustedTls();
        sides[i].api = std::make_unique<PlatformApi>(config);
        sides[i].api->setToken(QStringLiteral("tok"));
    }

    // The first answers tell each side's protocol and keep-alive time.
    for (Side& side : sides)
        for (int i = 0; i < 3; ++i)
            if (!post(side, -1))
                return 2;
    // Pauses in ms, interleaved; the 60 s one three times.
    const std::vector<int> schedule{500, 5000, 500, 60000, 500, 5000, 500, 60000, 500, 5000, 500, 60000, 500};
    for (const int pause : schedule) {
        QTest::qWait(pause);
        for (Side& side : sides)
            if (!post(side, pause))
                return 2;
    }

    std::printf("POST after a pause, %d ms round trip (slow link), medians\n", 2 * kOneWayMs);
    bench::Verdict verdict;
    for (Side& side : sides) {
        const double warm = bench::median(side.millis[500]);
        std::printf("  %s: warm (0.5 s) %.1f ms, %.2f connections opened\n", side.name, warm,
                    bench::mean(side.opened[500]));
        for (const int pause : {5000, 60000}) {
            const double paused = bench::median(side.millis[pause]);
            std::printf("    after %d s: %.1f ms (%.2f× warm), %.2f connections opened\n", pause / 1000, paused,
                        paused / warm, bench::mean(side.opened[pause]));
            if (side.limited) {
                const QByteArray name = QByteArray(side.name) + " after " + QByteArray::number(pause / 1000)
                                        + " s vs warm";
                verdict.ratio(name.constData(), paused / warm, 1.2);
            }
        }
    }
    return verdict.exitCode();
}
