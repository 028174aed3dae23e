/*
 * Both models run their server calls as coroutines guarded by a liveness object. Deleting that
 * object ends the guard, so a coroutine that resumes later returns before it touches the model.
 * The tile loads the masked number, and opening it creates a dialog model, waits for the dialog to
 * finish, disposes of the model and loads again. In the dialog, the code request must succeed
 * first, because the bind request needs the challenge id it stores. The same request starts the
 * countdown that drives the send label.
 */
#include "ui/account/phone_binding.h"

#include "core/detached.h"
#include "core/i18n.h"
#include "core/still_wanted.h"
#include "core/text.h"
#include "data/api_error.h"
#include "data/auth_records.h"
#include "ui/components/common.h"
#include "ui/components/module_components.h"
#include "ui/components/qml_ui_services.h"

#include <QJsonObject>
#include <QQmlEngine>
#include <QVariantMap>

#include <algorithm>
#include <chrono>


// --- tile ------------------------------------------------------------------------------

PhoneBindingTileModel::PhoneBindingTileModel(QObject* parent) : QObject(parent), m_liveness(new QObject(this))
{
    // "未绑定" follows the interface language.
    connect(L10n::notifier(), &L10n::languageChanged, this, &PhoneBindingTileModel::changed);
}

PhoneBindingTileModel::~PhoneBindingTileModel() = default;

QString PhoneBindingTileModel::subtitle() const
{
    // The loading flag starts true and load() only ever clears it, so the reload after a dialog
    // keeps the old text on screen instead of going back to "…".
    if (m_loading)
        return QStringLiteral("…");
    return m_masked ? *m_masked : L10n::tr(QStringLiteral("未绑定"));
}

void PhoneBindingTileModel::componentComplete()
{
    // Services given through setServices() win; the engine's are looked up only when none were
    // set.
    if (!m_ui)
        m_ui = QmlUiServices::forEngine(qmlEngine(this));
    if (!m_started) {
        m_started = true;
        runDetached(load());
    }
}

void PhoneBindingTileModel::leave()
{
    // The QPointer turns null with the deletion, so a second call deletes nothing.
    delete m_liveness;
}

QCoro::Task<void> PhoneBindingTileModel::load()
{
    const StillWanted wanted(m_liveness);
    QPointer<AppController> controller = m_controller;
    if (!wanted || !controller)
        co_return;
    try {
        const QJsonObject answer = co_await controller->api()->phoneMe();
        if (!wanted)
            co_return;
        const QJsonValue masked = answer.value(QLatin1String("phone_masked"));
        // Both conditions must hold: a JSON true and a string. An answer with "bound" true but a
        // null "phone_masked" clears the number, and the subtitle becomes "未绑定".
        if (answer.value(QLatin1String("bound")) == QJsonValue(true) && masked.isString())
            m_masked = masked.toString();
        else
            m_masked.reset();
    } catch (...) {
        // The error itself is dropped and m_masked stays as it was. Falling through still clears
        // the loading flag, so a failed first load does not leave "…" standing.
        if (!wanted)
            co_return;
    }
    m_loading = false;
    emit changed();
}

QCoro::Task<void> PhoneBindingTileModel::openTask()
{
    const StillWanted wanted(m_liveness);
    if (!m_ui)
        m_ui = QmlUiServices::forEngine(qmlEngine(this));
    if (!wanted || !m_ui || !m_controller)
        co_return;
    // Created without a parent, so this coroutine has to dispose of it. The QPointer below notices
    // if something else deletes it while the dialog is open.
    auto* dialog = new PhoneBindingDialogModel();
    dialog->setController(m_controller);
    dialog->setClock(m_clock);
    QPointer<PhoneBindingDialogModel> model(dialog);
    QVariantMap properties;
    properties.insert(QStringLiteral("model"), QVariant::fromValue<QObject*>(dialog));
    co_await m_ui->showDialog(module_components::url(QStringLiteral("PhoneBindingDialog")), properties);
    // This uses locals only and comes before the check of the tile, so the dialog model is cleaned
    // up even when the tile was left meanwhile. dismiss() ends its pending requests at once, while
    // deleteLater() waits for the event loop.
    if (model) {
        model->dismiss();
        model->deleteLater();
    }
    if (wanted)
        co_await load();
}

// --- dialog ----------------------------------------------------------------------------

PhoneBindingDialogModel::PhoneBindingDialogModel(QObject* parent)
    : QObject(parent), m_liveness(new QObject(this))
{
    // Single shot, because armTicker() works out a new delay for every tick.
    m_ticker.setSingleShot(true);
    connect(&m_ticker, &QTimer::timeout, this, &PhoneBindingDialogModel::tick);
    // "获取验证码" and "绑定" follow the interface language.
    connect(L10n::notifier(), &L10n::languageChanged, this, &PhoneBindingDialogModel::changed);
}

PhoneBindingDialogModel::~PhoneBindingDialogModel() = default;

