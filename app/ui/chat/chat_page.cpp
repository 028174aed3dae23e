/*
 * Gives the chat screen its state and carries out its actions, standing between the controller and
 * the view. Controller signals only note what changed and schedule m_tick; onControllerChanged()
 * then works in a fixed order: transcript rows, scroll rules, approval cards, texts, composer, and
 * last the scroll state. Scrolling is a loop with the view: the view reports metrics and drawn
 * frames, m_scroll decides, and the answers go back as signals. Message actions look the message
 * up again by id and run as detached tasks, so none of them blocks the caller.
 */
#include "ui/chat/chat_page.h"

#include "core/detached.h"
#include "core/i18n.h"
#include "core/still_wanted.h"
#include "core/text.h"
#include "data/api.h"
#include "data/api_error.h"
#include "data/models.h"
#include "state/app_controller.h"
#include "ui/chat/approval_card.h"
#include "ui/components/common.h"
#include "ui/chat/composer.h"
#include "ui/chat/message_view.h"
#include "ui/components/qml_ui_services.h"
#include "ui/chat/transcript_model.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QQmlEngine>
#include <QVariantMap>

#include <functional>

namespace {

// Thrown both when there is no controller or api and when the plan finds no way to fetch the
// attachment. The bytes are UTF-8, so they have to be read with fromUtf8.
const char kNoDownload[] = "该附件暂时无法下载，请在工作文件中查看。";

// A string of nothing but trimmable characters comes back empty, as the loop stops at 0.
QString withoutTrailingSpace(const QString& s)
{
    qsizetype end = s.size();
    while (end > 0 && text::isTrimmable(s[end - 1].unicode()))
        --end;
    return s.left(end);
}

QString withoutLeadingSpace(const QString& s)
{
    qsizetype start = 0;
    while (start < s.size() && text::isTrimmable(s[start].unicode()))
        ++start;
    return s.mid(start);
}

}  // namespace

// Transcript and composer are children of this object and go with it. A language change emits
// changed directly, past the comparison in refresh(), because the suggestions are translated too
// and are not part of that comparison.
ChatPageModel::ChatPageModel(QObject* parent)
    : QObject(parent), m_transcript(new TranscriptModel(this)), m_composer(new ComposerModel(this))
{
    connect(L10n::instance(), &L10n::languageChanged, this, &ChatPageModel::changed);
    // Before the controller's notification of the sent message, which then follows the end.
    connect(m_composer, &ComposerModel::sendRequested, this, [this] { m_scroll.sending(); });
}

void ChatPageModel::setController(AppController* controller)
{
    // Setting the same controller again must stop here, or its signals would be connected twice.
    if (controller == m_controller)
        return;
    // Drops every connection from the old controller to this object only; those of the transcript
    // and the composer have other receivers and are not touched.
    if (m_controller)
        disconnect(m_controller, nullptr, this, nullptr);
    m_controller = controller;
    m_transcript->setController(controller);
    m_composer->setController(controller);
    if (m_controller) {
        // Only this signal sets the flag. After messagesChanged alone, as for a streamed word,
        // onControllerChanged() leaves out cards, texts and composer.
        connect(m_controller, &AppController::partsChanged, this, [this] {
            m_stateChanged = true;
            m_tick.schedule();
        });
        connect(m_controller, &AppController::messagesChanged, this, [this] { m_tick.schedule(); });
    }
    // A tick or flag left from the old controller must not count for the new one, whose cards and
    // texts are brought up to date right here.
    m_tick.cancel();
    m_stateChanged = false;
    updateCards();
    emit controllerChanged();
    // An empty list never equals the eight values refresh() gathers, so changed is emitted even if
    // the new controller shows the same ones. The empty key makes the next pass compute it even
    // when only messages changed.
    m_announced.clear();
    m_conversationKey.clear();
    refresh();
}

void ChatPageModel::refresh()
{
    // A value that relies on refresh() for its notification has to be in this list; a change in
    // one left out would go unannounced.
    const QVariantList now{hasAgent(),    busy(),        streaming(),         showTranscript(),
                           hasMore(),     welcomeText(), approvalCountText(), footerText()};
    if (now == m_announced)
        return;
    m_announced = now;
    emit changed();
}

