/*
 * Turns the controller's state into what the composer shows, and hands edits, menu choices, sends
 * and dialogs back to the controller. refresh() takes a snapshot with current(), compares it with
 * the previous one and emits a signal just for the parts that differ. The field's text is held
 * both here and as the controller's draft: textEdited() and putText() write the draft,
 * followDraft() reads it back. Work that waits runs in detached coroutines, which must check after
 * each wait that the objects they use still exist.
 */
#include "ui/chat/composer.h"

#include "core/composer_prefs.h"
#include "core/detached.h"
#include "core/i18n.h"
#include "core/reasoning.h"
#include "core/still_wanted.h"
#include "data/models.h"
#include "state/app_controller.h"
#include "ui/components/common.h"
#include "ui/chat/mounts_dialog.h"
#include "ui/chat/conversation_details.h"

#include <QFile>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

const QString ComposerModel::kInspectorDialog = QStringLiteral("qrc:/qt/qml/TessalyAi/ui/chat/ConversationDetailsDialog.qml");
const QString ComposerModel::kMountsDialog = QStringLiteral("qrc:/qt/qml/TessalyAi/ui/chat/MountsDialog.qml");

namespace composer {

// Takes "command", or "name" when that is absent, and drops the leading slashes, so "/help" and
// "help" both give "help". pickSlash() puts a single slash back.
QString slashName(const QJsonObject& command)
{
    QJsonValue v = command.value(QStringLiteral("command"));
    if (models::isAbsent(v))
        v = command.value(QStringLiteral("name"));
    QString name = models::anyText(v);
    qsizetype slashes = 0;
    while (slashes < name.size() && name[slashes] == u'/')
        ++slashes;
    return name.mid(slashes);
}

// Matches by prefix, ignoring case: "/He" finds "help", and a lone "/" matches every command up to
// the limit. After "/help " the query ends in a space and no longer matches "help", which closes
// the list once a command is picked.
QList<QJsonObject> slashSuggestions(const QString& fieldText, const QList<QJsonObject>& commands)
{
    QList<QJsonObject> out;
    if (!fieldText.startsWith(u'/'))
        return out;
    const QString query = fieldText.mid(1).toLower();
    for (const QJsonObject& command : commands) {
        if (query.isEmpty() || slashName(command).toLower().startsWith(query))
            out << command;
        if (out.size() == ComposerModel::kSlashLimit)
            break;
    }
    return out;
}

QString modelLabel(const std::optional<QString>& chosen, const std::optional<QString>& agentDefault,
                   const QList<ModelChoice>& models)
{
    // The person's choice wins over the agent's default even when the list does not contain it.
    const std::optional<QString> reference = chosen ? chosen : agentDefault;
    if (reference) {
        for (const ModelChoice& choice : models) {
            if (choice.id == *reference)
                return choice.label;
        }
    }
    if (!reference)
        return QStringLiteral("助手默认模型");
    // A reference that is not in the list is shown by its last part: "group/sub/fast" gives
    // "fast", and one without a slash is shown whole.
    const qsizetype slash = reference->lastIndexOf(u'/');
    return slash < 0 ? *reference : reference->mid(slash + 1);
}

}  // namespace composer

ComposerModel::ComposerModel(QObject* parent) : QObject(parent)
{
    // The first snapshot is taken without a controller, so the first refresh() announces just what
    // the controller adds.
    m_shown = current();
    // entriesChanged is emitted in any case, because the mode and reasoning menus are translated
    // but are not part of the snapshot refresh() compares.
    connect(L10n::instance(), &L10n::languageChanged, this, [this] {
        refresh();
        emit entriesChanged();
    });
}

void ComposerModel::setController(AppController* controller)
{
    // The field takes over the new controller's draft. With null the text stays as it is, while
    // the chips and the listed models go away in refresh().
    m_controller = controller;
    if (m_controller)
        m_fieldText = m_controller->draft();
    refresh();
}

