// Starts the slow link (tools/slowlink/slowlink.py) for one test or
// benchmark: a loopback TCP proxy before a server's port that delays every
// byte in both directions and counts the connections opened through it.
#pragma once

#include <QProcess>
#include <QString>

#include <memory>

namespace testsupport {

struct SlowLinkCount {
    int opened = -1;   // accepted so far (since the last reset); -1: no answer
    int open = -1;     // of those, still open
};

class SlowLink {
public:
    SlowLink();
    ~SlowLink();
    SlowLink(const SlowLink&) = delete;
    SlowLink& operator=(const SlowLink&) = delete;

    // Starts it before 127.0.0.1:`targetPort`, each byte `delayMs` late each
    // way (a round trip of twice that). Returns false (with its output in
    // error()) when it did not come up.
    bool start(int targetPort, int delayMs);
    void stop();

    int port() const { return m_port; }
    QString error() const { return m_error; }
    // The connections it counted; `reset` first sets the count of those
    // opened back to the ones still open.
    SlowLinkCount count(bool reset = false) const;

private:
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    int m_controlPort = 0;
    QString m_error;
};

}  // namespace testsupport
