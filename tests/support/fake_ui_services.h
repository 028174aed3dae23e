// A scripted UiServices for tests: answers confirmations, prompts and dialogs
// from queues, records every snack bar and dialog, and reaches files and links
// through the platform fakes.
#pragma once

#include "support/fakes.h"
#include "ui/components/common.h"

#include <QList>
#include <QPair>
#include <QUrl>
#include <QVariant>

#include <deque>
#include <functional>
#include <optional>

namespace testsupport {

class FakeUiServices final : public UiServices {
public:
    struct Snack {
        QString text;
        int durationMs;
    };
    struct Confirmation {
        QString title;
        QString message;
        QString button;
    };
    struct Dialog {
        QUrl component;
        QVariantMap properties;
    };

    // Answers, in order; an empty queue answers "closed without an answer".
    std::deque<bool> confirmAnswers;
    std::deque<std::optional<QString>> textAnswers;
    std::deque<QVariant> dialogAnswers;
    // When set, answers every dialog in place of the queue; it may drive the
    // dialog's model (its "model" property) before it answers.
    std::function<QCoro::Task<QVariant>(Dialog)> dialogHandler;

    QList<Snack> snacks;
    QList<Confirmation> confirmations;
    QList<common::InputRequest> prompts;
    QList<Dialog> dialogs;

    FakeFileDialogs files;
    FakeUrlOpener urls;

    void showSnackBar(const QString& text, int durationMs) override { snacks << Snack{text, durationMs}; }

    QCoro::Task<bool> askConfirmation(QString title, QString message, QString button) override
    {
        confirmations << Confirmation{title, message, button};
        bool answer = false;
        if (!confirmAnswers.empty()) {
            answer = confirmAnswers.front();
            confirmAnswers.pop_front();
        }
        co_return answer;
    }

    QCoro::Task<std::optional<QString>> askText(common::InputRequest request) override
    {
        prompts << request;
        std::optional<QString> answer;
        if (!textAnswers.empty()) {
            answer = textAnswers.front();
            textAnswers.pop_front();
        }
        co_return answer;
    }

    QCoro::Task<QVariant> showDialog(QUrl component, QVariantMap properties) override
    {
        dialogs << Dialog{component, properties};
        if (dialogHandler)
            co_return co_await dialogHandler(dialogs.last());
        QVariant answer;
        if (!dialogAnswers.empty()) {
            answer = dialogAnswers.front();
            dialogAnswers.pop_front();
        }
        co_return answer;
    }

    platform::FileDialogs& fileDialogs() override { return files; }
    platform::UrlOpener& urlOpener() override { return urls; }

    QStringList snackTexts() const
    {
        QStringList out;
        for (const Snack& s : snacks)
            out << s.text;
        return out;
    }
};

}  // namespace testsupport
