// The workspace files, scheduled tasks and teams pages against the
// stand-in, signed in as its demo user: folder navigation, what each change
// sends (paths, queries and bodies as received) and whether it reloads;
// names refused before a request; downloads through the save dialog and
// the 100 MB refusal; the editor and the preview; task cards and actions,
// the editor's bodies, overlapping loads; teams with their member order,
// hidden members, ids and the agent list that follows them.
#include "data/api.h"
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fake_ui_services.h"
#include "support/fakes.h"
#include "support/opened_page.h"
#include "support/signed_in.h"
#include "support/standin.h"
#include "ui/workbench/files_page.h"
#include "ui/workbench/task_editor.h"
#include "ui/workbench/tasks_page.h"
#include "ui/workbench/teams_page.h"
#include "ui/workbench/text_editor.h"

#include <QCoro/QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::await;
using testsupport::FakeUiServices;
using namespace std::chrono_literals;

namespace {

// Valid only while "ag_writer" is the selected agent, which signIn() waits for before a test
// begins.
const QString kAgent = QStringLiteral("/api/agents/ag_writer");
// Built from kAgent, which has to stay defined above it: constants of one source file are
// initialised in the order of their definition.
const QString kCron = kAgent + QStringLiteral("/cron");

// Keeps the order of the page, so comparisons also check the sorting, with folders ahead of files.
QStringList names(const FilesPageModel& page)
{
    QStringList out;
    for (const WorkspaceFile& f : page.entries())
        out << f.name;
    return out;
}

// Reads a role for every row as text. Booleans turn into "true" and "false", which is how the
// switch states are compared.
QStringList column(PageModel& page, const QString& role)
{
    QStringList out;
    for (int i = 0; i < page.rows()->count(); ++i)
        out << page.rows()->value(i, role).toString();
    return out;
}

QJsonArray answer(const QJsonValue& json, int status = 200, int delayMs = 0)
{
    QJsonObject r{{"status", status}, {"json", json}};
    // The delay is left out unless asked for, so ordinary answers come without one.
    if (delayMs > 0)
        r.insert("delay_head_ms", delayMs);
    return QJsonArray{r};
}

// An error body in the server's form. Its message is what the pages show, so tests compare that
// text; the status is set separately through answer().
QJsonObject failure(const QString& message)
{
    return QJsonObject{{"error", "unavailable"}, {"error_code", "unavailable"}, {"message", message}};
}

// Waits inside a dialog handler until `done` holds (or 5 s pass).
QCoro::Task<void> until(std::function<bool()> done)
{
    // Checks before each sleep, so a condition that already holds costs no time; 250 rounds of 20
    // ms make the 5 s. It returns in the same way on timeout, leaving it to the later checks to
    // notice. The condition is taken by value because the coroutine outlives the call expression
    // that made it.
    for (int i = 0; i < 250 && !done(); ++i)
        co_await QCoro::sleepFor(20ms);
}

}  // namespace

class TestFilesTasksTeams : public QObject {
    Q_OBJECT

    testsupport::Standin standin;
    // Pages receive this as a raw pointer. They are locals of the tests and so are gone before
    // cleanup() deletes the controller.
    std::unique_ptr<AppController> controller;
    std::unique_ptr<FakeUiServices> ui;
    // Lives as long as the test class, so file names in it must differ between tests; it is
    // removed with its contents at the end.
    QTemporaryDir dir;

    std::unique_ptr<AppController> signIn(PlatformApi::Config config)
    {
        config.timing.retryUnit = 10ms;
        auto c = testsupport::signedIn(config);
        // The macro returns without a value on failure, which a function returning a pointer does
        // not allow, so it runs inside a void lambda called on the spot. Waiting for the agent and
        // for the end of loading keeps late start requests out of the logs.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(c->agentId() == "ag_writer" && !c->busy(), 5000); }();
        return c;
    }

    // Starts a page as the frame would and waits for its first load. The log is cleared after
    // that, so the counts in a test begin at zero with its own actions.
    template <typename Page>
    std::unique_ptr<Page> open()
    {
        auto page = std::make_unique<Page>();
        // Wrapped in a void lambda for the same reason as in signIn(): QVERIFY returns without a
        // value.
        [&] { QVERIFY(testsupport::startPage(*page, controller.get(), ui.get())); }();
        standin.clearLog();
        return page;
    }

    // The requests to `path` other than GET, as "METHOD ?path=… body".
    QStringList changesTo(const QString& prefix)
    {
        // The prefix is cut off to keep expectations short: a PATCH to
        // /api/agents/ag_writer/cron/task_2 seen with kCron becomes "PATCH /task_2" plus its body.
        // When the path equals the prefix, nothing is left between the two blanks, hence "POST  {"
        // with a double space.
        QStringList out;
        for (const QJsonValue& v : standin.requestLog()) {
            const QJsonObject e = v.toObject();
            // Reads are skipped because reloads are counted separately with gets().
            if (e["method"].toString() == "GET" || !e["path"].toString().startsWith(prefix))
                continue;
            QString line = e["method"].toString() + " " + e["path"].toString().mid(prefix.size());
            const QJsonObject query = e["query"].toObject();
            if (query.contains("path"))
                line += " ?" + query["path"].toString();
            // A request without a body is logged with null; leaving it out keeps lines such as
            // "DELETE /task_2" free of a trailing blank.
            if (!e["body"].isNull())
                line += " " + e["body"].toString();
            out << line;
        }
        return out;
    }
    // Matches the exact path, not a prefix, so a request for one task does not count as a load of
    // the list.
    int gets(const QString& path) { return int(standin.requestsTo("GET", path).size()); }

