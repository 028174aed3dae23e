// The steps of an update that belong to the operating system: testing an
// installer's code signature with PowerShell, starting the hand-over script
// detached, and where the running program lives. Only Windows can take the
// first two; elsewhere the signature test fails closed (PowerShell is not
// run, so no installer is ever accepted) and starting the script fails.
#pragma once

#include "platform/platform.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace platform {

class UpdatePlatform {
public:
    using Environment = QList<QPair<QString, QString>>;

    virtual ~UpdatePlatform() = default;
    // Runs "powershell.exe" with the arguments and these variables added to
    // this process's environment; waits at most timeoutMs for it to end.
    // `started` is false when it could not run.
    virtual QCoro::Task<ProcessResult> runPowerShell(QStringList arguments, Environment environment,
                                                     int timeoutMs) = 0;
    // Starts "cmd.exe" on the script ("/c" and the script's path) with no
    // connection to this process's standard streams; it keeps running after
    // this process has ended. False when it could not be started.
    virtual bool startScript(const QString& scriptPath) = 0;
    // The running program's executable.
    virtual QString executablePath() const = 0;
};

class SystemUpdatePlatform final : public UpdatePlatform {
public:
    QCoro::Task<ProcessResult> runPowerShell(QStringList arguments, Environment environment,
                                             int timeoutMs) override;
    bool startScript(const QString& scriptPath) override;
    QString executablePath() const override;
};

}  // namespace platform
