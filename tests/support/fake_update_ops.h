// A scripted updater for the update dialogs' tests: each operation answers
// what the test set, and any of them can be held until the test releases it
// (the download takes one step per release, like a chunk arriving).
#pragma once

#include "core/signal_wait.h"
#include "data/stream_stop.h"
#include "state/updater.h"
#include "platform/update_platform.h"

#include <QFile>
#include <QObject>
#include <QStringList>

#include <deque>
#include <exception>

namespace testsupport {

class OperationGate : public QObject {
    Q_OBJECT
public:
    bool held = false;
    bool waiting = false;
    void release()
    {
        waiting = false;
        emit step();
    }
signals:
    void step();
};

class FakeUpdateOps final : public UpdateOperations {
public:
    std::deque<UpdateCheckResult> checkResults;   // empty: upToDate
    OperationGate checkGate;

    QString file;                                 // the "downloaded" file (created on download)
    QList<std::optional<double>> progressSteps;   // reported one per step
    std::exception_ptr downloadFailure;
    OperationGate downloadGate;                   // held: one step per release

    QString digest;                               // empty: the release's own
    OperationGate digestGate;
    std::exception_ptr signatureFailure;
    std::exception_ptr launchFailure;
    OperationGate launchGate;

    QStringList calls;                            // "check", "download", "sha256", "verify", "launch", "quit"

    QCoro::Task<UpdateCheckResult> checkDetailed() override
    {
        calls << QStringLiteral("check");
        co_await hold(checkGate);
        UpdateCheckResult result;
        result.status = UpdateCheckStatus::upToDate;
        if (!checkResults.empty()) {
            result = checkResults.front();
            checkResults.pop_front();
        }
        co_return result;
    }

    QCoro::Task<QString> download(UpdateInfo info, std::shared_ptr<StreamStop> stop, Progress progress) override
    {
        calls << QStringLiteral("download");
        lastDownload = info;
        for (const std::optional<double>& step : progressSteps) {
            co_await hold(downloadGate);
            if (stop && stop->isStopped())
                throw UpdateCancelled();
            progress(step);
        }
        co_await hold(downloadGate);
        if (stop && stop->isStopped())
            throw UpdateCancelled();
        if (downloadFailure)
            std::rethrow_exception(downloadFailure);
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write("installer");
        progress(1.0);
        // Copies: this compiler moves from a member named in co_return.
        const QString downloaded = file;
        co_return downloaded;
    }

    QCoro::Task<QString> sha256Of(QString) override
    {
        calls << QStringLiteral("sha256");
        co_await hold(digestGate);
        const QString answer = digest.isEmpty() ? lastDownload.sha256 : digest;
        co_return answer;
    }

    QCoro::Task<void> verifySignature(QString) override
    {
        calls << QStringLiteral("verify");
        if (signatureFailure)
            std::rethrow_exception(signatureFailure);
        co_return;
    }

    QCoro::Task<void> launchInstaller(QString) override
    {
        calls << QStringLiteral("launch");
        co_await hold(launchGate);
        if (launchFailure)
            std::rethrow_exception(launchFailure);
    }

    void quitForUpdate() override { calls << QStringLiteral("quit"); }

    UpdateInfo lastDownload;

private:
    static QCoro::Task<void> hold(OperationGate& gate)
    {
        if (!gate.held)
            co_return;
        gate.waiting = true;
        co_await signal_wait::next(&gate, &OperationGate::step);
        gate.waiting = false;
    }
};

// The platform's update steps, scripted: PowerShell answers `result`,
// scripts are recorded instead of started.
class FakeUpdatePlatform final : public platform::UpdatePlatform {
public:
    struct Run {
        QStringList arguments;
        Environment environment;
    };
    QList<Run> runs;
    platform::ProcessResult result;
    QStringList scripts;
    bool startResult = true;
    QString executable = QStringLiteral("C:/Program Files/TessalyAi/TessalyAi.exe");

    QCoro::Task<platform::ProcessResult> runPowerShell(QStringList arguments, Environment environment,
                                                       int) override
    {
        runs << Run{arguments, environment};
        co_return result;
    }
    bool startScript(const QString& scriptPath) override
    {
        scripts << scriptPath;
        return startResult;
    }
    QString executablePath() const override { return executable; }
};

// A release of the feed for the dialogs.
inline UpdateInfo sampleRelease(bool mandatory = false, qint64 size = 1048576)
{
    UpdateInfo info;
    info.version = QStringLiteral("2.6.0");
    info.url = QStringLiteral("https://updates.example/TessalyAi-2.6.0-windows-x64-setup.exe");
    info.sha256 = QString(64, u'a');
    info.notes = QStringLiteral("更快的启动\n修复若干问题");
    info.size = size;
    info.mandatory = mandatory;
    return info;
}

inline UpdateCheckResult availableResult(const UpdateInfo& info = sampleRelease())
{
    UpdateCheckResult r;
    r.status = UpdateCheckStatus::available;
    r.info = info;
    return r;
}

inline UpdateCheckResult errorResult(const QString& message)
{
    UpdateCheckResult r;
    r.status = UpdateCheckStatus::error;
    r.message = message;
    return r;
}

}  // namespace testsupport
