// The program's window as the X server shows it: hidden until a frame with
// content is drawn, at its place, fitted into small screens, and the time
// from the exit button's click until the process has ended.
#include "e2e_fixture.h"

#include <QElapsedTimer>
#include <QPair>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QtTest>

#include <chrono>

using namespace e2e;

namespace {

// An item drawn whole inside the screen: found, and not cut by the window.
bool wholeOnScreen(const std::optional<Item>& item, const QSize& screen)
{
    if (!item)
        return false;
    const QSize own(qRound(item->props.value("width").toDouble()), qRound(item->props.value("height").toDouble()));
    const bool whole = qAbs(item->rect.width() - own.width()) <= 1 && qAbs(item->rect.height() - own.height()) <= 1;
    if (!whole || !QRect(QPoint(0, 0), screen).contains(item->rect))
        qWarning("\"%s\" at %d,%d %dx%d (own size %dx%d) is not whole on the %dx%d screen",
                 qPrintable(item->objectName), item->rect.x(), item->rect.y(), item->rect.width(),
                 item->rect.height(), own.width(), own.height(), screen.width(), screen.height());
    return whole && QRect(QPoint(0, 0), screen).contains(item->rect);
}

// The middle of what differs from the corner's colour lies within a tenth
// of the picture's size from the picture's middle.
bool centred(const QImage& image)
{
    if (image.isNull())
        return false;
    const QRgb background = image.pixel(0, 0) & 0xffffff;
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & 0xffffff) == background)
                continue;
            left = qMin(left, x);
            right = qMax(right, x);
            top = qMin(top, y);
            bottom = qMax(bottom, y);
        }
    }
    if (right < 0)
        return false;
    const double middleX = (left + right) / 2.0 / image.width();
    const double middleY = (top + bottom) / 2.0 / image.height();
    return qAbs(middleX - 0.5) <= 0.1 && qAbs(middleY - 0.5) <= 0.1;
}

Find whole(const QString& objectName)
{
    return Find{objectName, true, {}, {"width", "height"}};
}

}  // namespace