    // Adds to the agent's files rather than replacing them: after putting in a README and a photo,
    // the root still lists "data" and "notes". A page that is already open sees the change only
    // when it loads again.
    void setWorkspace(const QJsonObject& files)
    {
        standin.control("POST", "/_standin/world", QJsonObject{{"files", QJsonObject{{"ag_writer", files}}}});
    }

private slots:
    void initTestCase()
    {
        testsupport::clearProxyEnvironment();
        QVERIFY2(standin.start(), qPrintable(standin.error()));
        QVERIFY(dir.isValid());
    }
    void init()
    {
        standin.reset();
        // Fresh fakes for each test: no recorded prompts, questions or snacks, and no unused
        // answers, are carried over.
        ui = std::make_unique<FakeUiServices>();
        controller = signIn(standin.apiConfig());
        // Removes the requests of the sign-in, so a page made without open() can also count from
        // zero.
        standin.clearLog();
    }
    // Ends the client before the next reset, so nothing of the old session reaches the new world.
    void cleanup() { controller.reset(); }

    // --- workspace files -----------------------------------------------------------------

    void foldersUpAndDown()
    {
        auto page = open<FilesPageModel>();
        QCOMPARE(page->path(), QString("/"));
        QVERIFY(page->atRoot());
        QCOMPARE(names(*page), (QStringList{"data", "notes", "README.md"}));
        // Folders show a type text where files show their size.
        QCOMPARE(column(*page, "subtitle"), (QStringList{"文件夹", "文件夹", "28 B"}));

        // Opens by row: index 1 is "notes" in the order just checked.
        page->open(1);
        QCOMPARE(page->path(), QString("/notes"));   // at once, before the answer
        QTRY_COMPARE(names(*page), QStringList{"method.md"});
        QVERIFY(!page->atRoot());
        const QJsonArray listed = standin.requestsTo("GET", kAgent + "/workspace/tree");
        QCOMPARE(listed.size(), 1);
        // The whole query is compared, so an added or reordered parameter would show.
        QCOMPARE(listed[0]["query_string"].toString(), QString("path=/notes&from_workspace=true"));

        page->up();
        QCOMPARE(page->path(), QString("/"));
        QTRY_COMPARE(names(*page), (QStringList{"data", "notes", "README.md"}));

        // A folder that fails to list: its path shows, the last entries stay.
        standin.script("GET", kAgent + "/workspace/tree", answer(failure("工作区暂时不可用。"), 503));
        await(page->enter("/data"));
        QCOMPARE(page->path(), QString("/data"));
        QCOMPARE(page->error(), QString("工作区暂时不可用。"));
        QCOMPARE(names(*page), (QStringList{"data", "notes", "README.md"}));
        // The rows on show belong to the previous folder, so the page must not claim that this
        // folder is empty.
        QVERIFY(!page->showEmpty());
        // Refresh lists it.
        await(page->reload());
        // The reload asks for the path shown, /data, and not for the folder whose entries were
        // still visible.
        QCOMPARE(names(*page), QStringList{"2024-05.csv"});
        QCOMPARE(page->error(), QString());
    }

    void onlyTheLastFolderEnteredShows()
    {
        auto page = open<FilesPageModel>();
        // The scripted entry applies to the first listing only: it gives the real answer but holds
        // it until the gate "notes" opens. The request for /data that follows is answered at once,
        // so the answers arrive in reverse order.
        standin.script("GET", kAgent + "/workspace/tree",
                       QJsonArray{QJsonObject{{"pass", true}, {"hold", "notes"}}});
        // The number of listings so far is also the zero-based index of the next one, and
        // waitAnswered() below uses it to name the held request.
        const int loads = gets(kAgent + "/workspace/tree");
        page->enter("/notes");   // answers late
        QVERIFY(standin.waitForRequests("GET", kAgent + "/workspace/tree", loads + 1));
        page->enter("/data");
        QTRY_COMPARE_WITH_TIMEOUT(names(*page), QStringList{"2024-05.csv"}, 5000);
        standin.openGate("notes");
        QVERIFY(standin.waitAnswered("GET", kAgent + "/workspace/tree", loads));
        QTest::qWait(150);   // nothing to wait on: the older folder's answer changes nothing
        QCOMPARE(names(*page), QStringList{"2024-05.csv"});
        QCOMPARE(page->path(), QString("/data"));
        // The late answer must not leave the page waiting, nor make it busy again.
        QVERIFY(!page->busy());
    }

