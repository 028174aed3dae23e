/*
 * Turns the controller's signed-in user into the texts and rows the account page shows, and runs
 * the page's actions. Values are computed at each read, and the changed signal tells QML to read
 * them again. Actions that write to the server go through run(), which adds a read-back of the
 * user and hands the work to common::runUi. Coroutines copy the controller into a QPointer before
 * they wait, because page and controller can both go away meanwhile. Once leave() has been called,
 * the guards on m_left stop any new action.
 */
#include "ui/account/account_page.h"

#include "build_config.h"
#include "core/app_log.h"
#include "core/detached.h"
#include "core/i18n.h"
#include "core/still_wanted.h"
#include "state/write_outcome.h"
#include "ui/account/account_avatar.h"
#include "ui/components/common.h"
#include "ui/components/controller_binding.h"
#include "ui/components/module_components.h"
#include "ui/components/qml_ui_services.h"
#include "ui/shell/changelog_dialog.h"
#include "ui/shell/nav_customize.h"
#include "ui/shell/orvanta_app.h"

#include <QQmlEngine>
#include <QVariantMap>

namespace account_page {

// The ids do double duty: presetRows() compares them with the user's avatarIcon and builds the
// picture path from them, so "doctor" needs a doctor.png among the avatar resources. Renaming an
// id therefore means renaming its picture too, and users who stored the old id lose their
// selection mark.
const QList<Preset>& presets()
{
    static const QList<Preset> table{
        {QStringLiteral("admin"), QStringLiteral("管理员")},   {QStringLiteral("boss"), QStringLiteral("负责人")},
        {QStringLiteral("doctor"), QStringLiteral("医生")},    {QStringLiteral("finance"), QStringLiteral("财务")},
        {QStringLiteral("nurse"), QStringLiteral("护理")},     {QStringLiteral("ops"), QStringLiteral("运营")},
        {QStringLiteral("staff"), QStringLiteral("职员")},     {QStringLiteral("student"), QStringLiteral("学生")},
        {QStringLiteral("support"), QStringLiteral("客服")},   {QStringLiteral("teacher"), QStringLiteral("教师")},
    };
    return table;
}

// The order of the tests matters: linked identities win even for a user without a password.
// Identities "A" and "B" give "已关联：A、B". With nobody signed in the last text is returned, the same
// as for a user who has a password and no identities.
QString identitiesText(const std::optional<UserProfile>& user)
{
    if (user && !user->ssoIdentities.isEmpty())
        return L10n::tr(QStringLiteral("已关联：")) + user->ssoIdentities.join(QStringLiteral("、"));
    if (user && !user->hasPassword)
        return L10n::tr(QStringLiteral("未关联第三方身份（纯 SSO 账号）"));
    return L10n::tr(QStringLiteral("未关联第三方身份"));
}

}  // namespace account_page

// m_liveness stands for the time the page is shown. It is a child of the model, so it dies with
// the model at the latest, and earlier when leave() deletes it.
AccountPageModel::AccountPageModel(QObject* parent) : QObject(parent), m_liveness(new QObject(this))
{
    connect(L10n::notifier(), &L10n::languageChanged, this, &AccountPageModel::changed);
}

AccountPageModel::~AccountPageModel() = default;

void AccountPageModel::setController(AppController* controller)
{
    // A false result ends the call without a signal. Otherwise both signals are needed:
    // controllerChanged serves only the controller property, while the user's values are bound to
    // changed.
    if (!ui_binding::followController(m_controller, controller, this, &AccountPageModel::changed,
                                      AppController::SessionPart))
        return;
    emit controllerChanged();
    emit changed();
}

void AccountPageModel::setApp(OrvantaApp* app)
{
    if (app == m_app)
        return;
    // Only appChanged follows, since none of the values notified by changed is computed from
    // m_app.
    m_app = app;
    emit appChanged();
}

// A first attempt to find the services, whose result may still be null; the actions that need them
// call services() again.
void AccountPageModel::componentComplete()
{
    services();
}

UiServices* AccountPageModel::services()
{
    // The window's services may be made after the page.
    if (!m_ui)
        m_ui = QmlUiServices::forEngine(qmlEngine(this));
    return m_ui;
}

void AccountPageModel::leave()
{
    // A second call must stop here, as the page may report its going more than once.
    if (m_left)
        return;
    m_left = true;
    // Deleting the object clears the QPointer and ends every StillWanted made from it. m_left is
    // set first, so an action started from here on returns before it uses the null m_liveness.
    delete m_liveness;
}

// Returns a reference, so the case without a controller needs a static empty value to refer to.
// The reference otherwise points into the controller's own state: copy what is needed before a
// co_await instead of holding it across one.
const std::optional<UserProfile>& AccountPageModel::user() const
{
    static const std::optional<UserProfile> none;
    return m_controller ? m_controller->user() : none;
}

