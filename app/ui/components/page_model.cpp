/*
 * Carries a page from its first load through its actions and dialogs until it leaves. Loads go
 * from reload() through loadStep() and runLoad() to a commit, which stores the objects and
 * rebuilds the rows from them. Actions and dialogs await a server call or a person, then come back
 * to reload(). Since the page may leave during an await, the coroutines take a StillWanted on the
 * liveness object beforehand and test it before they touch the page again.
 */
#include "ui/components/page_model.h"

#include "core/detached.h"
#include "core/json.h"
#include "core/still_wanted.h"
#include "core/tech_theme.h"
#include "data/api.h"
#include "data/api_error.h"
#include "state/write_outcome.h"
#include "ui/components/edit_dialog_model.h"
#include "ui/components/module_components.h"
#include "ui/components/qml_ui_services.h"

#include <QQmlEngine>
#include <QSet>
#include <QVariantMap>

namespace {

// The roles that rowAt() fills in for each row; the model serves only roles it was given here.
QByteArrayList withRowRoles(QByteArrayList roles)
{
    roles << QByteArrayLiteral("row") << QByteArrayLiteral("key") << QByteArrayLiteral("page");
    return roles;
}

}  // namespace

PageModel::PageModel(QByteArrayList roles, QObject* parent)
    : QObject(parent),
      m_liveness(new QObject(this)),
      m_rows(withRowRoles(std::move(roles)), QByteArrayLiteral("key"), this)
{
}

PageModel::~PageModel() = default;

void PageModel::setController(AppController* controller)
{
    if (controller == m_controller)
        return;
    // Only announces the change: rows already loaded stay until the next load.
    m_controller = controller;
    emit controllerChanged();
}

void PageModel::componentComplete()
{
    // QML calls this after the initial properties are set, so services given earlier are kept and
    // the first load can use the controller.
    if (!m_ui)
        m_ui = QmlUiServices::forEngine(qmlEngine(this));
    start();
}

void PageModel::start()
{
    // Works once, and not after leave(), so a second call cannot start another first load.
    if (m_started || m_left)
        return;
    m_started = true;
    runDetached(reload());
}

void PageModel::leave()
{
    if (m_left)
        return;
    m_left = true;
    // Deleted ahead of the page itself, which ends the work bound to it while the page object may
    // live on. The QPointer then reads null.
    delete m_liveness;
}

QString PageModel::agentId() const
{
    if (!m_controller || !m_controller->agent())
        return {};
    return m_controller->agent()->agentId;
}

// --- loading ----------------------------------------------------------------------------

QCoro::Task<QList<QJsonObject>> PageModel::fetchRows()
{
    co_return QList<QJsonObject>();
}

QCoro::Task<void> PageModel::loadStep()
{
    std::function<QCoro::Task<Commit>()> fetch = [this]() -> QCoro::Task<Commit> {
        QList<QJsonObject> fetched = co_await fetchRows();
        // The fetched list is copied into the commit, so the page's data stays as it was until the
        // load step decides to run it.
        co_return [this, fetched]() { setObjects(fetched); };
    };
    co_await runLoad(std::move(fetch));
}

QCoro::Task<void> PageModel::reload()
{
    // Checked here too, so that an override of loadStep() is not entered after the page has left.
    if (m_left)
        co_return;
    co_await loadStep();
}

QCoro::Task<void> PageModel::runLoad(LoadStep::Fetch fetch)
{
    if (m_left)
        co_return;
    co_await m_load.run(m_liveness, std::move(fetch), [this] { emit stateChanged(); });
}

void PageModel::setObjects(QList<QJsonObject> objects)
{
    m_objects = std::move(objects);
    // The mark is an index into the old list, so it is dropped before the new rows appear.
    setMarkedRow(-1);
    refreshRows();
}

void PageModel::setMarkedRow(int row)
{
    if (m_markedRow == row)
        return;
    m_markedRow = row;
    emit markedRowChanged();
}

QString PageModel::keyAt(int index) const
{
    // Formats the object again to find its key; a row without one goes by its index, so the third
    // row is "2", as in rowAt().
    const QVariant key = formatRow(m_objects.at(index)).value(QStringLiteral("key"));
    return key.isValid() ? key.toString() : QString::number(index);
}

QVariantMap PageModel::rowAt(int index) const
{
    QVariantMap row = formatRow(m_objects.at(index));
    // "row" and "page" overwrite whatever formatRow() gave under these names, while its "key" is
    // kept.
    row.insert(QStringLiteral("row"), index);
    row.insert(QStringLiteral("page"), QVariant::fromValue<QObject*>(const_cast<PageModel*>(this)));
    if (!row.contains(QStringLiteral("key")))
        row.insert(QStringLiteral("key"), QString::number(index));
    return row;
}

