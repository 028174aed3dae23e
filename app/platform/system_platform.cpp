#include "platform/system_platform.h"

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace platform {

qint64 SystemClock::nowMs() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

const Clock& Clock::system()
{
    static const SystemClock clock;
    return clock;
}

bool DesktopUrlOpener::open(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

bool SystemProcessLauncher::startDetached(const QString& program, const QStringList& arguments,
                                          const QString& workingDirectory)
{
    return QProcess::startDetached(program, arguments, workingDirectory);
}

QCoro::Task<ProcessResult> runProcess(QString program, QStringList arguments, int timeoutMs,
                                      QList<QPair<QString, QString>> extraEnvironment)
{
    ProcessResult result;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!extraEnvironment.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : extraEnvironment)
            env.insert(name, value);
        process.setProcessEnvironment(env);
    }
    process.setProcessChannelMode(QProcess::SeparateChannels);
    auto proc = qCoro(process);
    const bool started = co_await proc.start(QIODevice::ReadOnly, std::chrono::milliseconds(timeoutMs));
    if (!started)
        co_return result;
    result.started = true;
    const bool finished = co_await proc.waitForFinished(std::chrono::milliseconds(timeoutMs));
    if (!finished) {
        result.timedOut = true;
        process.kill();
        process.waitForFinished(1000);
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    co_return result;
}

QCoro::Task<ProcessResult> SystemProcessLauncher::run(QString program, QStringList arguments,
                                                       int timeoutMs)
{
    return runProcess(std::move(program), std::move(arguments), timeoutMs);
}

QCoro::Task<std::optional<PickedFile>> NativeFileDialogs::openFile(QString title, QStringList nameFilters)
{
    QPointer<QFileDialog> dialog = new QFileDialog(nullptr, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!nameFilters.isEmpty())
        dialog->setNameFilters(nameFilters);
    dialog->open();
    const int code = co_await qCoro(dialog.data(), &QFileDialog::finished);
    if (code != QDialog::Accepted || !dialog || dialog->selectedFiles().isEmpty())
        co_return std::nullopt;
    const QString path = dialog->selectedFiles().constFirst();
    co_return PickedFile{path, QFileInfo(path).fileName()};
}

QCoro::Task<std::optional<QString>> NativeFileDialogs::saveFile(QString title, QString suggestedName)
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    QPointer<QFileDialog> dialog = new QFileDialog(nullptr, title, dir + QLatin1Char('/') + suggestedName);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->open();
    const int code = co_await qCoro(dialog.data(), &QFileDialog::finished);
    if (code != QDialog::Accepted || !dialog || dialog->selectedFiles().isEmpty())
        co_return std::nullopt;
    co_return dialog->selectedFiles().constFirst();
}

}  // namespace platform
