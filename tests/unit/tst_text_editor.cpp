// The text editor's rules without a window: closing with and without edits
// (by any way of closing), nothing closes while saving, a failed save keeps
// the text and its error through the next attempt, and the text reaches the
// save action exactly as typed; the editing area's document gives back the
// text it was filled with unit for unit (long lines held in pieces, a large
// text filled in steps) and keeps the text's breaks through edits.
#include "data/api_error.h"
#include "support/fake_ui_services.h"
#include "support/held_calls.h"
#include "ui/workbench/text_editor.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QtTest>

using testsupport::FakeUiServices;
using testsupport::HeldCalls;

namespace {
struct Editor {
    FakeUiServices ui;
    HeldCalls<bool> saves;
    QStringList saved;
    std::unique_ptr<TextEditorModel> model;
    explicit Editor(const QString& initial = QStringLiteral("# 说明\n第一行\n"))
    {
        model = std::make_unique<TextEditorModel>(
            QStringLiteral("README.md"), initial,
            [this](QString text) -> QCoro::Task<void> {
                saved << text;
                co_await saves.call();
            },
            &ui);
    }
};
}  // namespace

class TestTextEditor : public QObject {
    Q_OBJECT

private slots:
    void closeAsksOnlyAfterEdits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<bool>>("answer");   // none: no question
        QTest::addColumn<bool>("closes");
        const QString initial = "# 说明\n第一行\n";
        QTest::newRow("unchanged") << initial << std::optional<bool>() << true;
        QTest::newRow("edited back to the initial text") << initial << std::optional<bool>() << true;
        QTest::newRow("edited, discard") << initial + "x" << std::optional<bool>(true) << true;
        QTest::newRow("edited, cancel") << initial + "x" << std::optional<bool>(false) << false;
        QTest::newRow("trailing blank counts") << initial + " " << std::optional<bool>(false) << false;
    }
    void closeAsksOnlyAfterEdits()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<bool>, answer);
        QFETCH(bool, closes);
        Editor e;
        QSignalSpy closed(e.model.get(), &TextEditorModel::closeRequested);
        e.model->setText("something else");
        e.model->setText(text);
        if (answer)
            e.ui.confirmAnswers = {*answer};
        e.model->requestClose();
        QCOMPARE(e.ui.confirmations.size(), answer ? 1 : 0);
        if (answer) {
            QCOMPARE(e.ui.confirmations.at(0).title, QString("放弃修改？"));
            QCOMPARE(e.ui.confirmations.at(0).message, QString("未保存的内容将丢失。"));
            QCOMPARE(e.ui.confirmations.at(0).button, QString("放弃"));
        }
        QCOMPARE(closed.count(), closes ? 1 : 0);
        QCOMPARE(e.model->text(), text);
        QVERIFY(e.saved.isEmpty());
    }

    void failedSaveThenRetry()
    {
        Editor e;
        QSignalSpy saved(e.model.get(), &EditDialogModel::saved);
        QSignalSpy closed(e.model.get(), &TextEditorModel::closeRequested);
        e.model->setText("  新内容\n\n");
        e.model->save();
        QVERIFY(e.model->saving());
        QCOMPARE(e.model->saveText(), QString("保存中…"));
        // Nothing closes the editor while it saves.
        e.model->requestClose();
        QVERIFY(e.ui.confirmations.isEmpty());
        QCOMPARE(closed.count(), 0);

        e.saves.fail(0, AppError("文件已被占用。"));
        QVERIFY(!e.model->saving());
        QCOMPARE(e.model->error(), QString("文件已被占用。"));
        QCOMPARE(e.model->text(), QString("  新内容\n\n"));
        QCOMPARE(saved.count(), 0);

        e.model->save();
        QCOMPARE(e.model->error(), QString("文件已被占用。"));   // still shown while the retry runs
        e.saves.answer(1, true);
        QCOMPARE(saved.count(), 1);
        QCOMPARE(e.saved, (QStringList{"  新内容\n\n", "  新内容\n\n"}));   // exactly as typed
    }

    void documentGivesBackTheText_data()
    {
        QTest::addColumn<QString>("text");
        QString words;
        while (words.size() < 9000)
            words += QStringLiteral("lorem ipsum dolor ");
        // A pair of surrogates where a piece of a line without blanks ends.
        const QString emoji = QString(EditorDocument::kPieceLength - 1, u'x') + QStringLiteral("😀") + QString(50, u'y');
        QTest::newRow("empty") << QString();
        QTest::newRow("one line") << QStringLiteral("# 说明");
        QTest::newRow("ends with a break") << QStringLiteral("a\nb\n\n");
        QTest::newRow("crlf") << QStringLiteral("a\r\nb\r\n");
        QTest::newRow("lone cr and cr before crlf") << QStringLiteral("a\rb\r\r\nc\r");
        QTest::newRow("separators the document breaks at") << QStringLiteral("a\u2029b\uFDD0c\uFDD1");
        QTest::newRow("line separator, no-break space, tab") << QStringLiteral("a\u2028b\u00A0c\td");
        QTest::newRow("long line without blanks") << QString(5 * EditorDocument::kPieceLength + 7, u'x');
        QTest::newRow("long line of words") << words + QStringLiteral("\r\n") + words;
        QTest::newRow("surrogate pair at a piece's end") << emoji;
        QTest::newRow("2 MiB in one line") << QString(2 * 1024 * 1024, u'z');
    }
    void documentGivesBackTheText()
    {
        QFETCH(QString, text);
        QTextDocument document;
        QTextCursor(&document).insertText(QStringLiteral("what was there before"));
        EditorDocument editor;
        QTextBlockFormat format;
        format.setLineHeight(160, QTextBlockFormat::ProportionalHeight);
        editor.start(&document, text, format);
        int steps = 1;
        while (!editor.fillStep())
            ++steps;
        // A step takes kStepLength units and the rest of the piece it ends in.
        QVERIFY(steps >= int(text.size() / (EditorDocument::kStepLength + EditorDocument::kPieceLength)));
        QVERIFY(steps <= int(text.size() / EditorDocument::kStepLength) + 1);
        QCOMPARE(editor.text(), text);
        QVERIFY(document.isUndoRedoEnabled());
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            QVERIFY(block.length() - 1 <= EditorDocument::kPieceLength);
            QCOMPARE(block.blockFormat().lineHeight(), 160.0);
            QVERIFY(block.text().isEmpty() || !block.text().back().isHighSurrogate());
        }
    }

    // The editing area of a large text draws only the blocks in sight (it
    // would draw the whole document after every step of the fill and every
    // edit otherwise); a short one is drawn whole, as the area chooses for
    // itself. The text set later counts as well.
    void largeTextIsDrawnWhereInSight()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nTextEdit { textFormat: TextEdit.PlainText }", QUrl());
        for (const qsizetype size : {qsizetype(200), qsizetype(300'000)}) {
            std::unique_ptr<QQuickItem> area(qobject_cast<QQuickItem*>(component.create()));
            QVERIFY2(area, qPrintable(component.errorString()));
            Editor e(QString(size, u'x'));
            e.model->attach(area->property("textDocument").value<QQuickTextDocument*>());
            QCOMPARE(area->flags().testFlag(QQuickItem::ItemObservesViewport), size > 10000);
            std::unique_ptr<QQuickItem> later(qobject_cast<QQuickItem*>(component.create()));
            Editor f;
            f.model->attach(later->property("textDocument").value<QQuickTextDocument*>());
            QVERIFY(!later->flags().testFlag(QQuickItem::ItemObservesViewport));
            f.model->setText(QString(size, u'y'));
            QCOMPARE(later->flags().testFlag(QQuickItem::ItemObservesViewport), size > 10000);
            while (e.model->filling() || f.model->filling())
                QTest::qWait(1);
            QCOMPARE(e.model->text(), QString(size, u'x'));
            QCOMPARE(f.model->text(), QString(size, u'y'));
        }
    }

    // The text opens at its start (the cursor there, so the area shows the
    // first line), however many steps it takes to fill, set at once or later.
    void opensAtTheStart_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << QStringLiteral("one\ntwo");
        QTest::newRow("many lines") << QString(QStringLiteral("a line of text\n")).repeated(20'000);
        QTest::newRow("one long line") << QString(300'000, u'x');
    }
    void opensAtTheStart()
    {
        QFETCH(QString, text);
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nTextEdit { textFormat: TextEdit.PlainText }", QUrl());
        for (bool later : {false, true}) {
            std::unique_ptr<QQuickItem> area(qobject_cast<QQuickItem*>(component.create()));
            QVERIFY2(area, qPrintable(component.errorString()));
            Editor e(later ? QString() : text);
            e.model->attach(area->property("textDocument").value<QQuickTextDocument*>());
            if (later)
                e.model->setText(text);
            while (e.model->filling())
                QTest::qWait(1);
            QCOMPARE(e.model->text(), text);
            QCOMPARE(area->property("cursorPosition").toInt(), 0);
        }
    }

    // A text with a line longer than a piece goes to the rows (a document
    // would show the pieces as lines of their own); its edits there are the
    // model's text, and a text without such a line goes back to the area.
    void longLinesAreEditedAsRows()
    {
        const QString piece(EditorDocument::kPieceLength, u'x');
        Editor e(QStringLiteral("head\n") + piece + QStringLiteral("y\ntail"));
        QVERIFY(e.model->longLines());
        QVERIFY(!Editor(piece + QStringLiteral("\n") + piece).model->longLines());
        QSignalSpy changed(e.model.get(), &TextEditorModel::textChanged);
        WrappedTextModel* rows = e.model->rows();
        rows->moveTo(2);
        rows->key(Qt::Key_Z, 0, QStringLiteral("z"));
        QCOMPARE(changed.count(), 1);
        QVERIFY(e.model->edited());
        QCOMPARE(e.model->text(), QStringLiteral("hezad\n") + piece + QStringLiteral("y\ntail"));
        e.model->save();
        QTRY_COMPARE(e.saved.size(), 1);
        QCOMPARE(e.saved.first(), e.model->text());

        QSignalSpy mode(e.model.get(), &TextEditorModel::longLinesChanged);
        e.model->setText(QStringLiteral("short"));
        QCOMPARE(mode.count(), 1);
        QVERIFY(!e.model->longLines());
        QCOMPARE(e.model->text(), QStringLiteral("short"));
    }

    // Edits not read yet survive the editing area: the model reads them as
    // the area goes, and keeps them afterwards.
    void editsOutliveTheArea()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nTextEdit { textFormat: TextEdit.PlainText }", QUrl());
        auto* area = qobject_cast<QQuickItem*>(component.create());
        QVERIFY2(area, qPrintable(component.errorString()));
        Editor e(QStringLiteral("abc"));
        e.model->attach(area->property("textDocument").value<QQuickTextDocument*>());
        while (e.model->filling())
            QTest::qWait(1);
        QTextCursor cursor(area->property("textDocument").value<QQuickTextDocument*>()->textDocument());
        cursor.insertText(QStringLiteral("X"));
        delete area;
        QCOMPARE(e.model->text(), QStringLiteral("Xabc"));
    }

    // Edits at and across the breaks between the pieces of a long line:
    // what the text gains is what was typed, nothing more.
    void editsKeepTheBreaks()
    {
        const qsizetype piece = EditorDocument::kPieceLength;
        const QString text = QStringLiteral("head\r\n") + QString(2 * piece + 500, u'y') + QStringLiteral("\r\ntail");
        QTextDocument document;
        EditorDocument editor;
        editor.start(&document, text, QTextBlockFormat());
        while (!editor.fillStep()) {
        }
        QCOMPARE(document.blockCount(), 5);
        // Document positions of the second and third piece of the long line.
        const int second = document.findBlockByNumber(2).position();
        const int third = document.findBlockByNumber(3).position();
        const qsizetype line = 6;   // where the long line starts in the text

        // Backspace at the start of a piece joins the pieces: the text stays.
        QTextCursor cursor(&document);
        cursor.setPosition(third);
        cursor.deletePreviousChar();
        QCOMPARE(editor.text(), text);
        document.undo();
        QCOMPARE(editor.text(), text);
        QCOMPARE(document.blockCount(), 5);

        // Typing at a piece's start goes in at that place of the line.
        cursor.setPosition(second);
        cursor.insertText(QStringLiteral("T"));
        QString want = text;
        want.insert(line + piece, u'T');
        QCOMPARE(editor.text(), want);

        // Enter inside a piece, and over a selection across two pieces.
        cursor.setPosition(second + 11);
        EditorDocument::insertBreak(cursor);
        want.insert(line + piece + 11, u'\n');
        QCOMPARE(editor.text(), want);
        cursor.setPosition(document.findBlockByNumber(4).position() - 3);
        cursor.setPosition(document.findBlockByNumber(4).position() + 2, QTextCursor::KeepAnchor);
        EditorDocument::insertBreak(cursor);
        // Two units before the break and two after it (the break is none).
        const qsizetype at = line + 2 * piece + 1 + 1 - 2;
        want.replace(at, 4, QStringLiteral("\n"));
        QCOMPARE(editor.text(), want);
        document.undo();
        want = text;
        want.insert(line + piece, u'T');
        want.insert(line + piece + 11, u'\n');
        QCOMPARE(editor.text(), want);

        // Pasted lines: each break pasted is a "\n".
        cursor.setPosition(document.findBlockByNumber(4).position() + 1);
        cursor.insertFragment(QTextDocumentFragment::fromPlainText(QStringLiteral("1\n2")));
        want.insert(line + 2 * piece + 1 + 1 + 1, QStringLiteral("1\n2"));
        QCOMPARE(editor.text(), want);
    }

    void otherFailuresShowTheGeneralText()
    {
        Editor e;
        e.model->save();
        e.saves.fail(0, std::runtime_error("socket closed"));
        QCOMPARE(e.model->error(), QString("连接暂时未完成，请检查网络后重试。"));
    }

    void unchangedEmptyTextIsSavedAsEmpty()
    {
        Editor e{QString()};
        e.model->save();
        QCOMPARE(e.saved, QStringList{QString()});
    }

    // The question is open when the dialog goes away: its answer changes
    // nothing any more.
    void dismissedWhileAsking()
    {
        Editor e;
        e.model->setText("x");
        QSignalSpy closed(e.model.get(), &TextEditorModel::closeRequested);
        e.ui.confirmAnswers = {true};
        e.model->dismiss();
        e.model->requestClose();
        QCOMPARE(closed.count(), 0);
        e.model->save();
        QVERIFY(e.saved.isEmpty());
    }
};

QTEST_MAIN(TestTextEditor)
#include "tst_text_editor.moc"
