// The update dialog in a window, in every stage, light and dark: what it
// shows, which buttons it offers, and that Escape is refused while it must stay.
#include "core/tech_theme.h"
#include "support/fake_update_ops.h"
#include "support/fakes.h"
#include "support/language.h"
#include "support/view_fixture.h"
#include "ui/components/qml_ui_services.h"
#include "ui/shell/update_dialog.h"
#include "ui/shell/workspace_model.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace testsupport;

namespace {

// The window holds just a backdrop and takes no model. The dialogs are not declared here:
// QmlUiServices puts them over the window's content item, which the Scene hands to it.
const QByteArray kHost = R"(
import QtQuick
import TessalyAi
Item {
    TechBackdrop { anchors.fill: parent }
}
)";

// One test's window, scripted updater and dialogs. A test queues check results and holds gates,
// starts a check through dialogs, waits until a gate reports waiting, looks at the view, then
// releases that gate to reach the next stage. Member order matters: destruction runs in reverse,
// so dialogs goes before ops and clock, and ui goes before the view whose engine and content item
// it was given.
struct Scene {
    ViewFixture view;
    FakeFileDialogs files;
    FakeUrlOpener urls;
    std::unique_ptr<QmlUiServices> ui;
    QTemporaryDir temp;
    FakeUpdateOps ops;
    FakeClock clock;
    QStringList logged;
    // Built from ops and clock and writing to logged, so it has to stay declared below these
    // three: they then exist before it and outlive it.
    UpdateDialogs dialogs{ops, clock, [this](const QString& line) { logged << line; }};
    QObject page;

    Scene()
    {
        // A constructor cannot report failure, so a host that does not load leaves ui null. The
        // tests therefore check scene.ui before anything else and print the view's errors; the
        // other helpers use ui without a check.
        if (!view.load(kHost, {}, QSize(900, 640)))
            return;
        ui = std::make_unique<QmlUiServices>(&view.engine(), view.window()->contentItem(), files, urls);
        ui->releaseDelayMs = 10;
        // The installer path lies in the scene's own temporary directory, so scenes do not share a
        // file and whatever is written there goes with the scene.
        ops.file = temp.path() + "/TessalyAi-2.6.0-windows-x64-setup.exe";
        view.settle();
    }
    // A dialog can be current before it has finished opening, so both are asked. Safe to poll with
    // QTRY_VERIFY, as no dialog gives false.
    bool open() const
    {
        QObject* dialog = ui->currentDialog();
        return dialog && dialog->property("opened").toBool();
    }
    // Null when no dialog shows or when its model is not an UpdateDialogModel. The pointer belongs
    // to the dialog on show, so fetch it again after another dialog opens.
    UpdateDialogModel* model() const
    {
        QObject* dialog = ui->currentDialog();
        return dialog ? qobject_cast<UpdateDialogModel*>(dialog->property("model").value<QObject*>()) : nullptr;
    }
    // Sends a real mouse press and release, so the item must already be at its final place. An
    // item that is not found ends the helper before it is used.
    void click(const QString& name)
    {
        QQuickItem* item = view.item(name);
        QVERIFY2(item, qPrintable(name));
        // The mouse event takes window positions, while the item's centre is in its own
        // coordinates: an 80 by 30 button gives 40, 15, which is then mapped to the scene.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(view.window(), Qt::LeftButton, {}, centre.toPoint());
    }
    void shot(const QString& name, bool dark)
    {
        // The pointer is parked in the bottom right corner, at 898, 638 in a window of 900 by 640,
        // so that no button is drawn hovered after a click. The settling time lets that change
        // finish before the picture is taken.
        QTest::mouseMove(view.window(), QPoint(view.window()->width() - 2, view.window()->height() - 2));
        view.settle(150);
        view.screenshot("update_" + name + (dark ? "_dark" : "_light"));
    }
    // Closes whatever dialog shows and lets every held step finish.
    void closeAll()
    {
        ui->closeAllDialogs();
        for (OperationGate* gate : {&ops.checkGate, &ops.downloadGate, &ops.digestGate, &ops.launchGate}) {
            // Unheld before it is released: a download stops at its gate several times, and with
            // held still set the next step would stop there again. Gates nobody waits at are only
            // opened.
            gate->held = false;
            if (gate->waiting)
                gate->release();
        }
        QTRY_VERIFY(!ui->currentDialog());
    }
    QStringList buttons() const
    {
        // The labels come in the order of this list, not by place on screen, so the expected lists
        // must follow it: an ordinary release gives "稍后" and then "立即升级". Hidden buttons are left
        // out.
        QStringList shown;
        for (const char* name : {"updateRetry", "updateLater", "updateNow", "updateCancel", "updateClose"})
            if (view.visible(name))
                shown << view.text(name);
        return shown;
    }
};

}  // namespace

