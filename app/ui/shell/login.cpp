/*
 * Holds the state of the sign-in form and turns its buttons into calls on the sign-in backend, by
 * password or by a code sent to a phone. Setters announce real changes only; submitting checks the
 * fields first, and a refusal goes into the local error, kept apart from the backend's own error.
 * The code button's label is computed from m_sendingCode and the time left on m_challenge, and
 * refresh() announces it when it differs from the last one and sets the timer for the next change.
 * Tasks that touch members after waiting first check that the model still exists.
 */
#include "ui/shell/login.h"

#include "build_config.h"
#include "core/app_log.h"
#include "core/detached.h"
#include "core/i18n.h"
#include "core/still_wanted.h"
#include "core/text.h"
#include "ui/components/common.h"

#include <QUrl>
#include <QVariantMap>

#include <exception>
#include <stdexcept>

namespace {
const QString kAccountMissing = QStringLiteral("请输入账号");
const QString kPasswordMissing = QStringLiteral("请输入密码");
const QString kSliderFirst = QStringLiteral("请先拖动滑块完成安全验证");
const QString kPhoneNotConfigured = QStringLiteral("手机号登录未配置，请联系平台管理员。");
const QString kPhoneMissing = QStringLiteral("请输入手机号");
const QString kCodeMissing = QStringLiteral("请输入验证码");
const QString kNoChallenge = QStringLiteral("请先获取验证码");
const QString kPhoneInvalid = QStringLiteral("请输入有效手机号");
constexpr qsizetype kMinPhoneLength = 6;
}  // namespace

LoginModel::LoginModel(SignInBackend& backend, const platform::Clock& clock, UiServices* ui,
                       QObject* parent)
    : QObject(parent), m_backend(&backend), m_clock(clock), m_ui(ui)
{
    // The code button is announced as well because its enabled state depends on busy(), which
    // comes from the backend.
    connect(&backend, &SignInBackend::changed, this, [this] {
        emit backendChanged();
        emit codeButtonChanged();
    });
    // Each shot runs refresh(), which sets the next one, so the timer stops by itself when the
    // cooldown is over.
    m_tick.setSingleShot(true);
    connect(&m_tick, &QTimer::timeout, this, &LoginModel::refresh);
    // Gives refresh() a starting label to compare with, so it does not announce one that has not
    // changed.
    m_lastCodeLabel = codeButtonLabel();
    runDetached(loadOptions());
}

LoginModel::~LoginModel() = default;

void LoginModel::setAccount(const QString& account)
{
    if (account == m_account)
        return;
    m_account = account;
    emit accountChanged();
    // A field that shows its validation text is checked again as it changes.
    if (!m_accountError.isEmpty() && !text::isBlank(m_account)) {
        m_accountError.clear();
        emit validationChanged();
    }
}

void LoginModel::setPassword(const QString& password)
{
    if (password == m_password)
        return;
    m_password = password;
    emit passwordChanged();
    // Typing only ever removes the error; validate() alone raises it, so an untouched field is not
    // marked while the user is still filling in the form.
    if (!m_passwordError.isEmpty() && !m_password.isEmpty()) {
        m_passwordError.clear();
        emit validationChanged();
    }
}

void LoginModel::setPhone(const QString& phone)
{
    if (phone == m_phone)
        return;
    m_phone = phone;
    emit phoneChanged();
    // The challenge follows the typed number, and setChallenge() then brings the button's label
    // and countdown up to date.
    setChallenge(m_challenge.withPhone(m_phone));
}

void LoginModel::setCode(const QString& code)
{
    if (code == m_code)
        return;
    m_code = code;
    emit codeChanged();
}

void LoginModel::setPasswordVisible(bool visible)
{
    if (visible == m_passwordVisible)
        return;
    m_passwordVisible = visible;
    emit passwordVisibleChanged();
}

QString LoginModel::passwordToggleTip() const
{
    return m_passwordVisible ? QStringLiteral("隐藏密码") : QStringLiteral("显示密码");
}

void LoginModel::setKeepSignedIn(bool keep)
{
    if (keep == m_keepSignedIn)
        return;
    m_keepSignedIn = keep;
    emit keepSignedInChanged();
}

bool LoginModel::busy() const
{
    return m_backend && m_backend->busy();
}

QString LoginModel::error() const
{
    return m_backend ? m_backend->error() : QString();
}

QString LoginModel::phoneNote() const
{
    // Empty until the options have arrived, so the "not configured" text is not shown before the
    // answer is known.
    if (!m_optionsLoaded)
        return {};
    return m_phoneConfigured ? QStringLiteral("未注册的手机号验证成功后将自动创建账号并登录。")
                             : QStringLiteral("当前服务未配置短信登录，请联系平台管理员。");
}

