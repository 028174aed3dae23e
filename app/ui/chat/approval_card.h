// One approval request of a paused turn, as shown by ApprovalCard.qml: each
// requested action with its heading, questions or arguments, a field for a
// reply, comment or edited arguments, and the decision chips; the allow-in-
// session box; and the confirmation, which builds one decision per action
// (in the order of "action_requests") and the optional policy and hands both
// to the callback.
//
//     auto* card = new ApprovalCard(threadId + "-" + pendingId, request,
//         [controller, pendingId](json::Ordered decisions, std::optional<json::Ordered> policy)
//             -> QCoro::Task<void> { co_await controller->resume(pendingId, decisions, policy); },
//         parent);
//
// The screen keeps one card per identity key (thread id, "-", "pending_id"),
// so another request gets a fresh state; the card reads the request once.
#pragma once

#include "app_export.h"
#include "core/json.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class TESSALY_APP_EXPORT ApprovalCard : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ApprovalCardModel)   // ApprovalCard.qml is the view
    QML_UNCREATABLE("built by the chat screen for one request")
    Q_PROPERTY(QString key READ key CONSTANT)
    Q_PROPERTY(int actionCount READ actionCount CONSTANT)
    Q_PROPERTY(bool allowInSession READ allowInSession WRITE setAllowInSession NOTIFY changed)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    // Bumped on every change; bindings over the invokables below read it.
    Q_PROPERTY(int revision READ revision NOTIFY changed)

public:
    // Typing into a field stops at this many UTF-16 units.
    static constexpr int kFieldLimit = 8000;

    // Hands over the decisions (a JSON array) and the policy (none, or
    // {"mode":"allow_all"}); completes once they are handed over.
    using DecisionHandler =
        std::function<QCoro::Task<void>(json::Ordered decisions, std::optional<json::Ordered> policy)>;

    ApprovalCard(QString key, QJsonObject request, DecisionHandler onDecision, QObject* parent = nullptr);

    // The decision types allowed for an action: the "allowed_decisions" texts
    // of the first review config naming it; without one ["respond"] for
    // "ask_user_question", else ["approve", "reject"].
    static QStringList allowedFor(const QJsonObject& action, const QList<QJsonObject>& reviewConfigs);
    // The chip label of a decision type.
    Q_INVOKABLE static QString decisionLabel(const QString& type);

    QString key() const { return m_key; }
    int actionCount() const { return static_cast<int>(m_actions.size()); }
    bool allowInSession() const { return m_allowInSession; }
    void setAllowInSession(bool allow);
    bool submitting() const { return m_submitting; }
    QString error() const { return m_error; }
    bool ready() const;
    int revision() const { return m_revision; }

    // --- one action (position i) ----------------------------------------------
    Q_INVOKABLE QString heading(int i) const;
    // [{question, options: [label, ...]}, ...]; empty unless "args" is an
    // object with questions.
    Q_INVOKABLE QVariantList questions(int i) const;
    // The arguments as JSON indented by two spaces, "" when there are none.
    Q_INVOKABLE QString argumentsText(int i) const;
    Q_INVOKABLE QStringList allowed(int i) const;
    Q_INVOKABLE QString decision(int i) const;
    Q_INVOKABLE bool fieldShown(int i) const;
    Q_INVOKABLE QString fieldLabel(int i) const;
    Q_INVOKABLE QString fieldText(int i) const;
    Q_INVOKABLE int fieldLength(int i) const { return static_cast<int>(fieldText(i).size()); }
    // What the person typed. Typing cannot take the text beyond kFieldLimit;
    // a longer text put there by "edit" stays whole and may only shrink.
    Q_INVOKABLE void setFieldText(int i, const QString& text);
    // Pressing a decision chip (also the selected one); "edit" puts the
    // arguments into the field.
    Q_INVOKABLE void choose(int i, const QString& type);
    // Pressing option `option` of question `question`: adds a line
    // "question：label" to the field and chooses "respond".
    Q_INVOKABLE void pickOption(int i, int question, int option);

    // The confirm button: builds and hands over the decisions.
    Q_INVOKABLE void confirm();
    QCoro::Task<void> submit();

    struct Payload {
        json::Ordered decisions;
        std::optional<json::Ordered> policy;
    };
    // Throws AppError for edited arguments that are not a JSON object.
    Payload buildPayload() const;

signals:
    void changed();

private:
    void touch();
    QJsonValue args(int i) const;
    bool valid(int i) const { return i >= 0 && i < m_actions.size(); }

    QString m_key;
    QList<QJsonObject> m_actions;
    QList<QStringList> m_allowed;
    QStringList m_fields;
    QStringList m_decisions;   // "" while none is chosen
    DecisionHandler m_onDecision;
    bool m_allowInSession = false;
    bool m_submitting = false;
    QString m_error;
    int m_revision = 0;
};
