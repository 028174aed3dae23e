// The host's start-up over a recording fake of the operating system: the
// order of its steps, the exit codes, the hand-over to a running copy, the
// program's arguments, the window's DPI scaling and title-bar mode, and
// whether a Linux display is there to make the window on.
#include "startup.h"
#include "window_rules.h"

#include <QtTest>

using namespace host;

namespace {

// One scripted window. The path belongs to the process, not the window: processImagePath answers
// from the first entry with a matching process, so entries that share a process should share a
// path.
struct FakeWindow {
    ProcessId process = 0;
    std::optional<std::u16string> path;  // nullopt: the process cannot be opened or read
    bool minimised = false;
    bool visible = true;
};

// Answers as scripted and writes every call into `calls`.
class FakeOs final : public HostOs {
public:
    // Calls in the order made, compared as whole lists by some tests, so an added, dropped or
    // swapped step fails them. The fake window's destructor writes here too.
    QStringList calls;

    bool attachSucceeds = true;
    bool debugger = false;
    bool allocSucceeds = true;
    bool reopenOutSucceeds = true;
    bool reopenErrSucceeds = true;
    // Three answers: false means the mutex is new, true means another copy already holds it,
    // nullopt means no handle was obtained.
    std::optional<bool> mutexExisted = false;
    std::optional<std::u16string> ownPath = u"C:\\Apps\\TessalyAi\\TessalyAi.exe";
    ProcessId self = 100;
    std::vector<FakeWindow> windows;  // WindowId is the index + 1
    std::optional<std::vector<std::u16string>> commandLine = std::vector<std::u16string>{u"TessalyAi.exe"};
    bool windowSucceeds = true;

    // What createWindow was last given. The project stays empty until that call, which lets a test
    // tell "no window asked for" from "asked for with empty values".
    std::optional<EngineProject> project;
    std::u16string title;
    Point origin;
    Size size;

    // The comma operator logs the call first and then yields the scripted answer, so a call that
    // fails is still recorded.
    bool attachParentConsole() override { return log("attachParentConsole"), attachSucceeds; }
    bool debuggerPresent() override { return log("debuggerPresent"), debugger; }
    bool allocateConsole() override { return log("allocateConsole"), allocSucceeds; }
    // The two streams are scripted and logged apart, because a failed reopen of one must lead to a
    // duplicate for that stream's own descriptor.
    bool reopenOnConsole(StdStream stream) override
    {
        const bool out = stream == StdStream::output;
        log(out ? "reopen stdout" : "reopen stderr");
        return out ? reopenOutSucceeds : reopenErrSucceeds;
    }
    void duplicateStdoutTo(int descriptor) override { log(QStringLiteral("dup stdout to %1").arg(descriptor)); }
    void syncCppStreams() override { log("syncCppStreams"); }
    void resyncEngineOutput() override { log("resyncEngineOutput"); }
    void initializeCom() override { log("initializeCom"); }
    void uninitializeCom() override { log("uninitializeCom"); }
    std::optional<bool> createMutex(std::u16string_view name) override
    {
        log("createMutex " + QString::fromStdU16String(std::u16string(name)));
        return mutexExisted;
    }
    void closeMutex() override { log("closeMutex"); }
    std::optional<std::u16string> ownExecutablePath() override { return log("ownExecutablePath"), ownPath; }
    // Not logged, like windowProcessId, samePath, isMinimised and isVisible below. The expected
    // call lists hold no entry for these queries, so logging one would break the exact
    // comparisons.
    ProcessId currentProcessId() override { return self; }
    // The class name is only logged, not used to filter: the scripted windows all count as members
    // of the class. A visitor that returns false ends the walk, which is how a test can see that
    // later windows are left alone.
    void forEachWindowOfClass(std::u16string_view className, const std::function<bool(WindowId)>& visit) override
    {
        log("enumerate " + QString::fromStdU16String(std::u16string(className)));
        for (std::size_t i = 0; i < windows.size(); ++i) {
            if (!visit(i + 1))
                return;
        }
    }
    ProcessId windowProcessId(WindowId window) override { return at(window).process; }
    // Gives nullopt both for a process scripted as unreadable and for one that owns no scripted
    // window.
    std::optional<std::u16string> processImagePath(ProcessId process) override
    {
        log(QStringLiteral("open process %1").arg(process));
        for (const FakeWindow& w : windows) {
            if (w.process == process)
                return w.path;
        }
        return std::nullopt;
    }
    // Compares without regard to ASCII case only; other letters must match exactly. The size check
    // has to come first, since std::equal with a single iterator for b would read past the end of
    // a shorter b.
    bool samePath(std::u16string_view a, std::u16string_view b) override
    {
        // Lower-case ASCII letters lie 32 above their capitals: 'c' is 0x63 and becomes 0x43, 'C'.
        // Backslashes, digits and the colon pass unchanged.
        const auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char16_t y) {
                   return fold(x) == fold(y);
               });
    }
    bool isMinimised(WindowId window) override { return at(window).minimised; }
    bool isVisible(WindowId window) override { return at(window).visible; }
    void restore(WindowId window) override { log(QStringLiteral("restore %1").arg(window)); }
    void show(WindowId window) override { log(QStringLiteral("show %1").arg(window)); }
    void bringToForeground(WindowId window) override { log(QStringLiteral("foreground %1").arg(window)); }
    std::optional<std::vector<std::u16string>> commandLineArguments() override
    {
        return log("commandLineArguments"), commandLine;
    }
    // Keeps its arguments before it answers, so they can be read even when the window is scripted
    // to fail, in which case the result is null.
    std::unique_ptr<HostWindow> createWindow(const EngineProject& p, std::u16string_view t, Point o, Size s) override
    {
        log("createWindow");
        project = p;
        title = t;
        origin = o;
        size = s;
        return windowSucceeds ? std::make_unique<Window>(this) : nullptr;
    }
    void runMessageLoop() override { log("runMessageLoop"); }

