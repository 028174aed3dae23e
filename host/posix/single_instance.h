// One running copy per user on Linux: a lock file held for the life of the
// first copy, and a local socket beside it through which a later start asks
// the first copy to bring its window forward.
#pragma once

#include <QString>

#include <functional>

class QObject;

namespace host::posix {

class SingleInstance {
public:
    // `folder` holds the lock and the socket; it must be a folder of this
    // user that nobody else can enter, or the program runs unguarded.
    explicit SingleInstance(QString folder);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // $XDG_RUNTIME_DIR, else a private folder of this user in the temp folder.
    static QString defaultFolder();

    // True when no other copy holds the lock: this is the first copy (also
    // when the lock cannot be taken at all). The lock is kept until the
    // process ends.
    bool acquire();

    // Asks the first copy to bring its window forward; false when none
    // listens (it has no window yet, or it is gone).
    bool askFirstToComeForward() const;

    // Listens for later starts; needs the running application. Each request
    // of this user runs `comeForward`. False when the socket cannot be made.
    bool listen(QObject* parent, std::function<void()> comeForward);

    QString lockPath() const;
    QString socketPath() const;

private:
    bool folderIsPrivate() const;

    QString m_folder;
    int m_lockFd = -1;
};

}  // namespace host::posix
