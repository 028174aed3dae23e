// StateContext: what the parts of the state share, handed to each by
// reference: the server, the change hub, the status line every part may set,
// the session's generation and the selection (agent and conversation) with
// its own.
#pragma once

#include "data/api.h"
#include "data/api_error.h"
#include "data/models.h"
#include "state/change_hub.h"

#include <QPointer>
#include <QString>

#include <chrono>
#include <exception>
#include <optional>

// The controller's durations, so tests can shrink them.
struct AppControllerSettings {
    // One second of the notification stream's back-off (2, 4, ... 60 "seconds").
    std::chrono::milliseconds pushRetryUnit{1000};
    // The pause before a history request is repeated while the server still loads it.
    std::chrono::milliseconds historyRetryDelay{1000};
    // The longest the end of the program waits for a sign-out to take: the
    // stored session's pending deletes and writes, the server's sign-out request.
    std::chrono::milliseconds exitWorkLimit{2000};
    // While the conversation list shows a turn running that does not stream
    // here, the list is read again this often (its spinner stops with the turn).
    std::chrono::milliseconds runningListPoll{3000};
};

// The context outlives every part (the controller owns both), so a part may
// guard its awaits with the context's counters.
struct StateContext {
    using Epoch = qint64;

    // The status line: the last failure and notice ("" none), and whether a
    // sign-in or a history load is running.
    struct Status {
        std::optional<QString> error;
        std::optional<QString> notice;
        bool busy = false;
    };

    // The selected agent and conversation. `epoch` grows with every change of
    // them (and with sign-out and disposal): an answer taken under an older
    // value belongs to a selection that is gone.
    struct Selection {
        std::optional<Agent> agent;
        std::optional<Conversation> thread;
        Epoch epoch = 0;
        QString agentId() const { return agent ? agent->agentId : QString(); }
        QString threadId() const { return thread ? thread->threadId : QString(); }
    };

    QPointer<PlatformApi> api;
    AppControllerSettings settings;
    ChangeHub hub;
    Status status;
    // Grows with every sign-in, restore, sign-out and disposal: an answer
    // taken under an older value belongs to a session that is gone.
    Epoch sessionEpoch = 0;
    Selection selection;

    // Shows the failure's text on the status line and announces it.
    void fail(const std::exception_ptr& failure)
    {
        status.error = failureMessage(failure);
        hub.notify();
    }

    // The time an open socket gets to close.
    std::chrono::milliseconds socketClose() const
    {
        return api ? api->timing().socketClose : std::chrono::milliseconds(5000);
    }
};
