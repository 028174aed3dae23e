/*
 * Derives the compact chat screen's texts and lists from the controller and decides when the
 * transcript jumps to its end. The controller's changes are passed on as one changed() signal, on
 * which the bindings read everything anew. Changes of the transcript's rows go to an EndFollower,
 * which weighs the conversation key, the content signature and the list position last reported
 * through listMetrics(). The person's own scrolling reaches the same follower and can end or
 * resume the following.
 */
#include "ui/mobile/mobile_chat.h"

#include "core/detached.h"
#include "ui/chat/chat_scroll.h"
#include "ui/chat/composer.h"
#include "ui/components/controller_binding.h"

#include <QVariantMap>

namespace mobile_chat {

QString modelLabel(const std::optional<QString>& chosen, const std::optional<QString>& agentDefault,
                   const QList<ModelChoice>& models)
{
    if (!chosen && !agentDefault)
        return QStringLiteral("默认模型");
    return composer::modelLabel(chosen, agentDefault, models);
}

bool nearEnd(bool hasPosition, qreal extentAfter)
{
    // With kNearEnd at 180, an extent of 179 is near and 180 is not.
    return !hasPosition || extentAfter < kNearEnd;
}

bool EndFollower::rowsChanged(const QString& key, qint64 signature, int count, bool near)
{
    bool jump = false;
    // A new key only marks the switch as pending, because the new rows may not be there yet. Going
    // from "a" to "b" with count 0 returns false; the next call for "b" with count 3 jumps, even
    // if the list is far from its end. Within one conversation an unchanged signature never causes
    // a jump by itself.
    if (key != m_key)
        m_switchPending = true;
    else if (signature != m_signature)
        jump = near || m_following;
    m_key = key;
    m_signature = signature;
    if (m_switchPending && count > 0) {
        m_switchPending = false;
        jump = true;
    }
    // Following is switched on here but never off, so a reply growing by more than kNearEnd at
    // once still jumps on the next change.
    if (jump)
        m_following = true;
    return jump;
}

void EndFollower::userScrolled(qreal extentAfter)
{
    // Works both ways: 25 pixels from the end stops following, and scrolling back to 24 or less
    // resumes it without a jump.
    m_following = extentAfter <= kScrollAway;
}

}  // namespace mobile_chat

MobileChatModel::MobileChatModel(QObject* parent) : QObject(parent) {}

void MobileChatModel::setController(AppController* controller)
{
    if (!ui_binding::followController(m_controller, controller, this, &MobileChatModel::onChanged,
                                      AppController::AllParts))
        return;
    emit controllerChanged();
    // Needed besides onChanged(), which stays silent without a controller: bindings must also
    // refresh when the controller is set to null.
    emit changed();
}

void MobileChatModel::setTranscript(TranscriptModel* transcript)
{
    if (transcript == m_transcript)
        return;
    // Without this the old transcript's signals would still trigger comparisons against the new
    // one's rows.
    if (m_transcript)
        disconnect(m_transcript, nullptr, this, nullptr);
    m_transcript = transcript;
    if (transcript) {
        connect(transcript, &QAbstractItemModel::rowsInserted, this, &MobileChatModel::onRowsChanged);
        connect(transcript, &QAbstractItemModel::rowsRemoved, this, &MobileChatModel::onRowsChanged);
        connect(transcript, &QAbstractItemModel::modelReset, this, &MobileChatModel::onRowsChanged);
        connect(transcript, &QAbstractItemModel::dataChanged, this, &MobileChatModel::onRowsChanged);
    }
    emit transcriptChanged();
    // Rows already in the transcript send no signal on being attached, so they are compared at
    // once.
    onRowsChanged();
}

bool MobileChatModel::hasAgent() const
{
    return m_controller && m_controller->agent();
}

QString MobileChatModel::title() const
{
    return hasAgent() ? m_controller->agent()->name : QStringLiteral("选择助手");
}

QString MobileChatModel::subtitle() const
{
    if (!m_controller || !m_controller->thread())
        return QStringLiteral("新的对话");
    const QString t = m_controller->thread()->title;
    return t.isEmpty() ? QStringLiteral("新的灵感") : t;
}

