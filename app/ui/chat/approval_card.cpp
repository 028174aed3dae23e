/*
 * Keeps a person's decisions on the actions of one approval request and hands them over as a
 * payload. Actions, allowed types, field texts and decisions are parallel lists under one index,
 * and the accessors check that index before use. Changes end in touch(), which tells the view to
 * read again. confirm() passes only a ready card to submit(), which builds the payload and waits
 * for the decision handler.
 */
#include "ui/chat/approval_card.h"

#include "core/detached.h"
#include "core/i18n.h"
#include "core/still_wanted.h"
#include "core/text.h"
#include "data/api_error.h"
#include "data/models.h"

#include <QJsonArray>
#include <QPointer>

namespace {

const QString kInvalidJson = QStringLiteral("修改后的参数必须是有效的 JSON 对象。");
const QString kNotAnObject = QStringLiteral("修改后的参数必须是 JSON 对象。");

}  // namespace

ApprovalCard::ApprovalCard(QString key, QJsonObject request, DecisionHandler onDecision, QObject* parent)
    : QObject(parent), m_key(std::move(key)), m_onDecision(std::move(onDecision))
{
    m_actions = models::objects(request.value(QStringLiteral("action_requests")));
    const QList<QJsonObject> configs = models::objects(request.value(QStringLiteral("review_configs")));
    // Adds one entry to each list per action; ready() and buildPayload() index all of them by the
    // action count without a further check.
    for (const QJsonObject& action : m_actions) {
        m_allowed << allowedFor(action, configs);
        m_fields << QString();
        m_decisions << QString();
    }
}

QStringList ApprovalCard::allowedFor(const QJsonObject& action, const QList<QJsonObject>& reviewConfigs)
{
    const QJsonValue name = action.value(QStringLiteral("name"));
    for (const QJsonObject& config : reviewConfigs) {
        // The first config with the action's name decides alone, even when its list is empty. The
        // defaults below apply only when no config matches, so a config also overrides the
        // "respond" default of ask_user_question.
        if (config.value(QStringLiteral("action_name")) != name)
            continue;
        QStringList out;
        for (const QJsonValue& v : config.value(QStringLiteral("allowed_decisions")).toArray()) {
            if (v.isString())
                out << v.toString();
        }
        return out;
    }
    if (name.toString() == QLatin1String("ask_user_question") && name.isString())
        return {QStringLiteral("respond")};
    return {QStringLiteral("approve"), QStringLiteral("reject")};
}

QString ApprovalCard::decisionLabel(const QString& type)
{
    if (type == QLatin1String("approve"))
        return L10n::tr(QStringLiteral("允许本次操作"));
    if (type == QLatin1String("reject"))
        return L10n::tr(QStringLiteral("拒绝"));
    if (type == QLatin1String("respond"))
        return QStringLiteral("提交回复");
    if (type == QLatin1String("edit"))
        return L10n::tr(QStringLiteral("修改参数"));
    // A type without a label of its own is shown as it came, so a new kind of decision still has a
    // readable button.
    return type;
}

void ApprovalCard::touch()
{
    // Raised before the signal, so a receiver that reads the revision finds the new number.
    ++m_revision;
    emit changed();
}

void ApprovalCard::setAllowInSession(bool allow)
{
    if (allow == m_allowInSession)
        return;
    m_allowInSession = allow;
    touch();
}

bool ApprovalCard::ready() const
{
    // A running submit makes the card not ready, which is what keeps confirm() from sending twice.
    if (m_submitting || m_actions.isEmpty())
        return false;
    for (qsizetype i = 0; i < m_actions.size(); ++i) {
        if (m_decisions[i].isEmpty())
            return false;
        // An answer needs text, while a note on other decisions may stay empty. Edited JSON is not
        // checked here but in buildPayload().
        if (m_decisions[i] == QLatin1String("respond") && text::isBlank(m_fields[i]))
            return false;
    }
    return true;
}

QJsonValue ApprovalCard::args(int i) const
{
    return valid(i) ? m_actions[i].value(QStringLiteral("args")) : QJsonValue(QJsonValue::Undefined);
}

QString ApprovalCard::heading(int i) const
{
    if (!valid(i))
        return {};
    const QString description = models::textOf(m_actions[i].value(QStringLiteral("description")));
    return description.isEmpty() ? models::anyText(m_actions[i].value(QStringLiteral("name"))) : description;
}

QVariantList ApprovalCard::questions(int i) const
{
    QVariantList out;
    const QJsonValue a = args(i);
    // An index out of range gives undefined arguments and so ends here too, with no questions.
    if (!a.isObject())
        return out;
    for (const QJsonObject& q : models::objects(a.toObject().value(QStringLiteral("questions")))) {
        QStringList options;
        for (const QJsonObject& o : models::objects(q.value(QStringLiteral("options"))))
            options << models::textOf(o.value(QStringLiteral("label")));
        out << QVariantMap{{QStringLiteral("question"), models::textOf(q.value(QStringLiteral("question")))},
                           {QStringLiteral("options"), options}};
    }
    return out;
}

QString ApprovalCard::argumentsText(int i) const
{
    const QJsonValue a = args(i);
    if (models::isAbsent(a))
        return {};
    return QString::fromUtf8(json::writeIndented(a, 2));
}

QStringList ApprovalCard::allowed(int i) const
{
    return valid(i) ? m_allowed[i] : QStringList();
}

