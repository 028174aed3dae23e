#include "support/fake_ui_services.h"
#include "ui/chat/message_view.h"
#include "ui/workbench/files_page.h"
#include "ui/workbench/library_detail.h"
#include "ui/shell/changelog_dialog.h"
#include "ui/components/common.h"
#include "ui/components/snack_bar_queue.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using testsupport::FakeUiServices;

namespace {
const QString kGeneral = QStringLiteral("连接暂时未完成，请检查网络后重试。");
const QString kTooLarge = QStringLiteral("文件超过客户端单次上传上限（30MB），可改用网页端上传更大文件。");
const QString kRefused = QStringLiteral("此链接无法直接打开。");

QString writeSparse(const QString& path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(size))
        return {};
    return path;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QCoro::waitFor of this QCoro version never returns when the task throws, so
// throwing tasks are awaited through this wrapper, which hands the failure back.
template <typename T>
QCoro::Task<std::pair<std::optional<T>, std::exception_ptr>> settle(QCoro::Task<T> task)
{
    std::pair<std::optional<T>, std::exception_ptr> outcome;
    try {
        T value = co_await task;
        outcome.first = std::move(value);
    } catch (...) {
        outcome.second = std::current_exception();
    }
    co_return outcome;
}

// The task's result; its failure is rethrown here.
template <typename T>
T await(QCoro::Task<T> task)
{
    auto [value, error] = QCoro::waitFor(settle(std::move(task)));
    if (error)
        std::rethrow_exception(error);
    return *value;
}

// Limits the size of files this process may write, for the failed-write case.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_saved{};
    void (*m_oldHandler)(int) = nullptr;
};
}  // namespace

