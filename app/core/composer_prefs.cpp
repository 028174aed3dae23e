/*
 * Decides whether a key press sends the message and keeps the user's choice behind that rule. The
 * flag in memory is what the rule reads; the store is consulted only in load() and written only in
 * setSendWithEnter(). Both change the flag through apply(), so listeners hear of real changes
 * only.
 */
#include "core/composer_prefs.h"

#include "platform/preferences.h"

#include <QJSEngine>
#include <QKeyEvent>

namespace composer_keys {

bool isSendKey(KeyPhase phase, int key, Qt::KeyboardModifiers modifiers, bool composing,
               bool sendWithEnter)
{
    if (phase != KeyPhase::Down)
        return false;
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    if (composing)
        return false;
    const bool commandHeld = modifiers.testFlag(Qt::ControlModifier) || modifiers.testFlag(Qt::MetaModifier);
    if (!sendWithEnter && !commandHeld)
        return false;
    // Also refuses Control+Shift+Enter, which passes the command check above.
    if (modifiers.testFlag(Qt::ShiftModifier))
        return false;
    return true;
}

bool isSendKey(const QKeyEvent& event, bool composing, bool sendWithEnter)
{
    KeyPhase phase = KeyPhase::Up;
    if (event.type() == QEvent::KeyPress)
        phase = event.isAutoRepeat() ? KeyPhase::Repeat : KeyPhase::Down;
    return isSendKey(phase, event.key(), event.modifiers(), composing, sendWithEnter);
}

}  // namespace composer_keys

ComposerPrefs* ComposerPrefs::instance()
{
    static ComposerPrefs* self = new ComposerPrefs();
    return self;
}

ComposerPrefs* ComposerPrefs::create(QQmlEngine*, QJSEngine*)
{
    ComposerPrefs* self = instance();
    // The static pointer in instance() is never reset, so the QML engine must not delete the
    // object it points to.
    QJSEngine::setObjectOwnership(self, QJSEngine::CppOwnership);
    return self;
}

void ComposerPrefs::apply(bool on)
{
    if (on == m_sendWithEnter)
        return;
    m_sendWithEnter = on;
    emit sendWithEnterChanged();
}

void ComposerPrefs::load()
{
    if (!m_store)
        return;
    try {
        // An absent key applies false even if the flag was on; a value of the wrong type throws
        // before apply() runs.
        apply(platform::readBool(*m_store, QString::fromLatin1(kKey)).value_or(false));
    } catch (const platform::PreferenceTypeError&) {
        // Not a boolean: keep the flag as it is.
    }
}

void ComposerPrefs::setSendWithEnter(bool on)
{
    // Applied before storing, so the choice takes effect even without a store.
    apply(on);
    if (m_store)
        m_store->setValue(QString::fromLatin1(kKey), on);
}

bool ComposerPrefs::isSendKey(int key, int modifiers, bool autoRepeat, bool composing) const
{
    return composer_keys::isSendKey(autoRepeat ? composer_keys::KeyPhase::Repeat : composer_keys::KeyPhase::Down,
                                    key, Qt::KeyboardModifiers(modifiers), composing, m_sendWithEnter);
}
