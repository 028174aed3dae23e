// The main window against the root object and its controller over the
// stand-in: what a person sees in each session phase (light and dark), the
// sign-in by typing and clicking, the start after the first frame, and the
// dialogs that close when the signed-in user changes.
#include "core/i18n.h"
#include "core/tech_theme.h"
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fakes.h"
#include "support/language.h"
#include "support/main_window.h"
#include "support/page_view_test.h"
#include "support/signed_in.h"
#include "support/standin.h"
#include "support/view_fixture.h"
#include "ui/shell/close_prompt.h"
#include "ui/shell/login.h"
#include "ui/shell/orvanta_app.h"
#include "ui/components/qml_ui_services.h"

#include <QFile>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using testsupport::await;
using namespace std::chrono_literals;

namespace {

const QString kMaintenance = QStringLiteral("服务维护中，请稍后再试。");

struct Scene : testsupport::MainWindow {
    explicit Scene(testsupport::Standin& standin, ConnectionModelSettings connection = {})
        : MainWindow(standin, false, testsupport::StartLanguage::environment(), connection)
    {
    }

    void click(const QString& objectName)
    {
        QQuickItem* item = view.item(objectName);
        QVERIFY2(item, qPrintable(objectName));
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(view.window(), Qt::LeftButton, {}, centre.toPoint());
        view.settle();
    }
    void type(const char* text)
    {
        for (const char* c = text; *c; ++c)
            QTest::keyClick(view.window(), *c);
    }
    void shot(const QString& name)
    {
        QTest::mouseMove(view.window(), QPoint(view.window()->width() - 2, view.window()->height() - 2));
        view.settle(200);
        view.screenshot(name);
    }
    void storeDemoToken(testsupport::Standin& standin)
    {
        const QJsonValue issued = standin.control("POST", "/_standin/token", QJsonObject{{"username", "demo"}});
        secrets->values.insert(SecureSessionStore::kTokenKey, issued["token"].toString());
    }
    // Readies the stand-in for a phase ("starting", "login", "expired",
    // "connectionError", "workspace") and starts the session but at "starting".
    void startFor(const QString& phase, testsupport::Standin& standin)
    {
        if (phase == "connectionError") {
            storeDemoToken(standin);
            standin.script("GET", "/api/auth/me",
                           QJsonArray{QJsonObject{{"status", 503}, {"json", QJsonObject{{"message", kMaintenance}}}}});
        } else if (phase == "workspace" || phase == "expired") {
            storeDemoToken(standin);
        }
        if (phase != "starting")
            app->startSession();
    }
};

bool hasWorkspaceFrame()
{
    return QFile::exists(":/qt/qml/TessalyAi/ui/shell/Workspace.qml");
}

}  // namespace

