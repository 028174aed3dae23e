// Writes made across a server's close of the connections it keeps idle, as
// the transport tests send them through the stand-in and the front server.
#pragma once

#include "data/api.h"
#include "data/api_error.h"
#include "support/await_task.h"

#include <QJsonArray>
#include <QList>
#include <QStringList>
#include <QtTest>

namespace testsupport {

// One GET of "/probe", then `count` POSTs of {"n": i} to "/probe", each 1 to
// 2 s after the one before (spread over the second in which an idle close
// comes). The failures, "i: text" each.
inline QStringList writesAcrossIdleCloses(PlatformApi& api, int count)
{
    QStringList failures;
    awaitTask(api.request("GET", "/probe"));
    for (int i = 0; i < count; ++i) {
        QTest::qWait(1000 + 1000 * i / count);
        PlatformApi::RequestArgs args;
        args.body = json::Ordered::object({{"n", i}});
        try {
            awaitTask(api.request("POST", "/probe", args));
        } catch (const AppError& error) {
            failures << QStringLiteral("%1: %2").arg(i).arg(error.message());
        }
    }
    return failures;
}

// How often each "n" of those POSTs (0 to count - 1) reached the stand-in,
// in the stand-in's log of `method path`.
inline QList<int> timesReceived(const QJsonArray& log, int count)
{
    QList<int> times(count, 0);
    for (const QJsonValue& entry : log) {
        const int n = entry.toObject().value("json").toObject().value("n").toInt(-1);
        if (n >= 0 && n < count)
            ++times[n];
    }
    return times;
}

}  // namespace testsupport
