#include "ui/workbench/text_editor.h"

#include <QMouseEvent>
#include <QPointer>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QVariantMap>

namespace {
const char kComponent[] = "qrc:/qt/qml/TessalyAi/ui/workbench/TextEditor.qml";
}

TextEditorModel::TextEditorModel(QString title, QString initialText, SaveAction save, UiServices* ui,
                                 QObject* parent)
    : EditDialogModel(parent),
      m_title(std::move(title)),
      m_initial(std::move(initialText)),
      m_text(m_initial),
      m_save(std::move(save)),
      m_ui(ui)
{
}

void TextEditorModel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
}

QCoro::Task<void> TextEditorModel::submit()
{
    co_await m_save(m_text);
}

QCoro::Task<void> TextEditorModel::closeNow()
{
    if (saving() || dismissed() || m_asking)
        co_return;
    if (edited()) {
        if (!m_ui)
            co_return;
        QPointer<TextEditorModel> self(this);
        m_asking = true;
        emit askingChanged();
        const bool discard = co_await common::confirm(*m_ui, this, QStringLiteral("放弃修改？"),
                                                      QStringLiteral("未保存的内容将丢失。"),
                                                      QStringLiteral("放弃"));
        if (!self)
            co_return;
        m_asking = false;
        emit askingChanged();
        if (!discard || dismissed())
            co_return;
    }
    emit closeRequested();
}

void TextEditorModel::setLineHeight(QQuickTextDocument* document, int percent)
{
    if (!document || !document->textDocument())
        return;
    QTextDocument* doc = document->textDocument();
    // Not an edit the user could undo.
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    QTextCursor cursor(doc);
    cursor.select(QTextCursor::Document);
    QTextBlockFormat format;
    format.setLineHeight(percent, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(format);
    doc->setUndoRedoEnabled(undo);
}

QCoro::Task<void> TextEditorModel::open(UiServices& ui, QObject* context, QString title, QString initialText,
                                        SaveAction save)
{
    QPointer<QObject> guard(context);
    auto* model = new TextEditorModel(std::move(title), std::move(initialText), std::move(save), &ui);
    QPointer<TextEditorModel> alive(model);
    QVariantMap properties;
    properties.insert(QStringLiteral("model"), QVariant::fromValue<QObject*>(model));
    co_await ui.showDialog(QUrl(QString::fromLatin1(kComponent)), properties);
    if (alive) {
        alive->dismiss();
        alive->deleteLater();
    }
}

// --- OutsideClickWatcher --------------------------------------------------------------------

void OutsideClickWatcher::setTarget(QQuickItem* target)
{
    if (target == m_target)
        return;
    if (m_target)
        disconnect(m_target, nullptr, this, nullptr);
    m_target = target;
    if (m_target)
        connect(m_target, &QQuickItem::windowChanged, this, &OutsideClickWatcher::watchWindow);
    watchWindow();
    emit targetChanged();
}

void OutsideClickWatcher::watchWindow()
{
    QQuickWindow* window = m_target ? m_target->window() : nullptr;
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
}

bool OutsideClickWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window || !m_target)
        return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPointF local = m_target->mapFromScene(mouse->scenePosition());
    const bool outside = !m_target->contains(local);
    if (type == QEvent::MouseButtonPress) {
        m_pressedOutside = m_active && m_target->isVisible() && outside;
    } else {
        const bool click = m_pressedOutside && outside && m_active;
        m_pressedOutside = false;
        if (click)
            emit clicked();
    }
    return false;
}
