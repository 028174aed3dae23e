// The transcript's list model: rows inserted at the end and in front (an
// older page), removed in the middle, changed in place while a reply streams
// (that row and those roles only), optimistic rows taken over by the
// server's copies without being rebuilt, never a reset; and what each row
// shows (kinds, speaker, notes, tool runs or chips, usage, actions).
#include "data/models.h"
#include "state/app_controller.h"
#include "support/fakes.h"
#include "ui/chat/chat_page.h"
#include "ui/chat/chat_scroll.h"
#include "ui/chat/message_blocks_model.h"
#include "ui/chat/transcript_model.h"
#include "ui/shell/workspace_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

namespace {

ChatMessage msg(const QString& id, const QString& role, const QString& text = {})
{
    ChatMessage m(id, role);
    m.text = text;
    return m;
}

TranscriptModel::Context context()
{
    TranscriptModel::Context c;
    c.agentName = QStringLiteral("写作助手");
    c.threadSelected = true;
    c.serverTimezone = QStringLiteral("Asia/Shanghai");
    return c;
}

QVariant value(const TranscriptModel& model, int row, TranscriptModel::Role role)
{
    return model.data(model.index(row), role);
}

QStringList ids(const TranscriptModel& model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << value(model, row, TranscriptModel::MessageIdRole).toString();
    return out;
}

struct Spies {
    explicit Spies(TranscriptModel& m)
        : inserted(&m, &QAbstractItemModel::rowsInserted), removed(&m, &QAbstractItemModel::rowsRemoved),
          changed(&m, &QAbstractItemModel::dataChanged), reset(&m, &QAbstractItemModel::modelReset),
          moved(&m, &QAbstractItemModel::rowsMoved), layout(&m, &QAbstractItemModel::layoutChanged)
    {
    }
    void clear()
    {
        inserted.clear();
        removed.clear();
        changed.clear();
    }
    QSignalSpy inserted, removed, changed, reset, moved, layout;
};

// A controller on a selected conversation ("th_1") without a network, whose
// transcript and frames a test sets through the conversation's parts.
class FrameController {
public:
    AppController controller{new PlatformApi(config()),
                             std::make_shared<SecureSessionStore>(std::make_shared<testsupport::FakeSecretBackend>())};

    FrameController()
    {
        Conversation thread;
        thread.threadId = QStringLiteral("th_1");
        controller.chooseConversation(thread);   // no agent: done at once, without the network
    }
    static PlatformApi::Config config()
    {
        PlatformApi::Config c;
        c.baseUrl = QStringLiteral("https://127.0.0.1:9");   // never contacted
        return c;
    }
    void setTranscript(QList<ChatMessage> messages)
    {
        controller.conversation().transcript().replace(std::move(messages));
    }
    void setStreaming(bool on) { controller.conversation().turn().setStreaming(on); }
    // A question and its pending reply ("local-1"), streaming.
    void startReply()
    {
        ChatMessage reply(QStringLiteral("local-1"), QStringLiteral("assistant"));
        reply.pending = true;
        setTranscript({msg(QStringLiteral("q"), QStringLiteral("user"), QStringLiteral("问题")), reply});
        setStreaming(true);
    }
    void feed(const QString& frame)
    {
        controller.conversation().turn().apply(
            ChatProtocol::decode(QJsonDocument::fromJson(frame.toUtf8()).object()), controller.selectionEpoch());
    }
    // An older page in front, as a history load puts it.
    void prepend(const QList<ChatMessage>& older) { controller.conversation().showOlderPage(older); }
};

// Every role of every row, for comparing two models.
QList<QVariantList> rowsOf(const TranscriptModel& model)
{
    QList<QVariantList> rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        QVariantList roles;
        for (int role = TranscriptModel::MessageIdRole; role <= TranscriptModel::CanForkRole; ++role)
            roles << model.data(model.index(row), role);
        rows << roles;
    }
    return rows;
}

}  // namespace

