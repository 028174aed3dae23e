/*
 * Supplies the rows of a dialog that mounts knowledge bases and skills through the controller.
 * loadTask() fetches both lists once, and the row functions combine them with the controller's
 * current mounts on each call, so no checked state is stored here. The setters take a row index,
 * look up the entry and pass the toggle to the controller. changed() is emitted when loading ends
 * and is also bound to the controller's TurnPart.
 */
#include "ui/chat/mounts_dialog.h"

#include "core/detached.h"
#include "core/still_wanted.h"
#include "data/api.h"
#include "data/api_error.h"
#include "data/models.h"
#include "state/app_controller.h"
#include "ui/components/controller_binding.h"

#include <QVariantMap>

namespace {

// Compares only the first half of each pair, the id; the second half plays no part.
bool mounted(const QList<std::pair<QString, QString>>& mounts, const QString& id)
{
    for (const auto& entry : mounts) {
        if (entry.first == id)
            return true;
    }
    return false;
}

QString textAt(const QJsonObject& o, const char* key)
{
    return models::anyText(o.value(QLatin1String(key)));
}

}  // namespace

MountsDialogModel::MountsDialogModel(AppController* controller, QObject* parent)
    : QObject(parent), m_controller(controller)
{
    if (m_controller)
        ui_binding::onParts(m_controller, AppController::TurnPart, this, &MountsDialogModel::changed);
}

// The rows and setKnowledgeBase() must both take the id from here, or a toggled base would not
// match its own row when mounted() looks for it.
QString MountsDialogModel::knowledgeBaseId(const QJsonObject& base)
{
    const QJsonValue id = base.value(QStringLiteral("id"));
    return models::anyText(models::isAbsent(id) ? base.value(QStringLiteral("kb_id")) : id);
}

void MountsDialogModel::load()
{
    if (!m_started)
        runDetached(loadTask());
}

QCoro::Task<void> MountsDialogModel::loadTask()
{
    if (m_started)
        co_return;
    // Set before the first suspension, so a second call made while the requests are pending
    // returns at once.
    m_started = true;
    // These locals live in the coroutine, so they can be tested after a suspension before any
    // member of this object is touched.
    const StillWanted wanted(this);
    QPointer<AppController> controller = m_controller;
    try {
        // Thrown inside the try so that a missing controller, agent or api ends in m_error like a
        // failed request.
        if (!controller || !controller->agent() || !controller->api())
            throw std::runtime_error("no agent");
        const QString agentId = controller->agent()->agentId;
        PlatformApi* api = controller->api();
        QList<QJsonObject> bases = co_await api->knowledgeBases();
        // The api pointer came from the controller, so the second request is made only while the
        // controller still exists.
        if (!wanted || !controller)
            co_return;
        QList<QJsonObject> skills = co_await api->skills(agentId);
        if (!wanted)
            co_return;
        // Stored only after both requests succeeded: if the skills request fails, the bases
        // already received are not shown either.
        m_bases = std::move(bases);
        m_skills = std::move(skills);
        m_loaded = true;
    } catch (...) {
        // A request can also fail after this object is gone, so the test comes before m_error is
        // written.
        if (!wanted)
            co_return;
        m_error = failureMessage(std::current_exception());
    }
    emit changed();
}

QVariantList MountsDialogModel::knowledgeBaseRows() const
{
    QVariantList out;
    for (const QJsonObject& base : m_bases) {
        const QString id = knowledgeBaseId(base);
        out << QVariantMap{{QStringLiteral("id"), id},
                           {QStringLiteral("name"), textAt(base, "name")},
                           {QStringLiteral("checked"), m_controller && mounted(m_controller->mountedKnowledgeBases(), id)}};
    }
    return out;
}

QVariantList MountsDialogModel::skillRows() const
{
    QVariantList out;
    for (const QJsonObject& skill : m_skills) {
        const QString key = textAt(skill, "name");
        const QJsonValue label = skill.value(QStringLiteral("label"));
        // Only a literal false in "enabled" disables a skill; a missing or null value leaves it
        // enabled.
        out << QVariantMap{{QStringLiteral("key"), key},
                           {QStringLiteral("label"), models::isAbsent(label) ? key : models::anyText(label)},
                           {QStringLiteral("disabled"), skill.value(QStringLiteral("enabled")) == QJsonValue(false)},
                           {QStringLiteral("checked"), m_controller && mounted(m_controller->mountedSkills(), key)}};
    }
    return out;
}

void MountsDialogModel::setKnowledgeBase(int index, bool on)
{
    // Each fetched entry gives exactly one row in the same order, so a row number indexes the list
    // directly. Before loading the lists are empty and every index is refused.
    if (!m_controller || index < 0 || index >= m_bases.size())
        return;
    const QJsonObject& base = m_bases[index];
    const QString id = knowledgeBaseId(base);
    const QJsonValue name = base.value(QStringLiteral("name"));
    m_controller->toggleKnowledgeBase(id, models::isAbsent(name) ? id : models::anyText(name), on);
}

void MountsDialogModel::setSkill(int index, bool on)
{
    if (!m_controller || index < 0 || index >= m_skills.size())
        return;
    const QJsonObject& skill = m_skills[index];
    const QString key = textAt(skill, "name");
    const QJsonValue label = skill.value(QStringLiteral("label"));
    m_controller->toggleSkill(key, models::isAbsent(label) ? key : models::anyText(label), on);
}

void MountsDialogModel::clear()
{
    // Only the controller's mounts are dropped; the fetched lists stay, so the rows remain without
    // another request.
    if (m_controller)
        m_controller->clearTurnMounts();
}
