// Real implementations of the small OS interfaces.
#pragma once

#include "platform/platform.h"

namespace platform {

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

class NativeFileDialogs final : public FileDialogs {
public:
    QCoro::Task<std::optional<PickedFile>> openFile(QString title, QStringList nameFilters) override;
    QCoro::Task<std::optional<QString>> saveFile(QString title, QString suggestedName) override;
};

}  // namespace platform
