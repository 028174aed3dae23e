/*
 * Moves one session between the sign-in page and the workspace and keeps its token stored. Two
 * routes lead in: start() reads the stored token and hands over to reconnect(), while both
 * sign-ins end in _finishSignIn(); each takes the user through _adoptUser() before it opens the
 * workspace. start() and every sign-in advance the shared session epoch, and code resuming after a
 * wait checks a StillWanted guard, so late answers are dropped. Token writes and deletions pass
 * through one queue, in the order they were requested.
 */
#include "state/session.h"
#include "state/completion.h"

#include "core/app_log.h"
#include "core/detached.h"
#include "core/signal_wait.h"
#include "core/still_wanted.h"
#include "core/text.h"
#include "data/api_error.h"
#include "state/write_outcome.h"

namespace {

// An already finished task, for a plain lambda that has to return one on the branch where there is
// no work.
QCoro::Task<void> nothingToDo()
{
    co_return;
}

// Rethrowing is the way to look inside an exception_ptr, so the pointer must not be null. Anything
// but an AppError gives nullopt, which compares unequal to 401.
std::optional<int> statusOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AppError& e) {
        return e.status();
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace

const QString Session::kUnreadableStorageText = QStringLiteral("无法读取本机安全登录信息，请重新登录。");
const QString Session::kExpiredText = QStringLiteral("登录已过期，请重新登录。");
const QString Session::kWrongPasswordText = QStringLiteral("用户名或密码不正确。");
const QString Session::kNotPersistedText =
    QStringLiteral("已登录，但本机未能安全保存登录状态；关闭应用后可能需要重新登录。");
const QString Session::kCleanupFailedText =
    QStringLiteral("已退出当前会话，但本机安全存储清理失败；请在设备设置中清除应用数据后再关闭客户端。");
const QString Session::kIdentityStaleText = QStringLiteral("暂未同步账号状态，可稍后刷新。");

Session::Session(StateContext& context, std::shared_ptr<SecureSessionStore> store, Links links, QObject* parent)
    : QObject(parent), m_context(context), m_store(std::move(store)), m_links(std::move(links))
{
    // The API may outlive this object: its callbacks reach it only while it lives.
    const StillWanted alive(this);
    // The remember flag starts true, so a session restored by start() also has its renewed tokens
    // written back; a sign-in with remember off stops that.
    m_context.api->setOnTokenRenewed([this, alive](const QString& token) {
        if (alive && m_rememberLogin)
            runDetached(_saveToken(token));
    });
    m_context.api->setOnUnauthorized([this, alive] {
        if (alive)
            m_links.expire();
    });
}

Session::~Session() = default;

// Drops the user but leaves m_keptStateOwner and the sidebar layout, so the same user finds them
// again at the next sign-in.
void Session::signOut()
{
    m_user.reset();
    m_phase = SessionPhase::login;
    m_context.status.error = kExpiredText;
    // The clear takes its place in the queue during this call, so the token of a later sign-in is
    // written after it. The epoch passed along keeps a late cleanup failure from showing up in a
    // newer session.
    runDetached(_clearStoredToken(m_context.sessionEpoch));
}

// --- storage queue ------------------------------------------------------------------

QCoro::Task<void> Session::_queueStorage(std::function<QCoro::Task<void>()> step)
{
    // Only the parameters and the tickets are used after waiting: the
    // controller may be gone by then, the step still runs in its turn.
    auto ticket = std::make_shared<Completion>();
    // Taking the tail and leaving the own ticket happen without a wait between them, which fixes
    // the order. With a write queued and then a clear, the clear gets the write's ticket as
    // `previous` and waits for it.
    std::shared_ptr<Completion> previous = std::exchange(m_storageTail, ticket);
    // A ticket that is already done will not signal again; waiting on it would block the queue.
    if (previous && !previous->done)
        co_await signal_wait::next(previous.get(), &Completion::finished);
    try {
        co_await step();
    } catch (...) {
        // A failed step also ends its turn, otherwise all later steps would wait forever. The
        // error itself goes only to the one who queued this step.
        ticket->finish();
        throw;
    }
    ticket->finish();
}

QCoro::Task<void> Session::_saveToken(QString token)
{
    const StillWanted wanted(this, m_context.sessionEpoch);
    const std::shared_ptr<SecureSessionStore> store = m_store;
    try {
        // Named, not a temporary of the awaited expression (GCC 12 destroys
        // such temporaries twice).
        std::function<QCoro::Task<void>()> step = [wanted, store, token]() -> QCoro::Task<void> {
            // Checked when the turn comes, not when queued: a token queued under epoch 4 is not
            // written once a new sign-in has made it 5.
            if (!wanted)
                return nothingToDo();
            return store->writeToken(token);
        };
        QCoro::Task<void> queued = _queueStorage(std::move(step));
        co_await std::move(queued);
    } catch (...) {
        // A failed write does not undo the sign-in. It becomes a notice and the exception ends
        // here, so _finishSignIn() carries on into the workspace.
        if (wanted) {
            m_context.status.notice = kNotPersistedText;
            m_context.hub.notify();
        }
    }
}

QCoro::Task<void> Session::_queueClear()
{
    const std::shared_ptr<SecureSessionStore> store = m_store;
    // Unlike the write, the deletion carries no guard: it runs even if the session has changed or
    // the controller is gone. The captured store pointer keeps the store alive until then.
    std::function<QCoro::Task<void>()> step = [store]() { return store->clear(); };
    return _queueStorage(std::move(step));
}

QCoro::Task<void> Session::_clearStoredToken(Epoch epoch)
{
    const StillWanted wanted(this, m_context.sessionEpoch, epoch);
    try {
        QCoro::Task<void> queued = _queueClear();
        co_await std::move(queued);
    } catch (...) {
        if (wanted) {
            m_context.status.error = kCleanupFailedText;
            m_context.hub.notify();
        }
    }
}

// --- session ------------------------------------------------------------------------

QCoro::Task<void> Session::start()
{
    // Advanced before the guard is taken, so that operations of the previous session become
    // unwanted while this one does not.
    ++m_context.sessionEpoch;
    const StillWanted wanted(this, m_context.sessionEpoch);
    m_phase = SessionPhase::starting;
    m_context.status.error.reset();
    m_context.hub.notify();

    const std::shared_ptr<SecureSessionStore> store = m_store;
    std::optional<QString> token;
    bool unreadable = false;
    try {
        token = co_await store->read();
    } catch (...) {
        // Only noted here; the error may be shown only after the check below has confirmed that
        // this start still counts.
        unreadable = true;
    }
    if (!wanted)
        co_return;
    if (unreadable) {
        m_phase = SessionPhase::login;
        m_context.status.error = kUnreadableStorageText;
        m_context.hub.notify();
        co_return;
    }
    // An empty token counts as none. Having nothing stored is no error, so the sign-in page opens
    // without a message.
    if (!token || token->isEmpty()) {
        m_phase = SessionPhase::login;
        m_context.hub.notify();
        co_return;
    }
    m_context.api->setToken(*token);
    co_await reconnect(wanted.taken());
}

QCoro::Task<void> Session::reconnect(std::optional<Epoch> epoch)
{
    const StillWanted wanted(this, m_context.sessionEpoch, epoch.value_or(m_context.sessionEpoch));
    m_phase = SessionPhase::connecting;
    m_context.status.error.reset();
    m_context.hub.notify();

    std::exception_ptr failure;
    try {
        UserProfile me = co_await m_context.api->me();
        if (!wanted)
            co_return;
        _adoptUser(me);
        m_phase = SessionPhase::workspace;
        m_context.hub.notify();
    } catch (...) {
        failure = std::current_exception();
    }
    // The check inside the try covers only an answer; a failure arriving after the session has
    // changed has to be dropped here.
    if (!wanted)
        co_return;
    if (failure) {
        // A 401 means the token is no longer accepted and ends the session everywhere. Other
        // failures are passed to the context, and the token is not cleared here.
        if (statusOf(failure) == 401) {
            m_links.expire();
            co_return;
        }
        m_context.fail(failure);
        co_return;
    }
    // Outside the try, so a failure while loading the agents goes to the caller and is not taken
    // for a failed identity request.
    m_links.enterWorkspace();
    QCoro::Task<void> loading = m_links.refreshAgents();
    co_await std::move(loading);
}

// With user 7 as the kept owner, 7 signing in again keeps the layout, while 9 resets it and
// triggers otherUser(). At the first sign-in there is no owner yet and nothing is reset.
void Session::_adoptUser(const UserProfile& user)
{
    // What expiry keeps belongs to the user it was made for: another user
    // starts from the defaults.
    if (m_keptStateOwner && *m_keptStateOwner != user.id) {
        m_sidebarNav = NavLayout();
        m_links.otherUser();
    }
    m_keptStateOwner = user.id;
    m_user = user;
}

// Runs before the request is made: the returned epoch identifies this attempt, and any earlier one
// still waiting loses its right to change the state.
Session::Epoch Session::_beginSignIn(bool remember)
{
    const Epoch epoch = ++m_context.sessionEpoch;
    m_context.status.busy = true;
    m_context.status.error.reset();
    m_rememberLogin = remember;
    m_context.hub.notify();
    return epoch;
}

QCoro::Task<void> Session::login(QString username, QString password, bool remember)
{
    const Epoch epoch = _beginSignIn(remember);
    // The request is handed over unawaited, so its failure surfaces inside the try of
    // _finishSignIn(). Only the user name is trimmed, since spaces may belong to a password.
    QCoro::Task<void> run =
        _finishSignIn(m_context.api->signIn(text::trim(username), password), epoch, remember, true);
    co_await std::move(run);
}

QCoro::Task<void> Session::loginWithPhone(QString phone, QString code, QString challengeId, bool remember)
{
    const Epoch epoch = _beginSignIn(remember);
    QCoro::Task<void> run =
        _finishSignIn(m_context.api->phoneLogin(text::trim(phone), text::trim(code), challengeId), epoch,
                      remember, false);
    co_await std::move(run);
}

QCoro::Task<void> Session::_finishSignIn(QCoro::Task<SignInResult> call, Epoch epoch, bool remember,
                                         bool passwordLogin)
{
    const StillWanted wanted(this, m_context.sessionEpoch, epoch);
    // Marks whether there is anything to take back: it stays false when the request itself failed,
    // and then the API's token is left alone.
    bool tokenGiven = false;
    try {
        SignInResult result = co_await std::move(call);
        if (wanted) {
            m_context.api->setToken(result.token);
            m_context.api->bumpEpoch();
            _adoptUser(result.user);
            tokenGiven = true;
            // The branches fail differently: _saveToken() handles its own errors, whereas a failed
            // deletion throws into the handler below and takes the sign-in back.
            if (remember) {
                co_await _saveToken(result.token);
            } else {
                QCoro::Task<void> queued = _queueClear();
                co_await std::move(queued);
            }
            // Storage may have kept this waiting for its turn, long enough for another sign-in to
            // start.
            if (wanted) {
                m_phase = SessionPhase::workspace;
                m_links.enterWorkspace();
                QCoro::Task<void> loading = m_links.refreshAgents();
                co_await std::move(loading);
            }
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (wanted) {
            m_context.status.error =
                passwordLogin && statusOf(failure) == 401 ? kWrongPasswordText : failureMessage(failure);
            if (tokenGiven) {
                // The sign-in did not complete (an earlier stored token could
                // not be deleted): nothing of it stays.
                m_context.api->setToken(std::nullopt);
                m_context.api->bumpEpoch();
                m_user.reset();
            }
        }
    }
    // The busy flag belongs to the newest attempt. If attempt 5 ends while 6 is running, it must
    // not clear the flag that 6 has set.
    if (wanted) {
        m_context.status.busy = false;
        m_context.hub.notify();
    }
}

QCoro::Task<PhoneCodeResult> Session::requestPhoneCode(QString phone)
{
    co_return co_await m_context.api->sendPhoneCode(phone);
}

QCoro::Task<void> Session::refreshIdentity()
{
    if (m_phase != SessionPhase::workspace)
        co_return;
    const StillWanted wanted(this, m_context.sessionEpoch);
    try {
        UserProfile me = co_await m_context.api->me();
        if (!wanted)
            co_return;
        _adoptUser(me);
    } catch (...) {
        // The known user stays in place on any failure, 401 included; only a notice is set.
        if (!wanted)
            co_return;
        m_context.status.notice = kIdentityStaleText;
    }
    m_context.hub.notify();
}

QCoro::Task<void> Session::updateMe(QString avatarIcon)
{
    const StillWanted wanted(this);
    QCoro::Task<UserProfile> writing = write_outcome::readBackIfUnknown(
        m_context.api->updateMe(avatarIcon), [this, wanted]() -> QCoro::Task<void> {
            if (wanted)
                co_await refreshIdentity();
        });
    // If this throws, the assignment below is skipped and the caller gets the failure.
    UserProfile me = co_await std::move(writing);
    if (!wanted)
        co_return;
    m_user = me;
    m_context.hub.notify();
}

QCoro::Task<void> Session::loadPreferences()
{
    const StillWanted wanted(this, m_context.sessionEpoch);
    try {
        const QJsonObject prefs = co_await m_context.api->preferences();
        if (!wanted)
            co_return;
        m_sidebarNav = NavLayout::fromJson(prefs.value(QLatin1String("sidebar_nav")));
        m_context.hub.notify();
    } catch (...) {
        AppLog::ignored("loading preferences");
    }
}

QCoro::Task<void> Session::loadServerTimezone()
{
    // Bound to the controller's life but not to the epoch, so the answer still counts after a
    // change of session.
    const StillWanted wanted(this);
    try {
        const QString zone = co_await m_context.api->serverTimezone();
        // An empty answer keeps the last known zone, and an unchanged one, such as "UTC" against
        // the initial "UTC", causes no notification.
        if (!wanted || zone.isEmpty() || zone == m_serverTimezone)
            co_return;
        m_serverTimezone = zone;
        m_context.hub.notify();
    } catch (...) {
        AppLog::ignored("loading the server time zone");
    }
}

QCoro::Task<void> Session::saveNavLayout(NavLayout layout)
{
    const StillWanted wanted(this);
    json::Ordered changes = json::Ordered::object();
    changes.insert(QStringLiteral("sidebar_nav"), layout.toJson());
    QCoro::Task<QJsonObject> writing = write_outcome::readBackIfUnknown(
        m_context.api->updatePreferences(changes), [this, wanted]() -> QCoro::Task<void> {
            if (wanted)
                co_await loadPreferences();
        });
    co_await std::move(writing);
    if (!wanted)
        co_return;
    // Set only once the write has gone through, so a failed save does not leave the unsaved layout
    // showing.
    m_sidebarNav = layout;
    m_context.hub.notify();
}

