// The close dialog in the main window, driven by the desktop shell.
#include "core/i18n.h"
#include "support/fakes.h"
#include "support/language.h"
#include "support/view_fixture.h"
#include "ui/shell/close_prompt.h"
#include "ui/shell/desktop_shell.h"
#include "ui/shell/orvanta_app.h"

#include <QtTest>

using namespace testsupport;

namespace {

// Loads Main.qml over a fake window, tray and preference store, has the user close the window, and
// checks what the dialog offers and what its answers do. Scene::load() binds the app and the
// prompt model into the QML and then starts a DesktopShell on the same prompt, so a close request
// on the fake window reaches the dialog through that shared model. The outcome is read from the
// fake window's visibility and from ended, which collects the exit codes the shell hands to its
// callback. The tests build their own Scene and have to load it before they click.
struct Scene {
    FakeWindowControl window;
    FakeTrayIcon tray;
    FakePreferenceStore prefs;
    ClosePromptModel prompt;
    OrvantaApp app{&prefs};
    QList<int> ended;
    // Declared after app and prompt, so the QML is destroyed before the two objects its bindings
    // use.
    ViewFixture view;
    // The last member, hence the first destroyed: the shell holds pointers to the fakes and the
    // prompt, and its callback writes to ended.
    std::unique_ptr<DesktopShell> shell;

    bool load(bool trayAvailable)
    {
        QFile file(":/qt/qml/TessalyAi/ui/shell/Main.qml");
        if (!file.open(QIODevice::ReadOnly))
            return false;
        QObject* root = view.load(file.readAll(), {{"app", QVariant::fromValue(&app)},
                                                   {"closePrompt", QVariant::fromValue(&prompt)}});
        if (!root)
            return false;
        // Set before start(), so the shell already finds this tray state and a shown window when
        // it starts.
        tray.available = trayAvailable;
        window.shown = true;
        DesktopShellSettings settings;
        settings.hideTimeoutMs = 50;
        shell = std::make_unique<DesktopShell>(&window, &tray, &prefs, &prompt,
                                               [this](int code) { ended << code; }, settings);
        shell->start();
        return view.settle();
    }

    void click(const QString& objectName)
    {
        QQuickItem* button = view.item(objectName);
        // A failed check returns from click() only; the calling test is marked as failed but runs
        // on.
        QVERIFY2(button, qPrintable(objectName));
        // The mouse event needs window coordinates: a 100 x 40 button at (300, 200) in the scene
        // is clicked at (350, 220).
        const QPointF center = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
        QTest::mouseClick(view.window(), Qt::LeftButton, {}, center.toPoint());
    }
};

}  // namespace

class TestCloseDialog : public QObject {
    Q_OBJECT
private slots:
    void withTrayHidesToTheTray()
    {
        Scene scene;
        QVERIFY2(scene.load(true), qPrintable(scene.view.errors()));
        QVERIFY(scene.prompt.viewReady());
        QVERIFY(!scene.view.visible("closeDialog"));

        scene.window.userCloses();
        QVERIFY(scene.view.settle(300));
        QVERIFY(scene.view.visible("closeDialog"));
        const QStringList texts = scene.view.visibleTexts();
        QVERIFY2(texts.contains("关闭TessalyAi"), qPrintable(texts.join('|')));
        QVERIFY(texts.contains("要让它在后台继续运行吗？\n\n选择「后台运行」后，窗口会隐藏到右下角托盘；"
                               "右键托盘图标可再次打开或彻底退出。"));
        QCOMPARE(scene.view.text("closeButton_cancel"), QString("取消"));
        QCOMPARE(scene.view.text("closeButton_exit"), QString("直接退出"));
        QCOMPARE(scene.view.text("closeButton_tray"), QString("后台运行"));
        QVERIFY(scene.view.enabled("closeButton_tray"));
        scene.view.screenshot("close_dialog_with_tray");

        scene.click("closeButton_tray");
        // Polled, because the window may hide some time after the click.
        QTRY_VERIFY(!scene.window.isVisible());
        QVERIFY(scene.view.settle(300));
        QVERIFY(!scene.view.visible("closeDialog"));
        // Going to the tray must not count as an exit.
        QVERIFY(scene.ended.isEmpty());
    }

    // With English selected the dialog shows its title, text and buttons in
    // English, with and without the tray.
    void englishShowsNoChineseTableText()
    {
        for (bool tray : {true, false}) {
            // Constructed before the Scene and destroyed after it, so English is in force for the
            // scene's whole life.
            testsupport::StartLanguage english;
            // Empty is the passing result, so the branches that never reach the dialog add a
            // marker; without it a scene that failed to load would pass.
            QStringList chinese;
            {
                Scene scene;
                if (scene.load(tray)) {
                    scene.window.userCloses();
                    scene.view.settle(300);
                    if (scene.view.visible("closeDialog"))
                        chinese = scene.view.untranslatedTexts();
                    else
                        chinese << "<no dialog>";
                } else {
                    chinese << "<not loaded>";
                }
            }
            QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(" | ")));
        }
    }

    void withoutTrayOffersOnlyExit()
    {
        Scene scene;
        scene.app.setTheme(ThemeMode::light);
        QVERIFY2(scene.load(false), qPrintable(scene.view.errors()));
        scene.window.userCloses();
        QVERIFY(scene.view.settle(300));
        const QStringList texts = scene.view.visibleTexts();
        QVERIFY2(texts.contains("托盘当前不可用，关闭将直接退出程序。"), qPrintable(texts.join('|')));
        QVERIFY(!texts.contains("后台运行"));
        // Tests with find(), not visible(): the button has to be absent, not just hidden.
        QVERIFY(!scene.view.find("closeButton_tray"));
        scene.view.screenshot("close_dialog_without_tray_light");

        scene.click("closeButton_exit");
        // Polls until the list holds one exit with code 0; an empty list keeps it waiting.
        QTRY_COMPARE(scene.ended, QList<int>{0});
    }

    void cancelAndEscapeKeepTheWindow()
    {
        Scene scene;
        QVERIFY2(scene.load(true), qPrintable(scene.view.errors()));
        scene.window.userCloses();
        QVERIFY(scene.view.settle(300));
        scene.click("closeButton_cancel");
        // The dialog's exit transition may take longer on a loaded machine.
        QTRY_VERIFY(!scene.view.visible("closeDialog"));

        // It opens again on the next close request, and Escape closes it.
        scene.window.userCloses();
        QVERIFY(scene.view.settle(300));
        QVERIFY(scene.view.visible("closeDialog"));
        QTest::keyClick(scene.view.window(), Qt::Key_Escape);
        QVERIFY(scene.view.settle(300));
        QVERIFY(!scene.view.visible("closeDialog"));
        // The model has to be closed along with the view, not only the dialog on screen.
        QVERIFY(!scene.prompt.isOpen());
        QVERIFY(scene.window.isVisible());
        QVERIFY(scene.ended.isEmpty());
    }
};

QTEST_MAIN(TestCloseDialog)
#include "tst_close_dialog.moc"
