// The account page against the stand-in: what the page reads from the
// signed-in user, the profile actions with their requests and snack bars,
// sign-out, the password dialog's checks and refusals, phone binding with
// an injected clock, and the avatar fetch with and without the token across
// two origins (two stand-ins on two loopback ports).
#include "support/async_wait.h"
#include "support/fake_ui_services.h"
#include "support/fakes.h"
#include "support/signed_in.h"
#include "support/standin.h"
#include "ui/account/account_avatar.h"
#include "ui/account/account_page.h"
#include "ui/account/password_dialog.h"
#include "ui/account/phone_binding.h"

#include <QNetworkAccessManager>
#include <QtTest>

using testsupport::await;

namespace {

const QString kPng = QStringLiteral(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==");

// The JSON body of the newest matching request. With no such request it gives an empty object, so
// a comparison fails as a plain mismatch instead of calling last() on an empty array.
QJsonObject lastBody(testsupport::Standin& standin, const QString& method, const QString& path)
{
    const QJsonArray log = standin.requestsTo(method, path);
    return log.isEmpty() ? QJsonObject() : log.last().toObject().value("json").toObject();
}

}  // namespace

class TestAccount : public QObject {
    Q_OBJECT

    testsupport::Standin standin;
    testsupport::Standin other;   // a second origin

    // The page is given plain pointers to the other two members, so the order matters: members are
    // destroyed from last to first, and the page goes before the services and the controller it
    // points to.
    struct Session {
        std::unique_ptr<AppController> controller;
        testsupport::FakeUiServices ui;
        AccountPageModel page;
    };

    // Signs in over the real API and wires a page to the result. The session is on the heap so
    // that the addresses handed to the page stay valid when the pointer is returned.
    std::unique_ptr<Session> signIn(const QString& user, const QString& password)
    {
        auto s = std::make_unique<Session>();
        s->controller = testsupport::signedIn(standin.apiConfig(), user, password);
        s->page.setServices(&s->ui);
        s->page.setController(s->controller.get());
        // Cleared last, so the requests of the sign-in itself do not count. Tests rely on this
        // when they expect an exact number, such as the single GET /api/auth/me after a nickname
        // change.
        standin.clearLog();
        return s;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(standin.start(), qPrintable(standin.error()));
        QVERIFY2(other.start(), qPrintable(other.error()));
    }
    // Qt Test calls this before each test function and also before each data row. The password
    // rows need it: the row with 8 characters changes the password of demo, and the next row signs
    // in with demo1234 again.
    void init()
    {
        standin.reset();
        other.reset();
    }

    void readsTheSignedInUser()
    {
        auto admin = signIn("demo", "demo1234");
        QVERIFY(admin->controller->signedIn());
        QCOMPARE(admin->page.title(), QString("演示用户"));
        QCOMPARE(admin->page.accountLine(), QString("账号：demo"));
        QVERIFY(!admin->page.showPhone());

        // An empty display name shows the user name; a non-admin sees the phone tile.
        standin.control("POST", "/_standin/world",
                        QJsonObject{{"users", QJsonArray{QJsonObject{{"id", 2}, {"username", "lin"},
                                                                     {"password", "lin12345"}, {"display_name", ""},
                                                                     {"role", "user"}, {"avatar_icon", "nurse"},
                                                                     {"sso_identities", QJsonArray{QJsonObject{{"kind", "wecom"}}, QJsonObject{{"kind", "github"}}}},
                                                                     {"sso_linked", true}}}}});
        // Signed in after the world was changed, so this session's user comes from the new record.
        // The administrator's session above has its own controller and plays no part in these
        // checks.
        auto user = signIn("lin", "lin12345");
        QCOMPARE(user->page.title(), QString("lin"));
        QCOMPARE(user->page.initial(), QString("l"));
        QVERIFY(user->page.showPhone());
        QCOMPARE(user->page.identities(), QString("已关联：wecom、github"));
        QVERIFY(user->page.ssoLinked());
        // The ring is on the fifth picture only.
        QStringList selected;
        // Collects the ids of the selected rows rather than stopping at the first, so a second
        // ring would show up as a second entry in the comparison.
        for (const QVariant& row : user->page.presetRows())
            if (row.toMap().value("selected").toBool())
                selected << row.toMap().value("id").toString();
        QCOMPARE(selected, QStringList{"nurse"});
        QCOMPARE(user->page.presetRows().at(4).toMap().value("id").toString(), QString("nurse"));
    }

