// The skills and skill packages pages against the stand-in: every action
// with the requests it sends (paths encoded, bodies exact) and the list it
// reloads; the page pattern on the skills page with real answers (stale
// overlap in both orders, a delete whose reload fails, leaving mid-flight);
// ids that must send nothing.
#include "data/api.h"
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fake_ui_services.h"
#include "support/fakes.h"
#include "support/signed_in.h"
#include "support/standin.h"
#include "support/standin_test.h"
#include "ui/workbench/agent_skills_page.h"
#include "ui/workbench/skill_packages_page.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using testsupport::await;
using testsupport::FakeUiServices;
using namespace std::chrono_literals;

namespace {
// The agent that init() waits for after signing in. kSkills spells the same id out in its path, so
// the two have to change together.
const QString kAgent = QStringLiteral("ag_writer");
// Used in three ways: as the exact path of the list request, as the start of the paths of single
// skills, and as the prefix by which pageLog() picks the page's requests.
const QString kSkills = QStringLiteral("/api/agents/ag_writer/skills");
// The generic text expected where an action is refused on the client and no answer of the server
// could supply a message, as with the skill named ".." in namesThatSendNothing().
const QString kGeneral = QStringLiteral("连接暂时未完成，请检查网络后重试。");

// Reads one role of the rows in display order. Values are turned into text, so a flag is compared
// as "true" or "false" and a whole column fits one QStringList. The cast lets callers hand over a
// const page although the row model is asked for through a non-const reference.
QStringList column(const PageModel& page, const QString& role)
{
    QStringList out;
    for (int i = 0; i < const_cast<PageModel&>(page).rows()->count(); ++i)
        out << const_cast<PageModel&>(page).rows()->value(i, role).toString();
    return out;
}

// The log keeps a body as text. Parsing it makes a comparison independent of key order and
// spacing, which suits the rename request; where the exact bytes matter the tests compare the text
// itself. A body that is no JSON object gives an empty object.
QJsonObject bodyOf(const QJsonObject& entry)
{
    return QJsonDocument::fromJson(entry.value("body").toString().toUtf8()).object();
}
}  // namespace

class TestSkillPages : public testsupport::StandinTest {
    Q_OBJECT

    std::unique_ptr<AppController> controller;
    // Answers prompts and confirmations from queues filled by the test, and records prompts,
    // confirmations, dialogs and snack texts for checking. Actions find their answers there, so a
    // test fills the queue before it calls the action.
    std::unique_ptr<FakeUiServices> ui;

    // Controller and services are set before start(), which sends the first load. With waitLoaded
    // false the page comes back with that load still in flight, which the overlap test needs
    // because its first answer is held at a gate.
    template <typename Page>
    std::unique_ptr<Page> open(bool waitLoaded = true)
    {
        auto page = std::make_unique<Page>();
        page->setController(controller.get());
        page->setServices(ui.get());
        page->start();
        if (waitLoaded)
            waitIdle(*page);
        return page;
    }
    // A timeout here records the failure but returns from this helper only, so the calling test
    // still runs on to its own checks.
    void waitIdle(PageModel& page) { QTRY_VERIFY_WITH_TIMEOUT(!page.busy(), 5000); }

    // The pages' requests (the controller makes its own besides).
    QJsonArray pageLog()
    {
        // Matching by prefix takes in the list itself and what lies below it, for example the list
        // path followed by /web-research/enable or by /import. The order of sending is kept, so
        // tests may address entries by position.
        QJsonArray out;
        for (const QJsonValue& v : standin.requestLog()) {
            const QString path = v.toObject().value("path").toString();
            if (path.startsWith(kSkills) || path.startsWith("/api/skill-packages"))
                out.append(v);
        }
        return out;
    }
    // The pages' requests other than reads.
    QJsonArray changes()
    {
        // With the reads left out, position 0 is the first action a test caused, however many
        // reloads came in between.
        QJsonArray out;
        for (const QJsonValue& v : pageLog()) {
            if (v.toObject().value("method").toString() != "GET")
                out.append(v);
        }
        return out;
    }

private slots:
    // In place of the base's: the stand-in reset, then the page's controller signed in.
    void init()
    {
        standin.reset();
        ui = std::make_unique<FakeUiServices>();
        controller = testsupport::signedIn(testsupport::shortRetries(standin));
        QTRY_COMPARE_WITH_TIMEOUT(controller->agentId(), kAgent, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!controller->busy(), 5000);
        // Cleared once the agent is selected and the controller is idle. From here the counts
        // start at zero, which is why a test can expect exactly one request after opening its
        // page.
        standin.clearLog();
    }
    void cleanup() { controller.reset(); }

