/*
 * Takes a dialog's save from check() through submit() to its outcome, announcing each change of
 * state by stateChanged(). A running save watches m_liveness, a child object that dismiss()
 * deletes, so a result arriving after the dialog has closed is dropped.
 */
#include "ui/components/edit_dialog_model.h"

#include "core/still_wanted.h"
#include "data/api_error.h"
#include "state/write_outcome.h"

EditDialogModel::EditDialogModel(QObject* parent) : QObject(parent), m_liveness(new QObject(this)) {}

EditDialogModel::~EditDialogModel() = default;

QString EditDialogModel::saveText() const
{
    return m_saving ? QStringLiteral("保存中…") : QStringLiteral("保存");
}

void EditDialogModel::setError(const QString& error)
{
    if (error == m_error)
        return;
    m_error = error;
    emit stateChanged();
}

void EditDialogModel::dismiss()
{
    m_dismissed = true;
    delete m_liveness;
}

QCoro::Task<void> EditDialogModel::saveNow()
{
    if (m_saving || m_dismissed)
        co_return;
    const QString problem = check();
    if (!problem.isEmpty()) {
        setError(problem);
        co_return;
    }
    // Deleting the model deletes m_liveness too, so after the co_await no member may be touched
    // before `wanted` has been tested.
    const StillWanted wanted(m_liveness);
    m_saving = true;
    emit stateChanged();
    std::exception_ptr failure;
    try {
        QCoro::Task<void> writing = write_outcome::readBackIfUnknown(submit(), m_readBack);
        co_await std::move(writing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!wanted)
        co_return;
    m_saving = false;
    if (failure) {
        m_error = failureMessage(failure);
    } else {
        m_saved = true;
    }
    // All flags are set before either signal goes out, so a slot of saved() already sees saving()
    // false and hasSaved() true.
    emit stateChanged();
    if (!failure)
        emit saved();
}
