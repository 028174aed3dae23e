#include "ui/workbench/text_editor.h"

#include "core/still_wanted.h"

#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QVariantMap>

#include <algorithm>

namespace {
const char kComponent[] = "qrc:/qt/qml/TessalyAi/ui/workbench/TextEditor.qml";

// From this length on the editing area draws only the blocks in sight.
constexpr qsizetype kLargeText = 10000;

// The block format property that holds the break before a block; a block
// without it follows a "\n".
constexpr int kBreakBefore = QTextFormat::UserProperty + 0x7B1;

// What the document takes as the end of a block when a text is put in.
bool isBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1;
}

QTextBlockFormat formatAfter(QTextBlockFormat format, const QString& lineBreak)
{
    if (lineBreak != QLatin1String("\n"))
        format.setProperty(kBreakBefore, lineBreak);
    return format;
}
}  // namespace

// --- EditorDocument -------------------------------------------------------------------------

void EditorDocument::start(QTextDocument* document, const QString& text, const QTextBlockFormat& format)
{
    m_document = document;
    m_source = text;
    m_at = 0;
    m_more = document != nullptr;
    m_first = true;
    m_break.clear();
    m_format = format;
    if (!document)
        return;
    document->setUndoRedoEnabled(false);
    if (!document->isEmpty()) {
        QTextCursor all(document);
        all.select(QTextCursor::Document);
        all.removeSelectedText();
    }
}

bool EditorDocument::fillStep()
{
    if (filled())
        return true;
    QTextCursor cursor(m_document);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    const qsizetype size = m_source.size();
    const qsizetype stop = m_at + kStepLength;
    while (m_more && m_at <= stop) {
        if (m_first)
            cursor.setBlockFormat(m_format);
        else
            cursor.insertBlock(formatAfter(m_format, m_break));
        m_first = false;
        // The piece: up to the line's end, or kPieceLength of a longer line
        // (after its last blank in the piece's last quarter, if it has one,
        // never inside a surrogate pair).
        const qsizetype limit = std::min(size, m_at + kPieceLength);
        qsizetype end = m_at;
        while (end < limit && !isBreak(m_source.at(end)))
            ++end;
        if (end == limit && end < size && !isBreak(m_source.at(end))) {
            qsizetype cut = end;
            for (qsizetype k = end; k > m_at + kPieceLength * 3 / 4; --k) {
                if (m_source.at(k - 1) == QLatin1Char(' ')) {
                    cut = k;
                    break;
                }
            }
            if (cut == end && m_source.at(cut).isLowSurrogate() && cut - 1 > m_at)
                --cut;
            cursor.insertText(m_source.mid(m_at, cut - m_at));
            m_break = QStringLiteral("");
            m_at = cut;
        } else if (end < size) {
            cursor.insertText(m_source.mid(m_at, end - m_at));
            const bool crlf = m_source.at(end) == QLatin1Char('\r') && end + 1 < size
                              && m_source.at(end + 1) == QLatin1Char('\n');
            m_break = m_source.mid(end, crlf ? 2 : 1);
            m_at = end + m_break.size();
        } else {
            cursor.insertText(m_source.mid(m_at, end - m_at));
            m_at = end;
            m_more = false;
        }
    }
    cursor.endEditBlock();
    if (!m_more) {
        m_document->setUndoRedoEnabled(true);
        m_source = QString();
    }
    return !m_more;
}

QString EditorDocument::text() const
{
    if (!m_document)
        return m_source;
    if (m_more)
        return m_source;
    QString out;
    out.reserve(m_document->characterCount());
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
        if (block != m_document->begin()) {
            const QVariant lineBreak = block.blockFormat().property(kBreakBefore);
            out += lineBreak.isValid() ? lineBreak.toString() : QStringLiteral("\n");
        }
        out += block.text();
    }
    return out;
}

void EditorDocument::insertBreak(QTextCursor& cursor)
{
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    QTextBlockFormat format = cursor.blockFormat();
    format.clearProperty(kBreakBefore);
    cursor.insertBlock(format);
    cursor.endEditBlock();
}

// --- TextEditorModel ------------------------------------------------------------------------

TextEditorModel::TextEditorModel(QString title, QString initialText, SaveAction save, UiServices* ui,
                                 QObject* parent)
    : EditDialogModel(parent),
      m_title(std::move(title)),
      m_initial(std::move(initialText)),
      m_text(m_initial),
      m_save(std::move(save)),
      m_ui(ui)
{
    m_longLines = hasLineLongerThan(m_initial, EditorDocument::kPieceLength);
    if (m_longLines)
        m_rows.setText(m_initial);
    connect(&m_rows, &WrappedTextModel::edited, this, [this] {
        if (m_longLines)
            emit textChanged();
    });
}

bool TextEditorModel::hasLineLongerThan(const QString& text, qsizetype length)
{
    qsizetype run = 0;
    for (const QChar c : text) {
        run = isBreak(c) || c == QChar(0x2028) ? 0 : run + 1;
        if (run > length)
            return true;
    }
    return false;
}

QString TextEditorModel::text() const
{
    if (m_longLines)
        return m_rows.text();
    // Edits are read from the editing area while it is there; once it is
    // gone the text last read stands.
    if (m_textStale && m_attached) {
        m_text = m_document.text();
        m_textStale = false;
    }
    return m_text;
}