private:
    // Holds a plain pointer to the fake, so the fake must outlive the window. Logging from the
    // destructor makes the moment of destruction part of the checked order.
    struct Window final : HostWindow {
        explicit Window(FakeOs* os) : os(os) {}
        ~Window() override { os->log("destroyWindow"); }
        void setQuitOnDestroy(bool quit) override { os->log(QStringLiteral("setQuitOnDestroy %1").arg(quit)); }
        FakeOs* os;
    };

    void log(const QString& call) { calls << call; }
    void log(const char* call) { calls << QString::fromLatin1(call); }
    // Undoes the index + 1 numbering. An id outside the list throws std::out_of_range instead of
    // reading a wrong entry.
    FakeWindow& at(WindowId window) { return windows.at(window - 1); }
};

// Must stay equal to the default of FakeOs::ownPath, or the hand-over rows that expect a match
// would find none.
const std::u16string kOwnPath = u"C:\\Apps\\TessalyAi\\TessalyAi.exe";

// Turns "a|b" into the list a, b. Empty parts are dropped, so an empty text gives an empty list
// and not a list with one empty call.
QStringList split(const char* calls)
{
    return QString::fromLatin1(calls).split(QLatin1Char('|'), Qt::SkipEmptyParts);
}

}  // namespace

// Lets the data tables carry these types in their columns. The macro specialises a Qt template and
// therefore has to stand outside any namespace, hence the break before host is reopened below.
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(std::optional<std::uint32_t>)
Q_DECLARE_METATYPE(std::vector<FakeWindow>)
Q_DECLARE_METATYPE(std::optional<std::vector<std::u16string>>)
Q_DECLARE_METATYPE(std::vector<std::string>)
Q_DECLARE_METATYPE(host::Frame)

namespace host {
// QCOMPARE finds this by argument-dependent lookup, which is why it sits in Frame's own namespace.
// A failed comparison then shows a frame as 10,10 1280x820 instead of no values. The returned
// buffer is freed by the test framework.
char* toString(const Frame& frame)
{
    return QTest::toString(QStringLiteral("%1,%2 %3x%4").arg(frame.x).arg(frame.y).arg(frame.width).arg(frame.height));
}
}  // namespace host