class TestTranscriptModel : public QObject {
    Q_OBJECT

private slots:
    void appendAndPrependInsertRows()
    {
        TranscriptModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        Spies spies(model);
        const QList<ChatMessage> page{msg("c", "user", "三"), msg("d", "assistant", "四")};
        model.apply(page, context());
        QCOMPARE(ids(model), QStringList({"c", "d"}));
        spies.clear();

        // New messages at the end: inserted after the rows that stay.
        QList<ChatMessage> more = page;
        more << msg("e", "user", "五") << msg("f", "assistant");
        model.apply(more, context());
        QCOMPARE(spies.inserted.size(), 1);
        QCOMPARE(spies.inserted[0][1].toInt(), 2);
        QCOMPARE(spies.inserted[0][2].toInt(), 3);
        // "d" stays the newest reply with text (f has none): no row changed.
        QCOMPARE(spies.changed.size(), 0);
        spies.clear();

        // An older page goes in front: rows 0-1 inserted, the others untouched.
        QList<ChatMessage> older{msg("a", "user", "一"), msg("b", "assistant", "二")};
        older << more;
        model.apply(older, context());
        QCOMPARE(ids(model), QStringList({"a", "b", "c", "d", "e", "f"}));
        QCOMPARE(spies.inserted.size(), 1);
        QCOMPARE(spies.inserted[0][1].toInt(), 0);
        QCOMPARE(spies.inserted[0][2].toInt(), 1);
        QCOMPARE(spies.removed.size(), 0);
        QCOMPARE(spies.changed.size(), 0);
        QCOMPARE(spies.reset.size(), 0);
        QCOMPARE(spies.moved.size(), 0);
        QCOMPARE(spies.layout.size(), 0);
    }

    void streamingChangesOneRowInPlace()
    {
        TranscriptModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<ChatMessage> list;
        for (int i = 0; i < 50; ++i)
            list << msg(QString::number(i), i % 2 ? "assistant" : "user", QStringLiteral("消息 %1").arg(i));
        ChatMessage reply = msg("local-1", "assistant");
        reply.pending = true;
        list << reply;
        TranscriptModel::Context streaming = context();
        streaming.streaming = true;
        model.apply(list, streaming);
        QCOMPARE(value(model, 50, TranscriptModel::SpinnerRole).toBool(), true);
        QCOMPARE(value(model, 50, TranscriptModel::ActionsRole).toBool(), false);
        Spies spies(model);
        const qint64 touchedBefore = model.rowsTouched();

        QString text;
        for (int token = 0; token < 20; ++token) {
            text += QStringLiteral("词%1 ").arg(token);
            list.last().text = text;
            model.apply(list, streaming);
        }
        QCOMPARE(spies.inserted.size() + spies.removed.size() + spies.reset.size(), 0);
        QCOMPARE(spies.changed.size(), 20);
        for (const QList<QVariant>& args : spies.changed) {
            QCOMPARE(args[0].toModelIndex().row(), 50);
            QCOMPARE(args[1].toModelIndex().row(), 50);
        }
        // The first token also hides the spinner; later ones change the text only.
        const QList<int> later = spies.changed.last()[2].value<QList<int>>();
        QCOMPARE(later, QList<int>({TranscriptModel::TextRole}));
        QCOMPARE(model.rowsTouched() - touchedBefore, 20);
        QCOMPARE(value(model, 50, TranscriptModel::TextRole).toString(), text);
        QCOMPARE(value(model, 50, TranscriptModel::SpinnerRole).toBool(), false);
        // Still pending: no actions yet, and no regenerate while streaming.
        QCOMPARE(value(model, 50, TranscriptModel::ActionsRole).toBool(), false);
        QCOMPARE(value(model, 49, TranscriptModel::CanRegenerateRole).toBool(), false);

        // The same state again changes nothing.
        spies.clear();
        model.apply(list, streaming);
        QCOMPARE(spies.changed.size(), 0);

        // The turn ends: the reply offers its actions and regenerate; the
        // older reply that offered nothing while streaming stays unchanged.
        list.last().pending = false;
        model.apply(list, context());
        QVERIFY(spies.changed.size() >= 1);
        for (const QList<QVariant>& args : spies.changed)
            QCOMPARE(args[0].toModelIndex().row(), 50);
        QCOMPARE(value(model, 50, TranscriptModel::ActionsRole).toBool(), true);
        QCOMPARE(value(model, 50, TranscriptModel::CanRegenerateRole).toBool(), true);
        QCOMPARE(value(model, 49, TranscriptModel::CanRegenerateRole).toBool(), false);
    }

