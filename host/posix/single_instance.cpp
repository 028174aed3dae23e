/*
 * Keeps one copy per user with an flock on a file and passes a one-line request over a Unix socket
 * in the same folder. acquire comes first: it leaves m_lockFd set only in a copy that holds the
 * lock, and listen refuses to work without it. A start that finds the lock held calls
 * askFirstToComeForward, which uses plain system calls and needs no running Qt application. The
 * listening side checks the sender's user id and then the line itself before it runs the callback.
 */
#include "single_instance.h"

#include <QByteArray>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace host::posix {

namespace {

// The line break belongs to the message: the receiver waits for a whole line and compares it with
// these bytes.
const QByteArray kComeForward = QByteArrayLiteral("show\n");

// The user id of the process at the other end of a local socket, or -1.
long peerUser(qintptr descriptor)
{
    // The kernel fills in these credentials, so the answer does not depend on anything the peer
    // sends.
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return -1;
    return static_cast<long>(credentials.uid);
}

}  // namespace

SingleInstance::SingleInstance(QString folder) : m_folder(std::move(folder)) {}

SingleInstance::~SingleInstance()
{
    // The lock stays held while the program runs; the process end releases
    // it. Closing here only matters for an object that dies earlier.
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

QString SingleInstance::defaultFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return runtime;
    // The result of mkdir is not looked at, since the folder may exist from an earlier start;
    // folderIsPrivate judges what is there before acquire uses it.
    const QString folder = QDir::tempPath() + QStringLiteral("/TessalyAi-%1").arg(::getuid());
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    return folder;
}

QString SingleInstance::lockPath() const
{
    return m_folder + QStringLiteral("/TessalyAi.lock");
}

QString SingleInstance::socketPath() const
{
    return m_folder + QStringLiteral("/TessalyAi.socket");
}

bool SingleInstance::folderIsPrivate() const
{
    // lstat does not follow a symbolic link, so a link in place of the folder fails the directory
    // test.
    struct stat info {};
    if (::lstat(QFile::encodeName(m_folder).constData(), &info) != 0)
        return false;
    // The mask 077 covers the group's and others' rights: mode 0700 passes, while 0750 leaves 050
    // and fails.
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

bool SingleInstance::acquire()
{
    // The program may run, but m_lockFd stays -1, so listen will return false.
    if (!folderIsPrivate())
        return true;
    // An flock lives as long as any descriptor of the same open file; O_CLOEXEC keeps programs
    // started from here from holding it on.
    m_lockFd = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0)
        return true;
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0)
        return true;
    // errno is read before close can change it. Only EWOULDBLOCK means that another copy holds the
    // lock; any other failure lets the program run unguarded.
    const bool held = errno == EWOULDBLOCK;
    ::close(m_lockFd);
    m_lockFd = -1;
    return !held;
}

bool SingleInstance::askFirstToComeForward() const
{
    const QByteArray path = QFile::encodeName(socketPath());
    struct sockaddr_un address {};
    // A path as long as sun_path is refused too, which leaves room for the closing zero byte.
    if (path.size() >= static_cast<qsizetype>(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool sent = false;
    // With MSG_NOSIGNAL, a first copy that has just gone gives an error here instead of a SIGPIPE
    // that would end this process.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        sent = ::send(fd, kComeForward.constData(), kComeForward.size(), MSG_NOSIGNAL) == kComeForward.size();
    ::close(fd);
    return sent;
}

bool SingleInstance::listen(QObject* parent, std::function<void()> comeForward)
{
    // Without the lock the socket may belong to a running copy, and the removal below would cut
    // that copy off.
    if (m_lockFd < 0)
        return false;
    // Holding the lock, a socket left behind by a copy that ended without
    // cleaning up is ours to replace.
    QLocalServer::removeServer(socketPath());
    auto* server = new QLocalServer(parent);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketPath())) {
        delete server;
        return false;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server, comeForward] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // An unreadable user id is -1 and matches nobody. The deletion on disconnect is
            // connected first, so a refused socket is freed as well.
            if (peerUser(socket->socketDescriptor()) != static_cast<long>(::getuid())) {
                socket->abort();
                continue;
            }
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, comeForward] {
                if (!socket->canReadLine()) {
                    // A partial "sho" waits for more data; more than five bytes without a line
                    // break cannot be the request.
                    if (socket->bytesAvailable() > kComeForward.size())
                        socket->abort();
                    return;
                }
                // One line is read per connection; any other text closes it without running the
                // callback.
                if (socket->readLine() == kComeForward)
                    comeForward();
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

}  // namespace host::posix