    void nicknameIsSentTrimmedAndRefreshes()
    {
        auto s = signIn("demo", "demo1234");
        // Three spaces are an answer, not a cancellation. They are trimmed to an empty name, which
        // is still sent, and the title then falls back to the user name, demo.
        s->ui.textAnswers.push_back(QString("   "));
        await(s->page.editNicknameTask());
        QCOMPARE(s->ui.prompts.size(), 1);
        QCOMPARE(s->ui.prompts[0].title, QString("修改昵称"));
        QCOMPARE(s->ui.prompts[0].label, QString("昵称"));
        QCOMPARE(s->ui.prompts[0].initial, QString("演示用户"));
        QCOMPARE(lastBody(standin, "PATCH", "/api/auth/me"), (QJsonObject{{"display_name", ""}}));
        // The log was emptied after the sign-in, so this one GET is the refresh that follows the
        // update.
        QCOMPARE(standin.requestsTo("GET", "/api/auth/me").size(), 1);
        QCOMPARE(s->ui.snackTexts(), QStringList{"昵称已更新"});
        QCOMPARE(s->page.title(), QString("demo"));

        // Cancelling sends nothing.
        standin.clearLog();
        // The one queued answer has been used, and the fake treats an empty queue as a cancelled
        // prompt.
        await(s->page.editNicknameTask());
        QVERIFY(standin.requestsTo("PATCH", "/api/auth/me").isEmpty());
    }

    void avatarActions()
    {
        auto s = signIn("demo", "demo1234");
        await(s->page.setAvatarIcon("nurse", "头像已更新"));
        QCOMPARE(lastBody(standin, "PATCH", "/api/auth/me"), (QJsonObject{{"avatar_icon", "nurse"}}));
        QCOMPARE(s->controller->user()->avatarIcon, QString("nurse"));
        // resetAvatar() gives no task to await, so the next line polls until the second snack bar
        // is there. Only then is the last PATCH body sure to be the reset's.
        s->page.resetAvatar();
        QTRY_COMPARE(s->ui.snackTexts(), (QStringList{"头像已更新", "已恢复默认头像"}));
        QCOMPARE(lastBody(standin, "PATCH", "/api/auth/me"), (QJsonObject{{"avatar_icon", ""}}));

        // Upload: a cancelled file dialog sends nothing and shows nothing.
        s->ui.snacks.clear();
        // No open answer is queued yet, which stands for the cancelled dialog.
        await(s->page.uploadAvatarTask());
        QVERIFY(standin.requestsTo("POST", "/api/auth/me/avatar").isEmpty());
        QVERIFY(s->ui.snacks.isEmpty());
        QTemporaryDir dir;
        const QString file = dir.filePath("me.jpg");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromBase64(kPng.toLatin1()));
        // Closed before the upload so that the written bytes are flushed to disk when the page
        // reads the file.
        f.close();
        s->ui.files.openAnswers.push_back(platform::PickedFile{file, "me.jpg"});
        await(s->page.uploadAvatarTask());
        const QJsonArray parts = standin.requestsTo("POST", "/api/auth/me/avatar").last().toObject().value("parts").toArray();
        QCOMPARE(parts.size(), 1);
        QCOMPARE(parts[0].toObject().value("name").toString(), QString("file"));
        // The picked file is called me.jpg, yet the part goes out as avatar.png: the name sent
        // does not come from the user's file name.
        QCOMPARE(parts[0].toObject().value("filename").toString(), QString("avatar.png"));
        QVERIFY(s->controller->user()->avatarUrl.startsWith("/api/auth/me/avatar"));
        // The user record holds a path on the server, and the page puts the server's base URL in
        // front of it. Both checks compare only the beginning, which leaves room for something
        // after the path.
        QVERIFY(s->page.avatarAddress().startsWith(standin.baseUrl() + "/api/auth/me/avatar"));
        QCOMPARE(s->ui.snackTexts(), QStringList{"头像已更新"});

