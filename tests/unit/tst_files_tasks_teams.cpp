// The rules of the workspace files, scheduled tasks and teams pages that
// need no server: the way up, what a tap on a file does, the new path of a
// rename and the names refused, the order of entries; a task card's lines;
// the task editor's starting values and the body it sends per delivery
// mode; a team's id, chips and member set.
#include "ui/workbench/files_page.h"
#include "ui/workbench/task_editor.h"
#include "ui/workbench/tasks_page.h"
#include "ui/workbench/teams_page.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

// Broken JSON yields an empty object here, not an error, so a typo in a row shows up as missing
// fields in the model's result.
QJsonObject object(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

// The path is built at the root from the name. The default of 10 bytes is far below the size limit
// for editing, so rows that don't test size can leave it out.
WorkspaceFile file(const QString& name, qint64 size = 10, bool dir = false)
{
    WorkspaceFile f;
    f.name = name;
    f.path = "/" + name;
    f.size = size;
    f.isDir = dir;
    return f;
}

// Turns the enum into text so that the data rows stay readable and a failed comparison prints
// words. The switch has no default, which lets the compiler warn when an enumerator is added
// without a name here.
QString openingName(FilesPageModel::Opening o)
{
    switch (o) {
    case FilesPageModel::Opening::Enter: return "enter";
    case FilesPageModel::Opening::Preview: return "preview";
    case FilesPageModel::Opening::Edit: return "edit";
    case FilesPageModel::Opening::Download: return "download";
    }
    return {};
}

// Collects the action values of a row's menu in display order and ignores the labels, so a changed
// label does not break the tests but a changed order does.
QStringList menuValues(const QVariantMap& row)
{
    QStringList out;
    for (const QVariant& e : row.value("menu").toList())
        out << e.toMap().value("value").toString();
    return out;
}

}  // namespace

// The page rules are called as static functions on plain values. The two editors are real objects,
// but get a null first argument, so the tests stay with what an editor works out by itself.
class TestFilesTasksTeams : public QObject {
    Q_OBJECT

private slots:
    // --- workspace files -----------------------------------------------------------------

