// The update dialog and the two ways it opens: by hand from the account page
// (it checks first) and automatically after the workspace frame's first
// frame (shown only when a newer release is available, at most once every 30
// minutes). The dialog holds the stage and shows it; the updater does the work.
//
//     UpdateDialogs updates(service, clock);    // the process's instance
//     update_dialog::install(&updates);          // the frame's automatic check
//     update_dialog::checkForUpdates(ui, page);  // the account page's entry
#pragma once

#include "app_export.h"
#include "state/updater.h"
#include "platform/platform.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class StreamStop;
class UiServices;
class UpdateDialogs;

class TESSALY_APP_EXPORT UpdateDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the update dialogs")

    // "checking", "none", "checkError", "available", "downloading",
    // "verifying", "installing" or "error".
    Q_PROPERTY(QString stage READ stageName NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString checkingText READ checkingText NOTIFY changed)
    // "当前版本 2.5.2 · 已是最新版本"
    Q_PROPERTY(QString upToDateText READ upToDateText NOTIFY changed)
    // "当前版本 2.5.2 → 2.6.0"
    Q_PROPERTY(QString versionLine READ versionLine NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString notes READ notes NOTIFY changed)
    // "安装包 1.0 MB", or "" without a size.
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY changed)
    Q_PROPERTY(bool mandatory READ mandatory NOTIFY changed)
    Q_PROPERTY(QString mandatoryText READ mandatoryText NOTIFY changed)
    // "正在下载…", with " 42%" once the progress is known.
    Q_PROPERTY(QString downloadText READ downloadText NOTIFY changed)
    Q_PROPERTY(bool progressKnown READ progressKnown NOTIFY changed)
    Q_PROPERTY(bool cancelled READ cancelled NOTIFY changed)
    Q_PROPERTY(double progress READ progressValue NOTIFY changed)
    Q_PROPERTY(QString verifyingText READ verifyingText NOTIFY changed)
    Q_PROPERTY(QString installingText READ installingText NOTIFY changed)
    // A close request from the keyboard or the system is honoured.
    Q_PROPERTY(bool closable READ closable NOTIFY changed)
    // "立即升级" can start: no upgrade of another dialog is running.
    Q_PROPERTY(bool upgradeEnabled READ upgradeEnabled NOTIFY changed)

public:
    enum class Stage { checking, none, checkError, available, downloading, verifying, installing, error };

    // Without a release the dialog starts by checking; with one it opens at available.
    UpdateDialogModel(UpdateDialogs& owner, std::optional<UpdateInfo> info, QObject* parent = nullptr);
    ~UpdateDialogModel() override;

    Stage stage() const { return m_stage; }
    QString stageName() const;
    const std::optional<UpdateInfo>& info() const { return m_info; }
    QString title() const;
    QString checkingText() const;
    QString upToDateText() const;
    QString versionLine() const;
    const QString& message() const { return m_message; }
    QString notes() const { return m_info ? m_info->notes : QString(); }
    QString sizeText() const;
    bool mandatory() const { return m_info && m_info->mandatory; }
    QString mandatoryText() const;
    QString downloadText() const;
    bool progressKnown() const { return m_progress.has_value(); }
    std::optional<double> progress() const { return m_progress; }
    double progressValue() const { return m_progress.value_or(0.0); }
    QString verifyingText() const;
    QString installingText() const;
    bool closable() const;
    bool upgradeEnabled() const;
    bool cancelled() const { return m_cancelled; }

    // "重试": from checkError checks again; from error goes back to available
    // (the failure's text stays shown).
    Q_INVOKABLE void retry();
    // "立即升级".
    Q_INVOKABLE void upgrade();
    // "取消下载": the download's request is aborted at once, at any stage
    // (before the answer's head, while it waits for a chunk); the button is
    // off from the press until the dialog shows the release again.
    Q_INVOKABLE void cancelDownload();

    // The same steps, awaitable.
    QCoro::Task<void> check();
    QCoro::Task<void> upgradeTask();

signals:
    void changed();

private:
    void setStage(Stage stage);

    QPointer<UpdateDialogs> m_owner;
    std::optional<UpdateInfo> m_info;
    Stage m_stage = Stage::available;
    std::optional<double> m_progress;
    bool m_cancelled = false;
    std::shared_ptr<StreamStop> m_stop;   // of the running download
    QString m_message;
    int m_checkGeneration = 0;
};

class TESSALY_APP_EXPORT UpdateDialogs : public QObject {
    Q_OBJECT
public:
    using LogWriter = std::function<void(const QString&)>;

    // Automatic checks start at least this far apart.
    static constexpr qint64 kAutoCheckSpacingMs = 30 * 60 * 1000;

    // `service` and `clock` must outlive this object; `log` defaults to the
    // program's log.
    UpdateDialogs(UpdateOperations& service, const platform::Clock& clock, LogWriter log = {},
                  QObject* parent = nullptr);
    ~UpdateDialogs() override;

    UpdateOperations& service() const { return m_service; }
    void log(const QString& line) const;

    // The manual check: shows the dialog without a release (it checks
    // first) unless one opened this way is showing; completes when it has
    // been closed. A failure to show it is passed on.
    QCoro::Task<void> checkForUpdates(UiServices& ui, QObject* context);
    // The automatic check: at most one running, and one every 30 minutes;
    // shows the dialog only with an available release while `context` lives.
    QCoro::Task<void> autoCheckForUpdates(UiServices& ui, QObject* context);

    bool manualDialogOpen() const { return m_manualOpen; }
    bool autoCheckRunning() const { return m_autoRunning; }
    std::optional<qint64> lastAutoCheckMs() const { return m_lastAutoCheck; }
    // An upgrade of one of the dialogs is between "立即升级" and its end.
    bool upgradeRunning() const { return m_upgradeRunning; }
    void setUpgradeRunning(bool running);

signals:
    void upgradeRunningChanged();

private:
    QCoro::Task<void> showDialog(UiServices& ui, std::optional<UpdateInfo> info);

    UpdateOperations& m_service;
    const platform::Clock& m_clock;
    LogWriter m_log;
    bool m_manualOpen = false;
    bool m_autoRunning = false;
    std::optional<qint64> m_lastAutoCheck;
    bool m_upgradeRunning = false;
};

namespace update_dialog {

// Makes `dialogs` the process's update dialogs and has every workspace
// frame run its automatic check after the frame's first frame; null undoes it.
TESSALY_APP_EXPORT void install(UpdateDialogs* dialogs);
TESSALY_APP_EXPORT UpdateDialogs* installed();

// The installed dialogs' manual check; nothing without installed dialogs.
TESSALY_APP_EXPORT QCoro::Task<void> checkForUpdates(UiServices& ui, QObject* context);
TESSALY_APP_EXPORT QCoro::Task<void> autoCheckForUpdates(UiServices& ui, QObject* context);

}  // namespace update_dialog
