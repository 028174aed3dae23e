// The knowledge bases page, the libraries page, a library's contents and the
// library editor over the real controller and the stand-in: what each action
// sends (checked in the request log), what it reloads and what it says; the
// capability gate; landing in a new base; the multipart uploads; ordered
// mount lists on an owned agent only; late answers that must not win.
#include "data/api.h"
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fake_ui_services.h"
#include "support/fakes.h"
#include "support/signed_in.h"
#include "support/standin.h"
#include "ui/workbench/knowledge_desktop_page.h"
#include "ui/workbench/libraries_page.h"
#include "ui/workbench/library_detail.h"
#include "ui/workbench/library_editor.h"
#include "ui/workbench/text_editor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using testsupport::await;
using namespace std::chrono_literals;

namespace {

// The requests that change something, as "METHOD raw_path body".
QStringList changes(const QJsonArray& log)
{
    QStringList out;
    for (const QJsonValue& v : log) {
        const QJsonObject e = v.toObject();
        const QString method = e.value("method").toString();
        // Reads and sign-in traffic are left out, so a test can compare the whole list with the
        // exact writes it expects. A stray write then fails the comparison, where a search for one
        // entry would miss it.
        if (method == "GET" || e.value("path").toString().startsWith("/api/auth"))
            continue;
        QString line = method + " " + e.value("raw_path").toString();
        // A multipart request is listed without its body, so an upload reads just "POST
        // /api/knowledge-bases/kb_1/documents" and its parts are checked separately from the log
        // entry. A bodiless DELETE likewise ends after the path, with no trailing space.
        if (!e.value("body").isNull() && !e.value("body").toString().isEmpty() && e.value("parts").toArray().isEmpty())
            line += " " + e.value("body").toString();
        out << line;
    }
    return out;
}

// The reads of paths starting with `prefix`, as "GET raw_path".
QStringList reads(const QJsonArray& log, const QString& prefix)
{
    QStringList out;
    // The prefix is matched against path but the entry shows raw_path. Longer paths match too:
    // "/api/knowledge-bases" also collects the reads of /capability and of a base's documents, so
    // the expected lists have to name those as well.
    for (const QJsonValue& v : log)
        if (v["method"].toString() == "GET" && v["path"].toString().startsWith(prefix))
            out << "GET " + v["raw_path"].toString();
    return out;
}

QStringList field(const QList<QJsonObject>& objects, const QString& key)
{
    // An object without the key adds an empty string, so the result has as many entries as there
    // are objects and an unexpected object still shows up in a comparison.
    QStringList out;
    for (const QJsonObject& o : objects)
        out << o.value(key).toString();
    return out;
}

// An answer; with a gate's name, held until the test opens it.
QJsonArray answer(const QJsonValue& json, int status = 200, const char* gate = nullptr)
{
    QJsonObject a{{"status", status}, {"json", json}};
    if (gate)
        a.insert("hold", gate);
    return QJsonArray{a};
}

QJsonObject object(const char* json)
{
    // Text that does not parse, or whose top level is not an object, gives an empty object and no
    // error, so a typo in a literal shows only in the checks that follow.
    return QJsonDocument::fromJson(json).object();
}

}  // namespace

class TestLibraryPages : public QObject {
    Q_OBJECT
    testsupport::Standin standin;
    // Holds the files offered to the upload tests; the directory and its contents are removed when
    // the test object is destroyed.
    QTemporaryDir files;

    std::unique_ptr<AppController> signedIn(const char* user = "demo", const char* password = "demo1234")
    {
        auto c = testsupport::signedIn(testsupport::shortRetries(standin), user, password);
        // Signing in is not enough: the pages read the current agent, so wait until one is chosen
        // and the controller is idle. On a timeout the caller gets null, which the tests turn into
        // a failure with QVERIFY.
        if (!QTest::qWaitFor([&] { return c->agent().has_value() && !c->busy(); }, 10000))
            return nullptr;
        // Requests started by the sign-in may still be under way here. Waiting for them keeps them
        // from landing in the log after it has been cleared.
        standin.waitForSignInLoads();
        return c;
    }

    template <typename Page>
    struct Open {
        // Members are destroyed in reverse order, so the page goes first, then the services and
        // the controller it was given as plain pointers. Keep the page last when adding members.
        std::unique_ptr<AppController> controller;
        testsupport::FakeUiServices ui;
        std::unique_ptr<Page> page;
    };

    // The page over a signed-in controller, first load done, log cleared.
    template <typename Page>
    std::unique_ptr<Open<Page>> open(std::function<void(Page&)> setUp = {}, const char* user = "demo",
                                     const char* password = "demo1234")
    {
        auto o = std::make_unique<Open<Page>>();
        o->controller = signedIn(user, password);
        if (!o->controller)
            return nullptr;
        o->page = std::make_unique<Page>();
        o->page->setController(o->controller.get());
        o->page->setServices(&o->ui);
        // Runs before start(), because the first load already depends on the settings: the
        // knowledge mode decides which paths are read.
        if (setUp)
            setUp(*o->page);
        o->page->start();
        if (!QTest::qWaitFor([&] { return !o->page->busy(); }, 10000))
            return nullptr;
        // Cleared only after the first load has finished; any earlier and the load's remaining
        // reads would be counted as the test's own.
        standin.clearLog();
        return o;
    }

    // With knowledge true the page shows knowledge bases, with false skill packages. The page
    // class is the same, so many tests below run one body over both kinds.
    std::unique_ptr<Open<LibrariesPageModel>> libraries(bool knowledge, const char* user = "demo",
                                                        const char* password = "demo1234")
    {
        return open<LibrariesPageModel>([knowledge](LibrariesPageModel& p) { p.setKnowledgeMode(knowledge); },
                                        user, password);
    }

