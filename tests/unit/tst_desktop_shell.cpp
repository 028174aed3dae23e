// The desktop shell against the window, tray and preference fakes: bounds
// kept across starts, the close dialog, the tray menu and ending once.
#include "core/i18n.h"
#include "support/fakes.h"
#include "ui/shell/close_prompt.h"
#include "ui/shell/desktop_shell.h"

#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
#include <QtTest>

#include <stdexcept>

using testsupport::FakePreferenceStore;
using testsupport::FakeTrayIcon;
using testsupport::FakeWindowControl;

// Drives a real DesktopShell through scripted user actions and reads the outcome from what the
// fakes recorded. A Fixture wires the shell to a window, a tray, a preference store and a prompt,
// and collects exit codes instead of ending the process. Tests set up the fakes first, then call
// start(), then raise events such as a close request or a tray choice. Since the shell answers
// some events later from the event loop, checks either poll or wait out its shortened timeouts.
// The last test leaves the shell aside and drives ClosePromptModel directly.
Q_DECLARE_METATYPE(std::optional<QRect>)

namespace {

// The close dialog with a scripted answer. With hold set, the answer waits
// until release() is called (an empty text closes it without an answer).
class ScriptedPrompt : public QObject, public CloseChoicePrompt {
    Q_OBJECT
public:
    // What canShow() reports; false makes the shell decide without a dialog.
    bool ready = true;
    bool fail = false;
    bool hold = false;
    // Given back at once when hold is off; nullopt stands for a dialog closed without a choice.
    std::optional<QString> answer;
    QList<CloseDialogContent> asked;

    bool canShow() const override { return ready; }
    QCoro::Task<std::optional<QString>> ask(CloseDialogContent content) override
    {
        // Recorded before the failure and the wait, so tests can count requests that threw and can
        // tell from the list when a held dialog is open.
        asked << content;
        if (fail)
            throw std::runtime_error("no overlay");
        if (!hold)
            co_return answer;
        // A signal is not remembered: release() called before the coroutine gets here is lost.
        // Tests therefore wait until asked has an entry before they release.
        auto waiting = qCoro(this, &ScriptedPrompt::released);
        const QString released = co_await waiting;
        co_return released.isEmpty() ? std::nullopt : std::optional<QString>(released);
    }
    void release(const QString& value) { emit released(value); }

signals:
    void released(const QString& value);
};

// A window whose hide request is lost or fails.
class StubbornWindow final : public platform::WindowControl {
public:
    // hide() never clears this, so the shell keeps seeing a visible window and has to run into its
    // hide timeout.
    bool visible = true;
    bool hideThrows = false;
    // Counted before the throw, so failed attempts show up too.
    int hideRequests = 0;
    QRect bounds() const override { return {80, 80, 1280, 820}; }
    void setBounds(const QRect&) override {}
    void show() override { visible = true; }
    void hide() override
    {
        ++hideRequests;
        if (hideThrows)
            throw std::runtime_error("hide failed");
    }
    void focus() override {}
    void destroy() override {}
    bool isVisible() const override { return visible; }
    void setCloseIntercepted(bool) override {}
    QList<QRect> screenGeometries() const override { return {QRect(0, 0, 1920, 1080)}; }
    void userCloses() { emit closeRequested(); }
};

// Short timings keep the tests quick, but the waits below depend on them: moves come 20 ms apart,
// inside the 60 ms quiet time, and checks that nothing more happens wait longer than the 120 ms
// hide limit. Change them together.
DesktopShellSettings fastSettings()
{
    DesktopShellSettings settings;
    settings.boundsSaveDelayMs = 60;
    settings.hideTimeoutMs = 120;
    settings.exitPollMs = 5;
    return settings;
}

// A shell over fakes; ended records every process end.
struct Fixture {
    FakeWindowControl window;
    FakeTrayIcon tray;
    FakePreferenceStore prefs;
    ScriptedPrompt prompt;
    QList<int> ended;
    // Declared last so that it is destroyed first: the shell holds plain pointers to the fakes
    // above, and its callback writes to ended.
    std::unique_ptr<DesktopShell> shell;