// Tests that go through the operating system build a fresh FakeOs per row, so no call or setting
// carries over. Those for scaling, fitting, title bar and display pass plain values and need no
// fake.
class TestHostStartup : public QObject {
    Q_OBJECT
private slots:
    // One row per answer of the mutex, plus a window that cannot be made. The lists are complete,
    // so they also state what must not happen, such as a window made by a second copy.
    void startupSequence_data()
    {
        QTest::addColumn<std::optional<bool>>("mutexExisted");
        QTest::addColumn<bool>("windowSucceeds");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("exitCode");

        QTest::newRow("first instance") << std::optional<bool>(false) << true
            << split("attachParentConsole|initializeCom|createMutex Local\\TessalyAi_SingleInstance"
                     "|commandLineArguments|createWindow|setQuitOnDestroy 1|runMessageLoop|uninitializeCom"
                     "|destroyWindow")
            << kExitOk;
        // Without a handle nothing shows that another copy runs, so the start goes on exactly as
        // for a first instance.
        QTest::newRow("no mutex handle runs unguarded") << std::optional<bool>() << true
            << split("attachParentConsole|initializeCom|createMutex Local\\TessalyAi_SingleInstance"
                     "|commandLineArguments|createWindow|setQuitOnDestroy 1|runMessageLoop|uninitializeCom"
                     "|destroyWindow")
            << kExitOk;
        // COM stays initialised on the failure path.
        QTest::newRow("window fails") << std::optional<bool>(false) << false
            << split("attachParentConsole|initializeCom|createMutex Local\\TessalyAi_SingleInstance"
                     "|commandLineArguments|createWindow")
            << kExitFailed;
        // Its own path is read before the windows are listed, as there is nothing to compare them
        // with otherwise. The command line is not read, and the exit code is still success.
        QTest::newRow("second instance hands over") << std::optional<bool>(true) << true
            << split("attachParentConsole|initializeCom|createMutex Local\\TessalyAi_SingleInstance"
                     "|ownExecutablePath|enumerate DESKTOP_RUNNER_WIN32_WINDOW|open process 7|foreground 1"
                     "|closeMutex|uninitializeCom")
            << kExitOk;
    }

    void startupSequence()
    {
        QFETCH(std::optional<bool>, mutexExisted);
        QFETCH(bool, windowSucceeds);
        FakeOs os;
        os.mutexExisted = mutexExisted;
        os.windowSucceeds = windowSucceeds;
        // Present in each row, including those where no copy is reported. There the lists hold no
        // enumerate entry, which shows that the mutex alone decides whether windows are searched.
        os.windows = {{7, kOwnPath}};

        QFETCH(int, exitCode);
        QFETCH(QStringList, calls);
        // runHost has to return before the log is compared, since destroyWindow is written only
        // when the host lets go of its window.
        QCOMPARE(runHost(os), exitCode);
        QCOMPARE(os.calls, calls);
    }

    void windowGetsTheProjectAndFrame()
    {
        FakeOs os;
        // The first element is the program itself and must not reach the entry point; only --flag
        // and value are expected below.
        os.commandLine = std::vector<std::u16string>{u"C:\\x\\TessalyAi.exe", u"--flag", u"value"};
        QCOMPARE(runHost(os), kExitOk);
        // QVERIFY leaves the test on failure, which keeps the dereferences below from touching an
        // empty optional.
        QVERIFY(os.project);
        QCOMPARE(os.project->assetsPath, "data/qml");
        QCOMPARE(os.project->icuDataPath, "data/icudtl.dat");
        QCOMPARE(os.project->libraryPath, "data/app.so");
        QVERIFY(os.project->entryPoint.empty());
        QCOMPARE(os.project->entryPointArguments, (std::vector<std::string>{"--flag", "value"}));
        QVERIFY(os.title == u"TessalyAi");
        // The host hands over the unscaled frame; at this point no DPI is applied. The scaled
        // values are checked in dpiScaling.
        QCOMPARE(os.origin.x, 10);
        QCOMPARE(os.origin.y, 10);
        QCOMPARE(os.size.width, 1280);
        QCOMPARE(os.size.height, 820);
    }