    // The answer status of the first request to the path (0 while it waits).
    int firstStatus(const QString& method, const QString& path)
    {
        // A request that has not arrived yet also gives 0, so a test can start polling early. Only
        // the first logged request counts, which lets a test follow a held answer even after later
        // requests to the same path were answered.
        const QJsonArray seen = standin.requestsTo(method, path);
        return seen.isEmpty() ? 0 : seen.at(0).toObject().value("status").toInt();
    }

    // A picked file of `size` bytes named `name`.
    platform::PickedFile fileOf(const QString& name, qint64 size)
    {
        // The name on disk comes from the size, while the name under test travels separately in
        // PickedFile. Uploads can therefore carry spaces and Chinese characters whatever the file
        // system accepts, but two files of equal size share one path.
        const QString path = files.filePath(QString::number(size) + ".bin");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // Sets the length without writing the bytes here, so a file just above 30 MiB needs no
        // buffer of that size.
        f.resize(size);
        return platform::PickedFile{path, name};
    }

    // The detail of the library at `row`, loaded.
    std::unique_ptr<LibraryDetailModel> detailOf(Open<LibrariesPageModel>& o, const QJsonObject& library)
    {
        // The detail does not work out write access for itself in this setup: the page judges the
        // library object and the answer is passed in. A library object made up by a test therefore
        // needs the ownership or can_write fields the page looks at.
        auto d = std::make_unique<LibraryDetailModel>(o.page->knowledgeMode(), library, o.page->writable(library));
        d->setController(o.controller.get());
        d->setServices(&o.ui);
        d->start();
        if (!QTest::qWaitFor([&] { return !d->busy(); }, 10000))
            return nullptr;
        standin.clearLog();
        return d;
    }

private slots:
    void initTestCase()
    {
        testsupport::clearProxyEnvironment();
        QVERIFY(files.isValid());
        QVERIFY2(standin.start(), qPrintable(standin.error()));
    }
    // Qt Test calls this before each test function and, for data-driven ones, before each row. A
    // base deleted or a package mounted by one row is thus back to its initial state for the next.
    void init() { standin.reset(); }

    // --- knowledge bases page -------------------------------------------------------------------