    // Following the controller: a streaming reply's frames change its row
    // only and an older page inserts rows in front, and the rows (and the
    // content signature) end as a model comparing every row would show them.
    void followsTheControllersChanges()
    {
        FrameController c;
        QList<ChatMessage> history;
        for (int i = 0; i < 30; ++i)
            history << msg(QStringLiteral("m%1").arg(i), i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"),
                           QStringLiteral("第 %1 条").arg(i));
        ChatMessage reply(QStringLiteral("local-1"), QStringLiteral("assistant"));
        reply.pending = true;
        history << reply;
        c.setTranscript(history);
        c.setStreaming(true);
        TranscriptModel model;
        model.setCoalesceMs(0);
        model.setController(&c.controller);
        QAbstractItemModelTester tester(&model);
        Spies spies(model);
        QCOMPARE(model.rowCount(), 31);

        const QStringList frames{
            R"({"type":"reasoning","content":"想一想"})",
            R"({"type":"token","content":"你好"})",
            R"({"type":"tool_call_chunk","id":"c1","name":"search","input":"{}"})",
            R"({"type":"token","content":"，世界"})",
            R"({"type":"tool_result","id":"c1","output":"ok"})",
            R"({"type":"usage","usage":{"input_tokens":3,"output_tokens":5}})",
        };
        for (const QString& frame : frames) {
            spies.clear();
            c.feed(frame);
            QCOMPARE(spies.changed.count(), 1);
            QCOMPARE(spies.changed.first().at(0).toModelIndex().row(), 30);
            QCOMPARE(spies.inserted.count() + spies.removed.count(), 0);
            QCOMPARE(model.contentSignature(), chat::contentSignature(c.controller.messages()));
        }
        QCOMPARE(value(model, 30, TranscriptModel::TextRole).toString(), QStringLiteral("你好，世界"));

        spies.clear();
        c.prepend({msg(QStringLiteral("o1"), QStringLiteral("user"), QStringLiteral("更早")),
                   msg(QStringLiteral("o2"), QStringLiteral("assistant"), QStringLiteral("更早的回答"))});
        QCOMPARE(spies.inserted.count(), 1);
        QCOMPARE(spies.inserted.first().at(1).toInt(), 0);
        QCOMPARE(spies.inserted.first().at(2).toInt(), 1);
        QCOMPARE(spies.changed.count() + spies.removed.count(), 0);
        QCOMPARE(model.contentSignature(), chat::contentSignature(c.controller.messages()));

        c.feed(R"({"type":"token","content":"！"})");
        c.feed(R"({"type":"turn.ended"})");
        QVERIFY(!c.controller.streaming());

        TranscriptModel whole;
        whole.apply(c.controller.messages(), TranscriptModel::contextOf(c.controller));
        QCOMPARE(rowsOf(model), rowsOf(whole));
        QCOMPARE(model.contentSignature(), chat::contentSignature(c.controller.messages()));
        QCOMPARE(spies.reset.count(), 0);
    }

