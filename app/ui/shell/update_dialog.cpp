/*
 * Runs the update dialog from the version check through download, verification and installer
 * launch. UpdateDialogModel holds one dialog's stage and texts and emits changed() for its
 * bindings; UpdateDialogs opens the dialogs, limits manual and automatic checks, and holds the
 * flag that lets one upgrade run at a time. The update_dialog functions forward to the installed
 * UpdateDialogs and hook the automatic check into WorkspaceModel. The work is done in coroutines
 * that can outlast the dialog, so they test a StillWanted guard after a wait before touching
 * members.
 */
#include "ui/shell/update_dialog.h"

#include "core/app_log.h"
#include "core/detached.h"
#include "core/i18n.h"
#include "core/still_wanted.h"
#include "data/stream_stop.h"
#include "ui/components/common.h"
#include "ui/shell/workspace_model.h"

#include <QFile>
#include <QUrl>
#include <QVariantMap>

#include <cmath>

namespace {

const QString kCancelledText = QStringLiteral("下载已取消");
const QString kDigestMismatch = QStringLiteral("安装包校验失败，请稍后重试");
const char kDialogComponent[] = "qrc:/qt/qml/TessalyAi/ui/shell/UpdateDialog.qml";

// Holds the instance without owning it; the QPointer turns null when the instance is destroyed,
// and the entry points below then do nothing.
QPointer<UpdateDialogs>& installedDialogs()
{
    static QPointer<UpdateDialogs> dialogs;
    return dialogs;
}

QString failureText(const std::exception& e)
{
    // An UpdateError carries its own message for the user; other exceptions only offer what(),
    // read here as UTF-8.
    if (const auto* update = dynamic_cast<const UpdateError*>(&e))
        return update->message();
    return QString::fromUtf8(e.what());
}

QString buildVersion(const UpdateDialogs* owner)
{
    return owner ? owner->service().buildVersion() : QString();
}

}  // namespace

// --- the dialog's state ------------------------------------------------------------------------

UpdateDialogModel::UpdateDialogModel(UpdateDialogs& owner, std::optional<UpdateInfo> info, QObject* parent)
    : QObject(parent), m_owner(&owner), m_info(std::move(info))
{
    // The upgrade flag is shared by the dialogs, so an upgrade started in one must refresh
    // upgradeEnabled() in the others. The texts are translated on each read, so a language change
    // needs the same signal.
    connect(&owner, &UpdateDialogs::upgradeRunningChanged, this, &UpdateDialogModel::changed);
    connect(L10n::notifier(), &L10n::languageChanged, this, &UpdateDialogModel::changed);
    // Without update details the dialog starts by checking for them; with details, as from the
    // automatic check, it goes without that step.
    if (!m_info)
        runDetached(check());
}

UpdateDialogModel::~UpdateDialogModel()
{
    // A download of a closed dialog ends with it.
    if (m_stop)
        m_stop->stop();
}

QString UpdateDialogModel::stageName() const
{
    switch (m_stage) {
    case Stage::checking: return QStringLiteral("checking");
    case Stage::none: return QStringLiteral("none");
    case Stage::checkError: return QStringLiteral("checkError");
    case Stage::available: return QStringLiteral("available");
    case Stage::downloading: return QStringLiteral("downloading");
    case Stage::verifying: return QStringLiteral("verifying");
    case Stage::installing: return QStringLiteral("installing");
    case Stage::error: return QStringLiteral("error");
    }
    return {};
}

QString UpdateDialogModel::title() const
{
    switch (m_stage) {
    case Stage::checking: return L10n::tr(QStringLiteral("检查更新"));
    case Stage::none: return L10n::tr(QStringLiteral("已是最新版本"));
    case Stage::checkError: return L10n::tr(QStringLiteral("检查更新失败"));
    case Stage::error: return L10n::tr(QStringLiteral("升级失败"));
    default: break;
    }
    // The remaining stages, from available to installing, share this title, followed by the
    // version when it is known.
    const QString title = L10n::tr(QStringLiteral("发现新版本"));
    return m_info ? title + u' ' + m_info->version : title;
}

QString UpdateDialogModel::checkingText() const
{
    return L10n::tr(QStringLiteral("正在检查更新…"));
}

