// The life of a workbench page's live stream (the terminal, the remote
// browser), held by the page as a member:
//
//     m_stream.show();                  // viewReady(): false when shown before
//     co_await m_stream.connect(steps); // each attempt has a generation
//     m_stream.leave();                 // viewGone() and the destructor
//
// Each connection attempt, and each stop, takes a new generation: a newer
// one wins, and a socket that opens for an older attempt, or after the page
// has gone, is closed at once. The page says what its attempt does in
// between (`Steps`); the stream ends in the background when the page drops
// it.
#pragma once

#include "app_export.h"
#include "core/still_wanted.h"
#include "ui/workbench/stream_socket.h"

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>

class TESSALY_APP_EXPORT StreamLifecycle {
public:
    // `page` owns this and is what must stay alive across an attempt's awaits.
    explicit StreamLifecycle(QObject* page) : m_page(page) {}
    StreamLifecycle(const StreamLifecycle&) = delete;
    StreamLifecycle& operator=(const StreamLifecycle&) = delete;

    // An attempt (or stop) is still wanted: the page is alive, shown, and no
    // newer attempt, stop or leave came since.
    class Attempt {
    public:
        explicit operator bool() const { return m_wanted && m_stream->m_shown; }

    private:
        friend class StreamLifecycle;
        Attempt(QObject* page, const StreamLifecycle* stream)
            : m_wanted(page, stream->m_generation), m_stream(stream)
        {
        }
        StillWanted m_wanted;
        const StreamLifecycle* m_stream;
    };

    // What one connection attempt does besides the lifecycle's own steps.
    struct Steps {
        // Ends the previous stream, taken from the page (default: close it).
        std::function<QCoro::Task<void>(std::unique_ptr<StreamSocket>)> closePrevious;
        // The attempt goes ahead: show that it is connecting.
        std::function<void()> connecting;
        // Opens the stream (handed over to the lifecycle); throws when it cannot.
        std::function<QCoro::Task<StreamSocket*>()> open;
        // The stream's text messages and its end, while the page holds it.
        std::function<void(const QString&)> onText;
        std::function<void()> onEnd;
        // The stream is the page's and subscribed; may throw (the stream is
        // then dropped and the failure reported like an open that failed).
        std::function<void()> opened;
        // The attempt failed while still wanted.
        std::function<void(std::exception_ptr)> failed;
    };

    bool shown() const { return m_shown; }
    StreamSocket* socket() const { return m_socket.get(); }
    bool hasConnection() const { return m_socket != nullptr; }

    // The page is shown: true the first time, false ever after.
    bool show();
    // The page goes away (or is destroyed): not shown, every attempt under
    // way dropped, the stream unsubscribed at once and closed in the
    // background.
    void leave();
    // The stream unsubscribed at once and closed in the background.
    void drop();
    // The open stream, no longer the page's (null without one).
    std::unique_ptr<StreamSocket> take() { return std::move(m_socket); }
    // A new generation: every attempt or stop under way is no longer wanted.
    Attempt begin();

    // One connection attempt: a new generation, the previous stream ended,
    // then (while still wanted) connecting, open, subscribe, opened; a
    // failure while still wanted drops what this attempt opened and is
    // reported to `failed`.
    QCoro::Task<void> connect(Steps steps);

private:
    QObject* m_page;
    std::unique_ptr<StreamSocket> m_socket;
    int m_generation = 0;
    bool m_shown = false;
    bool m_started = false;
};