void PageModel::refreshRows()
{
    QList<QVariantMap> rows;
    rows.reserve(m_objects.size());
    for (int i = 0; i < m_objects.size(); ++i)
        rows.append(rowAt(i));
    // The row signals go out first; stateChanged then updates the count and the empty state.
    m_rows.replace(std::move(rows));
    emit stateChanged();
}

// --- actions and dialogs --------------------------------------------------------------------

QCoro::Task<void> PageModel::runAction(Action call, std::optional<QString> success)
{
    if (m_left || !m_ui)
        co_return;
    const StillWanted wanted(m_liveness);
    // The call and the reload first; runUi then speaks for the outcome, so
    // failures and successes read as on every screen.
    // A failure (an empty id among them: nothing was sent) changed nothing
    // to load again.
    std::exception_ptr failure;
    // A catch block cannot contain co_await, so the exception is kept and dealt with after it.
    try {
        co_await call();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!wanted)
        co_return;
    if (!failure || write_outcome::unknown(failure))
        co_await reload();
    // Asked again because the reload awaited as well, and the page may have left during it.
    if (!wanted)
        co_return;
    // Replays the finished call's result: rethrowing inside the action lets runUi report the
    // failure as if the call had just run.
    Action outcome = [failure]() -> QCoro::Task<void> {
        if (failure)
            std::rethrow_exception(failure);
        co_return;
    };
    co_await common::runUi(*m_ui, m_liveness, std::move(outcome), success);
}

bool PageModel::identified(const QString& id)
{
    if (!id.isEmpty())
        return true;
    if (!m_left && m_ui)
        m_ui->showSnackBar(EmptyPathSegment::kText);
    return false;
}

QCoro::Task<bool> PageModel::confirmFor(QString key, QString title, QString message, QString button)
{
    // identified() comes last, so its snack bar shows only on a page that could have asked the
    // question.
    if (m_left || !m_ui || !identified(key))
        co_return false;
    const StillWanted wanted(m_liveness);
    const bool yes = co_await common::confirm(*m_ui, m_liveness, title, message, button);
    // A yes counts only if the page stayed shown while the question was open.
    co_return yes && wanted;
}

QCoro::Task<std::optional<QString>> PageModel::promptText(common::InputRequest request)
{
    if (m_left || !m_ui)
        co_return std::nullopt;
    const StillWanted wanted(m_liveness);
    std::optional<QString> answer = co_await common::inputDialog(*m_ui, m_liveness, request);
    // Drops even a real answer when the page left during the prompt, so callers see the same
    // result as for a cancel.
    if (!wanted)
        co_return std::nullopt;
    co_return answer;
}

QCoro::Task<std::optional<QString>> PageModel::promptValue(common::InputRequest request)
{
    std::optional<QString> answer = co_await promptText(std::move(request));
    if (!answer || answer->isEmpty())
        co_return std::nullopt;
    co_return answer;
}

QCoro::Task<std::optional<PageModel::NamedText>> PageModel::promptNameAndDescription(QString title,
                                                                                   QString nameLabel)
{
    common::InputRequest nameRequest;
    nameRequest.title = title;
    nameRequest.label = nameLabel;
    const std::optional<QString> name = co_await promptValue(nameRequest);
    if (!name)
        co_return std::nullopt;
    common::InputRequest descriptionRequest;
    descriptionRequest.title = QStringLiteral("描述（可选）");
    descriptionRequest.label = QStringLiteral("用途说明");
    const std::optional<QString> description = co_await promptText(descriptionRequest);
    if (m_left)
        co_return std::nullopt;
    co_return NamedText{*name, description.value_or(QString())};
}

// The steps are named tasks, not temporaries inside the co_await: GCC 12 may
// destroy such a temporary task twice, and with it the frame that awaits.
QCoro::Task<void> PageModel::confirmThenRun(QString key, QString title, QString message, QString button, Action call,
                                            std::optional<QString> success)
{
    QCoro::Task<bool> asking = confirmFor(std::move(key), std::move(title), std::move(message), std::move(button));
    // A refusal, an empty key and a page that has left all end here, before the call is made.
    if (!co_await asking)
        co_return;
    QCoro::Task<void> running = runAction(std::move(call), std::move(success));
    co_await running;
}

QCoro::Task<void> PageModel::confirmThenRun(QString key, QString title, QString message, Action call,
                                            std::optional<QString> success)
{
    return confirmThenRun(std::move(key), std::move(title), std::move(message), QStringLiteral("删除"),
                          std::move(call), std::move(success));
}

