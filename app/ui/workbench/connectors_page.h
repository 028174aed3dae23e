// The connectors page (ConnectorsPage.qml): the server's catalogue of
// connector kinds, narrowed by a category chip and a search text, and the
// user's own connector instances, each of which can be tested or deleted.
// "连接" on a catalogue entry runs the setup: a dialog for the credentials the
// entry declares (or that its auth kind implies), or, when there are none,
// the offer to finish in the web console. Nothing here belongs to an agent.
#pragma once

#include "app_export.h"
#include "core/detached.h"
#include "core/json.h"
#include "ui/components/keyed_list_model.h"
#include "ui/components/page_model.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The credential fields a catalogue entry needs: its declared
// `credential_fields` (the JSON objects among them, unchanged), else the one
// built-in field of its `auth_kind`, else none.
TESSALY_APP_EXPORT QList<QJsonObject> connectorCredentialFields(const QJsonObject& entry);

// The state of one run of the setup dialog (ConnectorSetupDialog.qml): one
// input per distinct credential key, the display name and the error line.
// It only collects and checks; the page sends once the dialog has closed.
class TESSALY_APP_EXPORT ConnectorSetupModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the connectors page")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    // [{key, label (with " *" when required), help, secret}], in order.
    Q_PROPERTY(QVariantList fields READ fields CONSTANT)
    Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    ConnectorSetupModel(const QJsonObject& entry, QList<QJsonObject> descriptors, QObject* parent = nullptr);

    QString title() const { return m_title; }
    QString description() const { return m_description; }
    QVariantList fields() const;
    QString displayName() const { return m_displayName; }
    void setDisplayName(const QString& name);
    QString error() const { return m_error; }

    Q_INVOKABLE QString value(const QString& key) const { return m_values.value(key); }
    Q_INVOKABLE void setValue(const QString& key, const QString& text) { m_values[key] = text; }

    // "创建": true when every required input holds more than blanks; else
    // the error line names the missing labels and the dialog stays open.
    Q_INVOKABLE bool confirm();

    // What the create request sends: each non-empty input as typed, in
    // field order, and the trimmed display name (the kind when blank).
    json::Ordered credentials() const;
    QString nameToSend() const;
    QString kind() const { return m_kind; }

signals:
    void changed();

private:
    QString m_kind;
    QString m_title;
    QString m_description;
    QList<QJsonObject> m_descriptors;
    QMap<QString, QString> m_values;
    QString m_displayName;
    QString m_error;
};

class TESSALY_APP_EXPORT ConnectorsPageModel : public PageModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY filterChanged)
    // The selected category; "" when "全部" is selected.
    Q_PROPERTY(QString category READ category WRITE setCategory NOTIFY filterChanged)
    Q_PROPERTY(QStringList categories READ categories NOTIFY stateChanged)
    Q_PROPERTY(KeyedListModel* instances READ instanceRows CONSTANT)
    Q_PROPERTY(int instanceCount READ instanceCount NOTIFY stateChanged)
    // The catalogue could not be read and nothing of it is known: the page
    // shows the failure where the list would be, not the filter's empty state.
    Q_PROPERTY(bool loadFailed READ loadFailed NOTIFY stateChanged)

public:
    explicit ConnectorsPageModel(QObject* parent = nullptr);

    QString search() const { return m_search; }
    void setSearch(const QString& search);
    QString category() const { return m_category; }
    void setCategory(const QString& category);

    const QList<QJsonObject>& catalogue() const { return m_catalogue; }
    const QList<QJsonObject>& instances() const { return m_instances; }
    KeyedListModel* instanceRows() { return &m_instanceRows; }
    int instanceCount() const { return int(m_instances.size()); }
    bool loadFailed() const { return !busy() && !error().isEmpty() && m_catalogue.isEmpty(); }
    QStringList categories() const { return categoriesOf(m_catalogue); }

    // The categories in the catalogue's order of first appearance, without "".
    static QStringList categoriesOf(const QList<QJsonObject>& catalogue);
    // The entries of `category` ("" for all) whose name or kind holds the
    // trimmed, lower-cased search text.
    static QList<QJsonObject> filter(const QList<QJsonObject>& catalogue, const QString& category,
                                     const QString& search);
    // title, subtitle, available
    static QVariantMap entryRow(const QJsonObject& entry);
    // title, subtitle, key
    static QVariantMap instanceRow(const QJsonObject& instance);
    // `instance_id`, else `id`, as text.
    static QString instanceId(const QJsonObject& instance);
    // The snack bar of a test answer: "连接正常" or "连接失败", with "：" and
    // the (safe) detail when there is one.
    static QString testOutcome(const QJsonObject& answer);

    Q_INVOKABLE void connectEntry(int row) { runDetached(connectTo(objectAt(row))); }
    Q_INVOKABLE void testInstance(int row) { runDetached(test(m_instances.value(row))); }
    Q_INVOKABLE void removeInstance(int row) { runDetached(removeOne(m_instances.value(row))); }

    QCoro::Task<void> connectTo(QJsonObject entry);
    QCoro::Task<void> test(QJsonObject instance);
    QCoro::Task<void> removeOne(QJsonObject instance);

    // How long a closed setup dialog's inputs stay for its closing transition.
    int releaseDelayMs = 400;

signals:
    void filterChanged();

protected:
    QCoro::Task<void> loadStep() override;
    QVariantMap formatRow(const QJsonObject& entry) const override { return entryRow(entry); }

private:
    QCoro::Task<void> manualOnly(QJsonObject entry);
    void showFiltered();

    QList<QJsonObject> m_catalogue;
    QList<QJsonObject> m_instances;
    KeyedListModel m_instanceRows;
    QString m_search;
    QString m_category;
};