// Builds the whole snapshot afresh. A value left out of it could change without refresh()
// noticing, so whatever the chips, the model menu or the scalars show has to be added here.
ComposerModel::Shown ComposerModel::current() const
{
    Shown shown;
    if (m_controller) {
        for (const auto& [id, name] : m_controller->mountedKnowledgeBases())
            shown.mountChips << QVariantMap{{QStringLiteral("kind"), QStringLiteral("kb")}, {QStringLiteral("id"), id},
                                            {QStringLiteral("label"), name}};
        for (const auto& [id, label] : m_controller->mountedSkills())
            shown.mountChips << QVariantMap{{QStringLiteral("kind"), QStringLiteral("skill")},
                                            {QStringLiteral("id"), id}, {QStringLiteral("label"), label}};
        for (const QJsonObject& a : m_controller->pendingAttachments()) {
            const QJsonValue name = a.value(QStringLiteral("filename"));
            shown.attachmentChips << (models::isAbsent(name) ? QStringLiteral("附件")
                                                             : common::sanitizeFileName(models::anyText(name)));
        }
        for (const QJsonObject& c : composer::slashSuggestions(m_fieldText, m_controller->slashCommands())) {
            const QJsonValue label = c.value(QStringLiteral("label_zh"));
            shown.slash << QVariantMap{{QStringLiteral("name"), composer::slashName(c)},
                                       {QStringLiteral("label"), models::isAbsent(label) ? QString() : models::anyText(label)}};
        }
    }
    // The empty value stands for the agent's default; chooseModel() turns it into no selection.
    // The entry is there without a controller too, so the menu is not empty.
    shown.modelEntries << QVariantMap{{QStringLiteral("text"), L10n::tr(QStringLiteral("使用助手默认模型"))},
                                      {QStringLiteral("value"), QString()}};
    if (m_controller) {
        for (const ModelChoice& choice : m_controller->models())
            shown.modelEntries << QVariantMap{{QStringLiteral("text"), choice.label}, {QStringLiteral("value"), choice.id}};
    }
    shown.scalars = {m_fieldText,      uploading(),       streaming(),     mountCount(),  mountsEnabled(),
                     inspectorEnabled(), modeLabel(),     reasoningLabel(), modelLabel(), sendEnabled(),
                     sendTip()};
    return shown;
}

// The new snapshot is stored before the signals go out, so a handler that calls refresh() again
// compares with the new state and does not announce the same change twice.
void ComposerModel::refresh()
{
    Shown next = current();
    const bool chips = next.mountChips != m_shown.mountChips || next.attachmentChips != m_shown.attachmentChips
        || next.slash != m_shown.slash;
    const bool entries = next.modelEntries != m_shown.modelEntries;
    const bool scalars = next.scalars != m_shown.scalars;
    m_shown = std::move(next);
    if (chips)
        emit chipsChanged();
    if (entries)
        emit entriesChanged();
    if (scalars)
        emit changed();
}

QString ComposerModel::hint() const
{
    return L10n::tr(QStringLiteral("有想法，尽管说…"));
}

bool ComposerModel::uploading() const
{
    return m_controller && m_controller->uploading();
}

bool ComposerModel::streaming() const
{
    return m_controller && m_controller->streaming();
}

int ComposerModel::mountCount() const
{
    if (!m_controller)
        return 0;
    return static_cast<int>(m_controller->mountedKnowledgeBases().size() + m_controller->mountedSkills().size());
}

bool ComposerModel::mountsEnabled() const
{
    return m_controller && m_controller->agent().has_value();
}

// QFile wants the resource form of the address: the path of "qrc:/qt/..." is "/qt/...", and the
// colon put in front makes it ":/qt/...".
bool ComposerModel::inspectorAvailable() const
{
    return QFile::exists(QUrl(kInspectorDialog).path().prepend(u':'));
}

bool ComposerModel::inspectorEnabled() const
{
    return m_controller && m_controller->thread().has_value();
}

// Any mode other than "ask" and "plan", the empty one included, reads as the third label, the one
// modeEntries() offers with the value "craft".
QString ComposerModel::modeLabel() const
{
    const QString mode = m_controller ? m_controller->conversationMode() : QString();
    if (mode == QLatin1String("ask"))
        return QStringLiteral("提问");
    if (mode == QLatin1String("plan"))
        return QStringLiteral("计划");
    return QStringLiteral("执行");
}

// Only the text is translated; the value goes to chooseMode() and on to the controller unchanged.
QVariantList ComposerModel::modeEntries() const
{
    auto entry = [](const QString& text, const char* value) {
        return QVariantMap{{QStringLiteral("text"), L10n::tr(text)}, {QStringLiteral("value"), QString::fromLatin1(value)}};
    };
    return {entry(QStringLiteral("提问（先问清再动手）"), "ask"), entry(QStringLiteral("计划（先给方案）"), "plan"),
            entry(QStringLiteral("执行"), "craft")};
}

QString ComposerModel::reasoningLabel() const
{
    if (!m_controller)
        return reasoning::thinkingLabel(QString(), QString());
    return reasoning::thinkingLabel(m_controller->reasoningMode(), m_controller->reasoningEffort());
}