    void rename_data()
    {
        QTest::addColumn<QVariant>("typed");   // a string, or invalid for a cancel
        // The requests expected and the texts shown exclude each other: a name is sent, refused
        // with a text, or dropped without either.
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QStringList>("snacks");
        // The old path travels in the query and the new one in the body. The destination is the
        // current folder plus the typed name, here /docs and b.txt.
        QTest::newRow("new name") << QVariant("b.txt")
                                  << QStringList{R"(POST /workspace/move ?/docs/a.txt {"destination":"/docs/b.txt"})"}
                                  << QStringList{};
        QTest::newRow("trimmed") << QVariant("  c.txt ")
                                 << QStringList{R"(POST /workspace/move ?/docs/a.txt {"destination":"/docs/c.txt"})"}
                                 << QStringList{};
        // The same name would move the file onto itself, so it ends like a cancel: no request and
        // no text.
        QTest::newRow("unchanged") << QVariant("a.txt") << QStringList{} << QStringList{};
        QTest::newRow("blank") << QVariant("   ") << QStringList{} << QStringList{};
        QTest::newRow("cancelled") << QVariant() << QStringList{} << QStringList{};
        QTest::newRow("a folder in the name") << QVariant("x/y") << QStringList{} << QStringList{"名称不能包含目录。"};
        // A backslash is refused like a slash, although it does not separate folders in the
        // workspace's own paths.
        QTest::newRow("backslash") << QVariant("x\\y") << QStringList{} << QStringList{"名称不能包含目录。"};
        QTest::newRow("dot dot") << QVariant("..") << QStringList{} << QStringList{"名称不能包含目录。"};
    }
    void rename()
    {
        QFETCH(QVariant, typed);
        QFETCH(QStringList, sent);
        QFETCH(QStringList, snacks);
        // The file has to exist before the page enters /docs, since the listing is read once on
        // entering.
        setWorkspace({{"/docs/a.txt", "hello"}});
        auto page = open<FilesPageModel>();
        await(page->enter("/docs"));
        standin.clearLog();
        // An invalid variant becomes nullopt, the fake's form of a cancelled prompt; a blank
        // string, by contrast, is an answer and goes through the name checks.
        ui->textAnswers = {typed.isValid() ? std::optional<QString>(typed.toString()) : std::nullopt};
        await(page->rename(page->entryAt(0)));
        // One prompt in every row shows that a refused name is not asked for again.
        QCOMPARE(ui->prompts.size(), 1);
        QCOMPARE(ui->prompts[0].title, QString("重命名"));
        QCOMPARE(ui->prompts[0].initial, QString("a.txt"));
        QCOMPARE(ui->prompts[0].label, QString("名称"));
        QCOMPARE(changesTo(kAgent), sent);
        QCOMPARE(ui->snackTexts(), snacks);
        // A change reloads the folder; nothing else does.
        QCOMPARE(gets(kAgent + "/workspace/tree"), sent.isEmpty() ? 0 : 1);
        // The file was renamed, not copied, so the folder still holds a single entry.
        if (!sent.isEmpty())
            QCOMPARE(names(*page).size(), 1);
    }

    void createAndUpload()
    {
        setWorkspace({{"/docs/a.txt", "hello"}});
        auto page = open<FilesPageModel>();
        await(page->enter("/docs"));
        standin.clearLog();
        // The answers are used up in order: " img " is trimmed and created, "a/b" is refused with
        // a text and sends nothing.
        ui->textAnswers = {QString(" img "), QString("a/b")};
        await(page->createEntry("folder"));
        await(page->createEntry("folder"));
        QCOMPARE(ui->prompts[0].title, QString("新建文件夹"));
        QCOMPARE(ui->prompts[0].label, QString("文件夹名称"));
        QCOMPARE(ui->prompts[0].initial, QString());
        QCOMPARE(changesTo(kAgent), QStringList{"POST /workspace/mkdir ?/docs/img"});
        QCOMPARE(ui->snackTexts(), QStringList{"请输入单个名称，不要包含目录。"});
        // The folder comes before the file, although "a.txt" would be first by name alone.
        QCOMPARE(names(*page), (QStringList{"img", "a.txt"}));

        // Upload into the current folder under the picked file's own name.
        const QString local = dir.filePath("r.pdf");
        QFile f(local);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 stand-in");
        f.close();
        standin.clearLog();
        // The first pick uploads and the second is a cancelled dialog; both are consumed by the
        // two uploadFile() calls below.
        ui->files.openAnswers = {platform::PickedFile{local, "r.pdf"}, std::nullopt};
        await(page->uploadFile());
        const QJsonArray uploads = standin.requestsTo("POST", kAgent + "/workspace/upload");
        QCOMPARE(uploads.size(), 1);
        // The target path includes the file name, joined to the current folder.
        QCOMPARE(uploads[0]["query"]["path"].toString(), QString("/docs/r.pdf"));
        QCOMPARE(uploads[0]["parts"][0]["filename"].toString(), QString("r.pdf"));
        QCOMPARE(names(*page), (QStringList{"img", "a.txt", "r.pdf"}));
        // A cancelled pick sends and reloads nothing.
        standin.clearLog();
        await(page->uploadFile());
        QCOMPARE(standin.requestLog().size(), 0);

        // At the root a new text file is an empty save.
        await(page->enter("/"));
        standin.clearLog();
        ui->textAnswers = {QString("a.md")};
        await(page->createEntry("file"));
        QCOMPARE(ui->prompts.last().title, QString("新建文件"));
        QCOMPARE(ui->prompts.last().label, QString("文件名（含扩展名）"));
        QCOMPARE(changesTo(kAgent), QStringList{R"(PUT /workspace/file ?/a.md {"content":""})"});
        QVERIFY(names(*page).contains("a.md"));
        // The one text is still the refusal of "a/b" from above.
        QVERIFY(ui->snackTexts().size() == 1);   // no success texts
    }

