// The update dialog's stages, its upgrade steps, cancel and retry, and the
// two entry points: the manual one (one dialog at a time) and the automatic
// one (only an available release, at most every 30 minutes).
#include "support/await_task.h"
#include "support/fake_ui_services.h"
#include "support/fake_update_ops.h"
#include "support/fakes.h"
#include "ui/shell/update_dialog.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace testsupport;

namespace {

// The fake clock is moved in milliseconds, so 29 * kMinute advances it by 1,740,000.
constexpr qint64 kMinute = 60 * 1000;

// Member order matters: dialogs is built from ops, clock and a lambda over logged, so it stands
// last and is destroyed first. Tests declare the Rig ahead of their models for the same reason, as
// each model is built on dialogs.
struct Rig {
    QTemporaryDir temp;
    FakeUpdateOps ops;
    FakeClock clock;
    QStringList logged;
    // The lambda captures this, so a Rig has to stay at the address where it was built.
    UpdateDialogs dialogs{ops, clock, [this](const QString& line) { logged << line; }};

    Rig() { ops.file = temp.path() + "/TessalyAi-2.6.0-windows-x64-setup.exe"; }
    // With a release the model starts at the available stage and makes no check; with std::nullopt
    // it starts checking on construction, as the manual entry point does.
    std::unique_ptr<UpdateDialogModel> model(std::optional<UpdateInfo> info = sampleRelease())
    {
        return std::make_unique<UpdateDialogModel>(dialogs, std::move(info));
    }
};

// UI services whose dialogs stay open until the test closes them.
class HeldUiServices final : public UiServices {
public:
    // QPointer entries turn null when their model is destroyed, so the list can outlive the
    // dialogs it recorded. Its size still counts every dialog opened.
    QList<QPointer<UpdateDialogModel>> shown;
    OperationGate closeGate;
    bool fail = false;
    // A QCoro task runs at once up to its first suspension, so shown already has its entry when
    // the call returns. Tests rely on this and read the list without spinning the event loop. With
    // fail set, the exception is kept in the task and reaches whoever awaits it, and nothing is
    // recorded.
    QCoro::Task<QVariant> showDialog(QUrl, QVariantMap properties) override
    {
        if (fail)
            throw std::runtime_error("no window");
        // The cast gives null if the "model" property is absent or of another type, and that null
        // is recorded too. A test therefore checks the pointer as well as the count.
        shown << qobject_cast<UpdateDialogModel*>(properties.value("model").value<QObject*>());
        // The coroutine stays suspended here, which is what an open dialog looks like to the
        // caller, until the test releases closeGate.
        co_await signal_wait::next(&closeGate, &OperationGate::step);
        co_return QVariant();
    }
    void showSnackBar(const QString&, int) override {}
    QCoro::Task<bool> askConfirmation(QString, QString, QString) override { co_return false; }
    QCoro::Task<std::optional<QString>> askText(common::InputRequest) override { co_return std::nullopt; }
    platform::FileDialogs& fileDialogs() override { return files; }
    platform::UrlOpener& urlOpener() override { return urls; }
    FakeFileDialogs files;
    FakeUrlOpener urls;
};

}  // namespace

