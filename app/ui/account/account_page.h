// The account page: profile, preset avatars, linked identities, the
// client's preferences, password and phone binding, logs, updates, the
// changelog and sign-out. It loads nothing of its own: every value is read
// from the controller's signed-in user at each notification (and again when
// the interface language changes), and every change runs through
// common::runUi with its success text.
//
//     AccountPageModel { controller: page.controller; app: page.app }
#pragma once

#include "app_export.h"
#include "core/detached.h"
#include "platform/platform.h"
#include "state/app_controller.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

#include "ui/shell/orvanta_app.h"
class UiServices;

namespace account_page {

struct Preset {
    QString id;
    QString label;
};
// The ten preset avatars in their order; each shows "assets/avatars/<id>.png".
TESSALY_APP_EXPORT const QList<Preset>& presets();

// The linked-identities subtitle for a user (none: nobody signed in).
TESSALY_APP_EXPORT QString identitiesText(const std::optional<UserProfile>& user);

}  // namespace account_page

class TESSALY_APP_EXPORT AccountPageModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

    Q_PROPERTY(AppController* controller READ controller WRITE setController NOTIFY controllerChanged)
    Q_PROPERTY(OrvantaApp* app READ app WRITE setApp NOTIFY appChanged)

    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString accountLine READ accountLine NOTIFY changed)
    Q_PROPERTY(QString initial READ initial NOTIFY changed)
    Q_PROPERTY(QString avatarAddress READ avatarAddress NOTIFY changed)
    // {id, source, selected} per preset, in order.
    Q_PROPERTY(QVariantList presets READ presetRows NOTIFY changed)
    Q_PROPERTY(QString identities READ identities NOTIFY changed)
    Q_PROPERTY(bool ssoLinked READ ssoLinked NOTIFY changed)
    // "en" or "zh".
    Q_PROPERTY(QString language READ language NOTIFY changed)
    Q_PROPERTY(QString languageName READ languageName NOTIFY changed)
    Q_PROPERTY(bool showPhone READ showPhone NOTIFY changed)
    Q_PROPERTY(QString version READ version CONSTANT)

public:
    explicit AccountPageModel(QObject* parent = nullptr);
    ~AccountPageModel() override;

    AppController* controller() const { return m_controller; }
    void setController(AppController* controller);
    OrvantaApp* app() const { return m_app; }
    void setApp(OrvantaApp* app);
    // In QML the window's services are found through the engine unless set before.
    void setServices(UiServices* ui) { m_ui = ui; }
    // The log folder opens through these (default: the system's).
    void setLauncher(platform::ProcessLauncher* launcher) { m_launcher = launcher; }

    QString title() const;
    QString accountLine() const;
    QString initial() const;
    QString avatarAddress() const;
    QVariantList presetRows() const;
    QString identities() const { return account_page::identitiesText(user()); }
    bool ssoLinked() const { return user() && user()->ssoLinked; }
    QString language() const;
    QString languageName() const;
    bool showPhone() const { return !user() || user()->role != QLatin1String("admin"); }
    QString version() const;

    // The page has gone: later answers, dialog results and snack bars are dropped.
    Q_INVOKABLE void leave();
    bool shown() const { return !m_left; }

    // --- actions ----------------------------------------------------------------
    Q_INVOKABLE void editNickname() { runDetached(editNicknameTask()); }
    Q_INVOKABLE void choosePreset(const QString& id) { runDetached(setAvatarIcon(id, QStringLiteral("头像已更新"))); }
    Q_INVOKABLE void resetAvatar() { runDetached(setAvatarIcon(QString(), QStringLiteral("已恢复默认头像"))); }
    Q_INVOKABLE void uploadAvatar() { runDetached(uploadAvatarTask()); }
    Q_INVOKABLE void removeAvatar() { runDetached(removeAvatarTask()); }
    Q_INVOKABLE void chooseLanguage(const QString& code) { runDetached(chooseLanguageTask(code)); }
    Q_INVOKABLE void signOut() { runDetached(signOutTask()); }
    Q_INVOKABLE void customizeSidebar();
    Q_INVOKABLE void changePassword();
    Q_INVOKABLE void openLogFolder();
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void showChangelog();
    Q_INVOKABLE void showLicenses();

    QCoro::Task<void> editNicknameTask();
    QCoro::Task<void> setAvatarIcon(QString id, QString success);
    QCoro::Task<void> uploadAvatarTask();
    QCoro::Task<void> removeAvatarTask();
    QCoro::Task<void> chooseLanguageTask(QString code);
    QCoro::Task<void> signOutTask();

    void classBegin() override {}
    void componentComplete() override;

signals:
    void controllerChanged();
    void appChanged();
    void changed();

private:
    const std::optional<UserProfile>& user() const;
    UiServices* services();
    QCoro::Task<void> run(std::function<QCoro::Task<void>()> action, std::optional<QString> success);

    QPointer<AppController> m_controller;
    QPointer<OrvantaApp> m_app;
    UiServices* m_ui = nullptr;
    platform::ProcessLauncher* m_launcher = nullptr;
    QPointer<QObject> m_liveness;
    bool m_left = false;
};