void TextEditorModel::setText(const QString& text)
{
    if (text == this->text())
        return;
    m_text = text;
    const bool longLines = hasLineLongerThan(text, EditorDocument::kPieceLength);
    if (longLines)
        m_rows.setText(text);
    if (longLines != m_longLines) {
        m_longLines = longLines;
        emit longLinesChanged();
    }
    if (m_attached)
        fill(text, m_document.format());
    emit textChanged();
}

void TextEditorModel::attach(QQuickTextDocument* document)
{
    QTextDocument* doc = document ? document->textDocument() : nullptr;
    if (doc == m_attached)
        return;
    if (m_attached)
        disconnect(m_attached, nullptr, this, nullptr);
    if (m_area)
        disconnect(m_area, nullptr, this, nullptr);
    m_attached = doc;
    // The editing area (the document's owner).
    m_area = doc ? qobject_cast<QQuickItem*>(document->parent()) : nullptr;
    if (!doc)
        return;
    // The area's document still holds its text while the area goes: the
    // edits not read yet are read then.
    if (m_area)
        connect(m_area, &QObject::destroyed, this, [this] { text(); });
    QTextBlockFormat format;
    format.setLineHeight(160, QTextBlockFormat::ProportionalHeight);
    const QString initial = text();
    connect(doc, &QTextDocument::contentsChanged, this, [this] {
        if (m_filling)
            return;
        m_textStale = true;
        emit textChanged();
    });
    // Pasted text comes with blocks of its own format: they take the
    // area's line height, in the paste's own undo step.
    connect(doc, &QTextDocument::contentsChange, this, [this, doc](int position, int, int added) {
        if (m_filling || m_formatting || added <= 0)
            return;
        const QTextBlockFormat wanted = m_document.format();
        QTextCursor cursor(doc);
        bool joined = false;
        for (QTextBlock block = doc->findBlock(position); block.isValid() && block.position() <= position + added;
             block = block.next()) {
            const QTextBlockFormat has = block.blockFormat();
            if (has.lineHeight() == wanted.lineHeight() && has.lineHeightType() == wanted.lineHeightType())
                continue;
            m_formatting = true;
            if (!joined) {
                cursor.joinPreviousEditBlock();
                joined = true;
            }
            cursor.setPosition(block.position());
            cursor.mergeBlockFormat(wanted);
            m_formatting = false;
        }
        if (joined)
            cursor.endEditBlock();
    });
    fill(initial, format);
}

void TextEditorModel::fill(const QString& text, const QTextBlockFormat& format)
{
    // The editing area draws the whole document again after every change
    // unless it draws only the blocks in sight, which it chooses by itself
    // only for a large text set at once: a large text filled a step at a time
    // would be drawn whole after every step (and every edit after that).
    if (m_area && text.size() > kLargeText)
        m_area->setFlag(QQuickItem::ItemObservesViewport);
    // Emptying the document for the new text is no edit.
    setFilling(true);
    m_document.start(m_attached, text, format);
    fill();
    // The area's cursor went along with the first step's text; put back at
    // the start, the text opens there and the later steps, which go in at
    // the end, leave it in place.
    if (m_area)
        m_area->setProperty("cursorPosition", 0);
}

void TextEditorModel::fill()
{
    // The first step at once: a text that fits in it shows complete in the
    // dialog's first frame; the rest a step per turn of the event loop.
    setFilling(true);
    const bool done = m_document.fillStep();
    setFilling(!done);
    // One step per turn of the event loop, however often the text was set
    // while filling.
    if (done || m_stepQueued)
        return;
    m_stepQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_stepQueued = false;
        if (m_filling)
            fill();
    });
}

void TextEditorModel::setFilling(bool filling)
{
    if (filling == m_filling)
        return;
    m_filling = filling;
    emit fillingChanged();
}

int TextEditorModel::insertBreak(QQuickTextDocument* document, int start, int end)
{
    QTextDocument* doc = document ? document->textDocument() : nullptr;
    if (!doc)
        return start;
    QTextCursor cursor(doc);
    cursor.setPosition(std::clamp(start, 0, doc->characterCount() - 1));
    cursor.setPosition(std::clamp(end, 0, doc->characterCount() - 1), QTextCursor::KeepAnchor);
    EditorDocument::insertBreak(cursor);
    return cursor.position();
}

QCoro::Task<void> TextEditorModel::submit()
{
    co_await m_save(text());
}

QCoro::Task<void> TextEditorModel::closeNow()
{
    if (saving() || dismissed() || m_asking)
        co_return;
    if (edited()) {
        if (!m_ui)
            co_return;
        const StillWanted wanted(this);
        m_asking = true;
        emit askingChanged();
        const bool discard = co_await common::confirm(*m_ui, this, QStringLiteral("放弃修改？"),
                                                      QStringLiteral("未保存的内容将丢失。"),
                                                      QStringLiteral("放弃"));
        if (!wanted)
            co_return;
        m_asking = false;
        emit askingChanged();
        if (!discard || dismissed())
            co_return;
    }
    emit closeRequested();
}

QCoro::Task<void> TextEditorModel::open(UiServices& ui, QObject* context, QString title, QString initialText,
                                        SaveAction save)
{
    QPointer<QObject> guard(context);
    auto* model = new TextEditorModel(std::move(title), std::move(initialText), std::move(save), &ui);
    const StillWanted alive(model);
    QVariantMap properties;
    properties.insert(QStringLiteral("model"), QVariant::fromValue<QObject*>(model));
    co_await ui.showDialog(QUrl(QString::fromLatin1(kComponent)), properties);
    if (alive) {
        model->dismiss();
        model->deleteLater();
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
