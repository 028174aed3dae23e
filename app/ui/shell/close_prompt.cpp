#include "ui/shell/close_prompt.h"
#include "core/still_wanted.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QVariantMap>

#include <stdexcept>

QCoro::Task<std::optional<QString>> ClosePromptModel::ask(CloseDialogContent content)
{
    if (!m_viewReady)
        throw std::runtime_error("no view to show the dialog in");
    if (m_open)
        finish(QString());
    const quint64 request = ++m_request;
    m_content = std::move(content);
    m_open = true;
    emit changed();

    const StillWanted wanted(this);
    QString answer;
    for (;;) {
        auto waiting = qCoro(this, &ClosePromptModel::answered);
        const auto [answeredRequest, text] = co_await waiting;
        if (!wanted)
            co_return std::nullopt;
        if (answeredRequest == request) {
            answer = text;
            break;
        }
    }
    co_return answer.isEmpty() ? std::nullopt : std::optional<QString>(answer);
}

QVariantList ClosePromptModel::buttons() const
{
    QVariantList list;
    for (const CloseDialogButton& button : m_content.buttons) {
        list << QVariantMap{{QStringLiteral("label"), button.label},
                            {QStringLiteral("answer"), button.answer},
                            {QStringLiteral("emphasised"), button.emphasised}};
    }
    return list;
}

void ClosePromptModel::setViewReady(bool ready)
{
    if (ready == m_viewReady)
        return;
    m_viewReady = ready;
    emit viewReadyChanged();
}

void ClosePromptModel::choose(const QString& answer)
{
    if (m_open)
        finish(answer);
}

void ClosePromptModel::dismiss()
{
    if (m_open)
        finish(QString());
}

void ClosePromptModel::finish(const QString& answer)
{
    m_open = false;
    emit changed();
    emit answered(m_request, answer);
}
