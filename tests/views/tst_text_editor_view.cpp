// The text editor's dialog with a 2 MiB text of one line, as a person sees
// it: one line wrapped into full rows with nothing between them, from the
// text's start, every row within the editing area; wrapped again after the
// window narrows, still from the start; a click puts the caret where it
// points and what is typed goes into the text there. A long line of CJK
// characters and emoji: every row within the area and as tall as the next,
// a click on a character puts the caret before it, the caret drawn after
// what was typed, undo and redo by key, an input method's text typed in.
// The ordinary area: a pasted text takes its line height; after "放弃修改？"
// is answered no, the text has the keys again.
#include "support/fake_ui_services.h"
#include "support/page_view.h"
#include "support/view_fixture.h"
#include "ui/workbench/text_editor.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

const QByteArray kHost = R"(
import QtQuick
import TessalyAi
Item {
    id: host
    property TextEditorModel model: null
    TextEditor { model: host.model }
}
)";

// A line of letters and digits without blanks, as a minified file has.
QString oneLine(qsizetype size)
{
    QString text(size, Qt::Uninitialized);
    quint32 state = 12345;
    for (qsizetype i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        text[i] = QLatin1Char("abcdefghijklmnopqrstuvwxyz0123456789"[(state >> 16) % 36]);
    }
    return text;
}

struct ShownRow {
    qreal y;
    QString text;
    qreal right;
    QQuickItem* label;
};

// The rows the editing area shows, top to bottom: their texts as drawn.
QList<ShownRow> shownRows(QQuickItem* rows)
{
    QList<ShownRow> out;
    auto* content = rows->property("contentItem").value<QQuickItem*>();
    const QRectF area = rows->mapRectToScene(QRectF(0, 0, rows->width(), rows->height()));
    for (QQuickItem* delegate : content->childItems()) {
        if (!delegate->isVisible())
            continue;
        const QRectF r = delegate->mapRectToScene(QRectF(0, 0, delegate->width(), delegate->height()));
        if (r.bottom() <= area.top() || r.top() >= area.bottom())
            continue;
        for (QQuickItem* child : delegate->childItems()) {
            if (!child->inherits("QQuickTextInput"))
                continue;
            out << ShownRow{r.top(), child->property("text").toString(),
                            child->mapToScene(QPointF(child->property("contentWidth").toReal(), 0)).x(), child};
        }
    }
    std::sort(out.begin(), out.end(), [](const ShownRow& a, const ShownRow& b) { return a.y < b.y; });
    return out;
}

// Keys for each letter, as typed.
void typeText(QWindow* window, const char* text)
{
    for (const char* c = text; *c; ++c)
        QTest::keyClick(window, *c);
}

}  // namespace

