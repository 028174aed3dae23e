// PageModel: the shared shape of the workbench, account and administration
// pages. A page keeps the server's JSON objects as they arrive, shows them as
// rows built by a C++ formatter, is busy from the moment it is created, and
// lets only its newest load touch its state. Actions run as server call →
// reload → snack bar through common::runUi; confirmations and prompts go
// through UiServices. Once the page has left (leave(), or it is destroyed)
// no answer, dialog result or action completion touches it any more.
//
// A page subclass, its QML beside it (PageScaffold draws header, progress
// bar, error strip, list or empty state):
//
//     class TeamsPageModel : public PageModel {
//         Q_OBJECT
//         QML_ELEMENT
//     public:
//         explicit TeamsPageModel(QObject* parent = nullptr) : PageModel({"title", "subtitle"}, parent) {}
//         // The row a team shows (unit-tested: the label rules live here).
//         static QVariantMap teamRow(const QJsonObject& team);
//         Q_INVOKABLE void remove(int row) { removeTeam(objectAt(row)); }
//         Q_INVOKABLE void edit(int row) { editTeam(objectAt(row)); }
//     protected:
//         QCoro::Task<QList<QJsonObject>> fetchRows() override { co_return co_await api()->teams(); }
//         QVariantMap formatRow(const QJsonObject& team) const override { return teamRow(team); }
//     private:
//         QCoro::Task<void> removeTeam(QJsonObject team)
//         {
//             const QString id = PageModel::text(team, "id");
//             PlatformApi* api = this->api();
//             Action call = [api, id]() -> QCoro::Task<void> { co_await api->deleteTeam(id); };
//             co_await confirmThenRun(id, "删除团队“" + shownText(team, "name") + "”？", "删除后无法恢复。",
//                                     std::move(call), QStringLiteral("已删除"));   // empty id: nothing at all
//         }
//         QCoro::Task<void> editTeam(QJsonObject team)
//         {
//             auto* dialog = new TeamEditorModel(api(), team, this);          // an EditDialogModel
//             co_await openDialog(componentUrl("TeamEditor"), dialog);       // reloads after a save
//         }
//     };
//
// Lambdas handed to runAction() are bound to a named Action first: GCC 12
// destroys a lambda temporary inside a co_await expression too early.
#pragma once

#include "app_export.h"
#include "core/detached.h"
#include "state/app_controller.h"
#include "ui/components/common.h"
#include "ui/components/keyed_list_model.h"
#include "ui/components/load_step.h"

#include <QFont>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class EditDialogModel;

class TESSALY_APP_EXPORT PageModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the base of the page models")
    Q_INTERFACES(QQmlParserStatus)

    Q_PROPERTY(AppController* controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    // The last load's failure ("" when none).
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(KeyedListModel* rows READ rows CONSTANT)
    Q_PROPERTY(int count READ count NOTIFY stateChanged)
    // No rows and not loading: the empty state shows instead of the list.
    Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY stateChanged)
    // The row of the item a dialog has just created (its list scrolls to it
    // and marks it); -1 for none, and again from the next rebuild of the rows.
    Q_PROPERTY(int markedRow READ markedRow NOTIFY markedRowChanged)

public:
    using Action = std::function<QCoro::Task<void>()>;

    // `roles` are the keys of formatRow()'s maps; every row also has "row"
    // (its place in objects()) and "key" (the row's identity when the list
    // is replaced: formatRow()'s "key" when it gives one, else the index)
    // and "page" (this model, so that a delegate reaches it through a typed
    // required property rather than the page's id).
    explicit PageModel(QByteArrayList roles, QObject* parent = nullptr);
    ~PageModel() override;

    AppController* controller() const { return m_controller; }
    void setController(AppController* controller);
    // The dialogs, prompts and snack bars. In QML the window's services are
    // found through the engine unless these were set before.
    void setServices(UiServices* ui) { m_ui = ui; }
    UiServices* services() const { return m_ui; }

    bool busy() const { return m_load.busy(); }
    QString error() const { return m_load.error(); }
    KeyedListModel* rows() { return &m_rows; }
    int count() const { return int(m_objects.size()); }
    bool showEmpty() const { return !m_load.busy() && m_objects.isEmpty(); }
    int generation() const { return m_load.generation(); }
    bool shown() const { return !m_left; }
    int markedRow() const { return m_markedRow; }

    // The objects as the server returned them; an empty object outside the list.
    const QList<QJsonObject>& objects() const { return m_objects; }
    QJsonObject objectAt(int row) const { return m_objects.value(row); }

    // The page is first shown: starts the first load (QML: on completion).
    void start();
    // The refresh button and the empty state's button.
    Q_INVOKABLE void load() { runDetached(reload()); }
    // The load step: never fails; completes when the answer has been handled.
    QCoro::Task<void> reload();
    // The page is no longer shown: everything still under way is dropped.
    Q_INVOKABLE void leave();

    // --- formatting helpers for rows --------------------------------------------------
    // The member as text: a string as it is, a number in its text form, a
    // boolean as "true"/"false"; anything else (or missing) "".
    static QString text(const QJsonObject& object, const QString& key);
    // Server text to show a person: text() through the one safe-text filter,
    // "" when the filter refuses it.
    static QString shownText(const QJsonObject& object, const QString& key);
    static QString shownText(const QString& text);
    // True only when the member is exactly true.
    static bool flag(const QJsonObject& object, const QString& key);
    // True unless the member is exactly false (missing or any other value reads as on).
    static bool onUnlessFalse(const QJsonObject& object, const QString& key);
    // The face of monospace server texts (addresses, raw JSON, skill
    // contents): Theme::mono.
    Q_INVOKABLE static QFont monoFont(qreal pixelSize);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void controllerChanged();
    void stateChanged();
    void markedRowChanged();