class TestWindow : public Case {
    Q_OBJECT
public:
    TestWindow() : Case(false) {}

private slots:
    // From the moment the window is viewable the screen shows content: never
    // the empty window (black) or a frame of only the background colour,
    // and drawn at the window's scale: the content's middle is the window's
    // (the first screens are centred, or span the window), not that of a
    // picture made at another scale in one corner. With nothing saved it is
    // at 10, 10, 1280 x 820 logical pixels.
    void showsItsFirstFrameWithContentAtItsPlace_data()
    {
        QTest::addColumn<QString>("scale");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QRect>("placed");
        QTest::newRow("100 %") << QString("1") << QSize(1600, 1000) << QRect(10, 10, 1280, 820);
        QTest::newRow("150 %") << QString("1.5") << QSize(2400, 1500) << QRect(15, 15, 1920, 1230);
    }
    void showsItsFirstFrameWithContentAtItsPlace()
    {
        QFETCH(QString, scale);
        QFETCH(QSize, screen);
        QFETCH(QRect, placed);
        const QSize usual = h.screenSize();
        // The later cases get the usual screen back.
        const auto restore = qScopeGuard([&] {
            if (h.screenSize() != usual) {
                QString error;
                if (!h.restartDisplay(usual, &error))
                    qWarning("the display did not start again: %s", qPrintable(error));
            }
        });
        if (screen != usual) {
            QString error;
            QVERIFY2(h.restartDisplay(screen, &error), qPrintable(error));
        }
        XDisplay x(h.display());
        QVERIFY(x.connected());
        QProcessEnvironment extra;
        extra.insert("QT_SCALE_FACTOR", scale);
        Program* program = h.start(extra);
        std::optional<XDisplay::TopLevel> window;
        QVERIFY(waitUntil([&] {
            window = shownWindow(x);
            return window.has_value() || program->process().state() == QProcess::NotRunning;
        }, 30000));
        QVERIFY(window);
        const QImage first = x.capture(*window);
        QList<QImage> then;
        QElapsedTimer watched;
        watched.start();
        while (watched.elapsed() < 1000) {
            then << x.capture(*window);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        const QString saved = QStringLiteral(TESSALY_SCREENS_DIR "/e2e-firstFrame-%1.png").arg(scale);
        if (plain(first) || !centred(first))
            first.save(saved);
        QVERIFY2(!plain(first), "the first picture of the viewable window is of one colour");
        QVERIFY2(centred(first), qPrintable("the first picture's content is off its middle: " + saved));
        for (qsizetype i = 0; i < then.size(); ++i) {
            QVERIFY2(!plain(then.at(i)), qPrintable(QStringLiteral("picture %1 after it is of one colour").arg(i)));
            QVERIFY2(centred(then.at(i)), qPrintable(QStringLiteral("picture %1 after it is off its middle").arg(i)));
        }
        QCOMPARE(window->rect, placed);
        QVERIFY(h.waitForWindow(QString()));
        QVERIFY(h.waitFor(Find{"欢迎回来", true}));
    }

    // The probe notes each screen the window shows with the time of its
    // first frame (what bench/startup times): with nobody signed in the
    // connection screen, then the sign-in screen, each once, in order, both
    // before the sign-in screen's text could be found, none in the future.
    void notesEachScreenWithItsFirstFrame()
    {
        Program* program = h.launch();
        QVERIFY(program);
        QVERIFY(h.waitFor(Find{"欢迎回来", true}));
        // The text is in the scene before the frame that shows it is swapped:
        // the sign-in screen is noted with that frame, soon after.
        QList<QPair<QString, qint64>> screens;
        QVERIFY(waitUntil([&] {
            screens = program->screens();
            return screens.size() >= 2;
        }));
        const qint64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
        QStringList names;
        for (const auto& [name, frame] : screens)
            names << name;
        QCOMPARE(names, QStringList({"connectionPage", "loginPage"}));
        QVERIFY(screens.at(0).second > 0);
        QVERIFY(screens.at(0).second < screens.at(1).second);
        QVERIFY(screens.at(1).second <= now);
    }

    // "直接退出" in the close dialog ends the process soon after the click,
    // on the sign-in screen and in the workspace (where the streams are
    // closed first).
    void exitEndsTheProcessSoon_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("sign-in screen") << false;
        QTest::newRow("workspace") << true;
    }
    void exitEndsTheProcessSoon()
    {
        QFETCH(bool, signedIn);
        Program* program = h.launch();
        QVERIFY(program);
        if (signedIn)
            QVERIFY(h.signIn());
        else
            QVERIFY(h.waitFor(Find{"欢迎回来", true}));
        const std::optional<Item> exit = h.askToClose(program);
        QVERIFY(exit);
        QElapsedTimer sinceClick;
        sinceClick.start();
        h.click(exit->center());
        const qint64 sent = sinceClick.elapsed();
        QVERIFY(program->process().waitForFinished(10000));
        const qint64 ended = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch()).count();
        const qint64 took = sinceClick.elapsed();
        QCOMPARE(program->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program->process().exitCode(), 0);
        // From the moment the program chose to end to the moment it ends
        // (it says both, on the steady clock). The click's way to it (the
        // input tool started, the display server's delivery) is not the
        // program's, nor is the system's reclaiming of the process after it
        // (its address space given back by the last thread to go), and a
        // loaded machine stretches both by seconds; the wait above bounds
        // them as a hang.
        const QString said = program->errors();
        static const QRegularExpression chosenLine(QStringLiteral("ending, chosen at (\\d+) ns"));
        static const QRegularExpression endLine(QStringLiteral("ending now at (\\d+) ns"));
        const QRegularExpressionMatch chosen = chosenLine.match(said);
        const QRegularExpressionMatch end = endLine.match(said);
        QVERIFY2(chosen.hasMatch() && end.hasMatch(), qPrintable(said));
        const qint64 chosenAt = chosen.captured(1).toLongLong();
        const qint64 own = (end.captured(1).toLongLong() - chosenAt) / 1000000;
        qInfo("the process ended %lld ms after the click (sent in %lld ms); it ended %lld ms after it chose to, "
              "and was gone %lld ms after that", took, sent, own, (ended - chosenAt) / 1000000 - own);
        // It ends by itself, soon: it neither hangs in the teardown nor waits
        // on a stream. How soon (about 1 ms on the sign-in screen, 200 ms in
        // the workspace: the streams' closing time) is a figure, printed
        // above; the bound holds what the program does itself.
        QVERIFY2(own >= 0 && own <= 2000, qPrintable(QStringLiteral("the process ended %1 ms after it chose to").arg(own)));
    }

    // On screens of 1280 x 720 and 1366 x 768 the window fits, and the
    // bottom rows of the screens are drawn whole: the sign-in button, the
    // composer and the sidebar's user tile.
    void fitsSmallScreens_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QRect>("placed");
        QTest::newRow("1280 x 720") << QSize(1280, 720) << QRect(0, 0, 1280, 720);
        QTest::newRow("1366 x 768") << QSize(1366, 768) << QRect(10, 0, 1280, 768);
    }
    void fitsSmallScreens()
    {
        QFETCH(QSize, screen);
        QFETCH(QRect, placed);
        QString error;
        QVERIFY2(h.restartDisplay(screen, &error), qPrintable(error));
        QVERIFY(h.launch());
        XDisplay x(h.display());
        const std::optional<XDisplay::TopLevel> window = shownWindow(x);
        QVERIFY(window);
        QCOMPARE(window->rect, placed);
        QVERIFY(wholeOnScreen(h.waitSettled(whole("submit")), screen));
        QVERIFY(h.signIn());
        QVERIFY(wholeOnScreen(h.waitSettled(whole("composer")), screen));
        QVERIFY(wholeOnScreen(h.waitSettled(whole("sendButton")), screen));
        QVERIFY(wholeOnScreen(h.waitSettled(whole("userTile")), screen));
    }
};

QTEST_GUILESS_MAIN(TestWindow)
#include "tst_window.moc"