    void deleteAsksFirst()
    {
        auto page = open<FilesPageModel>();
        // The first question is declined and the second confirmed, so the same entry shows both
        // outcomes.
        ui->confirmAnswers = {false, true};
        await(page->remove(page->entryAt(1)));   // the folder "notes"
        QCOMPARE(ui->confirmations[0].title, QString("删除“notes”？"));
        QCOMPARE(ui->confirmations[0].message, QString("文件夹内的内容也会被删除，无法恢复。"));
        QCOMPARE(ui->confirmations[0].button, QString("删除"));
        QCOMPARE(changesTo(kAgent), QStringList{});
        await(page->remove(page->entryAt(1)));
        QCOMPARE(changesTo(kAgent), QStringList{"DELETE /workspace/file ?/notes"});
        QCOMPARE(names(*page), (QStringList{"data", "README.md"}));
        ui->confirmAnswers = {false};
        // With "notes" gone, index 1 is now README.md. That is a file, so the question has the
        // shorter message without the warning about the contents.
        await(page->remove(page->entryAt(1)));
        QCOMPARE(ui->confirmations.last().message, QString("删除后无法恢复。"));
        QVERIFY(ui->snacks.isEmpty());
    }

    void entryWithoutPathIsLeftAlone()
    {
        // Scripted before the page opens, because the first load is the one that has to receive
        // the entry.
        standin.script("GET", kAgent + "/workspace/tree",
                       answer(QJsonArray{QJsonObject{{"name", "ghost"}, {"path", ""}, {"is_dir", true}}}));
        auto page = open<FilesPageModel>();
        QCOMPARE(names(*page), QStringList{"ghost"});
        // Answers are ready on purpose: if the page did ask, the rename or deletion would go
        // through and show up among the requests.
        ui->confirmAnswers = {true};
        ui->textAnswers = {QString("x")};
        page->choose(0, "rename");
        page->choose(0, "delete");
        // The menu actions return nothing to await, and the expected result is that nothing
        // happens, so a fixed wait gives them time to go wrong.
        QTest::qWait(200);
        QVERIFY(ui->prompts.isEmpty());
        QVERIFY(ui->confirmations.isEmpty());
        QCOMPARE(changesTo(kAgent), QStringList{});
    }

    void downloadThroughTheSaveDialog()
    {
        auto page = open<FilesPageModel>();
        await(page->enter("/data"));
        const QString target = dir.filePath("saved.csv");
        // One path and then a cancel, for the two downloads of the same file below.
        ui->files.saveAnswers = {target, std::nullopt};
        standin.clearLog();
        await(page->download(page->entryAt(0)));
        QCOMPARE(ui->files.saveCalls.size(), 1);
        // The second part of a recorded call is the file name proposed to the person.
        QCOMPARE(ui->files.saveCalls[0].second, QString("2024-05.csv"));
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // Reads the file back from disk, so the whole way from the server's bytes to the chosen
        // path is covered.
        QCOMPARE(saved.readAll(), QByteArray("day,value\n1,12\n2,30\n"));
        const QJsonArray fetched = standin.requestsTo("GET", kAgent + "/workspace/download");
        QCOMPARE(fetched[0]["query_string"].toString(), QString("path=/data/2024-05.csv&from_workspace=true"));
        // The download names its agent in a header as well as in the path.
        QCOMPARE(fetched[0]["headers"]["x-arvel-agent-id"].toString(), QString("ag_writer"));
        // Cancelling the save dialog ends silently; nothing is reloaded.
        await(page->download(page->entryAt(0)));
        QVERIFY(ui->snacks.isEmpty());
        QCOMPARE(gets(kAgent + "/workspace/tree"), 0);

        // Above 100 MB the download is refused before the save dialog.
        setWorkspace({{"/big.bin", QJsonObject{{"size_bytes", 104857601}}}});
        await(page->enter("/"));
        // Looked up by name so that the test does not depend on where the file is sorted among the
        // others.
        const int big = int(names(*page).indexOf("big.bin"));
        QVERIFY(big >= 0);
        QCOMPARE(page->entryAt(big).size, qint64(104857601));
        page->open(big);   // no editable extension: a download
        QTRY_COMPARE_WITH_TIMEOUT(ui->snackTexts(), QStringList{"客户端单次下载支持100MB以内的文件。"}, 10000);
        // Still the two calls from before: the refusal came without a third dialog.
        QCOMPARE(ui->files.saveCalls.size(), 2);
    }

