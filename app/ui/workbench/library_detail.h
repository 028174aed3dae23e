// The contents of one library (LibraryDetail.qml, shown over the libraries
// page): the documents of a knowledge base or the skills of a skill package.
// Any item can be read; in a writable library items are added (a document
// uploaded, a skill written from a template in the text editor), documents
// re-indexed, items deleted and skills edited. The library is addressed by
// its `id`, else its `knowledge_base_id`, like on the libraries page; an
// item by its `id` (document) or `slug` (skill), and an item without one is
// left alone. Only the newest load touches the list.
#pragma once

#include "app_export.h"
#include "core/detached.h"
#include "ui/components/page_model.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class TESSALY_APP_EXPORT LibraryDetailModel : public PageModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by the libraries page")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool knowledgeMode READ knowledgeMode CONSTANT)
    Q_PROPERTY(bool writable READ writable CONSTANT)

public:
    LibraryDetailModel(bool knowledgeMode, QJsonObject library, bool writable, QObject* parent = nullptr);

    QString title() const;
    bool knowledgeMode() const { return m_knowledge; }
    bool writable() const { return m_writable; }
    // The library's path; throws EmptyPathSegment when it has no id.
    QString basePath() const;

    // "pending" → "等待处理", "processing" → "处理中", "ready" → "可用",
    // "failed" → "处理失败", anything else → "等待同步".
    static QString statusText(const QJsonValue& status);
    // `id` (document) or `slug` (skill), as text.
    static QString itemId(const QJsonObject& item, bool knowledgeMode);
    // `filename`, else `name`, else "".
    static QString itemTitle(const QJsonObject& item);
    // title, subtitle (the status, or the skill's description), key.
    static QVariantMap itemRow(const QJsonObject& item, bool knowledgeMode);
    // The text a new skill starts from.
    static QString skillTemplate(const QString& name);

    Q_INVOKABLE void open(int row) { runDetached(openItem(objectAt(row))); }
    Q_INVOKABLE void reindex(int row) { runDetached(reindexItem(objectAt(row))); }
    Q_INVOKABLE void remove(int row) { runDetached(removeItem(objectAt(row))); }
    Q_INVOKABLE void create() { runDetached(createItem()); }

    QCoro::Task<void> openItem(QJsonObject item);
    QCoro::Task<void> reindexItem(QJsonObject item);
    QCoro::Task<void> removeItem(QJsonObject item);
    QCoro::Task<void> createItem();

protected:
    QCoro::Task<QList<QJsonObject>> fetchRows() override;
    QVariantMap formatRow(const QJsonObject& item) const override { return itemRow(item, m_knowledge); }

private:
    // The item's path under the library ("/documents/<id>" or
    // "/skills/<slug>"), or "" when the library or the item has no id.
    QString itemPath(const QJsonObject& item) const;
    QCoro::Task<void> uploadDocument();
    QCoro::Task<void> writeSkill();

    bool m_knowledge;
    QJsonObject m_library;
    bool m_writable;
};