void PhoneBindingDialogModel::setClock(const platform::Clock* clock)
{
    m_clock = clock;
}

void PhoneBindingDialogModel::setPhone(const QString& phone)
{
    // Writing the same text back emits nothing, which stops a two-way binding from looping.
    if (phone == m_phone)
        return;
    m_phone = phone;
    emit fieldsChanged();
}

void PhoneBindingDialogModel::setCode(const QString& code)
{
    if (code == m_code)
        return;
    m_code = code;
    emit fieldsChanged();
}

QString PhoneBindingDialogModel::sendLabel() const
{
    if (m_sending)
        return QStringLiteral("发送中…");
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(
                               m_challenge.remaining(m_clock ? *m_clock : platform::Clock::system()))
                               .count();
    // With 59,999 ms left the cast gives 59 and the label reads "59s 后重发"; with 400 ms left it
    // gives 0 and the normal label returns.
    if (seconds >= 1)
        return QString::number(seconds) + QStringLiteral("s 后重发");
    return L10n::tr(QStringLiteral("获取验证码"));
}

void PhoneBindingDialogModel::tick()
{
    armTicker();
    emit changed();
}

// The label shows the remaining whole seconds rounded down, so it changes
// the moment the remaining time passes a whole second: a tick falls just
// after each (the first just after the code was sent, when 60 s left turns
// to 59), and after the countdown once a period.
void PhoneBindingDialogModel::armTicker()
{
    const qint64 left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            m_challenge.remaining(m_clock ? *m_clock : platform::Clock::system()))
                            .count();
    // The extra millisecond lands the tick past the boundary. With 60,000 ms left the delay is 1
    // ms, leaving 59,999 (59 s); with 12,345 ms left it is 346 ms, leaving 11,999 (11 s).
    const qint64 untilNextSecond = left % 1000 + 1;
    m_ticker.start(int(left > 0 ? std::min<qint64>(untilNextSecond, m_tickMs) : m_tickMs));
}

QString PhoneBindingDialogModel::submitText() const
{
    return m_submitting ? QStringLiteral("提交中…") : L10n::tr(QStringLiteral("绑定"));
}

void PhoneBindingDialogModel::setError(const QString& error)
{
    m_error = error;
    emit changed();
}

void PhoneBindingDialogModel::clearError()
{
    setError(QString());
}

void PhoneBindingDialogModel::dismiss()
{
    // May run twice for one dialog, since openTask() calls it too: stopping an idle timer and
    // deleting a null pointer both do nothing.
    m_ticker.stop();
    delete m_liveness;
}

QCoro::Task<void> PhoneBindingDialogModel::sendCodeTask()
{
    const StillWanted wanted(m_liveness);
    QPointer<AppController> controller = m_controller;
    if (!wanted || !controller || m_sending)
        co_return;
    const QString number = text::trim(m_phone);
    // Only the trimmed length is checked, not the characters, so a longer number with a country
    // prefix passes.
    if (number.size() < kMinimumPhoneLength) {
        setError(QStringLiteral("请输入有效手机号"));
        co_return;
    }
    m_sending = true;
    m_error.clear();
    m_challenge = m_challenge.withPhone(number);
    emit changed();
    try {
        const PhoneCodeResult result = co_await controller->api()->sendPhoneBindCode(number);
        if (!wanted)
            co_return;
        // Read after the answer has arrived, so the cooldown counts from then and not from the
        // button press.
        const QDateTime now = (m_clock ? *m_clock : platform::Clock::system()).now();
        m_challenge = m_challenge.sent(now, result.challengeId).letCooldown(std::chrono::seconds(result.cooldown));
        armTicker();
    } catch (...) {
        if (!wanted)
            co_return;
        m_error = common::failureText(std::current_exception());
    }
    m_sending = false;
    emit changed();
}

QCoro::Task<void> PhoneBindingDialogModel::submitTask()
{
    const StillWanted wanted(m_liveness);
    QPointer<AppController> controller = m_controller;
    if (!wanted || !controller || m_submitting)
        co_return;
    const QString number = text::trim(m_phone);
    const QString code = text::trim(m_code);
    if (code.size() != kCodeLength) {
        setError(QStringLiteral("请输入 6 位验证码"));
        co_return;
    }
    // This check is what allows challengeId() to be dereferenced below; nothing suspends in
    // between.
    if (!m_challenge.hasChallenge()) {
        setError(QStringLiteral("请先获取验证码"));
        co_return;
    }
    m_submitting = true;
    m_error.clear();
    emit changed();
    bool done = false;
    try {
        co_await controller->api()->bindPhone(number, code, *m_challenge.challengeId());
        done = true;
    } catch (...) {
        if (!wanted)
            co_return;
        // current_exception() holds the error only inside the handler, so the text is made here.
        m_error = common::failureText(std::current_exception());
    }
    if (!wanted)
        co_return;
    m_submitting = false;
    emit changed();
    // Emitted last, once the submitting state is cleared and announced, because its receiver
    // closes the dialog.
    if (done)
        emit bound();
}