QCoro::Task<void> PageModel::promptThenRun(common::InputRequest request, AnswerCall callFor,
                                           std::optional<QString> success)
{
    QCoro::Task<std::optional<QString>> asking = promptValue(std::move(request));
    const std::optional<QString> answer = co_await asking;
    if (!answer)
        co_return;
    // The call is built from the answer only now, as nothing is known to send before it.
    Action call = callFor(*answer);
    QCoro::Task<void> running = runAction(std::move(call), std::move(success));
    co_await running;
}

QCoro::Task<void> PageModel::runWithoutReload(Action call, std::optional<QString> success)
{
    if (m_left || !m_ui)
        co_return;
    // Bound to the page itself, not to its liveness: this guards the pointer, and reload() checks
    // for a page that has left.
    const StillWanted alive(this);
    Action reading = [this, alive]() -> QCoro::Task<void> {
        if (alive)
            co_await reload();
    };
    // Writes first, then reads back through the reload only if the outcome is unknown. It is one
    // action, so runUi reports on both together.
    Action step = [call = std::move(call), reading = std::move(reading)]() -> QCoro::Task<void> {
        QCoro::Task<void> writing = write_outcome::readBackIfUnknown(call(), reading);
        co_await std::move(writing);
    };
    co_await common::runUi(*m_ui, m_liveness, std::move(step), std::move(success));
}

QCoro::Task<bool> PageModel::openDialog(QUrl component, EditDialogModel* dialog)
{
    if (m_left || !m_ui) {
        // The dialog model is taken over even when nothing is shown, so the caller must not use it
        // after this call.
        delete dialog;
        co_return false;
    }
    const StillWanted wanted(m_liveness);
    // The model may be destroyed while the dialog is open, for instance along with a parent, so it
    // is tracked by a pointer that turns null.
    QPointer<EditDialogModel> model(dialog);
    const StillWanted alive(this);
    dialog->setReadBack([this, alive]() -> QCoro::Task<void> {
        if (alive)
            co_await reload();
    });
    QVariantMap properties;
    properties.insert(QStringLiteral("model"), QVariant::fromValue<QObject*>(dialog));
    co_await m_ui->showDialog(component, properties);
    // Read before the model is released below; a model that is already gone counts as not saved.
    const bool saved = model && model->hasSaved();
    if (model) {
        model->dismiss();
        // Deleted from the event loop rather than here, so calls still on the stack can finish
        // with it.
        model->deleteLater();
    }
    if (!wanted)
        co_return false;
    if (saved)
        co_await reload();
    // Tested again, since the reload above gave the page another chance to leave.
    co_return saved && wanted;
}

QCoro::Task<bool> PageModel::openCreateDialog(QUrl component, EditDialogModel* dialog, QString success)
{
    // Keys are collected before the dialog opens, because its save reloads the list and replaces
    // the objects.
    QSet<QString> listed;
    for (int i = 0; i < m_objects.size(); ++i)
        listed.insert(keyAt(i));
    const StillWanted wanted(m_liveness);
    const bool saved = co_await openDialog(std::move(component), dialog);
    if (!saved || !wanted || m_left)
        co_return saved;
    // The first unknown key wins: from "1", "2" to "1", "3", "2" marks row 1. Where keys are
    // indexes, a list grown by one marks its last row. This has to follow the reload, which resets
    // the mark to -1.
    for (int i = 0; i < m_objects.size(); ++i) {
        if (!listed.contains(keyAt(i))) {
            setMarkedRow(i);
            break;
        }
    }
    if (m_ui)
        m_ui->showSnackBar(success);
    // True even when no new key was found, as after a failed reload: the item is saved, only the
    // mark is missing.
    co_return true;
}

QUrl PageModel::componentUrl(const QString& component)
{
    return module_components::url(component);
}

// --- row helpers ---------------------------------------------------------------------------

QString PageModel::text(const QJsonObject& object, const QString& key)
{
    // A missing member reads as undefined, passes every test below and ends as an empty string,
    // like null, arrays and objects.
    const QJsonValue value = object.value(key);
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return json::numberText(value);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

QString PageModel::shownText(const QString& text)
{
    return sanitizeApiMessage(text).value_or(QString());
}

QString PageModel::shownText(const QJsonObject& object, const QString& key)
{
    return shownText(text(object, key));
}

bool PageModel::flag(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // The type is tested first, so the number 1 or the string "true" reads as false.
    return value.isBool() && value.toBool();
}

bool PageModel::onUnlessFalse(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    // Only a real false turns it off: 0, null and the string "false" all read as on.
    return !(value.isBool() && !value.toBool());
}

QFont PageModel::monoFont(qreal pixelSize)
{
    return Theme::mono(pixelSize);
}
