// The small display and input helpers: reasoning label, secret hint,
// terminal output cleaning, remote-browser key/scroll frames and mapping.
#include "core/ansi.h"
#include "core/browser_input.h"
#include "core/browser_keys.h"
#include "core/model_display.h"
#include "core/reasoning.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QtTest>

#include <limits>

using browser_keys::KeyPhase;

// Qt Test pairs a slot named x_data with the slot x: the first fills a table, and the second runs
// once for each row and reads the columns by name through QFETCH, so a column name and its
// variable must match. A value streamed into a row must have the column's exact type. A bare
// literal becomes a QString, which is why byte arrays are wrapped and key codes are cast to int.
class TestInputHelpers : public QObject {
    Q_OBJECT
private slots:
    // The mode picks the first part of the label and the effort adds a suffix. Only the exact
    // lower-case words count: a null or unknown mode reads as automatic, and an unknown effort
    // adds nothing. With "disabled" the effort is dropped even when it is a known one.
    void thinkingLabel_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("effort");
        QTest::addColumn<QString>("label");
        QTest::newRow("enabled high") << "enabled" << "high" << "思考开·高";
        QTest::newRow("enabled none") << "enabled" << QString() << "思考开";
        QTest::newRow("disabled high") << "disabled" << "high" << "思考关";
        QTest::newRow("disabled low") << "disabled" << "low" << "思考关";
        QTest::newRow("auto empty") << "auto" << "" << "思考自动";
        QTest::newRow("auto medium") << "auto" << "medium" << "思考自动·中";
        QTest::newRow("auto unknown effort") << "auto" << "max" << "思考自动";
        QTest::newRow("auto effort case differs") << "auto" << "High" << "思考自动";
        QTest::newRow("no mode low") << QString() << "low" << "思考自动·低";
        // "Enabled" is not "enabled", so the mode falls to automatic, while "high" is still
        // recognised and adds its suffix. The two arguments are judged separately.
        QTest::newRow("mode case differs") << "Enabled" << "high" << "思考自动·高";
    }
    void thinkingLabel()
    {
        QFETCH(QString, mode);
        QFETCH(QString, effort);
        QFETCH(QString, label);
        QCOMPARE(reasoning::thinkingLabel(mode, effort), label);
    }

    // Null, an absent value and a string of nothing but blanks count as not configured. Any other
    // type counts as configured, even values that look empty, such as 0, false or an empty array.
    void secretHint_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("configured");
        QTest::newRow("key") << QJsonValue("sk-123") << true;
        QTest::newRow("blanks") << QJsonValue(" \t\u3000") << false;
        // U+FEFF is not white space to QChar::isSpace, so QString::trimmed alone would leave it
        // and the value would count as configured.
        QTest::newRow("byte order mark only") << QJsonValue(QStringLiteral("\uFEFF ")) << false;
        QTest::newRow("empty") << QJsonValue("") << false;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << false;
        // Undefined is what QJsonObject gives for a key it does not hold, so this row stands for a
        // missing field, as opposed to an explicit null.
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("number 0") << QJsonValue(0) << true;
        QTest::newRow("false") << QJsonValue(false) << true;
        QTest::newRow("empty array") << QJsonValue(QJsonArray()) << true;
        QTest::newRow("object") << QJsonValue(QJsonObject{{"a", 1}}) << true;
    }
    void secretHint()
    {
        QFETCH(QJsonValue, value);
        QFETCH(bool, configured);
        // The result is compared whole with one of two fixed texts, so a hint that carried any
        // part of the value, such as a prefix of the key, would fail.
        QCOMPARE(model_display::secretHint(value),
                 configured ? QStringLiteral("已配置（已隐藏）") : QStringLiteral("未配置"));
    }

    // The rows fix three kinds of cleaning: escape sequences vanish, a carriage return drops what
    // stood before it on its line, and a backspace removes the character before it. The later rows
    // combine them at the edges, such as line ends and empty lines.
    void sanitizeTerminalOutput_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("shown");
        // The escape character is joined on as a string of its own because a hex escape in a C++
        // literal swallows any hex digits after it: "\x1BDline" would take the D into the number.
        const QString esc(QChar(0x1B));
        QTest::newRow("plain") << "ls\nfile" << "ls\nfile";
        QTest::newRow("colour") << esc + "[31mred" + esc + "[0m word" << "red word";
        QTest::newRow("csi with params and private mode") << esc + "[?25l" + esc + "[1;32Hx" << "x";
        // The blank is an intermediate byte and "q" is the final one, so the sequence is "[2 q"
        // and the text begins at "ok".
        QTest::newRow("csi with intermediate") << esc + "[2 qok" << "ok";
        QTest::newRow("title ended by bell") << esc + "]0;my title\x07$ " << "$ ";
        // A title may hold a line break, so the sequence has to be removed before the text is
        // treated line by line.
        QTest::newRow("title across lines") << esc + "]0;line1\nline2\x07prompt" << "prompt";
        QTest::newRow("osc ended by ST") << esc + "]8;;http://x" + esc + "\\link" << "link";
        // The match must stop at the first bell. A greedy one would run from the first ESC "]" to
        // the last bell and take "keep" with it.
        QTest::newRow("osc shortest match") << esc + "]0;a\x07keep" + esc + "]0;b\x07" << "keep";
        QTest::newRow("two-character escapes") << esc + "Dline" + esc + "M" << "line";
        // Every escape goes whole, whatever its kind.
        QTest::newRow("tput sgr0: the character set after the reset")
            << "ERROR" + esc + "[m" + esc + "(B: build failed" << "ERROR: build failed";
        // A character set escape is ESC, an intermediate "(" or ")" and one final character. The
        // letters between stay as plain "lqk" and are not turned into line-drawing glyphs.
        QTest::newRow("character sets, line drawing") << esc + ")0" + esc + "(0lqk" + esc + "(B|" << "lqk|";
        QTest::newRow("keypad modes") << esc + "=keypad" + esc + ">" << "keypad";
        QTest::newRow("save and restore the cursor, full reset") << esc + "7a" + esc + "8" + esc + "c" << "a";
        QTest::newRow("line attributes") << esc + "#8grid" << "grid";
        // The characters ">", ":" and "=" belong to the parameters too. A pattern that allowed
        // only digits, ";" and "?" would leave pieces of these three sequences in the text.
        QTest::newRow("csi with other parameter characters")
            << esc + "[>4;2m" + esc + "[38:5:196mx" + esc + "[=5u" << "x";
        QTest::newRow("device control string") << esc + "Ptmux;data" + esc + "\\after" << "after";
        QTest::newRow("application command") << esc + "_cmd" + esc + "\\z" << "z";
        // A tab cannot finish an escape, so nothing matches here and both characters come through
        // unchanged.
        QTest::newRow("escape before a control character stays") << esc + "\ta" << esc + "\ta";
        // Without its end an OSC is not one: only its ESC "]" goes, as a two-character escape.
        QTest::newRow("unterminated osc") << esc + "]0;no end" << "0;no end";
        // Each carriage return restarts the line: "10%" goes at the first, "50%" at the second,
        // and "100%" is left. The next line is not touched.
        QTest::newRow("progress rewritten") << "10%\r50%\r100%\ndone" << "100%\ndone";
        // A carriage return right before a line feed is part of the line end. If it were treated
        // as a restart, "line" would be wiped and only the line feed would remain.
        QTest::newRow("crlf is not emptied") << "line\r\nnext\r\n" << "line\nnext\n";
        // What a terminal device writes for "\r\n": the line keeps its text.
        QTest::newRow("cr cr lf keeps the line")
            << "Reading package lists... Done\r\r\nBuilding dependency tree... Done\r\r\n"
            << "Reading package lists... Done\nBuilding dependency tree... Done\n";
        QTest::newRow("many crs before lf") << "a\r\r\r\r\nb" << "a\nb";
        // Both rules meet in one line: the two returns before the line feed are part of the line
        // end, while the earlier one still drops "10%".
        QTest::newRow("progress redrawn, then cr cr lf") << "10%\r100%\r\r\n" << "100%\n";
        // With no line feed after it, the return is a restart with nothing written afterwards, so
        // the line ends up empty.
        QTest::newRow("bare cr at end empties") << "gone\r" << "";
        QTest::newRow("backspaces") << "abc\b\bd" << "ad";
        QTest::newRow("leading backspace") << "\bab" << "ab";
        // The first backspace takes "a". The other two find nothing to remove and are dropped
        // themselves, so they neither stay in the text nor affect "b".
        QTest::newRow("more backspaces than text") << "a\b\b\bb" << "b";
        // The line feed is a barrier: the backspace at the start of the second line must not join
        // it to "ab".
        QTest::newRow("backspace stays within its line") << "ab\n\bc" << "ab\nc";
        // The return drops "xyz", then the backspace takes "b" out of "ab", which leaves "a"
        // followed by "c".
        QTest::newRow("cr then backspace") << "xyz\rab\bc" << "ac";
    }
    void sanitizeTerminalOutput()
    {
        QFETCH(QString, input);
        QFETCH(QString, shown);
        QCOMPARE(ansi::sanitizeTerminalOutput(input), shown);
    }

    // stripAnsi removes the escapes and nothing more. Carriage returns, backspaces and line feeds
    // pass through, so the rewriting of lines belongs to sanitizeTerminalOutput alone.
    void stripAnsiKeepsControlCharacters()
    {
        QCOMPARE(ansi::stripAnsi(QStringLiteral("\x1B[1ma\rb\bc\n")), QStringLiteral("a\rb\bc\n"));
    }

    // Two kinds of frame exist: Enter gives a "keydown" frame, and printable text gives a "type"
    // frame that carries the text. A release gives none, and neither does text typed with Control
    // or Alt. Key repeats count like presses.
    void keyFrame_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("alt");
        QTest::addColumn<bool>("control");
        QTest::addColumn<QByteArray>("frame");  // empty: none
        const QByteArray enter("{\"type\":\"keydown\",\"key\":\"Enter\"}");
        const int down = int(KeyPhase::Down), repeat = int(KeyPhase::Repeat), up = int(KeyPhase::Up);
        QTest::newRow("enter") << down << int(Qt::Key_Return) << "\r" << false << false << enter;
        QTest::newRow("keypad enter") << down << int(Qt::Key_Enter) << "\r" << false << false << enter;
        // Enter is recognised by its key code, so it gets its frame whatever the text or modifiers
        // are. The refusal of Control and Alt below applies to text only.
        QTest::newRow("control enter") << down << int(Qt::Key_Return) << "" << false << true << enter;
        QTest::newRow("alt enter") << down << int(Qt::Key_Return) << "" << true << false << enter;
        QTest::newRow("enter repeat") << repeat << int(Qt::Key_Return) << "\r" << false << false << enter;
        QTest::newRow("enter up") << up << int(Qt::Key_Return) << "\r" << false << false << QByteArray();
        QTest::newRow("letter") << down << int(Qt::Key_A) << "a" << false << false
                                << QByteArray("{\"type\":\"type\",\"text\":\"a\"}");
        QTest::newRow("shift letter") << down << int(Qt::Key_A) << "A" << false << false
                                      << QByteArray("{\"type\":\"type\",\"text\":\"A\"}");
        QTest::newRow("letter repeat") << repeat << int(Qt::Key_B) << "b" << false << false
                                       << QByteArray("{\"type\":\"type\",\"text\":\"b\"}");
        QTest::newRow("chinese text") << down << 0 << "你好" << false << false
                                      << QByteArray("{\"type\":\"type\",\"text\":\"你好\"}");
        QTest::newRow("space") << down << int(Qt::Key_Space) << " " << false << false
                               << QByteArray("{\"type\":\"type\",\"text\":\" \"}");
        QTest::newRow("quote escaped") << down << int(Qt::Key_QuoteDbl) << "\"" << false << false
                                       << QByteArray("{\"type\":\"type\",\"text\":\"\\\"\"}");
        QTest::newRow("letter up") << up << int(Qt::Key_A) << "a" << false << false << QByteArray();
        QTest::newRow("control c") << down << int(Qt::Key_C) << "\x03" << false << true << QByteArray();
        // The text is printable here, unlike the "\x03" in the row above, so only the control flag
        // can refuse it. Both rows are needed to cover both reasons.
        QTest::newRow("control with printable text") << down << int(Qt::Key_C) << "c" << false << true
                                                     << QByteArray();
        QTest::newRow("alt letter") << down << int(Qt::Key_X) << "x" << true << false << QByteArray();
        QTest::newRow("tab") << down << int(Qt::Key_Tab) << "\t" << false << false << QByteArray();
        QTest::newRow("escape") << down << int(Qt::Key_Escape) << "\x1B" << false << false << QByteArray();
        QTest::newRow("arrow") << down << int(Qt::Key_Left) << "" << false << false << QByteArray();
        QTest::newRow("backspace") << down << int(Qt::Key_Backspace) << "\b" << false << false << QByteArray();
        // 0x7F lies above the blank, so a test for characters below 0x20 would let it through as
        // text. It must be refused like the tab, escape and backspace.
        QTest::newRow("delete char") << down << int(Qt::Key_Delete) << "\x7F" << false << false << QByteArray();
    }
    void keyFrame()
    {
        QFETCH(int, phase);
        QFETCH(int, key);
        QFETCH(QString, text);
        QFETCH(bool, alt);
        QFETCH(bool, control);
        QFETCH(QByteArray, frame);
        const auto got = browser_keys::browserKeyFrame(KeyPhase(phase), key, text, alt, control);
        // An empty frame column stands for no frame. This line settles whether there is a result,
        // and the exact bytes, including the key order, are compared only when there is one.
        QCOMPARE(got.has_value(), !frame.isEmpty());
        if (got)
            QCOMPARE(got->toJson(), frame);
    }

    // The overload for Qt events takes the phase from the event type and the auto-repeat flag, and
    // the modifiers from the event. These cases check that translation, since the table above
    // passes the values by hand.
    void keyFrameFromQtEvents()
    {
        const QKeyEvent shiftA(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier, QStringLiteral("A"));
        QCOMPARE(browser_keys::browserKeyFrame(shiftA)->toJson(), QByteArray("{\"type\":\"type\",\"text\":\"A\"}"));
        const QKeyEvent ctrlC(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
        QVERIFY(!browser_keys::browserKeyFrame(ctrlC));
        // The event has no text at all, so the Enter frame can only come from the key code.
        const QKeyEvent ctrlEnter(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(browser_keys::browserKeyFrame(ctrlEnter)->toJson(),
                 QByteArray("{\"type\":\"keydown\",\"key\":\"Enter\"}"));
        const QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QVERIFY(!browser_keys::browserKeyFrame(release));
        // The last argument marks the event as an auto-repeat. Qt still reports it as a KeyPress,
        // and it must yield a frame.
        const QKeyEvent repeat(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), true);
        QVERIFY(browser_keys::browserKeyFrame(repeat));
    }

    void scrollFrame_data()
    {
        QTest::addColumn<QPointF>("delta");
        QTest::addColumn<QPointF>("position");
        QTest::addColumn<QByteArray>("frame");
        QTest::newRow("whole") << QPointF(0, 120) << QPointF(640, 400)
                               << QByteArray("{\"type\":\"scroll\",\"x\":640,\"y\":400,\"deltaX\":0,\"deltaY\":120}");
        // The position is rounded to whole numbers and the delta is passed on as it is: x 10.5
        // becomes 11 and y 0.4 becomes 0, while -2.5 and 33.75 stay.
        QTest::newRow("halves away from zero, delta unrounded")
            << QPointF(-2.5, 33.75) << QPointF(10.5, 0.4)
            << QByteArray("{\"type\":\"scroll\",\"x\":11,\"y\":0,\"deltaX\":-2.5,\"deltaY\":33.75}");
        // Rounding may reach the full page size: 1279.5 gives 1280 and 799.5 gives 800.
        QTest::newRow("page edge") << QPointF(1, -1) << QPointF(1279.5, 799.5)
                                   << QByteArray("{\"type\":\"scroll\",\"x\":1280,\"y\":800,\"deltaX\":1,\"deltaY\":-1}");
    }
    void scrollFrame()
    {
        QFETCH(QPointF, delta);
        QFETCH(QPointF, position);
        QFETCH(QByteArray, frame);
        QCOMPARE(browser_keys::browserScrollFrame(delta, position).toJson(), frame);
    }

    // The page is 1280 by 800. It is shown at the largest scale that fits the view and centred,
    // which leaves bands on two sides when the proportions differ. Mapping subtracts the band,
    // divides by the scale and clamps the result to the page.
    void mapToPage_data()
    {
        QTest::addColumn<QSizeF>("view");
        QTest::addColumn<QPointF>("position");
        QTest::addColumn<QPointF>("page");
        QTest::newRow("half size, centre") << QSizeF(640, 400) << QPointF(320, 200) << QPointF(640, 400);
        QTest::newRow("half size, corner") << QSizeF(640, 400) << QPointF(640, 400) << QPointF(1280, 800);
        QTest::newRow("letterboxed top of page") << QSizeF(1280, 1000) << QPointF(0, 50) << QPointF(0, 0);
        // The scale is min(1280/1280, 1000/800) = 1, so 200 spare pixels give bands of 100 above
        // and below. At y 100 the band ends and the page begins, which maps to 0.
        QTest::newRow("letterboxed inside band") << QSizeF(1280, 1000) << QPointF(0, 100) << QPointF(0, 0);
        QTest::newRow("letterboxed middle") << QSizeF(1280, 1000) << QPointF(640, 500) << QPointF(640, 400);
        QTest::newRow("letterboxed bottom corner") << QSizeF(1280, 1000) << QPointF(1280, 1000) << QPointF(1280, 800);
        QTest::newRow("pillarboxed") << QSizeF(2000, 800) << QPointF(360, 0) << QPointF(0, 0);
        // The scale is 1 and the side bands are (2000 - 1280) / 2 = 360 wide. 1990 - 360 = 1630
        // lies beyond the page and is clamped to 1280.
        QTest::newRow("pillarboxed right of page") << QSizeF(2000, 800) << QPointF(1990, 10) << QPointF(1280, 10);
        QTest::newRow("pillarboxed inside") << QSizeF(2000, 800) << QPointF(1000, 400) << QPointF(640, 400);
        // At scale 0.5, x -50 becomes -100 and is clamped to 0, and y 900 becomes 1800 and is
        // clamped to 800.
        QTest::newRow("outside the view") << QSizeF(640, 400) << QPointF(-50, 900) << QPointF(0, 800);
        // A view without a positive size has no usable scale, so the answer is the origin instead
        // of a division by zero.
        QTest::newRow("width 0") << QSizeF(0, 400) << QPointF(10, 10) << QPointF(0, 0);
        QTest::newRow("height 0") << QSizeF(640, 0) << QPointF(10, 10) << QPointF(0, 0);
        QTest::newRow("negative size") << QSizeF(-5, 400) << QPointF(10, 10) << QPointF(0, 0);
    }
    void mapToPage()
    {
        QFETCH(QSizeF, view);
        QFETCH(QPointF, position);
        QFETCH(QPointF, page);
        const QPointF got = browser_input::mapToPage(view, position);
        QCOMPARE(got.x(), page.x());
        QCOMPARE(got.y(), page.y());
    }

    void mapToPageFractions()
    {
        // 1000 by 625 keeps the page's proportions: scale 0.78125, no bands.
        const QPointF got = browser_input::mapToPage(QSizeF(1000, 625), QPointF(1, 1));
        // The result is not rounded: 1 / 0.78125 = 1.28. Rounding is left to browserScrollFrame.
        QCOMPARE(got.x(), 1.28);
        QCOMPARE(got.y(), 1.28);
        // Comparisons with NaN are false, so a check such as "width <= 0" would not catch this
        // size. It must still give the origin.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QCOMPARE(browser_input::mapToPage(QSizeF(nan, 100), QPointF(1, 1)), QPointF(0, 0));
    }
};

// No window is needed, since key events can be built by hand, so a core application is enough. The
// .moc file has to be included because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestInputHelpers)
#include "tst_input_helpers.moc"