QString UpdateDialogModel::upToDateText() const
{
    return L10n::tr(QStringLiteral("当前版本")) + u' ' + buildVersion(m_owner) + QStringLiteral(" · ")
        + L10n::tr(QStringLiteral("已是最新版本"));
}

QString UpdateDialogModel::versionLine() const
{
    return L10n::tr(QStringLiteral("当前版本")) + u' ' + buildVersion(m_owner) + QStringLiteral(" → ")
        + (m_info ? m_info->version : QString());
}

QString UpdateDialogModel::sizeText() const
{
    // A size of zero or less counts as unknown and gives an empty text. Otherwise bytes become MB
    // with one decimal: 52428800 shows as "50.0 MB".
    if (!m_info || m_info->size <= 0)
        return {};
    return L10n::tr(QStringLiteral("安装包")) + u' '
        + QString::number(double(m_info->size) / 1024.0 / 1024.0, 'f', 1) + QStringLiteral(" MB");
}

QString UpdateDialogModel::mandatoryText() const
{
    return L10n::tr(QStringLiteral("此版本为必须更新，完成后才能继续使用。"));
}

QString UpdateDialogModel::downloadText() const
{
    const QString text = L10n::tr(QStringLiteral("正在下载…"));
    // No fraction means the progress is unknown, so the text stays without a number. A fraction of
    // 0.426 is shown as 43%.
    if (!m_progress)
        return text;
    return text + u' ' + QString::number(qRound64(*m_progress * 100.0)) + u'%';
}

QString UpdateDialogModel::verifyingText() const
{
    return L10n::tr(QStringLiteral("正在校验安装包…"));
}

QString UpdateDialogModel::installingText() const
{
    return L10n::tr(QStringLiteral("正在启动安装程序，客户端即将退出并自动完成升级…"));
}

bool UpdateDialogModel::closable() const
{
    // A running upgrade blocks closing until it ends or fails; a mandatory update blocks it in
    // every stage.
    const bool busy = m_stage == Stage::downloading || m_stage == Stage::verifying || m_stage == Stage::installing;
    return !busy && !mandatory();
}

bool UpdateDialogModel::upgradeEnabled() const
{
    return m_info && m_stage == Stage::available && m_owner && !m_owner->upgradeRunning();
}

void UpdateDialogModel::setStage(Stage stage)
{
    // Emits even when the stage is unchanged. Callers set the message and progress first, so that
    // the bindings read them together with the new stage.
    m_stage = stage;
    emit changed();
}

void UpdateDialogModel::retry()
{
    // A failed check is repeated at once. A failed upgrade only returns to the available stage,
    // where the user has to start it again.
    if (m_stage == Stage::checkError)
        runDetached(check());
    else if (m_stage == Stage::error)
        setStage(Stage::available);
}

void UpdateDialogModel::upgrade()
{
    runDetached(upgradeTask());
}

void UpdateDialogModel::cancelDownload()
{
    if (m_stage != Stage::downloading || m_cancelled)
        return;
    // Only marks the request and signals the stop; the stage changes later, when the download ends
    // with UpdateCancelled and upgradeTask() returns to available.
    m_cancelled = true;
    emit changed();
    if (m_stop)
        m_stop->stop();
}

QCoro::Task<void> UpdateDialogModel::check()
{
    QPointer<UpdateDialogs> owner = m_owner;
    if (!owner)
        co_return;
    // Raised before the guard is made, so that an older check still waiting finds itself outdated
    // and drops its answer.
    ++m_checkGeneration;
    const StillWanted wanted(this, m_checkGeneration);
    setStage(Stage::checking);
    QCoro::Task<UpdateCheckResult> checking = owner->service().checkDetailed();
    const UpdateCheckResult result = co_await checking;
    // Logged before the guard is tested, so a failure is recorded even when the dialog has closed
    // meanwhile. This needs the local owner pointer, as the model may be gone.
    if (result.status == UpdateCheckStatus::error && owner)
        owner->log(QStringLiteral("update check failed: ") + result.message);
    if (!wanted)
        co_return;
    m_info = result.info;
    m_message = result.message;
    // Sets the stage directly instead of through setStage(), so details, message and stage reach
    // the bindings with one signal.
    switch (result.status) {
    case UpdateCheckStatus::error: m_stage = Stage::checkError; break;
    case UpdateCheckStatus::upToDate: m_stage = Stage::none; break;
    case UpdateCheckStatus::available: m_stage = Stage::available; break;
    }
    emit changed();
}