class TestRootScreens : public testsupport::PageViewTest {
    Q_OBJECT

private slots:
    void eachPhaseShowsItsScreen_data()
    {
        QTest::addColumn<QString>("phase");
        QTest::addColumn<bool>("dark");
        for (const char* phase : {"starting", "login", "expired", "connectionError", "workspace"}) {
            for (bool dark : {false, true}) {
                const QByteArray row = QByteArray(phase) + (dark ? " dark" : " light");
                QTest::newRow(row.constData()) << QString(phase) << dark;
            }
        }
    }
    void eachPhaseShowsItsScreen()
    {
        QFETCH(QString, phase);
        QFETCH(bool, dark);
        Scene s(standin);
        s.app->setTheme(dark ? ThemeMode::dark : ThemeMode::light);
        QVERIFY2(s.load(), qPrintable(s.view.errors()));
        QCOMPARE(Theme::instance()->dark(), dark);

        s.startFor(phase, standin);

        if (phase == "starting") {
            QCOMPARE(s.shown(), QString("connectionPage"));
            QVERIFY(s.view.visible("connectionProgress"));
            const QStringList texts = s.view.visibleTexts();
            QVERIFY2(texts.contains("正在连接你的工作空间…"), qPrintable(texts.join('|')));
            QVERIFY(!texts.contains("重新连接"));
        } else if (phase == "login") {
            QTRY_COMPARE(s.shown(), QString("loginPage"));
            QTRY_VERIFY(s.app->loginModel()->optionsLoaded());
            s.view.settle();
            const QStringList texts = s.view.visibleTexts();
            for (const char* shown : {"欢迎回来", "账号", "密码", "登录工作台", "手机号验证码登录"})
                QVERIFY2(texts.contains(QString::fromUtf8(shown)), shown);
            QVERIFY(!s.view.visible("loginError"));
            QVERIFY(s.view.enabled("submit"));
        } else if (phase == "expired") {
            QTRY_COMPARE(s.controller->phase(), SessionPhase::workspace);
            standin.control("POST", "/_standin/token",
                            QJsonObject{{"username", "demo"}, {"revoke", *s.controller->api()->token()}});
            await(s.controller->refreshIdentity());
            QCOMPARE(s.controller->phase(), SessionPhase::login);
            s.view.settle();
            QCOMPARE(s.shown(), QString("loginPage"));
            QVERIFY(s.view.visible("loginError"));
            QVERIFY(s.view.visibleTexts().contains(AppController::kExpiredText));
        } else if (phase == "connectionError") {
            QTRY_COMPARE(s.controller->errorText(), kMaintenance);
            s.view.settle();
            QCOMPARE(s.shown(), QString("connectionPage"));
            QVERIFY(!s.view.visible("connectionProgress"));
            const QStringList texts = s.view.visibleTexts();
            QVERIFY2(texts.contains(kMaintenance), qPrintable(texts.join('|')));
            QVERIFY(texts.contains("重新连接"));
            QVERIFY(texts.contains("切换账号"));
            QVERIFY(s.view.enabled("reconnect"));
        } else if (phase == "workspace") {
            QTRY_COMPARE(s.controller->phase(), SessionPhase::workspace);
            s.view.settle();
            QVERIFY(s.shown() != "loginPage" && s.shown() != "connectionPage");
            QQuickItem* frame = s.shownScreen();
            QCOMPARE(frame != nullptr, hasWorkspaceFrame());
            if (frame) {
                QCOMPARE(frame->property("controller").value<QObject*>(), s.controller.get());
                QCOMPARE(frame->property("app").value<QObject*>(), s.app.get());
            }
            // The frame reaches the window's UI services through the root object.
            QCOMPARE(s.app->property("ui").value<QObject*>(), static_cast<QObject*>(s.ui.get()));
        }
        s.shot(QStringLiteral("root_%1_%2").arg(phase, dark ? "dark" : "light"));
    }

    // Each screen of the window, resized across its width breakpoints (the
    // sign-in's 1000 and the workspace's 960) and back, prints nothing: the
    // fixture fails the test on any warning of the views.
    void everyScreenResizesAcrossItsBreakpoints_data()
    {
        QTest::addColumn<QString>("phase");
        for (const char* phase : {"starting", "login", "connectionError", "workspace"})
            QTest::newRow(phase) << QString(phase);
    }
    void everyScreenResizesAcrossItsBreakpoints()
    {
        QFETCH(QString, phase);
        Scene s(standin);
        QVERIFY2(s.load(), qPrintable(s.view.errors()));
        s.startFor(phase, standin);
        if (phase == "login")
            QTRY_COMPARE(s.shown(), QString("loginPage"));
        else if (phase == "connectionError")
            QTRY_COMPARE(s.controller->errorText(), kMaintenance);
        else if (phase == "workspace")
            QTRY_COMPARE(s.controller->phase(), SessionPhase::workspace);
        s.view.settle(200);
        const QString screen = s.shown();
        for (int width : {1280, 1000, 999, 961, 960, 959, 720, 480, 390, 999, 1000, 1280}) {
            s.view.resize(QSize(width, 820));
            s.view.settle(60);
            QCOMPARE(s.view.window()->width(), width);
            QCOMPARE(s.shown(), screen);
            if (width == 720)
                s.shot(QStringLiteral("root_%1_narrow").arg(phase));
        }
    }

