// The real program as a person uses it: signing in and out, the stored
// session on the next start, one copy per user, the interface language and
// an agent list that failed at sign-in.
#include "e2e_fixture.h"

#include <QtTest>

using namespace e2e;

class TestSession : public Case {
    Q_OBJECT
public:
    TestSession() : Case(false) {}

private slots:
    // The password form signs in; the workspace shows the demo assistant.
    void signInWithPassword()
    {
        QVERIFY(h.launch());
        QVERIFY(h.waitFor(Find{"欢迎回来", true}));
        QVERIFY(h.signIn());
        QVERIFY(h.waitFor(Find{"写作助手"}));
        const QJsonArray logins = h.requests("POST", "/api/auth/login");
        QCOMPARE(logins.size(), 1);
        QCOMPARE(logins.at(0)["json"]["username"].toString(), QStringLiteral("demo"));
    }

    // A session kept on this device comes back on the next start; after
    // signing out the next start shows the sign-in screen again.
    void signOutThenNextStartSignsIn()
    {
        Program* first = h.launch();
        QVERIFY(first);
        QVERIFY(h.signIn(true));
        // The end is asked for once the session is stored: the program ends
        // at once on the request, with what it has written by then.
        QVERIFY(h.waitForStoredSession(true));
        QVERIFY(h.quit(first));

        Program* second = h.launch();
        QVERIFY(second);
        QVERIFY(h.waitFor(Find{"workspace", true}, 30000));
        QVERIFY(signOutFromAccountPage());
        QVERIFY(h.waitFor(Find{"欢迎回来", true}));
        // The sign-in screen comes at once; the stored copy is deleted and
        // the server told after it.
        QVERIFY(h.waitForStoredSession(false));
        QVERIFY(waitUntil([this] { return !h.requests("POST", "/api/auth/logout").isEmpty(); }));
        QVERIFY(h.quit(second));

        QVERIFY(h.launch());
        QVERIFY(h.waitFor(Find{"欢迎回来", true}));
        // Nothing restored: the sign-in form stays, no workspace comes.
        QVERIFY(h.waitForQuiet(1000));
        QVERIFY(h.program()->find(Find{"workspace", true}).isEmpty());
    }

    // "直接退出" in the close dialog right after signing out ends the
    // program only once the sign-out has taken: the stored copy is gone
    // and the server told, and the next start shows the sign-in screen.
    void exitRightAfterSignOutStaysSignedOut()
    {
        Program* program = h.launch();
        QVERIFY(program);
        QVERIFY(h.signIn(true));
        QVERIFY(h.waitForStoredSession(true));
        QVERIFY(signOutFromAccountPage());
        // The sign-in screen comes at once (and with it the change of user
        // closes the dialogs open then); the stored copy is deleted after it.
        QVERIFY(h.waitFor(Find{"欢迎回来", true}));
        const std::optional<Item> exit = h.askToClose(program);
        QVERIFY(exit);
        h.click(exit->center());
        QVERIFY(program->process().waitForFinished(10000));
        QCOMPARE(program->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program->process().exitCode(), 0);
        QCOMPARE(h.session().holdsProgramSecret(), std::optional<bool>(false));
        QCOMPARE(h.requests("POST", "/api/auth/logout").size(), 1);

        QVERIFY(h.launch());
        QVERIFY(h.waitFor(Find{"欢迎回来", true}));
        QVERIFY(h.waitForQuiet(1000));
        QVERIFY(h.program()->find(Find{"workspace", true}).isEmpty());
    }

    // A second start while the first runs ends with 0 and leaves one window.
    void secondStartLeavesOneWindow()
    {
        Program* first = h.launch();
        QVERIFY(first);
        QVERIFY(h.waitFor(Find{"欢迎回来", true}));
        Program second(h.session(), h.display(), h.standin().baseUrl());
        QVERIFY(second.process().waitForFinished(15000));
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process().exitCode(), 0);
        QCOMPARE(first->process().state(), QProcess::Running);
        int shown = 0;
        for (const Window& window : first->windows())
            shown += window.visible ? 1 : 0;
        QCOMPARE(shown, 1);
        QVERIFY(h.waitFor(Find{"欢迎回来", true}));
    }

    // The account page switches the interface to English and back; the
    // choice reaches the server.
    void switchLanguage()
    {
        QVERIFY(h.launch());
        QVERIFY(h.signIn());
        QVERIFY(h.navigate("account"));
        QVERIFY(chooseLanguage("English"));
        QVERIFY(h.waitFor(Find{"Language", true}));
        QVERIFY(waitUntil([this] { return !h.requests("PATCH", "/api/auth/me").isEmpty(); }));
        QCOMPARE(h.requests("PATCH", "/api/auth/me").last()["json"]["locale"].toString(), QStringLiteral("en"));
        QVERIFY(chooseLanguage("简体中文"));
        QVERIFY(h.waitFor(Find{"界面语言", true}));
        QCOMPARE(h.requests("PATCH", "/api/auth/me").last()["json"]["locale"].toString(), QStringLiteral("zh"));
    }

    // The agent list fails once at sign-in; the refresh shown loads it.
    void agentListReloadsAfterFailure()
    {
        h.script("GET", "/api/agents", {QJsonObject{{"status", 500}, {"json", QJsonObject{{"message", "boom"}}}}});
        QVERIFY(h.launch());
        QVERIFY(h.signIn());
        QVERIFY(h.program()->find(Find{"写作助手"}).isEmpty());
        const int before = h.requests("GET", "/api/agents").size();
        QVERIFY(h.click(Find{"syncButton", true}));
        QVERIFY(waitUntil([&] { return h.requests("GET", "/api/agents").size() > before; }));
        QVERIFY(h.waitFor(Find{"写作助手"}));
    }

private:
    // The account page's sign-out, confirmed.
    bool signOutFromAccountPage()
    {
        if (!h.navigate("account"))
            return false;
        const std::optional<Item> signOut = h.scrollTo(Find{"signOutButton", true}, Find{"accountScroll", true});
        if (!signOut)
            return false;
        h.click(signOut->center());
        return h.click(Find{"退出", true, "Button"});
    }

    bool chooseLanguage(const QString& language)
    {
        if (!h.click(Find{"languageMenu", true}))
            return false;
        const std::optional<Item> entry = h.waitFor(Find{language, true, "MenuItem"});
        if (entry)
            h.click(entry->center());
        return entry.has_value();
    }
};

QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