    // The subtitle joins a label for the skill's source and its description with a middle dot. The
    // log is checked too: opening the page costs one request, so a second load at the start would
    // fail here.
    void skillsListed()
    {
        auto page = open<AgentSkillsPageModel>();
        QCOMPARE(column(*page, "title"), (QStringList{"data-summary", "web-research", "notes"}));
        QCOMPARE(column(*page, "subtitle"), (QStringList{"内置 · 汇总表格数据", "技能包 · 检索网页资料", "工作区 · 整理笔记"}));
        QCOMPARE(column(*page, "enabled"), (QStringList{"true", "false", "true"}));
        QCOMPARE(page->error(), QString());
        const QJsonArray log = pageLog();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log.at(0).toObject().value("raw_path").toString(), kSkills);
    }

    // Runs the row actions one after another on the same page. Rows are addressed by position in
    // the loaded list: 0 is data-summary, 1 is web-research and 2 is notes.
    void toggleDeleteAndDetail()
    {
        auto page = open<AgentSkillsPageModel>();
        page->setEnabled(1, true);
        QTRY_COMPARE(ui->snackTexts(), QStringList{"已启用"});
        // Compared without another wait, so the reloaded list has to be in place by the time the
        // success text shows.
        QCOMPARE(column(*page, "enabled"), (QStringList{"true", "true", "true"}));
        page->setEnabled(0, false);
        QTRY_COMPARE(ui->snackTexts().size(), 2);
        QCOMPARE(ui->snackTexts().last(), QString("已禁用"));
        QJsonArray sent = changes();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(0).toObject().value("raw_path").toString(), kSkills + "/web-research/enable");
        // The enable request carries no body at all, which the log shows as null rather than as an
        // empty object.
        QVERIFY(sent.at(0).toObject().value("body").isNull());
        QCOMPARE(sent.at(1).toObject().value("raw_path").toString(), kSkills + "/data-summary/disable");

        // Deleting asks first. The queued answer is consumed by that confirmation, and the title
        // asked is checked below to name the skill of the chosen row.
        ui->confirmAnswers = {true};
        page->remove(2);
        QTRY_COMPARE(ui->snackTexts().size(), 3);
        QCOMPARE(ui->snackTexts().last(), QString("已删除"));
        QCOMPARE(ui->confirmations.at(0).title, QString("删除技能“notes”？"));
        QCOMPARE(ui->confirmations.at(0).message, QString("删除后无法恢复。"));
        QCOMPARE(column(*page, "title"), (QStringList{"data-summary", "web-research"}));

        page->showDetail(1);
        QTRY_COMPARE(ui->dialogs.size(), 1);
        // Only the end of the component's address is compared, so the test does not depend on
        // where the QML files are rooted.
        QVERIFY(ui->dialogs.at(0).component.toString().endsWith("/workbench/SkillDetailDialog.qml"));
        QCOMPARE(ui->dialogs.at(0).properties.value("titleText").toString(), QString("web-research"));
        QCOMPARE(ui->dialogs.at(0).properties.value("text").toString(), QString("# 网页检索\n先搜索，再摘录来源。\n"));
        QCOMPARE(ui->snackTexts().size(), 3);   // no success text for the detail
    }

    // The name holds a space and a slash. Unencoded, the slash would split it into two path
    // segments and the request would address something else, so the name serves to check each path
    // built from it.
    void createEncodesTheNameEverywhere()
    {
        auto page = open<AgentSkillsPageModel>();
        // Both answers carry blanks and line breaks around them. The body below shows that the
        // outer ones are cut from name and content while the break between the two lines of the
        // content stays.
        ui->textAnswers = {QString("  my skill/v2 "), QString("\n# 写周报\n按模板写。\n  ")};
        page->create();
        QTRY_COMPARE(ui->snackTexts(), QStringList{"技能已创建"});
        QCOMPARE(ui->prompts.at(0).title, QString("新建技能"));
        QCOMPARE(ui->prompts.at(0).label, QString("技能名称（英文短横线）"));
        QCOMPARE(ui->prompts.at(1).title, QString("技能内容"));
        QCOMPARE(ui->prompts.at(1).label, QString("SKILL.md 内容"));
        QCOMPARE(ui->prompts.at(1).lines, 8);
        QCOMPARE(ui->prompts.at(1).initial, QString());
        QJsonArray sent = changes();
        QCOMPARE(sent.size(), 1);
        // Compared as text, which also fixes the key order and the spacing. The doubled backslash
        // in the literal is the JSON escape of the inner line break.
        QCOMPARE(sent.at(0).toObject().value("body").toString(),
                 QString("{\"name\":\"my skill/v2\",\"content\":\"# 写周报\\n按模板写。\"}"));
        QCOMPARE(column(*page, "title").last(), QString("my skill/v2"));

        // Every later request names it encoded.
        const int row = page->count() - 1;
        // The row is taken from the reloaded list: three skills at the start and the new one make
        // a count of 4, so it is row 3.
        page->setEnabled(row, false);
        QTRY_COMPARE(ui->snackTexts().size(), 2);
        page->showDetail(row);
        QTRY_COMPARE(ui->dialogs.size(), 1);
        ui->confirmAnswers = {true};
        page->remove(row);
        QTRY_COMPARE(ui->snackTexts().size(), 3);
        QStringList paths;
        // Picks the requests that carry the name in their path. The request that created the skill
        // went to the bare list path with the name in its body, so it is not among them.
        for (const QJsonValue& v : pageLog()) {
            const QString raw = v.toObject().value("raw_path").toString();
            if (raw.contains("my"))
                paths << v.toObject().value("method").toString() + " " + raw;
        }
        // In a path segment the space becomes %20 and the slash %2F. The GET in the middle is the
        // detail being read from the server, not taken from the listed row.
        QCOMPARE(paths, (QStringList{"POST " + kSkills + "/my%20skill%2Fv2/disable",
                                     "GET " + kSkills + "/my%20skill%2Fv2",
                                     "DELETE " + kSkills + "/my%20skill%2Fv2"}));
        QCOMPARE(column(*page, "title"), (QStringList{"data-summary", "web-research", "notes"}));
    }

    // The answers are given in the order the prompts ask. An empty optional is a cancelled prompt,
    // while a text of blanks is a confirmed one; both have to end the action. Deleting has no
    // prompt, so its list is empty.
    void promptsThatSendNothing_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QList<std::optional<QString>>>("answers");
        using A = QList<std::optional<QString>>;
        QTest::newRow("name cancelled") << "create" << A{std::nullopt};
        QTest::newRow("name blank") << "create" << A{QString("   ")};
        QTest::newRow("content cancelled") << "create" << A{QString("ok-name"), std::nullopt};
        QTest::newRow("content blank") << "create" << A{QString("ok-name"), QString(" \n ")};
        QTest::newRow("import cancelled") << "import" << A{std::nullopt};
        QTest::newRow("import blank") << "import" << A{QString(" ")};
        QTest::newRow("delete cancelled") << "delete" << A{};
    }
    // The number of answers is also the number of prompts expected. After "name cancelled" one
    // prompt has been shown and the content is not asked for; "content blank" gets as far as the
    // second.
    void promptsThatSendNothing()
    {
        QFETCH(QString, action);
        QFETCH(QList<std::optional<QString>>, answers);
        auto page = open<AgentSkillsPageModel>();
        for (const auto& a : answers)
            ui->textAnswers.push_back(a);
        // Matters for the delete row alone, which asks a confirmation and gets a no.
        ui->confirmAnswers = {false};
        if (action == "create")
            page->create();
        else if (action == "import")
            page->importFromUrl();
        else
            page->remove(0);
        // The absence of a request gives nothing to wait for, so a fixed time is left in which a
        // wrong one would reach the log.
        QTest::qWait(200);
        QCOMPARE(ui->prompts.size(), int(answers.size()));
        QCOMPARE(pageLog().size(), 1);   // the first load only
        QVERIFY(ui->snacks.isEmpty());
    }

    // The address is trimmed before it is sent, and the server fetches and names the skill: the
    // new row comes from the reloaded list, not from the text typed.
    void importFromALink()
    {
        auto page = open<AgentSkillsPageModel>();
        ui->textAnswers = {QString(" https://example.com/kits/weekly-report.zip ")};
        page->importFromUrl();
        QTRY_COMPARE(ui->snackTexts(), QStringList{"导入完成"});
        QCOMPARE(ui->prompts.at(0).title, QString("从 URL 导入技能"));
        // The label is checked by its end alone, since the example address in front of it is not
        // part of what this test fixes.
        QVERIFY(ui->prompts.at(0).label.endsWith("/skill.zip"));
        const QJsonArray sent = changes();
        QCOMPARE(sent.at(0).toObject().value("raw_path").toString(), kSkills + "/import");
        QCOMPARE(sent.at(0).toObject().value("body").toString(),
                 QString("{\"url\":\"https://example.com/kits/weekly-report.zip\"}"));
        QCOMPARE(column(*page, "title").last(), QString("weekly-report"));
    }

    // Names that must not reach the server: an empty one does nothing at
    // all; a dot segment is refused before anything is sent.
    void namesThatSendNothing()
    {
        // Scripted before the page opens, so the first load takes it. Row 0 has a description but
        // no name, row 1 is named "..", and both still count as rows.
        standin.script("GET", kSkills,
                       QJsonArray{QJsonObject{{"json", QJsonArray{QJsonObject{{"description", "无名技能"}},
                                                                  QJsonObject{{"name", ".."}}}}}});
        auto page = open<AgentSkillsPageModel>();
        QCOMPARE(page->count(), 2);
        // Cleared after the load, so the zero at the end covers what the actions below send.
        standin.clearLog();
        // Without a name the switch, delete and detail send nothing and say so.
        page->setEnabled(0, false);
        // The answer is queued but must stay unused. That no confirmation was recorded shows that
        // the missing name is noticed before the user is asked.
        ui->confirmAnswers = {true};
        page->remove(0);
        page->showDetail(0);
        QTRY_COMPARE(ui->snackTexts(), QStringList(3, EmptyPathSegment::kText));
        QVERIFY(ui->confirmations.isEmpty());
        // A path ending in /../disable would resolve to the agent's own /disable, one level up, if
        // the name were put in as it stands. Percent-encoding does not help with dots, so such a
        // name has to be refused.
        page->setEnabled(1, false);
        QTRY_COMPARE(ui->snackTexts().mid(3), QStringList{kGeneral});
        QCOMPARE(pageLog().size(), 0);
    }

    // The server's own message is shown, and the switch of the row goes on showing what the server
    // last reported instead of the state the user asked for.
    void failedActionKeepsTheList()
    {
        auto page = open<AgentSkillsPageModel>();
        standin.script("POST", kSkills + "/notes/disable",
                       QJsonArray{QJsonObject{{"status", 409}, {"json", QJsonObject{{"message", "技能正在使用。"}}}}});
        page->setEnabled(2, false);
        QTRY_COMPARE(ui->snackTexts(), QStringList{"技能正在使用。"});
        QCOMPARE(column(*page, "enabled").last(), QString("true"));
        QCOMPARE(standin.requestsTo("GET", kSkills).size(), 1);   // no reload after a failure
    }

    // An action's reload overtakes the first load, whose answer arrives
    // before or after it: only the newer list shows, busy ends with it. The
    // server holds each answer at a gate until the test lets it go.
    void staleLoadOnTheRealPage_data()
    {
        QTest::addColumn<bool>("staleFirst");
        QTest::newRow("stale arrives first") << true;
        QTest::newRow("stale arrives last") << false;
    }
    void staleLoadOnTheRealPage()
    {
        QFETCH(bool, staleFirst);
        // The rows of the two answers have different names, so the title column tells which load
        // was shown.
        const QJsonArray stale{QJsonObject{{"name", "stale-skill"}}};
        // Scripted answers are taken in order of arrival: the first load gets the stale list, the
        // reload the fresh one. Each waits at a gate of its own, so the test alone decides which
        // answer comes back first.
        standin.script("GET", kSkills,
                       QJsonArray{QJsonObject{{"json", stale}, {"hold", "stale"}},
                                  QJsonObject{{"json", QJsonArray{QJsonObject{{"name", "fresh-skill"}}}},
                                              {"hold", "fresh"}}});
        auto page = open<AgentSkillsPageModel>(false);
        // The first load must have reached the server before the second is started, or the two
        // could swap their scripted answers.
        QVERIFY(standin.waitForRequests("GET", kSkills, 1));
        page->setEnabled(0, false);   // no rows yet: an empty name does nothing
        page->load();                  // the overlapping reload
        // One for the load of start() and one for load(). The call on the missing row in between
        // must not have started a third.
        QCOMPARE(page->generation(), 2);
        QVERIFY(standin.waitForRequests("GET", kSkills, 2));
        const auto showsStale = [&] { return column(*page, "title").contains("stale-skill"); };
        if (staleFirst) {
            standin.openGate("stale");
            // Position 0 is the first GET on this path, the one whose answer is out of date.
            QVERIFY(standin.waitAnswered("GET", kSkills, 0));
            QTest::qWait(200);   // nothing to wait on: the dropped answer changes nothing
            // The end of the older load must not end the busy state, since the newer one is still
            // waiting at its gate.
            QVERIFY(page->busy());
            QVERIFY(!showsStale());
            standin.openGate("fresh");
            QTRY_VERIFY_WITH_TIMEOUT(!page->busy(), 5000);
        } else {
            // The other order: the newer list is already shown and the page idle when the old
            // answer comes in, and neither may change again.
            standin.openGate("fresh");
            QTRY_VERIFY_WITH_TIMEOUT(!page->busy(), 5000);
            QCOMPARE(column(*page, "title"), QStringList{"fresh-skill"});
            standin.openGate("stale");
            QVERIFY(standin.waitAnswered("GET", kSkills, 0));
            QTest::qWait(200);   // nothing to wait on: the dropped answer changes nothing
        }
        QCOMPARE(column(*page, "title"), QStringList{"fresh-skill"});
        QVERIFY(!page->busy());
        QCOMPARE(page->error(), QString());
    }

    // The failure is scripted after the page has opened, so it meets the reload that follows the
    // delete. The two outcomes are told apart: the delete is reported as done, while the reload's
    // message becomes the page's error.
    void deleteSucceedsButReloadFails()
    {
        auto page = open<AgentSkillsPageModel>();
        standin.script("GET", kSkills,
                       QJsonArray{QJsonObject{{"status", 503}, {"json", QJsonObject{{"message", "助手未启动。"}}}}});
        ui->confirmAnswers = {true};
        page->remove(0);
        QTRY_COMPARE(ui->snackTexts(), QStringList{"已删除"});
        QCOMPARE(page->error(), QString("助手未启动。"));
        // Without a new list the old rows stay, the deleted one included. The page does not take
        // the row out by itself.
        QCOMPARE(column(*page, "title"), (QStringList{"data-summary", "web-research", "notes"}));
        QVERIFY(!page->busy());
        QCOMPARE(standin.requestsTo("DELETE", kSkills + "/data-summary").size(), 1);
    }

    // The script is in place before the page opens, so the very first load fails. There are no
    // rows to keep then, and the page counts as empty although it also has an error.
    void failedLoadOnAnEmptyPage()
    {
        standin.script("GET", kSkills, QJsonArray{QJsonObject{{"status", 500}, {"json", QJsonObject{{"message", "服务异常。"}}}}});
        auto page = open<AgentSkillsPageModel>();
        QCOMPARE(page->error(), QString("服务异常。"));
        QVERIFY(page->showEmpty());
    }

    void leavingMidFlightShowsNothing()
    {
        auto page = open<AgentSkillsPageModel>();
        // The action and the reload wait at the same gate, so one call lets both answers go after
        // the page has been left.
        standin.script("POST", kSkills + "/notes/disable",
                       QJsonArray{QJsonObject{{"json", QJsonObject{{"ok", true}}}, {"hold", "left"}}});
        standin.script("GET", kSkills, QJsonArray{QJsonObject{{"status", 500}, {"hold", "left"}}});
        page->setEnabled(2, false);
        page->load();
        QVERIFY(standin.waitForRequests("POST", kSkills + "/notes/disable", 1));
        // The second GET counts from the opening of the page, whose own load was the first. Both
        // requests have to be at the server before leave(), or leaving might keep them from being
        // sent.
        QVERIFY(standin.waitForRequests("GET", kSkills, 2));
        page->leave();
        standin.openGate("left");
        QVERIFY(standin.waitAnswered("POST", kSkills + "/notes/disable"));
        // The answer of the reload, a 500, which on a page still in use would have set its error.
        QVERIFY(standin.waitAnswered("GET", kSkills, 1));
        QTest::qWait(200);   // nothing to wait on: the answers of a left page show nothing
        QVERIFY(ui->snacks.isEmpty());
        QCOMPARE(page->error(), QString());
        // The request already sent is not taken back.
        QCOMPARE(standin.requestsTo("POST", kSkills + "/notes/disable").size(), 1);
    }

    // --- skill packages ------------------------------------------------------------------

    void packagesListed()
    {
        auto page = open<SkillPackagesPageModel>();
        QCOMPARE(column(*page, "title"), (QStringList{"数据分析套件", "公共写作包"}));
        QCOMPARE(column(*page, "subtitle"),
                 (QStringList{"2 个技能 · 表格与图表 · 创建者 demo", "1 个技能 · 创建者 lin"}));
        QCOMPARE(column(*page, "writable"), (QStringList{"true", "false"}));
    }

    // One package goes through its whole life on one page. It is row 2 throughout, since the two
    // listed packages come before it, and changes() grows by one with each request that really
    // goes out.
    void createRenameDelete()
    {
        auto page = open<SkillPackagesPageModel>();
        // The description prompt cancelled: created without one.
        ui->textAnswers = {QString(" 周报工具 "), std::nullopt};
        page->create();
        QTRY_COMPARE(ui->snackTexts(), QStringList{"技能包已创建"});
        QCOMPARE(ui->prompts.at(0).title, QString("新建技能包"));
        QCOMPARE(ui->prompts.at(0).label, QString("技能包名称"));
        QCOMPARE(ui->prompts.at(1).title, QString("描述（可选）"));
        QCOMPARE(ui->prompts.at(1).label, QString("用途说明"));
        // A cancelled description is sent as an empty text and the key stays in the body, while a
        // cancelled name would be no creation. The name arrives trimmed.
        QCOMPARE(changes().at(0).toObject().value("body").toString(),
                 QString("{\"name\":\"周报工具\",\"description\":\"\"}"));
        QCOMPARE(column(*page, "title").last(), QString("周报工具"));
        // The id is made by the server and read from the reloaded row. The rename below has to
        // address the package by it and not by the name.
        const QString id = page->objectAt(2).value("id").toString();

        ui->textAnswers = {QString("  ")};
        page->rename(2);
        // Two prompts came from creating, so the rename's is the third, at position 2. It starts
        // with the current name.
        QTRY_COMPARE(ui->prompts.size(), 3);
        QCOMPARE(ui->prompts.at(2).initial, QString("周报工具"));
        QCOMPARE(ui->prompts.at(2).title, QString("重命名技能包"));
        QCOMPARE(changes().size(), 1);   // only spaces: nothing sent

        ui->textAnswers = {QString(" 周报助手 ")};
        page->rename(2);
        QTRY_COMPARE(ui->snackTexts().size(), 2);
        QCOMPARE(ui->snackTexts().last(), QString("名称已更新"));
        QCOMPARE(changes().at(1).toObject().value("raw_path").toString(), "/api/skill-packages/" + id);
        // Renaming sends the name alone, so the description on the server is not touched.
        QCOMPARE(bodyOf(changes().at(1).toObject()), (QJsonObject{{"name", "周报助手"}}));
        QCOMPARE(column(*page, "title").last(), QString("周报助手"));

        ui->confirmAnswers = {true};
        page->remove(2);
        QTRY_COMPARE(ui->snackTexts().size(), 3);
        QCOMPARE(ui->snackTexts().last(), QString("技能包已删除"));
        // The title carries the new name, so the row was read again after the rename.
        QCOMPARE(ui->confirmations.at(0).title, QString("删除技能包“周报助手”？"));
        QCOMPARE(ui->confirmations.at(0).message, QString("包内技能会一并删除，已挂载的助手需要重新挂载。"));
        QCOMPARE(page->count(), 2);
    }

    void packageIdsEncodedOrGuarded()
    {
        standin.control("POST", "/_standin/world",
                        QJsonObject{{"skill_packages",
                                     QJsonArray{QJsonObject{{"id", "团队/共享 1"}, {"can_write", true}},
                                                QJsonObject{{"name", "无编号"}, {"can_write", true}}}}});
        auto page = open<SkillPackagesPageModel>();
        // A package without a name is listed under its id.
        QCOMPARE(column(*page, "title"), (QStringList{"团队/共享 1", "无编号"}));
        // Without an id neither rename nor delete sends anything; both say so.
        ui->textAnswers = {QString("新名字")};
        // The text and the confirmation are ready, but the missing id has to stop both actions
        // before they ask. Otherwise the user would answer a prompt whose result cannot be sent.
        page->rename(1);
        ui->confirmAnswers = {true};
        page->remove(1);
        QTRY_COMPARE(ui->snackTexts(), QStringList(2, EmptyPathSegment::kText));
        QVERIFY(ui->prompts.isEmpty());
        QVERIFY(ui->confirmations.isEmpty());
        QCOMPARE(changes().size(), 0);

        // Emptied so that the next comparison sees the text of the successful delete alone.
        ui->snacks.clear();
        ui->confirmAnswers = {true};
        page->remove(0);
        QTRY_COMPARE(ui->snackTexts(), QStringList{"技能包已删除"});
        QCOMPARE(ui->confirmations.at(0).title, QString("删除技能包“团队/共享 1”？"));
        // Each Chinese character becomes its three UTF-8 bytes, so 团 gives %E5%9B%A2. The slash
        // inside the id becomes %2F and stays part of one segment.
        QCOMPARE(changes().at(0).toObject().value("raw_path").toString(),
                 QString("/api/skill-packages/%E5%9B%A2%E9%98%9F%2F%E5%85%B1%E4%BA%AB%201"));
        QCOMPARE(column(*page, "title"), QStringList{"无编号"});
    }
};

QTEST_GUILESS_MAIN(TestSkillPages)
#include "tst_skill_pages.moc"