QString LoginModel::codeButtonLabel() const
{
    if (m_sendingCode)
        return QStringLiteral("发送中…");
    // Rounded up, like the refusal text: the button offers a new code exactly
    // when one may be requested.
    const qint64 seconds = m_challenge.remainingSeconds(m_clock);
    if (seconds < 1)
        return QStringLiteral("获取验证码");
    return QString::number(seconds) + QStringLiteral("s 后重发");
}

bool LoginModel::codeButtonEnabled() const
{
    // A running cooldown does not disable the button; pressing it then makes sendCodeTask() show
    // the refusal with the time left.
    return !busy() && !m_sendingCode && m_phoneConfigured;
}

void LoginModel::setAvailableWidth(qreal width)
{
    // qFuzzyCompare is unreliable when one side is zero, hence the 1 added to both.
    if (qFuzzyCompare(width + 1, m_width + 1))
        return;
    m_width = width;
    emit layoutChanged();
}

QString LoginModel::footer() const
{
    return QString::fromUtf8(buildconfig::kProductName) + QStringLiteral(" · ")
        + QString::fromUtf8(buildconfig::kVersion);
}

void LoginModel::setLocalError(const QString& text)
{
    if (text == m_localError)
        return;
    m_localError = text;
    emit localErrorChanged();
}

void LoginModel::clearLocalError()
{
    setLocalError(QString());
}

void LoginModel::clearError()
{
    if (m_backend)
        m_backend->clearError();
}

void LoginModel::setChallenge(const PhoneChallenge& challenge)
{
    m_challenge = challenge;
    refresh();
}

void LoginModel::setSendingCode(bool sending)
{
    if (sending == m_sendingCode)
        return;
    m_sendingCode = sending;
    // Recorded here so that a following refresh() does not announce the same label twice. The
    // signal goes out regardless, since the enabled state changes with the flag too.
    m_lastCodeLabel = codeButtonLabel();
    emit codeButtonChanged();
}

void LoginModel::refresh()
{
    const QString label = codeButtonLabel();
    if (label != m_lastCodeLabel) {
        m_lastCodeLabel = label;
        emit codeButtonChanged();
    }
    scheduleTick();
}

void LoginModel::scheduleTick()
{
    const qint64 left = m_challenge.remaining(m_clock).count();
    if (left <= 0) {
        m_tick.stop();
        return;
    }
    // Wake just after the shown whole second changes.
    const qint64 toNext = left % 1000 == 0 ? 1000 : left % 1000;
    m_tick.start(static_cast<int>(toNext) + 1);
}

void LoginModel::verifySlider(qreal value)
{
    m_sliderValue = value;
    // Verification latches: dragging the slider back afterwards changes the value shown but does
    // not withdraw it.
    if (value >= kSliderVerifiedAt && !m_sliderVerified) {
        m_sliderVerified = true;
        clearLocalError();
    }
    emit sliderChanged();
}

void LoginModel::toggleMode()
{
    m_phoneMode = !m_phoneMode;
    emit phoneModeChanged();
    // The message belonged to the form just left.
    clearLocalError();
}

bool LoginModel::validate()
{
    // An account of spaces alone counts as missing, while a password is checked only for being
    // empty, as spaces may be part of it. Both fields are checked before returning, so both errors
    // can show at once.
    m_accountError = text::isBlank(m_account) ? L10n::tr(kAccountMissing) : QString();
    m_passwordError = m_password.isEmpty() ? kPasswordMissing : QString();
    emit validationChanged();
    return m_accountError.isEmpty() && m_passwordError.isEmpty();
}

QCoro::Task<void> LoginModel::loadOptions()
{
    // The options are requested once per model; later calls return here.
    if (m_optionsStarted)
        co_return;
    m_optionsStarted = true;
    const StillWanted wanted(this);
    QPointer<SignInBackend> backend = m_backend;
    std::optional<CaptchaChallenge> captcha;
    std::optional<bool> configured;
    try {
        if (!backend)
            throw std::runtime_error("no backend");
        captcha = co_await backend->captchaChallenge();
        // Either object may have gone during the wait, and the next request needs both.
        if (!wanted || !backend)
            co_return;
        configured = co_await backend->phoneSignInConfigured();
    } catch (...) {
        AppLog::ignored("loading the sign-in options");
        // The two answers are taken together or not at all: if the second request fails, the first
        // answer is discarded as well.
        captcha.reset();
        configured.reset();
    }
    if (!wanted)
        co_return;
    if (captcha && configured) {
        m_captcha = captcha;
        m_phoneConfigured = *configured;
    }
    // Set after a failure too, so phoneNote() stops being empty and reports from m_phoneConfigured
    // as it stands.
    m_optionsLoaded = true;
    emit optionsChanged();
    emit codeButtonChanged();
}

