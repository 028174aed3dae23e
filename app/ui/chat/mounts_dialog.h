// The per-turn mounts dialog ("本轮挂载") of the composer: the deployment's
// knowledge bases and the selected agent's skills, each ticked when it is
// mounted for the next turns; ticking mounts through the controller.
//
//     auto* model = new MountsDialogModel(controller, parent);
//     model->load();                       // once per opening
//     // MountsDialog.qml binds to it while it is open
//
// Loading asks for the knowledge bases first and for the skills only after
// they arrived; a failure shows its text (an AppError's message, else the
// connection text) and leaves both lists empty.
#pragma once

#include "app_export.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

class AppController;

class TESSALY_APP_EXPORT MountsDialogModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the composer for one opening")
    // [{id, name, checked}]
    Q_PROPERTY(QVariantList knowledgeBases READ knowledgeBaseRows NOTIFY changed)
    // [{key, label, disabled, checked}]
    Q_PROPERTY(QVariantList skills READ skillRows NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)

public:
    explicit MountsDialogModel(AppController* controller, QObject* parent = nullptr);

    // Starts loading; a second call does nothing.
    void load();
    QCoro::Task<void> loadTask();

    QVariantList knowledgeBaseRows() const;
    QVariantList skillRows() const;
    QString error() const { return m_error; }
    bool loaded() const { return m_loaded; }
    bool started() const { return m_started; }

    Q_INVOKABLE void setKnowledgeBase(int index, bool mounted);
    Q_INVOKABLE void setSkill(int index, bool mounted);
    // "清空": unmounts everything.
    Q_INVOKABLE void clear();

    // A knowledge base's id: the text of "id", else of "kb_id".
    static QString knowledgeBaseId(const QJsonObject& base);

signals:
    void changed();

private:
    QPointer<AppController> m_controller;
    QList<QJsonObject> m_bases;
    QList<QJsonObject> m_skills;
    QString m_error;
    bool m_started = false;
    bool m_loaded = false;
};
