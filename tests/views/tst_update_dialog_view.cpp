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

const QByteArray kHost = R"(
import QtQuick
import TessalyAi
Item {
    TechBackdrop { anchors.fill: parent }
}
)";

struct Scene {
    ViewFixture view;
    FakeFileDialogs files;
    FakeUrlOpener urls;
    std::unique_ptr<QmlUiServices> ui;
    QTemporaryDir temp;
    FakeUpdateOps ops;
    FakeClock clock;
    QStringList logged;
    UpdateDialogs dialogs{ops, clock, [this](const QString& line) { logged << line; }};
    QObject page;

    Scene()
    {
        if (!view.load(kHost, {}, QSize(900, 640)))
            return;
        ui = std::make_unique<QmlUiServices>(&view.engine(), view.window()->contentItem(), files, urls);
        ui->releaseDelayMs = 10;
        ops.file = temp.path() + "/TessalyAi-2.6.0-windows-x64-setup.exe";
        view.settle();
    }
    bool open() const
    {
        QObject* dialog = ui->currentDialog();
        return dialog && dialog->property("opened").toBool();
    }
    UpdateDialogModel* model() const
    {
        QObject* dialog = ui->currentDialog();
        return dialog ? qobject_cast<UpdateDialogModel*>(dialog->property("model").value<QObject*>()) : nullptr;
    }
    void click(const QString& name)
    {
        QQuickItem* item = view.item(name);
        QVERIFY2(item, qPrintable(name));
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(view.window(), Qt::LeftButton, {}, centre.toPoint());
    }
    void shot(const QString& name, bool dark)
    {
        QTest::mouseMove(view.window(), QPoint(view.window()->width() - 2, view.window()->height() - 2));
        view.settle(150);
        view.screenshot("update_" + name + (dark ? "_dark" : "_light"));
    }
    // Closes whatever dialog shows and lets every held step finish.
    void closeAll()
    {
        ui->closeAllDialogs();
        for (OperationGate* gate : {&ops.checkGate, &ops.downloadGate, &ops.digestGate, &ops.launchGate}) {
            gate->held = false;
            if (gate->waiting)
                gate->release();
        }
        QTRY_VERIFY(!ui->currentDialog());
    }
    QStringList buttons() const
    {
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
    void cleanup() { Theme::instance()->setDark(false); }

    void checkStages()
    {
        for (bool dark : {false, true}) {
            Theme::instance()->setDark(dark);
            Scene scene;
            QVERIFY2(scene.ui, qPrintable(scene.view.errors()));
            auto& view = scene.view;

            scene.ops.checkGate.held = true;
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
            QTRY_VERIFY(scene.ops.checkGate.waiting);
            scene.ops.checkGate.release();
            QTRY_COMPARE(view.text("dialogTitle"), QString("已是最新版本"));
            QCOMPARE(view.text("updateUpToDate"), QString("当前版本 2.5.2 · 已是最新版本"));
            QCOMPARE(scene.buttons(), QStringList{"关闭"});
            scene.shot("up_to_date", dark);

            scene.click("updateClose");
            QTRY_VERIFY(!scene.ui->currentDialog());
            QTRY_VERIFY(!scene.dialogs.manualDialogOpen());
        }
    }

    // Opened in English, every stage shows its titles, texts and buttons from
    // the table; the notes and the server's message stay as they came.
    void englishAtStart()
    {
        StartLanguage english;
        Scene scene;
        QVERIFY2(scene.ui, qPrintable(scene.view.errors()));
        auto& view = scene.view;
        const auto noChinese = [&view] {
            QVERIFY2(view.untranslatedTexts().isEmpty(), qPrintable(view.untranslatedTexts().join(" | ")));
        };
        scene.ops.checkGate.held = true;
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

        scene.ops.checkGate.held = false;
        scene.dialogs.checkForUpdates(*scene.ui, &scene.page);
        QTRY_VERIFY(view.visible("updateNow"));
        view.settle(150);
        QVERIFY(view.visibleTexts().contains("更快的启动\n修复若干问题"));
        noChinese();
        scene.shot("available_en", false);
        scene.closeAll();
    }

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

            scene.ops.launchFailure = std::make_exception_ptr(UpdateError("无法启动安装程序"));
            scene.ops.launchGate.release();
            QTRY_COMPARE(view.text("dialogTitle"), QString("升级失败"));
            QCOMPARE(view.text("updateFailure"), QString("无法启动安装程序"));
            QCOMPARE(scene.buttons(), (QStringList{"重试", "关闭"}));
            scene.shot("error", dark);

            // "重试" shows the release again with the failure in the error colour.
            scene.click("updateRetry");
            QTRY_COMPARE(view.text("dialogTitle"), QString("发现新版本 2.6.0"));
            QCOMPARE(view.text("updateMessage"), QString("无法启动安装程序"));
            QCOMPARE(view.item("updateMessage")->property("color").value<QColor>(), Theme::instance()->error());
            scene.shot("available_after_failure", dark);
            scene.closeAll();
        }
    }

    void mandatoryRelease()
    {
        for (bool dark : {false, true}) {
            Theme::instance()->setDark(dark);
            Scene scene;
            QVERIFY2(scene.ui, qPrintable(scene.view.errors()));
            auto& view = scene.view;
            scene.ops.checkResults = {availableResult(sampleRelease(true, 52428800))};
            scene.dialogs.autoCheckForUpdates(*scene.ui, &scene.page);
            QTRY_VERIFY(scene.open());
            QCOMPARE(view.text("updateMandatory"), QString("此版本为必须更新，完成后才能继续使用。"));
            QCOMPARE(view.text("updateSize"), QString("安装包 50.0 MB"));
            QCOMPARE(scene.buttons(), QStringList{"立即升级"});
            QTest::keyClick(view.window(), Qt::Key_Escape);
            view.settle(100);
            QVERIFY(scene.open());
            scene.shot("mandatory", dark);
            scene.closeAll();
        }
    }

    void workspaceFrameChecksAfterItsFirstFrame()
    {
        Scene scene;
        QVERIFY2(scene.ui, qPrintable(scene.view.errors()));
        scene.ops.checkResults = {availableResult()};
        update_dialog::install(&scene.dialogs);
        WorkspaceModel frame;
        frame.setUiServices(scene.ui.get());
        frame.setView(scene.view.window()->contentItem());
        scene.view.window()->update();
        QTRY_VERIFY(scene.open());
        QCOMPARE(scene.ops.calls, QStringList{"check"});
        QCOMPARE(scene.model()->stage(), UpdateDialogModel::Stage::available);
        scene.closeAll();
        update_dialog::install(nullptr);
    }
};

QTEST_MAIN(TestUpdateDialogView)
#include "tst_update_dialog_view.moc"
