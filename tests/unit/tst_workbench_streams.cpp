// The terminal and remote-browser pages without a server: the kept terminal
// output (cleaned per frame like cleaning the whole text, bounded), the view's
// segments following it with what arrived and what was dropped, the
// terminal's size, context line and session ids, and how both pages read the
// frames that arrive (unknown and malformed ones change nothing, error texts
// pass the safe-text filter, pictures are limited before decoding).
#include "core/ansi.h"
#include "support/images.h"
#include "ui/workbench/browser_page.h"
#include "ui/workbench/terminal_output.h"
#include "ui/workbench/terminal_page.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QRandomGenerator>
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The text as the page would show it if it cleaned everything again per frame
// (the carriage returns that end a frame wait for the next).
QString cleanedWhole(const QStringList& frames)
{
    QString text;
    QString held;
    for (const QString& frame : frames) {
        if (frame.isEmpty())
            continue;
        QString added = held + frame;
        held.clear();
        while (added.endsWith(u'\r')) {
            held += u'\r';
            added.chop(1);
        }
        text = ansi::sanitizeTerminalOutput(text + added);
    }
    return text;
}

QString incremental(const QStringList& frames, qsizetype limit = TerminalOutput::kDefaultLimit)
{
    TerminalOutput out(limit);
    for (const QString& frame : frames)
        out.append(frame);
    return out.text();
}

// A frame of fewer than `longest` characters that matter to the cleaning.
QString randomFrame(QRandomGenerator& random, int longest)
{
    static const QString alphabet = QStringLiteral("ab1;?[]\\ \x1B\x07\r\n\b@_m");
    QString frame;
    const int length = int(random.bounded(longest));
    for (int i = 0; i < length; ++i)
        frame += alphabet.at(int(random.bounded(alphabet.size())));
    return frame;
}

QString frameText(const QJsonObject& frame)
{
    return QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
}

QByteArray png(QSize size)
{
    return testsupport::solidPng(size, QColor("#3a6ea5"));
}

QString frameOf(const QByteArray& bytes)
{
    return frameText(QJsonObject{{"type", "frame"}, {"data", QString::fromLatin1(bytes.toBase64())}});
}

}  // namespace

class TestWorkbenchStreams : public QObject {
    Q_OBJECT

private slots:
    // --- terminal output ---------------------------------------------------------

    void outputEqualsCleaningTheWholeText_data()
    {
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<QString>("shown");
        const QString esc = QStringLiteral("\x1B");
        QTest::newRow("carriage return within a frame") << QStringList{"abc\rxyz"} << "xyz";
        QTest::newRow("backspace within a frame") << QStringList{"ab\bc"} << "ac";
        QTest::newRow("frame starting with CR replaces the last line")
            << QStringList{"one\n10%", "\r55%", "\r100%\n"} << "one\n100%\n";
        QTest::newRow("backspace at the start of a frame") << QStringList{"$ lsx", "\b\b"} << "$ l";
        QTest::newRow("backspace at the start of a line removes only itself") << QStringList{"a\n", "\bb"} << "a\nb";
        QTest::newRow("a frame ending in CR, the LF in the next") << QStringList{"line\r", "\nnext"} << "line\nnext";
        QTest::newRow("a frame ending in CR, then more of the line")
            << QStringList{"10%\r", "55%"} << "55%";
        QTest::newRow("colours") << QStringList{esc + "[1;32mok" + esc + "[0m\r\n$ "} << "ok\n$ ";
        QTest::newRow("escape sequence split after the bracket")
            << QStringList{"a" + esc + "[", "31mb"} << "a31mb";
        QTest::newRow("escape sequence split after the escape")
            << QStringList{"a" + esc, "[31mb\n"} << "ab\n";
        QTest::newRow("character set split after its intermediate")
            << QStringList{"ERROR" + esc + "[m" + esc + "(", "B: failed\n"} << "ERROR: failed\n";
        QTest::newRow("title split between frames stays visible")
            << QStringList{"x\n" + esc + "]0;ti\n", "tle\x07y\n"} << "x\n0;ti\ntle\x07y\n";
        QTest::newRow("escape revived by a backspace, then a later bell")
            << QStringList{"p" + esc + "x\b]q\n", "r\n", "s\x07t"} << cleanedWhole({"p" + esc + "x\b]q\n", "r\n", "s\x07t"});
        QTest::newRow("empty frames") << QStringList{"", "a", ""} << "a";
    }
    void outputEqualsCleaningTheWholeText()
    {
        QFETCH(QStringList, frames);
        QFETCH(QString, shown);
        QCOMPARE(incremental(frames), shown);
        QCOMPARE(incremental(frames), cleanedWhole(frames));
    }

