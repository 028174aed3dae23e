// Cost of the controller's frame handling while a reply streams: 10,000
// "token" frames applied to the pending assistant message at the end of a
// transcript of 1,000 messages, each with its one change notification; beside
// it the cost of decoding the same frames' JSON alone (what the socket does
// before the controller sees a frame).
#include "data/chat_connection.h"
#include "platform/platform.h"
#include "state/app_controller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

class BenchController final : public AppController {
public:
    using AppController::AppController;
    using AppController::_frame;
    void setTranscript(QList<ChatMessage> messages) { m_messages = std::move(messages); }
};

class NullBackend final : public platform::SecretBackend {
public:
    QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
    QCoro::Task<void> write(QString, QString) override { co_return; }
    QCoro::Task<void> remove(QString) override { co_return; }
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    constexpr int kFrames = 10'000;
    constexpr int kTranscript = 1'000;

    PlatformApi::Config config;
    config.baseUrl = QStringLiteral("https://127.0.0.1:9");   // never contacted
    BenchController controller(new PlatformApi(config),
                               std::make_shared<SecureSessionStore>(std::make_shared<NullBackend>()));
    Conversation thread;
    thread.threadId = QStringLiteral("th_bench");
    controller.chooseConversation(thread);   // no agent: completes at once, without the network

    QList<ChatMessage> transcript;
    transcript.reserve(kTranscript);
    for (int i = 0; i < kTranscript - 1; ++i) {
        ChatMessage m(QStringLiteral("m%1").arg(i), i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"));
        m.text = QStringLiteral("第 %1 条消息，内容是一段普通长度的文字，带一点 Markdown：**粗体** 和 `代码`。").arg(i);
        transcript.append(m);
    }
    ChatMessage streaming(QStringLiteral("local-bench-0"), QStringLiteral("assistant"));
    streaming.pending = true;
    transcript.append(streaming);
    controller.setTranscript(transcript);

    QList<QString> texts;
    texts.reserve(kFrames);
    qsizetype expectedLength = 0;
    for (int i = 0; i < kFrames; ++i) {
        const QString piece = QStringLiteral("词%1 ").arg(i % 100);
        expectedLength += piece.size();
        texts.append(QStringLiteral("{\"type\":\"token\",\"thread_id\":\"th_bench\",\"turn_id\":\"turn_1\",\"content\":\"%1\"}")
                         .arg(piece));
    }

    // Decoding alone (after one warm-up pass).
    QList<QJsonObject> frames;
    frames.reserve(kFrames);
    for (const QString& text : std::as_const(texts))
        frames.append(LiveChatConnection::decodeFrame(text).frame);
    QElapsedTimer timer;
    timer.start();
    qsizetype decodedKeys = 0;
    for (const QString& text : std::as_const(texts))
        decodedKeys += LiveChatConnection::decodeFrame(text).frame.size();
    const double decodeNs = double(timer.nsecsElapsed()) / kFrames;

    int notifications = 0;
    QObject::connect(&controller, &AppController::changed, [&notifications] { ++notifications; });
    const AppController::Epoch generation = controller.selectionEpoch();

    // Applying decoded frames.
    timer.restart();
    for (const QJsonObject& frame : std::as_const(frames))
        controller._frame(frame, generation);
    const qint64 applyTotalNs = timer.nsecsElapsed();
    const int appliedNotifications = notifications;

    // What a socket frame costs end to end: decoding and applying.
    notifications = 0;
    timer.restart();
    for (const QString& text : std::as_const(texts))
        controller._frame(LiveChatConnection::decodeFrame(text).frame, generation);
    const qint64 bothTotalNs = timer.nsecsElapsed();
    const int bothNotifications = notifications;

    // A listener that keeps the transcript it was shown (as a view model
    // might): every in-place change then copies the list once.
    QList<ChatMessage> held;
    const QMetaObject::Connection holder =
        QObject::connect(&controller, &AppController::changed, [&held, &controller] { held = controller.messages(); });
    notifications = 0;
    timer.restart();
    for (const QJsonObject& frame : std::as_const(frames))
        controller._frame(frame, generation);
    const qint64 heldTotalNs = timer.nsecsElapsed();
    const int heldNotifications = notifications;
    QObject::disconnect(holder);

    std::printf("transcript: %d messages, frames: %d token frames (applied three times)\n", kTranscript, kFrames);
    std::printf("decode JSON alone:        %8.0f ns/frame  %8.2f ms total\n", decodeNs, decodeNs * kFrames / 1e6);
    std::printf("_frame (decoded frames):  %8.0f ns/frame  %8.2f ms total\n", double(applyTotalNs) / kFrames,
                applyTotalNs / 1e6);
    std::printf("decode + _frame:          %8.0f ns/frame  %8.2f ms total\n", double(bothTotalNs) / kFrames,
                bothTotalNs / 1e6);
    std::printf("_frame, listener holding a copy of the transcript: %8.0f ns/frame  %8.2f ms total\n",
                double(heldTotalNs) / kFrames, heldTotalNs / 1e6);
    std::printf("notifications per frame:  %.3f, %.3f, %.3f\n", double(appliedNotifications) / kFrames,
                double(bothNotifications) / kFrames, double(heldNotifications) / kFrames);

    const ChatMessage& last = controller.messages().last();
    const bool inPlace = controller.messages().size() == kTranscript && last.id == streaming.id
        && last.text.size() == 3 * expectedLength;
    if (appliedNotifications != kFrames || bothNotifications != kFrames || heldNotifications != kFrames || !inPlace || decodedKeys != 4 * kFrames) {
        std::printf("FAILED: every frame must change the one streaming message and notify exactly once\n");
        return 1;
    }
    return 0;
}
