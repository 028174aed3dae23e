// The page pattern on a small test page whose server calls the test holds
// and answers: busy from creation, only the newest load touches the state
// (in both arrival orders), actions as call → reload → snack bar, a delete
// whose reload fails, leaving mid-flight, cancelled and blank prompts, the
// empty-id guard; the edit dialog's save; the row helpers.
#include "data/api.h"
#include "data/api_error.h"
#include "support/fake_ui_services.h"
#include "support/held_calls.h"
#include "support/test_page.h"
#include "ui/components/edit_dialog_model.h"
#include "ui/components/page_model.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

using testsupport::FakeUiServices;
using testsupport::HeldCalls;
using testsupport::TestPage;
using testsupport::items;

namespace {

// The page puts this text in error() when a failure is not an AppError, so failedLoadKeepsRows
// compares it character for character.
const QString kGeneral = QStringLiteral("连接暂时未完成，请检查网络后重试。");

// The smallest dialog that can pass or fail its check and whose save can be held open. The test
// drives it through save() and settles the held call by index, so it can look at the state while
// the save is still running.
class TestDialog final : public EditDialogModel {
public:
    HeldCalls<bool> saves;
    QString name;
    // Counts the saves that got past check(). It rises before the call is awaited, so it is
    // already right while the call is held.
    int submitted = 0;

protected:
    // An empty string means the input is acceptable. Other text stops the save and becomes the
    // dialog's error.
    QString check() const override { return name.isEmpty() ? QStringLiteral("请填写名称。") : QString(); }
    QCoro::Task<void> submit() override
    {
        ++submitted;
        // The coroutine suspends here until the test answers or fails the call. A failure is
        // thrown from this line and is left uncaught, so the base class has to turn it into
        // error().
        co_await saves.call();
    }
};

// A started page with its first load still held. That load has index 0, so the first reload in a
// test is load 1, while the first action call is calls index 0.
struct Fixture {
    // Declared before the page so that it is destroyed after it, because the page is given a
    // pointer to this object.
    FakeUiServices ui;
    // Held by pointer so that pageDestroyedMidFlight can destroy the page while the fixture lives
    // on.
    std::unique_ptr<TestPage> page = std::make_unique<TestPage>();
    Fixture()
    {
        // The services go in before start(), because start() already issues the first load.
        page->setServices(&ui);
        page->start();
    }
    // Reads the titles back through the row model, not through the answer that was sent in, so it
    // shows what a view would list.
    QStringList titles() const
    {
        QStringList out;
        for (int i = 0; i < page->rows()->count(); ++i)
            out << page->rows()->value(i, "title").toString();
        return out;
    }
    // Loaded with the rows, nothing pending.
    void loaded(std::initializer_list<const char*> names)
    {
        // Settles the newest load. Right after construction count() is 1, so this answers index 0.
        page->loads.answer(page->loads.count() - 1, items(names));
    }
};

}  // namespace

class TestPageModel : public QObject {
    Q_OBJECT

private slots:
    void busyFromCreation()
    {
        // Built without the fixture, so start() has not run: the page is busy although no load
        // exists yet.
        TestPage page;
        QVERIFY(page.busy());
        QVERIFY(!page.showEmpty());
        QCOMPARE(page.count(), 0);
        QCOMPARE(page.loads.count(), 0);   // nothing loads before the page is shown

        Fixture f;
        QCOMPARE(f.page->loads.count(), 1);
        QVERIFY(f.page->busy());
        // Zero rows alone do not mean empty. While the first answer is outstanding the page must
        // not claim that there is nothing to show.
        QVERIFY(!f.page->showEmpty());
        f.loaded({});
        QVERIFY(!f.page->busy());
        QVERIFY(f.page->showEmpty());
    }

