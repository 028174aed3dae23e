// The sign-in and connection screens against their models over fake
// backends: what a person sees at 1000 and 999 px, in both themes, in
// English, in the phone form and with a connection error.
#include "core/i18n.h"
#include "core/tech_theme.h"
#include "support/fake_sign_in.h"
#include "support/language.h"
#include "support/fakes.h"
#include "support/view_fixture.h"
#include "ui/shell/connection_screen.h"
#include "ui/shell/login.h"
#include "ui/components/qml_ui_services.h"

#include <QQuickItem>
#include <QtTest>

#include <memory>

using testsupport::FakeClock;
using testsupport::FakeConnectionBackend;
using testsupport::FakeSignInBackend;

namespace {

// The page is the root object here, so the "model" value given to load goes straight to it.
const QByteArray kLoginQml = "import QtQuick\nimport TessalyAi\nLoginPage {}\n";
// The root declares the model as required, so creating it without a "model" value fails. The inner
// binding says root.model because a bare model there would mean the page's own property and bind
// it to itself.
const QByteArray kConnectionQml =
    "import QtQuick\nimport TessalyAi\n"
    "TechBackdrop {\n"
    "  id: root\n"
    "  required property ConnectionModel model\n"
    "  ConnectionPage { anchors.fill: parent; model: root.model }\n"
    "}\n";

// Every sign-in screen has this height, so width is the only size that differs between those
// tests.
constexpr int kHeight = 760;

// Members are built from top to bottom and destroyed in reverse. The fakes therefore exist before
// the model takes them and are still there when it is destroyed, so keep them above it.
struct LoginScreen {
    FakeSignInBackend backend;
    FakeClock clock;
    testsupport::FakeFileDialogs files;
    testsupport::FakeUrlOpener urls;
    std::unique_ptr<QmlUiServices> ui;
    std::unique_ptr<LoginModel> model;
    // Last, so the view goes before the model it binds to.
    testsupport::ViewFixture view;

    // The provider and the configured flag go into the fake backend before the model is built, so
    // the model finds them there from its first read. Setting them after construction would test a
    // change, not a starting state.
    explicit LoginScreen(int width, QString provider = QString(), bool configured = true)
    {
        backend.captchaProvider = provider;
        backend.configured = configured;
        // The view is already constructed when this body runs, so its engine can be used before
        // anything is loaded. There is no window yet, hence the null host, which is filled in once
        // load succeeds.
        ui = std::make_unique<QmlUiServices>(&view.engine(), nullptr, files, urls);
        ui->releaseDelayMs = 10;
        model = std::make_unique<LoginModel>(backend, clock, ui.get());
        // The QML side gets a plain pointer and the unique_ptr keeps ownership. The host is set
        // only when load returned a root, since the window's content item is needed for it.
        if (view.load(kLoginQml, {{"model", QVariant::fromValue<QObject*>(model.get())}},
                      QSize(width, kHeight)))
            ui->setHost(view.window()->contentItem());
        view.settle();
    }
    // A constructor cannot end the test that called it, so a failed load is left as a state to ask
    // about. Each test checks this first and prints the view's errors.
    bool loaded() const { return view.root() != nullptr; }

