// The approval card: allowed decisions, the decision payloads and policy,
// readiness, the two JSON errors and a failing hand-over, the option lines,
// and the 8000-character limit on typing (never on the "edit" prefill).
#include "core/json.h"
#include "data/api_error.h"
#include "ui/chat/approval_card.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <stdexcept>

namespace {

// Text that is no JSON object gives an empty object, not an error, so a typing mistake in a
// literal shows up as a card without actions.
QJsonObject obj(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

// Keeps what the card handed over. The lambda in make() holds it by reference, so it has to be
// declared before the card and outlive it. The policy reads "none" both before a call and when the
// card passes no policy; the call count tells the two apart.
struct Recorder {
    int calls = 0;
    QByteArray decisions;
    QByteArray policy = "none";
    bool sawSubmitting = false;
    std::function<void()> fail;   // throws inside the hand-over when set
};

}  // namespace

// Drives the card without a view: choices and text go in through the calls below, submit() is
// awaited with QCoro::waitFor, and the Recorder shows what came out. Actions are addressed by
// their index among the ones the card kept.
class TestApprovalCard : public QObject {
    Q_OBJECT

    std::unique_ptr<ApprovalCard> make(const QJsonObject& request, Recorder& rec)
    {
        // The lambda is needed to construct the card, yet has to ask that same card whether it is
        // submitting. So it shares a pointer that is null at first and is filled once the card
        // exists.
        auto holder = std::make_shared<ApprovalCard*>(nullptr);
        auto c = std::make_unique<ApprovalCard>(
            QStringLiteral("thr-p1"), request,
            [&rec, holder](json::Ordered decisions, std::optional<json::Ordered> policy) -> QCoro::Task<void> {
                ++rec.calls;
                rec.decisions = decisions.toJson();
                rec.policy = policy ? policy->toJson() : QByteArray("none");
                rec.sawSubmitting = *holder && (*holder)->submitting();
                if (rec.fail)
                    rec.fail();
                // Makes the lambda a coroutine, so an exception from the fail hook is kept in the
                // returned task and reaches the card when it awaits that task.
                co_return;
            });
        *holder = c.get();
        return c;
    }

private slots:
    void allowedDecisions_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QStringList>("allowed");
        // Without a config for its name, a question can only be answered and another action
        // approved or rejected. The config for "x" in the next row does not apply to "shell".
        QTest::newRow("question without config")
            << R"({"action_requests":[{"name":"ask_user_question"}]})" << QStringList{"respond"};
        QTest::newRow("other without config")
            << R"({"action_requests":[{"name":"shell"}],"review_configs":[{"action_name":"x","allowed_decisions":["edit"]}]})"
            << QStringList{"approve", "reject"};
        // The first config with the action's name wins, so "reject" from the second is not added.
        // The number 3 is dropped, while the unknown text "custom" stays.
        QTest::newRow("config texts in order, others skipped")
            << R"({"action_requests":[{"name":"shell"}],"review_configs":[{"action_name":"shell","allowed_decisions":["edit",3,"approve","custom"]},{"action_name":"shell","allowed_decisions":["reject"]}]})"
            << QStringList{"edit", "approve", "custom"};
        // A matching config without a list allows nothing; it does not fall back to approve and
        // reject.
        QTest::newRow("config without list")
            << R"({"action_requests":[{"name":"shell"}],"review_configs":[{"action_name":"shell"}]})" << QStringList{};
    }
    void allowedDecisions()
    {
        QFETCH(QString, request);
        QFETCH(QStringList, allowed);
        Recorder rec;
        auto c = make(obj(request.toUtf8()), rec);
        QCOMPARE(c->actionCount(), 1);
        QCOMPARE(c->allowed(0), allowed);
        if (allowed.isEmpty()) {
            QVERIFY(!c->ready());   // no chip can be chosen
            QVERIFY(!c->fieldShown(0));
        }
    }