    void capabilityGates_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("capability");
        QTest::addColumn<bool>("usable");
        // These rows fix the rule: a boolean usable decides by itself, and a missing or null one
        // falls back to feature_enabled. Any other type, here the text "false", counts as usable
        // even with the feature off, and a failed request does not lock the page.
        QTest::newRow("usable false") << 200 << R"({"usable":false,"feature_enabled":true})" << false;
        QTest::newRow("usable missing, feature off") << 200 << R"({"feature_enabled":false})" << false;
        QTest::newRow("usable null, feature off") << 200 << R"({"usable":null,"feature_enabled":false})" << false;
        QTest::newRow("usable as text") << 200 << R"({"usable":"false","feature_enabled":false})" << true;
        QTest::newRow("usable true") << 200 << R"({"usable":true,"feature_enabled":false})" << true;
        QTest::newRow("request fails: usable, no error") << 503 << R"({"message":"维护中"})" << true;
    }
    void capabilityGates()
    {
        QFETCH(int, status);
        QFETCH(QString, capability);
        QFETCH(bool, usable);
        standin.script("GET", "/api/knowledge-bases/capability",
                       answer(QJsonDocument::fromJson(capability.toUtf8()).object(), status));
        auto o = open<KnowledgeDesktopPageModel>();
        QVERIFY(o);
        QCOMPARE(o->page->usable(), usable);
        QCOMPARE(o->page->body(), usable ? QString("bases") : QString("disabled"));
        // The 503 row matters here: the failed capability request carries a message, yet none of
        // it may reach the page.
        QCOMPARE(o->page->errorText(), QString());
        // The bases are listed either way; "重新检查" asks again.
        QCOMPARE(o->page->count(), 2);
        await(o->page->reload());
        QVERIFY(o->page->usable());
        QCOMPARE(reads(standin.requestLog(), "/api/knowledge-bases"),
                 (QStringList{"GET /api/knowledge-bases/capability", "GET /api/knowledge-bases"}));
    }

    void createLandsInTheNewBase_data()
    {
        QTest::addColumn<bool>("onlyKbId");
        QTest::newRow("answer with id") << false;
        QTest::newRow("answer with kb_id only") << true;
    }
    void createLandsInTheNewBase()
    {
        QFETCH(bool, onlyKbId);
        auto o = open<KnowledgeDesktopPageModel>();
        QVERIFY(o);
        if (onlyKbId)   // the answer names an existing base, so its documents show
            standin.script("POST", "/api/knowledge-bases", answer(QJsonObject{{"kb_id", "kb_2"}, {"name", "x"}}));
        // The name is sent trimmed, as "手册库". Cancelling the second prompt does not cancel the
        // creation: the description goes out as an empty string.
        o->ui.textAnswers = {QString("  手册库 "), std::nullopt};   // the description is cancelled
        await(o->page->createBase());

        const QJsonArray log = standin.requestLog();
        QCOMPARE(changes(log), QStringList{R"(POST /api/knowledge-bases {"name":"手册库","description":""})"});
        QCOMPARE(o->ui.snackTexts(), QStringList{"知识库已创建"});
        QVERIFY(o->page->hasSelection());
        // Which body appears follows from the base landed in: kb_2 already has a document, while a
        // base just created has none.
        QCOMPARE(o->page->body(), onlyKbId ? QString("documents") : QString("noDocuments"));
        if (onlyKbId) {
            QCOMPARE(o->page->selectedBase(), QString("kb_2"));
            QCOMPARE(field(o->page->documentObjects(), "filename"), QStringList{"评审清单.docx"});
        } else {
            QVERIFY(field(o->page->objects(), "name").contains("手册库"));
            QVERIFY(o->page->selectedBase().startsWith("kb_"));
        }
        // The bases were reloaded before the new base's documents were asked for.
        const QStringList seen = reads(log, "/api/knowledge-bases");
        // The order matters because the selected base must be in the reloaded list by the time its
        // documents show. The documents request is therefore required to be the last read, not
        // merely present.
        QCOMPARE(seen.last(), "GET /api/knowledge-bases/" + o->page->selectedBase() + "/documents");
        QVERIFY(seen.contains("GET /api/knowledge-bases"));
    }

    void createStopsOnABlankName()
    {
        auto o = open<KnowledgeDesktopPageModel>();
        QVERIFY(o);
        // The name consists of plain spaces and an ideographic space (U+3000), which must count as
        // blank too. A single recorded prompt shows that the description was not even asked for.
        o->ui.textAnswers = {QString(" \u3000 ")};
        await(o->page->createBase());
        QCOMPARE(o->ui.prompts.size(), 1);
        QVERIFY(standin.requestLog().isEmpty());
        QVERIFY(!o->page->hasSelection());
    }

    void knowledgeUpload_data()
    {
        QTest::addColumn<QString>("pick");   // "file", "cancel", "large"
        QTest::addColumn<QStringList>("snacks");
        QTest::newRow("a file: part upload and the path field") << "file" << QStringList{"已上传，正在索引"};
        QTest::newRow("cancelled: nothing, silently") << "cancel" << QStringList{};
        QTest::newRow("over 30 MiB: the size text, nothing sent")
            << "large" << QStringList{"文件超过客户端单次上传上限（30MB），可改用网页端上传更大文件。"};
    }
    void knowledgeUpload()
    {
        QFETCH(QString, pick);
        QFETCH(QStringList, snacks);
        auto o = open<KnowledgeDesktopPageModel>();
        QVERIFY(o);
        // An upload goes to the selected base, so one is selected first. That reads its documents,
        // hence the log is cleared again before the upload.
        await(o->page->selectBase("kb_1"));
        QCOMPARE(o->page->documentCount(), 2);
        standin.clearLog();
        // For "cancel" nothing is queued, and the fake picker then behaves as if the user had
        // closed it. The large file has 30 * 1024 * 1024 + 1 = 31457281 bytes, one more than the
        // limit, so the row checks the exact boundary from above.
        if (pick == "file")
            o->ui.files.openAnswers.push_back(fileOf("季度 报告.pdf", 5));
        else if (pick == "large")
            o->ui.files.openAnswers.push_back(fileOf("big.bin", 30 * 1024 * 1024 + 1));
        await(o->page->uploadDocument());
        QCOMPARE(o->ui.snackTexts(), snacks);
        const QJsonArray log = standin.requestLog();
        if (pick != "file") {
            QVERIFY(log.isEmpty());
            return;
        }
        const QJsonArray posts = standin.requestsTo("POST", "/api/knowledge-bases/kb_1/documents");
        QCOMPARE(posts.size(), 1);
        const QJsonArray parts = posts[0]["parts"].toArray();
        // This page sends the file name twice, as the filename of the "upload" part and as the
        // text of a "path" part. The library contents page sends the "upload" part alone; see
        // detailActions.
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[0]["name"].toString(), QString("upload"));
        QCOMPARE(parts[0]["filename"].toString(), QString("季度 报告.pdf"));
        QCOMPARE(parts[0]["size"].toInt(), 5);
        QCOMPARE(parts[1]["name"].toString(), QString("path"));
        QCOMPARE(parts[1]["text"].toString(), QString("季度 报告.pdf"));
        // Only the documents are read again, and the new one is listed.
        QCOMPARE(reads(log, "/api/knowledge-bases"), QStringList{"GET /api/knowledge-bases/kb_1/documents"});
        QCOMPARE(o->page->documentCount(), 3);
    }

    void documentsOfAnotherSelectionAreDropped_data()
    {
        QTest::addColumn<bool>("chooseAnother");
        QTest::newRow("back to the list") << false;
        QTest::newRow("back, then another base") << true;
    }
    void documentsOfAnotherSelectionAreDropped()
    {
        QFETCH(bool, chooseAnother);
        auto o = open<KnowledgeDesktopPageModel>();
        QVERIFY(o);
        standin.script("GET", "/api/knowledge-bases/kb_1/documents",
                       answer(QJsonArray{QJsonObject{{"id", "late"}, {"name", "迟到的文档"}}}, 200, "late"));
        // Deliberately not awaited: the call returns once the request is waiting, and awaiting it
        // would block on a gate that is opened only further down.
        o->page->selectBase("kb_1");
        QVERIFY(o->page->documentsLoading());
        o->page->back();
        // Going back has to end the loading state at once, without waiting for the abandoned
        // request.
        QVERIFY(!o->page->documentsLoading());
        QCOMPARE(o->page->body(), QString("bases"));
        if (chooseAnother)
            await(o->page->selectBase("kb_2"));
        // The late answer for kb_1 arrives and changes nothing.
        standin.openGate("late");
        // The entry's status turns from 0 to 200 once the held answer has been sent. Without this
        // check the test could pass simply because the late answer had not come yet.
        QTRY_COMPARE_WITH_TIMEOUT(firstStatus("GET", "/api/knowledge-bases/kb_1/documents"),
                                  200, 5000);
        QTest::qWait(100);   // nothing to wait on: the late answer changes nothing
        // The late document has a name but no filename, so if it were shown it would add an empty
        // string here and still fail the comparison with the empty list.
        QCOMPARE(field(o->page->documentObjects(), "filename"),
                 chooseAnother ? QStringList{"评审清单.docx"} : QStringList{});
        QVERIFY(!o->page->documentsLoading());
        QCOMPARE(o->page->hasSelection(), chooseAnother);
    }

    void deletes_data()
    {
        QTest::addColumn<bool>("document");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QStringList>("reread");
        QTest::newRow("a document: only the documents are read again")
            << true << "删除文档“快速入门.md”？" << "DELETE /api/knowledge-bases/kb_1/documents/doc_1"
            << QStringList{"GET /api/knowledge-bases/kb_1/documents"};
        QTest::newRow("a base: the bases are read again")
            << false << "删除知识库“产品手册”？" << "DELETE /api/knowledge-bases/kb_1"
            << QStringList{"GET /api/knowledge-bases/capability", "GET /api/knowledge-bases"};
    }
    void deletes()
    {
        QFETCH(bool, document);
        QFETCH(QString, title);
        QFETCH(QString, sent);
        QFETCH(QStringList, reread);
        auto o = open<KnowledgeDesktopPageModel>();
        QVERIFY(o);
        if (document)
            await(o->page->selectBase("kb_1"));
        // Selecting the base has read its documents; cleared so that the check after the cancelled
        // deletion starts from an empty log.
        standin.clearLog();
        // Cancelled first: nothing goes out.
        if (document)
            await(o->page->deleteDocument(o->page->documentObjects().at(0)));
        else
            await(o->page->deleteBase(o->page->objectAt(0)));
        QVERIFY(standin.requestLog().isEmpty());
        // With no answer queued, the first attempt counted as declined. It was still recorded, so
        // there are two confirmations in the end and index 1 is the accepted one.
        o->ui.confirmAnswers = {true};
        if (document)
            await(o->page->deleteDocument(o->page->documentObjects().at(0)));
        else
            await(o->page->deleteBase(o->page->objectAt(0)));
        QCOMPARE(o->ui.confirmations.size(), 2);
        QCOMPARE(o->ui.confirmations[1].title, title);
        QCOMPARE(o->ui.confirmations[1].button, QString("删除"));
        const QJsonArray log = standin.requestLog();
        QCOMPARE(changes(log), QStringList{sent});
        QCOMPARE(reads(log, "/api/knowledge-bases"), reread);
        QCOMPARE(o->ui.snackTexts(), QStringList{"已删除"});
        QCOMPARE(document ? o->page->documentCount() : o->page->count(), 1);
    }

    // --- libraries page ------------------------------------------------------------------------

    void mountListsStayOrdered_data()
    {
        QTest::addColumn<bool>("knowledge");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("ids");   // the libraries switched on, then off, in order
        // The ids are switched on against their order on the page, second library first. A list
        // rebuilt in page order would then differ from the expected one.
        QTest::newRow("knowledge bases") << true << "PATCH" << "/api/agents/ag_writer" << "knowledge_base_ids"
                                         << QStringList{"kb_2", "kb_1"};
        QTest::newRow("skill packages") << false << "PUT" << "/api/agents/ag_writer/skill-packages" << "package_ids"
                                        << QStringList{"pkg_2", "pkg_1"};
    }
    void mountListsStayOrdered()
    {
        QFETCH(bool, knowledge);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QString, key);
        QFETCH(QStringList, ids);
        auto o = libraries(knowledge);
        QVERIFY(o);
        QVERIFY(o->page->canMount());
        QCOMPARE(o->page->mountedIds(), QStringList{});
        // Looks the library up afresh in the page's current objects for every switch, rather than
        // keeping a copy from before earlier switches. An unknown id gives an empty object.
        auto libraryWithId = [&](const QString& id) {
            for (const QJsonObject& l : o->page->objects())
                if (libraries::idOf(l) == id)
                    return l;
            return QJsonObject();
        };
        for (const QString& id : ids)
            await(o->page->mount(libraryWithId(id), true));
        QCOMPARE(o->page->mountedIds(), ids);   // read back from the server, in the order switched on
        await(o->page->mount(libraryWithId(ids[0]), false));
        await(o->page->mount(libraryWithId(ids[1]), false));
        // Each switch sends the whole list, not just the change. For the knowledge bases the four
        // bodies hold ["kb_2"], then ["kb_2","kb_1"], then ["kb_1"] after the first is removed,
        // and finally [], so emptying the list is sent explicitly.
        const QString prefix = method + " " + path + " {\"" + key + "\":";
        QCOMPARE(changes(standin.requestLog()),
                 (QStringList{prefix + "[\"" + ids[0] + "\"]}", prefix + "[\"" + ids[0] + "\",\"" + ids[1] + "\"]}",
                              prefix + "[\"" + ids[1] + "\"]}", prefix + "[]}"}));
        QCOMPARE(o->ui.snackTexts(),
                 (QStringList{"已添加到当前助手", "已添加到当前助手", "已从当前助手移除", "已从当前助手移除"}));
        QCOMPARE(o->page->mountedIds(), QStringList{});
        // The row shows the switch state of its id.
        await(o->page->mount(libraryWithId(ids[1]), true));
        // Only the library just switched on may show as mounted. Comparing every row catches a
        // switch that lights up on the wrong one as well as one that stays dark.
        for (const QVariantMap& row : o->page->rows()->rows())
            QCOMPARE(row.value("mounted").toBool(), row.value("key").toString() == ids[1]);
    }

    void noMountsWithoutAnOwnedAgent_data()
    {
        QTest::addColumn<bool>("knowledge");
        QTest::newRow("knowledge bases") << true;
        QTest::newRow("skill packages") << false;
    }
    void noMountsWithoutAnOwnedAgent()
    {
        QFETCH(bool, knowledge);
        auto c = signedIn();
        QVERIFY(c);
        // The page is put together by hand in this test, because open() would start it on the
        // agent chosen at sign-in. Here the agent must change first.
        c->selectAgent("ag_research");   // shared with demo, owned by lin
        QTRY_VERIFY_WITH_TIMEOUT(c->agent() && c->agent()->agentId == "ag_research" && !c->busy(), 5000);
        standin.waitForSignInLoads();
        standin.clearLog();
        // Declared after the controller and before the page, so the page is destroyed before both
        // objects it points to.
        testsupport::FakeUiServices ui;
        LibrariesPageModel page;
        page.setKnowledgeMode(knowledge);
        page.setController(c.get());
        page.setServices(&ui);
        page.start();
        QTRY_VERIFY_WITH_TIMEOUT(!page.busy(), 10000);
        QVERIFY(!page.canMount());
        QCOMPARE(page.count(), 2);
        // The libraries are still listed, but the agent's mount list must not even be requested
        // when the user does not own the agent.
        for (const QJsonValue& v : standin.requestLog())
            QVERIFY2(!v["path"].toString().startsWith("/api/agents"), qPrintable(v["path"].toString()));
        // Nor is a switch sent.
        await(page.mount(page.objectAt(0), true));
        QVERIFY(changes(standin.requestLog()).isEmpty());
    }

    void mountedIdsMustBeAList()
    {
        // The value is text where a list belongs. The whole load then fails with the general error
        // and shows no libraries, since carrying on with an empty list would let the next switch
        // overwrite the real mounts.
        standin.script("GET", "/api/agents/ag_writer/skill-packages", answer(object(R"({"package_ids":"pkg_1"})")));
        auto o = libraries(false);
        QVERIFY(o);
        QCOMPARE(o->page->error(), QString("连接暂时未完成，请检查网络后重试。"));
        QCOMPARE(o->page->count(), 0);
        // An answer without the key mounts nothing.
        standin.script("GET", "/api/agents/ag_writer/skill-packages", answer(object(R"({"other":[]})")));
        await(o->page->reload());
        QCOMPARE(o->page->error(), QString());
        QCOMPARE(o->page->count(), 2);
        QCOMPARE(o->page->mountedIds(), QStringList{});
    }

    void writableLibrariesForAPlainUser_data()
    {
        QTest::addColumn<bool>("knowledge");
        QTest::addColumn<QStringList>("writable");
        // lin owns kb_2; skill packages follow can_write alone.
        QTest::newRow("knowledge bases") << true << QStringList{"kb_2"};
        QTest::newRow("skill packages") << false << QStringList{"pkg_1"};
    }
    void writableLibrariesForAPlainUser()
    {
        QFETCH(bool, knowledge);
        QFETCH(QStringList, writable);
        auto o = libraries(knowledge, "lin", "lin12345");
        QVERIFY(o);
        QStringList seen;
        // The page marks write access on each row. For lin that leaves out kb_1, which belongs to
        // demo, and pkg_2, whose can_write is false.
        for (const QVariantMap& row : o->page->rows()->rows())
            if (row.value("writable").toBool())
                seen << row.value("key").toString();
        QCOMPARE(seen, writable);
    }

    void lateLoadDoesNotWin()
    {
        auto o = libraries(true);
        QVERIFY(o);
        // The first reload's answer is slow and stale; a second one overtakes it.
        standin.script("GET", "/api/knowledge-bases",
                       answer(QJsonArray{QJsonObject{{"id", "kb_old"}, {"name", "旧的"}}}, 200, "stale"));
        // Not awaited, since its answer is held at the gate until the end of the test.
        o->page->reload();
        // The scripted answer goes to whichever request comes first. Waiting until the first
        // reload's request has arrived makes sure the stale answer is tied to it and not to the
        // second reload.
        QVERIFY(standin.waitForRequests("GET", "/api/knowledge-bases", 1));
        await(o->page->reload());
        QCOMPARE(field(o->page->objects(), "id"), (QStringList{"kb_1", "kb_2"}));
        // The newer load alone decides whether the page is busy; the overtaken one is still
        // waiting at this point.
        QVERIFY(!o->page->busy());
        standin.openGate("stale");
        QTRY_COMPARE_WITH_TIMEOUT(firstStatus("GET", "/api/knowledge-bases"), 200, 5000);
        QTest::qWait(100);   // nothing to wait on: the stale answer changes nothing
        QCOMPARE(field(o->page->objects(), "id"), (QStringList{"kb_1", "kb_2"}));
    }

    void deleteNamesTheKindAndUsesEitherId()
    {
        standin.script("GET", "/api/knowledge-bases",
                       answer(QJsonArray{QJsonObject{{"knowledge_base_id", "kb_2"}, {"name", "团队规范"},
                                                     {"owner_user_id", 2}}}));
        auto o = libraries(true);
        QVERIFY(o);
        o->ui.confirmAnswers = {true};
        await(o->page->removeLibrary(o->page->objectAt(0)));
        QCOMPARE(o->ui.confirmations[0].title, QString("删除知识库？"));
        QCOMPARE(o->ui.confirmations[0].message, QString("其中的内容也会被删除，请确认已保留所需资料。"));
        QCOMPARE(changes(standin.requestLog()), QStringList{"DELETE /api/knowledge-bases/kb_2"});
        // Unlike the knowledge bases page, which says "已删除", this page deletes without a message.
        QVERIFY(o->ui.snackTexts().isEmpty());
        QCOMPARE(field(o->page->objects(), "id"), QStringList{"kb_1"});
    }

    void editorSaves_data()
    {
        QTest::addColumn<bool>("knowledge");
        QTest::addColumn<QString>("library");   // "" to create one
        QTest::addColumn<bool>("shared");
        QTest::addColumn<QString>("sent");
        // The shared key is sent for knowledge bases only, and there even when it is false. For
        // packages it must be absent altogether, which the exact body text checks.
        QTest::newRow("new skill package: no shared key")
            << false << "" << false << R"(POST /api/skill-packages {"name":"图表包","description":"画图"})";
        QTest::newRow("new knowledge base: shared false")
            << true << "" << false
            << R"(POST /api/knowledge-bases {"name":"图表包","description":"画图","shared":false})";
        QTest::newRow("edit a base known by knowledge_base_id, shared on")
            << true << R"({"knowledge_base_id":"kb_1","name":"产品手册","description":"旧"})" << true
            << R"(PATCH /api/knowledge-bases/kb_1 {"name":"图表包","description":"画图","shared":true})";
        QTest::newRow("edit a package") << false << R"({"id":"pkg_1","name":"数据分析套件"})" << false
                                        << R"(PATCH /api/skill-packages/pkg_1 {"name":"图表包","description":"画图"})";
    }
    void editorSaves()
    {
        QFETCH(bool, knowledge);
        QFETCH(QString, library);
        QFETCH(bool, shared);
        QFETCH(QString, sent);
        auto o = libraries(knowledge);
        QVERIFY(o);
        QString shownTitle;
        // Plays the user inside the dialog: the page opens it, and this coroutine drives the
        // editor model it was handed. QCOMPARE and QVERIFY leave by a plain return, which a
        // coroutine may not contain, so findings go out through captured variables or an early
        // co_return that makes the later checks fail.
        o->ui.dialogHandler = [&](testsupport::FakeUiServices::Dialog dialog) -> QCoro::Task<QVariant> {
            auto* editor = qobject_cast<LibraryEditorModel*>(dialog.properties.value("model").value<QObject*>());
            if (!editor)
                co_return QVariant();
            shownTitle = editor->title();
            editor->setName(" \u3000 ");
            co_await editor->saveNow();   // a blank name: the error, nothing sent
            if (editor->error() != "请输入名称。" || !standin.requestLog().isEmpty())
                co_return QVariant();
            // The outer spaces and the trailing line break must be gone from the request: " 图表包 "
            // is sent as "图表包" and "画图\n" as "画图".
            editor->setName(" 图表包 ");
            editor->setDescription("画图\n");
            editor->setShared(shared);
            co_await editor->saveNow();
            co_return editor->hasSaved() ? QVariant(true) : QVariant();
        };
        // Left empty, the target makes edit() create a library; with an object it changes that
        // one.
        std::optional<QJsonObject> target;
        if (!library.isEmpty())
            target = QJsonDocument::fromJson(library.toUtf8()).object();
        await(o->page->edit(target));
        QCOMPARE(shownTitle, (library.isEmpty() ? QString("新建") : QString("编辑")) + (knowledge ? "知识库" : "技能包"));
        const QJsonArray log = standin.requestLog();
        QCOMPARE(changes(log), QStringList{sent});
        // The page was read again after the dialog.
        const QString root = "/api" + libraries::rootPath(knowledge);
        // Exactly one read of the list is expected. For knowledge bases this also shows that the
        // libraries page does not ask for the capability, which would match the same prefix.
        QCOMPARE(reads(log, root), QStringList{"GET " + root});
    }

    void editorFailureKeepsTheInput()
    {
        auto o = libraries(true, "lin", "lin12345");
        QVERIFY(o);
        bool stayedOpen = false;
        o->ui.dialogHandler = [&](testsupport::FakeUiServices::Dialog dialog) -> QCoro::Task<QVariant> {
            auto* editor = qobject_cast<LibraryEditorModel*>(dialog.properties.value("model").value<QObject*>());
            if (!editor)
                co_return QVariant();
            editor->setName("改名");
            co_await editor->saveNow();   // kb_1 belongs to demo: refused
            // A refused save must leave the editor usable: not marked as saved, the reason shown,
            // the typed name still there, and no longer saving, so the user can try again.
            stayedOpen = !editor->hasSaved() && editor->error() == "没有修改此知识库的权限。"
                         && editor->property("name").toString() == "改名" && !editor->saving();
            co_return QVariant();
        };
        await(o->page->edit(object(R"({"id":"kb_1","name":"产品手册"})")));
        QVERIFY(stayedOpen);
        // Cancelled after the failure: the page is read again all the same.
        QCOMPARE(reads(standin.requestLog(), "/api/knowledge-bases"), QStringList{"GET /api/knowledge-bases"});
    }

    // --- library contents ----------------------------------------------------------------------

    void detailOpensItems_data()
    {
        QTest::addColumn<bool>("knowledge");
        QTest::addColumn<QString>("library");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("component");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("document preview")
            << true << "kb_1" << 0 << "/api/knowledge-bases/kb_1/documents/doc_1/preview" << "LibraryPreview"
            << "快速入门.md" << "# 快速入门\n\n第一步：登录。\n";
        // A document without text still opens the preview, with an empty text, rather than doing
        // nothing.
        QTest::newRow("document without text")
            << true << "kb_1" << 1 << "/api/knowledge-bases/kb_1/documents/doc_2/preview" << "LibraryPreview"
            << "FAQ.pdf" << "";
        // Write access to the package picks the dialog: pkg_1 is writable and opens the editor,
        // pkg_2 is not and opens the preview. Both show the skill's full content including its
        // front matter.
        QTest::newRow("skill of a writable package: the editor")
            << false << "pkg_1" << 0 << "/api/skill-packages/pkg_1/skills/chart" << "TextEditor" << "画图表"
            << "---\nname: 画图表\ndescription: 把数据画成图表\n---\n\n读取表格，选合适的图表类型。\n";
        QTest::newRow("skill of a read-only package: the preview")
            << false << "pkg_2" << 0 << "/api/skill-packages/pkg_2/skills/outline" << "LibraryPreview" << "写提纲"
            << "---\nname: 写提纲\n---\n\n列出三级提纲。\n";
    }
    void detailOpensItems()
    {
        QFETCH(bool, knowledge);
        QFETCH(QString, library);
        QFETCH(int, row);
        QFETCH(QString, read);
        QFETCH(QString, component);
        QFETCH(QString, title);
        QFETCH(QString, text);
        auto o = libraries(knowledge);
        QVERIFY(o);
        QJsonObject target;
        for (const QJsonObject& l : o->page->objects())
            if (libraries::idOf(l) == library)
                target = l;
        auto d = detailOf(*o, target);
        QVERIFY(d);
        QString shownTitle, shownText;
        o->ui.dialogHandler = [&](testsupport::FakeUiServices::Dialog dialog) -> QCoro::Task<QVariant> {
            // The two dialogs carry their content differently. The editor comes with a model
            // holding title and text; the preview has no such model, so the cast fails and both
            // are taken from the dialog's own properties.
            if (auto* editor = qobject_cast<TextEditorModel*>(dialog.properties.value("model").value<QObject*>())) {
                shownTitle = editor->title();
                shownText = editor->initialText();
            } else {
                shownTitle = dialog.properties.value("titleText").toString();
                shownText = dialog.properties.value("text").toString();
            }
            co_return QVariant();
        };
        await(d->openItem(d->objectAt(row)));
        // The prefix covers the whole API, so opening an item may cost this one read and nothing
        // else, not even a reload of the list.
        QCOMPARE(reads(standin.requestLog(), "/api"), QStringList{"GET " + read});
        QCOMPARE(o->ui.dialogs.size(), 1);
        // The slash in front makes the whole file name count, so a component whose name merely
        // ends the same way would not pass.
        QVERIFY(o->ui.dialogs[0].component.toString().endsWith("/" + component + ".qml"));
        QCOMPARE(shownTitle, title);
        QCOMPARE(shownText, text);
    }

    void skillEditsAreSaved()
    {
        auto o = libraries(false);
        QVERIFY(o);
        auto d = detailOf(*o, o->page->objectAt(0));
        QVERIFY(d);
        QString shown;
        o->ui.dialogHandler = [&](testsupport::FakeUiServices::Dialog dialog) -> QCoro::Task<QVariant> {
            auto* editor = qobject_cast<TextEditorModel*>(dialog.properties.value("model").value<QObject*>());
            if (!editor)
                co_return QVariant();
            shown = editor->title() + "|" + editor->initialText();
            // The new text drops the description line on purpose. It must be sent exactly as
            // typed, final line break included, unlike names, which are trimmed.
            editor->setText("---\nname: 画图表\n---\n新的说明\n");
            co_await editor->saveNow();
            co_return QVariant();
        };
        await(d->openItem(d->objectAt(0)));
        QVERIFY(shown.startsWith("画图表|---\nname: 画图表\n"));
        const QJsonArray log = standin.requestLog();
        // In the raw string \n is a backslash and an n, which is how a line break appears in the
        // JSON body that was logged.
        QCOMPARE(changes(log),
                 QStringList{R"(PUT /api/skill-packages/pkg_1/skills/chart {"content":"---\nname: 画图表\n---\n新的说明\n"})"});
        // The contents are not read again after the editor.
        QCOMPARE(reads(log, "/api/skill-packages/pkg_1").size(), 1);
    }

    void newSkillFromTheTemplate_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("saved") << true;
        QTest::newRow("editor closed without saving") << false;
    }
    void newSkillFromTheTemplate()
    {
        QFETCH(bool, save);
        auto o = libraries(false);
        QVERIFY(o);
        auto d = detailOf(*o, o->page->objectAt(0));
        QVERIFY(d);
        QCOMPARE(d->count(), 2);
        // The trimmed name "周报" appears in three places below: the editor's title, the template's
        // front matter and the request body.
        o->ui.textAnswers = {QString(" 周报 ")};
        QString shown;
        o->ui.dialogHandler = [&](testsupport::FakeUiServices::Dialog dialog) -> QCoro::Task<QVariant> {
            auto* editor = qobject_cast<TextEditorModel*>(dialog.properties.value("model").value<QObject*>());
            if (!editor)
                co_return QVariant();
            shown = editor->title() + "|" + editor->initialText();
            // Without saving, the handler only looks at the template. Nothing may be created then,
            // so a skill comes into being with the editor's save and not with the name prompt.
            if (save) {
                editor->setText(editor->initialText() + "每周五汇总。\n");
                co_await editor->saveNow();
            }
            co_return QVariant();
        };
        await(d->createItem());
        QCOMPARE(o->ui.prompts.size(), 1);
        QCOMPARE(o->ui.prompts[0].title, QString("新建技能"));
        QCOMPARE(o->ui.prompts[0].label, QString("技能名称"));
        const QString initial = "---\nname: 周报\ndescription: 描述这个技能的用途\n---\n\n请在这里编写技能操作说明。\n";
        QCOMPARE(shown, "编写技能：周报|" + initial);
        const QJsonArray log = standin.requestLog();
        QStringList expected;
        if (save) {
            // The log holds the body as JSON text, so each line break of the expected content is
            // turned into a backslash and an n before comparing.
            const QString content = QString(initial + "每周五汇总。\n").replace("\n", "\\n");
            expected << "POST /api/skill-packages/pkg_1/skills {\"name\":\"周报\",\"content\":\"" + content + "\"}";
        }
        QCOMPARE(changes(log), expected);
        // Read again either way.
        QCOMPARE(reads(log, "/api/skill-packages/pkg_1"), QStringList{"GET /api/skill-packages/pkg_1"});
        // The package starts with two skills. The count comes from the reload after the editor
        // closes, so it is three only if the server really took the new one.
        QCOMPARE(d->count(), save ? 3 : 2);
    }

    void detailActions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QStringList>("snacks");
        QTest::addColumn<QString>("asked");
        QTest::newRow("re-index") << "reindex"
                                  << QStringList{"POST /api/knowledge-bases/kb_1/documents/doc_2/reindex"}
                                  << QStringList{"已提交索引"} << "";
        QTest::newRow("delete") << "delete" << QStringList{"DELETE /api/knowledge-bases/kb_1/documents/doc_2"}
                                << QStringList{} << "删除这项内容？";
        QTest::newRow("upload: part upload alone") << "upload"
                                                    << QStringList{"POST /api/knowledge-bases/kb_1/documents"}
                                                    << QStringList{"上传完成"} << "";
    }
    void detailActions()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, sent);
        QFETCH(QStringList, snacks);
        QFETCH(QString, asked);
        auto o = libraries(true);
        QVERIFY(o);
        // The library is known by knowledge_base_id only.
        auto d = detailOf(*o, object(R"({"knowledge_base_id":"kb_1","name":"产品手册","owner_user_id":1})"));
        QVERIFY(d);
        QVERIFY(d->writable());
        // Both answers are queued for all three actions, though each uses at most one. The check
        // on confirmations below then shows that only the deletion asks.
        o->ui.confirmAnswers = {true};
        o->ui.files.openAnswers.push_back(fileOf("新文档.txt", 3));
        if (action == "reindex")
            await(d->reindexItem(d->objectAt(1)));
        else if (action == "delete")
            await(d->removeItem(d->objectAt(1)));
        else
            await(d->createItem());
        const QJsonArray log = standin.requestLog();
        QCOMPARE(changes(log), sent);
        QCOMPARE(o->ui.snackTexts(), snacks);
        QCOMPARE(o->ui.confirmations.isEmpty() ? QString() : o->ui.confirmations[0].title, asked);
        // Each of the three actions reads the documents again exactly once, and nothing else of
        // the knowledge bases.
        QCOMPARE(reads(log, "/api/knowledge-bases"), QStringList{"GET /api/knowledge-bases/kb_1/documents"});
        // The subtitle comes from that second read: the server has set the document back to
        // waiting, and the row must show it.
        if (action == "reindex")
            QCOMPARE(d->rows()->rows().at(1).value("subtitle").toString(), QString("等待处理"));
        if (action == "upload") {
            const QJsonArray parts = standin.requestsTo("POST", "/api/knowledge-bases/kb_1/documents").at(0)["parts"].toArray();
            QCOMPARE(parts.size(), 1);
            QCOMPARE(parts[0]["name"].toString(), QString("upload"));
            QCOMPARE(parts[0]["filename"].toString(), QString("新文档.txt"));
            QCOMPARE(d->count(), 3);
        }
    }

    // Every action on an item without an id sends nothing and says so, as
    // the editor and the contents of such a library do: a library's switch
    // and delete, its items' open and delete.
    void itemsWithoutAnIdSaySo()
    {
        // Covers both ways an id can be lacking: the first skill has no slug at all, the second an
        // empty one. Both are still listed.
        standin.script("GET", "/api/skill-packages/pkg_1",
                       answer(object(R"({"id":"pkg_1","skills":[{"name":"无编号"},{"slug":"","name":"空编号"}]})")));
        auto o = libraries(false);
        QVERIFY(o);
        auto d = detailOf(*o, o->page->objectAt(0));
        QVERIFY(d);
        QCOMPARE(d->count(), 2);
        // Enough approvals for every action that might ask. Since no confirmation is recorded in
        // the end, the id must be checked before the user is asked, not after.
        o->ui.confirmAnswers = {true, true, true, true, true};
        for (int row : {0, 1}) {
            await(d->openItem(d->objectAt(row)));
            await(d->removeItem(d->objectAt(row)));
        }
        const QJsonObject nameless = object(R"({"name":"无编号的技能包","can_write":true})");
        await(o->page->mount(nameless, true));
        await(o->page->removeLibrary(nameless));
        QVERIFY(standin.requestLog().isEmpty());
        QVERIFY(o->ui.confirmations.isEmpty());
        QVERIFY(o->ui.dialogs.isEmpty());
        // Two skills with two actions each make four messages, and the library's switch and
        // deletion add two, so six in all with the same text.
        QCOMPARE(o->ui.snackTexts(), QStringList(6, EmptyPathSegment::kText));
    }

    void readOnlyLibraryAddsNothing()
    {
        auto o = libraries(false);
        QVERIFY(o);
        auto d = detailOf(*o, o->page->objectAt(1));   // pkg_2: can_write false
        QVERIFY(d);
        QVERIFY(!d->writable());
        // The prompt and the confirmation would both be answered favourably, so an empty log means
        // that the read-only detail refused by itself and not that the user backed out.
        o->ui.textAnswers = {QString("x")};
        o->ui.confirmAnswers = {true};
        await(d->createItem());
        await(d->removeItem(d->objectAt(0)));
        QVERIFY(o->ui.prompts.isEmpty());
        QVERIFY(standin.requestLog().isEmpty());
    }
};

// Supplies main() with an application object and runs the private slots above. The class with
// Q_OBJECT is declared in a source file and not in a header, so its moc output has to be included
// here at the end.
QTEST_MAIN(TestLibraryPages)
#include "tst_library_pages.moc"
