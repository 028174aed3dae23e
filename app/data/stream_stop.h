// Ends a server-sent event stream or a transfer early from outside: its
// request is aborted at once, inside stop(), and the stream completes without
// an error (a transfer fails as its call says). Shared by the stream or
// transfer and whoever may stop it.
//
//     auto stop = std::make_shared<StreamStop>();
//     auto events = api->resumeApproval(..., stop);
//     ...
//     stop->stop();          // the listener's next await ends the stream
#pragma once

#include <QObject>

class StreamStop : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool isStopped() const { return m_stopped; }
    void stop()
    {
        if (m_stopped)
            return;
        m_stopped = true;
        emit stopped();
    }
signals:
    void stopped();

private:
    bool m_stopped = false;
};