    void console_data()
    {
        QTest::addColumn<bool>("attach");
        QTest::addColumn<bool>("debugger");
        QTest::addColumn<bool>("alloc");
        QTest::addColumn<bool>("reopenOut");
        QTest::addColumn<bool>("reopenErr");
        QTest::addColumn<QStringList>("calls");

        // The debugger is scripted as present, yet it is not asked about: an attached parent
        // console ends the work at once.
        QTest::newRow("parent console") << true << true << true << true << true << split("attachParentConsole");
        QTest::newRow("no console, no debugger") << false << false << true << true << true
                                                 << split("attachParentConsole|debuggerPresent");
        // The C streams are reopened before the C++ streams and the engine's output are
        // synchronised, because those two steps follow whatever the C streams point to by then.
        QTest::newRow("debug console") << false << true << true << true << true
            << split("attachParentConsole|debuggerPresent|allocateConsole|reopen stdout|reopen stderr"
                     "|syncCppStreams|resyncEngineOutput");
        // Without a console there is nothing to reopen, so the streams and the engine's output are
        // left as they are.
        QTest::newRow("allocation fails") << false << true << false << true << true
                                          << split("attachParentConsole|debuggerPresent|allocateConsole");
        // Descriptors 1 and 2 are stdout and stderr. Each failed reopen is answered by its own
        // duplicate before the next stream is tried, and the synchronising steps still run.
        QTest::newRow("reopen fails") << false << true << true << false << false
            << split("attachParentConsole|debuggerPresent|allocateConsole|reopen stdout|dup stdout to 1"
                     "|reopen stderr|dup stdout to 2|syncCppStreams|resyncEngineOutput");
    }

    void console()
    {
        FakeOs os;
        QFETCH(bool, attach);
        QFETCH(bool, debugger);
        QFETCH(bool, alloc);
        QFETCH(bool, reopenOut);
        QFETCH(bool, reopenErr);
        os.attachSucceeds = attach;
        os.debugger = debugger;
        os.allocSucceeds = alloc;
        os.reopenOutSucceeds = reopenOut;
        os.reopenErrSucceeds = reopenErr;
        QFETCH(QStringList, calls);
        // Called directly rather than through runHost, so the log holds the console steps alone.
        openConsole(os);
        QCOMPARE(os.calls, calls);
    }

    // The second start: which window of the class comes forward, and how.
    void handOver_data()
    {
        // The expected column lists only restore, show and foreground calls. The numbers in them
        // are window ids, counted from 1, and not process numbers.
        QTest::addColumn<bool>("ownPathReadable");
        QTest::addColumn<std::vector<FakeWindow>>("windows");
        QTest::addColumn<QStringList>("expected");

        const std::u16string other = u"C:\\Other\\Runner.exe";
        QTest::newRow("same path") << true << std::vector<FakeWindow>{{7, kOwnPath}} << split("foreground 1");
        QTest::newRow("path differs in case")
            << true << std::vector<FakeWindow>{{7, u"c:\\apps\\tessalyai\\TESSALYAI.EXE"}} << split("foreground 1");
        // The same file name in another folder is a different program. Nothing comes forward, but
        // the second start still ends without a window of its own.
        QTest::newRow("copy at another path") << true << std::vector<FakeWindow>{{7, u"D:\\TessalyAi.exe"}}
                                              << QStringList();
        // Traced by id: 1 has another path, 2 cannot be read, 3 belongs to process 0 and 4 to this
        // process (100), so all four are passed over. Window 5 matches and ends the search, which
        // leaves window 6 untouched though it would match too.
        QTest::newRow("other programs of the class are passed over")
            << true << std::vector<FakeWindow>{{5, other}, {6, std::nullopt}, {0, kOwnPath}, {100, kOwnPath}, {7, kOwnPath}, {8, kOwnPath}}
            << split("foreground 5");
        // Restoring has to come before the foreground call, and a window that is minimised but
        // visible gets no show.
        QTest::newRow("minimised is restored")
            << true << std::vector<FakeWindow>{{7, kOwnPath, true, true}} << split("restore 1|foreground 1");
        // The counterpart: hidden but not minimised, so it is shown and not restored.
        QTest::newRow("hidden in the tray is shown")
            << true << std::vector<FakeWindow>{{7, kOwnPath, false, false}} << split("show 1|foreground 1");
        QTest::newRow("own path unreadable") << false << std::vector<FakeWindow>{{7, kOwnPath}} << QStringList();
        // The other copy may hold the mutex before its window exists. The second start then ends
        // quietly instead of opening a window.
        QTest::newRow("no window yet") << true << std::vector<FakeWindow>{} << QStringList();
    }

