// The user's libraries (LibrariesPage.qml) in one of two modes: knowledge
// bases under /knowledge-bases, or skill packages under /skill-packages.
// Each library is a card with its name, description and size; the writable
// ones can be edited and deleted; any can be opened (LibraryDetail.qml); and
// when the selected agent is the user's own, each one is switched on or off
// for that agent, which stores the whole ordered list of mounted ids on it.
// Only the newest load touches the page: an earlier answer that arrives
// late never shows switches that no longer match the server.
#pragma once

#include "app_export.h"
#include "core/detached.h"
#include "ui/components/page_model.h"
#include "ui/workbench/library_paths.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

struct UserProfile;

class TESSALY_APP_EXPORT LibrariesPageModel : public PageModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool knowledgeMode READ knowledgeMode WRITE setKnowledgeMode NOTIFY modeChanged)
    Q_PROPERTY(QString noun READ noun NOTIFY modeChanged)
    Q_PROPERTY(QString sentence READ sentence NOTIFY modeChanged)
    Q_PROPERTY(QString icon READ icon NOTIFY modeChanged)
    // The selected agent is the user's own: the cards show their switches.
    Q_PROPERTY(bool canMount READ canMount NOTIFY stateChanged)

public:
    explicit LibrariesPageModel(QObject* parent = nullptr);

    bool knowledgeMode() const { return m_knowledge; }
    void setKnowledgeMode(bool knowledge);
    QString noun() const { return libraries::noun(m_knowledge); }
    QString sentence() const;
    QString icon() const;
    bool canMount() const;
    // The ids mounted on the selected agent, in the server's order.
    const QStringList& mountedIds() const { return m_mounted; }

    // Knowledge bases: `owner_user_id` is a JSON number equal to the user's
    // id, or the user is an administrator. Skill packages: `can_write` is
    // exactly true.
    static bool writableFor(const QJsonObject& library, bool knowledgeMode, const std::optional<UserProfile>& user);
    bool writable(const QJsonObject& library) const;
    // title, description ("暂无简介" when empty), size, writable, mounted, key.
    static QVariantMap libraryRow(const QJsonObject& library, bool knowledgeMode, bool writable, bool mounted);
    // The mounted ids under `key` of the answer: missing or null gives none,
    // a list gives its elements as texts (each once, in order), anything
    // else throws.
    static QStringList mountedIdsIn(const QJsonValue& answer, const QString& key);
    // The list after switching `id` on (appended when new) or off.
    static QStringList switched(QStringList mounted, const QString& id, bool on);

    Q_INVOKABLE void setMounted(int row, bool on) { runDetached(mount(objectAt(row), on)); }
    Q_INVOKABLE void create() { runDetached(edit(std::nullopt)); }
    Q_INVOKABLE void editInfo(int row) { runDetached(edit(objectAt(row))); }
    Q_INVOKABLE void remove(int row) { runDetached(removeLibrary(objectAt(row))); }
    Q_INVOKABLE void openContents(int row) { runDetached(openLibrary(objectAt(row))); }

    QCoro::Task<void> mount(QJsonObject library, bool on);
    // The editor for the library, or for a new one; reloads after it closes.
    QCoro::Task<void> edit(std::optional<QJsonObject> library);
    QCoro::Task<void> removeLibrary(QJsonObject library);
    // The library's contents over this page; reloads after they close.
    QCoro::Task<void> openLibrary(QJsonObject library);

signals:
    void modeChanged();

protected:
    QCoro::Task<void> loadStep() override;
    QVariantMap formatRow(const QJsonObject& library) const override;

private:
    bool m_knowledge = false;
    QStringList m_mounted;
};
