// The account page's pure rules: the avatar address of a stored path, which
// addresses count as the server's own origin (and so may see the token),
// the initial by grapheme, and the linked-identities subtitle.
#include "ui/account/account_avatar.h"
#include "ui/account/account_page.h"

#include <QtTest>

class TestAccountAvatar : public QObject {
    Q_OBJECT

private slots:
    void address_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("address");   // "" for none
        const QString base = "https://chat.example.test:8443/api";
        QTest::newRow("none") << base << "" << "";
        QTest::newRow("leading slash appended unchanged")
            << base << "/api/auth/me/avatar?v=3" << "https://chat.example.test:8443/api/auth/me/avatar?v=3";
        QTest::newRow("no leading slash gets one") << base << "media/a.png" << "https://chat.example.test:8443/media/a.png";
        QTest::newRow("absolute kept") << base << "https://cdn.example.test/a.png" << "https://cdn.example.test/a.png";
        QTest::newRow("base with a trailing slash") << "https://chat.example.test/api/" << "/a.png"
                                                    << "https://chat.example.test/a.png";
        QTest::newRow("base without /api") << "https://chat.example.test/app" << "/a.png"
                                           << "https://chat.example.test/app/a.png";
    }
    void address()
    {
        QFETCH(QString, base);
        QFETCH(QString, stored);
        QFETCH(QString, address);
        const std::optional<QUrl> made = account_avatar::absoluteAddress(stored, QUrl(base));
        QCOMPARE(made ? made->toString(QUrl::FullyEncoded) : QString(), address);
    }

    void origin_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("same");
        // Against the base URL https://127.0.0.1:8443/api.
        QTest::newRow("same port and path") << "https://127.0.0.1:8443/api/auth/me/avatar" << true;
        QTest::newRow("other path on the origin") << "https://127.0.0.1:8443/pics/a.png" << true;
        QTest::newRow("host case") << "HTTPS://127.0.0.1:8443/a.png" << true;
        QTest::newRow("another loopback port") << "https://127.0.0.1:8444/a.png" << false;
        QTest::newRow("default port is another port") << "https://127.0.0.1/a.png" << false;
        QTest::newRow("plain http") << "http://127.0.0.1:8443/a.png" << false;
        QTest::newRow("localhost is another host") << "https://localhost:8443/a.png" << false;
        QTest::newRow("host as user info") << "https://127.0.0.1:8443@evil.test/a.png" << false;
        QTest::newRow("relative") << "/a.png" << false;
    }
    void origin()
    {
        QFETCH(QString, address);
        QFETCH(bool, same);
        QCOMPARE(account_avatar::sameOrigin(QUrl(address), QUrl("https://127.0.0.1:8443/api")), same);
    }

    void defaultPortsMatchTheirScheme()
    {
        QVERIFY(account_avatar::sameOrigin(QUrl("https://h.test:443/a"), QUrl("https://h.test/api")));
        QVERIFY(account_avatar::sameOrigin(QUrl("http://h.test/a"), QUrl("http://h.test:80/api")));
    }

    void initial_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initial");
        QTest::newRow("empty") << "" << "?";
        QTest::newRow("chinese") << "林小雨" << "林";
        QTest::newRow("latin keeps its case") << "lin" << "l";
        QTest::newRow("emoji outside the basic plane") << QString::fromUtf8("😀 Ann") << QString::fromUtf8("😀");
        QTest::newRow("rare CJK character (surrogate pair)") << QString::fromUtf8("𠀋先生") << QString::fromUtf8("𠀋");
        QTest::newRow("combining mark") << QString::fromUtf8("e\u0301mile") << QString::fromUtf8("e\u0301");
        QTest::newRow("flag") << QString::fromUtf8("🇨🇳 team") << QString::fromUtf8("🇨🇳");
    }
    void initial()
    {
        QFETCH(QString, name);
        QFETCH(QString, initial);
        const QString shown = account_avatar::initial(name);
        QCOMPARE(shown, initial);
        QVERIFY(!shown.back().isHighSurrogate());
    }

    void identities_data()
    {
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<bool>("hasPassword");
        QTest::addColumn<QString>("shown");
        QTest::newRow("two kinds in server order") << QStringList{"wecom", "github"} << true << "已关联：wecom、github";
        QTest::newRow("none, with a password") << QStringList{} << true << "未关联第三方身份";
        QTest::newRow("none, sso only") << QStringList{} << false << "未关联第三方身份（纯 SSO 账号）";
    }
    void identities()
    {
        QFETCH(QStringList, kinds);
        QFETCH(bool, hasPassword);
        QFETCH(QString, shown);
        UserProfile user;
        user.ssoIdentities = kinds;
        user.hasPassword = hasPassword;
        QCOMPARE(account_page::identitiesText(user), shown);
        QCOMPARE(account_page::identitiesText(std::nullopt), QString("未关联第三方身份"));
    }
};

QTEST_GUILESS_MAIN(TestAccountAvatar)
#include "tst_account_avatar.moc"
