#include "platform/system_platform.h"

#include <QCoro/QCoroProcess>
#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardPaths>
#include <QWindow>

#include <algorithm>
#include <memory>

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

namespace {

// The end of one file dialog: its result code, or a rejection when the dialog
// was deleted from elsewhere (closing every dialog on a change of user or at
// the end of the program) before it finished.
class DialogEnd : public QObject {
    Q_OBJECT
public:
    explicit DialogEnd(QDialog* dialog)
    {
        connect(dialog, &QDialog::finished, this, &DialogEnd::ended);
        connect(dialog, &QObject::destroyed, this, [this] { emit ended(QDialog::Rejected); });
    }
signals:
    void ended(int code);
};

// Runs a file dialog to its end and gives the chosen path, or nothing when it
// was cancelled or closed. The dialog lives until its answer has been read:
// the wait resumes through a queued connection, after which a dialog deleted
// on close would already be gone with its selection.
// The program's window: the one with the focus, else the first shown
// top-level window that is no file dialog.
QWindow* programWindow()
{
    if (QWindow* focused = QGuiApplication::focusWindow())
        return focused;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && !window->transientParent() && window->type() != Qt::Dialog)
            return window;
    }
    return nullptr;
}

// Makes the dialog transient for the program's window and centres it over
// that window, kept inside the window's screen. Over a window narrower or
// lower than the dialog would be (the compact frame) it is made to fit
// inside the window, with its files listed by name alone.
void placeOverProgramWindow(QFileDialog* dialog)
{
    QWindow* window = programWindow();
    if (!window)
        return;
    dialog->winId();   // the dialog's own window, to be made transient
    if (QWindow* handle = dialog->windowHandle())
        handle->setTransientParent(window);
    QSize size = dialog->sizeHint().expandedTo(dialog->size());
    constexpr int kWindowMargin = 8;
    const QSize room = window->geometry().size() - QSize(2 * kWindowMargin, 2 * kWindowMargin);
    if (room.isValid() && (size.width() > room.width() || size.height() > room.height())) {
        dialog->setViewMode(QFileDialog::List);
        if (QLayout* layout = dialog->layout())
            layout->setSizeConstraint(QLayout::SetNoConstraint);
        dialog->setMinimumSize(0, 0);
        // What the window manager adds around the dialog counts as well.
        const QMargins frameMargins = dialog->windowHandle() ? dialog->windowHandle()->frameMargins() : QMargins();
        size = size.boundedTo(room.shrunkBy(frameMargins));
    }
    QRect frame(QPoint(0, 0), size);
    frame.moveCenter(window->geometry().center());
    if (QScreen* screen = window->screen()) {
        const QRect room = screen->availableGeometry();
        frame.moveLeft(std::max(room.left(), std::min(frame.left(), room.right() + 1 - frame.width())));
        frame.moveTop(std::max(room.top(), std::min(frame.top(), room.bottom() + 1 - frame.height())));
    }
    dialog->resize(size);
    dialog->move(frame.topLeft());
}

QCoro::Task<std::optional<QString>> runFileDialog(std::unique_ptr<QFileDialog> owned)
{
    QPointer<QFileDialog> dialog(owned.release());
    const auto dispose = qScopeGuard([dialog] {
        if (dialog)
            dialog->deleteLater();
    });
    DialogEnd end(dialog);
    placeOverProgramWindow(dialog);
    dialog->open();
    const int code = co_await qCoro(&end, &DialogEnd::ended);
    if (code != QDialog::Accepted || !dialog)
        co_return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    if (chosen.isEmpty() || chosen.constFirst().isEmpty())
        co_return std::nullopt;
    co_return chosen.constFirst();
}

}  // namespace

QString NativeFileDialogs::saveFolder()
{
    // Downloads, made when it does not exist yet; else the home folder.
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QDir().mkpath(downloads))
        return downloads;
    return QDir::homePath();
}

QString NativeFileDialogs::openFolder() const
{
    if (!m_lastOpenFolder->isEmpty() && QFileInfo(*m_lastOpenFolder).isDir())
        return *m_lastOpenFolder;
    return QDir::homePath();
}

QCoro::Task<std::optional<PickedFile>> NativeFileDialogs::openFile(QString title, QStringList nameFilters)
{
    const std::shared_ptr<QString> lastFolder = m_lastOpenFolder;
    auto dialog = std::make_unique<QFileDialog>(nullptr, title, openFolder());
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!nameFilters.isEmpty())
        dialog->setNameFilters(nameFilters);
    const std::optional<QString> path = co_await runFileDialog(std::move(dialog));
    if (!path)
        co_return std::nullopt;
    *lastFolder = QFileInfo(*path).absolutePath();
    co_return PickedFile{*path, QFileInfo(*path).fileName()};
}

QCoro::Task<std::optional<QString>> NativeFileDialogs::saveFile(QString title, QString suggestedName)
{
    auto dialog = std::make_unique<QFileDialog>(nullptr, title, saveFolder());
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!suggestedName.isEmpty())
        dialog->selectFile(suggestedName);
    co_return co_await runFileDialog(std::move(dialog));
}

}  // namespace platform

#include "system_platform.moc"
