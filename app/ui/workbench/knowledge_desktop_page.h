// The user's knowledge bases (KnowledgeDesktopPage.qml): the list of bases,
// and, once one is chosen, that base's documents on the same page, with
// uploads and deletes. Whether the deployment offers knowledge bases at all
// is asked at every load of the bases; a deployment that cannot answer
// counts as offering them.
//
// The page's rows (PageModel::rows) are the bases; the documents of the
// chosen base are a second list (documents). A documents answer counts only
// for the selection it was asked for: going back to the list, or choosing
// another base, drops answers still on their way.
#pragma once

#include "app_export.h"
#include "core/detached.h"
#include "ui/components/keyed_list_model.h"
#include "ui/components/page_model.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

class TESSALY_APP_EXPORT KnowledgeDesktopPageModel : public PageModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool usable READ usable NOTIFY stateChanged)
    // A base is chosen: the page shows its documents.
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY stateChanged)
    Q_PROPERTY(bool documentsLoading READ documentsLoading NOTIFY stateChanged)
    Q_PROPERTY(KeyedListModel* documents READ documents CONSTANT)
    Q_PROPERTY(int documentCount READ documentCount NOTIFY stateChanged)
    // Which body shows: "disabled", "bases", "noBases", "documents" or "noDocuments".
    Q_PROPERTY(QString body READ body NOTIFY stateChanged)
    // The error strip: the bases load's failure, else the documents load's.
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)

public:
    explicit KnowledgeDesktopPageModel(QObject* parent = nullptr);

    // True without a capability object; else `usable`, or `feature_enabled`
    // when `usable` is missing or null; a boolean decides, anything else is true.
    static bool knowledgeUsable(const std::optional<QJsonObject>& capability);
    // `id`, else `kb_id`, as text.
    static QString baseIdOf(const QJsonObject& base);
    // `id`, else `doc_id`, else `document_id`, as text.
    static QString documentIdOf(const QJsonObject& document);
    // `name`, else `path`, else the id.
    static QString documentTitle(const QJsonObject& document);
    // title (the name, else the id), subtitle (the description), key (the id).
    static QVariantMap baseRow(const QJsonObject& base);
    // title, subtitle (`status`, else `index_status`, as it comes; "已上传"
    // when empty), key (the id).
    static QVariantMap documentRow(const QJsonObject& document);

    bool usable() const { return knowledgeUsable(m_capability); }
    bool hasSelection() const { return !m_selected.isEmpty(); }
    QString selectedBase() const { return m_selected; }
    bool documentsLoading() const { return m_documentsLoading; }
    KeyedListModel* documents() { return &m_documentRows; }
    int documentCount() const { return int(m_documents.size()); }
    const QList<QJsonObject>& documentObjects() const { return m_documents; }
    QString body() const;
    QString errorText() const { return error().isEmpty() ? m_documentsError : error(); }

    Q_INVOKABLE void select(int row) { runDetached(selectBase(baseIdOf(objectAt(row)))); }
    Q_INVOKABLE void back();
    Q_INVOKABLE void create() { runDetached(createBase()); }
    Q_INVOKABLE void removeBase(int row) { runDetached(deleteBase(objectAt(row))); }
    Q_INVOKABLE void removeDocument(int row) { runDetached(deleteDocument(m_documents.value(row))); }
    Q_INVOKABLE void upload() { runDetached(uploadDocument()); }

    // Shows the base's documents and loads them; an empty id does nothing.
    QCoro::Task<void> selectBase(QString baseId);
    QCoro::Task<void> loadDocuments(QString baseId);
    QCoro::Task<void> createBase();
    QCoro::Task<void> deleteBase(QJsonObject base);
    QCoro::Task<void> deleteDocument(QJsonObject document);
    QCoro::Task<void> uploadDocument();

protected:
    QCoro::Task<void> loadStep() override;
    QVariantMap formatRow(const QJsonObject& base) const override { return baseRow(base); }

private:
    void setSelection(const QString& baseId);
    void setDocuments(QList<QJsonObject> documents);

    std::optional<QJsonObject> m_capability;
    QString m_selected;
    // Moves on at every change of the selection; a documents answer asked
    // under another value is dropped.
    int m_selection = 0;
    bool m_documentsLoading = false;
    QString m_documentsError;
    QList<QJsonObject> m_documents;
    KeyedListModel m_documentRows;
};
