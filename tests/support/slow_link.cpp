/*
 * Runs a Python proxy script as a child process and asks it for its connection counts. Starting
 * reads two port numbers from the child's standard output, and counting then opens a fresh local
 * socket to the second of them. A control port of 0 marks the link as not running.
 */
#include "support/slow_link.h"

#include "support/standin.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

namespace testsupport {

SlowLink::SlowLink() = default;

SlowLink::~SlowLink()
{
    stop();
}

bool SlowLink::start(int targetPort, int delayMs)
{
    stop();
    m_error.clear();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(TESSALY_SOURCE_DIR "/tools/slowlink/slowlink.py"), QStringLiteral("--target"),
                      QString::number(targetPort), QStringLiteral("--delay-ms"), QString::number(delayMs)});
    if (!m_process->waitForStarted(10000)) {
        m_error = QStringLiteral("the slow link did not start");
        return false;
    }
    // Its first two lines: the port and the control port.
    int ports[2] = {0, 0};
    // One deadline of 20 s covers both lines, not 20 s for each. If the child exits or time runs
    // out, the read yields an empty line, which converts to 0 and fails the check below.
    QDeadlineTimer deadline(20000);
    for (int& port : ports) {
        while (!m_process->canReadLine() && m_process->state() == QProcess::Running && !deadline.hasExpired())
            m_process->waitForReadyRead(100);
        port = m_process->readLine().trimmed().toInt();
    }
    if (ports[0] <= 0 || ports[1] <= 0) {
        m_error = QStringLiteral("the slow link did not report its ports: ")
            + QString::fromUtf8(m_process->readAllStandardError());
        // Comes after standard error is read, since stopping destroys the process. It leaves the
        // error text in place for the caller.
        stop();
        return false;
    }
    m_port = ports[0];
    m_controlPort = ports[1];
    return true;
}

void SlowLink::stop()
{
    endProcess(m_process);
    m_port = 0;
    m_controlPort = 0;
}

SlowLinkCount SlowLink::count(bool reset) const
{
    SlowLinkCount out;
    if (!m_controlPort)
        return out;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(m_controlPort));
    if (!socket.waitForConnected(5000))
        return out;
    socket.write(reset ? "reset\n" : "count\n");
    QByteArray line;
    QDeadlineTimer deadline(5000);
    while (!line.contains('\n') && !deadline.hasExpired()) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            break;
        line += socket.readAll();
    }
    // A reply cut short does not parse and gives an empty object, so both counts fall back to -1.
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    out.opened = o.value(QStringLiteral("opened")).toInt(-1);
    out.open = o.value(QStringLiteral("open")).toInt(-1);
    return out;
}

}  // namespace testsupport