    // Started with English chosen, the connection screen, the sign-in and the
    // connection failure show no Chinese text of the table.
    void englishAtStart_data()
    {
        QTest::addColumn<QString>("phase");
        for (const char* phase : {"starting", "login", "connectionError"})
            QTest::newRow(phase) << QString(phase);
    }
    void englishAtStart()
    {
        QFETCH(QString, phase);
        testsupport::StartLanguage english;
        Scene s(standin);
        QVERIFY2(s.load(), qPrintable(s.view.errors()));
        s.startFor(phase, standin);
        if (phase == "starting") {
            QCOMPARE(s.shown(), QString("connectionPage"));
            QCOMPARE(s.view.text("connectingText"), QString("Connecting to your workspace…"));
        } else if (phase == "login") {
            QTRY_COMPARE(s.shown(), QString("loginPage"));
            QTRY_VERIFY(s.app->loginModel()->optionsLoaded());
            s.view.settle();
            QVERIFY(s.view.visibleTexts().contains("Welcome back"));
        } else {
            QTRY_COMPARE(s.controller->errorText(), kMaintenance);
            s.view.settle();
            QCOMPARE(s.view.text("reconnect"), QString("Reconnect"));
            QCOMPARE(s.view.text("switchAccount"), QString("Switch account"));
        }
        // The server's message stays as it came.
        const QStringList asWritten{kMaintenance};
        QVERIFY2(s.view.untranslatedTexts(asWritten).isEmpty(), qPrintable(s.view.untranslatedTexts(asWritten).join(" | ")));
        s.shot(QStringLiteral("root_%1_en").arg(phase));
    }

    // The account page's language choice turns the whole window English at
    // once: the sidebar, the header and the page itself, with no Chinese
    // text of the table left but those the page keeps as written.
    void languageChoiceRetranslatesTheWindow()
    {
        if (!hasWorkspaceFrame())
            QSKIP("this build has no workspace frame");
        Scene s(standin);
        QVERIFY2(s.load(), qPrintable(s.view.errors()));
        s.storeDemoToken(standin);
        s.app->startSession();
        QTRY_COMPARE(s.controller->phase(), SessionPhase::workspace);
        QTRY_VERIFY(!s.controller->busy());
        QObject* frame = s.shownScreen();
        QVERIFY(frame);
        auto* workspace = frame->property("model").value<QObject*>();
        QVERIFY(workspace);
        QMetaObject::invokeMethod(workspace, "navigate", Q_ARG(QString, "account"));
        QTRY_VERIFY(s.view.find("accountPage"));
        s.view.settle(200);
        QVERIFY(s.view.visibleTexts().contains("开启新灵感"));

        auto* account = s.view.find("accountPage")->property("model").value<QObject*>();
        QVERIFY(account);
        QMetaObject::invokeMethod(account, "chooseLanguage", Q_ARG(QString, "en"));
        QTRY_VERIFY(L10n::en());
        s.view.settle(200);
        const QStringList texts = s.view.visibleTexts();
        for (const char* shown : {"New chat", "Recent chats", "Language", "Sign out"})
            QVERIFY2(texts.contains(QString::fromUtf8(shown)), shown);
        // The header's title and the account page's own texts shown as written.
        const QStringList asWritten{"账户与偏好", "账号：demo", "外观", "关于TessalyAi", "简体中文", "开源许可",
                                    "把脑海里的想法，变成手边的成果。"};
        QVERIFY2(s.view.untranslatedTexts(asWritten).isEmpty(), qPrintable(s.view.untranslatedTexts(asWritten).join(" | ")));
        s.shot("root_account_switched_en");

        // And back.
        QMetaObject::invokeMethod(account, "chooseLanguage", Q_ARG(QString, "zh"));
        QTRY_VERIFY(!L10n::en());
        s.view.settle(200);
        QVERIFY(s.view.visibleTexts().contains("开启新灵感"));
    }