// One menu holds two settings. Plain values set the thinking mode and values starting with
// "effort:" set the effort; chooseReasoning() tells them apart by that prefix, so both places must
// keep the same spelling.
QVariantList ComposerModel::reasoningEntries() const
{
    auto entry = [](const QString& text, const QString& value) {
        return QVariantMap{{QStringLiteral("text"), text}, {QStringLiteral("value"), value}};
    };
    const QString thinking = L10n::tr(QStringLiteral("思考"));
    return {entry(thinking + QStringLiteral("：Auto"), QStringLiteral("auto")),
            entry(thinking + QStringLiteral("：On"), QStringLiteral("enabled")),
            entry(thinking + QStringLiteral("：Off"), QStringLiteral("disabled")),
            QVariantMap{{QStringLiteral("divider"), true}},
            entry(QStringLiteral("档位：默认"), QStringLiteral("effort:")),
            entry(QStringLiteral("档位：低"), QStringLiteral("effort:low")),
            entry(QStringLiteral("档位：中"), QStringLiteral("effort:medium")),
            entry(QStringLiteral("档位：高"), QStringLiteral("effort:high"))};
}

QString ComposerModel::modelLabel() const
{
    if (!m_controller)
        return composer::modelLabel(std::nullopt, std::nullopt, {});
    const std::optional<QString> agentDefault =
        m_controller->agent() ? m_controller->agent()->defaultModel : std::nullopt;
    return composer::modelLabel(m_controller->model(), agentDefault, m_controller->models());
}

// The button stays enabled during a reply, since it then stops it. Otherwise an upload or a
// waiting approval disables it.
bool ComposerModel::sendEnabled() const
{
    if (streaming())
        return true;   // the stop button
    return m_controller && !m_controller->uploading() && !m_controller->hitlPending().has_value();
}

QString ComposerModel::sendTip() const
{
    return streaming() ? L10n::tr(QStringLiteral("停止")) : L10n::tr(QStringLiteral("发送"));
}

// Unlike sendEnabled(), this is false during a reply: the send key may only send and must not act
// as the stop button.
bool ComposerModel::canSend() const
{
    return m_controller && !m_controller->streaming() && !m_controller->uploading()
        && !m_controller->hitlPending().has_value();
}

// The early return also ends the echo of putText() and followDraft(): they store the text before
// they tell the field to change, so a field that reports it back finds nothing to do.
void ComposerModel::textEdited(const QString& text)
{
    if (text == m_fieldText)
        return;
    m_fieldText = text;
    if (m_controller) {
        m_controller->setDraft(text);
        // The load is not awaited; the refresh() below filters whatever commands the controller
        // holds at that moment.
        if (text.startsWith(u'/'))
            runDetached(m_controller->loadSlashCommands());
    }
    refresh();
}

// Returns true only when the key sent the message. Any other key, and a send key pressed while
// sending is not possible, is left to the caller.
bool ComposerModel::keyPressed(int key, int modifiers, bool autoRepeat, bool composing)
{
    const auto phase = autoRepeat ? composer_keys::KeyPhase::Repeat : composer_keys::KeyPhase::Down;
    if (!composer_keys::isSendKey(phase, key, Qt::KeyboardModifiers(modifiers), composing,
                                  ComposerPrefs::instance()->sendWithEnter()))
        return false;
    if (!canSend())
        return false;
    send();
    return true;
}

// The text and the draft are set before the signal, so a handler sees both in their new state.
// Focus is asked for last, when the field already has its text.
void ComposerModel::putText(const QString& text, bool focus)
{
    m_fieldText = text;
    if (m_controller)
        m_controller->setDraft(text);
    emit fieldTextReplaced(text);
    refresh();
    if (focus)
        emit focusRequested();
}

// Replaces the field's text only when the draft differs, and does not write the draft back. It
// does not call refresh() either, so a caller that wants labels and suggestions to match the new
// text has to do so afterwards.
void ComposerModel::followDraft()
{
    if (!m_controller || m_controller->draft() == m_fieldText)
        return;
    m_fieldText = m_controller->draft();
    emit fieldTextReplaced(m_fieldText);
}

void ComposerModel::primaryAction()
{
    if (streaming()) {
        // Sending turns the same button into stop, so the second click of a double click would end
        // the reply just asked for. Presses within m_stopGuard of a send by this button are
        // ignored; before the first such send the timer is not valid and stop works at once.
        if (!m_sentByButton.isValid() || m_sentByButton.elapsed() >= m_stopGuard.count())
            stop();
    } else if (sendEnabled()) {
        // The timer starts before send(), so the guard already holds if streaming begins during
        // that call.
        m_sentByButton.start();
        send();
    }
}

// The controller's send() takes no text, so the draft has to hold the field's text first.
// sendRequested goes out before the controller starts, which lets a listener prepare for the new
// message.
void ComposerModel::send()
{
    if (!m_controller)
        return;
    m_controller->setDraft(m_fieldText);
    emit sendRequested();
    runDetached(m_controller->send());
    emit focusRequested();
}

void ComposerModel::stop()
{
    if (m_controller)
        runDetached(m_controller->stop());
}