    // otherWindow replaces the built-in fake for the shell; f.window then receives nothing, so
    // such tests must look at their own window. It must outlive the fixture, which is why tests
    // declare it first.
    explicit Fixture(bool trayAvailable = true, platform::WindowControl* otherWindow = nullptr)
    {
        tray.available = trayAvailable;
        // Starts visible, so that a hide by the shell can be told from a window that was never
        // shown.
        window.shown = true;
        // The callback captures this, so a Fixture has to stay where it was built.
        shell = std::make_unique<DesktopShell>(otherWindow ? otherWindow : &window, &tray, &prefs,
                                               &prompt, [this](int code) { ended << code; },
                                               fastSettings());
    }
};

// Packs each button into one string so a whole row compares at once: label 取消 with answer cancel
// gives "取消=cancel", and an emphasised button gets a trailing "!".
QStringList labels(const QList<CloseDialogButton>& buttons)
{
    QStringList out;
    for (const auto& b : buttons)
        out << b.label + "=" + b.answer + (b.emphasised ? "!" : "");
    return out;
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot with the _data suffix supplies the rows for
// the one of the same name. Each run builds its own Fixture, so only the L10n singleton carries
// state from one test to the next.
class TestDesktopShell : public QObject {
    Q_OBJECT
private slots:
    void startSetsUpWindowAndTray()
    {
        Fixture f;
        f.shell->start();
        QVERIFY(f.window.intercepted);
        QVERIFY(f.shell->windowListening());
        QVERIFY(f.shell->trayReady());
        QCOMPARE(f.tray.toolTip, QString("TessalyAi"));
        QVERIFY(f.tray.icon.startsWith(":/assets/tray."));
        // The prefix check leaves the file extension open; this one proves that the chosen icon is
        // really built into the resources.
        QVERIFY(QFile::exists(f.tray.icon));
        QCOMPARE(f.tray.menu.size(), 3);
        QCOMPARE(f.tray.menu[0].key, QString("show"));
        QCOMPARE(f.tray.menu[0].label, QString("显示主界面"));
        QVERIFY(f.tray.menu[1].key.isEmpty());  // separator
        QCOMPARE(f.tray.menu[2].key, QString("exit"));
        QCOMPARE(f.tray.menu[2].label, QString("退出"));
    }

    void startWithoutTrayKeepsWindowHandling()
    {
        Fixture f(false);
        f.shell->start();
        QVERIFY(f.window.intercepted);
        QVERIFY(f.shell->windowListening());
        QVERIFY(!f.shell->trayReady());
        QVERIFY(f.tray.menu.isEmpty());
        // Tray events are not listened to when the set-up failed.
        f.tray.userChooses("exit");
        // Runs the event loop for a while, so that an exit started in the background would have
        // time to show up in ended.
        QTest::qWait(20);
        QVERIFY(f.ended.isEmpty());
    }

    void restoresSavedBounds_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<std::optional<QRect>>("applied");
        const QList<QRect> one{QRect(0, 0, 1920, 1080)};
        const QList<QRect> two{QRect(0, 0, 1920, 1080), QRect(1920, 0, 2560, 1440)};
        // Takes QVariant rather than int so that rows can store doubles, text or booleans, as a
        // preference store may hand back.
        auto all = [](QVariant x, QVariant y, QVariant w, QVariant h) {
            return QVariantMap{{"win_x", x}, {"win_y", y}, {"win_w", w}, {"win_h", h}};
        };
        using R = std::optional<QRect>;
        QTest::newRow("saved") << all(100, 50, 1024, 700) << one << R(QRect(100, 50, 1024, 700));
        QTest::newRow("smallest allowed") << all(10, 10, 800, 600) << one << R(QRect(10, 10, 800, 600));
        // One pixel under the 800 x 600 minimum in a single dimension is enough to refuse the
        // whole rectangle; nothing is enlarged to fit.
        QTest::newRow("width 799") << all(10, 10, 799, 700) << one << R();
        QTest::newRow("height 599") << all(10, 10, 1024, 599) << one << R();
        // A missing position falls back to 80, 80, whereas a missing width or height gives up the
        // restore.
        QTest::newRow("no position: 80,80")
            << QVariantMap{{"win_w", 1000}, {"win_h", 700}} << one << R(QRect(80, 80, 1000, 700));
        QTest::newRow("no width") << QVariantMap{{"win_x", 1}, {"win_y", 1}, {"win_h", 700}} << one << R();
        QTest::newRow("nothing saved") << QVariantMap{} << one << R();
        // Doubles are accepted and brought to whole pixels: 50.4 becomes 50.
        QTest::newRow("numbers stored as doubles")
            << all(100.0, 50.4, 1024.0, 700.0) << one << R(QRect(100, 50, 1024, 700));
        QTest::newRow("width stored as text") << all(1, 1, QString("1024"), 700) << one << R();
        // QVariant could turn "5" into a number, so this row pins down that the stored type is
        // checked before any conversion. The boolean row below does the same for true, which would
        // convert to 1.
        QTest::newRow("position stored as text") << all(QString("5"), 5, 1024, 700) << one << R();
        QTest::newRow("height stored as boolean") << all(5, 5, 1024, true) << one << R();
        QTest::newRow("not a finite number") << all(5, 5, qInf(), 700) << one << R();
        // No part of the window would be on a screen, so the saved place is dropped instead of
        // being pulled back in.
        QTest::newRow("off every screen") << all(5000, 100, 1024, 700) << one << R();
        QTest::newRow("above every screen") << all(100, -2000, 1024, 700) << one << R();
        QTest::newRow("on the second screen")
            << all(2500, 100, 1024, 700) << two << R(QRect(2500, 100, 1024, 700));
        // Partly off: moved wholly onto the screen it overlaps most.
        QTest::newRow("past the right and bottom edges")
            << all(1500, 900, 1024, 700) << one << R(QRect(896, 380, 1024, 700));
        // Only the offending coordinate changes: y goes from -100 to 0 while x stays at 200.
        QTest::newRow("above the top edge") << all(200, -100, 1024, 700) << one << R(QRect(200, 0, 1024, 700));
        QTest::newRow("left of the left edge") << all(-300, 50, 1024, 700) << one << R(QRect(0, 50, 1024, 700));
        // The window spans x 1800 to 2824, so 120 pixels lie on the first screen and 904 on the
        // second; it moves to the second screen's left edge, 1920.
        QTest::newRow("across two screens, mostly on the second")
            << all(1800, 100, 1024, 700) << two << R(QRect(1920, 100, 1024, 700));
        // Here 720 pixels lie on the first screen and 304 on the second, so it moves back to 1920
        // - 1024 = 896.
        QTest::newRow("across two screens, mostly on the first")
            << all(1200, 100, 1024, 700) << two << R(QRect(896, 100, 1024, 700));
        // The second screen is 1440 high, which gives a lowest y of 1440 - 700 = 740; the first
        // screen's height of 1080 plays no part.
        QTest::newRow("below the lower second screen")
            << all(2000, 1300, 1024, 700) << two << R(QRect(2000, 740, 1024, 700));
        // Size is cut to the screen first, 2400 x 1300 to 1920 x 1080, which leaves 0, 0 as the
        // only position.
        QTest::newRow("larger than the screen")
            << all(-50, -40, 2400, 1300) << one << R(QRect(0, 0, 1920, 1080));
        // 896 + 1024 = 1920 and 380 + 700 = 1080: touching both edges still counts as inside.
        QTest::newRow("just inside stays")
            << all(896, 380, 1024, 700) << one << R(QRect(896, 380, 1024, 700));
        QTest::newRow("second screen gone") << all(2500, 100, 1024, 700) << one << R();
    }
    void restoresSavedBounds()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QList<QRect>, screens);
        QFETCH(std::optional<QRect>, applied);
        Fixture f;
        // Has to happen before start(), which reads the saved bounds.
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            f.prefs.values.insert(it.key(), it.value());
        f.window.screens = screens;
        f.shell->start();
        if (applied) {
            // Comparing the whole list also proves that start() sets the bounds exactly once.
            QCOMPARE(f.window.setBoundsCalls, QList<QRect>{*applied});
        } else {
            QVERIFY(f.window.setBoundsCalls.isEmpty());
        }
    }

    // The first place of the window: 1280 x 820 at 10, 10 where it fits,
    // else fitted into the usable area of the screen (laptop screens at
    // their usual scale factors, a panel at the top).
    void placesTheWindowFirstWithinTheScreen_data()
    {
        QTest::addColumn<QList<QRect>>("areas");
        QTest::addColumn<QRect>("placed");
        QTest::newRow("1920 x 1080") << QList<QRect>{QRect(0, 0, 1920, 1080)} << QRect(10, 10, 1280, 820);
        // 10 + 1280 = 1290 and 10 + 820 = 830, so the default just fits with no margin on the
        // right or below.
        QTest::newRow("just large enough")
            << QList<QRect>{QRect(0, 0, 1290, 830)} << QRect(10, 10, 1280, 820);
        // The height shrinks from 820 to 768, which forces y to 0; the width still fits at x 10
        // and is left alone.
        QTest::newRow("1366 x 768") << QList<QRect>{QRect(0, 0, 1366, 768)} << QRect(10, 0, 1280, 768);
        QTest::newRow("1920 x 1080 at 150 %") << QList<QRect>{QRect(0, 0, 1280, 720)} << QRect(0, 0, 1280, 720);
        QTest::newRow("1440 x 900 at 125 %") << QList<QRect>{QRect(0, 0, 1152, 720)} << QRect(0, 0, 1152, 720);
        // The usable area starts at y 32, so the window moves down from 10 to 32 and keeps its
        // size.
        QTest::newRow("a panel above") << QList<QRect>{QRect(0, 32, 1920, 1048)} << QRect(10, 32, 1280, 820);
        QTest::newRow("a dock below a small screen")
            << QList<QRect>{QRect(0, 0, 1366, 720)} << QRect(10, 0, 1280, 720);
        // The default place lies outside this screen, so the window goes to the area's top left
        // corner, not to the nearest fitting x, which would be -640.
        QTest::newRow("the first screen elsewhere")
            << QList<QRect>{QRect(-1920, 0, 1920, 1080)} << QRect(-1920, 0, 1280, 820);
        QTest::newRow("no screen known") << QList<QRect>{} << QRect(10, 10, 1280, 820);
    }
    void placesTheWindowFirstWithinTheScreen()
    {
        QFETCH(QList<QRect>, areas);
        QFETCH(QRect, placed);
        // Checks the pure calculation first, then that placeWindow() applies the same result to
        // the window.
        QCOMPARE(DesktopShell::initialBounds(areas), placed);
        Fixture f;
        f.window.screens = areas;
        f.shell->placeWindow();
        QCOMPARE(f.window.setBoundsCalls, QList<QRect>{placed});
        // Saved bounds that do not fit a small screen are fitted the same way.
        f.prefs.values = {{"win_x", 300}, {"win_y", 200}, {"win_w", 1500}, {"win_h", 900}};
        f.shell->restoreWindowBounds();
        // With no screen known there is no area to compare with. On 1920 x 1080 the saved height
        // ends at 200 + 900 = 1100, so the window has to move up to fit. The last call may also
        // still be the first placement, when the saved place was refused, and that lies inside
        // too.
        if (!areas.isEmpty()) {
            const QRect restored = f.window.setBoundsCalls.constLast();
            QVERIFY(areas.constFirst().contains(restored));
        }
    }

    void savesOnceAfterTheLastMove()
    {
        Fixture f;
        f.shell->start();
        for (int i = 0; i < 5; ++i) {
            // Every move has to restart the quiet time. Five moves spread over 100 ms outlast 60
            // ms, so a timer started only by the first would already have written.
            f.window.userMoves(QRect(100 + i, 60, 1200, 800));
            QTest::qWait(20);  // shorter than the quiet time
        }
        QVERIFY(f.shell->saveBoundsPending());
        QVERIFY(!f.prefs.values.contains("win_x"));
        QTRY_VERIFY(!f.shell->saveBoundsPending());
        // 104 is the x of the fifth move, 100 + 4; the earlier positions never reach the store.
        QCOMPARE(f.prefs.values.value("win_x"), QVariant(qint64(104)));
        QCOMPARE(f.prefs.values.value("win_y"), QVariant(qint64(60)));
        QCOMPARE(f.prefs.values.value("win_w"), QVariant(qint64(1200)));
        QCOMPARE(f.prefs.values.value("win_h"), QVariant(qint64(800)));

        // A resize saves too, and what was saved restores at the next start.
        f.window.currentBounds = QRect(30, 40, 900, 650);
        // The signal carries no rectangle, so the shell has to ask the window for its bounds; they
        // are set before the signal for that reason.
        emit f.window.resized();
        QTRY_COMPARE(f.prefs.values.value("win_w"), QVariant(qint64(900)));
        // A second fixture plays the next start of the program, with only the preferences carried
        // over.
        Fixture next;
        next.prefs.values = f.prefs.values;
        next.shell->start();
        QCOMPARE(next.window.setBoundsCalls, QList<QRect>{QRect(30, 40, 900, 650)});
    }

    void tooSmallWindowIsNotSaved()
    {
        Fixture f;
        f.prefs.values = {{"win_x", 1}, {"win_y", 2}, {"win_w", 1000}, {"win_h", 700}};
        f.shell->start();
        // Width and height are each tried below the limit alone, 799 x 700 and then 1000 x 599, so
        // that neither check can hide the absence of the other.
        f.window.currentBounds = QRect(5, 5, 799, 700);
        emit f.window.resized();
        QTRY_VERIFY(!f.shell->saveBoundsPending());
        f.window.currentBounds = QRect(5, 5, 1000, 599);
        emit f.window.resized();
        QTRY_VERIFY(!f.shell->saveBoundsPending());
        // The earlier good values survive, so the next start still has something to restore.
        QCOMPARE(f.prefs.values.value("win_x"), QVariant(1));
        QCOMPARE(f.prefs.values.value("win_w"), QVariant(1000));
    }

    void failedWritesAreIgnored()
    {
        Fixture f;
        f.prefs.failWrites = true;
        f.shell->start();
        f.window.userMoves(QRect(10, 10, 1000, 700));
        // A failed write must also end the pending state, or the shell would appear to be saving
        // forever.
        QTRY_VERIFY(!f.shell->saveBoundsPending());
        QCOMPARE(f.prefs.writes, 1);  // the first failed write ends the save
        QVERIFY(f.prefs.values.isEmpty());
    }

    void closeDialogReads_data()
    {
        QTest::addColumn<bool>("trayAvailable");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("with tray")
            << true
            << QString("要让它在后台继续运行吗？\n\n选择「后台运行」后，窗口会隐藏到右下角托盘；"
                       "右键托盘图标可再次打开或彻底退出。")
            << QStringList{"取消=cancel", "直接退出=exit", "后台运行=tray!"};
        // Without a tray the background choice is left out altogether, and no button is
        // emphasised.
        QTest::newRow("without tray") << false << QString("托盘当前不可用，关闭将直接退出程序。")
                                      << QStringList{"取消=cancel", "直接退出=exit"};
    }
    void closeDialogReads()
    {
        QFETCH(bool, trayAvailable);
        QFETCH(QString, text);
        QFETCH(QStringList, buttons);
        Fixture f(trayAvailable);
        f.shell->start();
        // Cancel leaves the shell running, so only the dialog's content is under test.
        f.prompt.answer = "cancel";
        f.window.userCloses();
        QTRY_COMPARE(f.prompt.asked.size(), 1);
        QCOMPARE(f.prompt.asked[0].title, QString("关闭TessalyAi"));
        QCOMPARE(f.prompt.asked[0].text, text);
        QCOMPARE(labels(f.prompt.asked[0].buttons), buttons);
    }

    void textsFollowTheLanguage()
    {
        // Set before start(), because the tray menu takes its labels there.
        L10n::instance()->setLanguage("en");
        Fixture f;
        f.shell->start();
        const CloseDialogContent content = f.shell->closeDialogContent();
        // Put back before the first check: a failing QCOMPARE returns from the test at once and
        // would leave the tests after it running in English.
        L10n::instance()->setLanguage("zh");
        QCOMPARE(content.title, QString("Close TessalyAi"));
        QVERIFY(content.text.startsWith("Keep it running in the background?\n\n"));
        QCOMPARE(labels(content.buttons), (QStringList{"Cancel=cancel", "Exit now=exit", "Run in background=tray!"}));
        // The menu keeps the language it was built in.
        QCOMPARE(f.tray.menu[0].label, QString("Show main window"));
        QCOMPARE(f.tray.menu[2].label, QString("Exit"));
    }

    void closeAnswers_data()
    {
        QTest::addColumn<bool>("trayAvailable");
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::addColumn<bool>("visibleAfter");
        QTest::addColumn<bool>("endsProcess");
        using A = std::optional<QString>;
        QTest::newRow("tray: hides") << true << A("tray") << false << false;
        // An exit hides the window as well as ending the process, hence false for visible and true
        // for ended.
        QTest::newRow("exit") << true << A("exit") << false << true;
        QTest::newRow("exit without tray") << false << A("exit") << false << true;
        QTest::newRow("cancel") << true << A("cancel") << true << false;
        // Closing the dialog without a choice counts as cancel: the window stays and nothing ends.
        QTest::newRow("closed without answer") << true << A() << true << false;
        QTest::newRow("cancel without tray") << false << A("cancel") << true << false;
    }
    void closeAnswers()
    {
        QFETCH(bool, trayAvailable);
        QFETCH(std::optional<QString>, answer);
        QFETCH(bool, visibleAfter);
        QFETCH(bool, endsProcess);
        Fixture f(trayAvailable);
        f.shell->start();
        f.prompt.answer = answer;
        f.window.userCloses();
        QTRY_COMPARE(f.prompt.asked.size(), 1);
        // 170 ms, longer than the hide limit, so that an end which comes only after that limit is
        // caught in the rows that expect none.
        QTest::qWait(fastSettings().hideTimeoutMs + 50);
        QCOMPARE(f.window.isVisible(), visibleAfter);
        QCOMPARE(f.ended, endsProcess ? QList<int>{0} : QList<int>{});
        // The icon may go only when the process ends; after a plain hide it is the user's way back
        // to the window.
        QCOMPARE(f.tray.removed, endsProcess);
        QCOMPARE(f.shell->exiting(), endsProcess);
    }

    void closeWithoutDialog_data()
    {
        QTest::addColumn<bool>("trayAvailable");
        QTest::addColumn<bool>("promptFails");
        QTest::addColumn<bool>("endsProcess");
        QTest::newRow("no view yet, tray: hides") << true << false << false;
        QTest::newRow("no view yet, no tray: ends") << false << false << true;
        QTest::newRow("dialog fails, tray: hides") << true << true << false;
        QTest::newRow("dialog fails, no tray: ends") << false << true << true;
    }
    void closeWithoutDialog()
    {
        QFETCH(bool, trayAvailable);
        QFETCH(bool, promptFails);
        QFETCH(bool, endsProcess);
        Fixture f(trayAvailable);
        // One flag drives both cases: false means the prompt is not ready and is never asked, true
        // means it is ready but ask() throws.
        f.prompt.ready = promptFails;
        f.prompt.fail = promptFails;
        f.shell->start();
        f.window.userCloses();
        QTest::qWait(fastSettings().hideTimeoutMs + 50);
        QVERIFY(!f.window.isVisible());
        QCOMPARE(f.ended, endsProcess ? QList<int>{0} : QList<int>{});
        // Tells the two causes apart, since the window and the process end up the same in both.
        QCOMPARE(f.prompt.asked.size(), promptFails ? 1 : 0);
    }

    void noPromptAtAllFallsBack()
    {
        Fixture f;
        f.shell->setPrompt(nullptr);
        f.shell->start();
        f.window.userCloses();
        // Checked without running the event loop: with no prompt the hide happens inside the close
        // request itself.
        QVERIFY(!f.window.isVisible());
        QVERIFY(f.ended.isEmpty());
    }

    // A window that stays visible after the tray answer must not be left half closed, so the shell
    // ends the process whether the hide was ignored or threw.
    void trayAnswerEndsWhenHidingFails_data()
    {
        QTest::addColumn<bool>("hideThrows");
        QTest::newRow("hide ignored") << false;
        QTest::newRow("hide throws") << true;
    }
    void trayAnswerEndsWhenHidingFails()
    {
        QFETCH(bool, hideThrows);
        StubbornWindow window;
        window.hideThrows = hideThrows;
        Fixture f(true, &window);
        f.shell->start();
        f.prompt.answer = "tray";
        window.userCloses();
        QTRY_COMPARE(f.ended, QList<int>{0});
        QVERIFY(f.tray.removed);
    }

    void exitWaitsForHideAtMostItsCap()
    {
        StubbornWindow window;  // never answers the hide request
        Fixture f(true, &window);
        f.shell->start();
        QElapsedTimer elapsed;
        elapsed.start();
        // Started directly, without dialog or tray, so the time measured is that of the exit
        // alone.
        auto exiting = f.shell->exitApp();
        QCoro::waitFor(exiting);
        QCOMPARE(f.ended, QList<int>{0});
        // The window never turns invisible, so the exit must use up the full 120 ms before it
        // gives up. The upper bound below is generous to allow for slow machines.
        QVERIFY(elapsed.elapsed() >= fastSettings().hideTimeoutMs);
        QVERIFY2(elapsed.elapsed() < 2000, qPrintable(QString::number(elapsed.elapsed())));
        QCOMPARE(window.hideRequests, 1);
        QVERIFY(f.tray.removed);
    }

    void exitEndsOnceFromEveryPath()
    {
        StubbornWindow window;  // keeps the first exit running for its cap
        Fixture f(true, &window);
        f.prompt.hold = true;
        f.shell->start();
        window.userCloses();
        QTRY_COMPARE(f.prompt.asked.size(), 1);  // the dialog is open
        f.tray.userChooses("exit");               // exit from the tray meanwhile
        // True as soon as the tray choice returns, before the process has ended; this is the state
        // the later requests meet.
        QVERIFY(f.shell->exiting());
        f.tray.userChooses("exit");               // and again, while it runs
        f.prompt.release("exit");                 // then the dialog says exit
        auto again = f.shell->exitApp();         // and one more request
        QCoro::waitFor(again);
        // 220 ms is enough for a second exit to run through its own hide limit and report, if one
        // had been started.
        QTest::qWait(fastSettings().hideTimeoutMs + 100);
        QCOMPARE(f.ended, QList<int>{0});
        // One hide request shows that the later exits did not even begin the sequence again.
        QCOMPARE(window.hideRequests, 1);
    }

    void trayShowsTheWindow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("left click") << "click";
        QTest::newRow("menu show") << "show";
    }
    void trayShowsTheWindow()
    {
        QFETCH(QString, how);
        Fixture f;
        f.shell->start();
        // Hides the window by the real close path, so the tray has to bring back what the shell
        // itself hid.
        f.prompt.answer = "tray";
        f.window.userCloses();
        QTRY_VERIFY(!f.window.isVisible());
        if (how == "click")
            f.tray.userClicks();
        else
            f.tray.userChooses("show");
        // No polling here: the window must be visible by the time the tray event returns.
        QVERIFY(f.window.isVisible());
        QCOMPARE(f.window.focusCount, 1);
        QVERIFY(f.ended.isEmpty());
    }

    void trayIgnoresUnknownItems()
    {
        Fixture f;
        f.shell->start();
        // Hidden beforehand, so that an unknown key wrongly treated as "show" would be noticed.
        f.window.shown = false;
        f.tray.userChooses("");
        f.tray.userChooses("quit");
        QTest::qWait(20);
        QVERIFY(!f.window.isVisible());
        QVERIFY(f.ended.isEmpty());
        QVERIFY(!f.shell->exiting());
    }

    void trayExitEnds()
    {
        Fixture f;
        f.shell->start();
        f.tray.userChooses("exit");
        QTRY_COMPARE(f.ended, QList<int>{0});
        QVERIFY(!f.window.isVisible());
        QVERIFY(f.tray.removed);
        // Choosing exit in the tray is already a clear answer, so no close dialog is asked for.
        QVERIFY(f.prompt.asked.isEmpty());
    }

    void disposedShellIgnoresLateAnswers()
    {
        Fixture f;
        f.prompt.hold = true;
        f.shell->start();
        f.window.userCloses();
        QTRY_COMPARE(f.prompt.asked.size(), 1);
        // Destroys the shell while its question is still open. The prompt lives on in the fixture,
        // so the release below resumes a waiting coroutine whose shell no longer exists.
        f.shell.reset();
        f.prompt.release("exit");
        f.window.userMoves(QRect(1, 1, 900, 700));
        // Longer than the 60 ms quiet time, so a save triggered by the late move would have been
        // written by now.
        QTest::qWait(100);
        QVERIFY(f.ended.isEmpty());
        QVERIFY(f.prefs.values.isEmpty());
    }

    void promptModelAnswersItsLatestRequest()
    {
        ClosePromptModel model;
        // Until a view reports ready, the model has nowhere to show the dialog; ask() then fails
        // through its task, and the throw appears when that is awaited.
        QVERIFY(!model.canShow());
        CloseDialogContent content{"t", "x", {{"取消", "cancel", false}, {"后台运行", "tray", true}}};
        auto refused = model.ask(content);
        // QCoro::waitFor never returns for a task that throws: await it here.
        auto refusal = [](QCoro::Task<std::optional<QString>>& task) -> QCoro::Task<bool> {
            try {
                co_await task;
            } catch (const std::runtime_error&) {
                co_return true;
            }
            co_return false;
        };
        auto refusing = refusal(refused);
        QVERIFY(QCoro::waitFor(refusing));
        QVERIFY(!model.isOpen());

        model.setViewReady(true);
        auto first = model.ask(content);
        // ask() runs up to its first wait when called, so the model is open before anyone awaits
        // the task.
        QVERIFY(model.isOpen());
        QCOMPARE(model.buttons().size(), 2);
        QCOMPARE(model.buttons()[1].toMap().value("emphasised"), QVariant(true));
        // The newer request takes over the open dialog and the older one ends with no answer, so
        // its caller is not left waiting; the answer chosen next goes to the second.
        auto second = model.ask(content);  // a second close request meanwhile
        QCOMPARE(QCoro::waitFor(first), std::optional<QString>());
        QVERIFY(model.isOpen());
        model.choose("tray");
        // Choosing closes the model at once, before the waiting task has been read.
        QVERIFY(!model.isOpen());
        QCOMPARE(QCoro::waitFor(second), std::optional<QString>("tray"));

        auto third = model.ask(content);
        // Dismissing gives nullopt, the same result a replaced request gets.
        model.dismiss();
        QCOMPARE(QCoro::waitFor(third), std::optional<QString>());
        model.choose("exit");  // nothing open: ignored
        QVERIFY(!model.isOpen());
    }
};

// Supplies main() with the application object whose event loop the timers and coroutines need. The
// .moc include below is required because classes with Q_OBJECT are defined in this source file
// rather than in a header.
QTEST_MAIN(TestDesktopShell)
#include "tst_desktop_shell.moc"
