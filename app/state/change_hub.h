// ChangeHub: the one batching of state changes. Every part of the state
// reports what it changed here; the hub gathers the parts (and how the
// messages changed) and hands them to its announcer once the outermost batch
// ends, or at once outside a batch.
//
//     ChangeHub hub;
//     hub.setAnnouncer([&](unsigned parts, std::optional<MessagesChange> messages) { ... });
//     {
//         ChangeHub::Batch batch(hub);
//         hub.notify(StateParts::TurnPart);
//         hub.notify(StateParts::MessagesPart, {MessagesChange::Kind::Row, 3});
//     }                                               // one announcement of both
#pragma once

#include "app_export.h"

#include <QtGlobal>

#include <functional>
#include <optional>

// How the messages changed in one announcement.
struct MessagesChange {
    enum class Kind {
        Row,         // one message changed in place (`row`); no message came or went
        Prepended,   // `count` older messages were put in front; the others are as they were
        Any,         // anything may have changed
    };
    Kind kind = Kind::Any;
    qsizetype row = -1;
    qsizetype count = 0;
    // Row: the message's text and reasoning only grew at their ends
    // (words of a reply), and nothing else of it changed.
    bool grew = false;
    bool operator==(const MessagesChange&) const = default;
};

// The parts of the state, as bits of one notification.
struct StateParts {
    enum Part : unsigned {
        SessionPart = 1,         // phase, user, remembered login, error, notice, time zone, layout, notifications, unread
        AgentsPart = 2,          // agents, models, the selected agent
        ConversationsPart = 4,   // conversations, the selected one, more history
        MessagesPart = 8,        // messages()
        TurnPart = 16,           // busy, streaming, uploads, approvals, attachments, composer settings, mounts, draft
        AllParts = 31,
    };
};

class TESSALY_APP_EXPORT ChangeHub {
public:
    using Announcer = std::function<void(unsigned parts, std::optional<MessagesChange> messages)>;

    // Holds the announcement back until the outermost batch ends, then
    // announces once when anything was reported inside.
    class Batch {
    public:
        explicit Batch(ChangeHub& hub);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        ChangeHub& m_hub;
    };

    void setAnnouncer(Announcer announcer) { m_announcer = std::move(announcer); }
    // Called with every report of a change of the messages that may have
    // added or removed some (before any announcement).
    void setOnMembershipChange(std::function<void()> listener) { m_onMembership = std::move(listener); }

    // Every part may have changed.
    void notify() { notify(StateParts::AllParts, MessagesChange()); }
    // Only these parts changed; the messages (with MessagesPart) as `messages`
    // says, anyhow without it.
    void notify(unsigned parts, MessagesChange messages = {});

    // Nothing is announced from here on.
    void close() { m_closed = true; }
    bool closed() const { return m_closed; }

private:
    void announce();

    Announcer m_announcer;
    std::function<void()> m_onMembership;
    int m_hold = 0;
    bool m_closed = false;
    // The parts changed since the last announcement, and how the messages did.
    unsigned m_dirtyParts = 0;
    std::optional<MessagesChange> m_dirtyMessages;
};
