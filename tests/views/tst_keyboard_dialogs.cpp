// The program's dialogs driven by the keyboard alone, each over its real
// model signed in to the stand-in: opened by Return on a button reached by
// Tab, it takes the focus (its first field, else its main button), Tab and
// Shift+Tab go round every control once in reading order with the focus
// drawn on each, a multi-line field passes Tab on, Return in a field and
// Return or Space on a button act as a click does, Escape closes it and the
// focus goes back to the button that opened it. Light and dark; the whole
// test runs again at 150 % (views.tst_keyboard_dialogs_150).
#include "core/tech_theme.h"
#include "data/experts.h"
#include "state/app_controller.h"
#include "support/fakes.h"
#include "support/focus_chain.h"
#include "support/page_view.h"
#include "support/signed_in.h"
#include "support/standin_test.h"
#include "support/view_fixture.h"
#include "ui/account/password_dialog.h"
#include "ui/account/phone_binding.h"
#include "ui/chat/agents_page.h"
#include "ui/chat/composer.h"
#include "ui/chat/experts_page.h"
#include "ui/chat/mounts_dialog.h"
#include "ui/components/common.h"
#include "ui/components/module_components.h"
#include "ui/components/qml_ui_services.h"
#include "ui/shell/close_prompt.h"
#include "ui/shell/desktop_shell.h"
#include "ui/shell/orvanta_app.h"
#include "ui/workbench/acp_page.h"
#include "ui/workbench/bridge_page.h"
#include "ui/workbench/connectors_page.h"
#include "ui/workbench/library_editor.h"
#include "ui/workbench/task_editor.h"
#include "ui/workbench/teams_page.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <QScopeGuard>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>

using testsupport::FocusChain;
using testsupport::FocusChainOptions;

namespace {

// A page with two buttons; "opener" opens the dialog under test.
const QByteArray kHost = testsupport::themedPageHost(R"(
    Row {
        x: 24
        y: 24
        spacing: Theme.spaceM
        AppButton { objectName: "before"; variant: "outlined"; text: "刷新" }
        AppButton { objectName: "opener"; text: "打开" }
    })");

QString focusName(QQuickWindow* window)
{
    return FocusChain::nameOf(window->activeFocusItem());
}

// What a dialog's answer came back as, once it has closed.
struct Answer {
    bool done = false;
    QVariant value;
};

QCoro::Task<void> keepAnswer(QCoro::Task<QVariant> shown, std::shared_ptr<Answer> into)
{
    into->value = co_await shown;
    into->done = true;
}

// Starts the dialog when the opener is clicked.
class Opener : public QObject {
    Q_OBJECT
public:
    std::function<QCoro::Task<QVariant>()> show;
    std::shared_ptr<Answer> answer;
public slots:
    void open()
    {
        if (show)
            runDetached(keepAnswer(show(), answer));
    }
};

}  // namespace

class TestKeyboardDialogs : public testsupport::StandinTest {
    Q_OBJECT

    std::unique_ptr<AppController> m_controller;
    testsupport::FakeFileDialogs m_files;
    testsupport::FakeUrlOpener m_urls;
    std::unique_ptr<testsupport::ViewFixture> m_view;
    std::unique_ptr<QmlUiServices> m_ui;
    Opener m_opener;
    std::shared_ptr<Answer> m_answer;

    testsupport::ViewFixture& v() const { return *m_view; }
    QQuickWindow* window() const { return m_view->window(); }

    bool openHost()
    {
        m_controller = testsupport::signedIn(testsupport::shortRetries(standin));
        m_view = std::make_unique<testsupport::ViewFixture>();
        m_ui = std::make_unique<QmlUiServices>(&m_view->engine(), nullptr, m_files, m_urls);
        m_ui->releaseDelayMs = 0;
        if (!m_view->load(kHost, {}, QSize(1100, 760)))
            return false;
        m_ui->setHost(window()->contentItem());
        QObject::connect(m_view->item("opener"), SIGNAL(clicked()), &m_opener, SLOT(open()));
        return v().settle(100);
    }

