// The visual rows of the text editor's long lines: rows of at most the
// column count that give the text back unit for unit with their breaks,
// short only where a line ends, never split inside a surrogate pair; edits
// by key change the text as the same edit of the string does, and the rows
// they leave are the rows of the new text, announced as the list's rows
// changing (checked by Qt's model tester).
#include "ui/workbench/wrapped_text.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QTextBoundaryFinder>
#include <QtTest>

#include <algorithm>

namespace {

QString rowText(const WrappedTextModel& m, int row)
{
    return m.data(m.index(row), WrappedTextModel::TextRole).toString();
}

// Empty when the rows are those of the text at the columns, else the first fault.
QString rowsFault(const WrappedTextModel& m)
{
    const QString& text = m.text();
    QString joined;
    const auto& rows = m.rows();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const WrappedTextModel::Row& r = rows.at(i);
        const bool endsLine = r.breakLength > 0 || i + 1 == rows.size();
        if (r.start != joined.size())
            return QStringLiteral("row %1 starts at %2, not %3").arg(i).arg(r.start).arg(joined.size());
        if (r.length > m.columns())
            return QStringLiteral("row %1 holds %2 of %3 columns").arg(i).arg(r.length).arg(m.columns());
        // Only a line's end, or a surrogate pair that did not fit, leaves a row short.
        const bool pairCut = r.length == m.columns() - 1 && r.start + r.length < text.size()
                             && text.at(r.start + r.length).isHighSurrogate();
        if (!endsLine && r.length < m.columns() && !pairCut)
            return QStringLiteral("row %1 is short (%2) inside a line").arg(i).arg(r.length);
        if (r.length > 0 && text.at(r.start + r.length - 1).isHighSurrogate() && !endsLine)
            return QStringLiteral("row %1 splits a surrogate pair").arg(i);
        joined += rowText(m, int(i)) + text.mid(r.start + r.length, r.breakLength);
    }
    if (joined != text)
        return QStringLiteral("the rows give back %1 units of %2").arg(joined.size()).arg(text.size());
    WrappedTextModel fresh;
    fresh.setColumns(m.columns());
    fresh.setText(text);
    if (fresh.rows().size() != rows.size())
        return QStringLiteral("%1 rows, a fresh wrap has %2").arg(rows.size()).arg(fresh.rows().size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        if (fresh.rows().at(i).start != rows.at(i).start || fresh.rows().at(i).breakLength != rows.at(i).breakLength)
            return QStringLiteral("row %1 differs from a fresh wrap").arg(i);
    return {};
}

}  // namespace

