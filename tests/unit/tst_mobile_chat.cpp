// The compact chat screen's own rules: the model menu's label, the distance
// at which new content follows the end of the transcript, when the rows jump
// to the end (a switch waits for the new rows), and how an
// attachment's chip saves it (a data: address is decoded, never opened).
#include "data/api.h"
#include "data/models.h"
#include "ui/chat/message_view.h"
#include "ui/mobile/mobile_chat.h"

#include <QJsonObject>
#include <QtTest>

using Kind = chat::DownloadPlan::Kind;
// Test columns are stored as QVariant, so the enum is declared as a metatype before addColumn and
// QFETCH use it. The macro has to stand at namespace scope, outside the class.
Q_DECLARE_METATYPE(Kind)

class TestMobileChat : public QObject {
    Q_OBJECT
private slots:
    // A text column cannot hold "no value", so "-" stands for it and modelLabel() turns it into an
    // empty optional.
    void modelLabel_data()
    {
        QTest::addColumn<QString>("chosen");       // "-" for none
        QTest::addColumn<QString>("agentDefault"); // "-" for none
        QTest::addColumn<QString>("expected");
        QTest::newRow("chosen, among the models") << "p/fast" << "p/deep" << "快速";
        QTest::newRow("agent default, among the models") << "-" << "p/deep" << "深度";
        QTest::newRow("chosen wins over the default") << "p/deep" << "p/fast" << "深度";
        QTest::newRow("provider and name, not listed: the name") << "other/gpt-x" << "-" << "gpt-x";
        // Only the part after the last slash is kept: "a/b/c" gives "c", not "b/c".
        QTest::newRow("last slash counts") << "a/b/c" << "-" << "c";
        QTest::newRow("no slash, not listed: the whole ref") << "local" << "-" << "local";
        QTest::newRow("no reference at all") << "-" << "-" << "默认模型";
    }
    void modelLabel()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, agentDefault);
        QFETCH(QString, expected);
        auto opt = [](const QString& s) { return s == "-" ? std::optional<QString>() : std::optional<QString>(s); };
        // "p/fast" is listed twice on purpose: the first entry has to win, so the label is "快速"
        // and not "重复".
        const QList<ModelChoice> models{{"p/fast", "快速"}, {"p/deep", "深度"}, {"p/fast", "重复"}};
        QCOMPARE(mobile_chat::modelLabel(opt(chosen), opt(agentDefault), models), expected);
    }

    // 179 pixels below the view still follows; 180 does not.
    void followsTheEndWithin180Pixels_data()
    {
        QTest::addColumn<bool>("hasPosition");
        QTest::addColumn<qreal>("extentAfter");
        QTest::addColumn<bool>("near");
        QTest::newRow("at the end") << true << 0.0 << true;
        QTest::newRow("179 px") << true << 179.0 << true;
        // The distance is compared as a real number. Rounded to whole pixels, 179.9 would become
        // 180 and stop following.
        QTest::newRow("179.9 px") << true << 179.9 << true;
        QTest::newRow("180 px") << true << 180.0 << false;
        QTest::newRow("far up") << true << 5000.0 << false;
        // Without a position the distance is ignored: even 5000 counts as near, so a list not yet
        // laid out still goes to its end.
        QTest::newRow("no position yet") << false << 5000.0 << true;
    }
    void followsTheEndWithin180Pixels()
    {
        QFETCH(bool, hasPosition);
        QFETCH(qreal, extentAfter);
        QFETCH(bool, near);
        QCOMPARE(mobile_chat::nearEnd(hasPosition, extentAfter), near);
    }

    // Each step: the rows change to show `count` messages of conversation
    // `key` with `signature`, the list `near` its end or not; `jumps` says
    // after which steps the list jumps to its end.
    void endFollower_data()
    {
        // A step can also be "scroll N", the person scrolling to N pixels from the end. It adds no
        // letter to the result, so "jumps" is shorter than "steps" by the number of scroll steps.
        QTest::addColumn<QStringList>("steps");   // "key signature count near|far"
        QTest::addColumn<QString>("jumps");       // one 'J' or '.' per step
        QTest::newRow("the first rows jump") << QStringList{"a/1 90 3 near"} << "J";
        // The key changes at the second step, but with 0 messages there is nothing to jump to. The
        // jump stays pending through both empty steps and happens when the 30 rows arrive.
        QTest::newRow("a switch waits for its rows")
            << QStringList{"a/1 90 3 near", "a/2 0 0 near", "a/2 0 0 near", "a/2 500 30 near"} << "J..J";
        QTest::newRow("a switch jumps from far up")
            << QStringList{"a/1 90 3 near", "a/2 500 30 far"} << "JJ";
        // The key changes twice while the list is empty, from "a/1" to "b/null" to "b/7". The
        // pending jump survives both changes and happens at the fourth step, although the list is
        // far from its end.
        QTest::newRow("another agent, its rows late")
            << QStringList{"a/1 90 3 near", "b/null 0 0 far", "b/7 0 0 far", "b/7 400 20 far"} << "J..J";
        // Key and signature stay the same, so being near the end does not cause a jump by itself.
        QTest::newRow("rows that change again show the same content: no jump")
            << QStringList{"a/1 90 3 near", "a/1 90 3 near", "a/1 90 3 far"} << "J..";
        // The count stays 3 while the signature grows, as when a message gets longer. After the
        // scroll to 300, signature 150 arrives far from the end and is not followed; 151 arrives
        // near it and is.
        QTest::newRow("growth near the end follows, far up it does not")
            << QStringList{"a/1 90 3 near", "a/1 120 3 near", "scroll 300", "a/1 150 3 far", "a/1 151 3 near"}
            << "JJ.J";
        // A long reply grows by more than the near distance between two looks.
        QTest::newRow("the end is followed until the person scrolls away from it")
            << QStringList{"a/1 90 3 near", "a/1 900 3 far", "a/1 1900 3 far", "scroll 10", "a/1 2000 3 far",
                           "scroll 400", "a/1 2100 3 far", "a/1 2200 3 near"}
            << "JJJJ.J";
        // An empty first step does not use up the first jump: the 2 rows that follow still jump,
        // even from far.
        QTest::newRow("an emptied conversation, then its rows") << QStringList{"a/1 0 0 near", "a/1 60 2 far"} << ".J";
    }
    void endFollower()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, jumps);
        // The follower remembers earlier steps, so one object serves a whole row of the table, and
        // each row starts with a new one.
        mobile_chat::EndFollower follower;
        QString seen;
        for (const QString& step : steps) {
            const QStringList p = step.split(' ');
            if (p[0] == "scroll") {
                // This only changes what later row changes do, so the loop moves on without
                // recording a letter.
                follower.userScrolled(p[1].toDouble());
                continue;
            }
            seen += follower.rowsChanged(p[0], p[1].toLongLong(), p[2].toInt(), p[3] == "near") ? 'J' : '.';
        }
        QCOMPARE(seen, jumps);
    }

    void downloadPlan_data()
    {
        QTest::addColumn<QJsonObject>("attachment");
        QTest::addColumn<bool>("agent");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("name");
        // This address is on the host set in downloadPlan(). That match is what makes it Media,
        // where another host gives OpenLink.
        const QString media = "https://api.test.example:8443/api/agents/a/attachments/u/x.png";
        // All three sources are present: workspace_path wins over path and url. The name is not
        // taken from the path, so it falls back to "附件" rather than "r.txt".
        QTest::newRow("workspace path with an agent")
            << QJsonObject{{"workspace_path", "/out/r.txt"}, {"path", "/p"}, {"url", "https://elsewhere.example/r"}}
            << true << Kind::Workspace << "/out/r.txt" << "附件";
        // A path is of use only with an agent; without one it is passed over and the url decides.
        QTest::newRow("path without an agent: the address")
            << QJsonObject{{"path", "/p"}, {"url", media}, {"filename", "x.png"}} << false << Kind::Media << media
            << "x.png";
        QTest::newRow("another host opens as a link")
            << QJsonObject{{"url", "https://elsewhere.example/r.pdf"}} << true << Kind::OpenLink
            << "https://elsewhere.example/r.pdf" << "附件";
        // The chosen address alone sets the kind: the outside preview_url does not turn this into
        // a link.
        QTest::newRow("access_url before preview_url")
            << QJsonObject{{"access_url", media}, {"preview_url", "https://x.example/p"}} << true << Kind::Media << media
            << "附件";
        // A data: address given as the url is saved like the same bytes given as data.
        QTest::newRow("data: url is decoded, not opened")
            << QJsonObject{{"url", "data:image/png;base64,AAAA"}, {"filename", "a.png"}} << true << Kind::Media
            << "data:image/png;base64,AAAA" << "a.png";
        QTest::newRow("data: preview_url is decoded")
            << QJsonObject{{"preview_url", "data:text/plain;base64,aGk="}} << true << Kind::Media
            << "data:text/plain;base64,aGk=" << "附件";
        QTest::newRow("only data, with a type")
            << QJsonObject{{"data", "AAAA"}, {"mime_type", "image/png"}} << true << Kind::Media
            << "data:image/png;base64,AAAA" << "附件";
        // Bytes without a type can still be saved, under the general binary type.
        QTest::newRow("only data, no type")
            << QJsonObject{{"data", "AAAA"}} << true << Kind::Media << "data:application/octet-stream;base64,AAAA"
            << "附件";
        // A number under "data" is not read as content. The plan then has an empty address but
        // keeps the file name.
        QTest::newRow("nothing to read") << QJsonObject{{"filename", "x"}, {"data", 5}} << true << Kind::Unavailable
                                         << "" << "x";
    }
    void downloadPlan()
    {
        QFETCH(QJsonObject, attachment);
        QFETCH(bool, agent);
        QFETCH(Kind, kind);
        QFETCH(QString, address);
        QFETCH(QString, name);
        PlatformApi::Config config;
        config.baseUrl = "https://api.test.example:8443";
        PlatformApi api(config);
        const chat::DownloadPlan plan = chat::downloadPlan(attachment, agent, &api);
        QCOMPARE(plan.kind, kind);
        QCOMPARE(plan.address, address);
        QCOMPARE(plan.fileName, name);
    }
};

// The main function made here starts no GUI application, so the tests can run without a display
// and must not create widgets.
QTEST_GUILESS_MAIN(TestMobileChat)
#include "tst_mobile_chat.moc"