    // Opens the dialog by keyboard: Tab to "opener", Return.
    QObject* openByKeyboard(std::function<QCoro::Task<QVariant>()> show)
    {
        m_answer = std::make_shared<Answer>();
        m_opener.show = std::move(show);
        m_opener.answer = m_answer;
        for (int i = 0; i < 4 && focusName(window()) != QLatin1String("opener"); ++i)
            FocusChain::press(window(), Qt::Key_Tab);
        if (focusName(window()) != QLatin1String("opener"))
            return nullptr;
        FocusChain::press(window(), Qt::Key_Return);
        if (!QTest::qWaitFor(
                [this] { return m_ui->currentDialog() && m_ui->currentDialog()->property("opened").toBool(); }, 5000))
            return nullptr;
        v().settle(150);
        return m_ui->currentDialog();
    }

    // Opens the component by keyboard over `model`, which the test keeps.
    QObject* openModelDialog(QObject* model, const QUrl& component)
    {
        m_model.reset(model);
        return openByKeyboard([this, model, component] {
            return m_ui->showDialog(component, {{"model", QVariant::fromValue<QObject*>(model)}});
        });
    }

    static QQuickItem* popupItem(QObject* dialog)
    {
        auto* content = dialog ? dialog->property("contentItem").value<QQuickItem*>() : nullptr;
        return content ? content->parentItem() : nullptr;
    }

    // The dialog's chain from its first focus, light and dark, its sheets saved.
    void checkChain(QObject* dialog, const QString& name, const QString& firstFocus, const QStringList& expected)
    {
        QVERIFY(dialog);
        QCOMPARE(focusName(window()), firstFocus);
        for (bool dark : {false, true}) {
            Theme::instance()->setDark(dark);
            v().settle(100);
            const FocusChainOptions options{.scope = popupItem(dialog),
                                            .screens = FocusChain::screenName(window(), name + (dark ? "_dark" : "_light")),
                                            .windowShots = {expected.constLast()}};
            const FocusChain chain = FocusChain::walk(window(), options);
            QVERIFY2(chain.ok(), qPrintable(name + ": " + chain.failure() + "\n" + chain.names().join(", ")));
            QCOMPARE(chain.names(), expected);
            QVERIFY(chain.startInChain());
        }
        Theme::instance()->setDark(false);
        v().settle(50);
    }

    // Escape closes the dialog without an answer and gives the opener its
    // focus back, drawn as the keyboard left it.
    void escapeGivesTheFocusBack()
    {
        FocusChain::press(window(), Qt::Key_Escape);
        QTRY_VERIFY(m_answer->done);
        QVERIFY(!m_answer->value.isValid() || m_answer->value.isNull() || m_answer->value == QVariant(false));
        QTRY_COMPARE(focusName(window()), QString("opener"));
        QVERIFY(v().item("opener")->property("visualFocus").toBool());
    }

    // Tab to the named stop from wherever the focus is in the dialog.
    bool tabTo(const QString& name)
    {
        for (int i = 0; i < 40; ++i) {
            if (focusName(window()) == name)
                return true;
            FocusChain::press(window(), Qt::Key_Tab);
        }
        return false;
    }

    // Text as an input method commits it into the focused field.
    void type(const QString& text)
    {
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QCoreApplication::sendEvent(window()->activeFocusItem(), &commit);
        v().settle(30);
    }