class TestWrappedText : public QObject {
    Q_OBJECT
private slots:
    void rowsGiveTheTextBack_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rowCount");
        QTest::newRow("empty") << QString() << 10 << 1;
        QTest::newRow("shorter than a row") << QStringLiteral("abc") << 10 << 1;
        QTest::newRow("exactly a row") << QStringLiteral("abcdefghij") << 10 << 1;
        QTest::newRow("a row and one") << QStringLiteral("abcdefghijk") << 10 << 2;
        QTest::newRow("every break") << QStringLiteral("a\r\nb\rc\nd\u2028e\u2029") << 10 << 6;
        QTest::newRow("ends with a break") << QStringLiteral("a\n") << 10 << 2;
        QTest::newRow("empty lines") << QStringLiteral("\n\n") << 4 << 3;
        QTest::newRow("pair at a row's end") << QString(9, u'x') + QStringLiteral("😀y") << 10 << 2;
        QTest::newRow("2 MiB in one line") << QString(2 * 1024 * 1024, u'z') << 120 << 17477;
    }
    void rowsGiveTheTextBack()
    {
        QFETCH(QString, text);
        QFETCH(int, columns);
        QFETCH(int, rowCount);
        WrappedTextModel m;
        m.setColumns(columns);
        m.setText(text);
        QCOMPARE(m.rowCount(), rowCount);
        const QString fault = rowsFault(m);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        // A new width wraps the same text again.
        m.setColumns(columns + 3);
        const QString again = rowsFault(m);
        QVERIFY2(again.isEmpty(), qPrintable(again));
    }

    // Keys on the text, each against the same edit of the string.
    void keysEditAsTheStringDoes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        const QString line = QString(25, u'a') + QString(25, u'b');
        QTest::newRow("typed inside a long line") << line << 12 << int(Qt::Key_X) << 0 << "x"
                                                  << line.left(12) + "x" + line.mid(12);
        QTest::newRow("backspace at a row's start") << line << 10 << int(Qt::Key_Backspace) << 0 << ""
                                                    << line.left(9) + line.mid(10);
        QTest::newRow("backspace joins lines at crlf") << "ab\r\ncd" << 4 << int(Qt::Key_Backspace) << 0 << ""
                                                       << "abcd";
        QTest::newRow("delete takes a whole crlf") << "ab\r\ncd" << 2 << int(Qt::Key_Delete) << 0 << "" << "abcd";
        QTest::newRow("delete takes a whole pair") << "a😀b" << 1 << int(Qt::Key_Delete) << 0 << "" << "ab";
        QTest::newRow("enter splits a long line") << line << 30 << int(Qt::Key_Return) << 0 << ""
                                                  << line.left(30) + "\n" + line.mid(30);
        QTest::newRow("enter after a lone cr") << "a\rb" << 2 << int(Qt::Key_Return) << 0 << "" << "a\r\nb";
        QTest::newRow("backspace brings a cr before a lf") << "a\rx\nb" << 3 << int(Qt::Key_Backspace) << 0 << ""
                                                           << "a\r\nb";
        QTest::newRow("escape is left alone") << "abc" << 1 << int(Qt::Key_Escape) << 0 << "\x1b" << "abc";
        QTest::newRow("control letters do not type") << "abc" << 1 << int(Qt::Key_B) << int(Qt::ControlModifier)
                                                     << "b" << "abc";
    }
    void keysEditAsTheStringDoes()
    {
        QFETCH(QString, text);
        QFETCH(int, at);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, typed);
        QFETCH(QString, result);
        WrappedTextModel m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        m.setColumns(10);
        m.setText(text);
        m.moveTo(at);
        QSignalSpy edited(&m, &WrappedTextModel::edited);
        m.key(key, modifiers, typed);
        QCOMPARE(m.text(), result);
        QCOMPARE(edited.count(), result == text ? 0 : 1);
        const QString fault = rowsFault(m);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // Many edits at random places of a text with long and short lines, each
    // against the string and a fresh wrap, with the list's changes checked.
    void randomEditsKeepTheRows()
    {
        QString text;
        for (int i = 0; i < 12; ++i)
            text += QString(i * 37 % 101, QChar(u'a' + i)) + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
        WrappedTextModel m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        m.setColumns(9);
        m.setText(text);
        QString expected = text;
        QRandomGenerator random(7);
        const QStringList typed = {"x", "\n", "yz", "😀", "\r\n"};
        for (int step = 0; step < 400; ++step) {
            const int a = random.bounded(int(expected.size()) + 1);
            const int b = std::min(int(expected.size()), a + random.bounded(4) * random.bounded(30));
            m.moveTo(a);
            m.moveTo(b, true);
            const int from = std::min(m.cursor(), m.anchor());
            const int to = std::max(m.cursor(), m.anchor());
            if (random.bounded(3) == 0) {
                m.key(Qt::Key_Backspace, 0, {});
                if (from != to)
                    expected.remove(from, to - from);
                else if (from > 0) {
                    int back = from - 1;
                    if (back > 0 && ((expected.at(back).isLowSurrogate() && expected.at(back - 1).isHighSurrogate())
                                     || (expected.at(back) == u'\n' && expected.at(back - 1) == u'\r')))
                        --back;
                    expected.remove(back, from - back);
                }
            } else {
                const QString with = typed.at(random.bounded(int(typed.size())));
                m.insert(with);
                QString normal = with;
                normal.replace("\r\n", "\n");
                expected.replace(from, to - from, normal);
            }
            QCOMPARE(m.text(), expected);
            const QString fault = rowsFault(m);
            QVERIFY2(fault.isEmpty(), qPrintable(QString("step %1: %2").arg(step).arg(fault)));
            if (step % 50 == 0)
                m.setColumns(5 + step % 13);
        }
    }

    // The caret by row keeps its column; Home and End stay in the row,
    // with Control at the text's ends; Shift selects, and the rows show it.
    void movesAndSelection()
    {
        WrappedTextModel m;
        m.setColumns(10);
        m.setText(QString(25, u'a') + "\nbb\n" + QString(12, u'c'));
        m.moveTo(7);
        m.key(Qt::Key_Down, 0, {});
        QCOMPARE(m.cursor(), 17);
        m.key(Qt::Key_Down, 0, {});
        QCOMPARE(m.cursor(), 25);   // the line's end: five columns only
        m.key(Qt::Key_Down, 0, {});
        QCOMPARE(m.cursor(), 28);   // "bb" ends before the goal column
        m.key(Qt::Key_Down, 0, {});
        QCOMPARE(m.cursor(), 36);   // back at column 7
        m.key(Qt::Key_Home, 0, {});
        QCOMPARE(m.cursor(), 29);
        m.key(Qt::Key_End, int(Qt::ControlModifier), {});
        QCOMPARE(m.cursor(), 41);
        m.key(Qt::Key_Home, int(Qt::ControlModifier | Qt::ShiftModifier), {});
        QCOMPARE(m.cursor(), 0);
        QCOMPARE(m.anchor(), 41);
        QCOMPARE(m.data(m.index(1), WrappedTextModel::SelectionStartRole).toInt(), 0);
        QCOMPARE(m.data(m.index(1), WrappedTextModel::SelectionEndRole).toInt(), 10);
        QCOMPARE(m.data(m.index(0), WrappedTextModel::CursorColumnRole).toInt(), 0);
        QCOMPARE(m.data(m.index(1), WrappedTextModel::CursorColumnRole).toInt(), -1);
        m.key(Qt::Key_Right, 0, {});   // ends the selection at its far side
        QCOMPARE(m.cursor(), 41);
        QCOMPARE(m.data(m.index(1), WrappedTextModel::SelectionStartRole).toInt(), -1);
        m.key(Qt::Key_A, int(Qt::ControlModifier), {});
        QCOMPARE(m.selectedText(), m.text());
    }

    // Rows told of an edit read the caret where the edit left it (a row
    // drawn at that moment shows the caret after the typed key).
    void rowsToldOfAnEditReadTheNewCaret()
    {
        WrappedTextModel m;
        m.setColumns(10);
        m.setText(QString(25, u'a'));
        m.moveTo(12);
        QList<int> seen;
        connect(&m, &QAbstractItemModel::dataChanged, this, [&](const QModelIndex& from, const QModelIndex& to) {
            for (int row = from.row(); row <= to.row(); ++row) {
                const int column = m.data(m.index(row), WrappedTextModel::CursorColumnRole).toInt();
                if (column >= 0)
                    seen << row * 10 + column;
            }
        });
        m.key(Qt::Key_X, 0, QStringLiteral("X"));
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.last(), 13);
        seen.clear();
        m.insert(QStringLiteral("YZ"));
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.last(), 15);
    }

    // Undo takes back a run of typed keys at once, a paste, a deletion and
    // a cut one at a time, the caret and selection back where they were;
    // redo does them again; an edit after an undo drops what was undone.
    void undoAndRedo()
    {
        WrappedTextModel m;
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        m.setColumns(7);
        const QString start = QStringLiteral("hello world, a line of text");
        m.setText(start);
        QVERIFY(!m.canUndo());
        m.moveTo(5);
        for (const char* key : {"X", "Y", "Z"})
            m.key(Qt::Key_X, 0, QString::fromLatin1(key));
        QCOMPARE(m.text(), QStringLiteral("helloXYZ world, a line of text"));
        m.insert(QStringLiteral("[pasted]"));
        m.key(Qt::Key_Backspace, 0, {});
        m.moveTo(0);
        m.moveTo(5, true);
        m.key(Qt::Key_X, int(Qt::ControlModifier), {});
        QCOMPARE(m.text(), QStringLiteral("XYZ[pasted world, a line of text"));

        const QStringList back = {QStringLiteral("helloXYZ[pasted world, a line of text"),
                                  QStringLiteral("helloXYZ[pasted] world, a line of text"),
                                  QStringLiteral("helloXYZ world, a line of text"), start};
        for (const QString& expected : back) {
            QVERIFY(m.key(Qt::Key_Z, int(Qt::ControlModifier), {}));
            QCOMPARE(m.text(), expected);
            QVERIFY2(rowsFault(m).isEmpty(), qPrintable(rowsFault(m)));
        }
        QCOMPARE(m.cursor(), 5);
        QVERIFY(!m.canUndo());
        QVERIFY(m.canRedo());
        QVERIFY(m.key(Qt::Key_Z, int(Qt::ControlModifier | Qt::ShiftModifier), {}));
        QCOMPARE(m.text(), back.at(2));
        QVERIFY(m.key(Qt::Key_Y, int(Qt::ControlModifier), {}));
        QCOMPARE(m.text(), back.at(1));
        m.key(Qt::Key_Q, 0, QStringLiteral("q"));
        QVERIFY(!m.canRedo());
        QVERIFY(m.undo());
        QCOMPARE(m.text(), back.at(1));
        m.setText(QStringLiteral("new"));
        QVERIFY(!m.canUndo());
        QVERIFY(!m.canRedo());
    }

    // With the rows' font, a row holds what its measured width fits: wide
    // characters take their room, a row is full unless its line ends, and
    // no row ends inside a character (a pair, a letter and its mark, an
    // emoji sequence). Moves and deletions go by whole characters.
    void rowsHoldWhatTheirWidthFits_data()
    {
        QTest::addColumn<QString>("piece");
        QTest::newRow("ascii") << QStringLiteral("abcdefghij0123456789");
        QTest::newRow("cjk") << QStringLiteral("中文字符和汉字");
        QTest::newRow("mixed") << QStringLiteral("ab中文cd😀ef");
        QTest::newRow("marks") << QStringLiteral("e\u0301a\u0308o\u0302x");
        QTest::newRow("sequences") << QStringLiteral("👨‍👩‍👧🇨🇳x👍🏽");
    }
    void rowsHoldWhatTheirWidthFits()
    {
        QFETCH(QString, piece);
        QString text;
        while (text.size() < 1500)
            text += piece;
        WrappedTextModel m;
        QFont font(QStringLiteral("monospace"));
        font.setPixelSize(13);
        m.setFont(font);
        m.setColumns(37);
        m.setText(text);
        const auto& rows = m.rows();
        QVERIFY(rows.size() > 10);
        // The characters' ends, each found from the one before.
        QList<qsizetype> boundaries;
        for (qsizetype b = 0; b < text.size();) {
            QTextBoundaryFinder step(QTextBoundaryFinder::Grapheme,
                                     QStringView(text).sliced(b, std::min<qsizetype>(32, text.size() - b)));
            b += step.toNextBoundary();
            boundaries << b;
        }
        qsizetype at = 0;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const WrappedTextModel::Row& r = rows.at(i);
            QCOMPARE(r.start, at);
            const qreal width = m.widthOf(r.start, r.length);
            QVERIFY2(width <= m.columns() + 1e-6, qPrintable(QString("row %1 is %2 wide").arg(i).arg(width)));
            // The row ends on a character's boundary, and is full: the next
            // character would not fit.
            const qsizetype end = r.start + r.length;
            if (end < text.size()) {
                QVERIFY2(boundaries.contains(end), qPrintable(QString("row %1 ends inside a character").arg(i)));
                const qsizetype after = *std::upper_bound(boundaries.cbegin(), boundaries.cend(), end);
                QVERIFY2(width + m.widthOf(end, after - end) > m.columns(),
                         qPrintable(QString("row %1 (%2 wide) had room for more").arg(i).arg(width)));
            }
            at = end;
        }
        QCOMPARE(at, text.size());
        // Right and Backspace go over one character each.
        m.moveTo(0);
        const qsizetype first = boundaries.first();
        m.key(Qt::Key_Right, 0, {});
        QCOMPARE(m.cursor(), int(first));
        m.key(Qt::Key_Backspace, 0, {});
        QCOMPARE(m.text(), text.mid(first));
        // An offset inside a character is taken to the character's start.
        m.setText(text);
        QCOMPARE(m.offsetAt(0, int(first) - 1), first > 1 ? 0 : int(first) - 1);
    }
};

QTEST_MAIN(TestWrappedText)
#include "tst_wrapped_text.moc"
