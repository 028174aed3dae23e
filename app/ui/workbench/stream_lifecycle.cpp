#include "ui/workbench/stream_lifecycle.h"

#include <QWebSocket>

bool StreamLifecycle::show()
{
    if (m_started)
        return false;
    m_started = true;
    m_shown = true;
    return true;
}

void StreamLifecycle::leave()
{
    m_shown = false;
    ++m_generation;
    drop();
}

void StreamLifecycle::drop()
{
    // Unsubscribed at once; the socket closes in the background.
    if (m_socket)
        m_socket->unsubscribe();
    m_socket.reset();
}

StreamLifecycle::Attempt StreamLifecycle::begin()
{
    ++m_generation;
    return Attempt(m_page, this);
}

QCoro::Task<void> StreamLifecycle::connect(Steps steps)
{
    // `this` belongs to the page: touched after an await only while wanted.
    const Attempt current = begin();
    if (std::unique_ptr<StreamSocket> previous = take()) {
        if (steps.closePrevious)
            co_await steps.closePrevious(std::move(previous));
        else
            co_await previous->close();
    }
    if (!current)
        co_return;
    steps.connecting();

    StreamSocket* mine = nullptr;
    try {
        std::unique_ptr<StreamSocket> opened(co_await steps.open());
        if (!current)
            co_return;   // a newer attempt or stop, or the page has gone: closed as `opened` goes
        m_socket = std::move(opened);
        mine = m_socket.get();
        m_socket->subscribe(std::move(steps.onText), std::move(steps.onEnd));
        steps.opened();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!current)
            co_return;
        // Whatever failed after the socket opened, it does not stay open.
        if (mine && m_socket.get() == mine)
            drop();
        steps.failed(failure);
    }
}
