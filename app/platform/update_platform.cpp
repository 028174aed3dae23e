#include "platform/update_platform.h"

#include "platform/system_platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

namespace platform {

QCoro::Task<ProcessResult> SystemUpdatePlatform::runPowerShell(QStringList arguments, Environment environment,
                                                               int timeoutMs)
{
#if defined(Q_OS_WIN)
    QCoro::Task<ProcessResult> running =
        runProcess(QStringLiteral("powershell.exe"), std::move(arguments), timeoutMs, std::move(environment));
    co_return co_await running;
#else
    // No Authenticode outside Windows: the test cannot pass.
    Q_UNUSED(arguments);
    Q_UNUSED(environment);
    Q_UNUSED(timeoutMs);
    co_return ProcessResult{};
#endif
}

bool SystemUpdatePlatform::startScript(const QString& scriptPath)
{
    QProcess process;
    process.setProgram(QStringLiteral("cmd.exe"));
#if defined(Q_OS_WIN)
    // cmd strips the outer pair of quotes of a /c command line that holds
    // special characters ("&", "(", "^" ...), so the quoted path goes inside
    // a second pair and reaches it whole.
    process.setNativeArguments(QStringLiteral("/c \"\"") + QDir::toNativeSeparators(scriptPath)
                               + QStringLiteral("\"\""));
#else
    process.setArguments({QStringLiteral("/c"), scriptPath});
#endif
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

QString SystemUpdatePlatform::executablePath() const
{
    return QCoreApplication::applicationFilePath();
}

}  // namespace platform