QString AccountPageModel::title() const
{
    if (!user())
        return {};
    return user()->displayName.isEmpty() ? user()->username : user()->displayName;
}

QString AccountPageModel::accountLine() const
{
    return QStringLiteral("账号：") + (user() ? user()->username : QString());
}

QString AccountPageModel::initial() const
{
    // Follows title(), so the letter comes from the username when the display name is empty, and
    // is "?" when nobody is signed in.
    return account_avatar::initial(title());
}

QString AccountPageModel::avatarAddress() const
{
    if (!user() || !m_controller || !m_controller->api())
        return {};
    const std::optional<QUrl> address = account_avatar::absoluteAddress(user()->avatarUrl, m_controller->api()->baseUrl());
    // Fully encoded, because the address travels on as a plain string and has to be read as a URL
    // again by its user.
    return address ? address->toString(QUrl::FullyEncoded) : QString();
}

QVariantList AccountPageModel::presetRows() const
{
    // An empty icon, as for a signed-out user, equals none of the ids, so no row is selected.
    const QString chosen = user() ? user()->avatarIcon : QString();
    QVariantList rows;
    for (const account_page::Preset& p : account_page::presets())
        rows << QVariantMap{{QStringLiteral("id"), p.id},
                            {QStringLiteral("source"), QStringLiteral("qrc:/assets/avatars/") + p.id + QStringLiteral(".png")},
                            {QStringLiteral("selected"), p.id == chosen}};
    return rows;
}

QString AccountPageModel::language() const
{
    // Everything except exactly "en" counts as "zh", including an empty locale and no user at all.
    return user() && user()->locale == QLatin1String("en") ? QStringLiteral("en") : QStringLiteral("zh");
}

QString AccountPageModel::languageName() const
{
    return language() == QLatin1String("en") ? QStringLiteral("English") : QStringLiteral("简体中文");
}

QString AccountPageModel::version() const
{
    return QString::fromUtf8(buildconfig::kVersion);
}

// --- actions ----------------------------------------------------------------------------

QCoro::Task<void> AccountPageModel::run(std::function<QCoro::Task<void>()> action,
                                        std::optional<QString> success)
{
    // services() is called for its effect as well: it fills m_ui, which is dereferenced below.
    if (m_left || !services())
        co_return;
    // Every action here changes the signed-in user: after one whose answer
    // was lost, the user is read back, so the page shows what the server holds.
    QPointer<AppController> controller = m_controller;
    // Captures the controller and not the model, so a read-back still under way does not depend on
    // the page.
    std::function<QCoro::Task<void>()> reading = [controller]() -> QCoro::Task<void> {
        if (controller)
            co_await controller->refreshIdentity();
    };
    std::function<QCoro::Task<void>()> step = [action = std::move(action), reading]() -> QCoro::Task<void> {
        QCoro::Task<void> writing = write_outcome::readBackIfUnknown(action(), reading);
        co_await std::move(writing);
    };
    // Nothing after this wait touches a member, so the model may be gone when it ends. Without a
    // success text the caller reports success itself, as uploadAvatarTask() does.
    co_await common::runUi(*m_ui, m_liveness, std::move(step), success);
}

QCoro::Task<void> AccountPageModel::editNicknameTask()
{
    if (m_left || !services() || !m_controller)
        co_return;
    // Made before the dialog opens, so that it can tell afterwards whether the page went away
    // during the wait.
    const StillWanted wanted(m_liveness);
    QPointer<AppController> controller = m_controller;
    common::InputRequest request;
    request.title = QStringLiteral("修改昵称");
    request.label = QStringLiteral("昵称");
    // The display name itself, not title(): a user without one starts with an empty field and not
    // with the username.
    request.initial = user() ? user()->displayName : QString();
    const std::optional<QString> answer = co_await common::inputDialog(*m_ui, m_liveness, request);
    // The test of wanted must come before run(), which is a member call and needs the model alive.
    if (!answer || !wanted || !controller)
        co_return;
    // The answer is trimmed already; an empty one is sent as it is.
    const QString nickname = *answer;
    std::function<QCoro::Task<void>()> step = [controller, nickname]() -> QCoro::Task<void> {
        // Built outside the co_await expression (GCC 12 destroys a braced
        // temporary inside one twice).
        PlatformApi::RequestArgs args;
        args.body = json::Ordered::object({{QStringLiteral("display_name"), nickname}});
        co_await controller->api()->request(QStringLiteral("PATCH"), QStringLiteral("/auth/me"), args);
        // Tested again because the controller may have been destroyed while the request was
        // waiting.
        if (controller)
            co_await controller->refreshIdentity();
    };
    co_await run(std::move(step), QStringLiteral("昵称已更新"));
}

