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
#include "core/detached.h"
#include "ui/components/common.h"
#include "ui/components/edit_dialog_model.h"
#include "ui/workbench/wrapped_text.h"

#include <QObject>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <functional>

// The editing area's document, filled from a text so that a large one shows
// at once and the window keeps answering while the rest goes in: a line
// longer than kPieceLength is held in several blocks (laid out one by one;
// the breaks between them are not in the text), and the text goes in
// kStepLength units at a time (fillStep, one call per turn of the event
// loop). Every block records the break before it in the text ("\n", "\r\n",
// "\r", a paragraph separator, or none between the pieces of one line), so
// the text read back is the text given, byte for byte, with the edits made
// since: a break typed (insertBreak) is a "\n".
//
//     EditorDocument doc;
//     doc.start(area->textDocument(), text, format);
//     while (!doc.fillStep()) { /* the event loop turns */ }
//     doc.text() == text;
class TESSALY_APP_EXPORT EditorDocument {
public:
    static constexpr qsizetype kPieceLength = 1000;
    static constexpr qsizetype kStepLength = 32768;

    // Empties `document` (its undo steps off until the text is in) and
    // starts filling it with `text`, every block in `format`.
    void start(QTextDocument* document, const QString& text, const QTextBlockFormat& format);
    // Puts the next part of the text in; true when all of it is in.
    bool fillStep();
    bool filled() const { return !m_document || !m_more; }
    // The document's text with its breaks as they were given (while
    // filling, the text given).
    QString text() const;
    const QTextBlockFormat& format() const { return m_format; }
    // A typed line break at `cursor` (in place of its selection).
    static void insertBreak(QTextCursor& cursor);

private:
    QPointer<QTextDocument> m_document;
    QString m_source;
    qsizetype m_at = 0;          // where the next piece starts in m_source
    bool m_more = false;         // a block is still to come
    bool m_first = true;         // the next piece goes into the first block
    QString m_break;             // the break before the next block
    QTextBlockFormat m_format;
};

class TESSALY_APP_EXPORT TextEditorModel : public EditDialogModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by TextEditor::open")

    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString initialText READ initialText CONSTANT)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool edited READ edited NOTIFY textChanged)
    // The editing area's document is still being filled (it is read-only
    // until then).
    Q_PROPERTY(bool filling READ filling NOTIFY fillingChanged)
    // The discard question is open.
    Q_PROPERTY(bool asking READ asking NOTIFY askingChanged)
    // The text holds a line longer than EditorDocument::kPieceLength: it is
    // shown and edited as the visual rows of `rows` (a document would show
    // the pieces of such a line as lines of their own, and lay out all of
    // the line again after every keystroke and resize).
    Q_PROPERTY(bool longLines READ longLines NOTIFY longLinesChanged)
    Q_PROPERTY(WrappedTextModel* rows READ rows CONSTANT)

public:
    using SaveAction = std::function<QCoro::Task<void>(QString)>;

    TextEditorModel(QString title, QString initialText, SaveAction save, UiServices* ui,
                    QObject* parent = nullptr);

    QString title() const { return m_title; }
    QString initialText() const { return m_initial; }
    // The editing area's text once it is attached (see attach).
    QString text() const;
    void setText(const QString& text);
    // The text differs from the initial one (compared exactly).
    bool edited() const { return text() != m_initial; }
    bool asking() const { return m_asking; }
    bool filling() const { return m_filling; }
    bool longLines() const { return m_longLines; }
    WrappedTextModel* rows() { return &m_rows; }
    // `text` holds a line longer than `length` units.
    static bool hasLineLongerThan(const QString& text, qsizetype length);

    // "关闭", Escape and a click outside: ignored while saving; with edits
    // asks first; closeRequested() when the dialog may close.
    Q_INVOKABLE void requestClose() { runDetached(closeNow()); }
    QCoro::Task<void> closeNow();

    // The editing area's document: filled with the text (a large one over
    // several turns of the event loop, `filling` meanwhile), every paragraph
    // with a line height of 160 %; from then on the text is the document's.
    Q_INVOKABLE void attach(QQuickTextDocument* document);
    // Enter in the editing area: a line break in place of the selection
    // [start, end); returns the cursor position after it.
    Q_INVOKABLE int insertBreak(QQuickTextDocument* document, int start, int end);

    // Shows the editor modally and completes when it has closed.
    static QCoro::Task<void> open(UiServices& ui, QObject* context, QString title, QString initialText,
                                  SaveAction save);

signals:
    void textChanged();
    void closeRequested();
    void askingChanged();
    void fillingChanged();
    void longLinesChanged();

protected:
    QCoro::Task<void> submit() override;

private:
    // Fills the attached document with `text` (see EditorDocument).
    void fill(const QString& text, const QTextBlockFormat& format);
    // The next step now, the rest a step per turn of the event loop.
    void fill();
    void setFilling(bool filling);

    QString m_title;
    QString m_initial;
    // The text, read again from the document after it changed.
    mutable QString m_text;
    mutable bool m_textStale = false;
    SaveAction m_save;
    UiServices* m_ui;
    bool m_asking = false;
    EditorDocument m_document;
    QPointer<QTextDocument> m_attached;
    QPointer<QQuickItem> m_area;
    bool m_filling = false;
    bool m_stepQueued = false;
    bool m_longLines = false;
    bool m_formatting = false;   // the line height given to pasted blocks
    WrappedTextModel m_rows;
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