    void themeChangeFadesFromTheOldPalette()
    {
        Scene s(standin);
        s.app->setTheme(ThemeMode::light);
        QVERIFY2(s.load(), qPrintable(s.view.errors()));
        QObject* fade = s.view.find("themeFade");
        QVERIFY(fade);
        QVERIFY(!fade->property("visible").toBool());

        // The palette changes once the old picture covers the window, which
        // then fades out and lets go of the picture.
        s.app->setTheme(ThemeMode::dark);
        QTRY_VERIFY(Theme::instance()->dark());
        QVERIFY(fade->property("visible").toBool());
        QVERIFY(fade->property("opacity").toDouble() > 0.3);
        // The old picture has the old surface in it (the window's own colour,
        // which the backdrop does not paint again, is already the new one).
        const QColor corner = s.view.window()->grabWindow().pixelColor(2, 2);
        QVERIFY2(corner.lightness() > 60, qPrintable(corner.name()));
        QTRY_VERIFY_WITH_TIMEOUT(!fade->property("visible").toBool(), 2000);
        QCOMPARE(fade->property("source").toUrl(), QUrl());

        s.app->setTheme(ThemeMode::light);
        QTRY_VERIFY(!Theme::instance()->dark());
        QTRY_VERIFY_WITH_TIMEOUT(!fade->property("visible").toBool(), 2000);
    }

    void connectionScreenButtonsWork()
    {
        Scene s(standin);
        QVERIFY2(s.load(), qPrintable(s.view.errors()));
        s.storeDemoToken(standin);
        const QJsonObject failure{{"status", 503}, {"json", QJsonObject{{"message", kMaintenance}}}};
        standin.script("GET", "/api/auth/me", QJsonArray{failure, failure});
        s.app->startSession();
        QTRY_COMPARE(s.controller->errorText(), kMaintenance);
        s.view.settle();

        // "重新连接": the buttons go at once, the new failure brings them back.
        s.click("reconnect");
        QTRY_VERIFY(s.view.visible("reconnect"));
        QCOMPARE(standin.requestsTo("GET", "/api/auth/me").size(), 2);

        // "切换账号": the sign-in screen follows without an error.
        s.click("switchAccount");
        QTRY_COMPARE(s.shown(), QString("loginPage"));
        s.view.settle();
        QVERIFY(!s.view.visible("loginError"));
    }

    void personSignsInByTypingAndClicking()
    {
        Scene s(standin);
        QVERIFY2(s.load(), qPrintable(s.view.errors()));
        s.app->startSession();
        QTRY_COMPARE(s.shown(), QString("loginPage"));
        QTRY_VERIFY(s.app->loginModel()->optionsLoaded());
        s.view.settle();

        s.click("account");
        s.type("demo");
        s.click("password");
        s.type("demo1234");
        QCOMPARE(s.app->loginModel()->account(), QString("demo"));
        s.click("submit");
        QTRY_COMPARE_WITH_TIMEOUT(s.controller->phase(), SessionPhase::workspace, 10000);
        QCOMPARE(s.controller->userName(), QString("demo"));
        s.view.settle();
        QVERIFY(s.shown() != "loginPage");
        QCOMPARE(s.shownScreen() != nullptr, hasWorkspaceFrame());
    }

    // While the start waits the connection screen stays still: its ring
    // neither turns nor redraws the window until the wait has lasted long
    // enough for a person to see it move; then it turns.
    void theConnectionScreenStaysStillWhileTheStartWaits_data()
    {
        QTest::addColumn<int>("stillMs");
        QTest::newRow("the wait still short") << 60000;
        QTest::newRow("the wait long enough to see") << 0;
    }
    void theConnectionScreenStaysStillWhileTheStartWaits()
    {
        QFETCH(int, stillMs);
        Scene s(standin, ConnectionModelSettings{stillMs});
        QVERIFY2(s.load(), qPrintable(s.view.errors()));
        QCOMPARE(s.shown(), QString("connectionPage"));
        QQuickItem* ring = s.view.item("connectionProgress");
        QVERIFY(ring);
        QVERIFY(s.view.visible("connectionProgress"));
        QSignalSpy frames(s.view.window(), &QQuickWindow::frameSwapped);
        if (stillMs > 0) {
            s.view.settle();
            frames.clear();
            QTest::qWait(300);
            QCOMPARE(frames.count(), 0);
            QVERIFY(!ring->property("running").toBool());
        } else {
            QTRY_VERIFY(ring->property("running").toBool());
            QTRY_VERIFY(frames.count() > 5);
        }
    }

