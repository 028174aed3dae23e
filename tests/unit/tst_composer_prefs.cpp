/*
 * Checks the send-with-Enter flag and the key rule that depends on it. The flag lives in one
 * instance shared by the whole process, so init() puts it back to off with an empty fake store
 * before a test or data row runs. Setting the flag changes it in memory, notifies listeners and
 * then writes the store; load() goes the other way, from the store to the flag. The key table runs
 * through the plain function, the QKeyEvent overload and the entry point for QML, which must
 * agree.
 */
#include "core/composer_prefs.h"
#include "main.h"
#include "support/fakes.h"

#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

using composer_keys::KeyPhase;

// Owns the fake store and lends the shared instance a pointer to it. Tests read the store's values
// and write count directly to see what the instance did.
class TestComposerPrefs : public QObject {
    Q_OBJECT

    testsupport::FakePreferenceStore m_store;
    ComposerPrefs* prefs() { return ComposerPrefs::instance(); }

    // Puts the process-wide flag back to off, outside any store.
    void resetFlag()
    {
        // The store is detached before the flag is reset, so the reset is not written anywhere.
        // Attaching comes last, once the fake is new.
        prefs()->setStore(nullptr);
        prefs()->setSendWithEnter(false);
        // Replacing the whole fake also clears failWrites and the write count, which
        // failedWriteLastsForTheRunOnly() changes and then compares with exact numbers.
        m_store = testsupport::FakePreferenceStore();
        prefs()->setStore(&m_store);
    }

private slots:
    void offWhenTheProcessStarts() { QCOMPARE(prefs()->sendWithEnter(), false); }

    void init() { resetFlag(); }

    // An invalid QVariant in "stored" means that the key is absent. Absent and wrongly typed
    // values differ: the first turns the flag off, the second leaves it as it was.
    void load_data()
    {
        QTest::addColumn<bool>("before");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("after");
        QTest::newRow("absent") << false << QVariant() << false;
        QTest::newRow("absent resets on") << true << QVariant() << false;
        QTest::newRow("true") << false << QVariant(true) << true;
        QTest::newRow("false") << true << QVariant(false) << false;
        QTest::newRow("text true is ignored") << false << QVariant(QStringLiteral("true")) << false;
        // QVariant(1) would convert to true, so this row shows that the stored type is checked and
        // not merely converted.
        QTest::newRow("number is ignored") << false << QVariant(1) << false;
        // Starting from on tells the cases apart: converting the text or treating it as absent
        // would both give off.
        QTest::newRow("not a boolean keeps on") << true << QVariant(QStringLiteral("false")) << true;
    }
    void load()
    {
        QFETCH(bool, before);
        QFETCH(QVariant, stored);
        QFETCH(bool, after);
        // The setter also writes to the attached store, so the values are cleared afterwards.
        // Otherwise "absent resets on" would load back the true that was just stored.
        prefs()->setSendWithEnter(before);
        m_store.values.clear();
        if (stored.isValid())
            m_store.values.insert(QStringLiteral("send_with_enter"), stored);
        // Created after the setup, so that the setter's own signal is not counted.
        QSignalSpy changed(prefs(), &ComposerPrefs::sendWithEnterChanged);
        prefs()->load();
        QCOMPARE(prefs()->sendWithEnter(), after);
        // Loading the value already in force must stay silent; a real change notifies exactly
        // once.
        QCOMPARE(changed.size(), before == after ? 0 : 1);
    }

    void setNotifiesBeforeStoring()
    {
        // A valid placeholder, so the check below also fails if the listener never ran. The
        // variant becomes invalid when the listener looks up a key that is not stored yet.
        QVariant storedWhenNotified = QStringLiteral("unset");
        auto connection = connect(prefs(), &ComposerPrefs::sendWithEnterChanged, this, [&] {
            storedWhenNotified = m_store.values.value(QStringLiteral("send_with_enter"));
        });
        prefs()->setSendWithEnter(true);
        // The lambda holds a reference to a local variable while the shared instance lives on. A
        // later signal would write to a variable that is gone.
        disconnect(connection);
        QVERIFY(!storedWhenNotified.isValid());  // listeners ran before the write
        QCOMPARE(prefs()->sendWithEnter(), true);
        QCOMPARE(m_store.values.value(QStringLiteral("send_with_enter")), QVariant(true));
        // The type matters as well as the value, because load() ignores anything that is not a
        // boolean.
        QCOMPARE(m_store.values.value(QStringLiteral("send_with_enter")).metaType().id(), int(QMetaType::Bool));
    }

    void failedWriteLastsForTheRunOnly()
    {
        m_store.failWrites = true;
        prefs()->setSendWithEnter(true);
        QCOMPARE(prefs()->sendWithEnter(), true);
        // The count includes the failed attempt, so the write was tried once although the store
        // stayed empty.
        QCOMPARE(m_store.writes, 1);
        QVERIFY(m_store.values.isEmpty());
        // The next start reads nothing and begins with the flag off.
        prefs()->load();
        QCOMPARE(prefs()->sendWithEnter(), false);
    }