QCoro::Task<void> UpdateDialogModel::upgradeTask()
{
    const StillWanted wanted(this);
    QPointer<UpdateDialogs> owner = m_owner;
    // From here to setting the flag nothing waits, so a second click or another dialog finds the
    // flag already set and returns.
    if (!m_info || !owner || m_stage != Stage::available || owner->upgradeRunning())
        co_return;
    // One upgrade at a time across every dialog: two would share the target file.
    owner->setUpgradeRunning(true);
    // Clears the shared flag on every way out, including early returns and exceptions. It runs
    // after the handlers below, so the stage is already final when the dialogs are told that
    // upgrades are possible again.
    struct Release {
        QPointer<UpdateDialogs> owner;
        ~Release()
        {
            if (owner)
                owner->setUpgradeRunning(false);
        }
    } release{owner};

    UpdateOperations& service = owner->service();
    // Copied because the model, and m_info with it, may be destroyed during one of the waits.
    const UpdateInfo info = *m_info;
    m_progress = 0.0;
    m_cancelled = false;
    m_stop = std::make_shared<StreamStop>();
    // The coroutine keeps its own share of the stop object, while cancelDownload() and the
    // destructor signal it through m_stop.
    const std::shared_ptr<StreamStop> stop = m_stop;
    setStage(Stage::downloading);
    // Named locals instead of temporaries in co_await expressions: GCC 12
    // may destroy such temporaries twice.
    const UpdateOperations::Progress onProgress = [this, wanted](std::optional<double> fraction) {
        // Progress may still arrive after the dialog has gone; the guard must come before any use
        // of the captured this.
        if (!wanted)
            return;
        m_progress = fraction;
        emit changed();
    };
    try {
        QCoro::Task<QString> downloading = service.download(info, stop, onProgress);
        const QString file = co_await downloading;
        if (!wanted)
            co_return;
        // The download is over, so there is nothing left to stop: cancelling applies to the
        // downloading stage only.
        m_stop.reset();
        setStage(Stage::verifying);
        try {
            QCoro::Task<QString> digesting = service.sha256Of(file);
            const QString digest = co_await digesting;
            // Digest first, then signature. A failure of either throws, so the launch below is
            // reached only when both have passed.
            if (digest != info.sha256)
                throw UpdateError(kDigestMismatch);
            QCoro::Task<void> verifying = service.verifySignature(file);
            co_await verifying;
        } catch (const std::exception&) {
            // A rejected installer is never left where it could be run.
            QFile::remove(file);
            throw;
        }
        // The dialog may have gone during verification; the installer is then not launched.
        if (!wanted)
            co_return;
        setStage(Stage::installing);
        QCoro::Task<void> launching = service.launchInstaller(file);
        co_await launching;
        // Reached only when launching did not throw; a failed launch keeps the application running
        // and shows the error stage.
        service.quitForUpdate();
    } catch (const UpdateCancelled&) {
        // Cancelling is not treated as a failure: nothing is logged, and the dialog returns to
        // available with its details kept, so the upgrade can be started again.
        if (wanted) {
            m_stop.reset();
            m_cancelled = false;
            m_message = kCancelledText;
            setStage(Stage::available);
        }
    } catch (const std::exception& e) {
        const QString text = failureText(e);
        // The owner and the model are tested separately, because the failure is worth logging even
        // after the dialog has closed.
        if (owner)
            owner->log(QStringLiteral("update failed: ") + text);
        if (wanted) {
            m_stop.reset();
            m_message = text;
            setStage(Stage::error);
        }
    }
}

// --- the module's entry points -------------------------------------------------------------------

UpdateDialogs::UpdateDialogs(UpdateOperations& service, const platform::Clock& clock, LogWriter log,
                             QObject* parent)
    : QObject(parent), m_service(service), m_clock(clock), m_log(std::move(log))
{
    // An empty writer is replaced here, so log() can call m_log without testing it.
    if (!m_log)
        m_log = [](const QString& line) { AppLog::write(line); };
}

UpdateDialogs::~UpdateDialogs() = default;

void UpdateDialogs::log(const QString& line) const
{
    m_log(line);
}