class TestTextEditorView : public QObject {
    Q_OBJECT
private slots:
    void aHugeLineReadsAsOneWrappedLine()
    {
        testsupport::failOnQmlWarnings();
        const QString text = oneLine(2 * 1024 * 1024);
        TextEditorModel model(QStringLiteral("bundle.min.js"), text, [](QString) -> QCoro::Task<void> { co_return; },
                              nullptr);
        testsupport::ViewFixture v;
        QVERIFY2(v.load(kHost, {{"model", QVariant::fromValue<QObject*>(&model)}}, QSize(1280, 820)),
                 qPrintable(v.errors()));
        QVERIFY(QMetaObject::invokeMethod(v.find("textEditor"), "open"));
        v.settle(300);

        for (const QSize size : {QSize(1280, 820), QSize(900, 700)}) {
            v.resize(size);
            v.settle(300);
            QQuickItem* rows = v.item("textEditorRows");
            QVERIFY(rows);
            QVERIFY(!v.visible("textEditorArea"));
            const int columns = model.rows()->columns();
            QVERIFY2(columns > 40, qPrintable(QString::number(columns)));
            const QList<ShownRow> shown = shownRows(rows);
            QVERIFY2(shown.size() > 10, qPrintable(QString::number(shown.size())));
            // From the text's start, each row full and the next going on
            // where it ended: the line with no break anywhere.
            QString joined;
            const qreal right = rows->mapToScene(QPointF(rows->width(), 0)).x();
            for (const ShownRow& row : shown) {
                QCOMPARE(row.text.size(), columns);
                QVERIFY2(row.right <= right, qPrintable(QString("a row ends at %1 of %2").arg(row.right).arg(right)));
                joined += row.text;
            }
            for (qsizetype i = 0; i < shown.size(); ++i)
                QVERIFY2(shown.at(i).text == text.mid(i * columns, columns),
                         qPrintable(QString("row %1 at %2 of %3 shows the text from %4")
                                        .arg(i).arg(shown.at(i).y).arg(shown.size())
                                        .arg(text.indexOf(shown.at(i).text) / double(columns))));
            QCOMPARE(joined, text.left(joined.size()));
            testsupport::shootBothThemes(v, QString("text_editor_one_line_%1x%2").arg(size.width()).arg(size.height()),
                                         250);
        }

        // A click on the third row's sixth character puts the caret before
        // it; the typed letter goes in there and shows in that row.
        QQuickItem* rows = v.item("textEditorRows");
        const QList<ShownRow> shown = shownRows(rows);
        const int columns = model.rows()->columns();
        QRectF sixth;
        QVERIFY(QMetaObject::invokeMethod(shown.at(2).label, "positionToRectangle", Q_RETURN_ARG(QRectF, sixth),
                                          Q_ARG(int, 5)));
        QTest::mouseClick(v.window(), Qt::LeftButton, Qt::NoModifier,
                          shown.at(2).label->mapToScene(sixth.center() - QPointF(sixth.width() / 2 - 1, 0)).toPoint());
        QTRY_COMPARE(model.rows()->cursor(), 2 * columns + 5);
        QTest::keyClick(v.window(), Qt::Key_Q, Qt::NoModifier);
        QTRY_VERIFY(model.edited());
        QCOMPARE(model.text(), text.left(2 * columns + 5) + "q" + text.mid(2 * columns + 5));
        v.settle(100);
        QCOMPARE(shownRows(rows).at(2).text, model.text().mid(2 * columns, columns));
    }

    void wideCharactersShowWhereTheyAre()
    {
        testsupport::failOnQmlWarnings();
        QString text;
        while (text.size() < 3000)
            text += QStringLiteral("中文字符和汉字混排ab12😀✅👨‍👩‍👧 ");
        TextEditorModel model(QStringLiteral("notes.md"), text, [](QString) -> QCoro::Task<void> { co_return; },
                              nullptr);
        testsupport::ViewFixture v;
        QVERIFY2(v.load(kHost, {{"model", QVariant::fromValue<QObject*>(&model)}}, QSize(1000, 700)),
                 qPrintable(v.errors()));
        QVERIFY(QMetaObject::invokeMethod(v.find("textEditor"), "open"));
        v.settle(300);
        QQuickItem* rows = v.item("textEditorRows");
        QVERIFY(rows && rows->isVisible());
        // The rows take the keys as the dialog opens.
        QTRY_VERIFY(QGuiApplication::focusObject());
        QCOMPARE(QGuiApplication::focusObject()->objectName(), QStringLiteral("textEditorRowsInput"));

        // Every row within the area, all as tall as the next, the text whole.
        QList<ShownRow> shown = shownRows(rows);
        QVERIFY2(shown.size() > 10, qPrintable(QString::number(shown.size())));
        const qreal right = rows->mapToScene(QPointF(rows->width(), 0)).x();
        const qreal step = shown.at(1).y - shown.at(0).y;
        QString joined;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            QVERIFY2(shown.at(i).right <= right,
                     qPrintable(QString("row %1 ends at %2 of %3").arg(i).arg(shown.at(i).right).arg(right)));
            if (i > 0)
                QVERIFY2(qAbs(shown.at(i).y - shown.at(i - 1).y - step) < 0.5,
                         qPrintable(QString("row %1 is %2 below the last, not %3")
                                        .arg(i).arg(shown.at(i).y - shown.at(i - 1).y).arg(step)));
            joined += shown.at(i).text;
        }
        QCOMPARE(joined, text.left(joined.size()));
        testsupport::shootBothThemes(v, QStringLiteral("text_editor_wide_characters"), 200);