QCoro::Task<void> ComposerModel::attachTask()
{
    if (!m_ui)
        co_return;
    // The action captures a guarded pointer to the controller and not the composer, because either
    // may be gone by the time the person has picked a file. The captures live in the closure and
    // not in the coroutine's frame, so the closure has to last until the task ends.
    QPointer<AppController> controller = m_controller;
    UiServices* ui = m_ui;
    std::function<QCoro::Task<void>()> action = [ui, controller]() -> QCoro::Task<void> {
        std::optional<common::PickedBytes> picked = co_await common::pickFile(*ui);
        // Nothing is attached when no file was picked or the controller went away during the wait.
        if (!picked || !controller)
            co_return;
        const QString name = picked->name;
        const QByteArray bytes = picked->bytes;
        co_await controller->attach(name, bytes);
    };
    co_await common::runUi(*m_ui, this, std::move(action));
}

void ComposerModel::attach()
{
    if (attachEnabled())
        runDetached(attachTask());
}

void ComposerModel::removeAttachment(int index)
{
    // The index comes from the view and may point at a chip that has gone since, so it is checked
    // against the current list.
    if (m_controller && index >= 0 && index < m_controller->pendingAttachments().size())
        m_controller->removeAttachment(index);
}

// Each mount chip carries the kind current() gave it, "kb" or "skill"; anything but "kb" is
// handled as a skill. The false switches the mount off.
void ComposerModel::removeMount(const QString& kind, const QString& id, const QString& label)
{
    if (!m_controller)
        return;
    if (kind == QLatin1String("kb"))
        m_controller->toggleKnowledgeBase(id, label, false);
    else
        m_controller->toggleSkill(id, label, false);
}

void ComposerModel::chooseMode(const QString& value)
{
    if (m_controller)
        m_controller->setConversationMode(value);
}

void ComposerModel::chooseReasoning(const QString& value)
{
    if (!m_controller)
        return;
    // The prefix has 7 characters: "effort:high" sets "high", and "effort:" alone sets the empty
    // effort, the menu's default level.
    if (value.startsWith(QLatin1String("effort:")))
        m_controller->setReasoningEffort(value.mid(7));
    else
        m_controller->setReasoningMode(value);
}

void ComposerModel::chooseModel(const QString& value)
{
    if (!m_controller)
        return;
    if (value.isEmpty())
        m_controller->selectModel(std::nullopt);
    else
        m_controller->selectModel(value);
}

// The index counts within the suggestions shown now. Picking "help" puts "/help " into the field,
// ready for arguments, and keeps the focus there.
void ComposerModel::pickSlash(int index)
{
    const QVariantList suggestions = slashSuggestionList();
    if (index < 0 || index >= suggestions.size())
        return;
    const QString name = suggestions[index].toMap().value(QStringLiteral("name")).toString();
    putText(QStringLiteral("/") + name + QLatin1Char(' '), true);
}

// The dialog's model is a child of the composer and may be deleted with it while the dialog is
// open, hence the guarded pointer. It is deleted after the dialog closes; otherwise each opening
// would leave one more behind for as long as the composer lives.
QCoro::Task<void> ComposerModel::openMountsTask()
{
    if (!m_ui || !mountsEnabled())
        co_return;
    const StillWanted wanted(this);
    auto* dialogModel = new MountsDialogModel(m_controller, this);
    QPointer<MountsDialogModel> alive(dialogModel);
    dialogModel->load();
    QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue<QObject*>(dialogModel)}};
    const QUrl component(kMountsDialog);
    co_await m_ui->showDialog(component, properties);
    if (alive)
        alive->deleteLater();
    // The mounts may have changed in the dialog, so the chips are compared again, provided the
    // composer outlived the wait.
    if (wanted)
        refresh();
}

void ComposerModel::openMounts()
{
    runDetached(openMountsTask());
}

void ComposerModel::openInspector()
{
    runDetached(openInspectorTask());
}

// Needs the window's services, the dialog's resource and a selected conversation, and otherwise
// ends without doing anything. As with the mounts, the model may disappear during the wait; if it
// is still there it is dismissed before its deletion is scheduled.
QCoro::Task<void> ComposerModel::openInspectorTask()
{
    if (!m_ui || !inspectorAvailable() || !inspectorEnabled())
        co_return;
    auto* inspector = new ThreadInspectorModel(m_controller, m_ui, this);
    QPointer<ThreadInspectorModel> alive(inspector);
    inspector->load();
    QVariantMap properties{{QStringLiteral("model"), QVariant::fromValue<QObject*>(inspector)}};
    const QUrl component(kInspectorDialog);
    co_await m_ui->showDialog(component, properties);
    if (alive) {
        alive->dismiss();
        alive->deleteLater();
    }
}