    // An action's reload starts while the first load still waits: the first
    // load's answer changes nothing, whichever comes first, and busy ends
    // only with the newer load.
    void staleLoadChangesNothing_data()
    {
        // The two flags give four cases: the stale load settles before or after the newer one, and
        // it succeeds or fails.
        QTest::addColumn<bool>("staleFirst");
        QTest::addColumn<bool>("staleFails");
        QTest::newRow("stale answer first") << true << false;
        QTest::newRow("stale answer last") << false << false;
        QTest::newRow("stale failure first") << true << true;
        QTest::newRow("stale failure last") << false << true;
    }
    void staleLoadChangesNothing()
    {
        QFETCH(bool, staleFirst);
        QFETCH(bool, staleFails);
        Fixture f;
        // Load 0 from the fixture is still held, so this becomes load 1 and makes load 0 stale.
        f.page->load();   // an overlapping reload (as an action's would be)
        QCOMPARE(f.page->loads.count(), 2);
        // One step for start() and one for the reload. An answer counts only if it belongs to the
        // latest generation.
        QCOMPARE(f.page->generation(), 2);
        // Settles load 0 in the way the data row asks for. It captures by reference, which is fine
        // because it is called only inside this function.
        const auto stale = [&] {
            if (staleFails)
                f.page->loads.fail(0, AppError("旧的失败"));
            else
                f.page->loads.answer(0, items({"old"}));
        };
        // Only this order has a moment when the stale load is settled and the newer one is not, so
        // the checks for that state stand here.
        if (staleFirst) {
            stale();
            QVERIFY(f.page->busy());
            QCOMPARE(f.page->count(), 0);
            QCOMPARE(f.page->error(), QString());
            f.page->loads.answer(1, items({"new", "newer"}));
        } else {
            f.page->loads.answer(1, items({"new", "newer"}));
            stale();
        }
        QVERIFY(!f.page->busy());
        // With the stale answer last, a page that took it would list "old" here instead of the two
        // newer rows.
        QCOMPARE(f.titles(), (QStringList{"new", "newer"}));
        QCOMPARE(f.page->error(), QString());
    }

    void failedLoadKeepsRows()
    {
        // Three loads in a row: 0 fills the list, 1 fails with a foreign exception, 2 fails with
        // an AppError.
        Fixture f;
        f.loaded({"a", "b"});
        f.page->load();
        QVERIFY(f.page->busy());
        QCOMPARE(f.titles(), (QStringList{"a", "b"}));   // still listed under the progress bar
        // A plain exception's text is not meant for the user, so "socket" must not appear and the
        // general text takes its place.
        f.page->loads.fail(1, std::runtime_error("socket"));
        QCOMPARE(f.page->error(), kGeneral);
        QCOMPARE(f.titles(), (QStringList{"a", "b"}));
        QVERIFY(!f.page->busy());
        // The next load clears the error when it starts.
        f.page->load();
        QCOMPARE(f.page->error(), QString());
        // An AppError carries text that can be shown, so it reaches error() unchanged.
        f.page->loads.fail(2, AppError("服务暂不可用"));
        QCOMPARE(f.page->error(), QString("服务暂不可用"));
    }

    void deleteSucceedsButReloadFails()
    {
        Fixture f;
        f.loaded({"a", "b"});
        // The answer is queued before remove() is called, because the fake has to have it ready
        // when the page asks for confirmation.
        f.ui.confirmAnswers = {true};
        f.page->remove(1);
        QCOMPARE(f.ui.confirmations.size(), 1);
        QCOMPARE(f.ui.confirmations.at(0).title, QString("删除“b”？"));
        QCOMPARE(f.ui.confirmations.at(0).button, QString("删除"));
        // Row 1 is "b", and items() gave it the id "b_id". The title is used in the question and
        // the id in the request.
        QCOMPARE(f.page->sent, QStringList{"delete b_id"});
        // Settling the call resumes the action, which starts load 1 and waits for it before it
        // says anything.
        f.page->calls.answer(0, true);
        QCOMPARE(f.page->loads.count(), 2);   // the reload comes before the snack bar
        QVERIFY(f.ui.snacks.isEmpty());
        f.page->loads.fail(1, AppError("列表读取失败"));
        // The delete itself worked, so the snack bar still reports success. The reload's failure
        // goes to the page's error instead.
        QCOMPARE(f.ui.snackTexts(), QStringList{"已删除"});
        QCOMPARE(f.page->error(), QString("列表读取失败"));
        // A failed load keeps the old rows, so the deleted "b" stays listed until a later load
        // succeeds.
        QCOMPARE(f.titles(), (QStringList{"a", "b"}));
    }

