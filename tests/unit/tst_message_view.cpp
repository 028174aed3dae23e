// The usage line, the tool-run clip and titles, and the attachment reading
// (preview address order, media type, image or not, preview or not).
#include "data/api.h"
#include "data/models.h"
#include "ui/chat/message_view.h"

#include <QJsonDocument>
#include <QtTest>

// Each slot ending in _data fills a table, and Qt Test runs the slot without that suffix once per
// row. QFETCH finds a column by name and type, so a column renamed or retyped in one slot must
// change in the other too.
class TestMessageView : public QObject {
    Q_OBJECT
private slots:
    void usage_data()
    {
        QTest::addColumn<QByteArray>("usage");
        QTest::addColumn<QString>("label");
        QTest::newRow("all three") << QByteArray("{\"prompt_tokens\":12,\"completion_tokens\":30,\"total_tokens\":42}")
                                   << "用量：输入 12 · 输出 30 · 合计 42";
        // The fraction is cut, not rounded: 5.9 gives 5. A count that is absent drops its part of
        // the line instead of showing 0.
        QTest::newRow("input only, truncated") << QByteArray("{\"input_tokens\":5.9}") << "用量：输入 5";
        // No total is worked out from the parts: 1 and 3 are shown without a sum of 4.
        QTest::newRow("prompt wins over input") << QByteArray("{\"prompt_tokens\":1,\"input_tokens\":2,\"output_tokens\":3}")
                                                << "用量：输入 1 · 输出 3";
        // With no usable count the whole label is empty, prefix included.
        QTest::newRow("text count is no count") << QByteArray("{\"prompt_tokens\":\"12\"}") << "";
        QTest::newRow("text falls through to the other key") << QByteArray("{\"prompt_tokens\":\"12\",\"input_tokens\":7}")
                                                             << "用量：输入 7";
        QTest::newRow("empty") << QByteArray("{}") << "";
    }
    void usage()
    {
        QFETCH(QByteArray, usage);
        QFETCH(QString, label);
        QCOMPARE(chat::usageLabel(QJsonDocument::fromJson(usage).object()), label);
    }

    void toolRuns()
    {
        QCOMPARE(chat::clipToolText(QString(2000, u'a')), QString(2000, u'a'));
        // The limit covers the kept text only, so a clipped result is 2001 characters long with
        // its ellipsis.
        QCOMPARE(chat::clipToolText(QString(2001, u'a')), QString(2000, u'a') + QChar(0x2026));
        // One run is changed step by step, so the order matters: each check relies on the fields
        // set before it.
        ToolRun run;
        run.name = "shell";
        QCOMPARE(chat::toolRunTitle(run), QString("shell · 执行中"));
        run.displayName = "终端";
        run.output = "ok";
        QCOMPARE(chat::toolRunTitle(run), QString("终端 · 完成"));
        // The output "ok" is still set here, which shows that an error outranks finished output.
        run.isError = true;
        QCOMPARE(chat::toolRunState(run), QString("失败"));
    }

    void attachments_data()
    {
        QTest::addColumn<QByteArray>("attachment");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<bool>("isImage");
        QTest::addColumn<bool>("shows");
        QTest::addColumn<QString>("name");
        const QString base = "https://api.test.example:8443";
        QTest::newRow("data preview") << QByteArray("{\"kind\":\"image\",\"data\":\"AAAA\",\"mime_type\":\"image/png\"}")
                                      << "data:image/png;base64,AAAA" << true << true << "附件";
        QTest::newRow("data not an image") << QByteArray("{\"data\":\"AAAA\",\"mime_type\":\"application/pdf\",\"filename\":\"a.pdf\"}")
                                           << "data:application/pdf;base64,AAAA" << false << false << "a.pdf";
        // There is no media type here, so "type" alone makes it an image.
        QTest::newRow("preview_url first") << QByteArray("{\"type\":\"image\",\"preview_url\":\"https://api.test.example:8443/api/p.png\",\"url\":\"https://x.example/a.png\"}")
                                           << base + "/api/p.png" << true << true << "附件";
        // Being an image is not enough for a preview: the address is still reported, but its host
        // is not the configured one.
        QTest::newRow("outside address, no preview") << QByteArray("{\"media_type\":\"image/jpeg\",\"url\":\"https://x.example/a.jpg\"}")
                                                     << "https://x.example/a.jpg" << true << false << "附件";
        // A relative address is kept as written, without the base put in front, and still allows a
        // preview.
        QTest::newRow("source url and type") << QByteArray("{\"source\":{\"url\":\"/api/s.png\",\"media_type\":\"image/png\"}}")
                                             << "/api/s.png" << true << true << "附件";
        // "kind" makes this an image, yet the fallback type is not an image type, so no preview is
        // shown.
        QTest::newRow("data without type") << QByteArray("{\"kind\":\"image\",\"data\":\"AAAA\"}")
                                           << "data:application/octet-stream;base64,AAAA" << true << false << "附件";
    }
    void attachments()
    {
        QFETCH(QByteArray, attachment);
        QFETCH(QString, preview);
        QFETCH(bool, isImage);
        QFETCH(bool, shows);
        QFETCH(QString, name);
        PlatformApi::Config config;
        // This must stay equal to the base in attachments_data(), or the row with the absolute
        // preview_url would count as an outside address.
        config.baseUrl = "https://api.test.example:8443";
        PlatformApi api(config);
        const chat::AttachmentView view = chat::attachmentView(QJsonDocument::fromJson(attachment).object(), &api);
        // A missing address is compared as an empty string, so it fails as a plain mismatch in the
        // row that expected one.
        QCOMPARE(view.previewAddress.value_or(QString()), preview);
        QCOMPARE(view.isImage, isImage);
        QCOMPARE(view.showsPreview, shows);
        QCOMPARE(view.fileName, name);
    }
};

QTEST_GUILESS_MAIN(TestMessageView)
#include "tst_message_view.moc"
