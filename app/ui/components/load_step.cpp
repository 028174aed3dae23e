/*
 * Runs one load as a coroutine: it announces busy, awaits the fetch, then applies the commit or
 * the error text and announces again.
 */
#include "ui/components/load_step.h"

#include "core/still_wanted.h"
#include "data/api_error.h"

#include <exception>

QCoro::Task<void> LoadStep::run(QObject* owner, Fetch fetch, std::function<void()> changed,
                                std::function<bool()> wanted)
{
    ++m_generation;
    const StillWanted newest(owner, m_generation);
    m_busy = true;
    m_error.clear();
    changed();

    Commit commit;
    std::exception_ptr failure;
    try {
        commit = co_await fetch();
    } catch (...) {
        failure = std::current_exception();
    }
    // Tested before any member is touched, as the owner may be gone. An overtaken load leaves busy
    // for the newer one to clear.
    if (!newest || (wanted && !wanted()))
        co_return;
    if (failure)
        m_error = failureMessage(failure);
    else if (commit)
        commit();
    m_busy = false;
    changed();
}
