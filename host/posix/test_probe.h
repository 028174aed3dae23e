// Built only with the host's test hooks: a read-only view of the running
// program's windows and items for the end-to-end tests, served on a local
// socket. It never sends input; the tests drive the program with real X events.
#pragma once

#include <QJsonArray>
#include <QObject>
#include <QPointer>
#include <QString>

class QLocalServer;
class QQuickWindow;

namespace host::posix {

// One query per line, one JSON answer per line:
//   {"op":"windows"}
//       every top-level window (QML and widget ones such as a file dialog):
//       title, class, id (the X window), x, y, w, h, visible,
//       active
//   {"op":"find","match":"...","exact":false,"class":"...","props":["checked"]}
//       the shown items whose text, accessible name, tool tip, placeholder,
//       title or objectName contains (or, exact, equals) the match; the class
//       filter is a part of the item's class name. Each: class, text, name,
//       tooltip, objectName, x, y, w, h (global screen coordinates, cut to
//       what its window and clipping parents show), enabled, focus (in the item or a part of it), and the
//       asked properties as JSON.
//   {"op":"grab","path":"..."}
//       saves a picture of the shown QML window to the path.
//   {"op":"screens"}
//       the screens the root view's loader ("screenLoader") has shown since
//       the probe started, in order: each the objectName of the loader's
//       item and the steady clock's time (CLOCK_MONOTONIC, ns) at which the
//       first frame showing it was swapped. Noted as the frames come, at the
//       cost of one property read a frame, so a start-up can be timed
//       without asking while it runs. Beside them, "shownNs": the time at
//       which the window was put on the screen with its first picture ("0"
//       until then), and "listNs": the time of the first frame in which the
//       workspace's conversation list ("conversationList") showed rows, "0"
//       until then.
class TestProbe : public QObject {
public:
    explicit TestProbe(QObject* parent = nullptr);
    bool listen(const QString& name);
    // Notes the screens of the root view in this window from its next frame on.
    void watchScreens(QQuickWindow* window);
    // The window is on the screen now.
    void noteShown();

private:
    void serve();
    void noteFrame(qint64 swappedNs);
    QLocalServer* m_server = nullptr;
    QPointer<QObject> m_screenLoader;
    QJsonArray m_screens;
    qint64 m_shownNs = 0;
    qint64 m_listNs = 0;
};

}  // namespace host::posix