    void editorAndPreview()
    {
        QJsonObject files{{"/README.md", "工作区说明\n"}};
        // The stand-in serves a PNG; the type sent follows the name.
        files.insert("/photo.JPG", QJsonObject{{"base64", "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC"}});
        setWorkspace(files);
        auto page = open<FilesPageModel>();
        QCOMPARE(names(*page), (QStringList{"data", "notes", "README.md", "photo.JPG"}));

        // Plays the person inside the dialog: it runs while the page waits for the dialog to
        // close, and its return is the closing. Editing and saving therefore have to happen in
        // here.
        ui->dialogHandler = [](FakeUiServices::Dialog dialog) -> QCoro::Task<QVariant> {
            // The cast gives null for a dialog with another model, in which case the handler just
            // closes it.
            auto* editor = qobject_cast<TextEditorModel*>(dialog.properties.value("model").value<QObject*>());
            if (editor) {
                editor->setText(editor->initialText() + "新的一行\n");
                co_await editor->saveNow();
            }
            co_return QVariant();
        };
        page->open(2);
        // open() cannot be awaited, so the effects are polled, first the dialog and then the
        // reload.
        QTRY_COMPARE(ui->dialogs.size(), 1);
        QTRY_COMPARE(gets(kAgent + "/workspace/tree"), 1);   // read again after the editor
        QVERIFY(ui->dialogs[0].component.toString().endsWith("/TextEditor.qml"));
        // The text is the initial content plus the added line, and it is sent whole, not as a
        // difference.
        QCOMPARE(changesTo(kAgent), QStringList{R"(PUT /workspace/file ?/README.md {"content":"工作区说明\n新的一行\n"})"});

        standin.clearLog();
        // Without a handler the fake only records the dialog, which is enough for a preview that
        // needs no input.
        ui->dialogHandler = nullptr;
        page->open(3);
        QTRY_COMPARE(ui->dialogs.size(), 2);
        const FakeUiServices::Dialog preview = ui->dialogs[1];
        QVERIFY(preview.component.toString().endsWith("/FilePreviewDialog.qml"));
        QCOMPARE(preview.properties.value("titleText").toString(), QString("photo.JPG"));
        // A decoded image of one by one pixel is proof that the bytes arrived and could be read;
        // the path alone would not show that.
        QCOMPARE(preview.properties.value("image").value<QImage>().size(), QSize(1, 1));
        QCOMPARE(preview.properties.value("path").toString(), QString("/photo.JPG"));
        const QJsonArray fetched = standin.requestsTo("GET", kAgent + "/media/preview");
        QCOMPARE(fetched.size(), 1);
        // The upper-case extension .JPG is recognised, giving image/jpeg.
        QCOMPARE(fetched[0]["query_string"].toString(), QString("source=/photo.JPG&mime_type=image/jpeg"));
        QTest::qWait(100);
        QCOMPARE(gets(kAgent + "/workspace/tree"), 0);   // a preview reloads nothing
    }

    // --- scheduled tasks ----------------------------------------------------------------------

    void taskCardsAndZone()
    {
        // Set up by hand instead of through open(), because the text before the zone is known can
        // only be seen before start(), and open() would clear the request for the zone from the
        // log.
        auto page = std::make_unique<TasksPageModel>();
        page->setController(controller.get());
        page->setServices(ui.get());
        QCOMPARE(page->timezone(), QString("服务器时区"));
        page->start();
        QTRY_VERIFY(!page->busy());
        // The zone has a request of its own, so it may arrive after the page has stopped being
        // busy.
        QTRY_COMPARE(page->timezone(), QString("Asia/Shanghai"));
        QCOMPARE(column(*page, "title"), (QStringList{"每日简报", "周报提醒"}));
        // The time of a last run is given together with the zone it is expressed in.
        QCOMPARE(column(*page, "result"), (QStringList{"最近结果：成功 · 2025-12-15 09:00 (Asia/Shanghai)",
                                                        "最近结果：失败 · 2025-12-12 08:40 (Asia/Shanghai)"}));
        // Only the failed task has an error line; the other row gives an empty text.
        QCOMPARE(column(*page, "failure"), (QStringList{"", "最近错误：模型暂时不可用"}));
        // The zone is asked once, not again on refresh.
        await(page->reload());
        // Counts from the end of init(), so it covers both the start and the reload.
        QCOMPARE(gets("/api/settings/timezone"), 1);
    }

    void taskActions()
    {
        auto page = open<TasksPageModel>();
        // Switches on the second task, which is off; the body carries only the changed field.
        await(page->toggle(page->objectAt(1), true));
        QCOMPARE(changesTo(kCron), QStringList{R"(PATCH /task_2 {"enabled":true})"});
        // Both rows read "true" after the reload, so the new state comes from the server's list.
        QCOMPARE(column(*page, "enabled"), (QStringList{"true", "true"}));
        QVERIFY(ui->snacks.isEmpty());

        standin.clearLog();
        // A run may cost quota, so it is asked first. Declining must send nothing; the second call
        // confirms.
        ui->confirmAnswers = {false, true};
        await(page->run(page->objectAt(0)));
        QCOMPARE(changesTo(kCron), QStringList{});
        await(page->run(page->objectAt(0)));
        QCOMPARE(ui->confirmations[0].title, QString("立即执行任务？"));
        QCOMPARE(ui->confirmations[0].message, QString("将使用该助手的模型开始一次任务，可能消耗模型额度。"));
        QCOMPARE(ui->confirmations[0].button, QString("执行"));
        QCOMPARE(changesTo(kCron), QStringList{"POST /task_1/run-now"});
        QCOMPARE(ui->snackTexts(), QStringList{"任务已提交"});
        // The reload after the submission already shows the run as under way. Only the start of
        // the text is compared, since the time differs from run to run.
        QVERIFY(column(*page, "result").at(0).startsWith("最近结果：执行中 · "));

        standin.clearLog();
        ui->confirmAnswers = {true};
        await(page->removeTask(page->objectAt(1)));
        QCOMPARE(ui->confirmations.last().title, QString("删除任务？"));
        QCOMPARE(ui->confirmations.last().message, QString("删除后将不再按此计划执行。"));
        QCOMPARE(changesTo(kCron), QStringList{"DELETE /task_2"});
        QCOMPARE(page->count(), 1);
        // Still the single text of the run: a deletion is silent because the row disappears.
        QCOMPARE(ui->snackTexts(), QStringList{"任务已提交"});

        // A failed switch reports and reloads nothing.
        standin.clearLog();
        // Refuses the next change of this task only, with a message that has to reach the snack
        // unchanged.
        standin.script("PATCH", kCron + "/task_1", answer(failure("任务正在执行。"), 409));
        await(page->toggle(page->objectAt(0), false));
        QCOMPARE(ui->snackTexts().last(), QString("任务正在执行。"));
        QCOMPARE(gets(kCron), 0);
    }