    // The words of a reply are appended in place: at every word the
    // controller's text and the row's are each held by nobody else (the
    // row's Markdown reads the row's text in place, keeping no copy), so
    // neither is copied whole; the row says its text changed, and its
    // Markdown shows every word. Reasoning grows the same way.
    void wordsAreAppendedWithoutCopyingTheReply()
    {
        FrameController c;
        c.startReply();
        TranscriptModel model;
        model.setCoalesceMs(0);
        model.setController(&c.controller);
        MessageBlocksModel blocks;
        blocks.setStreaming(true);
        blocks.setTranscript(&model);
        blocks.setMessageId(QStringLiteral("local-1"));
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // The first words start the turn (a change of more than the row):
        // the row takes the controller's text as it stands, and the next
        // word parts them.
        c.feed(R"({"type":"token","content":"开始"})");
        c.feed(R"({"type":"token","content":" "})");
        c.feed(R"({"type":"reasoning","content":"想"})");
        QString expected = QStringLiteral("开始 ");
        changed.clear();
        for (int i = 0; i < 200; ++i) {
            QVERIFY(c.controller.messages().last().text.isDetached());
            QVERIFY(model.messageAt(1)->text.isDetached());
            QVERIFY(model.messageAt(1)->text.constData() != c.controller.messages().last().text.constData());
            const QString word = QStringLiteral("词%1 ").arg(i);
            c.feed(QStringLiteral(R"({"type":"token","content":"%1"})").arg(word));
            c.feed(R"({"type":"reasoning","content":"想"})");
            expected += word;
        }
        QCOMPARE(model.messageAt(1)->text, expected);
        QCOMPARE(value(model, 1, TranscriptModel::TextRole).toString(), expected);
        QCOMPARE(model.messageAt(1)->reasoning, QString(201, QChar(u'想')));
        QCOMPARE(changed.count(), 400);
        for (const QList<QVariant>& signal : std::as_const(changed)) {
            const QList<int> roles = signal.at(2).value<QList<int>>();
            QVERIFY(roles == QList<int>{TranscriptModel::TextRole} || roles == QList<int>{TranscriptModel::ReasoningRole});
        }
        QCOMPARE(model.contentSignature(), chat::contentSignature(c.controller.messages()));
        QCOMPARE(blocks.count(), 1);
        QVERIFY(blocks.block(0).html.contains(QStringLiteral("词199")));
    }

    // While a reply streams, the screens that do not show its words hear
    // nothing of it; the chat page updates once a frame with the row.
    void replyFramesReachOnlyTheTranscript()
    {
        FrameController c;
        c.startReply();
        WorkspaceModel workspace;
        workspace.setController(&c.controller);
        ChatPageModel chat;
        chat.setController(&c.controller);
        QSignalSpy workspaceChanged(&workspace, &WorkspaceModel::changed);
        QSignalSpy chatChanged(&chat, &ChatPageModel::changed);
        QSignalSpy composerChanged(chat.composer(), &ComposerModel::changed);
        QSignalSpy rows(chat.transcript(), &QAbstractItemModel::dataChanged);
        for (int i = 0; i < 20; ++i)
            c.feed(R"({"type":"token","content":"词"})");
        QCOMPARE(rows.count(), 0);   // gathered for the next frame
        QTRY_COMPARE(rows.count(), 1);
        QCOMPARE(value(*chat.transcript(), 1, TranscriptModel::TextRole).toString(), QString(20, QChar(u'词')));
        QCOMPARE(workspaceChanged.count() + chatChanged.count() + composerChanged.count(), 0);
    }