// Qt Test runs each private slot as a test, and once per row where a matching _data slot exists.
// Every test builds its own Rig, so none depends on the order of the others.
class TestUpdateDialog : public QObject {
    Q_OBJECT
private slots:
    // Walks one model from a failed check through retry to an available release. The gate holds
    // each check so that the short checking stage can be observed.
    void manualCheckStages()
    {
        Rig rig;
        rig.ops.checkGate.held = true;
        // The answers are used in order: the first check gets the error, the one started by
        // retry() gets the release.
        rig.ops.checkResults = {errorResult("检查更新超时，请稍后重试"), availableResult()};
        auto model = rig.model(std::nullopt);
        QCOMPARE(model->stage(), UpdateDialogModel::Stage::checking);
        QCOMPARE(model->title(), QString("检查更新"));
        QCOMPARE(model->checkingText(), QString("正在检查更新…"));
        QVERIFY(model->closable());

        rig.ops.checkGate.release();
        QTRY_COMPARE(model->stage(), UpdateDialogModel::Stage::checkError);
        QCOMPARE(model->title(), QString("检查更新失败"));
        QCOMPARE(model->message(), QString("检查更新超时，请稍后重试"));
        QCOMPARE(rig.logged, QStringList{"update check failed: 检查更新超时，请稍后重试"});

        model->retry();
        QCOMPARE(model->stage(), UpdateDialogModel::Stage::checking);
        // The stage changes as soon as retry() returns, so it does not show that the check has
        // reached the gate. Waiting for the gate makes sure that release() lets this second check
        // go.
        QTRY_VERIFY(rig.ops.checkGate.waiting);
        rig.ops.checkGate.release();
        QTRY_COMPARE(model->stage(), UpdateDialogModel::Stage::available);
        QCOMPARE(model->title(), QString("发现新版本 2.6.0"));
        QCOMPARE(model->versionLine(), QString("当前版本 2.5.2 → 2.6.0"));
        QCOMPARE(model->message(), QString());
        // Still the one entry from the failed check: a successful one logs nothing.
        QCOMPARE(rig.logged.size(), 1);
    }

    // No answer is scripted, so the fake's default applies. Stage none is the finished state
    // "nothing to update", reached after the check, and not an initial state.
    void upToDate()
    {
        Rig rig;
        auto model = rig.model(std::nullopt);
        QTRY_COMPARE(model->stage(), UpdateDialogModel::Stage::none);
        QCOMPARE(model->title(), QString("已是最新版本"));
        QCOMPARE(model->upToDateText(), QString("当前版本 2.5.2 · 已是最新版本"));
        QVERIFY(rig.logged.isEmpty());
    }