    void qmlSeesTheSameFlag()
    {
        QQmlEngine engine;
        // Prepared before setData, which compiles the text and has to resolve the TessalyAi
        // import.
        tessalyPrepareEngine(engine);
        QQmlComponent component(&engine);
        component.setData("import QtQml\nimport TessalyAi\nQtObject { property bool on: ComposerPrefs.sendWithEnter\n"
                          "function flip() { ComposerPrefs.setSendWithEnter(!ComposerPrefs.sendWithEnter) } }",
                          QUrl(QStringLiteral("qrc:/test.qml")));
        // Declared after the engine, so the object is destroyed before the engine it belongs to.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("on").toBool(), false);
        // Both directions are tested: a change from C++ must reach the QML binding, and the flip
        // from QML must reach the C++ getter and the store.
        prefs()->setSendWithEnter(true);
        QCOMPARE(object->property("on").toBool(), true);
        QMetaObject::invokeMethod(object.get(), "flip");
        QCOMPARE(prefs()->sendWithEnter(), false);
        QCOMPARE(m_store.values.value(QStringLiteral("send_with_enter")), QVariant(false));
    }

    void sendKey_data()
    {
        QTest::addColumn<bool>("sendWithEnter");
        QTest::addColumn<int>("phase");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("composing");
        QTest::addColumn<bool>("sends");
        const int down = int(KeyPhase::Down);
        const int enter = Qt::Key_Return, keypad = Qt::Key_Enter;
        const int none = Qt::NoModifier, ctrl = Qt::ControlModifier, meta = Qt::MetaModifier,
                  shift = Qt::ShiftModifier, alt = Qt::AltModifier;
        // Preference off: Control or Meta must be held.
        QTest::newRow("off: enter breaks line") << false << down << enter << none << false << false;
        QTest::newRow("off: control enter") << false << down << enter << ctrl << false << true;
        QTest::newRow("off: meta enter") << false << down << enter << meta << false << true;
        // Qt adds KeypadModifier to keys from the keypad, so the rule must look past it instead of
        // comparing the modifiers as a whole.
        QTest::newRow("off: control keypad enter") << false << down << keypad << int(ctrl | Qt::KeypadModifier)
                                                   << false << true;
        // Shift blocks sending even when Control is held.
        QTest::newRow("off: control shift enter") << false << down << enter << int(ctrl | shift) << false << false;
        QTest::newRow("off: alt enter") << false << down << enter << alt << false << false;
        // Preference on: no modifier needed, Shift never sends.
        QTest::newRow("on: enter") << true << down << enter << none << false << true;
        QTest::newRow("on: keypad enter") << true << down << keypad << int(Qt::KeypadModifier) << false << true;
        QTest::newRow("on: control enter") << true << down << enter << ctrl << false << true;
        QTest::newRow("on: meta enter") << true << down << enter << meta << false << true;
        QTest::newRow("on: shift enter") << true << down << enter << shift << false << false;
        // Alt does not block sending here, while with the preference off it is not enough to send.
        QTest::newRow("on: alt enter") << true << down << enter << alt << false << true;
        // Never while composing, never on repeats or releases, only Enter.
        QTest::newRow("on: composing") << true << down << enter << none << true << false;
        QTest::newRow("off: control enter composing") << false << down << enter << ctrl << true << false;
        QTest::newRow("on: repeat") << true << int(KeyPhase::Repeat) << enter << none << false << false;
        QTest::newRow("on: release") << true << int(KeyPhase::Up) << enter << none << false << false;
        QTest::newRow("on: other key") << true << down << int(Qt::Key_A) << none << false << false;
        QTest::newRow("off: control other key") << false << down << int(Qt::Key_S) << ctrl << false << false;
    }
    void sendKey()
    {
        QFETCH(bool, sendWithEnter);
        QFETCH(int, phase);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, composing);
        QFETCH(bool, sends);
        QCOMPARE(composer_keys::isSendKey(KeyPhase(phase), key, Qt::KeyboardModifiers(modifiers), composing,
                                          sendWithEnter),
                 sends);
        // Releases are left out because neither call can express one: the event is built as a key
        // press, and the QML entry point takes just a repeat flag.
        if (phase != int(KeyPhase::Up)) {
            const QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), QString(),
                                  phase == int(KeyPhase::Repeat));
            QCOMPARE(composer_keys::isSendKey(event, composing, sendWithEnter), sends);
            // The QML entry point applies the current flag.
            prefs()->setSendWithEnter(sendWithEnter);
            QCOMPARE(prefs()->isSendKey(key, modifiers, phase == int(KeyPhase::Repeat), composing), sends);
        }
    }
};

QTEST_MAIN(TestComposerPrefs)
#include "tst_composer_prefs.moc"