    void failedActionReloadsNothing()
    {
        Fixture f;
        f.loaded({"a"});
        f.ui.confirmAnswers = {true};
        f.page->remove(0);
        // A failed call ends the action before its reload. Its text goes to the snack bar, and
        // error() stays empty because that belongs to loads.
        f.page->calls.fail(0, AppError("没有权限。"));
        QCOMPARE(f.ui.snackTexts(), QStringList{"没有权限。"});
        QCOMPARE(f.page->loads.count(), 1);
        QCOMPARE(f.page->error(), QString());
    }

    // Leaving while a load, an action or a dialog is under way: nothing
    // shows later and the state stays as it was.
    void leavingMidFlightShowsNothing_data()
    {
        // Names what is still held when the page is left: a plain load, the action's own call, or
        // the reload that follows it.
        QTest::addColumn<QString>("pending");
        QTest::newRow("load") << "load";
        QTest::newRow("action call") << "call";
        QTest::newRow("action reload") << "reload";
    }
    void leavingMidFlightShowsNothing()
    {
        QFETCH(QString, pending);
        Fixture f;
        f.loaded({"a"});
        // After this block the load and reload cases hold load 1, while the call case holds call 0
        // and has issued no second load.
        if (pending == "load") {
            f.page->load();
        } else {
            f.ui.confirmAnswers = {true};
            f.page->remove(0);
            if (pending == "reload")
                f.page->calls.answer(0, true);
        }
        // Created after the setup so that its signals are not counted, but before leave(), which
        // must not report a change either.
        QSignalSpy changes(f.page.get(), &PageModel::stateChanged);
        f.page->leave();
        // Fails whichever item is still held, so the late result arrives after the page was left.
        if (pending == "call") {
            f.page->calls.fail(0, AppError("迟到的失败"));
        } else {
            f.page->loads.fail(1, AppError("迟到的失败"));
        }
        QVERIFY(f.ui.snacks.isEmpty());
        QCOMPARE(f.page->error(), QString());
        QCOMPARE(changes.count(), 0);
        // A left page starts nothing new either.
        f.page->load();
        f.ui.confirmAnswers = {true};
        f.page->remove(0);
        // The call case has only the first load, the other two also have load 1. The load() after
        // leaving adds none.
        QCOMPARE(f.page->loads.count(), pending == "call" ? 1 : 2);
        // The load case had asked nothing before leaving. The other two had asked once, and
        // remove() on a left page does not ask again.
        QCOMPARE(f.ui.confirmations.size(), pending == "load" ? 0 : 1);
    }

    void pageDestroyedMidFlight()
    {
        Fixture f;
        f.loaded({"a"});
        f.ui.confirmAnswers = {true};
        f.page->remove(0);
        // The page goes away with its held call; the coroutine must not
        // touch it when the call's waiter is destroyed with it.
        f.page.reset();
        QVERIFY(f.ui.snacks.isEmpty());
    }