        // A click on the fourth character of the sixth row lands before it.
        const ShownRow& sixth = shown.at(5);
        const qsizetype rowStart = joined.size() - [&] {
            qsizetype after = 0;
            for (qsizetype i = 5; i < shown.size(); ++i)
                after += shown.at(i).text.size();
            return after;
        }();
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, sixth.text);
        qsizetype fourth = 0;
        for (int i = 0; i < 3; ++i)
            fourth = finder.toNextBoundary();
        QRectF box;
        QVERIFY(QMetaObject::invokeMethod(sixth.label, "positionToRectangle", Q_RETURN_ARG(QRectF, box),
                                          Q_ARG(int, int(fourth))));
        QRectF next;
        QVERIFY(QMetaObject::invokeMethod(sixth.label, "positionToRectangle", Q_RETURN_ARG(QRectF, next),
                                          Q_ARG(int, int(finder.toNextBoundary()))));
        const QPointF inside((box.x() + next.x()) / 2 - (next.x() - box.x()) / 4, box.center().y());
        QTest::mouseClick(v.window(), Qt::LeftButton, Qt::NoModifier, sixth.label->mapToScene(inside).toPoint());
        QTRY_COMPARE(model.rows()->cursor(), int(rowStart + fourth));

        // Typed keys: the caret stands after the last of them.
        typeText(v.window(), "XYZ");
        v.settle(50);
        QCOMPARE(model.rows()->cursor(), int(rowStart + fourth + 3));
        QQuickItem* caretRow = nullptr;
        for (QQuickItem* delegate : rows->property("contentItem").value<QQuickItem*>()->childItems())
            if (delegate->isVisible() && delegate->property("cursorColumn").isValid()
                && delegate->property("cursorColumn").toInt() >= 0)
                caretRow = delegate;
        QVERIFY(caretRow);
        QQuickItem* label = nullptr;
        for (QQuickItem* child : caretRow->childItems())
            if (child->inherits("QQuickTextInput"))
                label = child;
        QRectF at;
        QVERIFY(QMetaObject::invokeMethod(label, "positionToRectangle", Q_RETURN_ARG(QRectF, at),
                                          Q_ARG(int, caretRow->property("cursorColumn").toInt())));
        QCOMPARE(caretRow->property("caretX").toReal(), at.x());
        QCOMPARE(label->property("text").toString().mid(caretRow->property("cursorColumn").toInt() - 3, 3),
                 QStringLiteral("XYZ"));

        // Undo and redo by key, as the text area does.
        QTest::keyClick(v.window(), Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(model.text(), text);
        QTest::keyClick(v.window(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_COMPARE(model.text(), text.left(rowStart + fourth) + "XYZ" + text.mid(rowStart + fourth));

        // An input method's composition, then its text: typed at the caret.
        QObject* focus = QGuiApplication::focusObject();
        QVERIFY(focus);
        QCOMPARE(focus->objectName(), QStringLiteral("textEditorRowsInput"));
        QInputMethodEvent composing(QStringLiteral("zhong"), {});
        QCoreApplication::sendEvent(focus, &composing);
        v.settle(30);
        QCOMPARE(model.text(), text.left(rowStart + fourth) + "XYZ" + text.mid(rowStart + fourth));
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("中"));
        QCoreApplication::sendEvent(focus, &commit);
        QTRY_COMPARE(model.text(), text.left(rowStart + fourth) + "XYZ中" + text.mid(rowStart + fourth));
        QCOMPARE(model.rows()->cursor(), int(rowStart + fourth + 4));
        QCOMPARE(focus->property("text").toString(), QString());

        // Rows made anew for another width keep the keys with the text.
        v.resize(QSize(900, 700));
        v.settle(200);
        typeText(v.window(), "w");
        QTRY_COMPARE(model.text(), text.left(rowStart + fourth) + "XYZ中w" + text.mid(rowStart + fourth));
    }

    void theAreaKeepsItsLinesAndTheKeys()
    {
        testsupport::failOnQmlWarnings();
        testsupport::FakeUiServices ui;
        TextEditorModel model(QStringLiteral("notes.txt"), QStringLiteral("first line\nsecond line\n"),
                              [](QString) -> QCoro::Task<void> { co_return; }, &ui);
        testsupport::ViewFixture v;
        QVERIFY2(v.load(kHost, {{"model", QVariant::fromValue<QObject*>(&model)}}, QSize(1000, 700)),
                 qPrintable(v.errors()));
        QVERIFY(QMetaObject::invokeMethod(v.find("textEditor"), "open"));
        v.settle(300);
        QQuickItem* area = v.item("textEditorArea");
        QVERIFY(area && area->isVisible());
        QTRY_VERIFY(area->hasActiveFocus());
        auto* document = area->property("textDocument").value<QQuickTextDocument*>()->textDocument();

        // A pasted text of three lines at the end: every line as far from
        // the next as the lines that were there.
        QTest::keyClick(v.window(), Qt::Key_End, Qt::ControlModifier);
        QGuiApplication::clipboard()->setText(QStringLiteral("pasted one\npasted two\npasted three"));
        QTest::keyClick(v.window(), Qt::Key_V, Qt::ControlModifier);
        v.settle(50);
        QCOMPARE(document->blockCount(), 5);
        const qreal first = document->firstBlock().blockFormat().lineHeight();
        for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next())
            QVERIFY2(block.blockFormat().lineHeight() == first
                         && block.blockFormat().lineHeightType() == QTextBlockFormat::ProportionalHeight,
                     qPrintable(block.text()));
        QRectF lines[4];
        for (int i = 0; i < 4; ++i)
            QVERIFY(QMetaObject::invokeMethod(area, "positionToRectangle", Q_RETURN_ARG(QRectF, lines[i]),
                                              Q_ARG(int, document->findBlockByNumber(i).position())));
        QCOMPARE(lines[3].y() - lines[2].y(), lines[1].y() - lines[0].y());
        testsupport::shootBothThemes(v, QStringLiteral("text_editor_pasted_lines"), 150);
        // The paste goes back in one step, its line heights with it.
        QTest::keyClick(v.window(), Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(model.text(), QStringLiteral("first line\nsecond line\n"));

        // "放弃修改？" answered no (its dialog took the keys meanwhile): the
        // text has them again.
        typeText(v.window(), "more");
        QTRY_VERIFY(model.edited());
        QQuickItem* elsewhere = v.item("textEditorSave");
        QVERIFY(elsewhere);
        connect(&model, &TextEditorModel::askingChanged, elsewhere, [&model, elsewhere] {
            if (model.asking())
                elsewhere->forceActiveFocus();
        });
        ui.confirmAnswers.push_back(false);
        QMetaObject::invokeMethod(&model, "requestClose");
        QTRY_COMPARE(ui.confirmations.size(), 1);
        QTRY_VERIFY(!model.asking());
        QTRY_VERIFY(area->hasActiveFocus());
        typeText(v.window(), "!");
        QTRY_VERIFY(model.text().endsWith(QStringLiteral("more!")));
    }
};

QTEST_MAIN(TestTextEditorView)
#include "tst_text_editor_view.moc"