    // A task without an id: its switch, run, delete and edit send nothing
    // and each says so.
    void tasksWithoutIdSaySo()
    {
        // Scripted before open(), so the first load fills the page with a row that has no id.
        standin.script("GET", kCron, answer(QJsonArray{QJsonObject{{"name", "无编号"}, {"enabled", true}}}));
        auto page = open<TasksPageModel>();
        QCOMPARE(page->count(), 1);
        // The answers stand ready so that a question asked by mistake would be confirmed and then
        // be seen among the requests.
        ui->confirmAnswers = {true, true};
        page->setEnabled(0, false);
        page->runNow(0);
        page->remove(0);
        page->edit(0);
        // One text for each of the four calls above. Polled, because these row functions give
        // nothing to await.
        QTRY_COMPARE(ui->snackTexts(), QStringList(4, EmptyPathSegment::kText));
        // No question was asked either: the id is checked before the person is troubled with a
        // confirmation.
        QVERIFY(ui->confirmations.isEmpty());
        QVERIFY(ui->dialogs.isEmpty());
        QCOMPARE(standin.requestLog().size(), 0);
    }

    void newerLoadWins_data()
    {
        QTest::addColumn<bool>("olderAnswersLast");
        QTest::newRow("older answer arrives last") << true;
        QTest::newRow("older answer arrives first") << false;
    }
    void newerLoadWins()
    {
        QFETCH(bool, olderAnswersLast);
        auto page = open<TasksPageModel>();
        // Each answer waits at a gate of its own, so the test decides which one arrives first. The
        // titles tell which answer the page took.
        const QJsonObject older{{"json", QJsonArray{QJsonObject{{"id", "old"}, {"name", "旧的"}}}},
                                {"hold", "older"}};
        const QJsonObject newer{{"json", QJsonArray{QJsonObject{{"id", "new"}, {"name", "新的"}}}},
                                {"hold", "newer"}};
        standin.script("GET", kCron, QJsonArray{older, newer});
        page->reload();
        // Scripted answers are handed out in the order of arrival, so the first request must be in
        // before the second starts; otherwise "old" and "new" could change places.
        QTRY_COMPARE(standin.requestsTo("GET", kCron).size(), 1);   // the first goes out first
        page->reload();
        QVERIFY(standin.waitForRequests("GET", kCron, 2));
        if (olderAnswersLast) {
            standin.openGate("newer");
            QTRY_COMPARE_WITH_TIMEOUT(column(*page, "title"), QStringList{"新的"}, 5000);
            // The page stops being busy with the newer answer, even though the older request is
            // still open.
            QVERIFY(!page->busy());
            standin.openGate("older");
            QVERIFY(standin.waitAnswered("GET", kCron, 0));
            QTest::qWait(150);   // nothing to wait on: the older answer changes nothing
        } else {
            // The older answer is in, and changes nothing: busy stays.
            standin.openGate("older");
            // Index 0 is the first load of the list after open() cleared the log, the one held at
            // "older".
            QVERIFY(standin.waitAnswered("GET", kCron, 0));
            QTest::qWait(150);   // nothing to wait on: the older answer changes nothing
            // The rows from before both reloads are still there: an overtaken answer is dropped
            // and not shown for a moment.
            QCOMPARE(column(*page, "title"), (QStringList{"每日简报", "周报提醒"}));
            QVERIFY(page->busy());
            standin.openGate("newer");
            QTRY_VERIFY_WITH_TIMEOUT(!page->busy(), 5000);
        }
        // Both rows end the same way, with the list of the newer request.
        QCOMPARE(column(*page, "title"), QStringList{"新的"});
        QVERIFY(!page->busy());
    }