QString MobileChatModel::modelLabel() const
{
    if (!m_controller)
        return mobile_chat::modelLabel(std::nullopt, std::nullopt, {});
    const std::optional<QString> agentDefault = hasAgent() ? m_controller->agent()->defaultModel : std::nullopt;
    return mobile_chat::modelLabel(m_controller->model(), agentDefault, m_controller->models());
}

QVariantList MobileChatModel::modelItems() const
{
    QVariantList items{QVariantMap{{QStringLiteral("value"), QString()},
                                   {QStringLiteral("text"), QStringLiteral("使用助手默认模型")}}};
    if (m_controller) {
        for (const ModelChoice& m : m_controller->models())
            items << QVariantMap{{QStringLiteral("value"), m.id}, {QStringLiteral("text"), m.label}};
    }
    return items;
}

QVariantList MobileChatModel::agentRows() const
{
    QVariantList rows;
    if (!m_controller)
        return rows;
    // Empty without an agent, which is why the rows below test hasAgent() as well: an agent with
    // an empty id would otherwise be marked as current.
    const QString current = hasAgent() ? m_controller->agent()->agentId : QString();
    for (const Agent& a : m_controller->agents()) {
        rows << QVariantMap{{QStringLiteral("agentId"), a.agentId},
                            {QStringLiteral("name"), a.name},
                            {QStringLiteral("subtitle"), a.isOwner ? QStringLiteral("我的助手") : QStringLiteral("共享助手")},
                            {QStringLiteral("current"), hasAgent() && a.agentId == current}};
    }
    return rows;
}

QString MobileChatModel::welcomeText() const
{
    if (hasAgent() && !m_controller->agent()->description.isEmpty())
        return m_controller->agent()->description;
    return QStringLiteral("把想法告诉我，我们一步一步完成。");
}

QString MobileChatModel::approvalKey() const
{
    if (!m_controller || !m_controller->hitlPending())
        return {};
    // A request can be pending before the conversation has a thread; with pending id "p7" the key
    // is then "null-p7".
    const QString thread = m_controller->thread() ? m_controller->thread()->threadId : QStringLiteral("null");
    return thread + QLatin1Char('-') + m_controller->hitlPending()->value(QStringLiteral("pending_id")).toString();
}

QString MobileChatModel::footerText() const
{
    return m_controller && m_controller->streaming() ? QStringLiteral("正在生成…")
                                                     : QStringLiteral("AI 生成内容，请结合实际情况核实。");
}

void MobileChatModel::chooseAgent(const QString& agentId)
{
    if (!m_controller || (hasAgent() && m_controller->agent()->agentId == agentId))
        return;
    // The id is looked up among the controller's current agents; one that is no longer there
    // changes nothing.
    for (const Agent& a : m_controller->agents()) {
        if (a.agentId == agentId) {
            runDetached(m_controller->chooseAgent(a));
            return;
        }
    }
}

void MobileChatModel::newConversation()
{
    if (hasAgent())
        runDetached(m_controller->chooseConversation(std::nullopt));
}

void MobileChatModel::listMetrics(bool hasPosition, qreal extentAfter)
{
    // Just stored: the next change of rows is judged by this position, the one from before the
    // list grew.
    m_hasPosition = hasPosition;
    m_extentAfter = extentAfter;
}

void MobileChatModel::userScrolled(qreal extentAfter)
{
    const bool was = m_follower.following();
    m_follower.userScrolled(extentAfter);
    if (was != m_follower.following())
        emit followingChanged();
}

void MobileChatModel::onChanged()
{
    if (m_controller)
        emit changed();
}

void MobileChatModel::onRowsChanged()
{
    // The follower is left untouched here, so its last key and signature are still the basis for
    // comparison once both are set.
    if (!m_controller || !m_transcript)
        return;
    const QString key = chat::conversationKey(m_controller->agent(), m_controller->thread());
    const bool was = m_follower.following();
    const bool jump = m_follower.rowsChanged(key, m_transcript->contentSignature(), m_transcript->count(),
                                             mobile_chat::nearEnd(m_hasPosition, m_extentAfter));
    // Sent before the jump, so that whoever handles jumpToEnd() already sees the new value of
    // following.
    if (was != m_follower.following())
        emit followingChanged();
    if (jump)
        emit jumpToEnd();
}