    // Gives the item's middle in window coordinates: an item at 100,40 sized 80 by 30 gives
    // 140,55. A missing item gives 0,0, which is a real position, so callers must check that the
    // item exists.
    QPoint centreOf(const QString& objectName)
    {
        QQuickItem* item = view.item(objectName);
        if (!item)
            return {};
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    void click(const QString& objectName)
    {
        // On failure this macro returns from click only. The test is marked as failed, but the
        // calling function carries on with its next line.
        QVERIFY2(view.item(objectName), qPrintable(objectName));
        QTest::mouseClick(view.window(), Qt::LeftButton, {}, centreOf(objectName));
        // Lets bindings and layout catch up, so the caller's next check sees the result of the
        // click.
        view.settle();
    }
    void shot(const QString& name)
    {
        // Parks the pointer two pixels inside the bottom right corner, 998,758 in a 1000 wide
        // window, so that hover on the control last clicked stays out of the picture.
        QTest::mouseMove(view.window(), QPoint(view.window()->width() - 2, view.window()->height() - 2));
        view.settle(150);
        view.screenshot(name);
    }
};

// Types plain ASCII text into the focused field.
void typeText(QWindow* window, const char* text)
{
    // The keys go to the window, which passes them to the item with focus, so the caller has to
    // click the wanted field first.
    for (const char* c = text; *c; ++c)
        QTest::keyClick(window, *c);
}

void useTheme(bool dark)
{
    // The theme is one object shared by the whole process, so a change outlives the screen it was
    // made for. Tests set it before building their screen.
    Theme::instance()->setDark(dark);
}

}  // namespace

// Each test builds its own screens and fakes, so recorded calls start empty. Theme and language
// are the state shared between tests, and cleanup puts those back.
class TestLoginScreens : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this after every test function and every data row, also after a failed check, so
    // a test that stops halfway in the dark theme or in English does not affect the next one.
    void cleanup()
    {
        useTheme(false);
        L10n::instance()->setLanguage("zh");
    }

