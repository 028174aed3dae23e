// Walks a window's Tab chain with real key events, as a keyboard user does,
// and checks what such a user needs of it: every stop reached once, the
// chain coming back around (inside a scope such as a dialog), Shift+Tab
// going the same way back, every stop drawn and its focus visible (the
// stop's area grabbed focused differs from the same area once the focus has
// moved on), and no QML warning printed on the way.
//
//     FocusChain chain = FocusChain::walk(view.window(), {.scope = dialogItem, .screens = "close_dialog"});
//     QVERIFY2(chain.ok(), qPrintable(chain.failure()));
//     QCOMPARE(chain.names(), (QStringList{"closeButton_cancel", "closeButton_exit", "closeButton_tray"}));
#pragma once

#include <QImage>
#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QString>
#include <QStringList>

class QQuickWindow;

namespace testsupport {

struct FocusChainOptions {
    // Every stop lies inside this item (a dialog's popup item, a page);
    // null: anywhere in the window.
    QQuickItem* scope = nullptr;
    // A chain longer than this fails as one that never comes back around.
    int maxStops = 60;
    // Also walk the chain back with Shift+Tab and compare the orders.
    bool backtab = true;
    // Compare each stop's focused and unfocused grabs.
    bool compareGrabs = true;
    // When set, <build>/screens/<screens>-focus.png gets a sheet of every stop
    // with the focus on it, and <screens>-focus-<n>.png the whole window at
    // stop n for the stops named in `windowShots` ("*" alone: all).
    QString screens = {};
    QStringList windowShots = {};
};

struct FocusStop {
    QPointer<QQuickItem> item;
    QString name;          // the item's objectName, else its nearest named ancestor's
    QRectF sceneRect;      // in the window's logical pixels
    QImage focused;        // the stop's area while it has the focus
    QImage unfocused;      // the same area once the focus moved on
};

class FocusChain {
public:
    // Walks from the window's current focus. The item that holds the focus
    // at the start is the first stop when Tab comes back to it; otherwise
    // (it is not in the chain, or nothing has the focus) the first stop is
    // the one the first Tab reaches. On return the focus is on the first stop.
    static FocusChain walk(QQuickWindow* window, const FocusChainOptions& options = {});

    bool ok() const { return m_failures.isEmpty(); }
    // Every fault found, one a line.
    QString failure() const { return m_failures.join(QLatin1Char('\n')); }
    const QList<FocusStop>& stops() const { return m_stops; }
    QStringList names() const;
    // Whether the item that had the focus at the start is a stop of the chain.
    bool startInChain() const { return m_startInChain; }
    // The index of the stop that is, or lies inside, the named item; -1 if none.
    int indexOf(const QString& name) const;

    // The name the chain gives an item (its objectName or its nearest named
    // ancestor's, else its class).
    static QString nameOf(const QQuickItem* item);
    // Presses a key at the window and lets it settle (a frame, timers due now).
    static void press(QQuickWindow* window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // A screenshot's name for the window's scale: "<name>_150" at 150 %, the
    // name alone at 100 %.
    static QString screenName(QQuickWindow* window, const QString& name);
    // The window's picture of an item's area (in device pixels of the grab).
    static QImage area(const QImage& windowGrab, QQuickWindow* window, const QRectF& sceneRect);

private:
    QList<FocusStop> m_stops;
    QStringList m_failures;
    bool m_startInChain = false;
};

}  // namespace testsupport
