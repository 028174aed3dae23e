// The close dialog as a model for QML: CloseDialog.qml shows it while `open`
// and reports the pressed button with choose() (or dismiss() on Escape).
#pragma once

#include "ui/shell/desktop_shell.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class ClosePromptModel : public QObject, public CloseChoicePrompt {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the entry point")
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    // [{label, answer, emphasised}], in the order shown.
    Q_PROPERTY(QVariantList buttons READ buttons NOTIFY changed)
    // Set by the view once it can show the dialog.
    Q_PROPERTY(bool viewReady READ viewReady WRITE setViewReady NOTIFY viewReadyChanged)

public:
    using QObject::QObject;

    bool canShow() const override { return m_viewReady; }
    // A new request while the dialog is open ends the earlier one without an
    // answer and shows the new content in the same dialog.
    QCoro::Task<std::optional<QString>> ask(CloseDialogContent content) override;

    bool isOpen() const { return m_open; }
    QString title() const { return m_content.title; }
    QString text() const { return m_content.text; }
    QVariantList buttons() const;
    bool viewReady() const { return m_viewReady; }
    void setViewReady(bool ready);

    Q_INVOKABLE void choose(const QString& answer);
    Q_INVOKABLE void dismiss();

signals:
    void changed();
    void viewReadyChanged();
    void answered(quint64 request, const QString& answer);

private:
    void finish(const QString& answer);

    CloseDialogContent m_content;
    bool m_open = false;
    bool m_viewReady = false;
    quint64 m_request = 0;
};