    void releaseBlock_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("text");
        QTest::newRow("one MB") << qint64(1048576) << "安装包 1.0 MB";
        // 1,612,864 bytes / 1,048,576 = 1.538, shown with one decimal as 1.5.
        QTest::newRow("rounded") << qint64(1572864 + 40000) << "安装包 1.5 MB";
        // Size 0 means that the release announced no size, so the text is empty rather than "0.0
        // MB".
        QTest::newRow("none") << qint64(0) << "";
    }
    void releaseBlock()
    {
        QFETCH(qint64, size);
        QFETCH(QString, text);
        Rig rig;
        auto model = rig.model(sampleRelease(false, size));
        QCOMPARE(model->stage(), UpdateDialogModel::Stage::available);
        QCOMPARE(model->sizeText(), text);
        QCOMPARE(model->notes(), QString("更快的启动\n修复若干问题"));
        QVERIFY(rig.ops.calls.isEmpty());   // given a release, it does not check
    }

    // Three gates stop the upgrade inside the download, the digest and the launch, so each stage
    // can be checked before the next begins. The dialog must not be closable in any of them.
    void upgradeRunsEveryStepThenQuits()
    {
        Rig rig;
        rig.ops.downloadGate.held = true;
        rig.ops.digestGate.held = true;
        rig.ops.launchGate.held = true;
        // The first report has no known total and gives a text without a percentage; the second,
        // 0.424, is shown as 42%.
        rig.ops.progressSteps = {std::nullopt, 0.424};
        auto model = rig.model();
        model->upgrade();
        QCOMPARE(model->stage(), UpdateDialogModel::Stage::downloading);
        // Progress starts as a known 0.0. That is why progressKnown() turning false further down
        // proves that the std::nullopt report has arrived.
        QCOMPARE(model->progress(), std::optional<double>(0.0));
        QVERIFY(!model->closable());
        QCOMPARE(model->title(), QString("发现新版本 2.6.0"));

        QTRY_VERIFY(rig.ops.downloadGate.waiting);
        // The download gate is passed three times: once before each of the two reports and once
        // before the download ends.
        rig.ops.downloadGate.release();
        QTRY_VERIFY(!model->progressKnown());
        QCOMPARE(model->downloadText(), QString("正在下载…"));
        QTRY_VERIFY(rig.ops.downloadGate.waiting);
        rig.ops.downloadGate.release();
        QTRY_COMPARE(model->downloadText(), QString("正在下载… 42%"));
        QTRY_VERIFY(rig.ops.downloadGate.waiting);
        rig.ops.downloadGate.release();

        QTRY_COMPARE(model->stage(), UpdateDialogModel::Stage::verifying);
        QCOMPARE(model->verifyingText(), QString("正在校验安装包…"));
        QVERIFY(!model->closable());
        rig.ops.digestGate.release();
        QTRY_COMPARE(model->stage(), UpdateDialogModel::Stage::installing);
        QVERIFY(!model->closable());
        rig.ops.launchGate.release();
        QTRY_VERIFY(rig.ops.calls.contains("quit"));
        // The whole list is compared because the order is the rule: digest, then signature, and
        // both before the launch. Quitting comes last, and each step runs once.
        QCOMPARE(rig.ops.calls, (QStringList{"download", "sha256", "verify", "launch", "quit"}));
        QVERIFY(rig.logged.isEmpty());
    }

    void cancelShowsTheReleaseAgain()
    {
        Rig rig;
        rig.ops.downloadGate.held = true;
        rig.ops.progressSteps = {0.3};
        auto model = rig.model();
        model->upgrade();
        QTRY_VERIFY(rig.ops.downloadGate.waiting);
        // The cancel comes before the release, while the download is still held. The other way
        // round, the download could report or finish first and the upgrade would move on.
        model->cancelDownload();
        rig.ops.downloadGate.release();
        QTRY_COMPARE(model->stage(), UpdateDialogModel::Stage::available);
        QCOMPARE(model->message(), QString("下载已取消"));
        QVERIFY(rig.logged.isEmpty());
        // A cancel is no failure: it returns to the release with a message and no log entry, and
        // the digest step is never reached.
        QCOMPARE(rig.ops.calls, QStringList{"download"});
    }

    void rejectedInstallerIsDeleted_data()
    {
        QTest::addColumn<bool>("badDigest");
        QTest::addColumn<QString>("message");
        QTest::newRow("digest") << true << "安装包校验失败，请稍后重试";
        QTest::newRow("signature") << false << "安装包数字签名校验失败，已停止升级";
    }
    void rejectedInstallerIsDeleted()
    {
        QFETCH(bool, badDigest);
        QFETCH(QString, message);
        Rig rig;
        // Each row breaks one step and leaves the other working, so the message tells which one
        // refused the file. The digest is well formed, 64 characters, but differs from the
        // release's.
        if (badDigest)
            rig.ops.digest = QString(64, u'c');
        else
            rig.ops.signatureFailure = std::make_exception_ptr(UpdateError("安装包数字签名校验失败，已停止升级"));
        auto model = rig.model();
        model->upgrade();
        QTRY_COMPARE(model->stage(), UpdateDialogModel::Stage::error);
        QCOMPARE(model->title(), QString("升级失败"));
        QCOMPARE(model->message(), message);
        QCOMPARE(rig.logged, QStringList{"update failed: " + message});
        QVERIFY(!QFile::exists(rig.ops.file));
        QVERIFY(!rig.ops.calls.contains("launch"));

        // "重试" shows the release with the failure, and a fresh download starts from there.
        model->retry();
        QCOMPARE(model->stage(), UpdateDialogModel::Stage::available);
        QCOMPARE(model->message(), message);
        model->upgrade();
        QTRY_COMPARE(model->stage(), UpdateDialogModel::Stage::error);
        // The scripted fault is still in place, so the second attempt fails too. The count of 2
        // shows that it downloaded again instead of reusing the first file.
        QCOMPARE(rig.ops.calls.count("download"), 2);
    }

    // Here the download and both tests succeed and only the launch fails. Quitting then would
    // close the program with no installer running to replace and restart it.
    void aFailedHandOverNeverQuits()
    {
        Rig rig;
        rig.ops.launchFailure = std::make_exception_ptr(UpdateError("安装路径含有升级脚本无法表示的字符"));
        auto model = rig.model();
        model->upgrade();
        QTRY_COMPARE(model->stage(), UpdateDialogModel::Stage::error);
        QCOMPARE(model->message(), QString("安装路径含有升级脚本无法表示的字符"));
        QVERIFY(!rig.ops.calls.contains("quit"));
    }

    void mandatoryReleaseRefusesCloseRequests()
    {
        Rig rig;
        // The failed download takes the model to the error stage, since a mandatory release must
        // stay unclosable there as well as at the available stage.
        rig.ops.downloadFailure = std::make_exception_ptr(UpdateError("下载失败：HTTP 500"));
        auto model = rig.model(sampleRelease(true));
        QVERIFY(model->mandatory());
        QVERIFY(!model->closable());
        QCOMPARE(model->mandatoryText(), QString("此版本为必须更新，完成后才能继续使用。"));
        model->upgrade();
        QTRY_COMPARE(model->stage(), UpdateDialogModel::Stage::error);
        QVERIFY(!model->closable());

        auto optional = rig.model(sampleRelease(false));
        QVERIFY(optional->closable());
    }

    // Both models share rig.dialogs, which keeps the one running upgrade. The second model's
    // upgrade() is then ignored without an error or a stage change.
    void oneUpgradeAtATime()
    {
        Rig rig;
        rig.ops.downloadGate.held = true;
        auto manual = rig.model();
        auto automatic = rig.model();
        manual->upgrade();
        // Checked without waiting: the upgrade is marked as running before upgrade() returns, so
        // two quick clicks in two dialogs cannot both start one.
        QVERIFY(!automatic->upgradeEnabled());
        automatic->upgrade();
        QCOMPARE(automatic->stage(), UpdateDialogModel::Stage::available);
        QCOMPARE(rig.ops.calls, QStringList{"download"});

        QTRY_VERIFY(rig.ops.downloadGate.waiting);
        manual->cancelDownload();
        rig.ops.downloadGate.release();
        QTRY_COMPARE(manual->stage(), UpdateDialogModel::Stage::available);
        // No waiting here either: once the cancelled model shows the release again, the upgrade
        // must already be free for both.
        QVERIFY(automatic->upgradeEnabled());
        QVERIFY(manual->upgradeEnabled());
    }

    void aClosedDialogDropsLateResults()
    {
        Rig rig;
        rig.ops.downloadGate.held = true;
        auto model = rig.model();
        model->upgrade();
        QTRY_VERIFY(rig.ops.downloadGate.waiting);
        // Destroys the model while its download is held. The running mark belongs to dialogs and
        // must still be cleared afterwards, or no later dialog could upgrade.
        model.reset();
        rig.ops.downloadGate.release();
        // The download ends; nothing is verified or installed for a gone dialog.
        QTRY_VERIFY(!rig.dialogs.upgradeRunning());
        QCOMPARE(rig.ops.calls, QStringList{"download"});
    }

    // The returned tasks are dropped on purpose, as each one runs on by itself until its dialog
    // closes. The open flag is set within the call, so the second call opens nothing.
    void manualCheckOpensOneDialog()
    {
        Rig rig;
        HeldUiServices ui;
        QObject page;
        rig.dialogs.checkForUpdates(ui, &page);
        QVERIFY(rig.dialogs.manualDialogOpen());
        rig.dialogs.checkForUpdates(ui, &page);
        QCOMPARE(ui.shown.size(), 1);
        QVERIFY(ui.shown.first());
        // Opened without a release, it checked first.
        QCOMPARE(ui.shown.first()->stage(), UpdateDialogModel::Stage::none);
        QCOMPARE(rig.ops.calls, QStringList{"check"});

        ui.closeGate.release();
        QTRY_VERIFY(!rig.dialogs.manualDialogOpen());
        rig.dialogs.checkForUpdates(ui, &page);
        QCOMPARE(ui.shown.size(), 2);
        ui.closeGate.release();
        QTRY_VERIFY(!rig.dialogs.manualDialogOpen());

        // A dialog that cannot be shown clears the flag and passes the failure on.
        ui.fail = true;
        // awaitTask rethrows what showDialog threw. The flag has to be cleared on this path too,
        // or one failed window would block every later manual check.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(rig.dialogs.checkForUpdates(ui, &page)));
        QVERIFY(!rig.dialogs.manualDialogOpen());
    }

    void automaticCheckIsThrottled()
    {
        Rig rig;
        FakeUiServices ui;
        QObject frame;
        // Only two checks are expected. The third answer keeps a wrongly started check an error as
        // well, so it would show in the count.
        rig.ops.checkResults = {errorResult("x"), errorResult("x"), errorResult("x")};
        awaitTask(rig.dialogs.autoCheckForUpdates(ui, &frame));
        QCOMPARE(rig.ops.calls.count("check"), 1);

        rig.clock.advanceMs(29 * kMinute);
        awaitTask(rig.dialogs.autoCheckForUpdates(ui, &frame));
        QCOMPARE(rig.ops.calls.count("check"), 1);

        // Exactly 30 minutes after the last start is enough; an error result counted.
        rig.clock.advanceMs(1 * kMinute);
        awaitTask(rig.dialogs.autoCheckForUpdates(ui, &frame));
        QCOMPARE(rig.ops.calls.count("check"), 2);

        // Errors and up-to-date results show and log nothing.
        QVERIFY(ui.dialogs.isEmpty());
        QVERIFY(rig.logged.isEmpty());
    }

    void automaticCheckRunsOnceAtATimeAndShowsOnlyARelease()
    {
        Rig rig;
        HeldUiServices ui;
        auto frame = std::make_unique<QObject>();
        rig.ops.checkGate.held = true;
        rig.ops.checkResults = {availableResult(), availableResult()};
        rig.dialogs.autoCheckForUpdates(ui, frame.get());
        QVERIFY(rig.dialogs.autoCheckRunning());
        // Moves past the 30 minutes, so that the throttle cannot be what stops the second call;
        // only the check still running can.
        rig.clock.advanceMs(31 * kMinute);
        rig.dialogs.autoCheckForUpdates(ui, frame.get());
        QCOMPARE(rig.ops.calls.count("check"), 1);

        rig.ops.checkGate.release();
        QTRY_COMPARE(ui.shown.size(), 1);
        // The dialog is still open at this point: the running flag covers the check alone, not the
        // time the dialog is shown.
        QVERIFY(!rig.dialogs.autoCheckRunning());
        QCOMPARE(ui.shown.first()->stage(), UpdateDialogModel::Stage::available);
        QCOMPARE(ui.shown.first()->info()->version, QString("2.6.0"));
        // The automatic dialog opens even while a manual one shows.
        QVERIFY(!rig.dialogs.manualDialogOpen());
        ui.closeGate.release();

        // A frame gone before the answer gets no dialog.
        rig.clock.advanceMs(31 * kMinute);
        rig.dialogs.autoCheckForUpdates(ui, frame.get());
        QTRY_VERIFY(rig.ops.checkGate.waiting);
        // The pending check is going to answer with a release, so the missing second dialog can
        // only come from the destroyed frame.
        frame.reset();
        rig.ops.checkGate.release();
        QTRY_VERIFY(!rig.dialogs.autoCheckRunning());
        QCOMPARE(ui.shown.size(), 1);
    }
};

// The dialog classes belong to the UI, so this main creates more than a bare core application. The
// moc include below is needed because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(TestUpdateDialog)
#include "tst_update_dialog.moc"
