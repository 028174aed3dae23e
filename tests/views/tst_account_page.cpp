// The account page on screen for a signed-in administrator and a plain
// user (light and dark), in English, and its password and phone dialogs.
#include "core/composer_prefs.h"
#include "core/i18n.h"
#include "support/async_wait.h"
#include "support/fakes.h"
#include "support/language.h"
#include "support/page_view.h"
#include "support/signed_in.h"
#include "support/standin.h"
#include "support/view_fixture.h"
#include "ui/account/password_dialog.h"
#include "ui/account/phone_binding.h"
#include "ui/components/qml_ui_services.h"
#include "ui/shell/orvanta_app.h"

#include <QQuickItem>
#include <QtTest>

using testsupport::await;
using testsupport::clickItem;

namespace {
// The body that themedPageHost() wraps. It reads host.controller and host.model, so those two
// names must match the keys open() passes to load().
const QByteArray kPage =
    "    AccountPage { anchors.fill: parent; controller: host.controller; app: host.model }";
}

class TestAccountPage : public QObject {
    Q_OBJECT

    testsupport::Standin standin;

    // Member order matters, because destruction runs from the bottom up. The view goes first,
    // while the controller and app its page reads still exist, and ui goes before the files and
    // urls it was built from.
    struct Screen {
        std::unique_ptr<AppController> controller;
        OrvantaApp app{nullptr};
        testsupport::FakeFileDialogs files;
        testsupport::FakeUrlOpener urls;
        std::unique_ptr<QmlUiServices> ui;
        testsupport::ViewFixture view;
    };

    // Signs in, loads the page and lets it settle. The Screen lives on the heap because the page
    // keeps a pointer to its app member and ui is given its view's engine, so it must not move
    // when returned. A failed load is not reported here; a caller sees it as a null view.root().
    std::unique_ptr<Screen> open(const QString& user, const QString& password)
    {
        auto s = std::make_unique<Screen>();
        s->controller = testsupport::signedIn(standin.apiConfig(), user, password);
        // Made on the view's engine before load(), so the services are in place when the page's
        // QML is created.
        s->ui = std::make_unique<QmlUiServices>(&s->view.engine(), nullptr, s->files, s->urls);
        s->ui->releaseDelayMs = 0;
        s->view.load(testsupport::themedPageHost(kPage),
                     {{"controller", QVariant::fromValue<QObject*>(s->controller.get())},
                      {"model", QVariant::fromValue<QObject*>(&s->app)}},
                     QSize(900, 1500));
        // Without a window there is no content item to host anything. Passing over it lets the
        // caller's check of root() run and print the load errors.
        if (s->view.window())
            s->ui->setHost(s->view.window()->contentItem());
        s->view.settle(200);
        return s;
    }

    // Both themes, with the appearance chip of the theme shown selected.
    static void shoot(Screen& s, const QString& name)
    {
        // The callback below overwrites the app's theme mode, so the mode is kept and put back.
        // Otherwise later checks would see whichever theme was shot last.
        const QString mode = s.app.themeModeName();
        testsupport::shootBothThemes(s.view, name, 150,
                                     [&s](bool dark) { s.app.setThemeByName(dark ? "dark" : "light"); });
        s.app.setThemeByName(mode);
    }

private slots:
    // One server serves the whole class. If it does not start, Qt Test runs none of the tests.
    void initTestCase() { QVERIFY2(standin.start(), qPrintable(standin.error())); }
    // Runs before each test. Later tests depend on it: plainUserWithPhone() gives lin a phone, yet
    // englishLabelsOnlyForTheListedTexts() and phoneDialog() expect lin to have none.
    void init() { standin.reset(); }
    // Runs after each test, also after a failed check, so a test that stops halfway does not pass
    // its language or theme on to the next.
    void cleanup()
    {
        L10n::set("zh");
        Theme::instance()->setDark(false);
    }

