// The end-to-end fixture: the real TessalyAi program on its own Xvfb, in its
// own D-Bus session with an unlocked keyring, against the stand-in server,
// driven only by X input events (xdotool) and watched through the test
// build's read-only probe (host/posix/test_probe.h).
#pragma once

#include "support/standin.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLocalSocket>
#include <QObject>
#include <QProcess>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

struct xcb_connection_t;

namespace e2e {

// How long a step may take before the test fails.
constexpr int kStepMs = 15000;

// Processes events until `done` holds or `timeoutMs` passed; returns `done()`.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = kStepMs);

// A shown item as the probe describes it.
struct Item {
    QString className, text, name, tooltip, objectName;
    QRect rect;  // global screen coordinates
    bool enabled = false;
    bool focus = false;
    QJsonObject props;
    QPoint center() const { return rect.center(); }
};

// A top-level window.
struct Window {
    QString title, className, id;
    QRect rect;
    bool visible = false;
    bool active = false;
};

// What to look for: a part of a text (or all of it, `exact`), of an item
// class (e.g. "Button", "TextField").
struct Find {
    Find(QString match = {}, bool exact = false, QString className = {}, QStringList props = {})
        : match(std::move(match)), exact(exact), className(std::move(className)), props(std::move(props))
    {
    }
    QString match;
    bool exact;
    QString className;
    QStringList props;
};

// The display as its X server has it, read over a connection of our own:
// what a person would see, not what the program says of itself.
class XDisplay {
public:
    explicit XDisplay(const QString& display);
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;
    bool connected() const { return m_connection != nullptr; }

    struct TopLevel {
        quint32 id = 0;
        QString name;   // WM_NAME
        QRect rect;     // on the screen
        bool viewable = false;
    };
    // The windows just below the root (there is no window manager).
    QList<TopLevel> topLevels();
    // The pixels of the screen inside a window's rectangle, as shown now.
    QImage capture(const TopLevel& window);
    // Asks the window to close as a window manager's close button does
    // (WM_DELETE_WINDOW).
    bool requestClose(quint32 window);

private:
    xcb_connection_t* m_connection = nullptr;
    quint32 m_root = 0;
};

// The program's top-level window on the display, once it is viewable.
std::optional<XDisplay::TopLevel> shownWindow(XDisplay& x);

// Whether a picture is all one colour (a window that shows no content yet).
bool plain(const QImage& image);

// The private session of one test case: its folders, a D-Bus session and an
// unlocked keyring, kept across program starts within the case.
class Session {
public:
    Session();
    ~Session();
    bool start(QString* error);
    QString path(const QString& sub) const { return m_dir.filePath(sub); }
    QString busAddress() const { return m_busAddress; }
    // Whether the session's keyring holds a secret the program stored (its
    // service "TessalyAi"); nothing when the keyring cannot be asked.
    std::optional<bool> holdsProgramSecret() const;

private:
    QTemporaryDir m_dir;
    QString m_busAddress;
    qint64 m_busPid = 0;
};

// One run of the program.
class Program {
public:
    // `extra`: more environment for the program (e.g. QT_SCALE_FACTOR).
    Program(const Session& session, const QString& display, const QString& serverUrl,
            const QProcessEnvironment& extra = {});
    ~Program();

    QProcess& process() { return m_process; }
    // Set once the test asked it to end (a signal ends it then).
    bool asked = false;
    // Everything it has printed on stderr so far.
    QString errors();
    // The lines of its output that report a QML warning or error.
    QStringList qmlProblems();

    // Probe queries; empty when the program does not answer.
    QList<Item> find(const Find& what);
    QList<Window> windows();
    // The screens its root view has shown, in order: the loader item's
    // objectName and the steady clock's time (ns) of the first frame showing it.
    QList<QPair<QString, qint64>> screens();
    // Saves a picture of its window.
    bool grab(const QString& path);

private:
    QJsonObject ask(const QJsonObject& request);

    QProcess m_process;
    QString m_probeName;
    QString m_log;
    QLocalSocket m_probe;
};

// The shared fixture of the e2e test programs: one Xvfb and one stand-in per
// test program, one Session per case.
class Harness {
public:
    Harness() = default;
    ~Harness();
    // Called from initTestCase: starts Xvfb and the stand-in.
    bool startOnce(QString* error, const testsupport::StandinOptions& standin = {});
    // Starts the display again with a screen of this size (between cases).
    bool restartDisplay(const QSize& screen, QString* error);
    QSize screenSize() const { return m_screenSize; }
    // Called from init/cleanup: a fresh world and a fresh session per case.
    bool beginCase(QString* error);
    // Ends the program(s) and fails on what they printed as QML problems.
    void endCase();

    testsupport::Standin& standin() { return m_standin; }
    Session& session() { return *m_session; }
    QString display() const { return m_display; }