void ChatPageModel::setWorkspace(QObject* workspace)
{
    if (workspace == m_workspace)
        return;
    m_workspace = workspace;
    emit workspaceChanged();
}

void ChatPageModel::setServices(UiServices* ui, QmlUiServices* qml)
{
    m_ui = ui;
    m_qmlServices = qml;
    m_composer->setServices(ui);
    emit servicesChanged();
}

void ChatPageModel::componentComplete()
{
    // Services handed over earlier through setServices() win over those found by way of the QML
    // engine.
    if (m_ui)
        return;
    if (QmlUiServices* found = QmlUiServices::forEngine(qmlEngine(this)))
        setServices(found, found);
}

// --- what the screen shows ---------------------------------------------------------

bool ChatPageModel::hasAgent() const
{
    return m_controller && m_controller->agent().has_value();
}

bool ChatPageModel::busy() const
{
    return m_controller && m_controller->busy();
}

bool ChatPageModel::streaming() const
{
    return m_controller && m_controller->streaming();
}

bool ChatPageModel::showTranscript() const
{
    // A conversation whose history could not be read is not an empty one:
    // no welcome for it.
    return m_controller
        && (!m_controller->messages().isEmpty() || m_controller->busy() || !m_controller->hitlQueue().isEmpty()
            || m_controller->historyFailed());
}

bool ChatPageModel::hasMore() const
{
    return m_controller && m_controller->hasMore();
}

QString ChatPageModel::welcomeText() const
{
    // hasAgent() covers a missing controller as well as a missing agent, so the dereference needs
    // no check of its own. An agent's description is shown as it stands; only the fallback is
    // translated.
    const QString description = hasAgent() ? m_controller->agent()->description : QString();
    return description.isEmpty() ? L10n::tr(QStringLiteral("写下你的想法，让我们一起把它变成成果。")) : description;
}

void ChatPageModel::setFixedTexts(bool on)
{
    if (m_fixedTexts == on)
        return;
    m_fixedTexts = on;
    // Emitted directly because refresh() does not compare the suggestions, which this switch
    // changes.
    emit changed();
}

QString ChatPageModel::shownText(const QString& text) const
{
    return m_fixedTexts ? text : L10n::tr(text);
}

// The order matters: suggestion() takes a position in this list. The prompt goes through
// shownText() like the label, so the composer receives it in the language of the chip.
QVariantList ChatPageModel::suggestions() const
{
    auto chip = [this](const char* icon, const QString& label, const QString& prompt) {
        return QVariantMap{{QStringLiteral("icon"), QString::fromLatin1(icon)},
                           {QStringLiteral("label"), shownText(label)},
                           {QStringLiteral("prompt"), shownText(prompt)}};
    };
    return {chip("note", QStringLiteral("理清思路"), QStringLiteral("帮我梳理这个想法，先问我几个关键问题。")),
            chip("code", QStringLiteral("动手实现"), QStringLiteral("帮我把这个需求拆成可以执行的步骤。")),
            chip("description", QStringLiteral("整理资料"), QStringLiteral("帮我阅读和整理资料，提炼重点与待办。"))};
}

// The count appears from two requests on; a single one gives an empty text.
QString ChatPageModel::approvalCountText() const
{
    if (!m_controller || m_controller->hitlQueue().size() < 2)
        return {};
    return QStringLiteral("待你处理（%1）").arg(m_controller->hitlQueue().size());
}

QList<QObject*> ChatPageModel::approvalCards() const
{
    QList<QObject*> out;
    for (ApprovalCard* card : m_cards)
        out << card;
    return out;
}

QQmlListProperty<ApprovalCard> ChatPageModel::approvalCardList()
{
    // Hands out m_cards itself, not a copy as approvalCards() does, so the view has to read it
    // again on approvalCardsChanged.
    return QQmlListProperty<ApprovalCard>(this, &m_cards);
}

