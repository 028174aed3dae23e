// The text editor's rules without a window: closing with and without edits
// (by any way of closing), nothing closes while saving, a failed save keeps
// the text and its error through the next attempt, and the text reaches the
// save action exactly as typed.
#include "data/api_error.h"
#include "support/fake_ui_services.h"
#include "support/held_calls.h"
#include "ui/workbench/text_editor.h"

#include <QSignalSpy>
#include <QtTest>

using testsupport::FakeUiServices;
using testsupport::HeldCalls;

namespace {
struct Editor {
    FakeUiServices ui;
    HeldCalls<bool> saves;
    QStringList saved;
    std::unique_ptr<TextEditorModel> model;
    explicit Editor(const QString& initial = QStringLiteral("# 说明\n第一行\n"))
    {
        model = std::make_unique<TextEditorModel>(
            QStringLiteral("README.md"), initial,
            [this](QString text) -> QCoro::Task<void> {
                saved << text;
                co_await saves.call();
            },
            &ui);
    }
};
}  // namespace

class TestTextEditor : public QObject {
    Q_OBJECT

private slots:
    void closeAsksOnlyAfterEdits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<bool>>("answer");   // none: no question
        QTest::addColumn<bool>("closes");
        const QString initial = "# 说明\n第一行\n";
        QTest::newRow("unchanged") << initial << std::optional<bool>() << true;
        QTest::newRow("edited back to the initial text") << initial << std::optional<bool>() << true;
        QTest::newRow("edited, discard") << initial + "x" << std::optional<bool>(true) << true;
        QTest::newRow("edited, cancel") << initial + "x" << std::optional<bool>(false) << false;
        QTest::newRow("trailing blank counts") << initial + " " << std::optional<bool>(false) << false;
    }
    void closeAsksOnlyAfterEdits()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<bool>, answer);
        QFETCH(bool, closes);
        Editor e;
        QSignalSpy closed(e.model.get(), &TextEditorModel::closeRequested);
        e.model->setText("something else");
        e.model->setText(text);
        if (answer)
            e.ui.confirmAnswers = {*answer};
        e.model->requestClose();
        QCOMPARE(e.ui.confirmations.size(), answer ? 1 : 0);
        if (answer) {
            QCOMPARE(e.ui.confirmations.at(0).title, QString("放弃修改？"));
            QCOMPARE(e.ui.confirmations.at(0).message, QString("未保存的内容将丢失。"));
            QCOMPARE(e.ui.confirmations.at(0).button, QString("放弃"));
        }
        QCOMPARE(closed.count(), closes ? 1 : 0);
        QCOMPARE(e.model->text(), text);
        QVERIFY(e.saved.isEmpty());
    }

    void failedSaveThenRetry()
    {
        Editor e;
        QSignalSpy saved(e.model.get(), &EditDialogModel::saved);
        QSignalSpy closed(e.model.get(), &TextEditorModel::closeRequested);
        e.model->setText("  新内容\n\n");
        e.model->save();
        QVERIFY(e.model->saving());
        QCOMPARE(e.model->saveText(), QString("保存中…"));
        // Nothing closes the editor while it saves.
        e.model->requestClose();
        QVERIFY(e.ui.confirmations.isEmpty());
        QCOMPARE(closed.count(), 0);

        e.saves.fail(0, AppError("文件已被占用。"));
        QVERIFY(!e.model->saving());
        QCOMPARE(e.model->error(), QString("文件已被占用。"));
        QCOMPARE(e.model->text(), QString("  新内容\n\n"));
        QCOMPARE(saved.count(), 0);

        e.model->save();
        QCOMPARE(e.model->error(), QString("文件已被占用。"));   // still shown while the retry runs
        e.saves.answer(1, true);
        QCOMPARE(saved.count(), 1);
        QCOMPARE(e.saved, (QStringList{"  新内容\n\n", "  新内容\n\n"}));   // exactly as typed
    }

    void otherFailuresShowTheGeneralText()
    {
        Editor e;
        e.model->save();
        e.saves.fail(0, std::runtime_error("socket closed"));
        QCOMPARE(e.model->error(), QString("连接暂时未完成，请检查网络后重试。"));
    }

    void unchangedEmptyTextIsSavedAsEmpty()
    {
        Editor e{QString()};
        e.model->save();
        QCOMPARE(e.saved, QStringList{QString()});
    }

    // The question is open when the dialog goes away: its answer changes
    // nothing any more.
    void dismissedWhileAsking()
    {
        Editor e;
        e.model->setText("x");
        QSignalSpy closed(e.model.get(), &TextEditorModel::closeRequested);
        e.ui.confirmAnswers = {true};
        e.model->dismiss();
        e.model->requestClose();
        QCOMPARE(closed.count(), 0);
        e.model->save();
        QVERIFY(e.saved.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTextEditor)
#include "tst_text_editor.moc"
