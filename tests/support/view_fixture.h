// Loads QML views against C++ models under the offscreen platform, lets them
// render, saves screenshots and finds items for assertions.
#pragma once

#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace testsupport {

// True for what the QML engine prints about a view: an error in a file of
// the module, a TypeError or ReferenceError, a binding loop, an assignment
// that failed, a component that is not ready.
bool isQmlWarning(QtMsgType type, const QMessageLogContext& context, const QString& message);

class ViewFixture {
public:
    ViewFixture();
    ~ViewFixture();

    QQmlEngine& engine() { return *m_engine; }

    // Creates the QML given as source text (it may `import TessalyAi`) with
    // the initial properties, in a window of the given size. An Item root is
    // placed in a window of its own; a Window root is used as it is.
    // Returns nullptr and records the errors when creation fails.
    QObject* load(const QByteArray& qml, const QVariantMap& properties = {},
                  QSize size = QSize(1280, 820));
    QString errors() const { return m_errors; }

    QQuickWindow* window() const { return m_window; }
    QObject* root() const { return m_root; }

    // Runs the event loop until the window has rendered a frame (and a few
    // more milliseconds, so bindings and layouts settle).
    bool settle(int extraMs = 50);
    void resize(QSize size);

    // Grabs the window and saves it as <build>/screens/<name>.png.
    QImage screenshot(const QString& name);

    // The first object below the root (items, popups, menus) with this name.
    QObject* find(const QString& objectName) const;
    QQuickItem* item(const QString& objectName) const;
    // Where the named item stands in the scene (empty when there is none).
    QRectF sceneRect(const QString& objectName) const;
    // The "text" property of the named object ("" when it has none).
    QString text(const QString& objectName) const;
    bool enabled(const QString& objectName) const;
    bool visible(const QString& objectName) const;
    // All visible texts below the root, for "the screen shows X" checks.
    QStringList visibleTexts() const;
    // The visible texts that equal a Chinese key of the translation table:
    // with English selected a screen shows none of them, except those that
    // the screen shows as written in one place (`asWritten`) while another
    // place translates them.
    QStringList untranslatedTexts(const QStringList& asWritten = {}) const;

private:
    std::unique_ptr<QQmlEngine> m_engine;
    QQuickWindow* m_window = nullptr;
    QObject* m_root = nullptr;
    std::unique_ptr<QQuickWindow> m_ownWindow;
    QString m_errors;
};

}  // namespace testsupport