protected:
    // The server calls of a plain list page; their objects become the rows.
    virtual QCoro::Task<QList<QJsonObject>> fetchRows();
    // The row a view shows for one object.
    virtual QVariantMap formatRow(const QJsonObject& object) const = 0;
    // The load step itself. Pages whose data is more than one list override
    // it with runLoad(); the default runs fetchRows().
    virtual QCoro::Task<void> loadStep();

    // Runs one load through the page's LoadStep: generation + 1, busy and no
    // error; awaits `fetch`, whose result is a commit that stores what it
    // fetched; the commit, the error and the end of busy happen only while
    // this is still the newest load of a shown page.
    using Commit = LoadStep::Commit;
    QCoro::Task<void> runLoad(LoadStep::Fetch fetch);
    // Replaces the data (inside a commit) and rebuilds the rows.
    void setObjects(QList<QJsonObject> objects);
    // Rebuilds the rows from the stored objects (after a change of what
    // formatRow() reads besides the object).
    void refreshRows();

    // An action: `call`, then the load step; then, while the page is shown,
    // the success text in a snack bar (also when the reload failed) or the
    // failure's text. A failure reloads only when the server may have carried
    // the call out (a write sent and left unanswered, write_outcome), so the
    // list shows what it holds before the person tries again. A call that
    // meets an empty id (EmptyPathSegment) has sent nothing: it says so
    // (EmptyPathSegment::kText) and does not reload.
    QCoro::Task<void> runAction(Action call, std::optional<QString> success = std::nullopt);
    // Whether an item's action may go on with `id`: false for an empty one,
    // after saying so in a snack bar as every action on an item without an
    // id does (EmptyPathSegment::kText; nothing is sent).
    bool identified(const QString& id);
    // The destructive confirmation for the object with `key` (its id or
    // name): false at once for an empty key (identified() says so), false
    // for anything but the button, false once the page has left.
    QCoro::Task<bool> confirmFor(QString key, QString title, QString message,
                                 QString button = QStringLiteral("删除"));
    // A prompt: the trimmed answer (possibly ""), nullopt on cancel or once
    // the page has left.
    QCoro::Task<std::optional<QString>> promptText(common::InputRequest request);
    // A prompt whose blank answer counts as a cancel.
    QCoro::Task<std::optional<QString>> promptValue(common::InputRequest request);
    // A new item's name (blank or cancelled: nullopt), then its optional
    // description, asked as "描述（可选）" / "用途说明", whose cancel gives "".
    struct NamedText {
        QString name;
        QString description;
    };
    QCoro::Task<std::optional<NamedText>> promptNameAndDescription(QString title, QString nameLabel);
    // Prompt, then act: the confirmation for `key` (confirmFor(), with
    // `button`, "删除" unless given), then, once confirmed, `call` as an
    // action (runAction()) with `success`.
    QCoro::Task<void> confirmThenRun(QString key, QString title, QString message, QString button, Action call,
                                     std::optional<QString> success = std::nullopt);
    QCoro::Task<void> confirmThenRun(QString key, QString title, QString message, Action call,
                                     std::optional<QString> success = std::nullopt);
    // The prompt (promptValue(): blank or cancelled ends it), then the call
    // that `callFor` makes of the answer as an action with `success`.
    // `callFor` runs right after the answer, while the page is shown.
    using AnswerCall = std::function<Action(const QString& answer)>;
    QCoro::Task<void> promptThenRun(common::InputRequest request, AnswerCall callFor,
                                    std::optional<QString> success = std::nullopt);
    // `call` through runUi with the page's context and `success`, without
    // the reload of runAction() but after a failure of unknown outcome;
    // nothing once the page has left.
    QCoro::Task<void> runWithoutReload(Action call, std::optional<QString> success = std::nullopt);
    // Shows the dialog component with `dialog` as its "model" and waits until
    // it closes; reloads when it saved, and while it is open after a save of
    // unknown outcome (EditDialogModel::setReadBack). The dialog model is released
    // afterwards. True when it saved (and the page is still shown).
    QCoro::Task<bool> openDialog(QUrl component, EditDialogModel* dialog);
    // openDialog() for a new item: after the save's reload, the row whose
    // key was not listed before is marked and `success` shows in a snack bar.
    QCoro::Task<bool> openCreateDialog(QUrl component, EditDialogModel* dialog, QString success);
    // "qrc:/…/<family>/<component>.qml" of a module component.
    static QUrl componentUrl(const QString& component);

    PlatformApi* api() const { return m_controller ? m_controller->api() : nullptr; }
    // The selected agent's id ("" without one).
    QString agentId() const;
    // Alive while the page is shown; the context of runUi and the dialogs.
    QObject* liveness() const { return m_liveness; }

private:
    QVariantMap rowAt(int index) const;
    QString keyAt(int index) const;
    void setMarkedRow(int row);

    QPointer<AppController> m_controller;
    UiServices* m_ui = nullptr;
    QPointer<QObject> m_liveness;
    KeyedListModel m_rows;
    QList<QJsonObject> m_objects;
    // Busy from the moment the page is created.
    LoadStep m_load{true};
    bool m_left = false;
    bool m_started = false;
    int m_markedRow = -1;
};