QString ChatPageModel::footerText() const
{
    return streaming() ? QStringLiteral("正在把灵感变成答案…") : QStringLiteral("AI 生成内容，请结合实际情况核实。");
}

// --- controller notifications -------------------------------------------------------

void ChatPageModel::onControllerChanged()
{
    m_tick.cancel();
    // The flag is taken and cleared before the work starts, so a change signalled during this pass
    // counts for the next one instead of being wiped at the end.
    const bool stateChanged = std::exchange(m_stateChanged, false);
    if (!m_controller || m_controller->disposed())
        return;
    // The rows first, so the scrolling rules see the transcript as it shows.
    m_transcript->flush();
    if (stateChanged)
        m_composer->followDraft();
    // The selection changes only with more than the messages.
    if (stateChanged || m_conversationKey.isEmpty())
        m_conversationKey = chat::conversationKey(m_controller->agent(), m_controller->thread());
    m_scroll.notified(m_conversationKey, m_transcript->contentSignature());
    if (stateChanged) {
        updateCards();
        refresh();
        m_composer->refresh();
    }
    afterScrollChange();
}

// Matches the open requests to the existing cards by key, so a card keeps its typed text and
// chosen decisions while other requests come and go. With cards A, B and requests B, C, card B is
// reused, C is built and A is deleted.
void ChatPageModel::updateCards()
{
    QList<QJsonObject> requests;
    if (m_controller) {
        requests = m_controller->hitlQueue();
        // The single pending request counts only while the queue is empty, so it cannot show up
        // beside its own queue entry.
        if (requests.isEmpty() && m_controller->hitlPending())
            requests << *m_controller->hitlPending();
    }
    const QString threadId = m_controller ? m_controller->threadId() : QString();
    QList<ApprovalCard*> next;
    bool same = requests.size() == m_cards.size();
    for (qsizetype i = 0; i < requests.size(); ++i) {
        const QJsonObject& request = requests[i];
        const QString pendingId = models::anyText(request.value(QStringLiteral("pending_id")));
        const QString key = threadId + QLatin1Char('-') + pendingId;
        ApprovalCard* card = nullptr;
        for (ApprovalCard* existing : std::as_const(m_cards)) {
            // A card already taken is passed over, so two requests with equal keys, for example
            // both without a "pending_id", get a card each.
            if (existing->key() == key && !next.contains(existing)) {
                card = existing;
                break;
            }
        }
        if (!card) {
            // The card answers to the controller it was built for, even if another is set later.
            // The QPointer turns null when that controller is deleted, and the decision then goes
            // nowhere.
            QPointer<AppController> controller = m_controller;
            card = new ApprovalCard(
                key, request,
                [controller, pendingId](json::Ordered decisions, std::optional<json::Ordered> policy)
                    -> QCoro::Task<void> {
                    if (!controller)
                        co_return;
                    std::optional<QJsonObject> policyObject;
                    if (policy)
                        policyObject = policy->toJsonValue().toObject();
                    const QJsonArray list = decisions.toJsonValue().toArray();
                    co_await controller->resume(list, pendingId, policyObject);
                },
                this);
        }
        // With different sizes `same` is false from the start, so m_cards[i] is read only when
        // both lists are equally long. Reordered cards also count as a change.
        same = same && m_cards[i] == card;
        next << card;
    }
    if (same)
        return;
    for (ApprovalCard* old : std::as_const(m_cards)) {
        // Deleted later, not at once: the view may still be bound to the old card until the signal
        // below makes it read the new list.
        if (!next.contains(old))
            old->deleteLater();
    }
    m_cards = next;
    emit approvalCardsChanged();
}

// --- scrolling ---------------------------------------------------------------------

void ChatPageModel::afterScrollChange(bool always)
{
    // Every word of a reply comes here: the view hears of the scroll state
    // only when it changed.
    const std::array<bool, 3> now{jumpPending(), anchoring(), following()};
    if (always || m_scrollAnnounced != now) {
        m_scrollAnnounced = now;
        emit scrollStateChanged();
    }
    // The view answers frameWanted by reporting a frame to frameDrawn(), which comes back here;
    // the loop ends once m_scroll wants no more frames.
    if (m_shown && m_scroll.wantsFrame())
        emit frameWanted();
}

