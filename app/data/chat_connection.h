// The chat stream of a running turn as the controller sees it, and its
// WebSocket form.
//
//     std::unique_ptr<ChatConnection> chat = co_await api->connect(agentId);
//     chat->send(json::Ordered::object({{"type", "user_turn"}, ...}));
//     QCORO_FOREACH (const ChatEvent& event, chat->events()) {
//         if (event.error) { ...a frame that was not JSON, or a socket error; the stream goes on... }
//         else apply(event.frame);           // read into its typed form
//     }   // ends when the socket closes
//     co_await chat->close();                 // close code 1000
#pragma once

#include "app_export.h"
#include "core/json.h"
#include "data/api_error.h"
#include "data/chat_protocol.h"
#include "data/progress_wait.h"

#include <QJsonObject>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <stdexcept>

class QWebSocket;

// A failure of a live connection itself (refused, broken, timed out) that is
// not an answer of the server. Deliberately not an AppError: screens show the
// generic connection text. Its text never holds an address.
class TESSALY_APP_EXPORT StreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A request that never reached the server: no connection came about (refused,
// no such host, the TLS handshake failed, the proxy refused or was not
// found), so the server saw none of it. A connection that broke after it was
// made is a plain StreamError: the server may have taken the request.
class TESSALY_APP_EXPORT RequestNotSent : public StreamError {
public:
    using StreamError::StreamError;
};

// One event of a chat stream: a frame, or an error that does not end the stream.
struct ChatEvent {
    // The text frame, read as ChatProtocol::decode reads it; a frame of JSON
    // other than an object reads as an empty one (an OtherFrame).
    ChatFrame frame;
    // Set for an error event: json::DecodeError for a frame that is not valid
    // JSON, StreamError for an error of the socket.
    std::exception_ptr error;

    bool isError() const { return static_cast<bool>(error); }
};

class TESSALY_APP_EXPORT ChatConnection {
public:
    virtual ~ChatConnection() = default;
    // The incoming frames; can be listened to once (a second listener gets an
    // empty stream). Frames that arrive before anyone listens are kept.
    virtual QCoro::AsyncGenerator<ChatEvent> events() = 0;
    // Encodes the object as JSON text and sends it as one text frame. Throws
    // StreamError when the socket is no longer open.
    virtual void send(const json::Ordered& frame) = 0;
    // Closes with code 1000 and no reason; completes when the socket is closed.
    virtual QCoro::Task<void> close() = 0;
};

namespace chat_detail {
// Collects a socket's events until a listener takes them; outlives the
// connection while a listener is suspended. The one listener waits with
// `co_await queue.next()`: the wait lives in the queue as long as the
// connection (no object, timer or connection is made per frame), and a
// frame that arrives while it waits resumes it at once, inside the socket's
// handler; frames that arrive while it runs are taken by the same resume.
class EventQueue : public ProgressRelay {
public:
    std::deque<ChatEvent> pending;
    bool ended = false;
    bool listened = false;
    void push(ChatEvent event);
    void end();

    // Ready when an event is pending or the stream ended. A waiting
    // coroutine destroyed before it is resumed leaves nothing behind.
    class Next {
    public:
        explicit Next(EventQueue* queue) : m_queue(queue) {}
        Next(const Next& other) : m_queue(other.m_queue) {}
        Next& operator=(const Next&) = delete;
        ~Next()
        {
            if (m_handle && m_queue->m_waiting == m_handle)
                m_queue->m_waiting = {};
        }
        bool await_ready() const noexcept { return !m_queue->pending.empty() || m_queue->ended; }
        void await_suspend(std::coroutine_handle<> handle) noexcept
        {
            m_handle = handle;
            m_queue->m_waiting = handle;
        }
        void await_resume() const noexcept {}

    private:
        EventQueue* m_queue;
        std::coroutine_handle<> m_handle;
    };
    Next next() { return Next(this); }

    // True while a socket's handler delivers into the queue (the listener
    // may run inside it).
    bool delivering() const { return m_delivering > 0; }

private:
    // Resumes the waiting listener, if one waits.
    void wake();

    std::coroutine_handle<> m_waiting;
    int m_delivering = 0;
};
}  // namespace chat_detail

class TESSALY_APP_EXPORT LiveChatConnection : public ChatConnection {
public:
    // Takes ownership of an open socket.
    explicit LiveChatConnection(QWebSocket* socket, std::chrono::milliseconds closeWait = std::chrono::seconds(5));
    ~LiveChatConnection() override;
    LiveChatConnection(const LiveChatConnection&) = delete;
    LiveChatConnection& operator=(const LiveChatConnection&) = delete;

    QWebSocket* socket() const { return m_socket.data(); }

    QCoro::AsyncGenerator<ChatEvent> events() override;
    void send(const json::Ordered& frame) override;
    QCoro::Task<void> close() override;

    // How one text frame becomes an event (public for tests).
    static ChatEvent decodeFrame(const QString& text);

private:
    QPointer<QWebSocket> m_socket;
    std::shared_ptr<chat_detail::EventQueue> m_queue;
    std::chrono::milliseconds m_closeWait;
};
