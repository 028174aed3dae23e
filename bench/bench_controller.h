// The controller of the chat benchmarks: the program's AppController on a
// selected conversation ("th_bench") without a network, whose state the
// benchmark sets through its parts and whose frames arrive as the text
// messages of its chat connection's socket.
#pragma once

#include "core/detached.h"
#include "data/chat_connection.h"
#include "platform/platform.h"
#include "state/app_controller.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QWebSocket>

#include <memory>

namespace bench {

class NullBackend final : public platform::SecretBackend {
public:
    QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
    QCoro::Task<void> write(QString, QString) override { co_return; }
    QCoro::Task<void> remove(QString) override { co_return; }
};

class BenchController {
public:
    AppController app{new PlatformApi(config()),
                      std::make_shared<SecureSessionStore>(std::make_shared<NullBackend>())};

    // With `withAgent` an agent is chosen before the conversation, as a
    // person does (the page shows its chat column only then); its requests
    // to the address that is never contacted fail at once, and the page
    // shows what the benchmark sets.
    explicit BenchController(bool withAgent = false)
    {
        if (withAgent) {
            Agent agent;
            agent.agentId = QStringLiteral("ag_bench");
            runDetached(app.chooseAgent(agent));
        }
        Conversation thread;
        thread.threadId = QStringLiteral("th_bench");
        runDetached(app.chooseConversation(thread));   // without an agent: done at once, without the network
        // The chat connection the turn listens to, on a socket that is
        // never opened: its text messages are what the benchmark sends.
        auto* socket = new QWebSocket;
        m_socket = socket;
        app.conversation().turn().followConnection(std::make_unique<LiveChatConnection>(socket));
    }
    static PlatformApi::Config config()
    {
        PlatformApi::Config c;
        c.baseUrl = QStringLiteral("https://127.0.0.1:9");   // never contacted
        return c;
    }
    // One text frame as the chat socket hands it over: the socket's text
    // message, which the connection decodes and queues and the turn's
    // listener takes and applies, as in the program.
    void feed(const QString& text) { emit m_socket->textMessageReceived(text); }
    void feed(const QJsonObject& frame)
    {
        feed(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
    }
    // The conversation list, the transcript and a streaming turn.
    void setState(QList<Conversation> threads, QList<ChatMessage> messages)
    {
        app.directory().setThreads(std::move(threads));
        app.conversation().transcript().replace(std::move(messages));
        app.conversation().turn().setStreaming(true);
    }
    // An older page as a history load puts it in front.
    qsizetype olderPage(const QList<ChatMessage>& page) { return app.conversation().showOlderPage(page); }

private:
    QWebSocket* m_socket = nullptr;   // the connection's
};

inline QList<Conversation> conversations(int n)
{
    QList<Conversation> out;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (int i = 0; i < n; ++i) {
        Conversation c;
        c.threadId = QStringLiteral("th_%1").arg(i);
        c.title = QStringLiteral("第 %1 段对话：关于项目计划").arg(i);
        c.lastActive = now - i * 3600;
        c.pinned = i % 97 == 0;
        out << c;
    }
    return out;
}

inline ChatMessage earlier(int i)
{
    ChatMessage m(QStringLiteral("m%1").arg(i), i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"));
    m.text = QStringLiteral("第 %1 条消息，内容是一段普通长度的文字，带一点 Markdown：**粗体** 和 `代码`。").arg(i);
    m.createdAt = QDateTime::currentDateTime().addSecs(-i);
    return m;
}

// `earlierCount` messages, then the pending reply with `reply` so far.
inline QList<ChatMessage> transcript(int earlierCount, const QString& reply = QStringLiteral("开始"))
{
    QList<ChatMessage> out;
    for (int i = 0; i < earlierCount; ++i)
        out << earlier(i);
    ChatMessage pending(QStringLiteral("local-bench-0"), QStringLiteral("assistant"));
    pending.pending = true;
    pending.text = reply;
    pending.createdAt = QDateTime::currentDateTime();
    out << pending;
    return out;
}

}  // namespace bench