class TestUpdateDialogView : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test function and each data row. The theme is one shared object, and the
    // loops over light and dark end with dark set, which would otherwise carry over into the next
    // test.
    void cleanup() { Theme::instance()->setDark(false); }

    // One dialog is taken through checking, a failed check, a retry and the up-to-date answer. The
    // theme is set before the Scene is made, and each theme gets a fresh one.
    void checkStages()
    {
        for (bool dark : {false, true}) {
            Theme::instance()->setDark(dark);
            Scene scene;
            QVERIFY2(scene.ui, qPrintable(scene.view.errors()));
            auto& view = scene.view;

            // Held before the check starts; otherwise the answer could come before the checking
            // stage has been looked at.
            scene.ops.checkGate.held = true;
            // Results are used in order, one for each check: the error for the first, up to date
            // for the one that "重试" starts.
            scene.ops.checkResults = {errorResult("检查更新超时，请稍后重试"), UpdateCheckResult{UpdateCheckStatus::upToDate, {}, {}}};
            scene.dialogs.checkForUpdates(*scene.ui, &scene.page);
            QTRY_VERIFY(scene.open());
            QCOMPARE(view.text("dialogTitle"), QString("检查更新"));
            QCOMPARE(view.text("updateBusyText"), QString("正在检查更新…"));
            QVERIFY(scene.buttons().isEmpty());
            scene.shot("checking", dark);

            scene.ops.checkGate.release();
            QTRY_COMPARE(view.text("dialogTitle"), QString("检查更新失败"));
            QVERIFY(view.visibleTexts().contains("检查更新超时，请稍后重试"));
            QCOMPARE(scene.buttons(), (QStringList{"重试", "关闭"}));
            scene.shot("check_error", dark);

            scene.click("updateRetry");
            // The gate is still held, so the second check stops there too. Waiting for it makes
            // sure the release meets a check that has really begun.
            QTRY_VERIFY(scene.ops.checkGate.waiting);
            scene.ops.checkGate.release();
            QTRY_COMPARE(view.text("dialogTitle"), QString("已是最新版本"));
            QCOMPARE(view.text("updateUpToDate"), QString("当前版本 2.5.2 · 已是最新版本"));
            QCOMPARE(scene.buttons(), QStringList{"关闭"});
            scene.shot("up_to_date", dark);

            scene.click("updateClose");
            QTRY_VERIFY(!scene.ui->currentDialog());
            // The dialog leaving the screen and the updater noting that its manual dialog is over
            // are two separate states, so both are waited for.
            QTRY_VERIFY(!scene.dialogs.manualDialogOpen());
        }
    }

    // Opened in English, every stage shows its titles, texts and buttons from
    // the table; the notes and the server's message stay as they came.
    void englishAtStart()
    {
        // Declared before the Scene so that the language is set while the QML loads, and still in
        // force when the Scene is taken down.
        StartLanguage english;
        Scene scene;
        QVERIFY2(scene.ui, qPrintable(scene.view.errors()));
        auto& view = scene.view;
        const auto noChinese = [&view] {
            QVERIFY2(view.untranslatedTexts().isEmpty(), qPrintable(view.untranslatedTexts().join(" | ")));
        };
        scene.ops.checkGate.held = true;
        // Three results for two dialogs: the first dialog uses the error and, after its retry, up
        // to date; the second dialog gets the available release.
        scene.ops.checkResults = {errorResult("检查更新超时，请稍后重试"), UpdateCheckResult{UpdateCheckStatus::upToDate, {}, {}},
                                  availableResult()};
        scene.dialogs.checkForUpdates(*scene.ui, &scene.page);
        QTRY_VERIFY(scene.open());
        QCOMPARE(view.text("updateBusyText"), QString("Checking for updates…"));
        noChinese();
        scene.ops.checkGate.release();
        QTRY_VERIFY(view.visible("updateRetry"));
        view.settle(200);
        noChinese();
        scene.click("updateRetry");
        QTRY_VERIFY(scene.ops.checkGate.waiting);
        scene.ops.checkGate.release();
        QTRY_VERIFY(view.visible("updateUpToDate"));
        QCOMPARE(view.text("updateUpToDate"), QString("Current version 2.5.2 · You are up to date"));
        noChinese();
        scene.shot("up_to_date_en", false);
        scene.click("updateClose");
        QTRY_VERIFY(!scene.dialogs.manualDialogOpen());

        // The second dialog is looked at only once the release shows, so its check may run
        // straight through.
        scene.ops.checkGate.held = false;
        scene.dialogs.checkForUpdates(*scene.ui, &scene.page);
        QTRY_VERIFY(view.visible("updateNow"));
        view.settle(150);
        QVERIFY(view.visibleTexts().contains("更快的启动\n修复若干问题"));
        noChinese();
        scene.shot("available_en", false);
        scene.closeAll();
    }

    // Walks one upgrade from the offer to a failed launch and back to the offer, stopping at a
    // gate in each stage so that the short-lived ones can be checked and pictured.
    void upgradeStages()
    {
        for (bool dark : {false, true}) {
            Theme::instance()->setDark(dark);
            Scene scene;
            QVERIFY2(scene.ui, qPrintable(scene.view.errors()));
            auto& view = scene.view;
            scene.ops.checkResults = {availableResult()};
            scene.ops.downloadGate.held = true;
            scene.ops.digestGate.held = true;
            scene.ops.launchGate.held = true;
            // Two progress steps make three stops at the download gate: before the first step,
            // after the unknown progress, and after 0.42. The third release lets the download end
            // and the digest begin.
            scene.ops.progressSteps = {std::nullopt, 0.42};
            scene.dialogs.checkForUpdates(*scene.ui, &scene.page);
            QTRY_VERIFY(scene.open());
            QTRY_COMPARE(view.text("dialogTitle"), QString("发现新版本 2.6.0"));
            QCOMPARE(view.text("updateVersionLine"), QString("当前版本 2.5.2 → 2.6.0"));
            QCOMPARE(view.text("updateSize"), QString("安装包 1.0 MB"));
            QVERIFY(view.visibleTexts().contains("更快的启动\n修复若干问题"));
            QVERIFY(!view.visible("updateMandatory"));
            QCOMPARE(scene.buttons(), (QStringList{"稍后", "立即升级"}));
            scene.shot("available", dark);

            scene.click("updateNow");
            QTRY_VERIFY(scene.ops.downloadGate.waiting);
            scene.ops.downloadGate.release();
            // Waiting again means the first step has been reported: its progress is nullopt, so
            // the text has no percentage and the bar is indeterminate. The next release brings
            // 0.42, shown as 42%.
            QTRY_VERIFY(scene.ops.downloadGate.waiting);
            QTRY_COMPARE(view.text("updateDownloadText"), QString("正在下载…"));
            QVERIFY(view.item("updateProgress")->property("indeterminate").toBool());
            QCOMPARE(scene.buttons(), QStringList{"取消下载"});
            // Escape does not close a running upgrade.
            QTest::keyClick(view.window(), Qt::Key_Escape);
            view.settle(100);
            QVERIFY(scene.open());
            scene.shot("downloading_indeterminate", dark);

            scene.ops.downloadGate.release();
            QTRY_COMPARE(view.text("updateDownloadText"), QString("正在下载… 42%"));
            QVERIFY(!view.item("updateProgress")->property("indeterminate").toBool());
            scene.shot("downloading", dark);

            scene.ops.downloadGate.release();
            QTRY_VERIFY(scene.ops.digestGate.waiting);
            QTRY_COMPARE(view.text("updateBusyText"), QString("正在校验安装包…"));
            QVERIFY(scene.buttons().isEmpty());
            scene.shot("verifying", dark);

            scene.ops.digestGate.release();
            QTRY_VERIFY(scene.ops.launchGate.waiting);
            QTRY_VERIFY(view.visible("updateInstalling"));
            QCOMPARE(view.text("updateInstalling"), QString("正在启动安装程序，客户端即将退出并自动完成升级…"));
            scene.shot("installing", dark);

            // Must be set before the release, while the launch still waits at its gate. Its text
            // shows first in updateFailure and, after the retry, in updateMessage.
            scene.ops.launchFailure = std::make_exception_ptr(UpdateError("无法启动安装程序"));
            scene.ops.launchGate.release();
            QTRY_COMPARE(view.text("dialogTitle"), QString("升级失败"));
            QCOMPARE(view.text("updateFailure"), QString("无法启动安装程序"));
            QCOMPARE(scene.buttons(), (QStringList{"重试", "关闭"}));
            scene.shot("error", dark);

            // "重试" shows the release again with the failure in the error colour.
            scene.click("updateRetry");
            // Retrying a failed upgrade goes back to the offer; it neither checks again nor starts
            // the download by itself. Only one check result was scripted for this scene.
            QTRY_COMPARE(view.text("dialogTitle"), QString("发现新版本 2.6.0"));
            QCOMPARE(view.text("updateMessage"), QString("无法启动安装程序"));
            QCOMPARE(view.item("updateMessage")->property("color").value<QColor>(), Theme::instance()->error());
            scene.shot("available_after_failure", dark);
            scene.closeAll();
        }
    }

    // Escape closes the dialog as before, except while the upgrade runs
    // (downloading, also after failed checks, verifying, installing); a
    // click outside never closes it. Each stage is reached through the
    // scripted updater's gates, without waiting on time.
    void closeRequestsByStage_data()
    {
        // The stage a row stops in, as stageName() gives it, with one exception: "downloading42"
        // is this test's own name for downloading with known progress. "none" is the model's name
        // for up to date.
        QTest::addColumn<QString>("stage");
        QTest::addColumn<int>("failedChecks");   // failed checks, each retried, before the release
        QTest::addColumn<bool>("escapeCloses");
        QTest::newRow("checking") << "checking" << 0 << true;
        QTest::newRow("check failed") << "checkError" << 1 << true;
        QTest::newRow("up to date") << "none" << 0 << true;
        QTest::newRow("available") << "available" << 0 << true;
        QTest::newRow("downloading after a fresh check") << "downloading" << 0 << false;
        QTest::newRow("downloading after one failed check") << "downloading" << 1 << false;
        QTest::newRow("downloading after three failed checks") << "downloading" << 3 << false;
        QTest::newRow("downloading, progress known, after three failed checks") << "downloading42" << 3 << false;
        QTest::newRow("verifying after three failed checks") << "verifying" << 3 << false;
        QTest::newRow("installing after three failed checks") << "installing" << 3 << false;
        QTest::newRow("upgrade failed") << "error" << 3 << true;
    }
    void closeRequestsByStage()
    {
        QFETCH(QString, stage);
        QFETCH(int, failedChecks);
        QFETCH(bool, escapeCloses);
        Scene scene;
        QVERIFY2(scene.ui, qPrintable(scene.view.errors()));
        auto& view = scene.view;
        FakeUpdateOps& ops = scene.ops;
        // The failures are queued ahead of the answer, so three failed checks make four results,
        // the last being the release or up to date.
        for (int i = 0; i < failedChecks; ++i)
            ops.checkResults.push_back(errorResult("检查更新失败，请检查网络后重试"));
        if (stage == "none")
            ops.checkResults.push_back(UpdateCheckResult{UpdateCheckStatus::upToDate, {}, {}});
        else
            ops.checkResults.push_back(availableResult());
        // With every gate held, a row stays in its stage until the test releases the next gate,
        // and Escape is pressed at a known point.
        ops.checkGate.held = true;
        ops.downloadGate.held = true;
        ops.digestGate.held = true;
        ops.launchGate.held = true;
        ops.progressSteps = {std::nullopt, 0.42};
        if (stage == "error")
            ops.launchFailure = std::make_exception_ptr(UpdateError("无法启动安装程序"));

        scene.dialogs.checkForUpdates(*scene.ui, &scene.page);
        QTRY_VERIFY(scene.open());
        // Retries and upgrade stages run in this same dialog, so one pointer serves the whole row.
        // Once Escape has closed the dialog it is not used again.
        UpdateDialogModel* model = scene.model();
        QVERIFY(model);
        using Stage = UpdateDialogModel::Stage;
        // The checks, failed ones retried with "重试" until the one that answers.
        // (The buttons' signals, not clicks: a click could land before the
        // dialog's new layout.)
        const int checks = stage == "checking" ? 0 : stage == "checkError" ? 1 : failedChecks + 1;
        // "checking" makes no round and leaves the first check held. "checkError" makes one and
        // stops at the failure. Three failed checks make four rounds, with a retry after the first
        // three and none after the last.
        for (int check = 0; check < checks; ++check) {
            QTRY_VERIFY(ops.checkGate.waiting);
            ops.checkGate.release();
            QTRY_VERIFY(model->stage() != Stage::checking);
            if (check + 1 < checks) {
                QCOMPARE(model->stage(), Stage::checkError);
                QVERIFY(view.visible("updateRetry"));
                QMetaObject::invokeMethod(view.item("updateRetry"), "clicked");
            }
        }
        if (stage.startsWith("downloading") || stage == "verifying" || stage == "installing" || stage == "error") {
            QTRY_COMPARE(model->stage(), Stage::available);
            // Emitting clicked by hand works on a disabled button too, so the button is first
            // checked to be enabled, as a person would need it.
            QTRY_VERIFY(view.enabled("updateNow"));
            QMetaObject::invokeMethod(view.item("updateNow"), "clicked");
            QTRY_VERIFY(ops.downloadGate.waiting);
            ops.downloadGate.release();   // the first chunk: progress not known
            QTRY_VERIFY(ops.downloadGate.waiting);
            // Plain "downloading" stops here with progress unknown. The later stages pass through
            // the same releases, each block taking the upgrade one gate further.
            if (stage != "downloading") {
                ops.downloadGate.release();   // 42%
                QTRY_VERIFY(ops.downloadGate.waiting);
            }
            if (stage == "verifying" || stage == "installing" || stage == "error") {
                ops.downloadGate.release();   // the last chunk
                QTRY_VERIFY(ops.digestGate.waiting);
            }
            if (stage == "installing" || stage == "error") {
                ops.digestGate.release();
                QTRY_VERIFY(ops.launchGate.waiting);
            }
            if (stage == "error") {
                ops.launchGate.release();
                QTRY_COMPARE(model->stage(), Stage::error);
            }
        }
        QCOMPARE(model->stageName(), stage == "downloading42" ? QString("downloading") : stage);
        QVERIFY(view.settle(0));
        // Kept to compare with later: the dialog must be this very one after the click and after a
        // refused Escape, not another opened in its place.
        QObject* dialog = scene.ui->currentDialog();

        // A click outside, in the dimmed window corner, never closes it.
        QTest::mouseClick(view.window(), Qt::LeftButton, {}, QPoint(6, 6));
        QVERIFY(view.settle(0));
        QVERIFY(dialog->property("opened").toBool());
        QCOMPARE(scene.ui->currentDialog(), dialog);

        QTest::keyClick(view.window(), Qt::Key_Escape);
        // Closing takes time, so it is polled for. A refusal has nothing to wait for: events are
        // handled once and the dialog, its stage and the updater's own state must be unchanged.
        if (escapeCloses) {
            QTRY_VERIFY(!scene.ui->currentDialog());
            QTRY_VERIFY(!scene.dialogs.manualDialogOpen());
        } else {
            QVERIFY(view.settle(0));
            QVERIFY(dialog->property("visible").toBool());
            QVERIFY(dialog->property("opened").toBool());
            QCOMPARE(scene.ui->currentDialog(), dialog);
            QVERIFY(scene.dialogs.manualDialogOpen());
            QCOMPARE(model->stageName(), stage == "downloading42" ? QString("downloading") : stage);
        }
        // Needed even when Escape has closed the dialog: a row such as "checking" still has a
        // check waiting at its gate, which should finish before the Scene goes.
        scene.closeAll();
    }

    void mandatoryRelease()
    {
        for (bool dark : {false, true}) {
            Theme::instance()->setDark(dark);
            Scene scene;
            QVERIFY2(scene.ui, qPrintable(scene.view.errors()));
            auto& view = scene.view;
            // The size is in bytes: 52428800 / 1048576 is 50, shown as "50.0 MB". The true makes
            // the release mandatory.
            scene.ops.checkResults = {availableResult(sampleRelease(true, 52428800))};
            scene.dialogs.autoCheckForUpdates(*scene.ui, &scene.page);
            QTRY_VERIFY(scene.open());
            QCOMPARE(view.text("updateMandatory"), QString("此版本为必须更新，完成后才能继续使用。"));
            QCOMPARE(view.text("updateSize"), QString("安装包 50.0 MB"));
            QCOMPARE(scene.buttons(), QStringList{"立即升级"});
            // Escape closes an ordinary offer but is refused here although no upgrade runs yet, in
            // keeping with "稍后" not being offered.
            QTest::keyClick(view.window(), Qt::Key_Escape);
            view.settle(100);
            QVERIFY(scene.open());
            scene.shot("mandatory", dark);
            scene.closeAll();
        }
    }

    // The test never asks for a check itself: it installs the dialogs for the whole program, gives
    // a WorkspaceModel its services and view, and waits for the dialog to appear.
    void workspaceFrameChecksAfterItsFirstFrame()
    {
        Scene scene;
        QVERIFY2(scene.ui, qPrintable(scene.view.errors()));
        scene.ops.checkResults = {availableResult()};
        update_dialog::install(&scene.dialogs);
        // Declared after the Scene, so it is destroyed before the services and the content item it
        // is given.
        WorkspaceModel frame;
        frame.setUiServices(scene.ui.get());
        frame.setView(scene.view.window()->contentItem());
        // Asks for a new frame, since a window with nothing to redraw may not draw one by itself.
        scene.view.window()->update();
        QTRY_VERIFY(scene.open());
        // Exactly one check was made, and nothing was downloaded without a click.
        QCOMPARE(scene.ops.calls, QStringList{"check"});
        QCOMPARE(scene.model()->stage(), UpdateDialogModel::Stage::available);
        scene.closeAll();
        // The installed pointer is to a local object, so it is cleared before the Scene ends;
        // later code would otherwise find a dangling one.
        update_dialog::install(nullptr);
    }
};

// Provides main() with an application object. The include below it is needed because a class with
// Q_OBJECT is defined in a source file, not a header.
QTEST_MAIN(TestUpdateDialogView)
#include "tst_update_dialog_view.moc"