// Both texts are taken by value because the coroutine outlives its caller's arguments.
// resetAvatar() passes an empty id, which stands for the default picture.
QCoro::Task<void> AccountPageModel::setAvatarIcon(QString id, QString success)
{
    QPointer<AppController> controller = m_controller;
    if (!controller)
        co_return;
    std::function<QCoro::Task<void>()> step = [controller, id]() -> QCoro::Task<void> {
        co_await controller->updateMe(id);
    };
    co_await run(std::move(step), success);
}

QCoro::Task<void> AccountPageModel::uploadAvatarTask()
{
    QPointer<AppController> controller = m_controller;
    UiServices* ui = services();
    if (!controller || !ui)
        co_return;
    // A cancelled file dialog sends nothing and shows nothing.
    auto uploaded = std::make_shared<bool>(false);
    // The flag is shared because the step is moved into run(), yet its outcome is read here
    // afterwards. It is set once uploadAvatar() has returned and before the user is read back, so
    // it speaks of the upload alone.
    std::function<QCoro::Task<void>()> step = [controller, ui, uploaded]() -> QCoro::Task<void> {
        const std::optional<common::PickedBytes> file = co_await common::pickFile(*ui);
        if (!file || !controller)
            co_return;
        co_await controller->api()->uploadAvatar(file->bytes);
        *uploaded = true;
        if (controller)
            co_await controller->refreshIdentity();
    };
    // Must be made before run(): if the page is left meanwhile, m_liveness is null afterwards and
    // ui may not be used for this page any more.
    const StillWanted wanted(m_liveness);
    co_await run(std::move(step), std::nullopt);
    // The success text shows only after an upload.
    if (wanted && *uploaded)
        ui->showSnackBar(QStringLiteral("头像已更新"));
}

QCoro::Task<void> AccountPageModel::removeAvatarTask()
{
    QPointer<AppController> controller = m_controller;
    if (!controller)
        co_return;
    std::function<QCoro::Task<void>()> step = [controller]() -> QCoro::Task<void> {
        co_await controller->api()->deleteAvatar();
        if (controller)
            co_await controller->refreshIdentity();
    };
    co_await run(std::move(step), QStringLiteral("头像已移除"));
}

QCoro::Task<void> AccountPageModel::chooseLanguageTask(QString code)
{
    QPointer<AppController> controller = m_controller;
    if (!controller)
        co_return;
    // The choice is not stored in the model. language() reads the user's locale, so the page shows
    // the new language once refreshIdentity() has brought it in.
    std::function<QCoro::Task<void>()> step = [controller, code]() -> QCoro::Task<void> {
        co_await controller->api()->updateProfile(code);
        if (controller)
            co_await controller->refreshIdentity();
    };
    co_await run(std::move(step), QStringLiteral("语言已更新"));
}

QCoro::Task<void> AccountPageModel::signOutTask()
{
    if (m_left || !services() || !m_controller)
        co_return;
    QPointer<AppController> controller = m_controller;
    const bool yes = co_await common::confirm(*m_ui, m_liveness, QStringLiteral("退出登录？"),
                                              QStringLiteral("将清除这台设备保存的登录凭据，云端资料保留。"),
                                              QStringLiteral("退出"));
    // Uses only the local controller pointer and no member, so no test for a living model is
    // needed after the wait.
    if (yes && controller)
        controller->logout();
}

void AccountPageModel::customizeSidebar()
{
    if (!m_left && services() && m_controller)
        openNavCustomizeDialog(*m_ui, *m_controller);
}

void AccountPageModel::changePassword()
{
    if (m_left || !services() || !m_controller)
        return;
    QVariantMap properties;
    properties.insert(QStringLiteral("controller"), QVariant::fromValue(m_controller.data()));
    runDetached(m_ui->showDialog(module_components::url(QStringLiteral("PasswordDialog")), properties));
}

void AccountPageModel::openLogFolder()
{
    if (m_left || !services())
        return;
    // A launcher given through setLauncher() takes precedence over the one of the window's
    // services; with neither, nothing opens.
    platform::ProcessLauncher* launcher = m_launcher ? m_launcher : m_ui->processLauncher();
    if (launcher)
        AppLog::openDir(*launcher, m_ui->urlOpener());
}

void AccountPageModel::checkForUpdates()
{
    // Needs the app only, so it works without the window's services.
    if (!m_left && m_app)
        m_app->checkForUpdates();
}

void AccountPageModel::showChangelog()
{
    if (!m_left && services())
        runDetached(changelog_dialog::showChangelog(*m_ui, m_liveness));
}

void AccountPageModel::showLicenses()
{
    if (!m_left && services())
        runDetached(m_ui->showDialog(module_components::url(QStringLiteral("LicensesDialog")), {}));
}