class TestCommon : public QObject {
    Q_OBJECT
private slots:
    void fileSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0 B";
        QTest::newRow("below KB") << qint64(1023) << "1023 B";
        QTest::newRow("one KB") << qint64(1024) << "1.0 KB";
        QTest::newRow("KB and a half") << qint64(1536) << "1.5 KB";
        QTest::newRow("rounds up to 1024.0 KB") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("one MB") << qint64(1048576) << "1.0 MB";
        QTest::newRow("no unit above MB") << qint64(5000000000) << "4768.4 MB";
    }
    void fileSize()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(common::fileSize(bytes), text);
    }

    void pickFileReadsUpToTheLimit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("empty") << qint64(0) << true;
        QTest::newRow("exactly 30 MiB") << qint64(31457280) << true;
        QTest::newRow("one byte more") << qint64(31457281) << false;
        QTest::newRow("far more") << qint64(200) * 1024 * 1024 << false;
    }
    void pickFileReadsUpToTheLimit()
    {
        QFETCH(qint64, size);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        const QString path = writeSparse(dir.filePath("report.bin"), size);
        QVERIFY(!path.isEmpty());
        FakeUiServices ui;
        ui.files.openAnswers.push_back(platform::PickedFile{path, QStringLiteral("report.bin")});
        try {
            const auto picked = await(common::pickFile(ui));
            QVERIFY(accepted);
            QVERIFY(picked.has_value());
            QCOMPARE(picked->bytes.size(), size);
            QCOMPARE(picked->name, QStringLiteral("report.bin"));
        } catch (const AppError& error) {
            QVERIFY2(!accepted, "a file within the limit was refused");
            QCOMPARE(error.message(), kTooLarge);
        }
        QCOMPARE(ui.files.openCalls.size(), 1);
    }

    void pickFileCancelledOrUnreadable()
    {
        FakeUiServices ui;
        ui.files.openAnswers.push_back(std::nullopt);
        QVERIFY(!await(common::pickFile(ui)).has_value());

        // The name comes without its folder when the dialog gives none.
        QTemporaryDir dir;
        const QString path = dir.filePath("notes.txt");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("hello");
        f.close();
        ui.files.openAnswers.push_back(platform::PickedFile{path, QString()});
        const auto picked = await(common::pickFile(ui));
        QVERIFY(picked);
        QCOMPARE(picked->name, QStringLiteral("notes.txt"));
        QCOMPARE(picked->bytes, QByteArray("hello"));

        ui.files.openAnswers.push_back(platform::PickedFile{dir.filePath("missing"), QStringLiteral("missing")});
        bool failed = false;
        try {
            await(common::pickFile(ui));
        } catch (const AppError&) {
            QFAIL("a read error is not a user-facing error");
        } catch (const std::exception&) {
            failed = true;
        }
        QVERIFY(failed);
    }

    void saveBytesSanitisesTheName_data()
    {
        QTest::addColumn<QString>("suggested");
        QTest::addColumn<QString>("shown");
        QTest::newRow("slash") << "a/b.txt" << "a_b.txt";
        QTest::newRow("backslash") << "a\\b.txt" << "a_b.txt";
        QTest::newRow("tab and line break") << "a\tb\nc\r.txt" << "a_b_c_.txt";
        QTest::newRow("NUL and U+001F") << QString::fromUtf8("x\0y\x1f", 4) + ".md" << "x_y_.md";
        QTest::newRow("colon replaced, star and Chinese kept") << "报告:*v2?.pdf" << "报告_*v2?.pdf";
        QTest::newRow("traversal is flattened") << "../../etc/passwd" << ".._.._etc_passwd";
        QTest::newRow("DEL and C1 controls") << QString::fromUtf8("a\x7f\u0085b\u009f") << "a__b_";
        // Shown reordered, this one reads "invoiceexe.pdf".
        QTest::newRow("right-to-left override") << QString::fromUtf8("invoice\u202Efdp.exe") << "invoice_fdp.exe";
        QTest::newRow("embeddings and isolates")
            << QString::fromUtf8("a\u202Ab\u202Cc\u2066d\u2069.txt") << "a_b_c_d_.txt";
        QTest::newRow("dot") << "." << "_";
        QTest::newRow("dot dot") << ".." << "_";
        QTest::newRow("trailing dots and blanks") << "report.exe. . " << "report.exe";
        QTest::newRow("device name") << "CON" << "_CON";
        QTest::newRow("device name with an extension, any case") << "nul.txt" << "_nul.txt";
        QTest::newRow("numbered device names") << "COM1.tar.gz" << "_COM1.tar.gz";
        QTest::newRow("device name with a blank before the dot") << "lpt9 .log" << "_lpt9 .log";
        QTest::newRow("not a device name") << "CONSOLE.txt" << "CONSOLE.txt";
        QTest::newRow("COM0 is not a device") << "COM0" << "COM0";
        QTest::newRow("empty stays empty") << "" << "";
    }
    void saveBytesSanitisesTheName()
    {
        QFETCH(QString, suggested);
        QFETCH(QString, shown);
        FakeUiServices ui;
        ui.files.saveAnswers.push_back(std::nullopt);
        QCOMPARE(await(common::saveBytes(ui, suggested, "x")), false);
        QCOMPARE(ui.files.saveCalls.size(), 1);
        QCOMPARE(ui.files.saveCalls.first().first, QStringLiteral("保存文件"));
        QCOMPARE(ui.files.saveCalls.first().second, shown);
    }

    // A server-given file name reads everywhere as the save dialog gets it:
    // the attachment chip, the workspace file row, the library item.
    void serverFileNamesAreShownCleaned_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        // A library item with a name and no file name: the name, only the
        // characters that change how it reads replaced.
        QTest::addColumn<QString>("named");
        // Shown reordered, this one reads "reportfdp.exe".
        QTest::newRow("right-to-left override") << QString::fromUtf8("report\u202Eexe.pdf") << "report_exe.pdf"
                                                << "report_exe.pdf";
        QTest::newRow("isolate") << QString::fromUtf8("a\u2067b.txt") << "a_b.txt" << "a_b.txt";
        QTest::newRow("line break") << "a\nb.txt" << "a_b.txt" << "a_b.txt";
        QTest::newRow("trailing dot") << "setup.exe." << "setup.exe" << "setup.exe.";
        QTest::newRow("plain Chinese") << "周报.md" << "周报.md" << "周报.md";
        QTest::newRow("folder separator") << "zip/unzip" << "zip_unzip" << "zip/unzip";
        QTest::newRow("drive separator") << "a:b" << "a_b" << "a:b";
    }
    void serverFileNamesAreShownCleaned()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QFETCH(QString, named);
        const QJsonObject attachment{{"type", "file"}, {"filename", name}};
        QCOMPARE(chat::attachmentView(attachment, nullptr).fileName, shown);
        // The save dialog still gets the name as given and cleans it itself.
        QCOMPARE(chat::downloadPlan(attachment, true, nullptr).fileName, name);
        WorkspaceFile file;
        file.name = name;
        file.path = "/outputs/" + name;
        QCOMPARE(FilesPageModel::entryRow(file).value("title").toString(), shown);
        QCOMPARE(LibraryDetailModel::itemTitle(QJsonObject{{"filename", name}}), shown);
        QCOMPARE(LibraryDetailModel::itemTitle(QJsonObject{{"name", name}}), named);
        QCOMPARE(LibraryDetailModel::itemTitle(QJsonObject{{"name", "x"}, {"filename", name}}), shown);
    }

    void saveBytesWritesTheChosenPath()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("out.bin");
        FakeUiServices ui;
        ui.files.saveAnswers.push_back(target);
        const QByteArray bytes = QByteArray(100000, 'z') + "end";
        QVERIFY(await(common::saveBytes(ui, "out.bin", bytes)));
        QCOMPARE(readAll(target), bytes);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.bin"});
    }

    void saveBytesFailedWriteKeepsTheOldFile()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("keep.txt");
        {
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("previous content");
        }
        FakeUiServices ui;
        ui.files.saveAnswers.push_back(target);
        bool failed = false;
        {
            // The disk "fills up" after 64 KiB.
            FileSizeLimit limit(64 * 1024);
            try {
                await(common::saveBytes(ui, "keep.txt", QByteArray(512 * 1024, 'n')));
            } catch (const std::exception&) {
                failed = true;
            }
        }
        QVERIFY2(failed, "a failed write was reported as saved");
        QCOMPARE(readAll(target), QByteArray("previous content"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"keep.txt"});

        // A folder that does not exist fails as well and creates nothing.
        ui.files.saveAnswers.push_back(dir.filePath("missing/out.txt"));
        QVERIFY_THROWS_EXCEPTION(std::exception, await(common::saveBytes(ui, "out.txt", "x")));
        QVERIFY(!QFileInfo::exists(dir.filePath("missing")));
    }

    void openLink_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("opened");  // empty: refused
        QTest::newRow("https") << "https://example.com/docs?page=2#top" << "https://example.com/docs?page=2#top";
        QTest::newRow("http") << "http://example.com" << "http://example.com";
        QTest::newRow("scheme in capitals") << "HTTPS://Example.COM/a" << "https://example.com/a";
        QTest::newRow("access_token is not token") << "https://example.com/?access_token=1&x=2"
                                                   << "https://example.com/?access_token=1&x=2";
        QTest::newRow("token as a value") << "https://example.com/?q=token" << "https://example.com/?q=token";
        QTest::newRow("token in the path") << "https://example.com/token/x" << "https://example.com/token/x";
        QTest::newRow("mail") << "mailto:someone@example.com" << "";
        QTest::newRow("file") << "file:///etc/passwd" << "";
        QTest::newRow("javascript") << "javascript:alert(1)" << "";
        QTest::newRow("relative") << "/docs/page" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("no host") << "https:///path" << "";
        QTest::newRow("no host, no slashes") << "http:example.com" << "";
        QTest::newRow("user info") << "https://user@example.com/" << "";
        QTest::newRow("user and password") << "https://user:secret@example.com/" << "";
        QTest::newRow("empty user info") << "https://@example.com/" << "";
        QTest::newRow("token") << "https://example.com/?token=abc" << "";
        QTest::newRow("token among others") << "https://example.com/?a=1&token=abc&b=2" << "";
        QTest::newRow("token without value") << "https://example.com/?token" << "";
        QTest::newRow("encoded token key") << "https://example.com/?tok%65n=abc" << "";
        QTest::newRow("fully encoded token key") << "https://example.com/?%74%6F%6B%65%6E=abc" << "";
        QTest::newRow("doubly encoded token key") << "https://example.com/?%2574oken=abc" << "";
        QTest::newRow("unparsable") << "http://exa mple.com/" << "";
    }
    void openLink()
    {
        QFETCH(QString, link);
        QFETCH(QString, opened);
        FakeUiServices ui;
        QObject page;
        QCoro::waitFor(common::openLink(ui, &page, link));
        if (opened.isEmpty()) {
            QVERIFY2(ui.urls.opened.isEmpty(), qPrintable(ui.urls.opened.value(0).toString()));
            QCOMPARE(ui.snacks.size(), 1);
            QCOMPARE(ui.snacks.first().text, kRefused);
            QCOMPARE(ui.snacks.first().durationMs, 4000);
        } else {
            QCOMPARE(ui.urls.opened.size(), 1);
            QCOMPARE(ui.urls.opened.first().toString(QUrl::FullyEncoded), opened);
            QVERIFY(ui.snacks.isEmpty());
        }
    }

    void openLinkReportsWhatTheBrowserDid()
    {
        FakeUiServices ui;
        QObject page;
        QCoro::waitFor(common::openLink(ui, &page, std::nullopt));
        QCOMPARE(ui.snackTexts(), QStringList{kRefused});

        ui.snacks.clear();
        ui.urls.result = false;
        QCoro::waitFor(common::openLink(ui, &page, QStringLiteral("https://example.com/")));
        QCOMPARE(ui.urls.opened.size(), 1);
        QCOMPARE(ui.snackTexts(), QStringList{QStringLiteral("无法打开链接。")});

        // A page that is gone gets no snack bar.
        ui.snacks.clear();
        QCoro::waitFor(common::openLink(ui, nullptr, QStringLiteral("mailto:a@b")));
        QVERIFY(ui.snacks.isEmpty());
    }

    void runUiReportsTheOutcome_data()
    {
        QTest::addColumn<int>("outcome");  // 0 success, 1 user-facing error, 2 other failure
        QTest::addColumn<bool>("withSuccessText");
        QTest::addColumn<QStringList>("snacks");
        QTest::newRow("success with text") << 0 << true << QStringList{"已保存"};
        QTest::newRow("success without text") << 0 << false << QStringList{};
        QTest::newRow("user-facing error") << 1 << true << QStringList{"名称已存在"};
        QTest::newRow("any other failure") << 2 << true << QStringList{kGeneral};
    }
    void runUiReportsTheOutcome()
    {
        QFETCH(int, outcome);
        QFETCH(bool, withSuccessText);
        QFETCH(QStringList, snacks);
        FakeUiServices ui;
        QObject page;
        bool ran = false;
        QCoro::waitFor(common::runUi(
            ui, &page,
            [&]() -> QCoro::Task<void> {
                ran = true;
                if (outcome == 1)
                    throw AppError(QStringLiteral("名称已存在"));
                if (outcome == 2)
                    throw std::runtime_error("socket closed");
                co_return;
            },
            withSuccessText ? std::optional<QString>(QStringLiteral("已保存")) : std::nullopt));
        QVERIFY(ran);
        QCOMPARE(ui.snackTexts(), snacks);
        for (const auto& snack : ui.snacks)
            QCOMPARE(snack.durationMs, 4000);
    }

    void runUiDropsTheOutcomeOfAGonePage()
    {
        FakeUiServices ui;
        auto* page = new QObject;
        QTimer::singleShot(0, page, [page] { delete page; });
        QCoro::waitFor(common::runUi(
            ui, page,
            []() -> QCoro::Task<void> {
                co_await QCoro::sleepFor(std::chrono::milliseconds(20));
                throw AppError(QStringLiteral("late"));
            },
            QStringLiteral("done")));
        QVERIFY(ui.snacks.isEmpty());
    }

    void confirmAndInputDialog()
    {
        FakeUiServices ui;
        QObject page;
        ui.confirmAnswers = {true, false};
        QVERIFY(QCoro::waitFor(common::confirm(ui, &page, "删除会话", "删除后无法恢复。")));
        QVERIFY(!QCoro::waitFor(common::confirm(ui, &page, "退出", "确定退出？", "退出")));
        // Closed without an answer (tap outside): false.
        QVERIFY(!QCoro::waitFor(common::confirm(ui, &page, "t", "m")));
        QCOMPARE(ui.confirmations.size(), 3);
        QCOMPARE(ui.confirmations[0].button, QStringLiteral("确认"));
        QCOMPARE(ui.confirmations[1].button, QStringLiteral("退出"));

        ui.textAnswers = {QStringLiteral("\u3000 新名称 \uFEFF"), QStringLiteral("  \t "), std::nullopt};
        common::InputRequest request;
        request.title = QStringLiteral("重命名");
        QCOMPARE(QCoro::waitFor(common::inputDialog(ui, &page, request)), std::optional<QString>("新名称"));
        // Only blanks: an empty text, not none.
        QCOMPARE(QCoro::waitFor(common::inputDialog(ui, &page, request)), std::optional<QString>(""));
        QCOMPARE(QCoro::waitFor(common::inputDialog(ui, &page, request)), std::nullopt);
        QCOMPARE(ui.prompts.first().label, QStringLiteral("名称"));
        QCOMPARE(ui.prompts.first().lines, 1);
        QCOMPARE(ui.prompts.first().initial, QString());
    }

    void snackBarQueueShowsOneAtATime()
    {
        SnackBarQueue queue;
        QSignalSpy changed(&queue, &SnackBarQueue::changed);
        queue.show("one", 60);
        queue.show("two", 60);
        QVERIFY(queue.showing());
        QCOMPARE(queue.text(), QStringLiteral("one"));
        QCOMPARE(queue.pending(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(queue.text(), QStringLiteral("two"), 1000);
        QVERIFY(queue.showing());
        QTRY_VERIFY_WITH_TIMEOUT(!queue.showing(), 1000);
        QCOMPARE(queue.pending(), 0);

        // The next message, the same as the one before included, comes in
        // after the bar has left: each shows as a bar of its own, for its
        // whole time.
        queue.setGapMs(40);
        QList<bool> shown;
        QElapsedTimer since;
        QList<qint64> at;
        connect(&queue, &SnackBarQueue::changed, this, [&] {
            if (shown.isEmpty() || shown.last() != queue.showing()) {
                shown << queue.showing();
                at << since.elapsed();
            }
        });
        since.start();
        queue.show("已复制", 80);
        queue.show("已复制", 80);
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 4, 2000);
        QCOMPARE(shown, (QList<bool>{true, false, true, false}));
        QVERIFY2(at[2] - at[1] >= 35 && at[3] - at[2] >= 75,
                 qPrintable(QStringLiteral("%1 %2 %3 %4").arg(at[0]).arg(at[1]).arg(at[2]).arg(at[3])));
        QCOMPARE(queue.pending(), 0);
        disconnect(&queue, &SnackBarQueue::changed, this, nullptr);

        // The default duration is four seconds; dismiss ends it early.
        queue.show("three");
        QTest::qWait(200);
        QVERIFY(queue.showing());
        queue.dismiss();
        QVERIFY(!queue.showing());
    }

    void changelogHasOneCurrentEntry()
    {
        const auto& entries = changelogEntries();
        QCOMPARE(entries.size(), 12);
        QCOMPARE(entries.first().version, QStringLiteral("2.5.2"));
        QCOMPARE(entries.last().version, QStringLiteral("2.0.7"));
        ChangelogModel model;
        QCOMPARE(model.currentVersion(), QStringLiteral("2.5.2"));
        int current = 0;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex index = model.index(row);
            QVERIFY(!model.data(index, ChangelogModel::ItemsRole).toStringList().isEmpty());
            if (model.data(index, ChangelogModel::CurrentRole).toBool()) {
                ++current;
                QCOMPARE(model.data(index, ChangelogModel::VersionRole).toString(), QStringLiteral("2.5.2"));
            }
        }
        QCOMPARE(current, 1);
        QCOMPARE(entries.at(5).items.at(0), QStringLiteral("修复连接器提示“凭证无效”"));

        FakeUiServices ui;
        QObject page;
        QCoro::waitFor(changelog_dialog::showChangelog(ui, &page));
        QCOMPARE(ui.dialogs.size(), 1);
        QCOMPARE(ui.dialogs.first().component.fileName(), QStringLiteral("ChangelogDialog.qml"));
    }
};

QTEST_GUILESS_MAIN(TestCommon)
#include "tst_common.moc"