    // Starts the program (an earlier one keeps running) and waits for its
    // window and probe.
    Program* launch();
    // Starts the program, with `extra` added to its environment, and returns at once.
    Program* start(const QProcessEnvironment& extra = {});
    Program* program() { return m_programs.empty() ? nullptr : m_programs.back().get(); }
    // Ends the program through a normal quit request (SIGTERM) and waits.
    bool quit(Program* program);
    // Asks the program's window to close, as a window manager's close button
    // does, and waits for the close dialog's "直接退出" (the program is then
    // marked as asked to end); nothing when it does not come.
    std::optional<Item> askToClose(Program* program);

    // Waits for a shown item; the first match, or nothing after the time.
    std::optional<Item> waitFor(const Find& what, int timeoutMs = kStepMs);
    std::optional<Item> waitFor(const QString& text, int timeoutMs = kStepMs)
    {
        return waitFor(Find{text}, timeoutMs);
    }
    // Waits for a shown item that has stopped moving.
    std::optional<Item> waitSettled(const Find& what, int timeoutMs = kStepMs);
    // Waits until no item matches.
    bool waitGone(const Find& what, int timeoutMs = kStepMs);
    // Waits for a top-level window whose class contains `className` to be
    // shown, gives it the keyboard (there is no window manager to do so) and
    // waits until it is active.
    std::optional<Window> waitForWindow(const QString& className, int timeoutMs = kStepMs);

    // Input, all through xdotool; a found item is clicked once it is at rest.
    void click(const QPoint& at);
    bool click(const Find& what);
    bool click(const QString& text) { return click(Find{text}); }
    void type(const QString& text);
    void key(const QString& keys);
    void scroll(const QPoint& at, int steps);  // positive: down
    // Presses the first button at `from`, moves to `to` and lets go.
    void drag(const QPoint& from, const QPoint& to);
    // Clicks the item once it shows and is enabled; false when it did not.
    bool clickWhenEnabled(const Find& what);
    // Clicks into a field found by `what`, clears it and types `text`.
    bool fill(const Find& what, const QString& text);

    // Types `text` into the composer and presses its send button once it is
    // enabled; false when it did not become so.
    bool send(const QString& text);
    // On the shown approval card: picks the first choice, "approve", and
    // confirms once the confirmation is enabled.
    bool approve();
    // Waits until the turn is over: the stop button is the send button again.
    bool turnOver();
    // The text frames the client sent on the chat socket, one after another.
    QString sentOnChat();

    // Signs in as demo/demo1234 with the password form and waits for the
    // workspace; and the stand-in's background loads to settle.
    bool signIn(bool staySignedIn = false);
    // Waits until the keyring holds the program's stored session (or, with
    // `stored` false, no longer holds it): a sign-in that keeps the session
    // and a sign-out write and delete it after the screen has changed.
    bool waitForStoredSession(bool stored, int timeoutMs = kStepMs);
    // Waits until the stand-in has had no request for `quietMs` (a repeat
    // of a request would come within it); false after `timeoutMs`.
    bool waitForQuiet(int quietMs, int timeoutMs = kStepMs);
    // The bytes the stand-in answers to a GET of `path` for the demo user.
    QByteArray serverBytes(const QString& path);
    // Scripts the next answers of one route (`path` may hold "*").
    void script(const QString& method, const QString& path, const QJsonArray& responses, bool repeat = false);
    // Scrolls the area (with the wheel over it) until the item shows.
    std::optional<Item> scrollTo(const Find& what, const Find& area);
    // Opens a destination of the sidebar ("account": the user's tile) and
    // waits for its page.
    bool navigate(const QString& destination);
    // The stand-in's log entries of one method and path (glob).
    QJsonArray requests(const QString& method, const QString& pathGlob);

    // Writes a screenshot of the display into build/screens/e2e-<name>.png.
    void screenshot(const QString& name);

private:
    bool xdotool(const QStringList& args);
    bool startDisplay(QString* error);
    void stopDisplay();

    QProcess m_xvfb;
    QString m_display;
    QSize m_screenSize{1600, 1000};
    testsupport::Standin m_standin;
    std::unique_ptr<Session> m_session;
    std::vector<std::unique_ptr<Program>> m_programs;
};

// A multipart request of the stand-in's log: whether one of its parts holds
// exactly these bytes.
bool carries(const QJsonObject& request, const QByteArray& bytes);

// The base of every e2e test program: the harness started once, a fresh
// world and session for every case, signed in when the cases want it, and
// the case failed on what the program printed.
class Case : public QObject {
    Q_OBJECT
public:
    explicit Case(bool signedIn, testsupport::StandinOptions standin = {})
        : m_signedIn(signedIn), m_standinOptions(std::move(standin))
    {
    }

protected:
    Harness h;

private slots:
    void initTestCase();
    void init();
    void cleanup() { h.endCase(); }

private:
    const bool m_signedIn;
    const testsupport::StandinOptions m_standinOptions;
};

}  // namespace e2e
