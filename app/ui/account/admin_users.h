// AdminUsersPageModel: the administrators' list of user accounts. It keeps
// the users as the server sent them, shows those the search selects (the
// page's rows are that selection), and runs the per-user actions of the
// row menu and the creation of a user.
#pragma once

#include "app_export.h"
#include "core/detached.h"
#include "ui/components/page_model.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class TESSALY_APP_EXPORT AdminUsersPageModel : public PageModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)

public:
    explicit AdminUsersPageModel(QObject* parent = nullptr);

    QString search() const { return m_search; }
    void setSearch(const QString& search);

    // Every user as loaded, in server order.
    const QList<QJsonObject>& users() const { return m_users; }

    // The user's integer id; nullopt when `id` is not a JSON number.
    static std::optional<qint64> idOf(const QJsonObject& user);
    static bool isAdmin(const QJsonObject& user);
    // The first grapheme cluster of the name, upper-cased; "?" for none.
    static QString initialOf(const QString& username);
    // The users whose user name or display name holds the trimmed,
    // lower-cased search text; all of them for a blank search.
    static QList<QJsonObject> filter(const QList<QJsonObject>& users, const QString& search);
    // The row of one user; `me` marks the signed-in user's own.
    static QVariantMap userRow(const QJsonObject& user, bool me);
    // The row menu's entries [{text, value}], in order.
    static QVariantList menuOf(const QJsonObject& user, bool me);

    bool isMe(const QJsonObject& user) const;

    // The row menu's choice: "role", "disabled", "reset", "unlock" or "delete".
    Q_INVOKABLE void choose(int row, const QString& value);
    Q_INVOKABLE void create() { runDetached(createUser()); }

    QCoro::Task<void> toggleRole(QJsonObject user);
    QCoro::Task<void> toggleDisabled(QJsonObject user);
    QCoro::Task<void> resetPassword(QJsonObject user);
    QCoro::Task<void> unlock(QJsonObject user);
    QCoro::Task<void> removeUser(QJsonObject user);
    QCoro::Task<void> createUser();

signals:
    void searchChanged();

protected:
    QCoro::Task<void> loadStep() override;
    QVariantMap formatRow(const QJsonObject& user) const override { return userRow(user, isMe(user)); }

private:
    // A password prompt: shown as dots, answered as typed; nullopt on
    // cancel, for a blank answer, or once the page has left.
    QCoro::Task<std::optional<QString>> askPassword(QString title, QString label);
    void showFiltered();

    QList<QJsonObject> m_users;
    QString m_search;
};
