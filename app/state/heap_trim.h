// HeapTrim: gives the heap's free pages back to the system a while after the
// program has let go of much memory at once. The allocator keeps what is
// freed for later use; memory freed below blocks still in use (most of a long
// reply's: its streamed text, the Markdown parsed and laid out again for each
// update, the items of its rows) stays resident until it is trimmed, however
// long the program then idles.
//
//     HeapTrim trim([] { malloc_trim(0); });
//     trim.follow(controller);                          // conversations left, turns ended
//     connect(&root, &OrvantaApp::screenContentChanged, &trim, &HeapTrim::request);
//
// Requests within the delay become one trim, `delayMs` after the last one,
// once what was let go has been freed (the views delete their items later).
#pragma once

#include "app_export.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>

class AppController;

struct HeapTrimSettings {
    int delayMs = 3000;
};

class TESSALY_APP_EXPORT HeapTrim : public QObject {
    Q_OBJECT
public:
    using Settings = HeapTrimSettings;

    explicit HeapTrim(std::function<void()> trim, Settings settings = {}, QObject* parent = nullptr);

    // Trims `delayMs` after the last request.
    void request();
    // Requests a trim whenever the controller's open conversation changes
    // (another conversation or agent: the one left lets go of its
    // transcript) and whenever a turn ends (the stream's working copies and
    // the reply's streaming layout go).
    void follow(AppController* controller);
    bool pending() const { return m_timer.isActive(); }

private:
    void onConversationsChanged();
    void onTurnChanged();

    std::function<void()> m_trim;
    QTimer m_timer;
    QPointer<AppController> m_controller;
    QString m_agentId;
    QString m_threadId;
    bool m_streaming = false;
};
