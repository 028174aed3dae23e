// EditDialogModel: the state of an edit dialog (EditDialog.qml, or any dialog
// with the same shape): saving, the error at the top of its content, and
// the save step. A subclass gives the input check and the server call:
//
//     class TeamEditorModel : public EditDialogModel {
//         QString check() const override { return name.isEmpty() ? "请填写名称。" : QString(); }
//         QCoro::Task<void> submit() override { co_await api->createTeam(name, description, members); }
//     };
//
// save(): a failed check sets the error and stops; otherwise saving, the
// call, and on success saved() (the dialog closes itself); on failure the
// error is the AppError's message or the generic text and the input stays.
// While the dialog is dismissed nothing touches it any more.
#pragma once

#include "app_export.h"
#include "core/detached.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>

class TESSALY_APP_EXPORT EditDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the base of the dialog models")

    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
    // "" when none.
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    // "保存", or "保存中…" while saving.
    Q_PROPERTY(QString saveText READ saveText NOTIFY stateChanged)
    Q_PROPERTY(bool hasSaved READ hasSaved NOTIFY stateChanged)

public:
    explicit EditDialogModel(QObject* parent = nullptr);
    ~EditDialogModel() override;

    bool saving() const { return m_saving; }
    QString error() const { return m_error; }
    QString saveText() const;
    bool hasSaved() const { return m_saved; }
    bool dismissed() const { return m_dismissed; }

    // The filled button. Ignored while saving.
    Q_INVOKABLE void save() { runDetached(saveNow()); }
    QCoro::Task<void> saveNow();
    // The dialog has closed (any way): later results are dropped.
    Q_INVOKABLE void dismiss();
    // What a failed save reads back before its error shows, when the server
    // may have carried it out (write_outcome): the list behind the dialog.
    void setReadBack(std::function<QCoro::Task<void>()> readBack) { m_readBack = std::move(readBack); }

signals:
    void stateChanged();
    // The save succeeded: the dialog closes.
    void saved();

protected:
    // The input check: the error text, or "" to go on.
    virtual QString check() const { return {}; }
    // The server call; a failure becomes the dialog's error.
    virtual QCoro::Task<void> submit() = 0;
    void setError(const QString& error);

private:
    bool m_saving = false;
    bool m_saved = false;
    bool m_dismissed = false;
    QString m_error;
    QPointer<QObject> m_liveness;
    std::function<QCoro::Task<void>()> m_readBack;
};