    void upPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("up");
        QTest::newRow("root stays") << "/" << "/";
        QTest::newRow("one level") << "/a" << "/";
        QTest::newRow("two levels") << "/a/b" << "/a";
        QTest::newRow("trailing slash") << "/a/b/" << "/a";
        // Empty segments do not count: "//a//b" has the segments a and b, and dropping the last
        // leaves "/a" with single slashes.
        QTest::newRow("doubled slashes") << "//a//b" << "/a";
        // An empty path is treated like the root, so the result is still an absolute path.
        QTest::newRow("empty") << "" << "/";
    }
    void upPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, up);
        QCOMPARE(FilesPageModel::parentPath(path), up);
    }

    void opening_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("dir");
        QTest::addColumn<QString>("opening");
        QTest::addColumn<QString>("mime");   // "" for none
        // The limit is inclusive: 2 * 1024 * 1024 = 2097152 bytes still opens in the editor, and
        // the next row, one byte larger, is downloaded.
        QTest::newRow("text of exactly 2 MiB") << "notes.txt" << qint64(2097152) << false << "edit" << "";
        QTest::newRow("one byte more") << "notes.txt" << qint64(2097153) << false << "download" << "";
        QTest::newRow("no extension") << "README" << qint64(10) << false << "download" << "";
        QTest::newRow("binary") << "data.bin" << qint64(10) << false << "download" << "";
        QTest::newRow("upper-case image") << "photo.JPG" << qint64(10) << false << "preview" << "image/jpeg";
        // The size limit holds for editing alone. An image of 90000000 bytes, far above 2 MiB, is
        // still previewed.
        QTest::newRow("large image still previews") << "scan.png" << qint64(90000000) << false << "preview"
                                                   << "image/png";
        // The text after the last dot decides, so "b" in the middle plays no part.
        QTest::newRow("webp") << "a.b.webp" << qint64(1) << false << "preview" << "image/webp";
        QTest::newRow("bmp") << "x.bmp" << qint64(1) << false << "preview" << "image/bmp";
        QTest::newRow("gif") << "x.gif" << qint64(1) << false << "preview" << "image/gif";
        QTest::newRow("svg is no preview") << "logo.svg" << qint64(1) << false << "download" << "";
        QTest::newRow("upper-case markdown") << "Report.MD" << qint64(10) << false << "edit" << "";
        QTest::newRow("the chosen source extension") << "main.rs" << qint64(10) << false << "edit" << "";
        QTest::newRow("toml") << "Cargo.toml" << qint64(10) << false << "edit" << "";
        QTest::newRow("conf") << "nginx.conf" << qint64(10) << false << "edit" << "";
        QTest::newRow("a name that is an extension") << "Makefile" << qint64(10) << false << "download" << "";
        // A leading dot is enough to start an extension: ".md" has nothing before the dot and is
        // still edited as markdown.
        QTest::newRow("dot file") << ".md" << qint64(10) << false << "edit" << "";
        // The folder flag is checked ahead of the extension, so this opens as a folder. mimeFor()
        // gets the name alone and still answers image/png.
        QTest::newRow("folder named like a file") << "img.png" << qint64(0) << true << "enter" << "image/png";
    }
    void opening()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(bool, dir);
        QFETCH(QString, opening);
        QFETCH(QString, mime);
        QCOMPARE(openingName(FilesPageModel::openingOf(file(name, size, dir))), opening);
        // No type at all is mapped to an empty string, which matches the "" in the rows.
        QCOMPARE(FilesPageModel::mimeFor(name).value_or(QString()), mime);
        // isImage() and mimeFor() must agree: a name is an image exactly when it has a type.
        // Adding an extension to one and not to the other fails here.
        QCOMPARE(FilesPageModel::isImage(name), !mime.isEmpty());
    }

    void renaming_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("single");
        QTest::addColumn<QString>("renamed");
        // Everything up to and including the last slash is kept and the rest is replaced: "/docs/"
        // stays and "a.txt" becomes "b.txt".
        QTest::newRow("in a folder") << "/docs/a.txt" << "b.txt" << true << "/docs/b.txt";
        QTest::newRow("at the root") << "/a.txt" << "b.txt" << true << "/b.txt";
        // With no slash there is nothing to keep, and no leading slash is added.
        QTest::newRow("a path without a slash") << "a.txt" << "b.txt" << true << "b.txt";
        QTest::newRow("a folder ending in a slash") << "/docs/" << "d" << true << "/docs/d";
        // Either kind of slash would turn the name into a path and move the entry to another
        // folder, so both are refused.
        QTest::newRow("a slash") << "/docs/a.txt" << "x/y" << false << "";
        QTest::newRow("a backslash") << "/docs/a.txt" << "x\\y" << false << "";
        // A name of one or two dots means a directory, not an entry. Only the whole name is
        // compared, which is why "..." and "a..b" pass further down.
        QTest::newRow("dot dot") << "/docs/a.txt" << ".." << false << "";
        QTest::newRow("dot") << "/docs/a.txt" << "." << false << "";
        QTest::newRow("three dots are a name") << "/docs/a.txt" << "..." << true << "/docs/...";
        QTest::newRow("dots inside are a name") << "/docs/a.txt" << "a..b" << true << "/docs/a..b";
    }
    void renaming()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(bool, single);
        QFETCH(QString, renamed);
        QCOMPARE(FilesPageModel::isSingleName(name), single);
        // A refused name has no new path to compare, and its row holds an empty string there.
        // isSingleName() is thus the check to make before calling renamedPath().
        if (single)
            QCOMPARE(FilesPageModel::renamedPath(path, name), renamed);
    }

    void newPaths()
    {
        // Exactly one slash joins the two parts: it is added after "/docs", but not after "/" or
        // "/docs/", which already end in one.
        QCOMPARE(FilesPageModel::childPath("/docs", "img"), QString("/docs/img"));
        QCOMPARE(FilesPageModel::childPath("/", "a.md"), QString("/a.md"));
        QCOMPARE(FilesPageModel::childPath("/docs/", "r.pdf"), QString("/docs/r.pdf"));
    }

    void entriesInOrder()
    {
        // Folders first; within a group by code unit: upper case before lower
        // case, digits before letters, no locale collation.
        const QList<WorkspaceFile> in{file("beta"),       file("Zeta", 1, true), file("alpha"), file("Alpha"),
                                      file("数据", 1, true), file("b", 1, true),  file("10.txt"), file("2.txt")};
        QStringList names;
        for (const WorkspaceFile& f : FilesPageModel::sorted(in))
            names << f.name;
        // Among the folders, Z (0x5A) comes before b (0x62) and before 数 (0x6570). Among the
        // files, "10.txt" precedes "2.txt" because 1 is less than 2 as a character; the numbers
        // are not compared as numbers.
        QCOMPARE(names, (QStringList{"Zeta", "b", "数据", "10.txt", "2.txt", "Alpha", "alpha", "beta"}));
    }

    void entryRows()
    {
        const QVariantMap folder = FilesPageModel::entryRow(file("docs", 0, true));
        // A folder shows a fixed word in place of its size.
        QCOMPARE(folder.value("subtitle").toString(), QString("文件夹"));
        // Folders offer no download, while the file below has it as its first action.
        QCOMPARE(menuValues(folder), (QStringList{"rename", "delete"}));
        const QVariantMap text = FilesPageModel::entryRow(file("a.txt", 1536));
        // Units are steps of 1024: 1536 / 1024 = 1.5.
        QCOMPARE(text.value("subtitle").toString(), QString("1.5 KB"));
        QCOMPARE(menuValues(text), (QStringList{"download", "rename", "delete"}));
        // A name the safe-text filter refuses is not shown.
        QCOMPARE(FilesPageModel::entryRow(file("<b>x</b>.txt")).value("title").toString(), QString());
    }

    // --- task cards ----------------------------------------------------------------------------

    void taskCards_data()
    {
        QTest::addColumn<QByteArray>("task");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("schedule");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("failure");
        // 1765760400 is in seconds and equals 2025-12-15 01:00 UTC; Shanghai is eight hours ahead,
        // hence 09:00. The empty last_error leaves the failure line empty.
        QTest::newRow("complete, zone in the table")
            << QByteArray(R"({"id":"t1","name":"日报","trigger":"0 9 * * *","enabled":true,
                             "last_status":"ok","last_run_at":1765760400,"last_error":""})")
            << "Asia/Shanghai" << "日报" << "计划：0 9 * * * · 已启用" << true
            << "最近结果：成功 · 2025-12-15 09:00 (Asia/Shanghai)" << "";
        // Until the zone is known, the same moment is shown in UTC and labelled so, which keeps
        // the displayed time correct.
        QTest::newRow("zone not known yet: UTC")
            << QByteArray(R"({"id":"t1","name":"日报","trigger":"0 9 * * *","enabled":true,
                             "last_status":"ok","last_run_at":1765760400})")
            << TasksPageModel::kUnknownZone << "日报" << "计划：0 9 * * * · 已启用" << true
            << "最近结果：成功 · 2025-12-15 01:00 (UTC)" << "";
        // A card shows a task as paused unless enabled is present and true. The task editor reads
        // a missing value the other way, as on.
        QTest::newRow("no name, enabled missing")
            << QByteArray(R"({"id":"t2","trigger":"@every 1h"})") << "UTC" << "定时任务"
            << "计划：@every 1h · 已暂停" << false << "" << "";
        // The number 1 is not the boolean true, so the task counts as paused. An empty name gets
        // the same default title as a missing one.
        QTest::newRow("empty name, enabled not exactly true")
            << QByteArray(R"({"id":"t2","name":"","trigger":"@every 1h","enabled":1})") << "UTC" << "定时任务"
            << "计划：@every 1h · 已暂停" << false << "" << "";
        // Without last_run_at the result line ends after the status. A time that is present but
        // unusable, as in the next two rows, adds a dash instead.
        QTest::newRow("failed with an error")
            << QByteArray(R"({"id":"t3","name":"周报","trigger":"0 17 * * 5","enabled":false,
                             "last_status":"failed","last_error":"模型暂时不可用"})")
            << "UTC" << "周报" << "计划：0 17 * * 5 · 已暂停" << false << "最近结果：失败" << "最近错误：模型暂时不可用";
        // A status with no translation is shown as received. Time 0 means no run time here, not
        // the first second of 1970.
        QTest::newRow("other status unchanged, time 0")
            << QByteArray(R"({"id":"t4","name":"x","trigger":"t","last_status":"skipped","last_run_at":0})") << "UTC"
            << "x" << "计划：t · 已暂停" << false << "最近结果：skipped · —" << "";
        QTest::newRow("running, time not a number")
            << QByteArray(R"({"id":"t4","name":"x","trigger":"t","last_status":"running","last_run_at":"soon"})")
            << "UTC" << "x" << "计划：t · 已暂停" << false << "最近结果：执行中 · —" << "";
        // The status decides whether there is a result line at all; a time by itself, even a valid
        // one, is not shown.
        QTest::newRow("a time without a status shows no result line")
            << QByteArray(R"({"id":"t5","name":"x","trigger":"t","last_run_at":1765760400})") << "UTC" << "x"
            << "计划：t · 已暂停" << false << "" << "";
    }
    void taskCards()
    {
        QFETCH(QByteArray, task);
        QFETCH(QString, zone);
        QFETCH(QString, title);
        QFETCH(QString, schedule);
        QFETCH(bool, enabled);
        QFETCH(QString, result);
        QFETCH(QString, failure);
        const QVariantMap row = TasksPageModel::taskRow(object(task), zone);
        QCOMPARE(row.value("title").toString(), title);
        QCOMPARE(row.value("schedule").toString(), schedule);
        QCOMPARE(row.value("enabled").toBool(), enabled);
        QCOMPARE(row.value("result").toString(), result);
        QCOMPARE(row.value("failure").toString(), failure);
    }

    void taskPaths()
    {
        const QString root = TasksPageModel::collectionPath("ag 1");
        // Ids are percent-encoded before they go into the path: the space becomes %20.
        QCOMPARE(root, QString("/agents/ag%201/cron"));
        // The slash inside the id must become %2F, or it would split the id into two path
        // segments.
        QCOMPARE(TasksPageModel::taskPath(root, object(R"({"id":"a/b"})")).value_or(""), QString("/agents/ag%201/cron/a%2Fb"));
        // A numeric id is accepted and written as text.
        QCOMPARE(TasksPageModel::taskPath(root, object(R"({"id":7})")).value_or(""), QString("/agents/ag%201/cron/7"));
        // With no id, or an empty one, there is no path at all. A path without the last segment
        // would be that of the whole collection.
        QVERIFY(!TasksPageModel::taskPath(root, object(R"({"name":"no id"})")));
        QVERIFY(!TasksPageModel::taskPath(root, object(R"({"id":""})")));
        // An empty agent id gives an empty path, not one with a gap in the middle.
        QCOMPARE(TasksPageModel::collectionPath(""), QString());
    }

    // --- task editor ---------------------------------------------------------------------------

    void editorStart_data()
    {
        QTest::addColumn<QByteArray>("task");   // "" for a new task
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("mode");
        // The defaults of a new task: daily at 09:00, switched on, delivery mode 0. Existing tasks
        // that lack these fields start from the same values.
        QTest::newRow("new task") << QByteArray() << "0 9 * * *" << true << 0;
        QTest::newRow("enabled missing starts on")
            << QByteArray(R"({"id":"t","prompt":"p"})") << "0 9 * * *" << true << 0;
        // Only a real boolean is taken over. The number 0 is not read as false, so the switch
        // starts on; null in the next row behaves alike.
        QTest::newRow("enabled not a boolean starts on")
            << QByteArray(R"({"id":"t","enabled":0})") << "0 9 * * *" << true << 0;
        QTest::newRow("enabled null starts on")
            << QByteArray(R"({"id":"t","enabled":null})") << "0 9 * * *" << true << 0;
        QTest::newRow("enabled true") << QByteArray(R"({"id":"t","trigger":"@every 1h","enabled":true})")
                                      << "@every 1h" << true << 0;
        // The last column is the delivery mode: 1 for a fresh thread on each run, 2 for a fixed
        // target thread, 0 for neither.
        QTest::newRow("fresh thread") << QByteArray(R"({"id":"t","fresh_thread":true,"enabled":false})")
                                      << "0 9 * * *" << false << 1;
        // A non-empty target gives mode 2 even when fresh_thread is true, so the target has to be
        // looked at first.
        QTest::newRow("a target wins over fresh")
            << QByteArray(R"({"id":"t","fresh_thread":true,"target_thread_id":"th_9"})") << "0 9 * * *" << true << 2;
        // An empty target id counts as none, so the mode falls back to 0.
        QTest::newRow("an empty target") << QByteArray(R"({"id":"t","target_thread_id":""})") << "0 9 * * *" << true
                                         << 0;
    }
    void editorStart()
    {
        QFETCH(QByteArray, task);
        QFETCH(QString, trigger);
        QFETCH(bool, enabled);
        QFETCH(int, mode);
        std::optional<QJsonObject> edited;
        // An empty byte array leaves the optional unset, which is how the editor tells a new task
        // from an existing one. An empty JSON object would count as existing.
        if (!task.isEmpty())
            edited = object(task);
        TaskEditorModel editor(nullptr, "/agents/a/cron", "Asia/Shanghai", edited);
        QCOMPARE(editor.trigger(), trigger);
        QCOMPARE(editor.enabled(), enabled);
        QCOMPARE(editor.deliveryMode(), mode);
        QCOMPARE(editor.title(), QString(task.isEmpty() ? "新建定时任务" : "编辑定时任务"));
        QCOMPARE(editor.zoneNote(), QString("按 Asia/Shanghai 执行；支持 cron / @every"));
        // This holds in each row, also in the one that starts in mode 2: a stored target sets the
        // mode even while fixed threads are not offered.
        QVERIFY(!editor.supportsFixedThread());
        QCOMPARE(editor.threadEntries().size(), 1);   // "暂无会话" until conversations arrive
        QCOMPARE(editor.threadEntries().at(0).toMap().value("text").toString(), QString("暂无会话"));
    }

    void editorBodies_data()
    {
        QTest::addColumn<QByteArray>("task");   // "" for a new task
        QTest::addColumn<QList<int>>("modes");  // the delivery choices, in order
        QTest::addColumn<QString>("thread");    // chosen afterwards ("-" for none)
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("body");
        // The fields that each body starts with. The text ends in a comma, so every row must add
        // at least one more field. The trigger is the editor's default, since no row's task has
        // its own.
        const QByteArray lead = R"({"name":"日报","prompt":"整理要点","trigger":"0 9 * * *","enabled":true,)";
        // task_type is sent when a task is created and is absent from the bodies for existing
        // tasks below.
        QTest::newRow("new, mode 0") << QByteArray() << QList<int>{} << "-" << "/agents/a/cron"
                                     << lead + R"("fresh_thread":false,"task_type":"text"})";
        QTest::newRow("new, mode 1") << QByteArray() << QList<int>{1} << "-" << "/agents/a/cron"
                                     << lead + R"("fresh_thread":true,"task_type":"text"})";
        QTest::newRow("new, mode 2 with a thread")
            << QByteArray() << QList<int>{2} << "th_1" << "/agents/a/cron"
            << lead + R"("fresh_thread":false,"target_thread_id":"th_1","task_type":"text"})";
        // Mode 2 with the empty placeholder entry chosen sends no target key, so the body equals
        // that of mode 0.
        QTest::newRow("new, mode 2 on 暂无会话") << QByteArray() << QList<int>{2} << "" << "/agents/a/cron"
                                           << lead + R"("fresh_thread":false,"task_type":"text"})";
        const QByteArray old = R"({"id":"t 1","enabled":true,"target_thread_id":"th_far"})";
        // An existing task needs explicit nulls to clear its thread, where a new one just omits
        // the keys. The id "t 1" is encoded as t%201 in the target path.
        QTest::newRow("existing, mode 0 clears the thread")
            << QByteArray(R"({"id":"t 1","enabled":true})") << QList<int>{} << "-" << "/agents/a/cron/t%201"
            << lead + R"("fresh_thread":false,"target_thread_id":null,"session_key":null})";
        // Mode 1 sends neither the old target nor nulls for it; fresh_thread alone expresses the
        // choice.
        QTest::newRow("existing, mode 1") << old << QList<int>{1} << "-" << "/agents/a/cron/t%201"
                                          << lead + R"("fresh_thread":true})";
        // The thread list holds just its placeholder here, yet th_far is sent back unchanged.
        // Saving another field must not lose a target the list can't show.
        QTest::newRow("existing target kept, hidden or not offered")
            << old << QList<int>{} << "-" << "/agents/a/cron/t%201"
            << lead + R"("fresh_thread":false,"target_thread_id":"th_far"})";
        // Switching to 1 drops th_far, and returning to 2 does not restore it. The body then has
        // no target key and no nulls, unlike the one for mode 0.
        QTest::newRow("2 → 1 → 2 forgets the target")
            << old << QList<int>{1, 2} << "-" << "/agents/a/cron/t%201" << lead + R"("fresh_thread":false})";
        // A Qt combo box reports -1 when nothing is selected. The editor takes it as mode 0, so
        // the body carries the same nulls.
        QTest::newRow("a cleared choice counts as 0")
            << old << QList<int>{-1} << "-" << "/agents/a/cron/t%201"
            << lead + R"("fresh_thread":false,"target_thread_id":null,"session_key":null})";
    }
    void editorBodies()
    {
        QFETCH(QByteArray, task);
        QFETCH(QList<int>, modes);
        QFETCH(QString, thread);
        QFETCH(QString, target);
        QFETCH(QByteArray, body);
        std::optional<QJsonObject> edited;
        if (!task.isEmpty())
            edited = object(task);
        TaskEditorModel editor(nullptr, "/agents/a/cron", "UTC", edited);
        // The spaces and the line break around the name and the prompt must be gone from the body,
        // while the setters accept them as typed.
        editor.setName("  日报 ");
        editor.setPrompt("\n整理要点  ");
        for (int mode : modes)
            editor.chooseDelivery(mode);
        // The thread is chosen after the modes because a change of mode can drop the target. "-"
        // marks no choice, since an empty string is itself a choice, the placeholder entry.
        if (thread != "-")
            editor.chooseThread(thread);
        // The comparison is byte by byte, so the order of the keys counts as well as their values.
        QCOMPARE(editor.body().toJson(), body);
        QCOMPARE(editor.target(), target);
        // A new task is posted to the collection path; an existing one is patched at its own path.
        QCOMPARE(editor.method(), QString(task.isEmpty() ? "POST" : "PATCH"));
    }

    void editorPresetsAndCheck()
    {
        TaskEditorModel editor(nullptr, "/agents/a/cron", "UTC", std::nullopt);
        const QVariantList presets = TaskEditorModel::presets();
        QCOMPARE(presets.size(), 5);
        // Index 0 is the entry for a custom schedule; the others each bring a schedule of their
        // own.
        QCOMPARE(presets.at(0).toMap().value("text").toString(), QString("自定义计划"));
        editor.choosePreset(2);
        // In cron terms this is 09:00 from Monday to Friday.
        QCOMPARE(editor.trigger(), QString("0 9 * * 1-5"));
        editor.setTrigger("*/5 * * * *");
        // "自定义计划" leaves the typed schedule; the selector keeps the last choice.
        editor.choosePreset(0);
        QCOMPARE(editor.trigger(), QString("*/5 * * * *"));
        QCOMPARE(editor.presetIndex(), 0);
        editor.choosePreset(4);
        QCOMPARE(editor.trigger(), QString("@every 1h"));
        QCOMPARE(editor.presetIndex(), 4);

        // A blank prompt or schedule is refused before anything is sent.
        editor.setPrompt("   ");
        // The schedule still holds "@every 1h" from the last preset, so the blank prompt alone
        // causes the refusal.
        editor.save();
        QCOMPARE(editor.error(), QString("请填写任务内容和执行计划。"));
        // The check comes before the saving state is set, so a refused save leaves the form
        // usable.
        QVERIFY(!editor.saving());
        editor.setPrompt("写日报");
        // Now the prompt is filled and the schedule is blank. A tab counts as blank just as spaces
        // do.
        editor.setTrigger(" \t ");
        editor.save();
        QCOMPARE(editor.error(), QString("请填写任务内容和执行计划。"));
    }

    // --- teams ---------------------------------------------------------------------------------

    void teamRows()
    {
        // team_id comes first and agent_id is the fallback. An empty team_id counts as missing,
        // and with neither the result is an empty string.
        QCOMPARE(TeamsPageModel::teamId(object(R"({"team_id":"t1","agent_id":"a1"})")), QString("t1"));
        QCOMPARE(TeamsPageModel::teamId(object(R"({"agent_id":"a1"})")), QString("a1"));
        QCOMPARE(TeamsPageModel::teamId(object(R"({"team_id":"","agent_id":"a1"})")), QString("a1"));
        QCOMPARE(TeamsPageModel::teamId(object(R"({"name":"x"})")), QString());
        const QVariantMap row = TeamsPageModel::teamRow(object(
            R"({"team_id":"t1","name":"研究小组","description":"检索",
                "members":[{"name":"写作助手","agent_id":"ag_w"},{"agent_id":"ag_r"},"stray",{"name":"","agent_id":"ag_x"}]})"));
        QCOMPARE(row.value("title").toString(), QString("研究小组"));
        // Each member shows its name, or its agent_id when the name is missing or empty. The bare
        // string is skipped, so four entries give three chips.
        QCOMPARE(row.value("members").toStringList(), (QStringList{"写作助手", "ag_r", "ag_x"}));
        QCOMPARE(row.value("key").toString(), QString("t1"));
    }

    void teamMembers()
    {
        // Checking appends, unchecking removes; checking again moves to the end.
        TeamEditorModel editor(nullptr, object(R"({"team_id":"t1","member_ids":["ag_gone","ag_w",7]})"));
        // Ids are taken over as stored, in order, and the number 7 becomes text. No list of agents
        // is needed to keep ag_gone, so editing does not drop it.
        QCOMPARE(editor.members(), (QStringList{"ag_gone", "ag_w", "7"}));
        editor.setMember("ag_w", false);
        editor.setMember("ag_r", true);
        editor.setMember("ag_w", true);
        editor.setMember("ag_r", true);   // already there
        // Step by step: removing ag_w leaves ag_gone, 7; then ag_r and ag_w are appended. The
        // second ag_r changes nothing, so the list has no duplicates and ag_r keeps its place.
        QCOMPARE(editor.members(), (QStringList{"ag_gone", "7", "ag_r", "ag_w"}));
        QCOMPARE(editor.title(), QString("编辑团队"));
        QCOMPARE(TeamEditorModel(nullptr, std::nullopt).title(), QString("新建团队"));

        // "member_ids" that is not a list: the members' ids instead.
        QCOMPARE(TeamEditorModel::memberIdsOf(object(
                     R"({"member_ids":"ag_w","members":[{"agent_id":"ag_w"},{"name":"x"},{"agent_id":"ag_r"}]})")),
                 (QStringList{"ag_w", "ag_r"}));
        // With neither field the result is an empty list, not an error.
        QCOMPARE(TeamEditorModel::memberIdsOf(object(R"({"name":"x"})")), QStringList{});
    }
};

// Creates a GUI application object when Qt Gui or Widgets is linked, which on a machine without a
// display needs a platform plugin such as offscreen.
QTEST_MAIN(TestFilesTasksTeams)
#include "tst_files_tasks_teams.moc"
