// Opening a large text in the text editor: a 2 MiB text of one line (no
// blanks, as a minified or encoded file has) put into the editor's dialog
// in a shown window, as the workspace files page opens it. The window keeps
// drawing frames meanwhile; the figures are the time until the dialog's
// first frame, until the whole text is in the editing area and drawn, and
// the longest time after the first frame that the event loop could not
// answer (a timer asks every millisecond). Then the window is resized
// narrower and wider again and a few keys are typed into the text, each
// until its frame is drawn: the longest time the window could not answer
// meanwhile. The text read back from the editing area must be the text
// given (with what was typed), unit for unit.
#include "bench_support.h"
#include "main.h"
#include "ui/workbench/text_editor.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>

namespace {

constexpr qsizetype kSize = 2 * 1024 * 1024;
constexpr double kShownLimitSeconds = 2.0;
constexpr double kStallLimitMs = 100.0;

// Letters, digits and symbols without a blank or a line break.
QString oneLine(qsizetype size)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=\",:{}[]";
    QString text(size, Qt::Uninitialized);
    quint32 state = 12345;
    for (qsizetype i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        text[i] = QLatin1Char(kAlphabet[(state >> 16) % (sizeof(kAlphabet) - 1)]);
    }
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    bench::Verdict verdict;
    const QString text = oneLine(kSize);

    QQuickWindow window;
    window.resize(1280, 820);
    window.show();
    window.requestActivate();
    QQmlEngine engine;
    tessalyPrepareEngine(engine);
    auto* model = new TextEditorModel(QStringLiteral("bundle.min.js"), text,
                                      [](QString) -> QCoro::Task<void> { co_return; }, nullptr);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/TessalyAi/ui/workbench/TextEditor.qml")));
    if (!component.isReady()) {
        std::printf("the editor did not load: %s\n", qPrintable(component.errorString()));
        return 1;
    }

    // The longest gap between two ticks of a 1 ms timer, and the first frame.
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longestGap = 0;
    QTimer ticks;
    ticks.setInterval(1);
    qint64 firstFrame = -1;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (firstFrame >= 0)
            longestGap = std::max(longestGap, now - std::max(lastTick, firstFrame));
        lastTick = now;
    });
    qint64 frames = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, [&] {
        ++frames;
        if (firstFrame < 0)
            firstFrame = clock.nsecsElapsed();
    });

    clock.start();
    ticks.start();
    QObject* dialog = component.createWithInitialProperties(
        {{QStringLiteral("model"), QVariant::fromValue<QObject*>(model)},
         {QStringLiteral("parent"), QVariant::fromValue<QObject*>(window.contentItem())}});
    if (!dialog) {
        std::printf("the editor did not load: %s\n", qPrintable(component.errorString()));
        return 1;
    }
    QMetaObject::invokeMethod(dialog, "open");
    while (model->filling() && clock.elapsed() < 120'000)
        app.processEvents(QEventLoop::AllEvents, 5);
    const double filledSeconds = double(clock.nsecsElapsed()) / 1e9;
    // A frame with the whole text.
    const qint64 framesBefore = frames;
    while (frames == framesBefore && clock.elapsed() < 125'000) {
        window.update();
        app.processEvents(QEventLoop::AllEvents, 5);
    }
    const double shownSeconds = double(clock.nsecsElapsed()) / 1e9;
    const bool exact = model->text() == text && !model->edited();
    const qint64 openGap = longestGap;

    // Waits for the next frame; the longest gap of the ticks meanwhile.
    const auto untilDrawn = [&] {
        const qint64 before = frames;
        const qint64 deadline = clock.elapsed() + 10'000;
        while (frames == before && clock.elapsed() < deadline)
            app.processEvents(QEventLoop::AllEvents, 5);
    };
    // The editing area takes the keys once the dialog has opened.
    while (!dialog->property("opened").toBool() && clock.elapsed() < 130'000)
        app.processEvents(QEventLoop::AllEvents, 5);
    longestGap = 0;
    for (const int width : {1100, 900, 1280, 1000, 1280}) {
        window.resize(width, 820);
        untilDrawn();
    }
    const qint64 resizeGap = longestGap;

    longestGap = 0;
    const QString typed = QStringLiteral("typed");
    QElapsedTimer keystrokes;
    keystrokes.start();
    for (const QChar c : typed) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (c.unicode() - u'a'), Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(&window, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_A + (c.unicode() - u'a'), Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(&window, &release);
        window.update();
        untilDrawn();
    }
    const double perKeyMs = double(keystrokes.nsecsElapsed()) / 1e6 / double(typed.size());
    const qint64 typingGap = longestGap;
    ticks.stop();
    const bool typedIn = model->text() == typed + text;
    std::printf("text editor: one line of %lld units\n", qlonglong(text.size()));
    std::printf("  first frame (the text's start shown) %.0f ms, all of the text in %.0f ms, drawn %.0f ms, "
                "%lld frames meanwhile\n",
                double(firstFrame) / 1e6, filledSeconds * 1e3, shownSeconds * 1e3, qlonglong(frames));
    std::printf("  longest time without an answer: %.1f ms\n", double(openGap) / 1e6);
    std::printf("  five resizes: longest time without an answer %.1f ms\n", double(resizeGap) / 1e6);
    std::printf("  typing at the start: %.1f ms a key until drawn, longest time without an answer %.1f ms\n",
                perKeyMs, double(typingGap) / 1e6);
    std::printf("  text read back %s, with the typed keys %s\n", exact ? "equal" : "DIFFERENT",
                typedIn ? "equal" : "DIFFERENT");
    verdict.ratio("text editor, 2 MiB line shown (s)", double(firstFrame) / 1e9, kShownLimitSeconds);
    verdict.ratio("text editor, longest stall (ms)", double(openGap) / 1e6, kStallLimitMs);
    verdict.ratio("text editor, longest stall on resize (ms)", double(resizeGap) / 1e6, kStallLimitMs);
    verdict.ratio("text editor, longest stall while typing (ms)", double(typingGap) / 1e6, kStallLimitMs);
    delete dialog;
    delete model;
    return exact && typedIn ? verdict.exitCode() : 1;
}