        await(s->page.removeAvatarTask());
        QCOMPARE(standin.requestsTo("DELETE", "/api/auth/me/avatar").size(), 1);
        QCOMPARE(s->page.avatarAddress(), QString());
        QCOMPARE(s->ui.snackTexts().last(), QString("头像已移除"));
    }

    void languageChangeThenRefresh()
    {
        auto s = signIn("demo", "demo1234");
        await(s->page.chooseLanguageTask("en"));
        // The whole log is read because the order between two methods matters here, and
        // requestsTo() returns one method at a time. The check on the index being at least 0 is
        // needed too: a missing PATCH gives -1, which would pass as earlier than the GET.
        const QJsonArray log = standin.requestLog();
        QStringList order;
        for (const QJsonValue& e : log)
            if (e["path"].toString() == "/api/auth/me")
                order << e["method"].toString() + " " + e["path"].toString();
        // The update first, then the refreshed identity.
        QVERIFY2(order.indexOf("PATCH /api/auth/me") >= 0
                     && order.indexOf("PATCH /api/auth/me") < order.lastIndexOf("GET /api/auth/me"),
                 qPrintable(order.join(", ")));
        QCOMPARE(lastBody(standin, "PATCH", "/api/auth/me"), (QJsonObject{{"locale", "en"}}));
        QCOMPARE(s->page.language(), QString("en"));
        QCOMPARE(s->page.languageName(), QString("English"));
        QCOMPARE(s->ui.snackTexts(), QStringList{"语言已更新"});

        // A refusal shows the server's message and changes nothing.
        standin.script("PATCH", "/api/auth/me",
                       QJsonArray{QJsonObject{{"status", 422}, {"json", QJsonObject{{"message", "不支持的语言。"}}}}});
        // This PATCH takes the scripted 422. The language must still read en afterwards, so the
        // choice may not be shown as made before the server has accepted it.
        await(s->page.chooseLanguageTask("zh"));
        QCOMPARE(s->ui.snackTexts().last(), QString("不支持的语言。"));
        QCOMPARE(s->page.language(), QString("en"));
    }

    void signOutAsksFirst()
    {
        auto s = signIn("demo", "demo1234");
        // First round: the user declines, and the session must stay signed in.
        s->ui.confirmAnswers.push_back(false);
        await(s->page.signOutTask());
        QCOMPARE(s->ui.confirmations.size(), 1);
        QCOMPARE(s->ui.confirmations[0].title, QString("退出登录？"));
        QCOMPARE(s->ui.confirmations[0].message, QString("将清除这台设备保存的登录凭据，云端资料保留。"));
        QCOMPARE(s->ui.confirmations[0].button, QString("退出"));
        QVERIFY(s->controller->signedIn());

        s->ui.confirmAnswers.push_back(true);
        await(s->page.signOutTask());
        QVERIFY(!s->controller->signedIn());
        QCOMPARE(s->controller->phase(), SessionPhase::login);
        // Leaving on purpose ends on the login phase with no error text, unlike a session that
        // ends through a failure.
        QCOMPARE(s->controller->errorText(), QString());
        QTRY_COMPARE(standin.requestsTo("POST", "/api/auth/logout").size(), 1);
    }