    void removedAndReplacedMessages()
    {
        TranscriptModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        ChatMessage queued = msg("steer-1", "user", "追加一句");
        queued.queued = true;
        queued.pending = true;
        QList<ChatMessage> list{msg("s1", "user", "问"), msg("s2", "assistant", "答"), queued,
                                msg("local-u", "user", "再问"), msg("local-a", "assistant", "再答")};
        model.apply(list, context());
        QCOMPARE(value(model, 2, TranscriptModel::NoteRole).toString(), QString("排队中：本轮结束后自动处理"));
        Spies spies(model);

        // The follow-up is withdrawn: its row goes, the others stay.
        list.removeAt(2);
        model.apply(list, context());
        QCOMPARE(spies.removed.size(), 1);
        QCOMPARE(spies.removed[0][1].toInt(), 2);
        QCOMPARE(spies.removed[0][2].toInt(), 2);
        QCOMPARE(spies.changed.size(), 0);
        spies.clear();

        // The server's history takes over the optimistic messages: same rows,
        // new ids, nothing inserted or removed; the texts were the same.
        QList<ChatMessage> history{msg("s1", "user", "问"), msg("s2", "assistant", "答"), msg("s3", "user", "再问"),
                                   msg("s4", "assistant", "再答")};
        model.apply(history, context());
        QCOMPARE(ids(model), QStringList({"s1", "s2", "s3", "s4"}));
        QCOMPARE(spies.inserted.size() + spies.removed.size() + spies.reset.size(), 0);
        QCOMPARE(spies.changed.size(), 2);
        QCOMPARE(spies.changed[0][2].value<QList<int>>(), QList<int>({TranscriptModel::MessageIdRole}));
        spies.clear();

        // A different side cannot take over a row: removed and inserted.
        QList<ChatMessage> other{msg("s1", "user", "问"), msg("s2", "assistant", "答"), msg("x", "assistant", "?")};
        model.apply(other, context());
        QCOMPARE(ids(model), QStringList({"s1", "s2", "x"}));
        QCOMPARE(spies.reset.size(), 0);

        // Another conversation entirely.
        model.apply({msg("n1", "user", "新")}, context());
        QCOMPARE(ids(model), QStringList({"n1"}));
        model.apply({}, context());
        QCOMPARE(model.rowCount(), 0);
    }

    void duplicateFallbackIdsKeepTheShownRows()
    {
        // Messages without ids are "history-<position>" on every page: an
        // older page then repeats the newer page's ids.
        TranscriptModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QList<ChatMessage> newer{msg("history-0", "user", "新问"), msg("history-1", "assistant", "新答")};
        model.apply(newer, context());
        Spies spies(model);
        QList<ChatMessage> all{msg("history-0", "user", "旧问"), msg("history-1", "assistant", "旧答")};
        all << newer;
        model.apply(all, context());
        QCOMPARE(spies.inserted.size(), 1);
        QCOMPARE(spies.inserted[0][1].toInt(), 0);
        QCOMPARE(spies.changed.size(), 0);
        QCOMPARE(value(model, 0, TranscriptModel::TextRole).toString(), QString("旧问"));
        QCOMPARE(value(model, 3, TranscriptModel::TextRole).toString(), QString("新答"));
    }

