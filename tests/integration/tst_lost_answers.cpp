// Writes whose answer is lost after the server carried them out (the
// stand-in does the work, then closes the connection where its answer would
// start), on the administration, account, workbench and assistant pages:
// the page reads back what the write touched, so it shows what the server
// holds before the person tries again, and the write reached the server
// once. A write the server refused (an error status) changed nothing there
// and reads nothing back.
#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fake_ui_services.h"
#include "support/opened_page.h"
#include "support/signed_in.h"
#include "support/standin.h"
#include "support/standin_test.h"
#include "ui/account/account_page.h"
#include "ui/account/admin_roles.h"
#include "ui/account/admin_users.h"
#include "ui/chat/agents_page.h"
#include "ui/components/page_model.h"
#include "ui/workbench/knowledge_desktop_page.h"
#include "ui/workbench/teams_page.h"

#include <QJsonArray>
#include <QtTest>

using testsupport::await;
using testsupport::FakeUiServices;

namespace {

const QString kConnection = QStringLiteral("连接暂时未完成，请检查网络后重试。");

QStringList valuesOf(const QList<QJsonObject>& objects, const QString& key)
{
    QStringList out;
    for (const QJsonObject& o : objects)
        out << o.value(key).toString();
    return out;
}

}  // namespace

class TestLostAnswers : public testsupport::StandinTest {
    Q_OBJECT

    std::unique_ptr<AppController> controller;
    std::unique_ptr<FakeUiServices> ui;

    // The one answer of the write: carried out and never answered, or refused.
    void scriptWrite(const QString& method, const QString& path, bool applied)
    {
        standin.script(method, path,
                       QJsonArray{applied ? QJsonObject{{"pass", true}, {"drop", true}}
                                          : QJsonObject{{"status", 409},
                                                        {"json", QJsonObject{{"message", "已有同名项目。"}}}}});
    }

    template <typename Page>
    std::unique_ptr<Page> open()
    {
        auto page = std::make_unique<Page>();
        [&] { QVERIFY(testsupport::startPage(*page, controller.get(), ui.get())); }();
        return page;
    }

private slots:
    void init()
    {
        standin.reset();
        ui = std::make_unique<FakeUiServices>();
        controller = testsupport::signedInController(standin);
        QTRY_VERIFY_WITH_TIMEOUT(controller->agentId() == "ag_writer" && !controller->busy(), 5000);
    }
    void cleanup()
    {
        controller.reset();
        ui.reset();
    }