    // A multi-line field passes Tab on: text typed into it, Tab reaches
    // `next`, Shift+Tab comes back, and the field holds the text alone.
    void tabPassesOver(const QString& field, const QString& text, const QString& next)
    {
        QVERIFY(tabTo(field));
        type(text);
        FocusChain::press(window(), Qt::Key_Tab);
        QCOMPARE(focusName(window()), next);
        FocusChain::press(window(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focusName(window()), field);
        QCOMPARE(window()->activeFocusItem()->property("text").toString(), text);
    }

    // The admin page's 新建用户 prompt.
    QCoro::Task<QVariant> askNewUserName()
    {
        common::InputRequest ask;
        ask.title = QStringLiteral("新建用户");
        ask.label = QStringLiteral("用户名");
        const std::optional<QString> name = co_await m_ui->askText(ask);
        co_return name ? QVariant(*name) : QVariant();
    }

    std::unique_ptr<QObject> m_model;

private slots:
    void cleanup()
    {
        Theme::instance()->setDark(false);
        m_ui.reset();
        m_view.reset();
        m_model.reset();
        m_controller.reset();
    }

    // The close dialog, opened by the window's close: the focus on its main
    // button (后台运行); Tab goes round the three; Return on 直接退出 ends.
    void closeDialog()
    {
        testsupport::FakeWindowControl control;
        testsupport::FakeTrayIcon tray;
        testsupport::FakePreferenceStore prefs;
        ClosePromptModel prompt;
        OrvantaApp app{&prefs};
        QList<int> ended;
        // The view goes before the models it shows.
        const auto dropView = qScopeGuard([this] { m_view.reset(); });
        m_view = std::make_unique<testsupport::ViewFixture>();
        QFile file(":/qt/qml/TessalyAi/ui/shell/Main.qml");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(m_view->load(file.readAll(), {{"app", QVariant::fromValue(&app)}, {"closePrompt", QVariant::fromValue(&prompt)}}),
                 qPrintable(m_view->errors()));
        tray.available = true;
        control.shown = true;
        DesktopShellSettings settings;
        settings.hideTimeoutMs = 50;
        DesktopShell shell(&control, &tray, &prefs, &prompt, [&ended](int code) { ended << code; }, settings);
        shell.start();
        QVERIFY(v().settle());
        control.userCloses();
        QTRY_VERIFY(v().find("closeDialog") && v().find("closeDialog")->property("opened").toBool());
        v().settle(100);
        QObject* dialog = v().find("closeDialog");
        checkChain(dialog, "close_dialog", "closeButton_tray",
                   {"closeButton_tray", "closeButton_cancel", "closeButton_exit"});
        if (QTest::currentTestFailed())
            return;
        QVERIFY(tabTo("closeButton_exit"));
        FocusChain::press(window(), Qt::Key_Return);
        QTRY_COMPARE(ended, QList<int>{0});
    }

    // 创建助手: the focus in 助手名称; 简介 and 角色与工作要求 pass Tab on
    // (no tab typed); Return in the name field saves.
    void agentEditor()
    {
        QVERIFY(openHost());
        auto* model = new AgentEditorModel(m_controller.get(), std::nullopt, QJsonObject());
        QObject* dialog = openModelDialog(model, module_components::url("AgentEditorDialog"));
        QVERIFY(dialog);
        QCOMPARE(dialog->property("title").toString(), QString("创建助手"));
        checkChain(dialog, "agent_editor", "agentEditorNameInput",
                   {"agentEditorNameInput", "agentEditorDescriptionInput", "agentEditorModelBox", "agentEditorPromptInput",
                    "agentEditorShared", "agentEditorCancel", "agentEditorSave"});
        if (QTest::currentTestFailed())
            return;

        // Tab in the multi-line fields moves on and types nothing.
        tabPassesOver("agentEditorDescriptionInput", "看代码", "agentEditorModelBox");
        tabPassesOver("agentEditorPromptInput", "认真", "agentEditorShared");
        QCOMPARE(model->description(), QString("看代码"));
        QCOMPARE(model->systemPrompt(), QString("认真"));

        // Return in the name field saves, as "保存" does.
        QVERIFY(tabTo("agentEditorNameInput"));
        type("审查助手");
        standin.clearLog();
        FocusChain::press(window(), Qt::Key_Return);
        QTRY_VERIFY(m_answer->done);
        QCOMPARE(m_answer->value, QVariant(true));
        const QJsonArray created = standin.requestsTo("POST", "/api/agents");
        QCOMPARE(created.size(), 1);
        QTRY_COMPARE(focusName(window()), QString("opener"));
    }

    // 安装「…」: the focus in the name; Space on 取消 cancels; reopened,
    // Escape closes it.
    void expertInstall()
    {
        QVERIFY(openHost());
        ExpertTemplate expert;
        expert.id = QStringLiteral("reviewer");
        expert.slug = QStringLiteral("reviewer");
        expert.name = QStringLiteral("代码审查员");
        auto* model = new ExpertInstallModel(m_controller.get(), expert);
        m_model.reset(model);
        auto show = [this, model] {
            return m_ui->showDialog(QUrl(experts_page::kInstallDialog), {{"model", QVariant::fromValue<QObject*>(model)}});
        };
        QObject* dialog = openByKeyboard(show);
        QVERIFY(dialog);
        QCOMPARE(dialog->property("title").toString(), QString("安装「代码审查员」"));
        checkChain(dialog, "expert_install", "expertInstallNameInput",
                   {"expertInstallNameInput", "expertInstallModelBox", "expertInstallCancel", "expertInstallSave"});
        if (QTest::currentTestFailed())
            return;
        QVERIFY(tabTo("expertInstallCancel"));
        FocusChain::press(window(), Qt::Key_Space);
        QTRY_VERIFY(m_answer->done);
        QVERIFY(!m_answer->value.isValid());
        QTRY_COMPARE(focusName(window()), QString("opener"));
        for (const QJsonValue& request : standin.requestLog())
            QVERIFY2(!request.toObject()["path"].toString().contains("install")
                         && !request.toObject()["path"].toString().contains("from-expert"),
                     qPrintable(request.toObject()["path"].toString()));

        QVERIFY(openByKeyboard(show));
        escapeGivesTheFocusBack();
    }

    // 修改密码: the focus in 原密码; Return in the last field with the fields
    // empty saves, which shows the check's error and keeps the dialog.
    void passwordDialog()
    {
        QVERIFY(openHost());
        QObject* dialog = openByKeyboard([this] {
            return m_ui->showDialog(module_components::url("PasswordDialog"),
                                    {{"controller", QVariant::fromValue<QObject*>(m_controller.get())}});
        });
        QVERIFY(dialog);
        checkChain(dialog, "password_dialog", "oldPasswordInput",
                   {"oldPasswordInput", "newPasswordInput", "repeatPasswordInput", "passwordCancel", "passwordSave"});
        if (QTest::currentTestFailed())
            return;
        QVERIFY(tabTo("repeatPasswordInput"));
        FocusChain::press(window(), Qt::Key_Return);
        QTRY_VERIFY(!dialog->property("model").value<PasswordDialogModel*>()->error().isEmpty());
        QCOMPARE(focusName(window()), QString("repeatPasswordInput"));
        QVERIFY(!m_answer->done);
        escapeGivesTheFocusBack();
    }

    // 本轮挂载: the knowledge bases' and skills' check boxes, then the buttons.
    void mountsDialog()
    {
        QVERIFY(openHost());
        auto* model = new MountsDialogModel(m_controller.get());
        model->load();
        QObject* dialog = openModelDialog(model, QUrl(ComposerModel::kMountsDialog));
        QVERIFY(dialog);
        QTRY_VERIFY(model->loaded());
        v().settle(100);
        checkChain(dialog, "mounts_dialog", "mountsClose",
                   {"mountsClose", "mountsKb_0", "mountsKb_1", "mountsSkill_0", "mountsSkill_1", "mountsSkill_2",
                    "mountsClear"});
        if (QTest::currentTestFailed())
            return;
        // Space and Return on a check box tick and clear it, as clicks do.
        QVERIFY(tabTo("mountsKb_1"));
        const bool before = model->knowledgeBaseRows().at(1).toMap()["checked"].toBool();
        FocusChain::press(window(), Qt::Key_Space);
        QCOMPARE(model->knowledgeBaseRows().at(1).toMap()["checked"].toBool(), !before);
        // The list is drawn anew with the change; the focus stays on the box.
        QCOMPARE(focusName(window()), QString("mountsKb_1"));
        QVERIFY(window()->activeFocusItem()->property("visualFocus").toBool());
        FocusChain::press(window(), Qt::Key_Return);
        QCOMPARE(model->knowledgeBaseRows().at(1).toMap()["checked"].toBool(), before);
        QVERIFY(m_answer && !m_answer->done);
        escapeGivesTheFocusBack();
    }

    // 新建团队: 描述 passes Tab on; Enter on 取消 closes without an answer.
    void teamEditor()
    {
        QVERIFY(openHost());
        auto* model = new TeamEditorModel(m_controller.get(), std::nullopt);
        QObject* dialog = openModelDialog(model, module_components::url("TeamEditor"));
        QVERIFY(dialog);
        v().settle(200);
        checkChain(dialog, "team_editor", "teamNameInput",
                   {"teamNameInput", "teamDescriptionInput", "teamMemberCheck0", "teamMemberCheck1", "editDialogCancel",
                    "editDialogSave"});
        if (QTest::currentTestFailed())
            return;
        tabPassesOver("teamDescriptionInput", "检索", "teamMemberCheck0");
        FocusChain::press(window(), Qt::Key_Tab);
        // Space on a member's box ticks it, as a click does, and the focus stays.
        const bool before = v().find("teamMemberCheck0")->property("checked").toBool();
        FocusChain::press(window(), Qt::Key_Space);
        QCOMPARE(v().find("teamMemberCheck0")->property("checked").toBool(), !before);
        QCOMPARE(focusName(window()), QString("teamMemberCheck0"));
        QVERIFY(window()->activeFocusItem()->property("visualFocus").toBool());
        QVERIFY(tabTo("editDialogCancel"));
        FocusChain::press(window(), Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_VERIFY(m_answer->done);
        QTRY_COMPARE(focusName(window()), QString("opener"));
    }

    // 连接 GitLab: the display name, one field per credential, the buttons;
    // Return in a field with a required one empty shows the error.
    void connectorSetup()
    {
        QVERIFY(openHost());
        const QJsonObject entry = QJsonDocument::fromJson(R"({"kind": "gitlab", "name": "GitLab",
            "description": "自建或托管的代码仓库。",
            "credential_fields": [{"key": "base_url", "label": "实例地址", "required": true},
                                  {"key": "token", "label": "访问令牌", "required": true, "secret": true}]})")
                                      .object();
        auto* model = new ConnectorSetupModel(entry, connectorCredentialFields(entry));
        QObject* dialog = openModelDialog(model, module_components::url("ConnectorSetupDialog"));
        QVERIFY(dialog);
        checkChain(dialog, "connector_setup", "setupDisplayNameInput",
                   {"setupDisplayNameInput", "credential_base_urlInput", "credential_tokenInput", "setupCancel",
                    "setupCreate"});
        if (QTest::currentTestFailed())
            return;
        QVERIFY(tabTo("credential_tokenInput"));
        type("glpat-123");
        FocusChain::press(window(), Qt::Key_Return);
        QTRY_COMPARE(v().text("setupError"), QString("请填写必填项：实例地址"));
        QVERIFY(!m_answer->done);
        escapeGivesTheFocusBack();
    }

    // 添加 ACP Runner: 参数（每行一个） and the environment pass Tab on.
    void runnerEditor()
    {
        QVERIFY(openHost());
        AcpPageModel page;
        auto* model = new RunnerEditorModel(&page, QStringLiteral("agent-1"));
        QObject* dialog = openModelDialog(model, module_components::url("RunnerEditorDialog"));
        QVERIFY(dialog);
        checkChain(dialog, "runner_editor", "runnerNameFieldInput",
                   {"runnerNameFieldInput", "runnerCommandFieldInput", "runnerArgsFieldInput", "runnerEnvFieldInput",
                    "runnerParseMode", "runnerSizeFieldInput", "runnerTrustedField", "runnerCancel", "runnerSave"});
        if (QTest::currentTestFailed())
            return;
        tabPassesOver("runnerArgsFieldInput", "--stdio", "runnerEnvFieldInput");
        tabPassesOver("runnerEnvFieldInput", "MODE=fast", "runnerParseMode");
        escapeGivesTheFocusBack();
    }

    // 添加连接: 备注 passes Tab on to the check box and the buttons.
    void bridgeConnection()
    {
        QVERIFY(openHost());
        auto* model = new BridgeConnectionDialogModel(m_controller->api());
        QObject* dialog = openModelDialog(model, module_components::url("BridgeConnectionDialog"));
        QVERIFY(dialog);
        checkChain(dialog, "bridge_connection", "bridgeDisplayNameInput",
                   {"bridgeDisplayNameInput", "bridgeAddressInput", "bridgeUserNameInput", "bridgePasswordInput",
                    "bridgeNotesInput", "bridgeCheck", "bridgeDialogCancel", "bridgeDialogSave"});
        if (QTest::currentTestFailed())
            return;
        tabPassesOver("bridgeNotesInput", "机房 A", "bridgeCheck");
        escapeGivesTheFocusBack();
    }

    // The other forms over their models: the focus in the first field, every
    // control of the form once in order, Escape gives the focus back.
    void forms_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QStringList>("chain");
        QTest::newRow("task") << "TaskEditor"
                              << QStringList{"taskNameInput", "taskPromptInput", "taskPresetBox", "taskTriggerInput",
                                             "taskEnabled", "editDialogCancel", "editDialogSave"};
        QTest::newRow("library") << "LibraryEditor"
                                 << QStringList{"libraryEditorNameInput", "libraryEditorDescriptionInput",
                                                "libraryEditorShared", "editDialogCancel", "editDialogSave"};
        QTest::newRow("phone") << "PhoneBindingDialog"
                               << QStringList{"phoneNumberInput", "phoneCodeInput", "phoneSendCode", "phoneCancel",
                                              "phoneBind"};
    }
    void forms()
    {
        QFETCH(QString, form);
        QFETCH(QStringList, chain);
        QVERIFY(openHost());
        QObject* model = nullptr;
        if (form == "TaskEditor")
            model = new TaskEditorModel(m_controller.get(), QStringLiteral("/agents/ag_writer/cron"),
                                        QStringLiteral("Asia/Shanghai"), std::nullopt);
        else if (form == "LibraryEditor")
            model = new LibraryEditorModel(m_controller->api(), true, std::nullopt);
        else
            model = new PhoneBindingDialogModel();
        QObject* dialog = openModelDialog(model, module_components::url(form));
        QVERIFY(dialog);
        v().settle(100);
        checkChain(dialog, form, chain.value(0), chain);
        if (QTest::currentTestFailed())
            return;
        escapeGivesTheFocusBack();
    }