    void requestReading()
    {
        Recorder rec;
        // The leading 5 is no action and takes no index: write_file is 0, the question 1 and noop
        // 2.
        auto c = make(obj(R"({"action_requests":[5,{"name":"write_file","description":"写入文件","args":{"path":"a.txt","n":1}},
            {"name":"ask_user_question","args":{"questions":[{"question":"颜色？","options":[{"label":"红"},{"label":"蓝"}]}]}},
            {"name":"noop"}]})"), rec);
        QCOMPARE(c->actionCount(), 3);   // the non-object is skipped
        // The description is the heading when there is one, otherwise the name.
        QCOMPARE(c->heading(0), QString("写入文件"));
        QCOMPARE(c->heading(1), QString("ask_user_question"));
        // Keys come out sorted, "n" before "path", though the request has them the other way
        // round.
        QCOMPARE(c->argumentsText(0), QString("{\n  \"n\": 1,\n  \"path\": \"a.txt\"\n}"));
        QCOMPARE(c->argumentsText(2), QString());
        QCOMPARE(c->questions(1).size(), 1);
        QCOMPARE(c->fieldLabel(0), QString("说明（可选）"));
        QCOMPARE(c->fieldLabel(1), QString("你的回复"));

        // Two options of one question: two lines, and "respond".
        c->pickOption(1, 0, 0);
        // The arguments are action, question and option. The second pick adds a line and does not
        // replace the first, and picking also chooses the decision.
        c->pickOption(1, 0, 1);
        QCOMPARE(c->fieldText(1), QString("颜色？：红\n颜色？：蓝"));
        QCOMPARE(c->decision(1), QString("respond"));
    }

    // Walks three actions from undecided to submitted, one per kind of text field: a reject
    // comment, a reply and edited arguments.
    void payloads()
    {
        Recorder rec;
        auto c = make(obj(R"({"action_requests":[
            {"name":"shell","args":{"cmd":"ls"}},
            {"name":"ask_user_question"},
            {"name":"write","args":{"b":2,"a":1}}],
            "review_configs":[{"action_name":"write","allowed_decisions":["approve","edit"]}]})"), rec);
        QVERIFY(!c->ready());
        c->choose(0, "reject");
        // The blanks around a comment or reply are cut before it is sent, as the expected payload
        // shows.
        c->setFieldText(0, "  不要删除  ");
        c->choose(1, "respond");
        QVERIFY(!c->ready());
        c->setFieldText(1, " \n ");
        QVERIFY(!c->ready());   // a blank reply is not ready
        c->setFieldText(1, " 好的 ");
        c->choose(2, "edit");
        QCOMPARE(c->fieldText(2), QString("{\n  \"a\": 1,\n  \"b\": 2\n}"));
        // The edited text replaces the arguments as a whole: "b" from the request is gone from the
        // payload, and nothing is merged.
        c->setFieldText(2, R"({"z": 1, "a": [true]})");
        QVERIFY(c->ready());
        QCoro::waitFor(c->submit());
        QCOMPARE(rec.calls, 1);
        // Read inside the hand-over, so the card counted as submitting before the handler ran.
        QVERIFY(rec.sawSubmitting);
        // One entry per action, in the order of the request. The entry's own keys keep the order
        // they were put in, "type" first, while the edited arguments come out sorted, "a" before
        // "z".
        QCOMPARE(rec.decisions,
                 QByteArray(R"([{"type":"reject","message":"不要删除"},{"type":"respond","message":"好的"},)"
                            R"({"type":"edit","edited_action":{"name":"write","args":{"a":[true],"z":1}}}])"));
        QCOMPARE(rec.policy, QByteArray("none"));
        QVERIFY(!c->submitting());
        QCOMPARE(c->error(), QString());

        // The allow-all box gives the policy; an approve without comment has no message.
        Recorder rec2;
        auto d = make(obj(R"({"action_requests":[{"name":"shell"}]})"), rec2);
        d->choose(0, "approve");
        d->setAllowInSession(true);
        QCoro::waitFor(d->submit());
        QCOMPARE(rec2.decisions, QByteArray(R"([{"type":"approve"}])"));
        QCOMPARE(rec2.policy, QByteArray(R"({"mode":"allow_all"})"));
    }

    // Zero calls means that the card itself refused the text and handed nothing over; one call
    // means that the handler ran and threw.
    void failures_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("thrown");   // 0 none, 1 AppError, 2 other
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("calls");
        QTest::newRow("cleared edit") << "   " << 0 << "修改后的参数必须是有效的 JSON 对象。" << 0;
        QTest::newRow("broken json") << "{\"a\":" << 0 << "修改后的参数必须是有效的 JSON 对象。" << 0;
        // Valid JSON that is not an object has a message of its own, apart from text that does not
        // parse.
        QTest::newRow("json list") << "[1, 2]" << 0 << "修改后的参数必须是 JSON 对象。" << 0;
        // The text of an AppError is shown as it is; any other exception, here "socket", is
        // replaced by a general network message.
        QTest::newRow("handler AppError") << "{}" << 1 << "服务器繁忙" << 1;
        QTest::newRow("handler other failure") << "{}" << 2 << "连接暂时未完成，请检查网络后重试。" << 1;
    }
    void failures()
    {
        QFETCH(QString, field);
        QFETCH(int, thrown);
        QFETCH(QString, error);
        QFETCH(int, calls);
        Recorder rec;
        if (thrown == 1)
            rec.fail = [] { throw AppError(QStringLiteral("服务器繁忙")); };
        if (thrown == 2)
            rec.fail = [] { throw std::runtime_error("socket"); };
        auto c = make(obj(R"({"action_requests":[{"name":"write","args":{"a":1}}],
            "review_configs":[{"action_name":"write","allowed_decisions":["edit"]}]})"), rec);
        c->choose(0, "edit");
        c->setFieldText(0, field);
        QVERIFY(c->ready());   // an empty edit is ready; the submission reports it
        QCoro::waitFor(c->submit());
        QCOMPARE(rec.calls, calls);
        QCOMPARE(c->error(), error);
        QVERIFY(!c->submitting());
        // Choices and text stay; choosing "edit" again restores the arguments.
        QCOMPARE(c->decision(0), QString("edit"));
        QCOMPARE(c->fieldText(0), field);
        // Choosing "edit" again fills the field anew even though it is already the decision, so
        // the broken text is replaced by the request's arguments.
        c->choose(0, "edit");
        QCOMPARE(c->fieldText(0), QString("{\n  \"a\": 1\n}"));
        // The next confirmation clears the error.
        rec.fail = nullptr;
        // Succeeds because the field now holds valid arguments and the handler no longer throws.
        QCoro::waitFor(c->submit());
        QCOMPARE(c->error(), QString());
    }

    void fieldLimitAppliesToTypingOnly()
    {
        Recorder rec;
        // Longer than the typing limit of 8000, so the prefill made from it starts out above that
        // limit.
        const QString big(9000, u'x');
        QJsonObject request = obj(R"({"review_configs":[{"action_name":"w","allowed_decisions":["reject","edit"]}]})");
        request["action_requests"] = QJsonArray{QJsonObject{{"name", "w"}, {"args", QJsonObject{{"text", big}}}}};
        auto c = make(request, rec);

        // Typing stops at 8000.
        c->setFieldText(0, QString(8500, u'a'));
        QCOMPARE(c->fieldLength(0), 8000);
        // One character over is cut as well, so 8000 is the last length accepted.
        c->setFieldText(0, QString(8001, u'a'));
        QCOMPARE(c->fieldLength(0), 8000);

        // The prefill of "edit" is never cut, and stays whole when typed into.
        c->choose(0, "edit");
        const QString prefill = c->fieldText(0);
        QVERIFY(prefill.size() > 9000);
        QVERIFY(prefill.contains(big));
        // The limit in force is the larger of 8000 and the present length, so one more character
        // is refused, yet the text is not cut back to 8000.
        c->setFieldText(0, prefill + "y");
        QCOMPARE(c->fieldText(0), prefill);   // no more characters are accepted
        QCoro::waitFor(c->submit());
        QCOMPARE(c->error(), QString());
        QVERIFY(rec.decisions.contains(big.toUtf8()));
        // Deleting works; growing back past the limit does not.
        c->setFieldText(0, prefill.left(prefill.size() - 1));
        QCOMPARE(c->fieldLength(0), prefill.size() - 1);
        c->setFieldText(0, prefill);
        QCOMPARE(c->fieldLength(0), prefill.size() - 1);
    }

    // A request list that is no array reads as no actions, and a card without actions is not
    // ready, though nothing is left undecided.
    void emptyRequest()
    {
        Recorder rec;
        auto c = make(obj(R"({"action_requests":"x"})"), rec);
        QCOMPARE(c->actionCount(), 0);
        QVERIFY(!c->ready());
    }
};

QTEST_GUILESS_MAIN(TestApprovalCard)
#include "tst_approval_card.moc"