    // A text cut into two frames at every place shows what the whole text
    // shows: a "\r\n" cut between its two units ends the line, a lone "\r"
    // returns to the line's start wherever the cut falls.
    void framesCutAnywhere_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("lines ending in CR LF") << "TWO-A abc\r\nTWO-B def\r\n" << "TWO-A abc\nTWO-B def\n";
        QTest::newRow("a progress line redrawn") << "10%\r55%\r100%\r\ndone" << "100%\ndone";
        QTest::newRow("CR before CR LF") << "abc\rxy\r\nz" << "xy\nz";
        QTest::newRow("backspace before CR LF") << "ab\bc\r\n$ " << "ac\n$ ";
        QTest::newRow("blank lines") << "\r\n\r\nx\r\n" << "\n\nx\n";
        // A terminal device's line ends after a program's "\r".
        QTest::newRow("lines ending in CR CR LF")
            << "Reading package lists... Done\r\r\nBuilding dependency tree\r\r\n$ "
            << "Reading package lists... Done\nBuilding dependency tree\n$ ";
        QTest::newRow("a progress line, then CR CR LF") << "0% [Working]\r\r100%\r\r\nok" << "100%\nok";
    }
    void framesCutAnywhere()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(ansi::sanitizeTerminalOutput(text), shown);
        for (qsizetype cut = 0; cut <= text.size(); ++cut) {
            const QStringList frames{text.left(cut), text.mid(cut)};
            QCOMPARE(incremental(frames), shown);
            // In three frames as well, the CR alone in the middle one.
            const qsizetype cr = text.indexOf(u'\r', cut);
            if (cr >= 0)
                QCOMPARE(incremental({text.left(cr), text.mid(cr, 1), text.mid(cr + 1)}), shown);
        }
    }

    // Random frames over the characters that matter to the cleaning.
    void outputEqualsCleaningTheWholeTextOnRandomFrames()
    {
        QRandomGenerator random(20261216);
        for (int round = 0; round < 400; ++round) {
            QStringList frames;
            const int count = 1 + int(random.bounded(12));
            for (int f = 0; f < count; ++f)
                frames << randomFrame(random, 14);
            const QString got = incremental(frames);
            const QString want = cleanedWhole(frames);
            if (got != want) {
                QStringList shown;
                for (const QString& f : frames)
                    shown << QString::fromLatin1(f.toUtf8().toPercentEncoding());
                QFAIL(qPrintable("frames " + shown.join(" | ")));
            }
        }
    }

    // Only what follows the last line feed is cleaned again.
    void onlyTheLastLineIsCleanedAgain()
    {
        TerminalOutput out;
        out.append(QStringLiteral("first\nsecond\nthi"));
        QCOMPARE(out.tailStart(), qsizetype(13));
        out.append(QStringLiteral("rd\n"));
        QCOMPARE(out.tailStart(), out.text().size());
    }

    void outputIsBounded()
    {
        TerminalOutput out(1000);
        for (int n = 0; n < 500; ++n)
            out.append(QStringLiteral("line %1\n").arg(n, 4, 10, QLatin1Char('0')));
        QVERIFY(out.text().size() <= 1000);
        QVERIFY(out.text().size() > 800);
        // Whole lines are dropped from the front; the newest stay.
        QVERIFY(out.text().startsWith(QStringLiteral("line ")));
        QVERIFY(out.text().endsWith(QStringLiteral("line 0499\n")));

        // One line longer than the bound keeps its end.
        TerminalOutput wide(100);
        wide.append(QString(250, u'x') + QStringLiteral("end"));
        QVERIFY(wide.text().size() <= 100);
        QVERIFY(wide.text().endsWith(QStringLiteral("xend")));
        wide.append(QStringLiteral("\rnew"));
        QCOMPARE(wide.text(), QStringLiteral("new"));
    }

    // A line longer than the bound keeps its newest part when the lines
    // after it arrive, in the same frame or later ones, whatever the frames.
    void aHugeLineKeepsItsEnd_data()
    {
        QTest::addColumn<int>("frame");
        QTest::newRow("one frame") << 400'000;
        QTest::newRow("4 KB frames") << 4096;
        QTest::newRow("odd frames") << 3001;
    }
    void aHugeLineKeepsItsEnd()
    {
        QFETCH(int, frame);
        QString line;
        for (int n = 0; line.size() < 301'030; ++n)
            line += QString::number(n) + u'.';
        line.truncate(301'030);
        const QString text = line + QStringLiteral("\r\nafter-huge\r\n$ ");
        TerminalOutput out;
        for (qsizetype at = 0; at < text.size(); at += frame)
            out.append(QStringView(text).mid(at, frame));
        QVERIFY(out.text().size() <= out.limit());
        QVERIFY2(out.text().size() > out.limit() / 2, qPrintable(QString::number(out.text().size())));
        QVERIFY(out.text().endsWith(line.right(1000) + QStringLiteral("\nafter-huge\n$ ")));
        QCOMPARE(out.dropped() + out.text().size(), qint64(line.size()) + 14);
    }

    // The view's segments hold the kept text after every frame, through
    // lines redrawn across frames, split escapes and dropped heads; each is
    // at most a segment long and ends at a line feed unless its line is
    // longer.
    void segmentsFollowTheOutput()
    {
        QRandomGenerator random(20261217);
        for (int round = 0; round < 60; ++round) {
            TerminalOutput out(40 + int(random.bounded(200)));
            TerminalSegments shown;
            QAbstractItemModelTester tester(&shown, QAbstractItemModelTester::FailureReportingMode::QtTest);
            shown.sync(out);
            QCOMPARE(shown.segments(), QStringList{QStringLiteral(" ")});
            QStringList frames;
            for (int f = 0; f < 80; ++f) {
                const QString frame = randomFrame(random, 30);
                frames << frame;
                out.append(frame);
                shown.sync(out);
                if (shown.text() != out.text()) {
                    QStringList sent;
                    for (const QString& each : std::as_const(frames))
                        sent << QString::fromLatin1(each.toUtf8().toPercentEncoding());
                    QFAIL(qPrintable("frames " + sent.join(" | ")));
                }
            }
        }
        TerminalOutput big(100'000);
        TerminalSegments shown;
        for (int n = 0; n < 20'000; ++n) {
            big.append(QStringLiteral("line %1 of the output\n").arg(n));
            if (n % 7 == 0)
                shown.sync(big);
        }
        big.append(QString(TerminalSegments::kSegmentLength + 5, u'x'));
        shown.sync(big);
        QCOMPARE(shown.text(), big.text());
        // The line longer than a segment is in two pieces; every segment
        // before it ends at a line feed.
        const QStringList& all = shown.segments();
        QCOMPARE(all.mid(all.size() - 2).join(QString()), QString(TerminalSegments::kSegmentLength + 5, u'x'));
        for (const QString& segment : all) {
            QVERIFY(segment.size() <= TerminalSegments::kSegmentLength);
            QVERIFY(segment.endsWith(u'\n') || segment.startsWith(u'x'));
        }
    }

    // Random frames that make lines longer than a segment (redrawn with
    // carriage returns, shortened with backspaces, cut by the bound): the
    // segments hold the kept text after every frame, none longer than a
    // segment, with the rows known and not.
    void segmentsFollowLongLines_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::newRow("rows not known") << 0.0;
        QTest::newRow("rows of 333 px") << 333.0;
    }
    void segmentsFollowLongLines()
    {
        QFETCH(qreal, width);
        QRandomGenerator random(20261219);
        for (int round = 0; round < 6; ++round) {
            TerminalOutput out(30'000 + int(random.bounded(40'000)));
            TerminalSegments shown;
            QAbstractItemModelTester tester(&shown, QAbstractItemModelTester::FailureReportingMode::QtTest);
            shown.setRowFont(TerminalPageModel::monoFont(12));
            shown.setRowWidth(width);
            for (int f = 0; f < 150; ++f) {
                QString frame;
                const int kind = int(random.bounded(10));
                if (kind < 6)
                    frame = QString(int(random.bounded(3000)), QChar(u'a' + int(random.bounded(26))));
                else
                    frame = randomFrame(random, 40);
                out.append(frame);
                shown.sync(out);
                QCOMPARE(shown.text(), out.text());
                for (const QString& segment : shown.segments())
                    QVERIFY(segment.size() <= TerminalSegments::kSegmentLength);
            }
        }
    }

    // A line longer than a segment is cut into pieces of at most a segment,
    // however it arrives (in one frame, in pieces, after other lines,
    // followed by more): with the view's rows known each piece ends where a
    // row of the line ends (its length whole rows of the monospace line), so
    // the view never breaks a row at a piece's edge; the lines around it
    // keep to segments of whole lines. The rows known later cut it again.
    void longLinesInPieces_data()
    {
        QTest::addColumn<int>("before");   // short lines before it
        QTest::addColumn<int>("pieces");   // frames it comes in
        QTest::addColumn<int>("length");
        QTest::addColumn<qreal>("width");  // of the view's rows (0: not known)
        const int k = int(TerminalSegments::kSegmentLength);
        for (const qreal width : {0.0, 601.0, 1212.0}) {
            const QByteArray at = " at " + QByteArray::number(width);
            QTest::newRow("alone, one frame" + at) << 0 << 1 << k + 10 << width;
            QTest::newRow("after lines, one frame" + at) << 40 << 1 << k + 10 << width;
            QTest::newRow("after lines, in 7 frames" + at) << 40 << 7 << 3 * k << width;
            QTest::newRow("after a segment's worth, in 100 frames" + at) << 400 << 100 << 2 * k + 3 << width;
            QTest::newRow("exactly a segment" + at) << 40 << 3 << k << width;
            QTest::newRow("a bound's worth, in 4 KB frames" + at) << 10 << 60 << 240'000 << width;
        }
    }
    void longLinesInPieces()
    {
        QFETCH(int, before);
        QFETCH(int, pieces);
        QFETCH(int, length);
        QFETCH(qreal, width);
        const QFont font = TerminalPageModel::monoFont(12);
        TerminalOutput out(1'000'000);
        TerminalSegments shown;
        QAbstractItemModelTester tester(&shown, QAbstractItemModelTester::FailureReportingMode::QtTest);
        shown.setRowFont(font);
        shown.setRowWidth(width);
        for (int n = 0; n < before; ++n)
            out.append(QStringLiteral("short line %1\r\n").arg(n));
        shown.sync(out);
        // "16.17.…" as a count written out: any cut would show.
        QString line;
        for (int n = 0; line.size() < length; ++n)
            line += QString::number(n) + u'.';
        line.truncate(length);
        const qsizetype piece = (line.size() + pieces - 1) / pieces;
        // While it grows, its pieces stay: each frame adds to the last.
        QSignalSpy removed(&shown, &QAbstractItemModel::rowsRemoved);
        for (qsizetype at = 0; at < line.size(); at += piece) {
            out.append(QStringView(line).mid(at, piece));
            shown.sync(out);
        }
        QCOMPARE(removed.count(), 0);
        out.append(QStringLiteral("\r\nafter 1\r\nafter 2\r\n"));
        shown.sync(out);
        QCOMPARE(shown.text(), out.text());

        // The characters a row of the line holds, as a text item lays it out.
        QTextLayout layout(line, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAnywhere);
        option.setUseDesignMetrics(true);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine first = layout.createLine();
        first.setLineWidth(width);
        layout.endLayout();
        int perRow = first.textLength();
        const auto check = [&] {
            QStringList ofTheLine;
            for (const QString& segment : shown.segments()) {
                QVERIFY(segment.size() <= TerminalSegments::kSegmentLength);
                if (segment.startsWith(QStringLiteral("short")) || segment.startsWith(QStringLiteral("after")))
                    QVERIFY(segment.endsWith(u'\n'));
                else
                    ofTheLine << segment;
            }
            const QString joined = ofTheLine.join(QString());
            QVERIFY(joined.startsWith(line + u'\n'));
            QVERIFY(QStringLiteral("after 1\nafter 2\n").endsWith(joined.mid(line.size() + 1)));
            if (width > 0) {
                for (qsizetype p = 0; p + 1 < ofTheLine.size(); ++p)
                    QVERIFY2(ofTheLine.at(p).size() % perRow == 0,
                             qPrintable(QStringLiteral("piece %1 of %2 units, rows of %3")
                                            .arg(p).arg(ofTheLine.at(p).size()).arg(perRow)));
            }
        };
        check();
        // Rows of another width: the pieces follow them.
        shown.setRowWidth(width > 0 ? width / 2 + 33 : 800);
        width = shown.rowWidth();
        layout.beginLayout();
        first = layout.createLine();
        first.setLineWidth(width);
        layout.endLayout();
        const int wider = perRow;
        perRow = first.textLength();
        QVERIFY(perRow != wider);
        QCOMPARE(shown.text(), out.text());
        check();
    }

    // One selection over all segments: a press in one and a drag into
    // another select everything between, each row shows its part, a copy
    // takes the joined text; a new press leaves no part of the old one
    // drawn; the selection keeps its place while the head is dropped.
    void selectionSpansSegments()
    {
        TerminalOutput out(30'000);
        TerminalSegments shown;
        QAbstractItemModelTester tester(&shown, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QStringList lines;
        for (int n = 0; n < 37; ++n)
            lines << QStringLiteral("line %1 ").arg(n, 2, 10, QLatin1Char('0')) + QString(600, QChar(u'a' + n % 26));
        out.append(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n$ "));
        shown.sync(out);
        QVERIFY(shown.rowCount() >= 3);
        const auto part = [&](int row) {
            const QModelIndex at = shown.index(row);
            return qMakePair(shown.data(at, TerminalSegments::SelectionStartRole).toInt(),
                             shown.data(at, TerminalSegments::SelectionEndRole).toInt());
        };
        QVERIFY(!shown.hasSelection());
        QCOMPARE(part(0), qMakePair(-1, -1));

        // From the start of line 00 to the end of line 36, over every row.
        const int last = shown.rowCount() - 1;
        shown.press(0, 0);
        QVERIFY(!shown.hasSelection());
        shown.drag(last, int(shown.shown(last).indexOf(QStringLiteral("$ "))) - 1);
        QVERIFY(shown.hasSelection());
        QCOMPARE(shown.selectedText(), lines.join(u'\n'));
        for (int row = 0; row < last; ++row)
            QCOMPARE(part(row), qMakePair(0, int(shown.shown(row).size())));
        shown.copySelection();
        QCOMPARE(QGuiApplication::clipboard()->text(), lines.join(u'\n'));

        // Dragged back up into the first row: the others show nothing.
        QSignalSpy changed(&shown, &QAbstractItemModel::dataChanged);
        shown.drag(0, 10);
        QCOMPARE(shown.selectedText(), lines.first().left(10));
        for (int row = 1; row <= last; ++row)
            QCOMPARE(part(row), qMakePair(-1, -1));
        QCOMPARE(changed.count(), last + 1);

        // A second selection, backwards, from the last row into the second.
        shown.press(last, 5);
        for (int row = 0; row <= last; ++row)
            QCOMPARE(part(row), qMakePair(-1, -1));
        shown.drag(1, 3);
        qsizetype from = shown.segments().at(0).size() + 3;
        qsizetype to = 5;
        for (int row = 0; row < last; ++row)
            to += shown.segments().at(row).size();
        const QString selected = shown.text().mid(from, to - from);
        QCOMPARE(shown.selectedText(), selected);
        QCOMPARE(part(0), qMakePair(-1, -1));
        QCOMPARE(part(1), qMakePair(3, int(shown.shown(1).size())));
        QCOMPARE(part(last), qMakePair(0, 5));

        // Output that drops part of the head keeps what is still there selected.
        for (int n = 0; n < 600; ++n)
            out.append(QStringLiteral("more output %1\r\n").arg(n));
        shown.sync(out);
        QVERIFY(out.dropped() > 0);
        QCOMPARE(shown.selectedText(), selected);
        shown.clearSelection();
        QVERIFY(!shown.hasSelection());
        QCOMPARE(shown.selectedText(), QString());
    }

    // Each frame changes the segments it reaches, not the kept text: a new
    // line changes the last segment or adds one, a drop removes the first
    // segments and cuts the next.
    void segmentsChangeOnlyWhatChanged()
    {
        TerminalOutput out(100'000);
        TerminalSegments shown;
        QAbstractItemModelTester tester(&shown, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy reset(&shown, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&shown, &QAbstractItemModel::dataChanged);
        QSignalSpy removed(&shown, &QAbstractItemModel::rowsRemoved);
        // Each change: its row from the end (1 the last), or 0 for the first row.
        QList<int> fromEnd;
        QObject::connect(&shown, &QAbstractItemModel::dataChanged, [&](const QModelIndex& first, const QModelIndex& last) {
            QCOMPARE(last.row(), first.row());
            fromEnd << (first.row() == 0 ? 0 : shown.rowCount() - first.row());
        });
        out.append(QStringLiteral("$ "));
        shown.sync(out);
        QCOMPARE(reset.count(), 1);
        int mostChanged = 0;
        for (int n = 0; n < 20'000; ++n) {
            out.append(QStringLiteral("line %1\n").arg(n, 5, 10, QLatin1Char('0')));
            changed.clear();
            fromEnd.clear();
            shown.sync(out);
            mostChanged = std::max(mostChanged, int(changed.count()));
            for (const int row : std::as_const(fromEnd))
                QVERIFY2(row <= 2, qPrintable(QString::number(row)));
            QCOMPARE(reset.count(), 1);
        }
        QCOMPARE(shown.text(), out.text());
        QVERIFY(out.dropped() > 0);
        QVERIFY(removed.count() > 0);
        QCOMPARE(reset.count(), 1);
        QVERIFY(mostChanged <= 2);

        // A progress line redrawn in place changes the last segment only.
        out.append(QStringLiteral("10%"));
        shown.sync(out);
        changed.clear();
        out.append(QStringLiteral("\r55%"));
        shown.sync(out);
        QCOMPARE(shown.text(), out.text());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), shown.rowCount() - 1);
        QCOMPARE(reset.count(), 1);
    }

    // The segments' items, one under the other, show the output's lines and
    // no others, wherever a line ending falls against a segment's end: the
    // line feed as its last unit or as the first after it, a "\r\n" whose
    // "\r" ends a frame (the line ends there), a frame that starts with
    // the line feed, a redrawn line at the cut; in a short history and in a
    // long one that drops its head.
    void segmentsShowTheLinesOfTheOutput_data()
    {
        QTest::addColumn<int>("offset");     // where the first line ending falls against the cut
        QTest::addColumn<QString>("frames"); // how the data is cut into frames
        QTest::addColumn<int>("lines");
        for (int offset : {-2, -1, 0, 1, 2}) {
            for (const char* frames : {"lines", "cr|lf", "lf first", "redrawn"}) {
                const QByteArray name = QByteArray(frames) + " at " + QByteArray::number(offset);
                QTest::newRow(name.constData()) << offset << QString(frames) << 120;
            }
        }
        QTest::newRow("a long history") << 0 << QString("lines") << 5000;
    }
    void segmentsShowTheLinesOfTheOutput()
    {
        QFETCH(int, offset);
        QFETCH(QString, frames);
        QFETCH(int, lines);
        // Echoed lines of one length, but one sized so that its line feed
        // (after cleaning) is unit kSegmentLength + offset of the text.
        const qsizetype cut = TerminalSegments::kSegmentLength;
        const qsizetype width = 218;
        const qsizetype lineFeed = cut - 1 + offset;
        const int before = int((lineFeed - 16) / (width + 1));
        const qsizetype sized = lineFeed - before * (width + 1);
        TerminalOutput out;
        TerminalSegments shown;
        QAbstractItemModelTester tester(&shown, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto line = [&](int n) {
            const QString head = QStringLiteral("$ L%1 ").arg(n, 5, 10, QLatin1Char('0'));
            return head + QString((n == before ? sized : width) - head.size(), u'x');
        };
        const auto check = [&](int upTo) {
            shown.sync(out);
            if (out.text().isEmpty())
                return;   // one segment " " keeps the view's line
            QStringList seen;
            for (int row = 0; row < shown.rowCount(); ++row)
                seen += shown.data(shown.index(row), TerminalSegments::SegmentRole).toString().split(u'\n');
            const QStringList expected = out.text().split(u'\n');
            if (seen != expected) {
                int first = 0;
                while (first < seen.size() && first < expected.size() && seen[first] == expected[first])
                    ++first;
                QFAIL(qPrintable(QStringLiteral("after line %1: line %2 shows \"%3\", the output has \"%4\"")
                                     .arg(upTo).arg(first)
                                     .arg(seen.value(first).left(24), expected.value(first).left(24))));
            }
            QCOMPARE(shown.text(), out.text());
        };
        for (int n = 0; n < before + lines; ++n) {
            const QString text = line(n);
            if (frames == "lines") {
                out.append(text + QStringLiteral("\r\n"));
            } else if (frames == "cr|lf") {
                out.append(text + QStringLiteral("\r"));
                check(n);
                out.append(QStringLiteral("\n"));
            } else if (frames == "lf first") {
                out.append(text);
                check(n);
                out.append(QStringLiteral("\r\n"));
            } else {
                out.append(text.left(text.size() / 2) + QStringLiteral("\r"));
                check(n);
                out.append(text + QStringLiteral("\r\n"));
            }
            if (lines < 1000 || n % 97 == 0 || n + 1 == before + lines)
                check(n);
        }
        QVERIFY(shown.rowCount() >= 3);
        if (lines >= 1000)
            QVERIFY(out.dropped() > 0);
    }

    // A segment's text item shows what setting its whole text would show,
    // through the last segment of a stream (lines added, the tail redrawn,
    // the segment emptied when a new one starts), a surrogate pair at the
    // edge of a change and breaks the document keeps at another length; a
    // change at the end edits from the first unit that differs, and the
    // document keeps no undo steps.
    void segmentTextShowsItsSegment()
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nTextEdit { textFormat: TextEdit.PlainText }", QUrl());
        std::unique_ptr<QObject> item(component.create());
        QVERIFY2(item, qPrintable(component.errorString()));
        auto* document = item->property("textDocument").value<QQuickTextDocument*>();
        QVERIFY(document);
        QTextDocument* shown = document->textDocument();
        TerminalSegmentText view;
        view.setDocument(document);
        QList<int> changedFrom;
        connect(shown, &QTextDocument::contentsChange, this, [&](int from, int, int) { changedFrom << from; });
        // Every row of it the line height, through every edit.
        view.setLineHeight(19);
        const auto check = [&](const QString& text) {
            changedFrom.clear();
            view.setText(text);
            QTextDocument whole;
            whole.setPlainText(text);
            QCOMPARE(shown->toPlainText(), whole.toPlainText());
            QVERIFY(!shown->isUndoAvailable());
            for (QTextBlock block = shown->begin(); block.isValid(); block = block.next()) {
                QCOMPARE(block.blockFormat().lineHeightType(), int(QTextBlockFormat::FixedHeight));
                QCOMPARE(block.blockFormat().lineHeight(), 19.0);
            }
        };

        QRandomGenerator random(20261218);
        TerminalOutput out(3000);
        TerminalSegments segments;
        for (int f = 0; f < 400; ++f) {
            const QString frame = randomFrame(random, 60);
            out.append(frame);
            segments.sync(out);
            const QString before = view.text();
            check(segments.segments().last());
            const QString& now = view.text();
            qsizetype common = 0;
            while (common < before.size() && common < now.size() && before.at(common) == now.at(common))
                ++common;
            if (!changedFrom.isEmpty() && !before.contains(u'\r'))
                QCOMPARE(changedFrom.first(), int(common));
        }

        check(QStringLiteral("line one\nline two"));
        check(QStringLiteral("line one\nline two, longer\n"));
        QCOMPARE(changedFrom.first(), 17);
        check(QStringLiteral("x😀"));
        check(QStringLiteral("x😁"));   // the same high surrogate, another low one
        check(QStringLiteral("a\r\nb\u2029c"));
        check(QStringLiteral("a\r\nb\u2029c\nd"));
        check(QStringLiteral("after\nthe breaks"));
        check(QString());
        check(QStringLiteral(" "));
    }

    // --- terminal page -------------------------------------------------------------

    void terminalSize_data()
    {
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280 by 820") << QSizeF(1280, 820) << QSize(160, 27);
        QTest::newRow("small: raised") << QSizeF(200, 300) << QSize(40, 10);
        QTest::newRow("large: lowered") << QSizeF(2400, 1600) << QSize(240, 53);
        QTest::newRow("huge") << QSizeF(5000, 4000) << QSize(240, 80);
        QTest::newRow("no window yet") << QSizeF() << QSize(40, 10);
        QTest::newRow("fractions round down") << QSizeF(1287.9, 629.9) << QSize(160, 20);
    }
    void terminalSize()
    {
        QFETCH(QSizeF, window);
        QFETCH(QSize, size);
        QCOMPARE(terminal::sizeFor(window), size);
    }

    void contextLineAndSessions()
    {
        QCOMPARE(terminal::contextLine(QJsonObject{{"os", "Linux"}, {"shell", "bash"}, {"workspace_dir", "/w"}}),
                 QStringLiteral("Linux · bash · /w"));
        QCOMPARE(terminal::contextLine(QJsonObject{{"os", QJsonValue()}, {"shell", 5}, {"workspace_dir", ""}}),
                 QStringLiteral("5"));
        QCOMPARE(terminal::contextLine({}), QString());

        const QString first = terminal::sessionIdFor(QStringLiteral("ag_a"));
        QVERIFY(first.startsWith(QStringLiteral("win-")));
        QVERIFY(first.mid(4).toLongLong() > 1'700'000'000'000);
        QTest::qWait(3);
        QCOMPARE(terminal::sessionIdFor(QStringLiteral("ag_a")), first);
        QVERIFY(terminal::sessionIdFor(QStringLiteral("ag_b")) != first);
    }

    void terminalFrames_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("exited");
        const auto f = [](const QJsonObject& o) { return frameText(o); };
        QTest::newRow("output and history append alike")
            << QStringList{f({{"type", "output"}, {"data", "a\n"}}), f({{"type", "history"}, {"data", "b"}})}
            << "a\nb" << "connecting" << "" << false;
        QTest::newRow("data in text form; missing or null appends nothing")
            << QStringList{f({{"type", "output"}, {"data", 42}}), f({{"type", "output"}}),
                           f({{"type", "output"}, {"data", QJsonValue()}})}
            << "42" << "connecting" << "" << false;
        QTest::newRow("session") << QStringList{f({{"type", "session"}})} << "" << "connected" << "" << false;
        QTest::newRow("exit, then a session enables input again")
            << QStringList{f({{"type", "exit"}}), f({{"type", "session"}})} << "" << "connected" << "" << true;
        QTest::newRow("error with a message")
            << QStringList{f({{"type", "error"}, {"message", "终端会话异常。"}})} << "" << "error" << "终端会话异常。" << false;
        QTest::newRow("error without a message")
            << QStringList{f({{"type", "error"}})} << "" << "error" << "终端不可用" << false;
        QTest::newRow("error carrying a token is not shown")
            << QStringList{f({{"type", "error"}, {"message", "failed: ws://x/?token=abc"}})} << "" << "error"
            << "终端不可用" << false;
        QTest::newRow("error carrying a bearer header is not shown")
            << QStringList{f({{"type", "error"}, {"message", "Authorization: Bearer abc"}})} << "" << "error"
            << "终端不可用" << false;
        QTest::newRow("error of an overlong text is not shown")
            << QStringList{f({{"type", "error"}, {"message", QString(501, u'x')}})} << "" << "error" << "终端不可用"
            << false;
        QTest::newRow("ignored: not JSON, not an object, unknown or missing type")
            << QStringList{"not json", "[1,2]", "\"output\"", f({{"type", "resize"}, {"data", "x"}}),
                           f({{"data", "x"}}), f({{"type", 3}, {"data", "x"}})}
            << "" << "connecting" << "" << false;
    }
    void terminalFrames()
    {
        QFETCH(QStringList, messages);
        QFETCH(QString, output);
        QFETCH(QString, status);
        QFETCH(QString, error);
        QFETCH(bool, exited);
        TerminalPageModel page;
        page.viewReady();   // shown, but without an agent nothing connects
        for (const QString& m : messages)
            page.handleText(m);
        QCOMPARE(page.output(), output);
        QCOMPARE(page.status(), status);
        QCOMPARE(page.errorMessage(), error);
        QCOMPARE(page.exited(), exited);
        QCOMPARE(page.inputEnabled(), status == QLatin1String("connected"));
        QCOMPARE(page.footerText().startsWith(QStringLiteral("会话已结束")), exited);
    }

    // --- browser page ---------------------------------------------------------------

    void browserFrames_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<QString>("address");
        const auto f = [](const QJsonObject& o) { return frameText(o); };
        const QString start = QStringLiteral("https://example.com/");
        QTest::newRow("status as it arrives") << QStringList{f({{"type", "status"}, {"status", "页面加载中"}})}
                                              << "页面加载中" << "" << QStringList{} << start;
        QTest::newRow("status without status") << QStringList{f({{"type", "status"}})} << "" << ""
                                               << QStringList{} << start;
        QTest::newRow("tabs: objects only, title else url")
            << QStringList{f({{"type", "tabs"},
                              {"tabs", QJsonArray{3, QJsonObject{{"id", "t1"}, {"title", "A"}, {"url", "u1"}},
                                                  QJsonObject{{"title", QJsonValue()}, {"url", "u2"}, {"active", true}}}}})}
            << "idle" << "" << QStringList{"A", "*u2"} << start;
        QTest::newRow("tabs without tabs empties the strip")
            << QStringList{f({{"type", "tabs"}, {"tabs", QJsonArray{QJsonObject{{"title", "A"}}}}}), f({{"type", "tabs"}})}
            << "idle" << "" << QStringList{} << start;
        QTest::newRow("session update replaces the address; none or null leaves it")
            << QStringList{f({{"type", "session_update"}, {"current_url", "https://b.test/"}}),
                           f({{"type", "session_update"}}), f({{"type", "session_update"}, {"current_url", QJsonValue()}})}
            << "idle" << "" << QStringList{} << "https://b.test/";
        QTest::newRow("error keeps the status")
            << QStringList{f({{"type", "status"}, {"status", "connecting"}}), f({{"type", "error"}, {"message", "页面打不开"}})}
            << "connecting" << "页面打不开" << QStringList{} << start;
        QTest::newRow("error without a message") << QStringList{f({{"type", "error"}})} << "idle" << "浏览器不可用"
                                                 << QStringList{} << start;
        QTest::newRow("error carrying a token is not shown")
            << QStringList{f({{"type", "error"}, {"message", "goto https://x/?token=abc failed"}})} << "idle"
            << "浏览器不可用" << QStringList{} << start;
        QTest::newRow("ignored: not JSON, not an object, unknown or missing type")
            << QStringList{"{", "[]", f({{"type", "mousedown"}, {"status", "x"}}), f({{"status", "x"}})} << "idle" << ""
            << QStringList{} << start;
    }
    void browserFrames()
    {
        QFETCH(QStringList, messages);
        QFETCH(QString, status);
        QFETCH(QString, error);
        QFETCH(QStringList, tabs);
        QFETCH(QString, address);
        BrowserPageModel page;
        page.viewReady();
        for (const QString& m : messages)
            page.handleText(m);
        QCOMPARE(page.status(), status);
        QCOMPARE(page.errorMessage(), error);
        QStringList labels;
        for (const QVariant& tab : page.tabs()) {
            const QVariantMap t = tab.toMap();
            labels << (t.value("active").toBool() ? "*" : "") + t.value("label").toString();
        }
        QCOMPARE(labels, tabs);
        QCOMPARE(page.address(), address);
    }

    void browserPictures()
    {
        BrowserPageModel page;
        BrowserPageModel::Limits limits;
        limits.frameChars = 65536;
        limits.imageAllocationMb = 1;
        page.setLimits(limits);
        page.viewReady();

        const QByteArray small = png(QSize(64, 40));
        page.handleText(frameOf(small));
        QCOMPARE(page.pictures(), 1);
        QCOMPARE(page.picture().size(), QSize(64, 40));

        // Dropped, the last good picture stays: empty data, not Base64, not an
        // image, Base64 text beyond the limit, an image beyond the allocation limit.
        page.handleText(frameText({{"type", "frame"}, {"data", ""}}));
        page.handleText(frameText({{"type", "frame"}, {"data", "@@not base64@@"}}));
        page.handleText(frameText({{"type", "frame"}, {"data", "5a+G5paH"}}));
        QImage noisy(QSize(200, 200), QImage::Format_RGB32);
        for (int y = 0; y < noisy.height(); ++y)
            for (int x = 0; x < noisy.width(); ++x)
                noisy.setPixel(x, y, QRandomGenerator::global()->generate());
        const QByteArray noisyPng = testsupport::pngBytes(noisy);
        QVERIFY(noisyPng.toBase64().size() > limits.frameChars);
        page.handleText(frameOf(noisyPng));
        const QByteArray large = png(QSize(1280, 800));   // 4 MB once decoded
        QVERIFY(large.toBase64().size() <= limits.frameChars);
        page.handleText(frameOf(large));
        QCOMPARE(page.pictures(), 1);
        QCOMPARE(page.picture().size(), QSize(64, 40));

        limits.imageAllocationMb = 64;
        page.setLimits(limits);
        page.handleText(frameOf(large));
        QCOMPARE(page.pictures(), 2);
        QCOMPARE(page.picture().size(), QSize(1280, 800));
    }
};

QTEST_MAIN(TestWorkbenchStreams)
#include "tst_workbench_streams.moc"