QString ApprovalCard::decision(int i) const
{
    return valid(i) ? m_decisions[i] : QString();
}

bool ApprovalCard::fieldShown(int i) const
{
    const QStringList types = allowed(i);
    return types.contains(QStringLiteral("respond")) || types.contains(QStringLiteral("reject"))
        || types.contains(QStringLiteral("edit"));
}

QString ApprovalCard::fieldLabel(int i) const
{
    // Comes first because after choosing "edit" the field holds JSON, even where a reply is also
    // allowed.
    if (decision(i) == QLatin1String("edit"))
        return QStringLiteral("修改后的参数（JSON）");
    if (allowed(i).contains(QStringLiteral("respond")))
        return QStringLiteral("你的回复");
    return L10n::tr(QStringLiteral("说明（可选）"));
}

QString ApprovalCard::fieldText(int i) const
{
    return valid(i) ? m_fields[i] : QString();
}

void ApprovalCard::setFieldText(int i, const QString& typed)
{
    if (!valid(i))
        return;
    const QString& before = m_fields[i];
    // Text beyond the limit is accepted as long as it doesn't grow, because choose() can fill in
    // arguments longer than the limit. With a limit L and L+50 characters present, L+49 is taken
    // and L+51 refused; from L-1, a paste reaching L+9 is cut to L.
    if (typed.size() <= kFieldLimit || typed.size() <= before.size())
        m_fields[i] = typed;
    else if (before.size() < kFieldLimit)
        m_fields[i] = typed.left(kFieldLimit);
    // else: already at or beyond the limit and growing: the text stays.
    touch();
}

void ApprovalCard::choose(int i, const QString& type)
{
    if (!valid(i))
        return;
    m_decisions[i] = type;
    // Starts the edit from the current arguments and replaces whatever was typed. Without
    // arguments it starts from an empty object, which buildPayload() accepts.
    if (type == QLatin1String("edit")) {
        const QString a = argumentsText(i);
        m_fields[i] = a.isEmpty() ? QStringLiteral("{}") : a;
    }
    touch();
}

void ApprovalCard::pickOption(int i, int question, int option)
{
    const QVariantList qs = questions(i);
    // This also covers a wrong card index, which has no questions, so m_fields[i] below is reached
    // only with a valid one.
    if (question < 0 || question >= qs.size())
        return;
    const QVariantMap q = qs[question].toMap();
    const QStringList options = q.value(QStringLiteral("options")).toStringList();
    if (option < 0 || option >= options.size())
        return;
    QString& field = m_fields[i];
    // Picks are added line by line: choosing A for "Size?" and B for "Colour?" leaves "Size?：A"
    // and "Colour?：B" on two lines.
    if (!field.isEmpty())
        field += u'\n';
    field += q.value(QStringLiteral("question")).toString() + QStringLiteral("：") + options[option];
    m_decisions[i] = QStringLiteral("respond");
    touch();
}

ApprovalCard::Payload ApprovalCard::buildPayload() const
{
    Payload payload;
    payload.decisions = json::Ordered::array();
    for (qsizetype i = 0; i < m_actions.size(); ++i) {
        const QString& type = m_decisions[i];
        const QString field = text::trim(m_fields[i]);
        json::Ordered item = json::Ordered::object({{QStringLiteral("type"), type}});
        if (type == QLatin1String("edit")) {
            QJsonValue edited;
            try {
                // Two cases with their own messages: {"a": cannot be parsed, while [1] is valid
                // JSON but not an object.
                edited = json::parseAny(field.toUtf8());
            } catch (const json::DecodeError&) {
                throw AppError(kInvalidJson);
            }
            if (!edited.isObject())
                throw AppError(kNotAnObject);
            // Only the arguments come from the person; the action's name is copied from the
            // request.
            item.insert(QStringLiteral("edited_action"),
                        json::Ordered::object({{QStringLiteral("name"), json::Ordered(m_actions[i].value(QStringLiteral("name")))},
                                               {QStringLiteral("args"), json::Ordered(edited)}}));
        } else if (!field.isEmpty()) {
            // Rejecting with " too risky " gives type "reject" and message "too risky"; a blank
            // field adds no message key.
            item.insert(QStringLiteral("message"), field);
        }
        payload.decisions.append(item);
    }
    if (m_allowInSession)
        payload.policy = json::Ordered::object({{QStringLiteral("mode"), QStringLiteral("allow_all")}});
    return payload;
}

void ApprovalCard::confirm()
{
    if (ready())
        runDetached(submit());
}

QCoro::Task<void> ApprovalCard::submit()
{
    const StillWanted wanted(this);
    // Set before the first wait, so ready() is already false when control returns to the view.
    m_submitting = true;
    m_error.clear();
    touch();
    std::exception_ptr failure;
    try {
        // Built inside the try block, so unusable edited JSON is reported in m_error just like a
        // failure of the handler, and nothing is sent.
        Payload payload = buildPayload();
        DecisionHandler handler = m_onDecision;   // kept alive while it runs
        if (handler)
            co_await handler(std::move(payload.decisions), std::move(payload.policy));
    } catch (...) {
        failure = std::current_exception();
    }
    // The card may have been destroyed while the handler ran; the failure is kept in a local until
    // this is known.
    if (!wanted)
        co_return;
    if (failure)
        m_error = failureMessage(failure);
    // Decisions and fields stay as they were, so after a failure the person can correct them and
    // confirm again.
    m_submitting = false;
    touch();
}
