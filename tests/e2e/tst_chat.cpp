// Conversations in the real program: a streamed reply, an approval card, a
// file attached through the file dialog, an attachment saved to disk and a
// chat connection the server refuses.
#include "e2e_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

using namespace e2e;

namespace {

const QString kReplyEnd = QStringLiteral("需要的话我可以继续细化。");

}  // namespace

class TestChat : public Case {
    Q_OBJECT
public:
    TestChat() : Case(true) {}

private slots:
    // A message goes out on the chat socket and the demo assistant's reply
    // streams in to its end, with its usage line.
    void sendMessageAndSeeTheReply()
    {
        QVERIFY(send("hello from the keyboard"));
        QVERIFY(h.waitFor(Find{"hello from the keyboard"}));
        QVERIFY(h.waitFor(Find{kReplyEnd}, 30000));
        QVERIFY(turnOver());
        QVERIFY(sentTurn().contains("hello from the keyboard"));
    }

    // A message with the approval word stops at a card; approving sends the
    // decision and the rest of the reply streams in.
    void answerAnApprovalCard()
    {
        QVERIFY(send("please approve the plan"));
        QVERIFY(h.waitFor(Find{"需要你的决定", true}, 30000));
        QVERIFY(h.approve());
        QVERIFY(waitUntil([this] { return !h.requests("POST", "/api/agents/*/chat/hitl/resume").isEmpty(); }));
        const QJsonArray resumes = h.requests("POST", "/api/agents/*/chat/hitl/resume");
        QCOMPARE(resumes.size(), 1);
        QVERIFY(resumes.at(0)["body"].toString().contains("approve"));
        QVERIFY(h.waitFor(Find{"已完成"}, 30000));
    }

    // The composer's file dialog (a real QFileDialog): the typed path is
    // attached, and the upload carries the file's bytes.
    void attachAFileAndSendIt()
    {
        const QString path = h.session().path("files/notes.txt");
        const QByteArray bytes = "first line\nsecond line: end-to-end\n";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();

        QVERIFY(h.click(Find{"attachButton", true}));
        QVERIFY(h.waitForWindow("QFileDialog"));
        h.type(path);
        h.key("Return");
        QVERIFY(h.waitFor(Find{"notes.txt"}));
        QVERIFY(waitUntil([this] { return !h.requests("POST", "/api/agents/*/upload").isEmpty(); }));
        const QJsonObject upload = h.requests("POST", "/api/agents/*/upload").at(0).toObject();
        QVERIFY2(carries(upload, bytes), "the upload does not carry the file's bytes");

        QVERIFY(send("read the attached notes"));
        QVERIFY(h.waitFor(Find{kReplyEnd}, 30000));
        QVERIFY(sentTurn().contains("notes.txt"));
    }

    // An attachment of a reply saved through the save dialog: the file on
    // disk holds the bytes of the assistant's workspace file it names.
    void downloadAnAttachment()
    {
        const QByteArray bytes = h.serverBytes("/api/media/sample/chart.png");
        QVERIFY(!bytes.isEmpty());
        h.standin().control("POST", "/_standin/world",
                            QJsonObject{{"files", QJsonObject{{"ag_writer", QJsonObject{{"/outputs/chart.png",
                                QJsonObject{{"base64", QString::fromLatin1(bytes.toBase64())}}}}}}}});
        QVERIFY(send("show me an image"));
        QVERIFY(h.waitFor(Find{kReplyEnd}, 30000));
        QVERIFY(turnOver());
        // Where it is once the preview above it has loaded (the picture is
        // shown only then; while it loads, a spinner holds a smaller place).
        QVERIFY(h.waitFor(Find{"attachmentImage_", false, "NativeImagePaint"}));
        QVERIFY(h.click(Find{"chart.png", true, "Chip"}));
        QVERIFY(h.waitForWindow("QFileDialog"));
        const QString target = h.session().path("files/saved-chart.png");
        h.key("ctrl+a");
        h.type(target);
        h.key("Return");
        QVERIFY(waitUntil([&] {
            QFile saved(target);
            return saved.open(QIODevice::ReadOnly) && saved.readAll() == bytes;
        }));
    }

    // The server refuses the chat socket's upgrade: the error shows at once,
    // not after a time limit.
    void refusedChatHandshake_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("401") << 401;
        QTest::newRow("500") << 500;
    }
    void refusedChatHandshake()
    {
        QFETCH(int, status);
        // The socket opened at sign-in is cut; every new upgrade is refused.
        h.script("GET", "/api/agents/*/chat/ws", {QJsonObject{{"status", status}}}, true);
        h.standin().control("POST", "/_standin/drop", QJsonObject{{"socket", "chat"}});
        QVERIFY(send("are you there"));
        QElapsedTimer clock;
        clock.start();
        QVERIFY(h.waitFor(Find{"对话连接未建立，请检查网络后重试。"}, 30000));
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QStringLiteral("shown after %1 ms").arg(clock.elapsed())));
    }

private:
    bool send(const QString& text) { return h.send(text); }

    bool turnOver() { return h.turnOver(); }
    QString sentTurn() { return h.sentOnChat(); }
};

QTEST_GUILESS_MAIN(TestChat)
#include "tst_chat.moc"