    // 新建用户: the prompt's field has the focus; Return answers its text.
    void newUserPrompt()
    {
        QVERIFY(openHost());
        QObject* dialog = openByKeyboard([this] { return askNewUserName(); });
        QVERIFY(dialog);
        checkChain(dialog, "new_user_prompt", "inputLineInput", {"inputLineInput", "inputCancel", "inputSave"});
        if (QTest::currentTestFailed())
            return;
        type("lin");
        FocusChain::press(window(), Qt::Key_Return);
        QTRY_VERIFY(m_answer->done);
        QCOMPARE(m_answer->value, QVariant(QString("lin")));
        QTRY_COMPARE(focusName(window()), QString("opener"));
    }

    // The dialogs that only show or ask: each opens on its main button, every
    // stop of its chain drawn with its focus, Escape gives the focus back.
    void plainDialogs_data()
    {
        QTest::addColumn<QString>("component");
        QTest::addColumn<QVariantMap>("properties");
        QTest::addColumn<QStringList>("chain");
        QTest::newRow("forgot password") << "ForgotPasswordDialog" << QVariantMap()
                                         << QStringList{"forgotPasswordOk"};
        QTest::newRow("licenses") << "LicensesDialog" << QVariantMap() << QStringList{"licensesClose"};
        QTest::newRow("bridge delete") << "BridgeDeleteDialog"
                                       << QVariantMap{{"message", "删除连接“机房 A”？"}}
                                       << QStringList{"bridgeDeleteAccept", "bridgeDeleteCancel"};
        QTest::newRow("notifications")
            << "NotificationsDialog"
            << QVariantMap{{"pushes", QVariantList{QVariantMap{{"text", "报告已生成"}, {"agentName", "写作助手"}},
                                                   QVariantMap{{"text", "任务失败"}, {"agentName", "研究助手"}}}}}
            << QStringList{"notificationsClose", "push-0", "push-1", "notificationsReadAll", "notificationsClear"};
        QTest::newRow("trajectory event") << "TrajectoryEventDialog"
                                          << QVariantMap{{"title", "工具调用"}, {"text", "{\n  \"tool\": \"search\"\n}"}}
                                          << QStringList{"eventDetailClose", "eventDetailText"};
        QTest::newRow("skill detail") << "SkillDetailDialog"
                                      << QVariantMap{{"title", "data-summary"}, {"text", "# 数据摘要\n读取表格并总结。"}}
                                      << QStringList{"skillDetailClose", "skillDetailText"};
        QTest::newRow("expert detail") << "ExpertDetailDialog"
                                       << QVariantMap{{"title", "代码审查员"}, {"description", "审查合并请求"},
                                                      {"welcome", "你好"}, {"prompts", "审查这段代码"}}
                                       << QStringList{"expertDetailInstall", "expertDetailClose"};
        QTest::newRow("environment")
            << "EnvironmentDialog"
            << QVariantMap{{"rows", QVariantList{QVariantMap{{"title", "CPU"}, {"subtitle", "2 核"}, {"font", Theme::instance()->body()}},
                                                 QVariantMap{{"title", "内存"}, {"subtitle", "4096 MiB"}, {"font", Theme::instance()->body()}}}}}
            << QStringList{"environmentClose"};
    }
    void plainDialogs()
    {
        QFETCH(QString, component);
        QFETCH(QVariantMap, properties);
        QFETCH(QStringList, chain);
        QVERIFY(openHost());
        QObject* dialog = openByKeyboard(
            [this, component, properties] { return m_ui->showDialog(module_components::url(component), properties); });
        QVERIFY(dialog);
        const FocusChain walked = FocusChain::walk(
            window(), {.scope = popupItem(dialog), .screens = FocusChain::screenName(window(), component + "_light")});
        QVERIFY2(walked.ok(), qPrintable(walked.failure() + "\n" + walked.names().join(", ")));
        QCOMPARE(walked.names(), chain);
        QVERIFY(walked.startInChain());
        escapeGivesTheFocusBack();
    }

