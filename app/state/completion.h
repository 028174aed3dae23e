// Completion: the end of an asynchronous step that others may wait for. It is
// `done` once the step has ended, whatever its outcome, and says so once with
// `finished`.
//
//     auto step = std::make_shared<Completion>();
//     ...                                             // hand it to the step
//     if (!step->done)
//         co_await signal_wait::next(step.get(), &Completion::finished, limit);
//
// A listener on a stream is one (ChatSubscription below): cancelling it stops
// every later event from being applied, and it completes once it has let go
// of its stream.
#pragma once

#include "data/stream_stop.h"

#include <QObject>

#include <memory>

class Completion : public QObject {
    Q_OBJECT
public:
    bool done = false;

    void finish()
    {
        done = true;
        emit finished();
    }

signals:
    void finished();
};

// The listener on one chat connection or resume stream.
class ChatSubscription : public Completion {
public:
    bool cancelled = false;
    std::shared_ptr<StreamStop> stop;   // resume streams only: aborts the request

    void cancel()
    {
        cancelled = true;
        if (stop)
            stop->stop();
    }
};