    void administrator()
    {
        auto s = open("demo", "demo1234");
        QVERIFY2(s->view.root(), qPrintable(s->view.errors()));
        const QStringList texts = s->view.visibleTexts();
        // Each entry must equal a whole visible text, not a part of one. The text itself is the
        // failure message, so a failure names what is missing.
        for (const char* t : {"演示用户", "账号：demo", "预设头像", "关联身份", "未关联第三方身份", "自定义侧栏",
                              "界面语言", "简体中文", "发送方式", "修改密码", "运行日志", "检查更新", "当前版本 2.5.2",
                              "更新日志", "外观", "跟随系统", "关于TessalyAi", "原生客户端 2.5.2", "开源许可", "退出登录"})
            QVERIFY2(texts.contains(QString::fromUtf8(t)), t);
        // The tile and its divider must be hidden together, or a line would stay behind with
        // nothing under it.
        QVERIFY(!s->view.visible("phoneTile"));
        QVERIFY(!s->view.visible("phoneDivider"));
        QCOMPARE(s->view.text("accountAvatarInitial"), QString("演"));
        // The admin preset carries no ring: "avatar-3" is not one of the table.
        QVERIFY(!s->view.find("preset_admin")->property("selected").toBool());
        // The chip's name is built from the current mode, so the check holds whichever mode the
        // app starts in.
        QVERIFY(s->view.find("themeChip_" + s->app.themeModeName())->property("checked").toBool());
        shoot(*s, "account_admin");

        // The theme chips go to the root object.
        QVERIFY(clickItem(s->view, "themeChip_dark"));
        QCOMPARE(s->app.themeModeName(), QString("dark"));
        QVERIFY(s->view.find("themeChip_dark")->property("checked").toBool());
        QVERIFY(!s->view.find("themeChip_system")->property("checked").toBool());

        // The avatar's menu, then the licence notices.
        QVERIFY(clickItem(s->view, "accountAvatar"));
        QTRY_VERIFY(s->view.visible("avatarUpload"));
        QCOMPARE(s->view.text("avatarUpload"), QString("上传头像"));
        QCOMPARE(s->view.text("avatarRemove"), QString("移除头像"));
        QVERIFY(s->view.enabled("avatarRemove"));
        shoot(*s, "account_avatar_menu");
        // The menu must be gone before the licence button is clicked, hence the wait after Escape.
        QTest::keyClick(s->view.window(), Qt::Key_Escape);
        QTRY_VERIFY(!s->view.visible("avatarUpload"));
        QVERIFY(clickItem(s->view, "licensesButton"));
        QTRY_VERIFY(s->view.visible("licensesDialog"));
        // The list of texts below is read once, without retrying, so the dialog needs time to fill
        // first.
        s->view.settle(200);
        QVERIFY(s->view.visibleTexts().contains("QCoro"));
        shoot(*s, "account_licenses");
    }

