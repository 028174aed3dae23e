// Real implementations of the small OS interfaces.
#pragma once

#include "platform/platform.h"

#include <QList>
#include <QPair>

#include <memory>

namespace platform {

// Runs a program to its end (at most timeoutMs for the start and again for
// the run; a program still running then is killed), with these variables
// added to this process's environment.
QCoro::Task<ProcessResult> runProcess(QString program, QStringList arguments, int timeoutMs,
                                      QList<QPair<QString, QString>> extraEnvironment = {});

class SystemClock final : public Clock {
public:
    qint64 nowMs() const override;
};

class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override;
};

class SystemProcessLauncher final : public ProcessLauncher {
public:
    bool startDetached(const QString& program, const QStringList& arguments,
                       const QString& workingDirectory = {}) override;
    QCoro::Task<ProcessResult> run(QString program, QStringList arguments, int timeoutMs) override;
};

// Qt's file dialogs, each transient for the program's window and centred
// over it (the window with the focus, else the first one shown).
class NativeFileDialogs final : public FileDialogs {
public:
    QCoro::Task<std::optional<PickedFile>> openFile(QString title, QStringList nameFilters) override;
    QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName) override;

    // Where a save dialog starts.
    static QString saveFolder();
    // Where an open dialog starts: the folder of the file chosen last, while
    // it exists, else the home folder.
    QString openFolder() const;

private:
    // Shared with a dialog's wait, which may end after this object.
    std::shared_ptr<QString> m_lastOpenFolder = std::make_shared<QString>();
};

}  // namespace platform
