// The account and workbench pages of the real program: an avatar uploaded
// through the file dialog, the token usage export saved to disk, and a
// request whose connection drops before the answer.
#include "e2e_fixture.h"

#include <QFile>
#include <QImage>
#include <QtTest>

using namespace e2e;

class TestAccount : public Case {
    Q_OBJECT
public:
    TestAccount() : Case(true) {}

private slots:
    // The avatar menu's upload opens the file dialog; the chosen picture
    // reaches the server with its bytes.
    void uploadAnAvatar()
    {
        const QString path = h.session().path("files/face.png");
        QImage face(64, 64, QImage::Format_RGB32);
        face.fill(QColor(30, 120, 200));
        QVERIFY(face.save(path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();

        QVERIFY(h.navigate("account"));
        QVERIFY(h.click(Find{"accountAvatar", true}));
        QVERIFY(h.click(Find{"avatarUpload", true}));
        QVERIFY(h.waitForWindow("QFileDialog"));
        h.type(path);
        h.key("Return");
        QVERIFY(waitUntil([this] { return !h.requests("POST", "/api/auth/me/avatar").isEmpty(); }));
        const QJsonObject upload = h.requests("POST", "/api/auth/me/avatar").at(0).toObject();
        QVERIFY2(carries(upload, bytes), "the upload does not carry the picture's bytes");
    }

    // The token usage export, saved through the save dialog, is on disk with
    // the bytes the server sent.
    void exportTokenUsage()
    {
        QVERIFY(h.navigate("token-usage"));
        QVERIFY(h.click(Find{"usageExport", true}));
        QVERIFY(h.waitForWindow("QFileDialog"));
        const QString target = h.session().path("files/usage.xlsx");
        h.key("ctrl+a");
        h.type(target);
        h.key("Return");
        QVERIFY(waitUntil([this] { return !h.requests("GET", "/api/usage/export.xlsx").isEmpty(); }));
        const QByteArray expected = h.serverBytes("/api/usage/export.xlsx");
        QVERIFY(!expected.isEmpty());
        QVERIFY(waitUntil([&] {
            QFile saved(target);
            return saved.open(QIODevice::ReadOnly) && saved.readAll() == expected;
        }));
    }

    // A POST whose connection drops before the answer reaches the server
    // once: the client does not send it again, and says that it failed.
    void droppedPostIsSentOnce()
    {
        h.script("POST", "/api/bridge/connections/*/disconnect", {QJsonObject{{"drop", true}}}, true);
        QVERIFY(h.navigate("bridge"));
        QVERIFY(h.click(Find{"断开", true, "Button"}));
        QVERIFY(waitUntil([this] { return !h.requests("POST", "/api/bridge/connections/*/disconnect").isEmpty(); }));
        // Long enough for any repeat of the client's network stack.
        QVERIFY(h.waitForQuiet(1500));
        QCOMPARE(h.requests("POST", "/api/bridge/connections/*/disconnect").size(), 1);
    }

    // The wheel over the changelog's list scrolls it: real wheel clicks of
    // the X server reach a list inside a modal dialog.
    void wheelScrollsTheChangelog()
    {
        QVERIFY(h.navigate("account"));
        QVERIFY(h.click(Find{"changelogTile", true}));
        const Find list{"changelogList", true, {}, {"contentY"}};
        const auto shown = h.waitSettled(list);
        QVERIFY(shown);
        const double before = shown->props.value("contentY").toDouble();
        h.scroll(shown->center(), 6);
        QVERIFY2(waitUntil([&] {
                     const QList<Item> now = h.program()->find(list);
                     return !now.isEmpty() && now.constFirst().props.value("contentY").toDouble() > before + 50;
                 }, 5000),
                 "the wheel did not move the changelog's list");
    }

};

QTEST_GUILESS_MAIN(TestAccount)
#include "tst_account.moc"