    void handOver()
    {
        QFETCH(bool, ownPathReadable);
        QFETCH(std::vector<FakeWindow>, windows);
        FakeOs os;
        os.mutexExisted = true;
        os.windows = windows;
        if (!ownPathReadable)
            os.ownPath.reset();

        QCOMPARE(runHost(os), kExitOk);
        QStringList actions;
        // Keeps just the calls that act on a window, so the rows need not repeat the start-up
        // steps around them.
        for (const QString& call : os.calls) {
            if (call.startsWith("restore") || call.startsWith("show") || call.startsWith("foreground"))
                actions << call;
        }
        QFETCH(QStringList, expected);
        QCOMPARE(actions, expected);
        QVERIFY(!os.calls.contains("createWindow"));
        // Windows are listed exactly when the own path could be read; without it no window could
        // be matched.
        QCOMPARE(os.calls.contains("enumerate DESKTOP_RUNNER_WIN32_WINDOW"), ownPathReadable);
        // Whatever the search found, the mutex is closed and COM shut down as the last two steps,
        // in that order.
        QCOMPARE(os.calls.mid(os.calls.size() - 2), (QStringList{"closeMutex", "uninitializeCom"}));
        // Only processes that own a window of the class and are not this one are opened.
        QVERIFY(!os.calls.contains("open process 0"));
        QVERIFY(!os.calls.contains("open process 100"));
    }

    void arguments_data()
    {
        QTest::addColumn<std::optional<std::vector<std::u16string>>>("commandLine");
        QTest::addColumn<std::vector<std::string>>("arguments");

        const std::u16string prog = u"C:\\Apps\\TessalyAi.exe";
        using Units = std::vector<std::u16string>;
        using Args = std::vector<std::string>;
        QTest::newRow("two") << std::optional<Units>(Units{prog, u"a b", u"-x"}) << Args{"a b", "-x"};
        QTest::newRow("none") << std::optional<Units>(Units{prog}) << Args{};
        // A command line that cannot be split gives no arguments; the start does not fail over it.
        QTest::newRow("split fails") << std::optional<Units>() << Args{};
        // An empty argument is kept as an empty string, so the ones after it do not move up a
        // place.
        QTest::newRow("empty argument") << std::optional<Units>(Units{prog, u""}) << Args{""};
        // Arguments arrive as UTF-16 and leave as UTF-8. U+1F600 is a surrogate pair in the first
        // and the four bytes F0 9F 98 80 in the second.
        QTest::newRow("non-ASCII") << std::optional<Units>(Units{prog, u"助手é", u"\U0001F600"})
                                   << Args{"\xE5\x8A\xA9\xE6\x89\x8B\xC3\xA9", "\xF0\x9F\x98\x80"};
        // One unpaired surrogate empties the whole argument, including its valid letters, but not
        // its neighbours: "ok" still follows.
        QTest::newRow("unpaired high surrogate")
            << std::optional<Units>(Units{prog, std::u16string(u"ab") + char16_t(0xD83D) + u"c", u"ok"})
            << Args{"", "ok"};
        QTest::newRow("lone low surrogate at the end")
            << std::optional<Units>(Units{prog, std::u16string(u"ab") + char16_t(0xDE00)}) << Args{""};
        // The limit counts UTF-16 units per argument and is applied before the conversion. Of
        // 40000 letters the first 32767 remain.
        QTest::newRow("cut to 32767 units")
            << std::optional<Units>(Units{prog, std::u16string(40000, u'x')}) << Args{std::string(32767, 'x')};
        // The cut splits the pair, which leaves an unpaired surrogate.
        QTest::newRow("cut inside a pair")
            << std::optional<Units>(Units{prog, std::u16string(32766, u'x') + u"\U0001F600"}) << Args{""};
    }

    void arguments()
    {
        QFETCH(std::optional<std::vector<std::u16string>>, commandLine);
        FakeOs os;
        os.commandLine = commandLine;
        QFETCH(std::vector<std::string>, arguments);
        QCOMPARE(entryPointArguments(os), arguments);
    }

