// The chat connection's queue between the socket's handlers and its one
// listener: a frame reaches a waiting listener inside the socket's handler,
// frames that come while the listener runs are taken by the same resume in
// their order, and a listener may let go of the connection inside the
// handler. The socket is never opened: the tests send its text messages.
#include "core/detached.h"
#include "data/chat_connection.h"

#include <QPointer>
#include <QWebSocket>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

QString token(const QString& words)
{
    return QStringLiteral(R"({"type":"token","content":"%1"})").arg(words);
}

QString wordsOf(const ChatEvent& event)
{
    const auto* t = std::get_if<TokenFrame>(&event.frame.body);
    return t ? t->content : QStringLiteral("<other>");
}

struct Listener {
    QStringList seen;
    bool ended = false;
    int depth = 0;       // resumes under way
    int deepest = 0;
    std::function<void(const QString&)> onFrame;   // runs inside the listener
};

QCoro::Task<void> listen(ChatConnection& chat, Listener& out)
{
    QCORO_FOREACH (const ChatEvent& event, chat.events()) {
        out.deepest = std::max(out.deepest, ++out.depth);
        out.seen << wordsOf(event);
        if (out.onFrame)
            out.onFrame(out.seen.last());
        --out.depth;
    }
    out.ended = true;
}

}  // namespace

class TestChatConnection : public QObject {
    Q_OBJECT
private slots:
    // A waiting listener takes a frame inside the socket's handler, with no
    // pass of the event loop; frames sent before anyone listens are kept.
    void frameReachesTheListenerInsideTheHandler()
    {
        Listener listener;   // outlives the connection, whose end resumes the listener
        auto* socket = new QWebSocket;
        LiveChatConnection chat(socket);
        emit socket->textMessageReceived(token("early"));
        runDetached(listen(chat, listener));
        QCOMPARE(listener.seen, QStringList{"early"});
        for (const char* words : {"a", "b", "c"})
            emit socket->textMessageReceived(token(words));
        QCOMPARE(listener.seen, (QStringList{"early", "a", "b", "c"}));
        QVERIFY(!listener.ended);
        emit socket->disconnected();
        QVERIFY(listener.ended);
    }

    // Frames that come while the listener runs (its own work made the
    // socket deliver them) wait for it and are taken in their order by the
    // same resume, never by a resume inside it.
    void framesDuringTheListenerAreTakenInOrder()
    {
        Listener listener;
        auto* socket = new QWebSocket;
        LiveChatConnection chat(socket);
        listener.onFrame = [socket](const QString& words) {
            if (words == "a") {
                emit socket->textMessageReceived(token("b"));
                emit socket->textMessageReceived(token("c"));
            }
        };
        runDetached(listen(chat, listener));
        emit socket->textMessageReceived(token("a"));
        QCOMPARE(listener.seen, (QStringList{"a", "b", "c"}));
        QCOMPARE(listener.deepest, 1);
        emit socket->textMessageReceived(token("d"));
        QCOMPARE(listener.seen, (QStringList{"a", "b", "c", "d"}));
    }

    // The listener may let go of the connection inside the socket's
    // handler: its stream ends there, and the socket goes afterwards.
    void listenerLetsGoOfTheConnectionInsideTheHandler()
    {
        Listener listener;
        auto* socket = new QWebSocket;
        QPointer<QWebSocket> watch(socket);
        auto chat = std::make_unique<LiveChatConnection>(socket);
        listener.onFrame = [&chat](const QString& words) {
            if (words == "bye")
                chat.reset();
        };
        runDetached(listen(*chat, listener));
        emit socket->textMessageReceived(token("hi"));
        emit socket->textMessageReceived(token("bye"));
        QVERIFY(!chat);
        QVERIFY(listener.ended);
        QCOMPARE(listener.seen, (QStringList{"hi", "bye"}));
        QTRY_VERIFY(watch.isNull());
    }
};

QTEST_MAIN(TestChatConnection)
#include "tst_chat_connection.moc"