    // 999 and 1000 sit on either side of the layout switch, so an off-by-one in the limit fails a
    // row. The name column is the screenshot's name.
    void wideAndNarrow_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("name");
        QTest::newRow("1000 light") << 1000 << false << "login_1000_light";
        QTest::newRow("999 light") << 999 << false << "login_999_light";
        QTest::newRow("1000 dark") << 1000 << true << "login_1000_dark";
        QTest::newRow("999 dark") << 999 << true << "login_999_dark";
        QTest::newRow("1440 light") << 1440 << false << "login_1440_light";
    }
    void wideAndNarrow()
    {
        QFETCH(int, width);
        QFETCH(bool, dark);
        QFETCH(QString, name);
        useTheme(dark);
        LoginScreen s(width);
        QVERIFY2(s.loaded(), qPrintable(s.view.errors()));
        auto& view = s.view;
        // The limit is inclusive: 1000 is wide and 999 is not. The model and the page are both
        // held to it, so changing it in one place only fails here.
        const bool wide = width >= 1000;
        QCOMPARE(s.model->wide(), wide);
        QCOMPARE(view.visible("loginHero"), wide);
        QCOMPARE(view.visible("formBrand"), !wide);

        const QStringList texts = view.visibleTexts();
        // Contains on a list compares whole strings, so this tagline with its line break is not
        // confused with the one-line form checked below.
        QCOMPARE(texts.contains("灵感一响，\nTessaly登场。"), wide);
        QCOMPARE(texts.contains("把脑海里的想法，变成手边的成果。"), wide);
        QCOMPARE(texts.contains("你的助手 · 你的灵感工作空间"), wide);
        // The brand's tagline only heads the form standing alone.
        QCOMPARE(texts.contains("灵感一响，Tessaly登场。"), !wide);
        for (const char* shown : {"欢迎回来", "登录，继续你的下一个灵感。", "账号", "密码", "在这台设备上保持登录",
                                  "登录工作台", "忘记密码？", "手机号验证码登录", "账号由平台管理员开通",
                                  "TessalyAi · 2.5.2"})
            QVERIFY2(texts.contains(QString::fromUtf8(shown)), shown);
        QVERIFY(!texts.contains("拖动滑块验证"));
        QVERIFY(!view.visible("loginError"));
        QVERIFY(!view.visible("localError"));
        QVERIFY(view.enabled("submit"));
        QVERIFY(view.item("keepSignedIn")->property("checked").toBool());

        // The form is centred in its half and at most 390 wide.
        QQuickItem* form = view.item("loginForm");
        QVERIFY(form->width() <= 390.0);
        // When wide, the form's area is the right half: at 1000 left is 500 and the expected
        // centre 750. At 999 the area is the full width and the centre 499.5. Two pixels of slack
        // allow for rounding.
        const qreal left = wide ? width / 2.0 : 0.0;
        const qreal centre = form->mapToScene(QPointF(form->width() / 2, 0)).x();
        QVERIFY2(qAbs(centre - (left + (width - left) / 2.0)) < 2.0, qPrintable(QString::number(centre)));
        s.shot(name);
    }

    void typingAndValidation()
    {
        // The steps below share one screen and build on each other: empty submit, typing, a held
        // sign-in, then its failure. Moving a step changes what the later ones start from.
        LoginScreen s(1000);
        QVERIFY2(s.loaded(), qPrintable(s.view.errors()));
        auto& view = s.view;
        // Submitting empty fields shows both validation texts under them.
        s.click("submit");
        QCOMPARE(view.text("accountErrorText"), QString("请输入账号"));
        QVERIFY(view.visible("accountErrorText"));
        QVERIFY(view.visible("passwordErrorText"));
        // The empty fields are caught before the backend is asked, so no login attempt is
        // recorded.
        QVERIFY(s.backend.logins.isEmpty());
        s.shot("login_validation");

        // What is typed reaches the model; Enter in the password field signs in.
        s.click("accountInput");
        typeText(view.window(), "ada");
        QCOMPARE(s.model->account(), QString("ada"));
        // Typing alone takes the account message away; no second submit is needed.
        QVERIFY(!view.visible("accountErrorText"));
        s.click("passwordInput");
        typeText(view.window(), "s3cret");
        QCOMPARE(s.model->password(), QString("s3cret"));
        // Obscured until the eye button is pressed.
        QCOMPARE(view.item("passwordInput")->property("echoMode").toInt(), 2);
        s.click("passwordToggle");
        // The numbers are TextInput's echo modes: 2 is Password and 0 is Normal.
        QCOMPARE(view.item("passwordInput")->property("echoMode").toInt(), 0);
        QCOMPARE(view.item("passwordToggle")->property("tip").toString(), QString("隐藏密码"));
        s.click("keepSignedIn");
        QVERIFY(!s.model->keepSignedIn());
        // The fake keeps the login open until release is called, which holds the busy state still
        // for the checks below. It must be set before Enter is pressed.
        s.backend.holdLogin = true;
        // The clicks on the eye button and the check box may have moved the focus, so the field is
        // clicked again before Enter.
        s.click("passwordInput");
        QTest::keyClick(view.window(), Qt::Key_Return);
        QCOMPARE(s.backend.logins.size(), 1);
        QCOMPARE(s.backend.logins[0].account, QString("ada"));
        QCOMPARE(s.backend.logins[0].remember, false);

        // Busy: a ring in place of the label, and the controls are off.
        view.settle();
        QVERIFY(view.visible("submitProgress"));
        QVERIFY(!view.enabled("submit"));
        QVERIFY(!view.enabled("keepSignedIn"));
        QVERIFY(!view.enabled("forgotPassword"));
        QVERIFY(!view.enabled("modeToggle"));
        QVERIFY(!view.visibleTexts().contains("登录工作台"));
        s.shot("login_busy");

        // The controller's error shows at the top and closes through it.
        s.backend.loginError = QStringLiteral("用户名或密码不正确。");
        // The error text has to be in place before this call, because releasing is what lets the
        // held login finish with it.
        s.backend.release();
        QTRY_VERIFY(!s.model->busy());
        view.settle();
        QVERIFY(view.visible("loginError"));
        QCOMPARE(view.text("loginErrorText"), QString("用户名或密码不正确。"));
        QVERIFY(view.enabled("submit"));
        s.shot("login_error");
        s.click("loginErrorClose");
        // Closing is passed on to the backend, not just hidden in the page, so the call is counted
        // as well as the bar's absence.
        QCOMPARE(s.backend.clearErrorCalls, 1);
        QVERIFY(!view.visible("loginError"));
    }

    void sliderCheck()
    {
        for (bool dark : {false, true}) {
            useTheme(dark);
            LoginScreen s(999, QStringLiteral("slider"));
            QVERIFY2(s.loaded(), qPrintable(s.view.errors()));
            auto& view = s.view;
            QVERIFY(view.visible("sliderRow"));
            QCOMPARE(view.text("sliderLabel"), QString("拖动滑块验证"));
            s.click("submit");
            QCOMPARE(view.text("localErrorText"), QString("请先拖动滑块完成安全验证"));
            // The account is empty too, yet only the slider message shows: the slider is checked
            // before the fields.
            QVERIFY(!view.visible("accountErrorText"));
            s.shot(dark ? "login_slider_dark" : "login_slider_light");

            // Pressing at the slider's far end passes the check.
            QQuickItem* slider = view.item("captcha-slider");
            // Four pixels in from the right edge keeps the point inside the item: a slider 300
            // wide is pressed at 296.
            const QPoint end = slider->mapToScene(QPointF(slider->width() - 4, slider->height() / 2)).toPoint();
            QTest::mouseClick(view.window(), Qt::LeftButton, {}, end);
            view.settle();
            QVERIFY(s.model->sliderVerified());
            QCOMPARE(view.text("sliderLabel"), QString("已验证"));
            // Passing the check clears the earlier message without another submit.
            QVERIFY(!view.visible("localError"));
            s.shot(dark ? "login_slider_verified_dark" : "login_slider_verified_light");
        }
    }

    void phoneForm()
    {
        for (bool dark : {false, true}) {
            useTheme(dark);
            // One pass is wide and light, the other narrow and dark, so two passes cover both
            // layouts and both themes.
            LoginScreen s(dark ? 999 : 1000);
            QVERIFY2(s.loaded(), qPrintable(s.view.errors()));
            auto& view = s.view;
            s.click("modeToggle");
            QVERIFY(s.model->phoneMode());
            QVERIFY(view.visible("phone"));
            QVERIFY(!view.visible("account"));
            QCOMPARE(view.text("modeToggle"), QString("使用账号密码登录"));
            QCOMPARE(view.text("sendCode"), QString("获取验证码"));
            QVERIFY(view.enabled("sendCode"));
            QCOMPARE(view.text("phoneNote"), QString("未注册的手机号验证成功后将自动创建账号并登录。"));

            s.click("phoneInput");
            typeText(view.window(), "13800000000");
            s.click("sendCode");
            // Comparing the whole list also proves that just one code was requested.
            QCOMPARE(s.backend.codeRequests, QStringList{"13800000000"});
            QCOMPARE(view.text("sendCode"), QString("60s 后重发"));
            // The fake clock moves only when told, and refresh makes the model read it again. Of
            // 60 seconds 17.4 are gone, leaving 42.6, which is shown rounded up as 43.
            s.clock.advanceMs(17'400);
            s.model->refresh();
            view.settle();
            QCOMPARE(view.text("sendCode"), QString("43s 后重发"));
            // Shown as written, not in capitals.
            QCOMPARE(view.item("sendCode")->property("font").value<QFont>().capitalization(), QFont::MixedCase);
            s.click("sendCode");
            // The clock has not moved since the label was read, so the message must name the same
            // 43 seconds.
            QCOMPARE(view.text("localErrorText"), QString("请 43 秒后再获取验证码"));
            s.click("codeInput");
            typeText(view.window(), "246810");
            s.shot(dark ? "login_phone_999_dark" : "login_phone_1000_light");

            s.click("submit");
            QCOMPARE(s.backend.phoneLogins.size(), 1);
            QCOMPARE(s.backend.phoneLogins[0].code, QString("246810"));
            // The test never enters this id, so the login has to carry the challenge along with
            // the typed code.
            QCOMPARE(s.backend.phoneLogins[0].challengeId, QString("challenge-1"));
        }
    }

    void phoneNotConfigured()
    {
        LoginScreen s(999, QString(), false);
        QVERIFY2(s.loaded(), qPrintable(s.view.errors()));
        auto& view = s.view;
        s.click("modeToggle");
        QCOMPARE(view.text("phoneNote"), QString("当前服务未配置短信登录，请联系平台管理员。"));
        QCOMPARE(view.item("phoneNote")->property("color").value<QColor>(), Theme::instance()->error());
        QVERIFY(!view.enabled("sendCode"));
        // Phone and code are both empty here, but the message is about the missing configuration,
        // so that check comes before those on the fields.
        s.click("submit");
        QCOMPARE(view.text("localErrorText"), QString("手机号登录未配置，请联系平台管理员。"));
        s.shot("login_phone_unconfigured");
    }

    void english_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("dark");
        QTest::newRow("1000") << 1000 << false;
        QTest::newRow("999 dark") << 999 << true;
    }
    void english()
    {
        QFETCH(int, width);
        QFETCH(bool, dark);
        useTheme(dark);
        // Declared before the screen, so the texts are in English from the first load and the
        // screen is destroyed before this object.
        testsupport::StartLanguage english;
        LoginScreen s(width, QStringLiteral("slider"));
        QVERIFY2(s.loaded(), qPrintable(s.view.errors()));
        auto& view = s.view;
        const QStringList texts = view.visibleTexts();
        for (const char* shown : {"Welcome back", "Sign in to continue your next idea.", "Account", "Password",
                                  "Keep me signed in on this device", "Sign in", "Forgot password?",
                                  "Sign in with SMS code", "Accounts are provisioned by your administrator",
                                  "Drag the slider to verify"})
            QVERIFY2(texts.contains(QString::fromUtf8(shown)), shown);
        if (width >= 1000) {
            QVERIFY(texts.contains("An idea sparks.\nTessaly takes the stage."));
            QVERIFY(texts.contains("Turn ideas in your head into results at hand."));
            QVERIFY(texts.contains("Your assistant · your idea workspace"));
        } else {
            // The brand's tagline has no English entry of its own.
            QVERIFY(texts.contains("灵感一响，Tessaly登场。"));
        }
        // Gives login_1000_en for the first row and login_999_en_dark for the second.
        s.shot(QStringLiteral("login_%1_en%2").arg(width).arg(dark ? "_dark" : ""));
        s.click("modeToggle");
        QCOMPARE(view.text("modeToggle"), QString("Use password instead"));
        QVERIFY(view.visibleTexts().contains("Phone"));
        QVERIFY(view.visibleTexts().contains("Code"));
        // Looks for leftovers in the phone form, which the text list above does not cover. On
        // failure the texts found are printed.
        QVERIFY2(view.untranslatedTexts().isEmpty(), qPrintable(view.untranslatedTexts().join(" | ")));

        // The form's own checks, in English too.
        LoginScreen plain(width);
        QVERIFY2(plain.loaded(), qPrintable(plain.view.errors()));
        // This screen has no slider, because the slider's message would come first and the account
        // message would not show.
        plain.click("submit");
        QVERIFY(plain.view.visible("accountErrorText"));
        QCOMPARE(plain.view.text("accountErrorText"), QString("Enter your account"));
        QVERIFY2(plain.view.untranslatedTexts().isEmpty(), qPrintable(plain.view.untranslatedTexts().join(" | ")));
    }

    void forgotPassword()
    {
        for (bool english : {false, true}) {
            testsupport::StartLanguage chosen(english ? "en" : "zh");
            LoginScreen s(1000);
            QVERIFY2(s.loaded(), qPrintable(s.view.errors()));
            auto& view = s.view;
            s.click("forgotPassword");
            // The dialog exists before it has finished opening, so both are waited for. The null
            // test comes first because the property cannot be read without a dialog.
            QTRY_VERIFY(s.ui->currentDialog() && s.ui->currentDialog()->property("opened").toBool());
            view.settle(250);
            QCOMPARE(view.text("dialogTitle"), english ? QString("Forgot password") : QString("忘记密码"));
            QCOMPARE(view.text("forgotPasswordOk"), english ? QString("Got it") : QString("知道了"));
            if (!english)
                QCOMPARE(view.text("forgotPasswordMessage"),
                         QString("当前版本不支持自助找回密码。请联系平台管理员在服务器上重置账号密码，重置后使用新密码重新登录。"));
            s.shot(english ? "login_forgot_password_en" : "login_forgot_password");
            s.click("forgotPasswordOk");
            // Closing takes time as well, so this waits until the dialog is gone before the pass
            // ends and its screen is destroyed.
            QTRY_VERIFY(!s.ui->currentDialog());
            QVERIFY(s.backend.logins.isEmpty());
        }
    }

    void connectionScreen()
    {
        for (bool dark : {false, true}) {
            useTheme(dark);
            // Backend, model and view are declared in this order so that the view is destroyed
            // first, then the model it binds to, then the backend.
            FakeConnectionBackend backend;
            ConnectionModel model(backend);
            testsupport::ViewFixture view;
            QVERIFY2(view.load(kConnectionQml, {{"model", QVariant::fromValue<QObject*>(&model)}},
                               QSize(1100, 720)),
                     qPrintable(view.errors()));
            QVERIFY(view.visible("connectionProgress"));
            QVERIFY(view.visibleTexts().contains("正在连接你的工作空间…"));
            QVERIFY(view.visibleTexts().contains("灵感一响，Tessaly登场。"));
            QVERIFY(!view.visible("reconnect"));
            view.settle(100);
            view.screenshot(dark ? "connection_connecting_dark" : "connection_connecting_light");

            backend.errorText = QStringLiteral("连接暂时未完成，请检查网络后重试。");
            // The fake's error text is a plain field, and assigning it tells nobody. The screen
            // leaves the connecting state only once this signal is sent.
            emit backend.changed();
            view.settle();
            QVERIFY(!view.visible("connectionProgress"));
            QCOMPARE(view.text("connectionError"), backend.errorText);
            QCOMPARE(view.text("reconnect"), QString("重新连接"));
            QCOMPARE(view.text("switchAccount"), QString("切换账号"));
            QVERIFY(view.enabled("reconnect"));
            QTest::mouseMove(view.window(), QPoint(2, 2));
            view.settle(100);
            view.screenshot(dark ? "connection_error_dark" : "connection_error_light");

            // Pressing "重新连接" brings the ring back at once.
            backend.holdReconnect = true;
            QQuickItem* button = view.item("reconnect");
            QTest::mouseClick(view.window(), Qt::LeftButton, {},
                              button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
            // The reconnect is held open in the fake, so the screen stays in its connecting state
            // while the ring and the hidden buttons are checked.
            view.settle();
            QCOMPARE(backend.reconnects, 1);
            QVERIFY(!view.visible("reconnect"));
            QVERIFY(!view.visible("switchAccount"));
            QVERIFY(view.visible("connectionProgress"));
            backend.reconnectError = QStringLiteral("服务器暂时无法访问");
            // Ends the held attempt with the error set just above. The buttons come back and the
            // new text replaces the first one.
            backend.release();
            QTRY_VERIFY(view.visible("reconnect"));
            QCOMPARE(view.text("connectionError"), QString("服务器暂时无法访问"));
            QQuickItem* other = view.item("switchAccount");
            QTest::mouseClick(view.window(), Qt::LeftButton, {},
                              other->mapToScene(QPointF(other->width() / 2, other->height() / 2)).toPoint());
            // Checked without settling, so the press must reach the backend while the click itself
            // is being handled.
            QCOMPARE(backend.logouts, 1);
        }
        testsupport::StartLanguage english;
        FakeConnectionBackend backend;
        // Set before the model exists, so the screen opens in its error state and no changed
        // signal is needed.
        backend.errorText = QStringLiteral("连接暂时未完成，请检查网络后重试。");
        ConnectionModel model(backend);
        testsupport::ViewFixture view;
        QVERIFY2(view.load(kConnectionQml, {{"model", QVariant::fromValue<QObject*>(&model)}}, QSize(999, 720)),
                 qPrintable(view.errors()));
        QCOMPARE(view.text("reconnect"), QString("Reconnect"));
        QCOMPARE(view.text("switchAccount"), QString("Switch account"));
        // The error text is shown as the session holds it.
        QCOMPARE(view.text("connectionError"), backend.errorText);
        // The loop above ended on its dark pass and nothing has reset the theme since, so this
        // picture is dark.
        view.screenshot("connection_error_en");
    }
};

// The class is declared in this .cpp and uses Q_OBJECT, so its generated moc code has to be
// included after the class.
QTEST_MAIN(TestLoginScreens)
#include "tst_login_screens.moc"