    void dpiScaling_data()
    {
        QTest::addColumn<unsigned>("dpi");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("96") << 96u << 10 << 10 << 1280 << 820;
        // The factor is dpi / 96, here 1.25. 10 becomes 12.5 and is cut to 12, while 1280 and 820
        // give exactly 1600 and 1025.
        QTest::newRow("120 truncates 12.5") << 120u << 12 << 12 << 1600 << 1025;
        QTest::newRow("144") << 144u << 15 << 15 << 1920 << 1230;
        // At a factor of 1.75 the origin is 17.5. Rounding would give 18, so this row too tells
        // cutting from rounding.
        QTest::newRow("168 truncates 17.5") << 168u << 17 << 17 << 2240 << 1435;
    }

    void dpiScaling()
    {
        QFETCH(unsigned, dpi);
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(int, width);
        QFETCH(int, height);
        const Frame expected{x, y, width, height};
        QCOMPARE(scaleFrame(kWindowOrigin, kWindowSize, dpi), expected);
    }

    // The first window on monitors whose available area is smaller than its
    // frame: 1440x900 at 125 %, 1920x1080 at 150 % and 1366x768 at 100 %,
    // each with a taskbar, and the frames that fit.
    void fitToWorkArea_data()
    {
        QTest::addColumn<unsigned>("dpi");
        QTest::addColumn<Frame>("area");
        QTest::addColumn<Frame>("expected");
        QTest::newRow("fits at 96") << 96u << Frame{0, 0, 1920, 1040} << Frame{10, 10, 1280, 820};
        // 10 + 1280 = 1290 and 10 + 820 = 830, so the frame ends right on the area's edges. That
        // counts as fitting, even with no gap left on the far sides.
        QTest::newRow("fits exactly") << 96u << Frame{0, 0, 1290, 830} << Frame{10, 10, 1280, 820};
        QTest::newRow("fits at 144") << 144u << Frame{0, 0, 2560, 1400} << Frame{15, 15, 1920, 1230};
        // Scaled, the frame is 1600x1025 at 12,12 and too large both ways. Each side then keeps
        // the gap of the origin: 1440 - 2 * 12 = 1416 and 860 - 2 * 12 = 836.
        QTest::newRow("1440x900 at 120") << 120u << Frame{0, 0, 1440, 860} << Frame{12, 12, 1416, 836};
        QTest::newRow("1920x1080 at 144") << 144u << Frame{0, 0, 1920, 1032} << Frame{15, 15, 1890, 1002};
        QTest::newRow("1366x768 at 96: height only") << 96u << Frame{0, 0, 1366, 728} << Frame{10, 10, 1280, 708};
        // One pixel too few costs eleven, because a frame that must shrink also gets its far gap
        // back: 829 - 2 * 10 = 809. The width still fits and stays.
        QTest::newRow("one pixel short") << 96u << Frame{0, 0, 1290, 829} << Frame{10, 10, 1280, 809};
        QTest::newRow("taskbar on top: moved below it") << 96u << Frame{0, 40, 1920, 1040} << Frame{10, 40, 1280, 820};
        // The origin is pushed from 10 down to the area's top at 40, so no gap is left above, and
        // none is kept below either: the height is the full 728, not 708.
        QTest::newRow("taskbar on top, short screen") << 96u << Frame{0, 40, 1366, 728} << Frame{10, 40, 1280, 728};
        // The axes are treated apart. Across, 60 + 1280 = 1340 stays within 1366 and only the
        // position moves; down, 768 - 2 * 10 = 748.
        QTest::newRow("taskbar on the left") << 96u << Frame{60, 0, 1306, 768} << Frame{60, 10, 1280, 748};
        // Two gaps of 10 would leave 18 - 20 = -2, so the gaps are given up and the frame fills
        // the area.
        QTest::newRow("area smaller than the gaps") << 96u << Frame{0, 0, 18, 18} << Frame{0, 0, 18, 18};
    }

    void fitToWorkArea()
    {
        QFETCH(unsigned, dpi);
        QFETCH(Frame, area);
        QFETCH(Frame, expected);
        const Frame fitted = fitFrame(scaleFrame(kWindowOrigin, kWindowSize, dpi), area);
        QCOMPARE(fitted, expected);
        // Holds for any row whatever its expected values: the frame lies inside the area on all
        // four sides, so a mistyped expectation cannot hide an overhang.
        QVERIFY(fitted.x >= area.x && fitted.y >= area.y);
        QVERIFY(fitted.x + fitted.width <= area.x + area.width);
        QVERIFY(fitted.y + fitted.height <= area.y + area.height);
    }

