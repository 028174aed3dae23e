// Session: who is signed in and how: the phase (starting, login, connecting,
// workspace), signing in with a password or a phone code and restoring from
// the stored token, the token's storage (one queue of storage steps, so a
// write never overtakes a later clear), the user's identity, and the
// workspace's settings that come with it (the sidebar layout from the
// preferences, the server's time zone).
#pragma once

#include "app_export.h"
#include "core/nav_layout.h"
#include "data/auth_records.h"
#include "data/session_phase.h"
#include "data/session_store.h"
#include "state/state_context.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class Completion;

class TESSALY_APP_EXPORT Session : public QObject {
public:
    using Epoch = StateContext::Epoch;

    static const QString kUnreadableStorageText;   // "无法读取本机安全登录信息，请重新登录。"
    static const QString kExpiredText;             // "登录已过期，请重新登录。"
    static const QString kWrongPasswordText;       // "用户名或密码不正确。"
    static const QString kNotPersistedText;        // "已登录，但本机未能安全保存登录状态；..."
    static const QString kCleanupFailedText;       // "已退出当前会话，但本机安全存储清理失败；..."
    static const QString kIdentityStaleText;       // "暂未同步账号状态，可稍后刷新。"

    // What entering and leaving the workspace asks of the rest of the state.
    struct Links {
        // Starts the workspace's background services (preferences, time zone, notifications).
        std::function<void()> enterWorkspace;
        std::function<QCoro::Task<void>()> refreshAgents;
        // Ends the session everywhere (an answer of 401).
        std::function<void()> expire;
        // Another user than the one whose kept state is held signed in.
        std::function<void()> otherUser;
    };

    Session(StateContext& context, std::shared_ptr<SecureSessionStore> store, Links links,
            QObject* parent = nullptr);
    ~Session() override;

    SessionPhase phase() const { return m_phase; }
    const std::optional<UserProfile>& user() const { return m_user; }
    bool rememberLogin() const { return m_rememberLogin; }
    const QString& serverTimezone() const { return m_serverTimezone; }
    const NavLayout& sidebarNav() const { return m_sidebarNav; }

    // Restores the session from the stored token.
    QCoro::Task<void> start();
    // Asks for the signed-in user and enters the workspace; `epoch` defaults to the current session.
    QCoro::Task<void> reconnect(std::optional<Epoch> epoch = std::nullopt);
    // Never fail; the outcome is in phase() and the status.
    QCoro::Task<void> login(QString username, QString password, bool remember);
    QCoro::Task<void> loginWithPhone(QString phone, QString code, QString challengeId, bool remember);
    // Fails to the caller; changes no state.
    QCoro::Task<PhoneCodeResult> requestPhoneCode(QString phone);
    QCoro::Task<void> refreshIdentity();
    // Fails to the caller.
    QCoro::Task<void> updateMe(QString avatarIcon);
    QCoro::Task<void> loadPreferences();
    // Fails to the caller; on success sidebarNav() is the given layout.
    QCoro::Task<void> saveNavLayout(NavLayout layout);
    QCoro::Task<void> loadServerTimezone();
    // Back at the sign-in with the expiry text: no user, the stored token
    // cleared (in the storage queue's turn). Does not notify.
    void signOut();
    // The end of the last queued storage step (none when nothing was queued).
    std::shared_ptr<Completion> storageTail() const { return m_storageTail; }

private:
    Epoch _beginSignIn(bool remember);
    QCoro::Task<void> _finishSignIn(QCoro::Task<SignInResult> call, Epoch epoch, bool remember, bool passwordLogin);
    void _adoptUser(const UserProfile& user);
    QCoro::Task<void> _queueStorage(std::function<QCoro::Task<void>()> step);
    QCoro::Task<void> _saveToken(QString token);
    // Deletes the stored token in its turn; fails as the deletion does.
    QCoro::Task<void> _queueClear();
    QCoro::Task<void> _clearStoredToken(Epoch epoch);

    StateContext& m_context;
    std::shared_ptr<SecureSessionStore> m_store;
    Links m_links;
    SessionPhase m_phase = SessionPhase::starting;
    std::optional<UserProfile> m_user;
    // The user whose kept state (layout, composer settings, mounts) is held.
    std::optional<qint64> m_keptStateOwner;
    bool m_rememberLogin = true;
    QString m_serverTimezone = QStringLiteral("UTC");
    NavLayout m_sidebarNav;
    // The last queued storage step (its completion, failures swallowed).
    std::shared_ptr<Completion> m_storageTail;
};
