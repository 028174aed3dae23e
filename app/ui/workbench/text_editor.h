// TextEditor: the modal plain-text editor opened over a workbench page. The
// caller gives a title, the initial text and a save action; the dialog runs
// the action on "保存" and closes when it succeeds, keeps the text and shows
// the failure when it does not, and asks "放弃修改？" before closing with
// edits, whether by "关闭", the Escape key or a click outside it. While a
// save runs nothing closes it.
//
//     co_await TextEditor::open(ui, page, "README.md", content,
//                               [api, agent, path](QString text) -> QCoro::Task<void> {
//                                   co_await api->saveFile(agent, path, text);
//                               });
#pragma once

#include "app_export.h"
#include "ui/components/common.h"
#include "ui/components/edit_dialog_model.h"

#include <QObject>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>



class TESSALY_APP_EXPORT TextEditorModel : public EditDialogModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by TextEditor::open")

    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString initialText READ initialText CONSTANT)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool edited READ edited NOTIFY textChanged)
    // The discard question is open.
    Q_PROPERTY(bool asking READ asking NOTIFY askingChanged)

public:
    using SaveAction = std::function<QCoro::Task<void>(QString)>;

    TextEditorModel(QString title, QString initialText, SaveAction save, UiServices* ui,
                    QObject* parent = nullptr);

    QString title() const { return m_title; }
    QString initialText() const { return m_initial; }
    QString text() const { return m_text; }
    void setText(const QString& text);
    // The text differs from the initial one (compared exactly).
    bool edited() const { return m_text != m_initial; }
    bool asking() const { return m_asking; }

    // "关闭", Escape and a click outside: ignored while saving; with edits
    // asks first; closeRequested() when the dialog may close.
    Q_INVOKABLE void requestClose() { closeNow(); }
    QCoro::Task<void> closeNow();

    // Sets the editing area's line height (proportional, in percent) on
    // every paragraph of its document.
    Q_INVOKABLE static void setLineHeight(QQuickTextDocument* document, int percent);

    // Shows the editor modally and completes when it has closed.
    static QCoro::Task<void> open(UiServices& ui, QObject* context, QString title, QString initialText,
                                  SaveAction save);

signals:
    void textChanged();
    void closeRequested();
    void askingChanged();

protected:
    QCoro::Task<void> submit() override;

private:
    QString m_title;
    QString m_initial;
    QString m_text;
    SaveAction m_save;
    UiServices* m_ui;
    bool m_asking = false;
};

// Reports a click (press and release) outside `target` in its window, seen
// before the window delivers it, so that a modal dialog can treat it like
// its own close button.
class TESSALY_APP_EXPORT OutsideClickWatcher : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem* target READ target WRITE setTarget NOTIFY targetChanged)
    Q_PROPERTY(bool active MEMBER m_active NOTIFY activeChanged)

public:
    using QObject::QObject;
    QQuickItem* target() const { return m_target; }
    void setTarget(QQuickItem* target);

signals:
    void targetChanged();
    void activeChanged();
    void clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchWindow();
    QPointer<QQuickItem> m_target;
    QPointer<QQuickWindow> m_window;
    bool m_active = true;
    bool m_pressedOutside = false;
};

namespace TextEditor {
inline QCoro::Task<void> open(UiServices& ui, QObject* context, QString title, QString initialText,
                              TextEditorModel::SaveAction save)
{
    return TextEditorModel::open(ui, context, std::move(title), std::move(initialText), std::move(save));
}
}  // namespace TextEditor