    void plainUserWithPhone()
    {
        // Must come before open(): the sign-in and the page's first data both use this user.
        standin.control("POST", "/_standin/world",
                        QJsonObject{{"users", QJsonArray{QJsonObject{{"id", 2}, {"username", "lin"},
                                                                     {"password", "lin12345"},
                                                                     {"display_name", "林小雨"}, {"role", "user"},
                                                                     {"avatar_icon", "nurse"}, {"phone", "13912345678"},
                                                                     {"sso_identities", QJsonArray{QJsonObject{{"kind", "企业微信"}}}},
                                                                     {"sso_linked", true},
                                                                     {"avatar_url", "/api/auth/me/avatar"}}}}});
        auto s = open("lin", "lin12345");
        QVERIFY2(s->view.root(), qPrintable(s->view.errors()));
        // The uploaded picture is fetched from the server's own origin, with the token.
        QTRY_VERIFY(s->view.find("accountAvatarImage")->property("ready").toBool());
        // Checked only after the picture is ready, since the initial gives way to it.
        QVERIFY(!s->view.visible("accountAvatarInitial"));
        // The array is checked for emptiness before last() is used, which needs an element.
        const QJsonArray fetched = standin.requestsTo("GET", "/api/auth/me/avatar");
        QVERIFY(!fetched.isEmpty());
        QVERIFY(fetched.last()["headers"].toObject().value("authorization").toString().startsWith("Bearer "));
        QVERIFY(s->view.visible("phoneTile"));
        // Of the 11 digits the first 3 and last 4 are kept, with four stars for the 4 between.
        QTRY_COMPARE(s->view.text("phoneTileSubtitle"), QString("139****5678"));
        QVERIFY(s->view.visibleTexts().contains("已关联：企业微信"));
        QVERIFY(s->view.visible("identityLinked"));
        // The preset keeps its ring although an uploaded picture is what the avatar shows.
        QVERIFY(s->view.find("preset_nurse")->property("selected").toBool());
        shoot(*s, "account_user");

        // The send key changes at once, on the tile and in the preference, without a request.
        ComposerPrefs::instance()->setSendWithEnter(false);
        // Starting from Ctrl + Enter makes the choice of entry 0 a real change; otherwise the
        // checks below could pass without it.
        s->view.settle(50);
        QCOMPARE(s->view.text("sendKeyTileSubtitle"), QString("Ctrl + 回车发送"));
        // Drops the requests made by signing in and loading, so the empty log below speaks for the
        // menu choice alone.
        standin.clearLog();
        QVERIFY(clickItem(s->view, "sendKeyMenu"));
        QTRY_VERIFY(s->view.visible("sendKeyMenuEntry_0"));
        QVERIFY(clickItem(s->view, "sendKeyMenuEntry_0"));
        QTRY_COMPARE(s->view.text("sendKeyTileSubtitle"), QString("回车发送"));
        QVERIFY(ComposerPrefs::instance()->sendWithEnter());
        QVERIFY(standin.requestLog().isEmpty());
        // The preference is shared by the whole process and cleanup() does not touch it, so it is
        // set back here.
        ComposerPrefs::instance()->setSendWithEnter(false);

        // Choosing a picture moves the ring.
        QVERIFY(clickItem(s->view, "preset_teacher"));
        QTRY_VERIFY(s->view.find("preset_teacher")->property("selected").toBool());
        // At most one preset has the ring: once teacher has it, nurse must already have lost it.
        QVERIFY(!s->view.find("preset_nurse")->property("selected").toBool());
    }

    void englishLabelsOnlyForTheListedTexts()
    {
        // Set before open() so the page is built in English, and named so that it lasts until the
        // test ends.
        testsupport::StartLanguage english;
        auto s = open("lin", "lin12345");
        s->app.setThemeByName("light");
        // Also the signal that the profile has arrived, before the texts are read once below.
        QTRY_COMPARE(s->view.text("phoneTileSubtitle"), QString("Not bound"));
        QStringList texts = s->view.visibleTexts();
        for (const char* t : {"Preset avatars", "Linked identities", "Customize sidebar", "Language",
                              "Change password", "Phone binding", "Logs", "Check for updates",
                              "Current version 2.5.2", "Changelog", "System", "Light", "Dark", "Sign out", "Edit"})
            QVERIFY2(texts.contains(QString::fromUtf8(t)), t);
        // Shown as written, also where the table has the text.
        const QStringList asWritten{"账号：lin", "外观", "关于TessalyAi", "简体中文", "原生客户端 2.5.2", "开源许可",
                                     "把脑海里的想法，变成手边的成果。"};
        for (const QString& t : asWritten)
            QVERIFY2(texts.contains(t), qPrintable(t));
        // The same list serves as the exceptions here, so a new Chinese text on the page fails
        // until it is translated or listed above.
        QVERIFY2(s->view.untranslatedTexts(asWritten).isEmpty(), qPrintable(s->view.untranslatedTexts(asWritten).join(" | ")));
        s->view.screenshot("account_english");

        // The phone dialog translates its title, field labels and buttons, not its note.
        QVERIFY(clickItem(s->view, "phoneTile"));
        QTRY_VERIFY(s->view.find("phoneDialog"));
        s->view.settle(200);
        // Read again, because the earlier list was taken before the dialog opened.
        texts = s->view.visibleTexts();
        // The last two entries, the send-code label and the note, are expected in Chinese even
        // though the language is English.
        for (const char* t : {"Phone binding", "Phone", "Code", "Cancel", "Bind", "获取验证码", "绑定后可用手机号验证码登录"})
            QVERIFY2(texts.contains(QString::fromUtf8(t)), t);
        s->view.screenshot("account_phone_dialog_english");
    }