    // The rows sit on both sides of each rule: 7 characters fail and 8 pass, and a repetition that
    // differs by one trailing space fails. An old password of three spaces passes the dialog's
    // check, since it is not empty and is not trimmed.
    void passwordChecks_data()
    {
        QTest::addColumn<QString>("oldPassword");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<bool>("sent");
        QTest::newRow("7 characters") << "demo1234" << "abcdefg" << "abcdefg" << false;
        QTest::newRow("8 characters") << "demo1234" << "abcdefgh" << "abcdefgh" << true;
        QTest::newRow("trailing space in the repetition") << "demo1234" << "abcdefgh" << "abcdefgh " << false;
        QTest::newRow("no old password") << "" << "abcdefgh" << "abcdefgh" << false;
        QTest::newRow("old password of spaces") << "   " << "abcdefgh" << "abcdefgh" << true;
    }
    void passwordChecks()
    {
        QFETCH(QString, oldPassword);
        QFETCH(QString, newPassword);
        QFETCH(QString, repeat);
        QFETCH(bool, sent);
        auto s = signIn("demo", "demo1234");
        PasswordDialogModel dialog;
        dialog.setController(s->controller.get());
        dialog.setServices(&s->ui);
        dialog.setFields(oldPassword, newPassword, repeat);
        await(dialog.saveNow());
        const QJsonArray requests = standin.requestsTo("POST", "/api/auth/change-password");
        // The number of requests is the real result of a row: a refused entry must be stopped in
        // the dialog, before anything goes to the server. The refused rows share one text,
        // kCheckText.
        QCOMPARE(requests.size(), sent ? 1 : 0);
        if (!sent) {
            QCOMPARE(dialog.error(), PasswordDialogModel::kCheckText);
            return;
        }
        // Sent exactly as typed.
        QCOMPARE(requests[0].toObject().value("json").toObject(),
                 (QJsonObject{{"old_password", oldPassword}, {"new_password", newPassword}}));
    }

    void passwordRefusalKeepsTheDialog()
    {
        auto s = signIn("demo", "demo1234");
        PasswordDialogModel dialog;
        dialog.setController(s->controller.get());
        dialog.setServices(&s->ui);
        QSignalSpy saved(&dialog, &EditDialogModel::saved);
        // The new password meets the dialog's own checks, so the request is sent and the refusal
        // comes from the server.
        dialog.setFields("wrong-old", "abcdefgh", "abcdefgh");
        await(dialog.saveNow());
        QCOMPARE(dialog.error(), QString("原密码不正确。"));
        // Saving must be over and the button text back to normal, because the same dialog is used
        // for the second try below.
        QVERIFY(!dialog.saving());
        QCOMPARE(dialog.submitText(), QString("修改密码"));
        QCOMPARE(saved.size(), 0);
        QVERIFY(s->ui.snacks.isEmpty());

        dialog.setFields("demo1234", "abcdefgh", "abcdefgh");
        await(dialog.saveNow());
        QCOMPARE(saved.size(), 1);
        QCOMPARE(s->ui.snackTexts(), QStringList{"密码已修改"});
        // Changing the password does not end the current session.
        QVERIFY(s->controller->signedIn());
    }

    void passwordDialogClosedWhileSaving()
    {
        auto s = signIn("demo", "demo1234");
        PasswordDialogModel dialog;
        dialog.setController(s->controller.get());
        dialog.setServices(&s->ui);
        QSignalSpy saved(&dialog, &EditDialogModel::saved);
        dialog.setFields("demo1234", "abcdefgh", "abcdefgh");
        // A QCoro task starts running when it is called and returns at its first suspension. So
        // the request is under way and saving() is already true here, while no answer can be
        // handled before the event loop runs again.
        QCoro::Task<void> saving = dialog.saveNow();
        QVERIFY(dialog.saving());
        dialog.dismiss();
        // Tasks can be moved but not copied. Awaiting this one also keeps the local dialog alive
        // until the coroutine that uses it has ended.
        await(std::move(saving));
        QCOMPARE(standin.requestsTo("POST", "/api/auth/change-password").size(), 1);
        // The change went through, but nothing is shown for a closed dialog.
        QCOMPARE(saved.size(), 0);
        QVERIFY(s->ui.snacks.isEmpty());
    }

