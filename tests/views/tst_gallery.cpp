/*
 * Shows the shared QML components and the confirm, input and changelog dialogs in a window, works
 * them with simulated mouse and keys, and checks texts, sizes, colours and answers. Except for the
 * text field hints, each test builds a Screen, which loads the gallery and puts the UI services
 * over it, and checks that its ui exists before going on. Dialog calls are coroutines: start()
 * launches one and returns with a shared slot, the test acts on the open dialog, and the slot
 * fills when the coroutine ends. The theme is one object for the whole process, so cleanup()
 * restores it.
 */
#include "core/tech_theme.h"
#include "support/chat_script.h"
#include "support/fakes.h"
#include "support/language.h"
#include "support/page_view.h"
#include "support/view_fixture.h"
#include "ui/shell/changelog_dialog.h"
#include "ui/components/common.h"
#include "ui/components/qml_ui_services.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QQuickItem>
#include <QtTest>

#include <memory>

using testsupport::itemsBelow;

namespace {

// The path is joined at compile time, so the build has to define TESSALY_SOURCE_DIR as a string
// literal. A file that can't be opened gives an empty array instead of an error here.
QByteArray galleryQml()
{
    QFile file(QStringLiteral(TESSALY_SOURCE_DIR "/tests/views/Gallery.qml"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Starts a task and keeps its result for later checks.
template <typename T>
struct Started {
    // Shared with the running coroutine, which may outlive the test's own copy when a failed check
    // returns early. An empty optional means not finished. For a prompt T is itself an optional:
    // the outer one says that the dialog has answered, the inner one whether it gave a text.
    std::shared_ptr<std::optional<T>> result = std::make_shared<std::optional<T>>();
    bool done() const { return result->has_value(); }
};

// Both parameters are taken by value because they live on in the coroutine's frame after start()
// has returned; references would dangle there. If the task throws, the slot stays empty and done()
// never turns true, so a waiting test fails by timeout.
template <typename T>
QCoro::Task<void> keep(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> into)
{
    T value = co_await task;
    *into = std::move(value);
}

// QCoro tasks run at once up to their first suspension, so the dialog call is already under way
// when this returns. It doesn't wait for the result; tests poll done() while the event loop runs.
template <typename T>
Started<T> start(QCoro::Task<T>&& task)
{
    Started<T> s;
    // The task that keep() returns is dropped on purpose: the coroutine runs on without it, and
    // its result comes back through s.result alone.
    keep(std::move(task), s.result);
    return s;
}

// Gives a task without a result one that Started can hold, since std::optional<void> doesn't
// exist. The value is always true and says nothing more than that the task ended.
QCoro::Task<bool> finished(QCoro::Task<void> task)
{
    co_await task;
    co_return true;
}

// A fixture with the UI services over the window it shows.
struct Screen {
    // The order of these members matters: they are destroyed from the last to the first, so the
    // services go before the fakes, the engine and the window they were built on.
    testsupport::ViewFixture view;
    testsupport::FakeFileDialogs files;
    testsupport::FakeUrlOpener urls;
    // Stays null when the QML fails to load. A constructor can't return a failure, so each test
    // looks at this pointer first and prints the view's errors.
    std::unique_ptr<QmlUiServices> ui;
    QObject page;  // the calling page's context

    explicit Screen(QSize size = QSize(1280, 820))
    {
        QObject* root = view.load(galleryQml(), {}, size);
        if (!root)
            return;
        // Can only be made after load(), since it takes the window's content item and keeps
        // working with the two fakes declared above.
        ui = std::make_unique<QmlUiServices>(&view.engine(), view.window()->contentItem(), files, urls);
        ui->releaseDelayMs = 10;
        // Handed over as a plain QObject pointer, the form a QML property can hold; the unique_ptr
        // remains the owner.
        root->setProperty("services", QVariant::fromValue<QObject*>(ui.get()));
        view.settle();
    }

    // Clicks the middle of a named item. For an unknown name the check records a failure and
    // leaves only this helper, so the calling test carries on to its next check.
    void click(const QString& objectName)
    {
        QQuickItem* item = view.item(objectName);
        QVERIFY2(item, qPrintable(objectName));
        // Mouse events are sent in window coordinates, while width and height are the item's own.
        // An item 100 wide whose left edge is at 300 in the scene is clicked at x = 350.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(view.window(), Qt::LeftButton, {}, centre.toPoint());
    }
    // Takes window coordinates directly, for spots where no named item lies, such as beside a
    // dialog.
    void clickAt(QPoint point) { QTest::mouseClick(view.window(), Qt::LeftButton, {}, point); }
    // Moves the pointer off the controls, so no hover shows in a screenshot.
    void shot(const QString& name)
    {
        // Two pixels inside the bottom right corner, (1278, 818) in the default size. The point
        // has to stay within the window for the move to be delivered as a hover there.
        QTest::mouseMove(view.window(), QPoint(view.window()->width() - 2, view.window()->height() - 2));
        view.settle(100);
        view.screenshot(name);
    }
    // True once the current dialog also reports itself opened. One that exists but is still on its
    // way in doesn't count, so tests wait for this before they click or press keys.
    bool dialogOpen() const
    {
        QObject* dialog = ui->currentDialog();
        return dialog && dialog->property("opened").toBool();
    }
};

void useTheme(bool dark)
{
    Theme::instance()->setDark(dark);
}

// A confirmation ("confirm") or the prompt that renames a conversation, of
// four lines ("lines") or of one (anything else), opened on the screen and
// shown.
struct OpenedDialog {
    // Just one of the two is started, depending on the kind. The other keeps its empty slot and is
    // never done, so a test must wait on the one that matches what it opened.
    Started<bool> confirmed;
    Started<std::optional<QString>> prompted;
};
// The three confirm texts are ignored for a prompt. Callers name the one-line prompt "input" or
// "line"; neither word is tested for, both simply end in the else branch with one line. The dialog
// may still be opening on return, so callers wait for dialogOpen().
OpenedDialog openDialog(Screen& screen, const QString& kind, const QString& confirmTitle,
                        const QString& confirmText, const QString& confirmLabel)
{
    OpenedDialog opened;
    if (kind == QLatin1String("confirm")) {
        opened.confirmed = start(common::confirm(*screen.ui, &screen.page, confirmTitle, confirmText, confirmLabel));
    } else {
        common::InputRequest rename;
        rename.title = QStringLiteral("重命名会话");
        rename.initial = QStringLiteral("季度复盘");
        // The count also decides which field appears: one line gives the item "inputLine", four
        // give "inputArea", and tests look them up by these names.
        rename.lines = kind == QLatin1String("lines") ? 4 : 1;
        opened.prompted = start(common::inputDialog(*screen.ui, &screen.page, rename));
    }
    return opened;
}

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills the table for the slot it
// is named after, which then runs once for each row.
class TestGallery : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test and each table row, also when a check failed while the dark theme was
    // on, so the next one starts in light.
    void cleanup() { useTheme(false); }

    // The window is loaded once in light and then switched to dark while it shows, so this also
    // checks that the components follow a theme change without being built again.
    void componentsInBothThemes()
    {
        Screen screen;
        QVERIFY2(screen.ui, qPrintable(screen.view.errors()));
        auto& view = screen.view;
        const QStringList texts = view.visibleTexts();
        QVERIFY(texts.contains("TessalyAi"));
        QVERIFY(texts.contains("灵感一响，Tessaly登场。"));
        QCOMPARE(view.text("errorStripText"), QString("加载失败：连接暂时未完成，请检查网络后重试。"));
        QVERIFY(view.visible("errorStripClose"));
        QVERIFY(!view.visible("infoStripClose"));
        QVERIFY(texts.contains("4 / 40"));
        QCOMPARE(view.text("emptyStateTitle"), QString("还没有会话"));
        // Texts without a style of their own use the theme's family list too.
        const QFont plain = view.item("plainLabel")->property("font").value<QFont>();
        // Only the first family is compared. For an empty list value(0) gives an empty string, so
        // the comparison fails instead of reading past the end.
        QCOMPARE(plain.families().value(0), Theme::fontFamily());

        // Brand: the logo is 52 (large) or 34 pixels; the small one has no tagline.
        QCOMPARE(view.item("brandLarge")->findChild<QQuickItem*>("brandLogo")->width(), 52.0);
        // Both brands contain an item named "brandLogo", so each is searched for below its own
        // brand; a lookup by that name in the whole view would be ambiguous.
        QCOMPARE(view.item("brandSmall")->findChild<QQuickItem*>("brandLogo")->width(), 34.0);
        QVERIFY(!view.item("brandSmall")->findChild<QQuickItem*>("brandTagline")->isVisible());
        // Its picture is made at the size it is drawn in device pixels, and
        // has no mipmaps to make on the first frame.
        for (const char* brand : {"brandLarge", "brandSmall"}) {
            const QQuickItem* logo = view.item(brand)->findChild<QQuickItem*>("brandLogo");
            // Rounded up so that the picture is never smaller than the area it covers. At a device
            // pixel ratio of 1.25 the small logo needs 34 x 1.25 = 42.5, so 43 pixels.
            const int pixels = qCeil(logo->width() * view.window()->devicePixelRatio());
            QCOMPARE(logo->property("sourceSize").toSize(), QSize(pixels, pixels));
            QVERIFY(!logo->property("mipmap").toBool());
        }

        // A failed action reports through the snack bar.
        std::function<QCoro::Task<void>()> failing = []() -> QCoro::Task<void> {
            // The co_return that follows is never reached, but it makes the lambda a coroutine.
            // The exception is therefore kept in the task and comes out where that is awaited, not
            // at the call.
            throw AppError(QStringLiteral("会话标题不能为空。"));
            co_return;
        };
        // Runs the event loop until the action has ended. The error has to be handled inside
        // runUi(): if it came through, waitFor() would throw it here and end the test.
        QCoro::waitFor(common::runUi(*screen.ui, &screen.page, failing));
        QTRY_VERIFY(view.visible("snackBar"));
        QCOMPARE(view.text("snackBarText"), QString("会话标题不能为空。"));

        // The text colours follow the palette: a label reads in on-surface.
        QCOMPARE(Theme::instance()->onSurface(), QColor(0x0F, 0x11, 0x15));
        view.settle(400);
        view.screenshot("gallery_light");

        useTheme(true);
        view.settle(250);
        // This looks at the palette alone; the pixel read further down checks that the colours
        // have reached the screen too.
        QCOMPARE(Theme::instance()->surface(), QColor(0x15, 0x15, 0x17));
        const QImage dark = view.screenshot("gallery_dark");
        // The backdrop is the dark surface gradient, not the light page.
        const QColor corner = dark.pixelColor(2, dark.height() - 2);
        // Lightness goes from 0 to 255 and is the mean of the largest and smallest channel. The
        // dark surface, with channels 21, 21 and 23, comes to 22 and passes, while a near-white
        // page would be close to 255.
        QVERIFY2(corner.lightness() < 40, qPrintable(corner.name()));
        // A close-up of the strips and chips, to judge contrast.
        dark.copy(QRect(560, 20, 720, 380)).scaled(1440, 760, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            .save(QStringLiteral(TESSALY_SCREENS_DIR "/gallery_dark_detail.png"));
    }

    // An icon button's tooltip shows only after the pointer has rested on
    // the button for the tooltip's delay, goes with the pointer or a press,
    // and shows again on the next hover.
    void iconButtonTooltip()
    {
        Screen screen;
        QVERIFY2(screen.ui, qPrintable(screen.view.errors()));
        auto& view = screen.view;
        QQuickItem* button = view.item("searchButton");
        QVERIFY(button);
        const QPoint centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
        const QPoint away(view.window()->width() - 2, view.window()->height() - 2);
        // The second round checks that a tooltip which has gone away with the pointer can be shown
        // again.
        for (int round = 0; round < 2; ++round) {
            QVERIFY(!view.visibleTexts().contains("搜索会话"));
            QTest::mouseMove(view.window(), centre);
            // The hover has to be established first, otherwise the pause that follows would prove
            // nothing about the delay.
            QTRY_VERIFY(button->property("hovered").toBool());
            view.settle(200);
            QVERIFY2(!view.visibleTexts().contains("搜索会话"), "shown before its delay");
            QTRY_VERIFY(view.visibleTexts().contains("搜索会话"));
            QTest::mouseMove(view.window(), away);
            QTRY_VERIFY(!view.visibleTexts().contains("搜索会话"));
        }

        // A press takes it away, and it stays away while the pointer rests
        // there (a click that opened a dialog leaves none behind); it comes
        // back once the pointer has left and returned.
        QTest::mouseMove(view.window(), centre);
        QTRY_VERIFY(view.visibleTexts().contains("搜索会话"));
        // Press and release are sent separately so that the tooltip can be seen to go while the
        // button is still held.
        QTest::mousePress(view.window(), Qt::LeftButton, {}, centre);
        QTRY_VERIFY(!view.visibleTexts().contains("搜索会话"));
        QTest::mouseRelease(view.window(), Qt::LeftButton, {}, centre);
        // One pixel further is still on the button: the pointer moves without leaving, which must
        // not bring the tooltip back.
        QTest::mouseMove(view.window(), centre + QPoint(1, 0));
        // That something stays away can't be polled for, since QTRY_VERIFY would pass at its first
        // look. A fixed time has to go by before the check.
        view.settle(800);
        QVERIFY(!view.visibleTexts().contains("搜索会话"));
        view.screenshot("tooltip_after_press");
        QTest::mouseMove(view.window(), away);
        view.settle(100);
        QTest::mouseMove(view.window(), centre);
        QTRY_VERIFY(view.visibleTexts().contains("搜索会话"));
    }

    void confirmDialog()
    {
        Screen screen;
        QVERIFY2(screen.ui, qPrintable(screen.view.errors()));
        auto& view = screen.view;
        // Both rounds use the same window, so the second one also shows that a dialog can be
        // opened again after an earlier one was answered.
        for (bool dark : {false, true}) {
            useTheme(dark);
            auto answer = start(common::confirm(*screen.ui, &screen.page, "删除会话",
                                                "删除后，这个会话的全部消息都将无法恢复。确定要删除吗？", "删除"));
            QTRY_VERIFY(screen.dialogOpen());
            view.settle(250);
            QCOMPARE(view.text("dialogTitle"), QString("删除会话"));
            QCOMPARE(view.text("confirmCancel"), QString("取消"));
            QCOMPARE(view.text("confirmAccept"), QString("删除"));
            // "取消" stands left of the emphasised button.
            QVERIFY(view.item("confirmCancel")->mapToScene({0, 0}).x()
                    < view.item("confirmAccept")->mapToScene({0, 0}).x());
            screen.shot(dark ? "dialog_confirm_dark" : "dialog_confirm_light");
            screen.click("confirmAccept");
            QTRY_VERIFY(answer.done());
            // The first star follows the shared pointer, the second opens the optional. That is
            // allowed only after done(), and the wait above leaves the test if it never comes.
            QCOMPARE(**answer.result, true);
            // The answer can arrive before the dialog has gone. Without this wait the next round
            // could take the old dialog for its own.
            QTRY_VERIFY(!screen.ui->currentDialog());
        }

        // "取消" answers false, and so does a tap outside the dialog.
        auto cancelled = start(common::confirm(*screen.ui, &screen.page, "退出", "确定退出？"));
        QTRY_VERIFY(screen.dialogOpen());
        // No label was passed this time, so the button carries the default one.
        QCOMPARE(view.text("confirmAccept"), QString("确认"));
        screen.click("confirmCancel");
        QTRY_VERIFY(cancelled.done());
        QCOMPARE(**cancelled.result, false);
        QTRY_VERIFY(!screen.ui->currentDialog());

        // Closing every dialog (a change of user) answers false as well.
        auto dropped = start(common::confirm(*screen.ui, &screen.page, "退出", "确定退出？"));
        QTRY_VERIFY(screen.dialogOpen());
        // No button is pressed here, yet the waiting coroutine must still be resumed with an
        // answer, or its caller would wait forever.
        screen.ui->closeAllDialogs();
        QTRY_VERIFY(dropped.done());
        QCOMPARE(**dropped.result, false);
        QTRY_VERIFY(!screen.ui->currentDialog());

        auto outside = start(common::confirm(*screen.ui, &screen.page, "退出", "确定退出？"));
        QTRY_VERIFY(screen.dialogOpen());
        view.settle(200);
        screen.clickAt(QPoint(20, 20));
        QTRY_VERIFY(outside.done());
        QCOMPARE(**outside.result, false);
    }

    // Three prompts in turn check the three kinds of answer: a trimmed text, no value after a
    // cancel, and an empty text after saving blanks. The last two must stay distinct, as only one
    // of them means that the user saved.
    void inputDialog()
    {
        Screen screen;
        QVERIFY2(screen.ui, qPrintable(screen.view.errors()));
        auto& view = screen.view;

        common::InputRequest rename;
        rename.title = QStringLiteral("重命名会话");
        rename.initial = QStringLiteral("  季度复盘  ");
        auto renamed = start(common::inputDialog(*screen.ui, &screen.page, rename));
        QTRY_VERIFY(screen.dialogOpen());
        view.settle(250);
        QCOMPARE(view.text("inputSave"), QString("保存"));
        // A field's inner editor is named after the field with "Input" added, here "inputLine" and
        // "inputLineInput". It must have the focus as soon as the dialog opens, so that typing
        // needs no click.
        QVERIFY(view.item("inputLineInput")->hasActiveFocus());
        QCOMPARE(view.item("inputLine")->width(), 480.0);
        screen.shot("dialog_input_light");
        screen.click("inputSave");
        QTRY_VERIFY(renamed.done());
        // The two blanks on each side of the initial text are gone: saving trims.
        QCOMPARE(**renamed.result, std::optional<QString>("季度复盘"));
        QTRY_VERIFY(!screen.ui->currentDialog());

        // The obscured variant, for secrets, in the dark theme.
        useTheme(true);
        common::InputRequest secret;
        secret.title = QStringLiteral("填写 API Key");
        secret.label = QStringLiteral("API Key");
        secret.initial = QStringLiteral("sk-test-123456");
        secret.obscured = true;
        auto key = start(common::inputDialog(*screen.ui, &screen.page, secret));
        QTRY_VERIFY(screen.dialogOpen());
        view.settle(250);
        QCOMPARE(view.item("inputLineInput")->property("echoMode").toInt(), 2);  // TextInput.Password
        const QString shown = view.item("inputLineInput")->property("displayText").toString();
        // The text has 14 characters, 8 in "sk-test-" and 6 digits, and each shows as one bullet.
        QCOMPARE(shown, QString(14, QChar(0x2022)));
        screen.shot("dialog_input_secret_dark");
        screen.click("inputCancel");
        QTRY_VERIFY(key.done());
        QCOMPARE(**key.result, std::nullopt);
        QTRY_VERIFY(!screen.ui->currentDialog());

        // Eight lines high at first, at most twelve, and blanks save as "".
        common::InputRequest note;
        note.title = QStringLiteral("编辑说明");
        note.label = QStringLiteral("说明");
        note.lines = 8;
        note.initial = QStringLiteral("第一行\n第二行");
        auto edited = start(common::inputDialog(*screen.ui, &screen.page, note));
        QTRY_VERIFY(screen.dialogOpen());
        view.settle(250);
        QQuickItem* area = view.item("inputArea");
        QVERIFY(area);
        QCOMPARE(area->property("visibleLines").toInt(), 8);
        // Kept to compare with later, because the height in pixels depends on the font while the
        // growth doesn't.
        const qreal eightHigh = area->height();
        screen.shot("dialog_input_lines_dark");
        QQuickItem* field = view.item("inputAreaInput");
        QStringList many;
        for (int i = 1; i <= 20; ++i)
            many << QStringLiteral("第 %1 行").arg(i);
        // Twenty lines are well over the limit, so the field must stop growing at 12 and leave the
        // rest to scrolling. Setting the property avoids typing them key by key.
        field->setProperty("text", many.join('\n'));
        view.settle();
        QCOMPARE(area->property("visibleLines").toInt(), 12);
        QVERIFY(area->height() > eightHigh);
        field->setProperty("text", QStringLiteral("  \n\t  "));
        screen.click("inputSave");
        QTRY_VERIFY(edited.done());
        // The blanks, line break and tab are trimmed to nothing, but the optional still holds a
        // value, unlike after a cancel.
        QCOMPARE(**edited.result, std::optional<QString>(""));
    }

    // A hint in an empty field is drawn in the theme's muted colour, never in
    // the colour of typed text: focused or not, in both themes, also after
    // the theme changed while it showed.
    void textFieldHintsAreMuted()
    {
        // No dialog is opened here, so a bare view with three fields is enough and no services are
        // needed.
        testsupport::ViewFixture view;
        QObject* root = view.load("import QtQuick\nimport QtQuick.Layouts\nimport TessalyAi\n"
                                  "Column { width: 400; spacing: 10\n"
                                  "  AppTextField { objectName: \"focused\"; width: 300; label: \"名称\"; placeholderText: \"opencode\" }\n"
                                  "  AppTextField { objectName: \"plain\"; width: 300; label: \"命令\"; placeholderText: \"opencode\" }\n"
                                  "  AppTextArea { objectName: \"area\"; width: 300; label: \"参数\"; placeholderText: \"--port\" }\n"
                                  "}",
                                  {}, QSize(420, 320));
        QVERIFY2(root, qPrintable(view.errors()));
        // A window has one item with the active focus, so this field covers the focused case and
        // the other two the unfocused one.
        view.item("focusedInput")->forceActiveFocus();
        view.settle();
        for (bool dark : {false, true}) {
            useTheme(dark);
            view.settle(100);
            for (const char* field : {"focusedInput", "plainInput", "areaInput"}) {
                QQuickItem* input = view.item(field);
                QVERIFY2(input, field);
                QQuickItem* hint = testsupport::shownTextBelow(input, QString(field) == "areaInput" ? "--port" : "opencode");
                QVERIFY2(hint, field);
                const QColor shown = hint->property("color").value<QColor>();
                QVERIFY2(shown == Theme::instance()->onSurfaceVariant(),
                         qPrintable(QString("%1 %2: %3").arg(field, dark ? "dark" : "light", shown.name())));
                // Needed beside the comparison above: were the theme's two colours the same, that
                // one would pass although the hint looked like typed text.
                QVERIFY(shown != input->property("color").value<QColor>());
            }
            view.screenshot(dark ? "text_field_hints_dark" : "text_field_hints_light");
        }
        useTheme(false);
    }

    // In a window as narrow as a phone every dialog keeps its margins, and its
    // content (a field's border too) lies within the dialog.
    void dialogsFitANarrowWindow_data()
    {
        // Goes to openDialog() and also into the screenshot's name, so the rows don't overwrite
        // each other's pictures.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("content");   // the widest content item
        QTest::newRow("rename") << "input" << "inputLine";
        QTest::newRow("several lines") << "lines" << "inputArea";
        QTest::newRow("confirm") << "confirm" << "confirmAccept";
    }
    void dialogsFitANarrowWindow()
    {
        QFETCH(QString, kind);
        QFETCH(QString, content);
        Screen screen(QSize(390, 760));
        QVERIFY2(screen.ui, qPrintable(screen.view.errors()));
        auto& view = screen.view;
        const OpenedDialog opened = openDialog(screen, kind, "删除会话",
                                               "删除后，这个会话的全部消息都将无法恢复。确定要删除吗？", "删除");
        QTRY_VERIFY(screen.dialogOpen());
        view.settle(250);
        // A popup is not an item itself and has no place in the scene to map from. Its background
        // is an item and spans the visible box, so that is measured.
        auto* background = screen.ui->currentDialog()->property("background").value<QQuickItem*>();
        QVERIFY(background);
        const QRectF box = background->mapRectToScene(QRectF(0, 0, background->width(), background->height()));
        // The box must lie between 16 and 390 - 16 = 374, which makes it at most 358 wide. The
        // prompt's field, 480 in a wide window, has to shrink for that.
        QVERIFY2(box.left() >= 16 && box.right() <= 390 - 16,
                 qPrintable(QString("dialog from %1 to %2").arg(box.left()).arg(box.right())));
        QQuickItem* inner = view.item(content);
        QVERIFY(inner);
        const QRectF shown = inner->mapRectToScene(QRectF(0, 0, inner->width(), inner->height()));
        // On the right the content must also keep 16 from the box's edge: with the box ending at
        // 374 it may reach 358. On the left it only has to stay inside.
        QVERIFY2(shown.left() >= box.left() && shown.right() <= box.right() - 16,
                 qPrintable(QString("content from %1 to %2").arg(shown.left()).arg(shown.right())));
        screen.shot("dialog_narrow_" + kind);
        screen.ui->closeAllDialogs();
    }

    // The keyboard in the one-line dialogs: Return (or Enter) accepts a
    // confirmation and saves a one-line prompt, Escape cancels both; a
    // multi-line prompt keeps Return for its line breaks.
    void keysInOneLineDialogs_data()
    {
        QTest::addColumn<QString>("dialog");   // "confirm", "line" or "lines"
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("answered");    // the dialog closed
        QTest::addColumn<QString>("answer");   // confirm: "true"/"false"; prompt: the text, "-" for none
        // Qt has separate key codes for the main Return key and the keypad's Enter, so a handler
        // for one doesn't cover the other and each gets its row.
        QTest::newRow("confirmation, Return") << "confirm" << int(Qt::Key_Return) << true << "true";
        QTest::newRow("confirmation, Enter") << "confirm" << int(Qt::Key_Enter) << true << "true";
        QTest::newRow("confirmation, Escape") << "confirm" << int(Qt::Key_Escape) << true << "false";
        QTest::newRow("prompt, Return") << "line" << int(Qt::Key_Return) << true << "季度复盘";
        QTest::newRow("prompt, Enter") << "line" << int(Qt::Key_Enter) << true << "季度复盘";
        QTest::newRow("prompt, Escape") << "line" << int(Qt::Key_Escape) << true << "-";
        // The dialog stays open in this row and the test returns early, so the answer column is
        // not read.
        QTest::newRow("multi-line prompt, Return") << "lines" << int(Qt::Key_Return) << false << "";
    }
    void keysInOneLineDialogs()
    {
        QFETCH(QString, dialog);
        QFETCH(int, key);
        QFETCH(bool, answered);
        QFETCH(QString, answer);
        Screen screen;
        QVERIFY2(screen.ui, qPrintable(screen.view.errors()));
        auto& view = screen.view;
        const OpenedDialog opened = openDialog(screen, dialog, "停止助手？", "助手停止后将不再响应。", "停止");
        const Started<bool>& confirmed = opened.confirmed;
        const Started<std::optional<QString>>& prompted = opened.prompted;
        QTRY_VERIFY(screen.dialogOpen());
        view.settle(250);
        // Sent to the window without a click first, so it reaches whatever has the focus. The
        // dialog must have taken the focus on opening for this to work.
        QTest::keyClick(view.window(), Qt::Key(key));
        if (!answered) {
            view.settle(200);
            QVERIFY(screen.dialogOpen());
            QVERIFY(!prompted.done());
            // The initial text has no line break, so the one found here came from the key.
            QCOMPARE(view.item("inputAreaInput")->property("text").toString().count('\n'), 1);
            // Ends the prompt from outside so that its coroutine finishes while the Screen still
            // exists.
            screen.ui->closeAllDialogs();
            QTRY_VERIFY(prompted.done());
            return;
        }
        QTRY_VERIFY(dialog == "confirm" ? confirmed.done() : prompted.done());
        // An answer of "-" stands for no value, because an empty string would be a valid saved
        // text.
        if (dialog == "confirm")
            QCOMPARE(**confirmed.result ? QString("true") : QString("false"), answer);
        else
            QCOMPARE(**prompted.result, answer == "-" ? std::optional<QString>() : std::optional<QString>(answer));
        QTRY_VERIFY(!screen.ui->currentDialog());
    }

    // Opened in English, the components and the changelog dialog show no
    // Chinese text of the table, except what the gallery itself writes.
    void englishAtStart()
    {
        // Declared before the Screen so that the language is set when the QML loads, and destroyed
        // after it.
        testsupport::StartLanguage english;
        Screen screen;
        QVERIFY2(screen.ui, qPrintable(screen.view.errors()));
        auto& view = screen.view;
        // The gallery's own sample badge.
        const QStringList asWritten{"当前版本"};
        QVERIFY2(view.untranslatedTexts(asWritten).isEmpty(), qPrintable(view.untranslatedTexts(asWritten).join(" | ")));
        screen.shot("gallery_en");
        auto closed = start(finished(changelog_dialog::showChangelog(*screen.ui, &screen.page)));
        QTRY_VERIFY(screen.dialogOpen());
        view.settle(250);
        QCOMPARE(view.text("dialogTitle"), QString("Changelog"));
        QCOMPARE(view.text("changelogClose"), QString("Close"));
        // The list of exempt texts would let a Chinese badge pass in the dialog as well, so its
        // English text is checked by name.
        QCOMPARE(view.text("currentBadge"), QString("Current version"));
        QVERIFY2(view.untranslatedTexts(asWritten).isEmpty(), qPrintable(view.untranslatedTexts(asWritten).join(" | ")));
        screen.shot("dialog_changelog_en");
        screen.click("changelogClose");
        QTRY_VERIFY(closed.done());
    }

    void changelogDialog()
    {
        Screen screen;
        QVERIFY2(screen.ui, qPrintable(screen.view.errors()));
        auto& view = screen.view;
        for (bool dark : {false, true}) {
            useTheme(dark);
            auto closed = start(finished(changelog_dialog::showChangelog(*screen.ui, &screen.page)));
            QTRY_VERIFY(screen.dialogOpen());
            view.settle(250);
            QCOMPARE(view.text("dialogTitle"), QString("更新日志"));
            // This version, the entry count and the card with the badge all depend on the
            // changelog's content, so a release that adds an entry changes the expected values
            // here.
            QCOMPARE(view.text("changelogVersion"), QString("v2.5.2"));
            QCOMPARE(view.text("changelogClose"), QString("关闭"));
            auto* list = view.item("changelogList");
            QVERIFY(list);
            QCOMPARE(list->width(), 560.0);
            QCOMPARE(list->height(), 480.0);
            QCOMPARE(list->property("count").toInt(), 12);
            screen.shot(dark ? "dialog_changelog_dark" : "dialog_changelog_light");

            // One card carries the badge: the running build's.
            int badges = 0;
            for (QQuickItem* item : itemsBelow(list)) {
                if (item->objectName().startsWith("changelogCard_")) {
                    for (QQuickItem* inner : itemsBelow(item)) {
                        // Cards may hold the badge item without showing it, so only visible ones
                        // count.
                        if (inner->objectName() == "currentBadge" && inner->isVisible()) {
                            ++badges;
                            QCOMPARE(item->objectName(), QString("changelogCard_2.5.2"));
                        }
                    }
                }
            }
            QCOMPARE(badges, 1);

            // The wheel over the list scrolls it.
            const qreal wheeled = testsupport::wheelDown(view.window(), list);
            QVERIFY2(wheeled > 20, qPrintable(QString::number(wheeled)));

            // Every entry is reachable inside the fixed area.
            QMetaObject::invokeMethod(list, "positionViewAtEnd");
            // A list view creates its cards as they come into view. After the jump to the end it
            // needs this pause, or the search for the last card could find nothing.
            view.settle();
            QQuickItem* last = nullptr;
            for (QQuickItem* item : itemsBelow(list)) {
                if (item->objectName() == "changelogCard_2.0.7")
                    last = item;
            }
            QVERIFY(last);
            const QPointF bottom = last->mapToItem(list, QPointF(0, last->height()));
            // The card's bottom edge is measured in the list's coordinates, where the visible area
            // ends at 480. The half pixel allows for rounding.
            QVERIFY(bottom.y() <= list->height() + 0.5);
            if (!dark)
                screen.shot("dialog_changelog_end_light");

            screen.click("changelogClose");
            QTRY_VERIFY(closed.done());
            QTRY_VERIFY(!screen.ui->currentDialog());
        }
    }
};

// The test class is declared in a .cpp file, so its generated moc code has to be included here as
// well for the slots to be known.
QTEST_MAIN(TestGallery)
#include "tst_gallery.moc"