void UpdateDialogs::setUpgradeRunning(bool running)
{
    // Signals real changes only, since every open dialog refreshes on this signal.
    if (running == m_upgradeRunning)
        return;
    m_upgradeRunning = running;
    emit upgradeRunningChanged();
}

QCoro::Task<void> UpdateDialogs::showDialog(UiServices& ui, std::optional<UpdateInfo> info)
{
    // Created without a parent, so this coroutine has to release it on both the normal and the
    // failing path. The QPointer covers a model destroyed while the dialog was open.
    QPointer<UpdateDialogModel> model = new UpdateDialogModel(*this, std::move(info));
    QVariantMap properties;
    properties.insert(QStringLiteral("model"), QVariant::fromValue<QObject*>(model.data()));
    QCoro::Task<QVariant> shown = ui.showDialog(QUrl(QString::fromLatin1(kDialogComponent)), properties);
    try {
        co_await shown;
    } catch (...) {
        if (model)
            model->deleteLater();
        throw;
    }
    // Released after the dialog, whose bindings read it until it is gone.
    if (model)
        model->deleteLater();
}

QCoro::Task<void> UpdateDialogs::checkForUpdates(UiServices& ui, QObject* context)
{
    Q_UNUSED(context);
    // A second manual request while the dialog is open is ignored rather than queued.
    if (m_manualOpen)
        co_return;
    const StillWanted wanted(this);
    m_manualOpen = true;
    try {
        QCoro::Task<void> showing = showDialog(ui, std::nullopt);
        co_await showing;
    } catch (...) {
        // The flag must be reset on failure too, or no manual check could open again. The guard
        // comes first because this object may have been destroyed while the dialog was open.
        if (wanted)
            m_manualOpen = false;
        throw;
    }
    if (wanted)
        m_manualOpen = false;
}

QCoro::Task<void> UpdateDialogs::autoCheckForUpdates(UiServices& ui, QObject* context)
{
    const qint64 now = m_clock.nowMs();
    // Skips when a check is still running or the last one began less than the spacing ago. The
    // very first call has no earlier time and passes.
    if (m_autoRunning || (m_lastAutoCheck && now - *m_lastAutoCheck < kAutoCheckSpacingMs))
        co_return;
    const StillWanted wanted(this);
    // Two lifetimes are followed: this object's, for its members, and the frame's, for whether
    // there is still a place to show the dialog.
    const StillWanted frameShown(context);
    m_autoRunning = true;
    // Noted before the check starts, so a check that fails or finds nothing also counts towards
    // the spacing.
    m_lastAutoCheck = now;
    QCoro::Task<UpdateCheckResult> checking = m_service.checkDetailed();
    const UpdateCheckResult result = co_await checking;
    if (!wanted)
        co_return;
    m_autoRunning = false;
    // Errors and "up to date" stay silent here, unlike in the manual check, which shows both in
    // its dialog.
    if (result.status != UpdateCheckStatus::available || !result.info || !frameShown)
        co_return;
    QCoro::Task<void> showing = showDialog(ui, result.info);
    co_await showing;
}

namespace update_dialog {

void install(UpdateDialogs* dialogs)
{
    installedDialogs() = dialogs;
    // Passing null uninstalls: the workspace hook is cleared together with the pointer.
    if (!dialogs) {
        WorkspaceModel::setAutoUpdateCheck({});
        return;
    }
    // The hook captures no instance; it looks up the installed one at each call and so follows a
    // later install() or the instance's destruction.
    WorkspaceModel::setAutoUpdateCheck([](UiServices* ui, QObject* frame) {
        if (ui)
            runDetached(autoCheckForUpdates(*ui, frame));
    });
}

UpdateDialogs* installed()
{
    return installedDialogs();
}

QCoro::Task<void> checkForUpdates(UiServices& ui, QObject* context)
{
    UpdateDialogs* dialogs = installed();
    // With nothing installed the task completes without opening a dialog or reporting an error.
    if (!dialogs)
        co_return;
    QCoro::Task<void> checking = dialogs->checkForUpdates(ui, context);
    co_await checking;
}

QCoro::Task<void> autoCheckForUpdates(UiServices& ui, QObject* context)
{
    UpdateDialogs* dialogs = installed();
    if (!dialogs)
        co_return;
    QCoro::Task<void> checking = dialogs->autoCheckForUpdates(ui, context);
    co_await checking;
}

}  // namespace update_dialog