    void phoneBinding()
    {
        auto s = signIn("lin", "lin12345");
        // Declared before the dialog so that it outlives it; the dialog keeps using the clock for
        // its countdown. Time for the label moves only through advanceMs(), while the ticker
        // itself is a real timer.
        testsupport::FakeClock clock;
        PhoneBindingDialogModel dialog;
        dialog.setController(s->controller.get());
        dialog.setClock(&clock);
        QCOMPARE(dialog.sendLabel(), QString("获取验证码"));

        // Too short after trimming: nothing is sent.
        dialog.setPhone(" 1380000123 ");
        // Without the spaces the number has 10 digits, one fewer than the 11 of the number
        // accepted further down.
        await(dialog.sendCodeTask());
        QCOMPARE(dialog.error(), QString("请输入有效手机号"));
        QVERIFY(standin.requestsTo("POST", "/api/auth/phone/bind-code").isEmpty());

        // A code before any request: the challenge is missing.
        dialog.setCode("123456");
        // The code has the right length, so the missing challenge is the one thing left to
        // complain about.
        await(dialog.submitTask());
        QCOMPARE(dialog.error(), QString("请先获取验证码"));

        dialog.setPhone(" 13800001111 ");
        await(dialog.sendCodeTask());
        QCOMPARE(dialog.error(), QString());
        QCOMPARE(lastBody(standin, "POST", "/api/auth/phone/bind-code"), (QJsonObject{{"phone", "13800001111"}}));
        // The label shows the whole seconds left, rounded down: the ticker
        // falls just after each whole second of the countdown, the first
        // just after the code was sent (60 s left turns to 59 at once).
        QVERIFY(dialog.ticking());
        QCOMPARE(dialog.nextTickMs(), 1);
        {
            QSignalSpy tick(&dialog, &PhoneBindingDialogModel::changed);
            // Worked through: 60000 ms less 600 leaves 59400, shown as 59. The label next changes
            // at 58999 ms, which is 401 ms away; after that step a full 1000 ms lie before 57999.
            clock.advanceMs(600);
            QVERIFY(tick.wait());
            QCOMPARE(dialog.sendLabel(), QString("59s 后重发"));
            QCOMPARE(dialog.nextTickMs(), 401);
            clock.advanceMs(401);
            QVERIFY(tick.wait());
            QCOMPARE(dialog.sendLabel(), QString("58s 后重发"));
            QCOMPARE(dialog.nextTickMs(), 1000);
            // Takes back the 600 and 401 ms, so the countdown stands at its full 60 s again for
            // the steps below.
            clock.advanceMs(-1001);
        }
        // The ticker rebuilds the label at least once a period.
        dialog.setTickMs(10);
        // The fake clock stands still here, so the signals come from the ticker's real 10 ms
        // period and not from a changed label.
        QSignalSpy ticks(&dialog, &PhoneBindingDialogModel::changed);
        QTRY_VERIFY(ticks.size() >= 2);
        clock.advanceMs(1);
        QCOMPARE(dialog.sendLabel(), QString("59s 后重发"));
        // 59999 ms less 29000 leaves 30999, which is rounded down to 30.
        clock.advanceMs(29'000);
        QCOMPARE(dialog.sendLabel(), QString("30s 后重发"));

        // Pressing during the countdown asks at once and counts down from the new answer.
        await(dialog.sendCodeTask());
        QCOMPARE(standin.requestsTo("POST", "/api/auth/phone/bind-code").size(), 2);
        clock.advanceMs(1);
        QCOMPARE(dialog.sendLabel(), QString("59s 后重发"));
        // 59999 ms less 58000 leaves 1999, shown as 1. A further second leaves 999, which rounds
        // down to 0, and the label returns to its first text although the cooldown is not quite
        // over.
        clock.advanceMs(58'000);
        QCOMPARE(dialog.sendLabel(), QString("1s 后重发"));
        clock.advanceMs(1'000);
        QCOMPARE(dialog.sendLabel(), QString("获取验证码"));

        // Codes of the wrong length are refused before anything is sent.
        for (const char* code : {"12345", " 1234567 "}) {
            // The first code is one digit short. The second has 7 digits once its spaces are gone,
            // so neither reading of it gives 6.
            dialog.setCode(code);
            await(dialog.submitTask());
            QCOMPARE(dialog.error(), QString("请输入 6 位验证码"));
        }
        QVERIFY(standin.requestsTo("POST", "/api/auth/phone/bind").isEmpty());

        // A changed number drops the old challenge while the new code is on its way.
        standin.script("POST", "/api/auth/phone/bind-code",
                       QJsonArray{QJsonObject{{"status", 503}, {"json", QJsonObject{{"message", "短信服务繁忙。"}}}}});
        // The number changes and the request for its code then fails. The challenge of the earlier
        // number must not survive this, or the next submit would pair it with the new number.
        dialog.setPhone("13800002222");
        await(dialog.sendCodeTask());
        QCOMPARE(dialog.error(), QString("短信服务繁忙。"));
        dialog.setCode("123456");
        await(dialog.submitTask());
        QCOMPARE(dialog.error(), QString("请先获取验证码"));

        // An answer with cooldown_seconds only counts down from it.
        standin.script("POST", "/api/auth/phone/bind-code",
                       QJsonArray{QJsonObject{{"json", QJsonObject{{"challenge_id", "x1"}, {"cooldown_seconds", 30}}}}});
        await(dialog.sendCodeTask());
        clock.advanceMs(1);
        QCOMPARE(dialog.sendLabel(), QString("29s 后重发"));
        // The server decides on the challenge: the scripted one is unknown to it.
        await(dialog.submitTask());
        QCOMPARE(dialog.error(), QString("验证码不正确或已过期。"));
        QCOMPARE(lastBody(standin, "POST", "/api/auth/phone/bind"),
                 (QJsonObject{{"phone", "13800002222"}, {"code", "123456"}, {"challenge_id", "x1"}}));

        // A real code, then the binding; the tile then shows the masked number.
        QSignalSpy bound(&dialog, &PhoneBindingDialogModel::bound);
        await(dialog.sendCodeTask());
        await(dialog.submitTask());
        QCOMPARE(bound.size(), 1);
        QCOMPARE(dialog.error(), QString());
        PhoneBindingTileModel tile;
        tile.setController(s->controller.get());
        // The placeholder before the first load, which keeps unknown apart from not bound.
        QCOMPARE(tile.subtitle(), QString("…"));
        await(tile.load());
        QCOMPARE(tile.subtitle(), QString("138****2222"));
    }

    void phoneTileReadsOnlyTrue_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("shown");
        QTest::newRow("bound") << QJsonObject{{"bound", true}, {"phone_masked", "138****1"}} << "138****1";
        QTest::newRow("bound without number") << QJsonObject{{"bound", true}} << "未绑定";
        QTest::newRow("bound not exactly true") << QJsonObject{{"bound", 1}, {"phone_masked", "138****1"}} << "未绑定";
    }
    void phoneTileReadsOnlyTrue()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, shown);
        auto s = signIn("lin", "lin12345");
        PhoneBindingTileModel tile;
        tile.setController(s->controller.get());
        // Two answers, used in order: the row's answer for the first load and a 500 for the
        // reload.
        standin.script("GET", "/api/auth/phone/me", QJsonArray{QJsonObject{{"json", answer}}, QJsonObject{{"status", 500}}});
        await(tile.load());
        QCOMPARE(tile.subtitle(), shown);
        // A failed reload keeps what it showed.
        await(tile.load());
        QCOMPARE(tile.subtitle(), shown);
    }

