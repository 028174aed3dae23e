// The bridge page (BridgePage.qml): the user's connections from the platform
// server to remote instances, with their state, and the actions to connect,
// disconnect, edit and delete one or add another. A connection runs at most
// one action at a time (its id is busy meanwhile); the list reloads after
// every successful action. Its fixed texts follow the UI language.
#pragma once

#include "app_export.h"
#include "core/detached.h"
#include "core/json.h"
#include "ui/components/edit_dialog_model.h"
#include "ui/components/page_model.h"

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class PlatformApi;

// The add and the edit dialog of a connection (BridgeConnectionDialog.qml).
// It sends its request itself and closes only on success.
class TESSALY_APP_EXPORT BridgeConnectionDialogModel : public EditDialogModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the bridge page")
    Q_PROPERTY(bool editing READ editing CONSTANT)
    Q_PROPERTY(QString displayName MEMBER displayName NOTIFY fieldsChanged)
    Q_PROPERTY(QString address MEMBER address NOTIFY fieldsChanged)
    Q_PROPERTY(QString userName MEMBER userName NOTIFY fieldsChanged)
    Q_PROPERTY(QString password MEMBER password NOTIFY fieldsChanged)
    Q_PROPERTY(QString notes MEMBER notes NOTIFY fieldsChanged)
    // Add: connect after adding. Edit: automatic reconnection.
    Q_PROPERTY(bool checked MEMBER checked NOTIFY fieldsChanged)

public:
    // An add dialog; with a connection, its edit dialog.
    explicit BridgeConnectionDialogModel(PlatformApi* api, QObject* parent = nullptr);
    BridgeConnectionDialogModel(PlatformApi* api, const QJsonObject& connection, QObject* parent = nullptr);

    bool editing() const { return m_editing; }
    // The face of the address field.
    Q_INVOKABLE QFont monoFont(qreal pixelSize) const { return PageModel::monoFont(pixelSize); }

    // The address is an http or https URL with a host.
    static bool isRemoteAddress(const QString& address);
    // The body the dialog sends (add: POST, edit: PATCH).
    json::Ordered body() const;

    QString displayName;
    QString address = QStringLiteral("https://");
    QString userName;
    QString password;
    QString notes;
    bool checked = true;

signals:
    void fieldsChanged();

protected:
    QString check() const override;
    QCoro::Task<void> submit() override;

private:
    PlatformApi* m_api;
    bool m_editing = false;
    QString m_id;
};

class TESSALY_APP_EXPORT BridgePageModel : public PageModel {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit BridgePageModel(QObject* parent = nullptr);

    // `connection_id` as text.
    static QString idOf(const QJsonObject& connection);
    // The pill's label (translated for the known states) and tone
    // ("connected", "connecting", "error" or "outline").
    static QString statusLabel(const QString& status);
    static QString statusTone(const QString& status);
    // title, subtitle, lastError, status, tone, connected, key; busy is the page's.
    static QVariantMap connectionRow(const QJsonObject& connection);

    bool isBusy(const QString& id) const { return m_busyIds.contains(id); }

    Q_INVOKABLE void toggle(int row);
    Q_INVOKABLE void remove(int row) { runDetached(removeConnection(objectAt(row))); }
    Q_INVOKABLE void create() { runDetached(openEditor(QJsonObject(), false)); }
    Q_INVOKABLE void edit(int row) { runDetached(openEditor(objectAt(row), true)); }

    enum class Request { Connect, Disconnect, Delete };
    // One action on one connection; an empty or busy id does nothing.
    QCoro::Task<void> run(QString id, Request request);
    QCoro::Task<void> removeConnection(QJsonObject connection);
    QCoro::Task<void> openEditor(QJsonObject connection, bool editing);

protected:
    QVariantMap formatRow(const QJsonObject& connection) const override;
    QCoro::Task<QList<QJsonObject>> fetchRows() override;

private:
    QSet<QString> m_busyIds;
};
