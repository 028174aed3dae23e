// The server-sent event reader: a body fed whole and the same body fed in
// random pieces give the same events and the same failure.
#include "data/sse.h"
#include "fuzz_support.h"

namespace {

struct Outcome {
    QList<QJsonObject> events;
    bool failed = false;
};

Outcome read(const QByteArray& body, const QList<qsizetype>& cuts)
{
    SseParser parser;
    Outcome out;
    qsizetype at = 0;
    for (qsizetype n : cuts) {
        out.events += parser.feed(QByteArrayView(body).sliced(at, n));
        at += n;
        if (parser.failure())
            break;
    }
    if (!parser.failure())
        parser.finish();
    out.failed = parser.failure().has_value();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    const Outcome whole = read(body, {body.size()});
    const Outcome split = read(body, fuzz::pieces(body.size(), fuzz::seedOf(data, size), 8));
    fuzz::require(whole.failed == split.failed, "a split body fails exactly when the whole one does");
    fuzz::require(whole.events == split.events, "a split body gives the events of the whole one");
    return 0;
}