    // Typing right after Return opened a prompt goes into its field, before
    // its opening transition has ended.
    void typingAtOnceGoesIntoTheField()
    {
        QVERIFY(openHost());
        m_answer = std::make_shared<Answer>();
        m_opener.answer = m_answer;
        m_opener.show = [this] { return askNewUserName(); };
        QVERIFY(tabTo("opener"));
        QTest::keyClick(window(), Qt::Key_Return);
        QCoreApplication::processEvents();
        QVERIFY(m_ui->currentDialog());
        QVERIFY(!m_ui->currentDialog()->property("opened").toBool());
        QCOMPARE(focusName(window()), QString("inputLineInput"));
        QTest::keyClick(window(), Qt::Key_L);
        QTest::keyClick(window(), Qt::Key_I);
        QTRY_VERIFY(m_ui->currentDialog()->property("opened").toBool());
        QCOMPARE(v().text("inputLineInput"), QString("li"));
    }

    // Opened by a click, a dialog takes the focus without drawing it, and
    // gives it back to its opener the same way.
    void aClickOpensWithoutDrawingTheFocus()
    {
        QVERIFY(openHost());
        m_answer = std::make_shared<Answer>();
        m_opener.answer = m_answer;
        m_opener.show = [this]() -> QCoro::Task<QVariant> {
            co_return QVariant(co_await m_ui->askConfirmation(QStringLiteral("停止助手？"),
                                                              QStringLiteral("助手停止后将不再响应。"), QStringLiteral("停止")));
        };
        QQuickItem* opener = v().item("opener");
        QTest::mouseClick(window(), Qt::LeftButton, {},
                          opener->mapToScene(QPointF(opener->width() / 2, opener->height() / 2)).toPoint());
        QTRY_VERIFY(m_ui->currentDialog() && m_ui->currentDialog()->property("opened").toBool());
        QCOMPARE(focusName(window()), QString("confirmAccept"));
        QVERIFY(!window()->activeFocusItem()->property("visualFocus").toBool());
        FocusChain::press(window(), Qt::Key_Escape);
        QTRY_VERIFY(m_answer->done);
        QCOMPARE(m_answer->value, QVariant(false));
        QTRY_COMPARE(focusName(window()), QString("opener"));
        QVERIFY(!opener->property("visualFocus").toBool());
    }

    // A confirmation has no field: it opens on its main button, which
    // Return presses; Tab goes round its two buttons.
    void confirmation()
    {
        QVERIFY(openHost());
        QObject* dialog = openByKeyboard([this]() -> QCoro::Task<QVariant> {
            co_return QVariant(co_await m_ui->askConfirmation(QStringLiteral("删除用户“lin”？"),
                                                              QStringLiteral("该操作不可恢复。"), QStringLiteral("删除")));
        });
        QVERIFY(dialog);
        checkChain(dialog, "confirm_dialog", "confirmAccept", {"confirmAccept", "confirmCancel"});
        if (QTest::currentTestFailed())
            return;
        FocusChain::press(window(), Qt::Key_Return);
        QTRY_VERIFY(m_answer->done);
        QCOMPARE(m_answer->value, QVariant(true));
        QTRY_COMPARE(focusName(window()), QString("opener"));
    }
};

QTEST_MAIN(TestKeyboardDialogs)
#include "tst_keyboard_dialogs.moc"