    void rowKinds_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("speaker");
        QTest::addColumn<bool>("fork");
        QTest::newRow("user") << "user" << "user" << "你" << false;
        QTest::newRow("assistant") << "assistant" << "assistant" << "写作助手" << true;
        QTest::newRow("other role is drawn as the assistant") << "critic" << "assistant" << "写作助手" << true;
        QTest::newRow("system draws nothing") << "system" << "system" << "" << false;
        QTest::newRow("tool shows the result tile only") << "tool" << "tool" << "" << false;
    }
    void rowKinds()
    {
        QFETCH(QString, role);
        QFETCH(QString, kind);
        QFETCH(QString, speaker);
        QFETCH(bool, fork);
        TranscriptModel model;
        ChatMessage m = msg("1", role, "内容");
        m.usage = QJsonObject{{"prompt_tokens", 3}};
        model.apply({m}, context());
        QCOMPARE(value(model, 0, TranscriptModel::KindRole).toString(), kind);
        QCOMPARE(value(model, 0, TranscriptModel::SpeakerRole).toString(), speaker);
        QCOMPARE(value(model, 0, TranscriptModel::CanForkRole).toBool(), fork);
        QCOMPARE(value(model, 0, TranscriptModel::TextRole).toString(), QString("内容"));
        // The usage line belongs to the assistant's side.
        QCOMPARE(value(model, 0, TranscriptModel::UsageRole).toString().isEmpty(), kind != "assistant");
    }

    void rowContents()
    {
        TranscriptModel model;
        TranscriptModel::Context noAgent = context();
        noAgent.agentName.reset();
        noAgent.threadSelected = false;

        ChatMessage both = msg("1", "assistant", "答");
        both.failed = true;
        both.queued = true;
        both.tools = QStringList{"search"};
        ToolRun run;
        run.name = "search";
        run.displayName = "检索";
        run.output = "ok";
        both.toolRuns << run;
        both.createdAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);   // 06:13 in Shanghai

        ChatMessage chips = msg("2", "assistant", " \n ");
        chips.tools = QStringList{"search", "shell"};

        model.apply({both, chips}, noAgent);
        // A failed message that is also queued shows only the failed note.
        QCOMPARE(value(model, 0, TranscriptModel::NoteRole).toString(), QString("本条消息未完成，可同步记录后重试。"));
        QCOMPARE(value(model, 0, TranscriptModel::NoteIsErrorRole).toBool(), true);
        QCOMPARE(value(model, 0, TranscriptModel::SpeakerRole).toString(), QString("TessalyAi"));
        QCOMPARE(value(model, 0, TranscriptModel::TimeRole).toString(), QString("06:13"));
        QCOMPARE(value(model, 0, TranscriptModel::CanForkRole).toBool(), false);
        // With tool runs the chips are not shown.
        QCOMPARE(value(model, 0, TranscriptModel::ToolRunsRole).toList().size(), 1);
        QCOMPARE(value(model, 0, TranscriptModel::ToolRunsRole).toList()[0].toMap().value("displayName").toString(),
                 QString("检索"));
        QCOMPARE(value(model, 0, TranscriptModel::ToolChipsRole).toStringList(), QStringList());
        QCOMPARE(value(model, 1, TranscriptModel::ToolChipsRole).toStringList(), QStringList({"search", "shell"}));
        // Regenerate skips the reply of blank text; the actions show for any
        // non-empty text.
        QCOMPARE(value(model, 0, TranscriptModel::CanRegenerateRole).toBool(), true);
        QCOMPARE(value(model, 1, TranscriptModel::CanRegenerateRole).toBool(), false);
        QCOMPARE(value(model, 1, TranscriptModel::ActionsRole).toBool(), true);
        QCOMPARE(value(model, 1, TranscriptModel::TimeRole).toString(), QString());

        // Selecting an agent and a conversation changes the rows that show them.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.apply({both, chips}, context());
        QCOMPARE(changed.size(), 2);
        QCOMPARE(value(model, 0, TranscriptModel::SpeakerRole).toString(), QString("写作助手"));
        QCOMPARE(value(model, 0, TranscriptModel::CanForkRole).toBool(), true);
    }

    void attachmentsRow()
    {
        TranscriptModel model;
        ChatMessage m = msg("1", "user", "");
        m.attachments << QJsonObject{{"kind", "image"}, {"data", "AAAA"}, {"mime_type", "image/png"}}
                      << QJsonObject{{"type", "file"}, {"filename", "报告.pdf"}, {"url", "https://x.example/r.pdf"}};
        model.apply({m}, context());
        const QVariantList list = value(model, 0, TranscriptModel::AttachmentsRole).toList();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].toMap().value("showsPreview").toBool(), true);
        QCOMPARE(list[0].toMap().value("preview").toString(), QString("data:image/png;base64,AAAA"));
        QCOMPARE(list[0].toMap().value("fileName").toString(), QString("附件"));
        QCOMPARE(list[1].toMap().value("showsPreview").toBool(), false);
        QCOMPARE(list[1].toMap().value("fileName").toString(), QString("报告.pdf"));
        // No text: no action row.
        QCOMPARE(value(model, 0, TranscriptModel::ActionsRole).toBool(), false);
        QCOMPARE(model.rowOf("1"), 0);
        QCOMPARE(model.rowOf("nope"), -1);
        QCOMPARE(model.messageById("1")->attachments.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestTranscriptModel)
#include "tst_transcript_model.moc"
