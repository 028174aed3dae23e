#include "data/chat_connection.h"

#include "data/reply_words.h"

#include <QJsonDocument>
#include <QStringEncoder>
#include <QWebSocket>

namespace chat_detail {

void EventQueue::push(ChatEvent event)
{
    if (ended)
        return;
    pending.push_back(std::move(event));
    wake();
}

void EventQueue::end()
{
    if (ended)
        return;
    ended = true;
    wake();
}

void EventQueue::wake()
{
    // The listener that runs (it may have caused this event) takes it
    // before it waits again.
    const std::coroutine_handle<> waiting = std::exchange(m_waiting, {});
    if (waiting) {
        ++m_delivering;
        waiting.resume();
        --m_delivering;
    }
    // For close(), which waits for the socket's end.
    emit changed();
}

}  // namespace chat_detail

namespace {

QCoro::AsyncGenerator<ChatEvent> drain(std::shared_ptr<chat_detail::EventQueue> queue)
{
    for (;;) {
        while (!queue->pending.empty()) {
            ChatEvent event = std::move(queue->pending.front());
            queue->pending.pop_front();
            co_yield event;
        }
        if (queue->ended)
            co_return;
        co_await queue->next();
    }
}

QCoro::AsyncGenerator<ChatEvent> nothing()
{
    co_return;
}

}  // namespace

ChatEvent LiveChatConnection::decodeFrame(const QString& text)
{
    constexpr qsizetype kKeptBuffer = 64 * 1024;
    ChatEvent event;
    // The UTF-8 goes into one buffer kept for every frame (neither reader
    // keeps anything of it), not into a new one for each word of a reply,
    // with the room past its end the reader of words may look at.
    thread_local QByteArray utf8;
    thread_local QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    utf8.resize(encoder.requiredSpace(text.size()) + reply_words::kPadding);
    const qsizetype size = encoder.appendToBuffer(utf8.data(), text) - utf8.constData();
    // The words of a reply first: they come for every word.
    if (std::optional<ChatFrame> words = reply_words::read(utf8.constData(), size)) {
        event.frame = std::move(*words);
        return event;
    }
    // A frame is an object: parsed as it stands. (The text came decoded, so
    // its UTF-8 is valid.) Anything else goes the general way, which tells
    // a value that is no object from text that is no JSON.
    QJsonParseError parsed{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(utf8.constData(), size), &parsed);
    if (utf8.capacity() > kKeptBuffer)
        utf8 = QByteArray();   // a rare large frame does not keep its memory
    if (parsed.error == QJsonParseError::NoError && document.isObject()) {
        event.frame = ChatProtocol::decode(document.object());
        return event;
    }
    try {
        const QJsonValue value = json::parseAny(text.toUtf8());
        event.frame = ChatProtocol::decode(value.isObject() ? value.toObject() : QJsonObject());
    } catch (const json::DecodeError&) {
        event.error = std::current_exception();
    }
    return event;
}

LiveChatConnection::LiveChatConnection(QWebSocket* socket, std::chrono::milliseconds closeWait)
    : m_socket(socket), m_queue(std::make_shared<chat_detail::EventQueue>()), m_closeWait(closeWait)
{
    chat_detail::EventQueue* queue = m_queue.get();
    if (!socket) {
        queue->end();
        return;
    }
    socket->setParent(nullptr);
    // The listener runs inside these handlers and may let go of the
    // connection and its queue there: each handler holds the queue until it
    // returns.
    const std::weak_ptr<chat_detail::EventQueue> held = m_queue;
    // Binary frames are not connected: they are dropped.
    QObject::connect(socket, &QWebSocket::textMessageReceived, queue, [held](const QString& text) {
        if (const std::shared_ptr<chat_detail::EventQueue> q = held.lock())
            q->push(decodeFrame(text));
    });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), queue,
                     [held](QAbstractSocket::SocketError code) {
                         // The code only: the socket's own texts may name the address.
                         ChatEvent event;
                         event.error = std::make_exception_ptr(
                             StreamError("chat socket error " + std::to_string(int(code))));
                         if (const std::shared_ptr<chat_detail::EventQueue> q = held.lock())
                             q->push(std::move(event));
                     });
    const auto end = [held] {
        if (const std::shared_ptr<chat_detail::EventQueue> q = held.lock())
            q->end();
    };
    QObject::connect(socket, &QWebSocket::disconnected, queue, end);
    QObject::connect(socket, &QObject::destroyed, queue, end);
}

LiveChatConnection::~LiveChatConnection()
{
    const bool inHandler = m_queue->delivering();
    m_queue->end();
    if (m_socket) {
        m_socket->disconnect(m_queue.get());
        if (m_socket->state() != QAbstractSocket::UnconnectedState) {
            // Inside the socket's own handler the socket is cut once the
            // handler has returned.
            if (inHandler)
                QMetaObject::invokeMethod(m_socket.data(), &QWebSocket::abort, Qt::QueuedConnection);
            else
                m_socket->abort();
        }
        m_socket->deleteLater();
    }
}

QCoro::AsyncGenerator<ChatEvent> LiveChatConnection::events()
{
    if (m_queue->listened)
        return nothing();
    m_queue->listened = true;
    return drain(m_queue);
}

void LiveChatConnection::send(const json::Ordered& frame)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        throw StreamError("chat socket is not open");
    const QByteArray text = frame.toJson();
    m_socket->sendTextMessage(QString::fromUtf8(text));
}

QCoro::Task<void> LiveChatConnection::close()
{
    QPointer<QWebSocket> socket = m_socket;
    if (!socket || socket->state() == QAbstractSocket::UnconnectedState)
        co_return;
    socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
    const auto queue = m_queue;   // the connection may go while we wait
    const auto deadline = progress::Clock::now() + m_closeWait;
    while (socket && socket->state() != QAbstractSocket::UnconnectedState && !queue->ended) {
        ProgressAwaiter wait(queue.get(), progress::left(deadline));
        if (co_await ProgressAwaiter::Ref{&wait}) {
            if (socket)
                socket->abort();
            break;
        }
    }
}
