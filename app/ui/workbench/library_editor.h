// The dialog that creates a library or edits its name, description and, for
// a knowledge base, whether it is shared (LibraryEditor.qml). Editing
// addresses the library by its `id`, else its `knowledge_base_id`.
#pragma once

#include "app_export.h"
#include "ui/components/edit_dialog_model.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class PlatformApi;

class TESSALY_APP_EXPORT LibraryEditorModel : public EditDialogModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by the libraries page")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool knowledgeMode READ knowledgeMode CONSTANT)
    Q_PROPERTY(QString name MEMBER m_name NOTIFY fieldsChanged)
    Q_PROPERTY(QString description MEMBER m_description NOTIFY fieldsChanged)
    Q_PROPERTY(bool shared MEMBER m_shared NOTIFY fieldsChanged)

public:
    // `library` is the one to edit, or none to create one.
    LibraryEditorModel(PlatformApi* api, bool knowledgeMode, std::optional<QJsonObject> library,
                       QObject* parent = nullptr);

    // "新建知识库", "编辑技能包", …
    QString title() const;
    bool knowledgeMode() const { return m_knowledge; }
    bool creating() const { return !m_library.has_value(); }

    void setName(const QString& name) { m_name = name; }
    void setDescription(const QString& description) { m_description = description; }
    void setShared(bool shared) { m_shared = shared; }

signals:
    void fieldsChanged();

protected:
    QString check() const override;
    QCoro::Task<void> submit() override;

private:
    QPointer<PlatformApi> m_api;
    bool m_knowledge;
    std::optional<QJsonObject> m_library;
    QString m_name;
    QString m_description;
    bool m_shared = false;
};
