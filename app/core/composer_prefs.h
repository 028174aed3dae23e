// The composer's send-key choice: a process-wide observable flag kept in the
// local preference store under "send_with_enter", and the rule that decides
// whether a key event of the composer asks to send.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QKeyEvent;
class QQmlEngine;

namespace platform {
class PreferenceStore;
}

namespace composer_keys {

enum class KeyPhase { Down, Repeat, Up };

// True when the key event asks the composer to send (the caller then checks
// whether sending is possible right now). Only key-down events of Enter or
// keypad Enter count, never while an input method is composing, never with
// Shift; with sendWithEnter off Control or Meta must be held, with it on no
// modifier is needed.
bool isSendKey(KeyPhase phase, int key, Qt::KeyboardModifiers modifiers, bool composing,
               bool sendWithEnter);
bool isSendKey(const QKeyEvent& event, bool composing, bool sendWithEnter);

}  // namespace composer_keys

class ComposerPrefs : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Off: Control+Enter (or Meta+Enter) sends, Enter breaks the line.
    // On: Enter sends, Shift+Enter breaks the line. False at start.
    Q_PROPERTY(bool sendWithEnter READ sendWithEnter WRITE setSendWithEnter NOTIFY sendWithEnterChanged)

public:
    static constexpr const char* kKey = "send_with_enter";

    static ComposerPrefs* instance();
    static ComposerPrefs* create(QQmlEngine*, QJSEngine*);

    // The store that load() reads and setSendWithEnter() writes; not owned.
    // Set once by the root object before load().
    void setStore(platform::PreferenceStore* store) { m_store = store; }

    bool sendWithEnter() const { return m_sendWithEnter; }

    // Reads "send_with_enter" (absent: false). A value that is not a
    // boolean, or no store, leaves the flag as it was.
    void load();

    // Sets the flag (listeners see it at once), then stores it. A failed
    // write is ignored: the choice then lasts until the program ends.
    Q_INVOKABLE void setSendWithEnter(bool on);

    // The send-key rule with the current flag, for the composer's
    // Keys.onPressed handler (event.key, event.modifiers, event.isAutoRepeat,
    // the field's inputMethodComposing).
    Q_INVOKABLE bool isSendKey(int key, int modifiers, bool autoRepeat, bool composing) const;

signals:
    void sendWithEnterChanged();

private:
    ComposerPrefs() = default;
    void apply(bool on);

    platform::PreferenceStore* m_store = nullptr;
    bool m_sendWithEnter = false;
};
