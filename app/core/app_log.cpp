/*
 * Writes a plain-text log whose on/off state is one path string. init() sets that path only once
 * the folder exists and an oversized file has been moved away, and write() returns at once while
 * it is empty. Each write reopens the file in append mode, so no handle stays open between lines.
 * The path is fixed by init(), so a run that passes midnight stays in the file it began with.
 */
#include "core/app_log.h"

#include "build_config.h"
#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QDebug>
#include <QUrl>

#include <chrono>

namespace {

QString& currentLogFile()
{
    static QString path;
    return path;
}

const char* operatingSystemName()
{
#if defined(Q_OS_WIN)
    return "windows";
#elif defined(Q_OS_MACOS)
    return "macos";
#elif defined(Q_OS_LINUX)
    return "linux";
#else
    return "unknown";
#endif
}

}  // namespace

QString AppLog::dir()
{
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    return QDir::cleanPath(base + QStringLiteral("/TessalyAi/logs"));
}

QString AppLog::currentFile()
{
    return currentLogFile();
}

QString AppLog::startLine()
{
    return QStringLiteral("启动 v") + QString::fromUtf8(buildconfig::kVersion) + QStringLiteral(" (")
        + QString::fromLatin1(operatingSystemName()) + QLatin1Char(')');
}

QString AppLog::formatLine(const QDateTime& localTime, int extraMicroseconds, const QString& text)
{
    QString stamp = localTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // The padding to three digits keeps the fraction correct: .123 seconds and 45 extra
    // microseconds give .123045, where an unpadded 45 would read as .12345.
    if (extraMicroseconds > 0)
        stamp += QStringLiteral("%1").arg(extraMicroseconds % 1000, 3, 10, QLatin1Char('0'));
    return stamp + QLatin1Char(' ') + text;
}

void AppLog::init()
{
    // Cleared first, so each early return below leaves logging off even if an earlier call had
    // turned it on.
    currentLogFile().clear();
    const QString folder = dir();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return;
    const QString file = folder + QStringLiteral("/app-")
        + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".log");
    const QFileInfo info(file);
    if (info.exists() && info.size() > kRotateAboveBytes) {
        // QFile::rename never replaces an existing target.
        const QString old = file + QStringLiteral(".old");
        // An old copy that cannot be removed, or a failed rename, ends init() with the path still
        // empty, so the oversized file is not appended to.
        if (QFileInfo::exists(old) && !QFile::remove(old))
            return;
        if (!QFile::rename(file, old))
            return;
    }
    currentLogFile() = file;
    // Has to follow the assignment above, since write() takes its target from currentLogFile().
    write(startLine());
}

void AppLog::write(const QString& text)
{
    const QString& path = currentLogFile();
    if (path.isEmpty())
        return;
    using namespace std::chrono;
    // One clock reading supplies both the milliseconds and the microseconds left over, so the two
    // parts of the stamp belong to the same instant.
    const auto micros = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(micros / 1000);
    const QByteArray line = (formatLine(local, int(micros % 1000), text) + QLatin1Char('\n')).toUtf8();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(line);
    file.close();
}

void AppLog::openDir(platform::ProcessLauncher& launcher, platform::UrlOpener& opener)
{
    const QString folder = dir();
    if (folder.isEmpty())
        return;
#if defined(Q_OS_WIN)
    Q_UNUSED(opener);
    launcher.startDetached(QStringLiteral("explorer.exe"), {QDir::toNativeSeparators(folder)});
#else
    Q_UNUSED(launcher);
    opener.open(QUrl::fromLocalFile(folder));
#endif
}

void AppLog::ignored(const char* where) noexcept
{
    try {
        QString what = QStringLiteral("unknown failure");
        try {
            // Rethrows the exception the caller is handling to get at its text. With no exception
            // in flight this would end the program through std::terminate, hence the rule to call
            // it only inside a catch block.
            throw;
        } catch (const std::exception& failure) {
            what = QString::fromUtf8(failure.what()).simplified();
        } catch (...) {
        }
        constexpr int kMaxText = 300;
        if (what.size() > kMaxText)
            what = what.left(kMaxText) + QStringLiteral("…");
        qInfo().noquote() << QStringLiteral("ignored failure in %1: %2").arg(QString::fromUtf8(where), what);
    } catch (...) {
        // Logging must not fail the program.
    }
}
