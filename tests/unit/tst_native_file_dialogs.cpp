// The file dialogs the program really shows (Qt's own dialog widgets,
// offscreen): a file chosen with Return or Open is handed back, a cancel or a
// dialog closed from elsewhere gives nothing, a save dialog starts in the
// Downloads folder with the suggested name, an open dialog where the last
// file was, and each stands over the program's window.
#include "core/i18n.h"
#include "platform/system_platform.h"
#include "ui/shell/orvanta_app.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QQmlApplicationEngine>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <optional>

namespace {

template <typename T>
struct Outcome {
    bool done = false;
    T value{};
};

template <typename T>
QCoro::Task<> collect(QCoro::Task<T> task, Outcome<T>* outcome)
{
    outcome->value = co_await std::move(task);
    outcome->done = true;
}

QFileDialog* shownDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

// Puts a name into the dialog's file name field and presses a key there. (The
// name is set at once: typed, it would open the field's completion list,
// which takes the first Return for itself.)
void enterAndPress(QFileDialog* dialog, const QString& text, Qt::Key key)
{
    auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(field);
    field->setFocus();
    field->setText(text);
    QTest::keyClick(field, key);
}

}  // namespace

class TestNativeFileDialogs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + "/config").toUtf8());
        // Widget dialogs, whatever the desktop around the test offers, in
        // the program's language.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
        L10n::set("zh");
    }

    // The toolkit's texts in the dialog (its labels, its button, its name
    // field's context menu) follow the program's language whenever it
    // changes, as the program changes it (the profile's language, through
    // the shell's language sync), with the window's QML engine loaded
    // first, as the program loads it: that engine installs Qt's
    // translations of the locale of that moment.
    void toolkitTextsFollowTheProgramLanguage()
    {
        std::optional<QString> profile = QStringLiteral("zh");
        OrvantaApp shell(nullptr, [&] { return profile; });
        shell.syncLocale();
        QQmlApplicationEngine engine;
        L10n::instance()->attachEngine(&engine);
        engine.loadData("import QtQml\nQtObject {}\n");
        QCOMPARE(engine.rootObjects().size(), 1);

        const QStringList chinese{"查找范围：", "文件名称(&N)：", "打开(&O)", "撤消(&U)\tCtrl+Z"};
        const QStringList english{"Look in:", "File &name:", "&Open", "&Undo\tCtrl+Z"};
        for (const auto& [language, expected] :
             {std::pair{"en", english}, std::pair{"zh", chinese}, std::pair{"en", english}}) {
            profile = QString::fromLatin1(language);
            shell.syncLocale();
            QCOMPARE(L10n::code(), QString::fromLatin1(language));
            platform::NativeFileDialogs dialogs;
            Outcome<std::optional<platform::PickedFile>> outcome;
            collect(dialogs.openFile(QStringLiteral("选择文件"), {}), &outcome);
            QTRY_VERIFY(shownDialog());
            QFileDialog* dialog = shownDialog();
            auto* lookIn = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"));
            auto* name = dialog->findChild<QLabel*>(QStringLiteral("fileNameLabel"));
            auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
            QVERIFY(lookIn && name && field && buttons && buttons->button(QDialogButtonBox::Open));
            QMenu* menu = field->createStandardContextMenu();
            const QStringList shown{lookIn->text(), name->text(), buttons->button(QDialogButtonBox::Open)->text(),
                                    menu->actions().value(0)->text()};
            delete menu;
            QCOMPARE(shown, expected);
            QTest::keyClick(dialog, Qt::Key_Escape);
            QTRY_VERIFY(outcome.done);
            QTRY_VERIFY(!shownDialog());
        }
        profile = QStringLiteral("zh");
        shell.syncLocale();
    }

    void cleanup()
    {
        // No dialog outlives its case.
        QTRY_VERIFY(!shownDialog());
    }

    void openHandsBackTheChosenFile_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("enter") << int(Qt::Key_Enter);
    }

    void openHandsBackTheChosenFile()
    {
        QFETCH(int, key);
        const QString path = m_home.filePath(QStringLiteral("report.txt"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("hello");
        file.close();

        platform::NativeFileDialogs dialogs;
        Outcome<std::optional<platform::PickedFile>> outcome;
        collect(dialogs.openFile(QStringLiteral("选择文件"), {QStringLiteral("文本 (*.txt)")}), &outcome);
        QTRY_VERIFY(shownDialog());
        QCOMPARE(shownDialog()->windowTitle(), QStringLiteral("选择文件"));
        QCOMPARE(shownDialog()->nameFilters(), QStringList{QStringLiteral("文本 (*.txt)")});
        enterAndPress(shownDialog(), path, Qt::Key(key));
        QTRY_VERIFY(outcome.done);
        QVERIFY(outcome.value.has_value());
        QCOMPARE(outcome.value->path, path);
        QCOMPARE(outcome.value->name, QStringLiteral("report.txt"));
    }

    void cancelledOrClosedGivesNothing_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::newRow("escape") << false;
        QTest::newRow("deleted from elsewhere") << true;
    }

    void cancelledOrClosedGivesNothing()
    {
        QFETCH(bool, deleted);
        platform::NativeFileDialogs dialogs;
        Outcome<std::optional<platform::PickedFile>> outcome;
        collect(dialogs.openFile(QStringLiteral("选择文件"), {}), &outcome);
        QTRY_VERIFY(shownDialog());
        if (deleted)
            delete shownDialog();
        else
            QTest::keyClick(shownDialog(), Qt::Key_Escape);
        QTRY_VERIFY(outcome.done);
        QVERIFY(!outcome.value.has_value());
    }

    void saveStartsInDownloadsWithTheSuggestedName()
    {
        const QString downloads = m_home.path() + QStringLiteral("/Downloads");
        QDir(downloads).removeRecursively();
        QCOMPARE(platform::NativeFileDialogs::saveFolder(), downloads);
        QVERIFY(QFileInfo(downloads).isDir());

        platform::NativeFileDialogs dialogs;
        Outcome<std::optional<QString>> outcome;
        collect(dialogs.saveFile(QStringLiteral("保存"), QStringLiteral("usage.xlsx")), &outcome);
        QTRY_VERIFY(shownDialog());
        QCOMPARE(QDir(shownDialog()->directory()).absolutePath(), downloads);
        auto* field = shownDialog()->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(field);
        QCOMPARE(field->text(), QStringLiteral("usage.xlsx"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY(outcome.done);
        QCOMPARE(outcome.value, std::optional<QString>(downloads + QStringLiteral("/usage.xlsx")));
    }

    // A file dialog stands over the program's window: transient for it and
    // centred on it, and inside a narrow compact window. The open dialog
    // starts in the home folder, then in the folder of the file chosen
    // last; the save dialog stays in Downloads.
    void dialogsStandOverTheWindowAndOpenWhereTheLastFileWas()
    {
        QWindow window;
        window.setGeometry(300, 120, 390, 760);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString folder = m_home.filePath(QStringLiteral("reports/2026"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/week.txt");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        platform::NativeFileDialogs dialogs;
        const auto placed = [&] {
            QFileDialog* dialog = shownDialog();
            QVERIFY(dialog);
            QVERIFY(dialog->windowHandle());
            QCOMPARE(dialog->windowHandle()->transientParent(), &window);
            const QPoint centre = dialog->frameGeometry().center();
            QVERIFY2((centre - window.geometry().center()).manhattanLength() <= 8,
                     qPrintable(QStringLiteral("%1,%2").arg(centre.x()).arg(centre.y())));
            // It fits inside the narrow window, its files listed by name.
            const QRect frame = dialog->frameGeometry();
            QVERIFY2(window.geometry().contains(frame),
                     qPrintable(QStringLiteral("%1x%2 at %3,%4").arg(frame.width()).arg(frame.height())
                                    .arg(frame.x()).arg(frame.y())));
            QCOMPARE(dialog->viewMode(), QFileDialog::List);
            QDir().mkpath(QStringLiteral(TESSALY_SCREENS_DIR));
            dialog->grab().save(QStringLiteral(TESSALY_SCREENS_DIR "/file_dialog_compact_%1.png")
                                    .arg(dialog->acceptMode() == QFileDialog::AcceptSave ? "save" : "open"));
        };
        Outcome<std::optional<platform::PickedFile>> first;
        collect(dialogs.openFile(QStringLiteral("选择文件"), {}), &first);
        QTRY_VERIFY(shownDialog());
        placed();
        QCOMPARE(QDir(shownDialog()->directory()).absolutePath(), QDir(m_home.path()).absolutePath());
        enterAndPress(shownDialog(), path, Qt::Key_Return);
        QTRY_VERIFY(first.done);
        QVERIFY(first.value.has_value());
        QTRY_VERIFY(!shownDialog());

        Outcome<std::optional<platform::PickedFile>> second;
        collect(dialogs.openFile(QStringLiteral("选择文件"), {}), &second);
        QTRY_VERIFY(shownDialog());
        placed();
        QCOMPARE(QDir(shownDialog()->directory()).absolutePath(), folder);
        QTest::keyClick(shownDialog(), Qt::Key_Escape);
        QTRY_VERIFY(second.done);
        QTRY_VERIFY(!shownDialog());

        Outcome<std::optional<QString>> saved;
        collect(dialogs.saveFile(QStringLiteral("保存"), QStringLiteral("usage.xlsx")), &saved);
        QTRY_VERIFY(shownDialog());
        placed();
        QCOMPARE(QDir(shownDialog()->directory()).absolutePath(), m_home.path() + QStringLiteral("/Downloads"));
        QTest::keyClick(shownDialog(), Qt::Key_Escape);
        QTRY_VERIFY(saved.done);
    }

private:
    QTemporaryDir m_home;
};

QTEST_MAIN(TestNativeFileDialogs)
#include "tst_native_file_dialogs.moc"