    void avatarTokenStaysWithTheOrigin_data()
    {
        QTest::addColumn<QString>("where");   // "own", "other", "own→other", "own→own"
        QTest::addColumn<bool>("ownSeesToken");
        QTest::addColumn<bool>("otherAsked");
        QTest::newRow("own origin") << "own" << true << false;
        QTest::newRow("other port") << "other" << false << true;
        QTest::newRow("redirect to another origin") << "own→other" << true << true;
        QTest::newRow("redirect within the origin") << "own→own" << true << false;
    }
    void avatarTokenStaysWithTheOrigin()
    {
        QFETCH(QString, where);
        QFETCH(bool, ownSeesToken);
        QFETCH(bool, otherAsked);
        // Both origins serve the same picture but under different paths, so the logs tell which
        // one was asked.
        const QJsonObject image{{"body_base64", kPng}, {"headers", QJsonObject{{"Content-Type", "image/png"}}}};
        other.script("GET", "/pics/a.png", QJsonArray{image});
        standin.script("GET", "/pics/b.png", QJsonArray{image});
        QString address;
        if (where == "own") {
            address = standin.baseUrl() + "/pics/b.png";
        } else if (where == "other") {
            address = other.baseUrl() + "/pics/a.png";
        } else {
            // The two redirects differ in form as well: the one to the other origin is a full URL,
            // the one within the origin is a bare path that has to be resolved against the address
            // it came from.
            const QString target = where == "own→other" ? other.baseUrl() + "/pics/a.png" : "/pics/b.png";
            standin.script("GET", "/pics/start.png", QJsonArray{QJsonObject{{"redirect", target}}});
            address = standin.baseUrl() + "/pics/start.png";
        }
        QNetworkAccessManager client;
        account_avatar::FetchRequest request{QUrl(address), QUrl(standin.baseUrl()), QString("secret-token"),
                                             testsupport::Standin::trustedTls()};
        const QByteArray bytes = await(account_avatar::fetch(client, request));
        QCOMPARE(bytes, QByteArray::fromBase64(kPng.toLatin1()));

        // In the redirect rows this covers the first address and, within the origin, the target
        // too: the token has to be sent again on the second hop. In the row that starts at the
        // other origin the loop finds no entry.
        for (const QJsonValue& e : standin.requestLog())
            if (e["path"].toString().startsWith("/pics/"))
                QCOMPARE(e["headers"].toObject().value("authorization").toString(),
                         ownSeesToken ? QString("Bearer secret-token") : QString());
        const QJsonArray otherLog = other.requestsTo("GET", "/pics/a.png");
        QCOMPARE(otherLog.size(), otherAsked ? 1 : 0);
        for (const QJsonValue& e : otherLog)
            QVERIFY2(!e["headers"].toObject().contains("authorization"), "the token reached another origin");
    }

    void avatarRedirectLoopEnds()
    {
        // Sent through control() because the script needs "repeat": the picture redirects to
        // itself for as long as it is asked.
        standin.control("POST", "/_standin/script",
                        QJsonObject{{"method", "GET"}, {"path", "/pics/loop.png"},
                                    {"responses", QJsonArray{QJsonObject{{"redirect", "/pics/loop.png"}}}},
                                    {"repeat", true}});
        QNetworkAccessManager client;
        account_avatar::FetchRequest request{QUrl(standin.baseUrl() + "/pics/loop.png"), QUrl(standin.baseUrl()),
                                             std::nullopt, testsupport::Standin::trustedTls()};
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, await(account_avatar::fetch(client, request)));
        // The first request plus at most kMaxRedirects followed ones. The throw alone would not
        // show how many requests were made before giving up.
        QVERIFY(standin.requestsTo("GET", "/pics/loop.png").size() <= account_avatar::kMaxRedirects + 1);
    }
};

// Gives the tests a QCoreApplication, whose event loop the network calls and timers need, without
// a display; the page models are tested without their QML.
QTEST_GUILESS_MAIN(TestAccount)
#include "tst_account.moc"