    // Answers that must send nothing.
    void cancelledOrBlankSendsNothing_data()
    {
        QTest::addColumn<QString>("what");
        // An empty optional is a cancelled prompt. The row for "remove" does not use this column,
        // since its confirmation is answered with false.
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::newRow("confirmation cancelled") << "remove" << std::optional<QString>();
        QTest::newRow("prompt cancelled") << "rename" << std::optional<QString>();
        QTest::newRow("prompt empty") << "rename" << std::optional<QString>("");
        QTest::newRow("prompt of spaces") << "rename" << std::optional<QString>("  \t ");
        // U+FEFF is not white space to QString::trimmed(), so the blank check has to strip it as
        // well for this answer to count as empty.
        QTest::newRow("prompt of BOM and spaces") << "rename" << std::optional<QString>(QString::fromUtf16(u"\uFEFF  "));
    }
    void cancelledOrBlankSendsNothing()
    {
        QFETCH(QString, what);
        QFETCH(std::optional<QString>, answer);
        Fixture f;
        f.loaded({"a"});
        if (what == "remove") {
            f.ui.confirmAnswers = {false};
            f.page->remove(0);
            // Shows that the question was really asked, so that the empty request list below comes
            // from the answer and not from an earlier return. The prompt branch checks the same.
            QCOMPARE(f.ui.confirmations.size(), 1);
        } else {
            f.ui.textAnswers = {answer};
            f.page->rename(0);
            QCOMPARE(f.ui.prompts.size(), 1);
        }
        QVERIFY(f.page->sent.isEmpty());
        QVERIFY(f.ui.snacks.isEmpty());
        QCOMPARE(f.page->loads.count(), 1);
    }

    void promptAnswerIsTrimmed()
    {
        Fixture f;
        f.loaded({"a"});
        f.ui.textAnswers = {QString("  新名字 ")};
        f.page->rename(0);
        // The blanks around the name are gone before the request is built, so "  新名字 " is sent as
        // "新名字".
        QCOMPARE(f.page->sent, QStringList{"rename a_id 新名字"});
        f.page->calls.answer(0, true);
        // The snack bar waits for the reload, so load 1 has to be answered before its text can be
        // checked.
        f.page->loads.answer(1, items({"新名字"}));
        QCOMPARE(f.ui.snackTexts(), QStringList{"名称已更新"});
    }

    // An object without an id: no confirmation, no request, no reload; each
    // action says that nothing was sent.
    void emptyIdSaysSo()
    {
        Fixture f;
        // Built by hand because items() gives its objects ids.
        f.page->loads.answer(0, {QJsonObject{{"name", "无编号"}}});
        f.page->remove(0);
        QVERIFY(f.ui.confirmations.isEmpty());
        f.page->poke(QString());
        QVERIFY(f.page->sent.isEmpty());
        // The same text twice: once from remove() and once from poke().
        QCOMPARE(f.ui.snackTexts(), QStringList(2, EmptyPathSegment::kText));
        QCOMPARE(f.page->loads.count(), 1);
        // Dot ids are sent encoded.
        f.page->poke("..");
        // A bare ".." in a URL path would mean the parent folder, so both dots are written as %2E.
        QCOMPARE(f.page->sent, QStringList{"poke %2E%2E"});
    }

    void rowsFollowTheList()
    {
        Fixture f;
        f.loaded({"a", "b", "c"});
        // Spying on both signals tells a row-by-row update from a full reset, which would make a
        // view rebuild its delegates.
        QSignalSpy resets(f.page->rows(), &QAbstractItemModel::modelReset);
        QSignalSpy removed(f.page->rows(), &QAbstractItemModel::rowsRemoved);
        f.page->load();
        f.page->loads.answer(1, items({"a", "c"}));
        QCOMPARE(f.titles(), (QStringList{"a", "c"}));
        // Going from a, b, c to a, c takes out just the row of "b".
        QCOMPARE(removed.count(), 1);
        QCOMPARE(resets.count(), 0);
        // "c" moved from row 2 to row 1, so its "row" value must be renumbered although its object
        // did not change.
        QCOMPARE(f.page->rows()->value(1, "row").toInt(), 1);
        QCOMPARE(f.page->objectAt(1).value("id").toString(), QString("c_id"));
        // A row past the end gives an empty object instead of failing.
        QCOMPARE(f.page->objectAt(7), QJsonObject());
    }