    void passwordDialog()
    {
        auto s = open("demo", "demo1234");
        QVERIFY(clickItem(s->view, "passwordTile"));
        QTRY_VERIFY(s->view.find("passwordDialog"));
        QObject* dialog = s->view.find("passwordDialog");
        // value() gives null when the property holds another type, so the check below also covers
        // the model's type.
        auto* model = dialog->property("model").value<PasswordDialogModel*>();
        QVERIFY(model);
        QCOMPARE(s->view.text("passwordSave"), QString("修改密码"));
        for (const char* field : {"oldPasswordInput", "newPasswordInput", "repeatPasswordInput"})
            QCOMPARE(s->view.find(field)->property("echoMode").toInt(), 2 /* TextInput.Password */);
        // The new password and its repeat agree, which leaves the old password as the only thing
        // wrong and brings up the message expected below.
        s->view.find("oldPasswordInput")->setProperty("text", "wrong-old");
        s->view.find("newPasswordInput")->setProperty("text", "abcdefgh");
        s->view.find("repeatPasswordInput")->setProperty("text", "abcdefgh");
        QVERIFY(clickItem(s->view, "passwordSave"));
        QTRY_VERIFY(s->view.visible("passwordError"));
        QTRY_COMPARE(s->view.text("passwordErrorText"), QString("原密码不正确。"));
        // After a refusal both buttons must work again, so the user can correct the entry or
        // leave.
        QVERIFY(s->view.enabled("passwordSave"));
        QVERIFY(s->view.enabled("passwordCancel"));
        shoot(*s, "account_password_dialog");
    }

    void phoneDialog()
    {
        auto s = open("lin", "lin12345");
        QTRY_COMPARE(s->view.text("phoneTileSubtitle"), QString("未绑定"));
        QVERIFY(clickItem(s->view, "phoneTile"));
        QTRY_VERIFY(s->view.find("phoneDialog"));
        auto* model = s->view.find("phoneDialog")->property("model").value<PhoneBindingDialogModel*>();
        QVERIFY(model);
        QCOMPARE(s->view.text("phoneSendCode"), QString("获取验证码"));
        // The model is filled directly, while the buttons are really clicked, so their wiring to
        // the model is what gets tested.
        model->setPhone("13800005555");
        QVERIFY(clickItem(s->view, "phoneSendCode"));
        // Only the ending is compared, because the seconds in front of it count down.
        QTRY_VERIFY(s->view.text("phoneSendCode").endsWith("s 后重发"));
        // Five digits, one short of the six required, so binding stops with the message below.
        model->setCode("12345");
        QVERIFY(clickItem(s->view, "phoneBind"));
        QTRY_COMPARE(s->view.text("phoneErrorText"), QString("请输入 6 位验证码"));
        shoot(*s, "account_phone_dialog");

        // The strip closes; a good code binds and the tile shows the new number.
        QVERIFY(clickItem(s->view, "phoneErrorClose"));
        // Checked without waiting: the strip must be gone as soon as the click is handled.
        QVERIFY(!s->view.visible("phoneError"));
        model->setCode("123456");
        QVERIFY(clickItem(s->view, "phoneBind"));
        // The number set before the failed attempt is still used: only the code was entered again.
        QTRY_COMPARE(s->view.text("phoneTileSubtitle"), QString("138****5555"));
    }
};

// Supplies main() and the application object. The moc output is included after it because the
// Q_OBJECT class is declared in this source file, not in a header.
QTEST_MAIN(TestAccountPage)
#include "tst_account_page.moc"