    void editorSavesAndTheListReloads()
    {
        auto page = open<TasksPageModel>();
        QStringList offered;
        // Captures locals by reference, which works because the handler finishes before the
        // awaited editTask() returns.
        ui->dialogHandler = [&](FakeUiServices::Dialog dialog) -> QCoro::Task<QVariant> {
            auto* editor = qobject_cast<TaskEditorModel*>(dialog.properties.value("model").value<QObject*>());
            // The conversations and the setting that allows a fixed one load after the dialog
            // opens. Choosing earlier would find an empty list.
            co_await until([&] { return editor->supportsFixedThread() && editor->offeredThreads().size() > 0; });
            for (const QVariant& e : editor->threadEntries())
                offered << e.toMap().value("text").toString();
            editor->setPrompt("  整理今天的要点 ");
            // Mode 2 sends to a chosen conversation: in the body it becomes fresh_thread false
            // plus the target_thread_id picked on the next line.
            editor->chooseDelivery(2);
            editor->chooseThread(editor->offeredThreads().at(0).threadId);
            co_await editor->saveNow();
            co_return QVariant();
        };
        // No task given means a new one: the save is a POST to the list itself instead of a PATCH
        // to an id.
        await(page->editTask(std::nullopt));
        QVERIFY(ui->dialogs[0].component.toString().endsWith("/TaskEditor.qml"));
        QCOMPARE(gets("/api/cron/settings"), 1);
        // The editor's own list (the frame may still load conversations too).
        QJsonArray threads;
        for (const QJsonValue& r : standin.requestsTo("GET", kAgent + "/threads")) {
            // The limit tells the editor's request apart from other loads of the same path, so
            // exactly one is expected.
            if (r["query_string"].toString() == QLatin1String("limit=100"))
                threads.append(r);
        }
        QCOMPARE(threads.size(), 1);
        QVERIFY(!offered.isEmpty());
        // The editor offers the conversations in the controller's order, so its first entry has
        // the id of the controller's first one.
        const QString first = controller->threads().at(0).threadId;
        QCOMPARE(changesTo(kCron),
                 QStringList{R"(POST  {"name":"","prompt":"整理今天的要点","trigger":"0 9 * * *","enabled":true,)"
                             R"("fresh_thread":false,"target_thread_id":")" + first + R"(","task_type":"text"})"});
        QCOMPARE(page->count(), 3);

        // Editing in mode 0 clears the delivery; a cancel reloads too.
        standin.clearLog();
        ui->dialogHandler = [&](FakeUiServices::Dialog dialog) -> QCoro::Task<QVariant> {
            auto* editor = qobject_cast<TaskEditorModel*>(dialog.properties.value("model").value<QObject*>());
            editor->setName("每日简报（新）");
            co_await editor->saveNow();
            co_return QVariant();
        };
        await(page->editTask(page->objectAt(0)));
        // Both targets are sent as null instead of being left out, so a destination stored earlier
        // is removed. The other fields go along with the values the editor was opened with.
        QCOMPARE(changesTo(kCron),
                 QStringList{R"(PATCH /task_1 {"name":"每日简报（新）","prompt":"整理今天的要点","trigger":"0 9 * * *",)"
                             R"("enabled":true,"fresh_thread":false,"target_thread_id":null,"session_key":null})"});
        QCOMPARE(column(*page, "title").at(0), QString("每日简报（新）"));
        standin.clearLog();
        ui->dialogHandler = nullptr;
        await(page->editTask(page->objectAt(0)));
        // The list is read once after the dialog closes, whether or not something was saved.
        QCOMPARE(gets(kCron), 1);
        QCOMPARE(changesTo(kCron), QStringList{});
    }

    void editorSaveFailureKeepsItOpen()
    {
        auto page = open<TasksPageModel>();
        standin.script("POST", kCron, answer(failure("执行计划格式不正确。"), 422));
        // Both flags begin with the value that would fail the checks, so a handler that did not
        // run cannot pass unnoticed.
        bool closed = true;
        bool saving = true;
        QString error, trigger;
        ui->dialogHandler = [&](FakeUiServices::Dialog dialog) -> QCoro::Task<QVariant> {
            auto* editor = qobject_cast<TaskEditorModel*>(dialog.properties.value("model").value<QObject*>());
            editor->setPrompt("p");
            editor->setTrigger("every day");
            co_await editor->saveNow();
            // The state is copied inside the handler because the editor's model belongs to the
            // open dialog and is not held by the test afterwards.
            closed = editor->hasSaved();
            saving = editor->saving();
            error = editor->error();
            trigger = editor->trigger();
            co_return QVariant();
        };
        await(page->editTask(std::nullopt));
        QVERIFY(!closed);
        QVERIFY(!saving);
        QCOMPARE(error, QString("执行计划格式不正确。"));
        // The refused plan stays in the field as typed, so it can be corrected instead of entered
        // again.
        QCOMPARE(trigger, QString("every day"));
    }

    // --- teams -----------------------------------------------------------------------------------

    void teamsListed()
    {
        auto page = open<TeamsPageModel>();
        QCOMPARE(column(*page, "title"), QStringList{"研究小组"});
        // The team holds ids, while the card shows the names of those agents in the team's order.
        QCOMPARE(page->rows()->value(0, "members").toStringList(), (QStringList{"写作助手", "研究助手"}));
        QCOMPARE(column(*page, "description"), QStringList{"资料检索与整理"});
    }

    void createdTeamJoinsTheAgents()
    {
        auto page = open<TeamsPageModel>();
        QStringList candidates;
        ui->dialogHandler = [&](FakeUiServices::Dialog dialog) -> QCoro::Task<QVariant> {
            auto* editor = qobject_cast<TeamEditorModel*>(dialog.properties.value("model").value<QObject*>());
            for (const QVariant& c : editor->candidates())
                candidates << c.toMap().value("name").toString() + "/" + c.toMap().value("status").toString();
            editor->setName(" 写作组 ");
            editor->setDescription(" 起草与润色 ");
            // Members are added in the opposite order to the candidates. The body below lists
            // ag_research first, so the order of choosing is what gets sent.
            editor->setMember("ag_research", true);
            editor->setMember("ag_writer", true);
            co_await editor->saveNow();
            // The dialog's result tells the page whether to reload: true after a save, an invalid
            // variant for a cancel or a failed save.
            co_return editor->hasSaved() ? QVariant(true) : QVariant();
        };
        await(page->editTeam(std::nullopt));
        QCOMPARE(candidates, (QStringList{"写作助手/运行中", "研究助手/未运行"}));
        QCOMPARE(changesTo("/api/teams"),
                 QStringList{R"(POST  {"name":"写作组","description":"起草与润色","member_ids":["ag_research","ag_writer"]})"});
        QCOMPARE(column(*page, "title"), (QStringList{"研究小组", "写作组"}));
        // A team appears among the agents as well. That list is loaded separately from the page's
        // own, so it is polled.
        QTRY_VERIFY(std::any_of(controller->agents().begin(), controller->agents().end(),
                                [](const Agent& a) { return a.name == "写作组"; }));
        // The page says so and marks the new team's row.
        QCOMPARE(ui->snackTexts(), QStringList{"团队已创建"});
        // Row 1 is the second row: the new team stands after the one that was already there.
        QCOMPARE(page->markedRow(), 1);
    }