QCoro::Task<void> LoginModel::submitTask()
{
    if (busy() || !m_backend)
        co_return;
    // Branches off before the slider and the field checks, which apply to the password form only;
    // submitPhone() has its own.
    if (m_phoneMode) {
        co_await submitPhone();
        co_return;
    }
    // The slider holds the sign-in back on the client only; nothing of it is sent.
    if (needsSlider() && !m_sliderVerified) {
        setLocalError(kSliderFirst);
        co_return;
    }
    if (!validate())
        co_return;
    clearLocalError();
    QPointer<SignInBackend> backend = m_backend;
    co_await backend->login(m_account, m_password, m_keepSignedIn);
}

QCoro::Task<void> LoginModel::submitPhone()
{
    if (!m_phoneConfigured) {
        setLocalError(kPhoneNotConfigured);
        co_return;
    }
    // Worked on as a copy and stored only once the checks below have passed, so a refused attempt
    // leaves m_challenge alone.
    const PhoneChallenge candidate = m_challenge.withPhone(m_phone);
    if (text::isBlank(m_phone)) {
        setLocalError(kPhoneMissing);
        co_return;
    }
    if (text::isBlank(m_code)) {
        setLocalError(kCodeMissing);
        co_return;
    }
    // Must stay ahead of the dereference of challengeId() below, which needs a challenge to be
    // there.
    if (!candidate.hasChallenge()) {
        setLocalError(kNoChallenge);
        co_return;
    }
    setChallenge(candidate);
    clearLocalError();
    QPointer<SignInBackend> backend = m_backend;
    co_await backend->loginWithPhone(m_phone, m_code, *candidate.challengeId(), m_keepSignedIn);
}

QCoro::Task<void> LoginModel::sendCodeTask()
{
    if (m_sendingCode || !m_backend)
        co_return;
    if (!m_phoneConfigured) {
        setLocalError(kPhoneNotConfigured);
        co_return;
    }
    // Read once, so the decision and the seconds named in the refusal refer to the same moment.
    const QDateTime now = m_clock.now();
    const PhoneChallenge candidate = m_challenge.withPhone(m_phone);
    // Measured without surrounding spaces: five digits padded with blanks are still refused.
    if (text::length(text::trim(m_phone)) < kMinPhoneLength) {
        setLocalError(kPhoneInvalid);
        co_return;
    }
    if (!candidate.canSendCode(now)) {
        // Rounded up: a wait that is not over never reads "0 秒".
        setLocalError(candidate.cooldownRefusal(now));
        co_return;
    }
    // Set before the first wait, so a second press while the request is under way returns at the
    // top.
    m_sendingCode = true;
    clearLocalError();
    setChallenge(candidate);
    m_lastCodeLabel = codeButtonLabel();
    emit codeButtonChanged();

    const StillWanted wanted(this);
    QPointer<SignInBackend> backend = m_backend;
    const QString phone = m_phone;
    std::optional<QString> challengeId;
    QString failure;
    try {
        const SignInBackend::PhoneCode answer = co_await backend->requestPhoneCode(phone);
        challengeId = answer.challengeId;
    } catch (...) {
        // The text is taken inside the handler, where the current exception is still available; it
        // is shown only after the check that the model still exists.
        failure = common::failureText(std::current_exception());
    }
    if (!wanted)
        co_return;
    if (challengeId) {
        // The answer's cooldown is not used here: the challenge keeps its own.
        m_challenge = candidate.sent(m_clock.now(), *challengeId);
    } else {
        setLocalError(failure);
    }
    // Comes after the new challenge is stored, so the label goes from sending straight to the
    // countdown. The refresh() that follows starts the timer for it.
    setSendingCode(false);
    refresh();
}

void LoginModel::showForgotPassword()
{
    runDetached(showForgotPasswordTask());
}

QCoro::Task<void> LoginModel::showForgotPasswordTask()
{
    // Without UI services there is nowhere to show the dialog, and the request is dropped quietly.
    if (!m_ui)
        co_return;
    const QUrl component(QStringLiteral("qrc:/qt/qml/TessalyAi/ui/shell/ForgotPasswordDialog.qml"));
    co_await m_ui->showDialog(component, QVariantMap());
}
