#include "state/change_hub.h"

#include <utility>

namespace {

// Two changes of the messages in one batch, as one.
MessagesChange merged(const std::optional<MessagesChange>& before, const MessagesChange& next)
{
    using Kind = MessagesChange::Kind;
    if (!before)
        return next;
    if (before->kind == Kind::Row && next.kind == Kind::Row && before->row == next.row) {
        MessagesChange both = next;
        both.grew = before->grew && next.grew;
        return both;
    }
    return {};
}

}  // namespace

ChangeHub::Batch::Batch(ChangeHub& hub) : m_hub(hub)
{
    ++m_hub.m_hold;
}

ChangeHub::Batch::~Batch()
{
    if (--m_hub.m_hold > 0 || m_hub.m_dirtyParts == 0 || m_hub.m_closed)
        return;
    m_hub.announce();
}

void ChangeHub::notify(unsigned parts, MessagesChange messages)
{
    if (m_closed)
        return;
    m_dirtyParts |= parts;
    if (parts & StateParts::MessagesPart) {
        m_dirtyMessages = merged(m_dirtyMessages, messages);
        // An older page keeps the ids it added itself (see Transcript).
        if (messages.kind == MessagesChange::Kind::Any && m_onMembership)
            m_onMembership();
    }
    if (m_hold > 0)
        return;
    announce();
}

void ChangeHub::announce()
{
    // Taken first: a listener may change the state again, which announces
    // anew (and may end the hub's owner: nothing here is touched after).
    const unsigned parts = std::exchange(m_dirtyParts, 0u);
    std::optional<MessagesChange> messages = std::exchange(m_dirtyMessages, std::nullopt);
    if (parts == 0 || !m_announcer)
        return;
    // A copy: the announcer may outlive the hub for the rest of its call.
    const Announcer announcer = m_announcer;
    announcer(parts, std::move(messages));
}