void ChatPageModel::viewReady()
{
    if (m_ready)
        return;
    m_ready = true;
    m_scroll.firstFrame();
    afterScrollChange();
}

void ChatPageModel::viewGone()
{
    m_shown = false;
}

void ChatPageModel::listMetrics(bool attached, qreal maxExtent, qreal offset)
{
    // The metrics are recorded even when the view is gone; m_shown holds back only the signal.
    if (m_scroll.setMetrics({attached, maxExtent, offset}) && m_shown)
        emit showBackToBottomChanged();
}

void ChatPageModel::listScrolled(bool attached, qreal maxExtent, qreal offset, bool byUser)
{
    if (m_scroll.scrolled({attached, maxExtent, offset}, byUser) && m_shown)
        emit showBackToBottomChanged();
    if (byUser)
        afterScrollChange();
}

void ChatPageModel::frameDrawn(bool attached, qreal maxExtent, qreal offset)
{
    // Read before m_scroll handles the frame, which may settle the wish. A frame that was waited
    // for thus still announces the resulting state, while other frames end here without asking for
    // more.
    const bool waiting = m_scroll.wantsFrame();
    const ChatScroll::FrameActions actions = m_scroll.frameDrawn(m_shown, {attached, maxExtent, offset});
    if (!m_shown)
        return;
    // However many jumps are due, one signal is enough. A jump to a given offset comes after it,
    // so with both present the offset decides.
    if (actions.jumpsToEnd > 0)
        emit jumpToEnd();
    if (actions.jumpTo)
        emit jumpTo(*actions.jumpTo);
    if (waiting)
        afterScrollChange();
}

void ChatPageModel::loadOlder(bool attached, qreal maxExtent, qreal offset)
{
    if (!m_controller || !m_scroll.loadOlder(m_controller->busy(), {attached, maxExtent, offset})) {
        // Refused: the view lets go of the row it meant to keep in place.
        afterScrollChange(true);
        return;
    }
    // Not awaited: the history arrives after this method has returned, while the scroll state set
    // by m_scroll.loadOlder() is announced right away.
    runDetached(m_controller->refreshHistory(0, true));
    afterScrollChange();
}

void ChatPageModel::scrollToBottom()
{
    // No jump is emitted here; jumps go out from frameDrawn(), once the frame asked for by
    // afterScrollChange() is reported.
    m_scroll.scrollToBottom();
    afterScrollChange();
}

void ChatPageModel::browseAgents()
{
    // Called by name, so a workspace without an invokable navigate(QString) shows up only as a
    // warning at run time, not when compiling.
    if (m_workspace)
        QMetaObject::invokeMethod(m_workspace, "navigate", Q_ARG(QString, QStringLiteral("agents")));
}

void ChatPageModel::suggestion(int index)
{
    const QVariantList chips = suggestions();
    if (index < 0 || index >= chips.size())
        return;
    m_composer->putText(chips[index].toMap().value(QStringLiteral("prompt")).toString(), true);
}

// --- message actions ---------------------------------------------------------------

std::optional<ChatMessage> ChatPageModel::controllerMessage(const QString& id) const
{
    // An empty id finds nothing, even if a message has one. The result is a copy, so callers keep
    // it when the controller's list changes, and a message gone since the press simply yields
    // nothing.
    if (!m_controller || id.isEmpty())
        return std::nullopt;
    for (const ChatMessage& m : m_controller->messages()) {
        if (m.id == id)
            return m;
    }
    return std::nullopt;
}