    // Each page's write with the item it makes, changes or removes: what the
    // page lists afterwards, what it said, and how often the write arrived.
    void pageWritesReadTheirListBack_data()
    {
        QTest::addColumn<QString>("write");
        QTest::addColumn<bool>("applied");   // else refused with 409
        for (const char* write : {"create a user", "delete a user", "create a role", "create a team",
                                  "create a knowledge base", "change the nickname"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, carried out, answer lost").arg(write)))
                << QString::fromLatin1(write) << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, refused").arg(write))) << QString::fromLatin1(write) << false;
        }
    }
    void pageWritesReadTheirListBack()
    {
        QFETCH(QString, write);
        QFETCH(bool, applied);
        QString method = "POST";
        QString path;
        QString item;                   // what the write makes, changes or removes
        std::function<QStringList()> listed;   // what the page shows after it
        std::function<void()> run;
        std::unique_ptr<AdminUsersPageModel> users;
        std::unique_ptr<AdminRolesPageModel> roles;
        std::unique_ptr<TeamsPageModel> teams;
        std::unique_ptr<KnowledgeDesktopPageModel> bases;
        std::unique_ptr<AccountPageModel> account;
        QString dialogError;
        if (write == "create a user" || write == "delete a user") {
            users = open<AdminUsersPageModel>();
            listed = [&] { return valuesOf(users->objects(), "username"); };
            if (write == "create a user") {
                path = "/api/users";
                item = "carol";
                ui->textAnswers = {QString("carol"), QString("pass word1")};
                run = [&] { await(users->createUser()); };
            } else {
                method = "DELETE";
                path = "/api/users/2";
                item = "lin";
                ui->confirmAnswers = {true};
                QJsonObject lin;
                for (const QJsonObject& u : users->objects())
                    if (u.value("username").toString() == "lin")
                        lin = u;
                run = [&, lin] { await(users->removeUser(lin)); };
            }
        } else if (write == "create a role") {
            roles = open<AdminRolesPageModel>();
            path = "/api/users/roles";
            item = "审计员";
            ui->textAnswers = {item};
            listed = [&] { return valuesOf(roles->objects(), "user_role_name"); };
            run = [&] { await(roles->createRole()); };
        } else if (write == "create a team") {
            teams = open<TeamsPageModel>();
            path = "/api/teams";
            item = "写作组";
            listed = [&] { return valuesOf(teams->objects(), "name"); };
            ui->dialogHandler = [&](FakeUiServices::Dialog dialog) -> QCoro::Task<QVariant> {
                auto* editor = qobject_cast<TeamEditorModel*>(dialog.properties.value("model").value<QObject*>());
                editor->setName(item);
                editor->setMember("ag_writer", true);
                co_await editor->saveNow();
                dialogError = editor->error();
                co_return editor->hasSaved() ? QVariant(true) : QVariant();
            };
            run = [&] { await(teams->editTeam(std::nullopt)); };
        } else if (write == "create a knowledge base") {
            bases = open<KnowledgeDesktopPageModel>();
            path = "/api/knowledge-bases";
            item = "手册库";
            ui->textAnswers = {item, QString()};
            listed = [&] { return valuesOf(bases->objects(), "name"); };
            run = [&] { await(bases->createBase()); };
        } else {
            account = std::make_unique<AccountPageModel>();
            account->setServices(ui.get());
            account->setController(controller.get());
            method = "PATCH";
            path = "/api/auth/me";
            item = "新昵称";
            ui->textAnswers = {item};
            listed = [&] { return QStringList{controller->user() ? controller->user()->displayName : QString()}; };
            run = [&] { await(account->editNicknameTask()); };
        }
        const QStringList before = listed();
        QCOMPARE(before.contains(item), write.startsWith("delete"));
        scriptWrite(method, path, applied);
        standin.clearLog();
        run();

        QCOMPARE(standin.requestsTo(method, path).size(), 1);
        // The failure is told as it came (in the dialog, when there is one).
        const QString told = applied ? kConnection : QStringLiteral("已有同名项目。");
        if (teams)
            QCOMPARE(dialogError, told);
        else
            QCOMPARE(ui->snackTexts(), QStringList{told});
        // Carried out: the page shows the server's state; refused: as before.
        const bool gone = write.startsWith("delete");
        QCOMPARE(listed().contains(item), applied ? !gone : gone);
        if (!applied)
            QCOMPARE(listed(), before);
    }

    // The assistant's editor: a create whose answer was lost reads the
    // assistants back, and the one made under its name closes the dialog as
    // a created one (a second save would make a second assistant); refused,
    // the dialog keeps the error and the input.
    void assistantCreatedWithoutItsAnswer_data()
    {
        QTest::addColumn<bool>("applied");
        QTest::newRow("carried out, answer lost") << true;
        QTest::newRow("refused") << false;
    }
    void assistantCreatedWithoutItsAnswer()
    {
        QFETCH(bool, applied);
        scriptWrite("POST", "/api/agents", applied);
        QString error;
        bool saved = false;
        ui->dialogHandler = [&](FakeUiServices::Dialog dialog) -> QCoro::Task<QVariant> {
            auto* editor = qobject_cast<AgentEditorModel*>(dialog.properties.value("model").value<QObject*>());
            editor->setName(" 校对助手 ");
            QSignalSpy done(editor, &AgentEditorModel::saved);
            co_await editor->saveTask();
            error = editor->error();
            saved = !done.isEmpty();
            co_return saved ? QVariant(true) : QVariant();
        };
        QObject context;
        standin.clearLog();
        await(agents::editAgent(*ui, &context, controller.get()));
        QCOMPARE(standin.requestsTo("POST", "/api/agents").size(), 1);
        QCOMPARE(saved, applied);
        QCOMPARE(error, applied ? QString() : QStringLiteral("已有同名项目。"));
        int listed = 0;
        for (const Agent& agent : controller->agents())
            listed += agent.name == "校对助手" ? 1 : 0;
        QCOMPARE(listed, applied ? 1 : 0);
    }
};

QTEST_MAIN(TestLostAnswers)
#include "tst_lost_answers.moc"