    // The keyring is read while the window, still hidden, draws its first
    // frame: the start waits for neither.
    void sessionStartsWithoutWaitingForTheFirstFrame()
    {
        Scene s(standin);
        QVERIFY2(s.load(), qPrintable(s.view.errors()));
        // As the host does: the window stays hidden until the engine draws.
        QQuickWindow* window = s.view.window();
        window->hide();
        s.app->setRootWindow(nullptr);
        s.app->setRootWindow(window);
        QSignalSpy frames(window, &QQuickWindow::frameSwapped);
        s.app->startSession();
        QCOMPARE(s.secrets->reads, 1);
        QTRY_COMPARE(s.controller->phase(), SessionPhase::login);
        QCOMPARE(frames.count(), 0);

        window->show();
        QTRY_COMPARE(s.shown(), QString("loginPage"));
        QTRY_VERIFY(frames.count() > 0);
    }

    void dialogsCloseWhenTheSignedInUserChanges()
    {
        Scene s(standin);
        QVERIFY2(s.load(), qPrintable(s.view.errors()));
        s.app->startSession();
        QTRY_COMPARE(s.shown(), QString("loginPage"));
        s.view.settle();

        s.click("forgotPassword");
        QTRY_VERIFY(s.view.visible("forgotPasswordDialog"));
        s.shot("root_login_forgot_password");

        // Signing in changes the user: the dialogs close after the next frame,
        // never inside the controller's notification.
        QSignalSpy frames(s.view.window(), &QQuickWindow::frameSwapped);
        int framesAtChange = -1;
        int closeRunsAtChange = -1;
        connect(s.app.get(), &OrvantaApp::signedInUserChanged, this, [&] {
            framesAtChange = int(frames.count());
            closeRunsAtChange = s.closeRuns;
        });
        int framesAtClose = -1;
        s.app->setCloseDialogs([&] {
            framesAtClose = int(frames.count());
            ++s.closeRuns;
            s.ui->closeAllDialogs();
        });
        await(s.controller->login("demo", "demo1234", true));
        QTRY_COMPARE(s.closeRuns, 1);
        QCOMPARE(closeRunsAtChange, 0);
        QVERIFY2(framesAtClose > framesAtChange, qPrintable(QString("%1 %2").arg(framesAtClose).arg(framesAtChange)));
        QTRY_VERIFY(!s.view.visible("forgotPasswordDialog"));

        // A notification that keeps the user closes nothing.
        bool answered = false;
        bool answer = true;
        auto asking = [](QmlUiServices* ui, bool* done, bool* result) -> QCoro::Task<void> {
            *result = co_await ui->askConfirmation("删除会话", "确定删除？", "删除");
            *done = true;
        };
        asking(s.ui.get(), &answered, &answer);
        QTRY_VERIFY(s.view.visible("confirmDialog"));
        await(s.controller->refreshAgents());
        s.view.settle(100);
        QVERIFY(s.view.visible("confirmDialog"));
        QCOMPARE(s.closeRuns, 1);

        // The session ends: the question closes unanswered.
        s.controller->expire();
        QTRY_VERIFY(answered);
        QVERIFY(!answer);
        QCOMPARE(s.closeRuns, 2);
        QTRY_COMPARE(s.shown(), QString("loginPage"));
    }
};

QTEST_MAIN(TestRootScreens)
#include "tst_root_screens.moc"
