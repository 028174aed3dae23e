// The text editor's dialog with a 2 MiB text of one line, as a person sees
// it: one line wrapped into full rows with nothing between them, from the
// text's start, every row within the editing area; wrapped again after the
// window narrows, still from the start; a click puts the caret where it
// points and what is typed goes into the text there.
#include "support/page_view.h"
#include "support/view_fixture.h"
#include "ui/workbench/text_editor.h"

#include <QQuickItem>
#include <QtTest>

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
};

QTEST_MAIN(TestTextEditorView)
#include "tst_text_editor_view.moc"