    void editDialogSave()
    {
        TestDialog d;
        QSignalSpy saved(&d, &EditDialogModel::saved);
        // A failed check sets the error and sends nothing.
        d.save();
        QCOMPARE(d.error(), QString("请填写名称。"));
        QCOMPARE(d.submitted, 0);

        d.name = "x";
        d.save();
        QVERIFY(d.saving());
        QCOMPARE(d.saveText(), QString("保存中…"));
        d.save();   // a second press while saving is ignored
        // Still 1 after two presses, because the second one came while call 0 was held.
        QCOMPARE(d.submitted, 1);
        d.saves.fail(0, AppError("名称已存在。"));
        QVERIFY(!d.saving());
        QCOMPARE(d.error(), QString("名称已存在。"));
        QCOMPARE(d.saveText(), QString("保存"));
        QCOMPARE(saved.count(), 0);
        QVERIFY(!d.hasSaved());

        // The next attempt keeps the old error visible while it saves.
        d.save();
        QVERIFY(d.saving());
        QCOMPARE(d.error(), QString("名称已存在。"));
        // The second attempt is call 1, since the failed one keeps index 0.
        d.saves.answer(1, true);
        QCOMPARE(saved.count(), 1);
        QVERIFY(d.hasSaved());
    }

    void editDialogDismissedMidSave()
    {
        TestDialog d;
        d.name = "x";
        QSignalSpy saved(&d, &EditDialogModel::saved);
        QSignalSpy changes(&d, &EditDialogModel::stateChanged);
        d.save();
        d.dismiss();
        // Drops the signals caused by save() and dismiss(), so that the count below covers only
        // the late failure.
        changes.clear();
        d.saves.fail(0, std::runtime_error("late"));
        QCOMPARE(changes.count(), 0);
        QCOMPARE(d.error(), QString());
        QCOMPARE(saved.count(), 0);
    }

    void rowHelpers_data()
    {
        QTest::addColumn<QJsonValue>("value");
        // Each row gives one JSON value and what the three readers make of it: text() keeps it
        // raw, shownText() prepares it for display, flag() reads it as a boolean.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("flag");
        QTest::newRow("text") << QJsonValue(" 名字 ") << " 名字 " << "名字" << false;
        QTest::newRow("integer") << QJsonValue(3) << "3" << "3" << false;
        QTest::newRow("fraction") << QJsonValue(2.5) << "2.5" << "2.5" << false;
        QTest::newRow("true") << QJsonValue(true) << "true" << "true" << true;
        QTest::newRow("false") << QJsonValue(false) << "false" << "false" << false;
        // flag() accepts a JSON boolean only, so the word "true" gives false.
        QTest::newRow("text true") << QJsonValue("true") << "true" << "true" << false;
        QTest::newRow("null") << QJsonValue() << "" << "" << false;
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "" << "" << false;
        QTest::newRow("object") << QJsonValue(QJsonObject{{"a", 1}}) << "" << "" << false;
        // For this row and the next two, text() returns the string unchanged while shownText()
        // blanks it, so strings that look like credentials or markup do not reach the screen.
        QTest::newRow("token") << QJsonValue("see ?token=abc") << "see ?token=abc" << "" << false;
        QTest::newRow("bearer") << QJsonValue("Bearer abc") << "Bearer abc" << "" << false;
        QTest::newRow("markup") << QJsonValue("<img src=x>") << "<img src=x>" << "" << false;
    }
    void rowHelpers()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(bool, flag);
        QJsonObject o;
        // An undefined value is not inserted, so that row tests a key that is missing, unlike the
        // null row, where the key exists.
        if (!value.isUndefined())
            o.insert("k", value);
        QCOMPARE(PageModel::text(o, "k"), text);
        QCOMPARE(PageModel::shownText(o, "k"), shown);
        QCOMPARE(PageModel::flag(o, "k"), flag);
    }
};

QTEST_GUILESS_MAIN(TestPageModel)
#include "tst_page_model.moc"