    void editKeepsOrderAndHiddenMembers()
    {
        // The team names an agent that the controller does not know. The editor cannot show it,
        // yet saving must not remove it from the team.
        standin.script("GET", "/api/teams",
                       answer(QJsonArray{QJsonObject{{"team_id", "team_1"},
                                                     {"name", "研究小组"},
                                                     {"member_ids", QJsonArray{"ag_gone", "ag_writer", "ag_research"}}}}));
        auto page = open<TeamsPageModel>();
        QStringList shown;
        ui->dialogHandler = [&](FakeUiServices::Dialog dialog) -> QCoro::Task<QVariant> {
            auto* editor = qobject_cast<TeamEditorModel*>(dialog.properties.value("model").value<QObject*>());
            for (const QVariant& c : editor->candidates())
                shown << c.toMap().value("id").toString() + (c.toMap().value("checked").toBool() ? "+" : "-");
            // Removing and adding again moves a member to the end: from gone, writer, research it
            // becomes gone, research and then gone, research, writer. The hidden member keeps its
            // first place.
            editor->setMember("ag_writer", false);
            editor->setMember("ag_writer", true);
            co_await editor->saveNow();
            co_return editor->hasSaved() ? QVariant(true) : QVariant();
        };
        await(page->editTeam(page->objectAt(0)));
        QCOMPARE(shown, (QStringList{"ag_writer+", "ag_research+"}));   // the unknown member is not listed
        QCOMPARE(changesTo("/api/teams"),
                 QStringList{R"(PATCH /team_1 {"name":"研究小组","description":"","member_ids":["ag_gone","ag_research","ag_writer"]})"});
        QCOMPARE(gets("/api/teams"), 1);
        // A saved team can change the agent list too, so both are read again, once each.
        QCOMPARE(gets("/api/agents"), 1);
    }

    void deleteByAgentIdAndTeamsWithoutId()
    {
        // The first team has no team_id, so its agent_id takes that place in the requests; the
        // second has neither and cannot be addressed.
        standin.script("GET", "/api/teams",
                       answer(QJsonArray{QJsonObject{{"agent_id", "ag_team_1"}, {"name", "研究小组"}},
                                         QJsonObject{{"name", "无编号"}}}));
        auto page = open<TeamsPageModel>();
        ui->confirmAnswers = {true, true};
        // Without an id neither delete nor edit goes on; both say so.
        await(page->removeTeam(page->objectAt(1)));
        await(page->editTeam(page->objectAt(1)));
        QVERIFY(ui->confirmations.isEmpty());
        QVERIFY(ui->dialogs.isEmpty());
        QCOMPARE(standin.requestLog().size(), 0);
        QCOMPARE(ui->snackTexts(), QStringList(2, EmptyPathSegment::kText));
        // Clears the two refusals so that the text of the deletion can be compared alone.
        ui->snacks.clear();

        await(page->removeTeam(page->objectAt(0)));
        QCOMPARE(ui->confirmations[0].title, QString("删除团队“研究小组”？"));
        QCOMPARE(ui->confirmations[0].message, QString("团队会话与配置会一并删除，成员助手不受影响。"));
        QCOMPARE(changesTo("/api/teams"), QStringList{"DELETE /ag_team_1"});
        QCOMPARE(ui->snackTexts(), QStringList{"团队已删除"});
        QCOMPARE(page->count(), 0);
        QCOMPARE(gets("/api/agents"), 1);
    }

    // Two ways to close the editor without a save: the server refuses the team, or the person
    // cancels. Neither counts as a change, so teams and agents are both left as loaded.
    void failedOrCancelledDialogReloadsNothing()
    {
        auto page = open<TeamsPageModel>();
        QString error;
        ui->dialogHandler = [&](FakeUiServices::Dialog dialog) -> QCoro::Task<QVariant> {
            auto* editor = qobject_cast<TeamEditorModel*>(dialog.properties.value("model").value<QObject*>());
            editor->setMember("ag_writer", true);
            co_await editor->saveNow();   // no name, one member: sent as it is
            // Read before the dialog closes, while the editor still exists to show the message.
            error = editor->error();
            co_return editor->hasSaved() ? QVariant(true) : QVariant();
        };
        await(page->editTeam(std::nullopt));
        QCOMPARE(changesTo("/api/teams"), QStringList{R"(POST  {"name":"","description":"","member_ids":["ag_writer"]})"});
        QCOMPARE(error, QString("团队名称不能为空。"));
        // With no handler the second dialog closes without a result, which the page takes as a
        // cancel.
        ui->dialogHandler = nullptr;
        await(page->editTeam(page->objectAt(0)));
        QCOMPARE(gets("/api/teams"), 0);
        QCOMPARE(gets("/api/agents"), 0);
    }
};

// Runs without a GUI application: the page models and the decoded QImage need only the core
// application and its event loop.
QTEST_GUILESS_MAIN(TestFilesTasksTeams)
#include "tst_files_tasks_teams.moc"
