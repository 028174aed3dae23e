// The root object's choices: theme mode names, the UI language from the
// environment, the profile and the stored choice, and the screen per phase.
#include "core/i18n.h"
#include "core/locale_choice.h"
#include "core/theme_mode.h"
#include "support/fakes.h"
#include "ui/shell/orvanta_app.h"
#include "ui/shell/root_screen.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

using testsupport::FakePreferenceStore;
using Text = std::optional<QString>;

// The data tables below use these types as columns, and QFETCH needs them known to the meta-type
// system. Text is an alias of the first one, so it is covered by it.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(ThemeMode)
Q_DECLARE_METATYPE(SessionPhase)
Q_DECLARE_METATYPE(RootScreen)

namespace {

// Settings for the desktop layout with a chosen environment language, where an empty string means
// that none is set. The layout is fixed here so that the expected screen names do not depend on
// the platform's default.
OrvantaAppSettings withEnvironment(const QString& env)
{
    OrvantaAppSettings settings;
    settings.environmentLocale = env;
    settings.mobileLayout = false;
    return settings;
}

}  // namespace

class TestRootChoices : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and data row. The language lives in one shared
    // object, so without the reset a test that ends in English would change the start of the next.
    void init() { L10n::instance()->setLanguage("zh"); }

    void themeModeFromStoredName_data()
    {
        QTest::addColumn<Text>("stored");
        QTest::addColumn<ThemeMode>("mode");
        QTest::newRow("system") << Text("system") << ThemeMode::system;
        QTest::newRow("light") << Text("light") << ThemeMode::light;
        QTest::newRow("dark") << Text("dark") << ThemeMode::dark;
        // Dark is the fallback for everything that is not one of the three exact names. The rows
        // below show that neither case nor blanks are forgiven.
        QTest::newRow("absent") << Text() << ThemeMode::dark;
        QTest::newRow("unknown") << Text("sepia") << ThemeMode::dark;
        QTest::newRow("case differs") << Text("Light") << ThemeMode::dark;
        QTest::newRow("blank around") << Text(" light") << ThemeMode::dark;
        QTest::newRow("empty") << Text("") << ThemeMode::dark;
    }
    void themeModeFromStoredName()
    {
        QFETCH(Text, stored);
        QFETCH(ThemeMode, mode);
        QCOMPARE(theme_mode::fromName(stored), mode);
        // Each mode must survive being named and read back, otherwise a stored choice would be
        // lost at the next start.
        for (ThemeMode m : {ThemeMode::system, ThemeMode::light, ThemeMode::dark})
            QCOMPARE(theme_mode::fromName(theme_mode::name(m)), m);
    }

    void effectiveLanguage_data()
    {
        // The columns stand in order of rank: the environment beats the profile, and the profile
        // beats the kept choice.
        QTest::addColumn<QString>("env");
        QTest::addColumn<Text>("profile");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("effective");
        QTest::newRow("nothing set") << "" << Text() << "zh" << "zh";
        QTest::newRow("kept en") << "" << Text() << "en" << "en";
        QTest::newRow("profile over kept") << "" << Text("en") << "zh" << "en";
        QTest::newRow("profile zh over kept en") << "" << Text("zh") << "en" << "zh";
        QTest::newRow("env en over profile zh") << "en" << Text("zh") << "zh" << "en";
        QTest::newRow("env zh over profile en") << "zh" << Text("en") << "en" << "zh";
        // An unknown environment value is skipped as if it were not set, so the profile's "en"
        // wins here.
        QTest::newRow("env fr ignored") << "fr" << Text("en") << "zh" << "en";
        QTest::newRow("env EN ignored") << "EN" << Text() << "zh" << "zh";
        // The value is compared without trimming, so "en " is not "en" and the kept "zh" applies.
        QTest::newRow("env with blank ignored") << "en " << Text() << "zh" << "zh";
    }
    void effectiveLanguage()
    {
        QFETCH(QString, env);
        QFETCH(Text, profile);
        QFETCH(QString, kept);
        QFETCH(QString, effective);
        // kept is always "zh" or "en" in this table, which is what keptCode() produces from the
        // raw stored text.
        QCOMPARE(locale_choice::effective(env, profile, kept), effective);
    }

    void keptLanguage_data()
    {
        QTest::addColumn<Text>("stored");
        QTest::addColumn<QString>("kept");
        QTest::newRow("en") << Text("en") << "en";
        QTest::newRow("zh") << Text("zh") << "zh";
        QTest::newRow("EN") << Text("EN") << "zh";
        // Only the exact code "en" gives English. A regional form falls back to "zh" like an
        // absent value.
        QTest::newRow("en-US") << Text("en-US") << "zh";
        QTest::newRow("absent") << Text() << "zh";
    }
    void keptLanguage()
    {
        QFETCH(Text, stored);
        QFETCH(QString, kept);
        QCOMPARE(locale_choice::keptCode(stored), kept);
    }

    void keptLanguageFollowsProfile_data()
    {
        QTest::addColumn<Text>("profile");
        QTest::addColumn<QString>("kept");
        // The code to write to the store, or nothing when the store can stay as it is.
        QTest::addColumn<Text>("next");
        QTest::newRow("no profile") << Text() << "en" << Text();
        // The profile agrees with what is kept, so no write is needed.
        QTest::newRow("same") << Text("en") << "en" << Text();
        QTest::newRow("profile en") << Text("en") << "zh" << Text("en");
        QTest::newRow("profile zh") << Text("zh") << "en" << Text("zh");
        // A profile language other than "en" counts as "zh". That differs from the kept "en", so
        // "zh" must be stored.
        QTest::newRow("profile other, kept en") << Text("fr") << "en" << Text("zh");
        // "zh-CN" also counts as "zh", which is already kept, so nothing is written.
        QTest::newRow("profile other, kept zh") << Text("zh-CN") << "zh" << Text();
    }
    void keptLanguageFollowsProfile()
    {
        QFETCH(Text, profile);
        QFETCH(QString, kept);
        QFETCH(Text, next);
        QCOMPARE(locale_choice::keptCodeAfterProfile(profile, kept), next);
    }

    void screenForPhase_data()
    {
        QTest::addColumn<SessionPhase>("phase");
        QTest::addColumn<bool>("mobile");
        QTest::addColumn<QString>("component");
        // Starting and connecting share one screen in both layouts. Only login and workspace have
        // a mobile form of their own.
        QTest::newRow("starting") << SessionPhase::starting << false << "ConnectionPage";
        QTest::newRow("connecting") << SessionPhase::connecting << false << "ConnectionPage";
        QTest::newRow("login") << SessionPhase::login << false << "LoginPage";
        QTest::newRow("workspace") << SessionPhase::workspace << false << "Workspace";
        QTest::newRow("mobile starting") << SessionPhase::starting << true << "ConnectionPage";
        QTest::newRow("mobile connecting") << SessionPhase::connecting << true << "ConnectionPage";
        QTest::newRow("mobile login") << SessionPhase::login << true << "MobileLoginPage";
        QTest::newRow("mobile workspace") << SessionPhase::workspace << true << "MobileWorkspace";
    }
    void screenForPhase()
    {
        QFETCH(SessionPhase, phase);
        QFETCH(bool, mobile);
        QFETCH(QString, component);
        // Goes through both steps, phase to screen and screen to name, so a mistake in either
        // shows up as a wrong name.
        QCOMPARE(root_screen::componentName(root_screen::forPhase(phase, mobile)), component);
        // This build has the desktop layout.
        QCOMPARE(root_screen::forPhase(phase), root_screen::forPhase(phase, false));
    }

    void rootFollowsPhase()
    {
        // No store and no profile source are given. The root object has to work without them, and
        // the phase alone decides the screen.
        OrvantaApp app(nullptr, {}, withEnvironment(""));
        QSignalSpy changed(&app, &OrvantaApp::screenChanged);
        QCOMPARE(app.screenName(), QString("ConnectionPage"));
        app.setPhase(SessionPhase::connecting);
        QCOMPARE(changed.size(), 0);  // still the connection screen
        app.setPhase(SessionPhase::login);
        QCOMPARE(app.screenName(), QString("LoginPage"));
        app.setPhase(SessionPhase::workspace);
        QCOMPARE(app.screenName(), QString("Workspace"));
        // Three phase changes but two signals, because the step to connecting kept the same
        // screen.
        QCOMPARE(changed.size(), 2);
    }

    void loadsStoredTheme_data()
    {
        // Raw stored values, so that a row can also hold one of the wrong type. An invalid one
        // means that the key is absent.
        QTest::addColumn<QVariant>("theme");
        QTest::addColumn<QVariant>("locale");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("language");
        QTest::newRow("light, en") << QVariant("light") << QVariant("en") << "light" << "en";
        QTest::newRow("system, zh") << QVariant("system") << QVariant("zh") << "system" << "zh";
        QTest::newRow("nothing stored") << QVariant() << QVariant() << "dark" << "zh";
        QTest::newRow("unknown name, EN") << QVariant("blue") << QVariant("EN") << "dark" << "zh";
        // A value of another type ends the loading: nothing read applies.
        QTest::newRow("theme not a text") << QVariant(1) << QVariant("en") << "dark" << "zh";
        // "light" is valid and would apply by itself, but the unreadable locale discards it. Both
        // values therefore have to be read before either is applied.
        QTest::newRow("locale not a text") << QVariant("light") << QVariant(true) << "dark" << "zh";
    }
    void loadsStoredTheme()
    {
        QFETCH(QVariant, theme);
        QFETCH(QVariant, locale);
        QFETCH(QString, mode);
        QFETCH(QString, language);
        FakePreferenceStore prefs;
        if (theme.isValid())
            prefs.values.insert("theme", theme);
        if (locale.isValid())
            prefs.values.insert("locale", locale);
        // No environment language and no profile, so the result depends on the store alone.
        OrvantaApp app(&prefs, {}, withEnvironment(""));
        QCOMPARE(app.themeModeName(), QString("dark"));  // before loading
        app.loadTheme();
        QCOMPARE(app.themeModeName(), mode);
        QCOMPARE(L10n::instance()->language(), language);
        QCOMPARE(app.localeCode(), language);
        // The default QLocale has to follow the UI language too, or dates and numbers would be
        // formatted for another one.
        QCOMPARE(QLocale().language(), language == "en" ? QLocale::English : QLocale::Chinese);
    }

    void themeSetterAppliesAndStores()
    {
        FakePreferenceStore prefs;
        OrvantaApp app(&prefs, {}, withEnvironment(""));
        QSignalSpy changed(&app, &OrvantaApp::themeModeChanged);
        app.setTheme(ThemeMode::light);
        QCOMPARE(app.themeModeName(), QString("light"));
        // The setter stores the mode's name, the same text that loadTheme() later reads.
        QCOMPARE(prefs.values.value("theme"), QVariant(QString("light")));
        app.setThemeByName("system");
        QCOMPARE(prefs.values.value("theme"), QVariant(QString("system")));
        // One signal for each of the two changes, whether made by value or by name.
        QCOMPARE(changed.size(), 2);
        // A new start reads it back.
        OrvantaApp next(&prefs, {}, withEnvironment(""));
        next.loadTheme();
        QCOMPARE(next.themeMode(), ThemeMode::system);
    }

    void failedThemeWriteStillApplies()
    {
        FakePreferenceStore prefs;
        prefs.failWrites = true;
        OrvantaApp app(&prefs, {}, withEnvironment(""));
        app.setTheme(ThemeMode::light);
        // The choice holds for the running program even though it could not be stored, so it lasts
        // until the program ends.
        QCOMPARE(app.themeMode(), ThemeMode::light);
        QVERIFY(prefs.values.isEmpty());
    }

    void environmentForcesLanguageWhileStoreFollowsProfile()
    {
        FakePreferenceStore prefs;
        // The kept "en" differs from the profile's "zh", so loading has something to correct in
        // the store.
        prefs.values.insert("locale", QString("en"));
        Text profile("zh");
        // The function returns the profile language of the moment. It captures the variable by
        // reference, so it must not be called after the variable is gone.
        OrvantaApp app(&prefs, [&] { return profile; }, withEnvironment("en"));
        app.loadTheme();
        QCOMPARE(L10n::instance()->language(), QString("en"));
        // The environment decides what is shown but is not written to the store. The profile's
        // "zh" replaces the kept "en" there, ready for a start without the environment setting.
        QCOMPARE(prefs.values.value("locale"), QVariant(QString("zh")));
    }

    void profileLanguageStaysAfterSignOut()
    {
        FakePreferenceStore prefs;
        // Empty means that nobody is signed in. The function below reads this variable again on
        // each call, so the test signs a user in and out by assigning to it.
        Text profile;
        OrvantaApp app(&prefs, [&] { return profile; }, withEnvironment(""));
        app.loadTheme();
        QCOMPARE(L10n::instance()->language(), QString("zh"));
        profile = "en";  // signed in with an English profile
        // The root object is not told about the assignment, so the test has to ask for the
        // comparison itself.
        app.syncLocale();
        QCOMPARE(L10n::instance()->language(), QString("en"));
        QCOMPARE(prefs.values.value("locale"), QVariant(QString("en")));
        profile.reset();  // signed out
        app.syncLocale();
        // With the profile gone the kept choice decides, and the sync after sign-in had changed it
        // to "en".
        QCOMPARE(L10n::instance()->language(), QString("en"));
        // And the next start begins in English.
        OrvantaApp next(&prefs, {}, withEnvironment(""));
        next.loadTheme();
        QCOMPARE(next.localeCode(), QString("en"));
    }

    void profileArrivingBeforeStoreGivesSameResult()
    {
        FakePreferenceStore prefs;
        prefs.values.insert("locale", QString("zh"));
        Text profile("en");
        OrvantaApp app(&prefs, [&] { return profile; }, withEnvironment(""));
        // At this point the stored "zh" has not been loaded, and the profile already decides the
        // language.
        app.syncLocale();  // the profile first
        app.loadTheme();   // then the stored choice
        QCOMPARE(L10n::instance()->language(), QString("en"));
        QCOMPARE(app.localeCode(), QString("en"));
        // The later load finds "zh" in the store, but the profile still wins and the store ends up
        // with "en". Both orders therefore lead to the same state.
        QCOMPARE(prefs.values.value("locale"), QVariant(QString("en")));
    }

    void userChangeIsNoticedOnce()
    {
        OrvantaApp app(nullptr, {}, withEnvironment(""));
        QSignalSpy changed(&app, &OrvantaApp::signedInUserChanged);
        // Nobody before and nobody now is no change, so the first notification after the start
        // triggers nothing.
        QVERIFY(!app.noteSignedInUser(std::nullopt));  // nobody, as at start
        QVERIFY(app.noteSignedInUser(7));
        QVERIFY(!app.noteSignedInUser(7));  // a notification without a user change
        QVERIFY(app.noteSignedInUser(8));   // another account
        QVERIFY(app.noteSignedInUser(std::nullopt));
        // The three changes are nobody to 7, 7 to 8, and 8 to nobody. The two repeated calls add
        // no signal.
        QCOMPARE(changed.size(), 3);
    }

    void screenFilesOfThisBuild()
    {
        // The addresses are spelled out here and not taken from the code under test, so a moved
        // QML file or a renamed folder makes the comparison fail.
        const QString base = QStringLiteral("qrc:/qt/qml/TessalyAi/ui/shell/");
        QCOMPARE(root_screen::componentUrl(RootScreen::connection), QUrl(base + "ConnectionPage.qml"));
        QCOMPARE(root_screen::componentUrl(RootScreen::login), QUrl(base + "LoginPage.qml"));
        QCOMPARE(root_screen::componentUrl(RootScreen::workspace), QUrl(base + "Workspace.qml"));
        // A screen that this build does not have gives no source, so nothing is built.
        for (RootScreen screen : {RootScreen::mobileLogin, RootScreen::mobileWorkspace}) {
            const QString name = root_screen::componentName(screen);
            const QString mobile = QStringLiteral("qrc:/qt/qml/TessalyAi/ui/mobile/") + name + ".qml";
            // QFile does not know the qrc scheme but takes resource paths that start with a colon,
            // so "qrc:/qt/qml/x.qml" is looked up as ":/qt/qml/x.qml".
            const bool present = QFile::exists(QUrl(mobile).path().prepend(u':'));
            // The expected value depends on whether the file is in the resources, so the test
            // holds for builds with and without the mobile screens.
            QCOMPARE(root_screen::componentUrl(screen), present ? QUrl(mobile) : QUrl());
        }
        // Both workspace forms belong to one user and must be rebuilt when the user changes. The
        // login and connection screens do not depend on a user.
        QVERIFY(root_screen::keyedByUser(RootScreen::workspace));
        QVERIFY(root_screen::keyedByUser(RootScreen::mobileWorkspace));
        QVERIFY(!root_screen::keyedByUser(RootScreen::login));
        QVERIFY(!root_screen::keyedByUser(RootScreen::connection));
    }

    // The workspace frame is built anew for each signed-in user; the other
    // screens only when the screen changes.
    void workspaceIsRebuiltPerUser()
    {
        OrvantaApp app(nullptr, {}, withEnvironment(""));
        QSignalSpy rebuilt(&app, &OrvantaApp::screenContentChanged);
        app.setPhase(SessionPhase::connecting);
        // Starting and connecting show the same screen, so there is nothing to rebuild.
        QCOMPARE(rebuilt.size(), 0);
        app.setPhase(SessionPhase::login);
        QCOMPARE(rebuilt.size(), 1);
        app.noteSignedInUser(7);   // the user arrives before the phase moves on
        // The login screen is not keyed by user, so the arrival of user 7 is only remembered.
        QCOMPARE(rebuilt.size(), 1);
        app.setPhase(SessionPhase::workspace);
        // One rebuild for the new screen. User 7 was already known, so the workspace is not built
        // a second time for that user.
        QCOMPARE(rebuilt.size(), 2);
        app.noteSignedInUser(7);
        // The same user again is no change, so a repeated notification does not throw away an open
        // workspace.
        QCOMPARE(rebuilt.size(), 2);
        app.noteSignedInUser(8);   // another account without leaving the workspace
        QCOMPARE(rebuilt.size(), 3);
        // The key is the user's number as text, and it follows the switch to the second account.
        QCOMPARE(app.userKey(), QString("8"));
        // Without a controller nothing can be built.
        QVERIFY(app.screenSource().isEmpty());
        QVERIFY(app.screenProperties().isEmpty());
    }
};

// The root object's tests run under a full application object, unlike the page and preference
// tests, which use the variant without a GUI.
QTEST_MAIN(TestRootChoices)
#include "tst_root_choices.moc"