// Puts the message as a quote below the text already in the composer. "Hi " and "a\nb" give
// "Hi\n\n> a\n> b\n\n"; with an empty composer the leading line breaks are trimmed away.
QString ChatPageModel::quoted(const QString& composerText, const QString& messageText)
{
    QString body = text::trim(messageText);
    if (body.isEmpty())
        return composerText;
    // Cut before the split, so the "> " marks do not count towards the 500 UTF-16 units. A text of
    // exactly 500 stays whole.
    if (body.size() > 500)
        body = body.left(500) + QChar(0x2026);
    QStringList lines = body.split(u'\n');
    for (QString& line : lines)
        line.prepend(QStringLiteral("> "));
    const QString joined = withoutTrailingSpace(composerText) + QStringLiteral("\n\n") + lines.join(u'\n')
        + QStringLiteral("\n\n");
    return withoutLeadingSpace(joined);
}

void ChatPageModel::quote(const QString& messageId)
{
    const std::optional<ChatMessage> m = controllerMessage(messageId);
    if (!m || text::isBlank(m->text))
        return;
    m_composer->putText(quoted(m_composer->fieldText(), m->text), true);
}

void ChatPageModel::copyMessage(const QString& messageId)
{
    const std::optional<ChatMessage> m = controllerMessage(messageId);
    if (!m || !m_ui)
        return;
    const QString text = m->text;
    std::function<QCoro::Task<void>()> action = [text]() -> QCoro::Task<void> {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(text);
        // Nothing is awaited here; this statement is what makes the lambda a coroutine.
        co_return;
    };
    runDetached(common::runUi(*m_ui, this, std::move(action), shownText(QStringLiteral("已复制"))));
}

void ChatPageModel::regenerate(const QString& messageId)
{
    // A message is found only with a controller set, so m_controller needs no check of its own;
    // the same holds in fork().
    if (const std::optional<ChatMessage> m = controllerMessage(messageId))
        runDetached(m_controller->regenerateFrom(*m));
}

void ChatPageModel::fork(const QString& messageId)
{
    if (const std::optional<ChatMessage> m = controllerMessage(messageId))
        runDetached(m_controller->forkFromMessage(*m));
}

void ChatPageModel::download(const QString& messageId, int attachmentIndex)
{
    const std::optional<ChatMessage> m = controllerMessage(messageId);
    // The index comes from the view and is checked against the message as it is now.
    if (!m || attachmentIndex < 0 || attachmentIndex >= m->attachments.size())
        return;
    runDetached(downloadTask(m->attachments[attachmentIndex]));
}

// The attachment is taken by value, so it lives in the coroutine's frame after download() has
// returned.
QCoro::Task<void> ChatPageModel::downloadTask(QJsonObject attachment)
{
    if (!m_ui)
        co_return;
    QPointer<AppController> controller = m_controller;
    UiServices* ui = m_ui;
    const StillWanted wanted(this);
    std::function<QCoro::Task<void>()> action = [this, ui, controller, attachment, wanted]() -> QCoro::Task<void> {
        if (!controller || !controller->api())
            throw AppError(QString::fromUtf8(kNoDownload));
        PlatformApi* api = controller->api();
        const chat::DownloadPlan plan = chat::downloadPlan(attachment, controller->agent().has_value(), api);
        QByteArray bytes;
        switch (plan.kind) {
        case chat::DownloadPlan::Kind::Workspace: {
            // Copied before the wait, as the controller's agent may be another one by the time the
            // download ends.
            const QString agentId = controller->agent()->agentId;
            bytes = co_await api->download(agentId, plan.address, false);
            break;
        }
        case chat::DownloadPlan::Kind::Media:
            bytes = co_await api->media(plan.address);
            break;
        case chat::DownloadPlan::Kind::OpenLink: {
            if (wanted)
                co_await common::openLink(*ui, this, plan.address);
            // A link is handed on to be opened, so there are no bytes to save. The other two kinds
            // leave the switch and share the saving below.
            co_return;
        }
        case chat::DownloadPlan::Kind::Unavailable:
            throw AppError(QString::fromUtf8(kNoDownload));
        }
        const QString fileName = plan.fileName;
        co_await common::saveBytes(*ui, fileName, bytes);
    };
    co_await common::runUi(*m_ui, this, std::move(action));
}

void ChatPageModel::openLink(const QString& link)
{
    if (m_ui)
        runDetached(common::openLink(*m_ui, this, link));
}
