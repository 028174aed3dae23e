// The user's expert teams (TeamsPage.qml): named groups of the user's
// agents, listed with their description and member chips, created and
// changed in TeamEditor.qml, deleted after a question. A team is also an
// agent of its owner, so after every create, change or delete the
// controller's agent list is loaded again. A team without an id does
// nothing on edit or delete.
#pragma once

#include "app_export.h"
#include "core/detached.h"
#include "state/app_controller.h"
#include "ui/components/edit_dialog_model.h"
#include "ui/components/page_model.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class TESSALY_APP_EXPORT TeamsPageModel : public PageModel {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit TeamsPageModel(QObject* parent = nullptr);

    // "team_id", else "agent_id", as text ("" when neither is set).
    static QString teamId(const QJsonObject& team);
    // title, description, members (chip labels in order), key.
    static QVariantMap teamRow(const QJsonObject& team);

    Q_INVOKABLE void create() { runDetached(editTeam(std::nullopt)); }
    Q_INVOKABLE void edit(int row) { runDetached(editTeam(objectAt(row))); }
    Q_INVOKABLE void remove(int row) { runDetached(removeTeam(objectAt(row))); }

    QCoro::Task<void> editTeam(std::optional<QJsonObject> team);
    QCoro::Task<void> removeTeam(QJsonObject team);

protected:
    QCoro::Task<QList<QJsonObject>> fetchRows() override;
    QVariantMap formatRow(const QJsonObject& team) const override { return teamRow(team); }
};

// The team dialog: name, description and the member agents, in the order
// they were checked. Members that are not among the controller's agents
// stay in the set unseen and are sent back as they were.
class TESSALY_APP_EXPORT TeamEditorModel : public EditDialogModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by the teams page")

    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY formChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY formChanged)
    // [{id, name, status, checked, editor}] of the controller's agents, the team itself left out.
    Q_PROPERTY(QVariantList candidates READ candidates NOTIFY formChanged)

public:
    // `team` none: a new team.
    TeamEditorModel(AppController* controller, std::optional<QJsonObject> team, QObject* parent = nullptr);

    bool isNew() const { return !m_team.has_value(); }
    QString title() const { return isNew() ? QStringLiteral("新建团队") : QStringLiteral("编辑团队"); }
    QString name() const { return m_name; }
    void setName(const QString& v);
    QString description() const { return m_description; }
    void setDescription(const QString& v);
    const QStringList& members() const { return m_members; }
    QVariantList candidates() const;

    // Checking appends the id at the end; clearing removes it.
    Q_INVOKABLE void setMember(const QString& agentId, bool member);

    // The edited team's member ids: "member_ids" as texts; when that is not
    // a list, the "agent_id" of each object in "members".
    static QStringList memberIdsOf(const QJsonObject& team);

signals:
    void formChanged();

protected:
    QCoro::Task<void> submit() override;

private:
    QPointer<AppController> m_controller;
    std::optional<QJsonObject> m_team;
    QString m_name;
    QString m_description;
    QStringList m_members;
};