    void titleBar_data()
    {
        QTest::addColumn<std::optional<std::uint32_t>>("appsUseLightTheme");
        QTest::addColumn<std::optional<bool>>("dark");
        QTest::newRow("0 is dark") << std::optional<std::uint32_t>(0) << std::optional<bool>(true);
        QTest::newRow("1 is light") << std::optional<std::uint32_t>(1) << std::optional<bool>(false);
        QTest::newRow("other non-zero is light") << std::optional<std::uint32_t>(2) << std::optional<bool>(false);
        // No value means no decision: the result is empty too, which differs from choosing light.
        QTest::newRow("unreadable leaves it") << std::optional<std::uint32_t>() << std::optional<bool>();
    }

    void titleBar()
    {
        QFETCH(std::optional<std::uint32_t>, appsUseLightTheme);
        QFETCH(std::optional<bool>, dark);
        QCOMPARE(darkTitleBar(appsUseLightTheme), dark);
    }

    // "-": unset; every other text is the variable's value ("" set but empty).
    void windowPlatform_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("qpa");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<bool>("reachable");
        const QStringList none;
        QTest::newRow("nothing") << none << "-" << "-" << "-" << false;
        // A variable that is set but empty counts the same as one that is missing.
        QTest::newRow("empty display") << none << "-" << "" << "" << false;
        QTest::newRow("X display") << none << "-" << ":0" << "-" << true;
        QTest::newRow("wayland display") << none << "-" << "-" << "wayland-0" << true;
        QTest::newRow("offscreen") << none << "offscreen" << "-" << "-" << true;
        QTest::newRow("offscreen with options") << none << "offscreen:fontconfig" << "-" << "-" << true;
        QTest::newRow("empty platform") << none << "" << "-" << "-" << false;
        // A named platform needs its own display. The Wayland one does not help xcb, and the row
        // for wayland with :0 shows the reverse.
        QTest::newRow("xcb without display") << none << "xcb" << "-" << "wayland-0" << false;
        QTest::newRow("xcb with display") << none << "xcb" << ":1" << "-" << true;
        QTest::newRow("wayland without its display") << none << "wayland" << ":0" << "-" << false;
        QTest::newRow("wayland-egl with its display") << none << "wayland-egl" << "-" << "w" << true;
        // One usable entry is enough: wayland has no display here, but xcb has :0.
        QTest::newRow("a list falls back") << none << "wayland;xcb" << ":0" << "-" << true;
        QTest::newRow("a list of nothing reachable") << none << "wayland;xcb" << "-" << "-" << false;
        QTest::newRow("argument wins") << QStringList{"-platform", "offscreen"} << "xcb" << "-" << "-" << true;
        // The argument replaces the variable even when that makes things worse: offscreen would
        // work, but xcb has no display. Two dashes and the = form are accepted as well.
        QTest::newRow("argument with =") << QStringList{"--platform=xcb"} << "offscreen" << "-" << "-" << false;
        QTest::newRow("dangling argument") << QStringList{"-platform"} << "-" << "-" << "-" << false;
        QTest::newRow("other arguments") << QStringList{"--verbose", "x"} << "-" << ":0" << "-" << true;
    }
    void windowPlatform()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, qpa);
        QFETCH(QString, display);
        QFETCH(QString, wayland);
        QFETCH(bool, reachable);
        // Owns the texts that the views point into. It has to be filled completely before the
        // views are made, since a growing vector moves its strings and would leave earlier views
        // dangling.
        std::vector<std::string> held;
        for (const QString& a : arguments)
            held.push_back(a.toStdString());
        const std::vector<std::string_view> views(held.begin(), held.end());
        const std::string q = qpa.toStdString(), d = display.toStdString(), w = wayland.toStdString();
        // Takes the std::string by reference because the result is a view into it; a copy made for
        // the call would be gone before the view is used.
        auto value = [](const QString& text, const std::string& held) {
            return text == "-" ? std::nullopt : std::optional<std::string_view>(held);
        };
        QCOMPARE(windowPlatformReachable(views, value(qpa, q), value(display, d), value(wayland, w)), reachable);
    }
};

// Starts no Qt application object; the tests need neither an event loop nor a display.
QTEST_APPLESS_MAIN(TestHostStartup)
#include "tst_host_startup.moc"
