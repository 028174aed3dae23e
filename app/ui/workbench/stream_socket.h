// The live stream of a workbench page (the terminal, the remote browser): the
// open WebSocket, the page's subscription to it, sending frames and closing.
//
//     auto stream = std::make_unique<StreamSocket>(co_await api->terminalSocket(...), closeWait);
//     stream->subscribe([this](const QString& text) { onText(text); }, [this] { onEnd(); });
//     stream->send(json::Ordered::object({{"type", "input"}, {"data", line}}));
//     co_await stream->close();   // unsubscribed, close code 1000, waited for
//
// Binary messages are not delivered. The end of the stream (the server closed
// it, the connection broke, a socket error) is reported once, and never after
// unsubscribe(). Destroying a StreamSocket that is still open closes its
// socket in the background.
#pragma once

#include "app_export.h"
#include "core/json.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class QWebSocket;

class TESSALY_APP_EXPORT StreamSocket : public QObject {
    Q_OBJECT
public:
    // Takes ownership of an open socket.
    StreamSocket(QWebSocket* socket, std::chrono::milliseconds closeWait, QObject* parent = nullptr);
    ~StreamSocket() override;
    StreamSocket(const StreamSocket&) = delete;
    StreamSocket& operator=(const StreamSocket&) = delete;

    QWebSocket* socket() const { return m_socket.data(); }
    bool isOpen() const;

    void subscribe(std::function<void(const QString&)> onText, std::function<void()> onEnd);
    // No text and no end is reported after this.
    void unsubscribe();

    // Sends the frame as one text message. False (and nothing sent) when the
    // socket is no longer open.
    bool send(const json::Ordered& frame);

    // Unsubscribes, closes with code 1000 and waits for the close (at most the
    // close wait, then the connection is cut). Completes also when the
    // StreamSocket is destroyed meanwhile.
    QCoro::Task<void> close();

private:
    void ended();

    QPointer<QWebSocket> m_socket;
    std::chrono::milliseconds m_closeWait;
    std::function<void(const QString&)> m_onText;
    std::function<void()> m_onEnd;
    bool m_subscribed = false;
    bool m_endReported = false;
};

// A text message of such a stream as a frame: its "type" and the whole
// object, or none when it is not JSON, not an object or has no text "type".
TESSALY_APP_EXPORT std::optional<std::pair<QString, QJsonObject>> typedFrame(const QString& text);
