/*
 * Tabs through a window until the focus returns to the first item reached, and records each new
 * item as a stop together with a grab of the whole window. A ring that closes is turned to begin
 * at the item focused beforehand, then its stops are judged by cutting the same area out of two
 * grabs, one with the focus there and one without. Screenshots and the walk back with Shift+Tab
 * follow. Faults collect as text in the returned chain, and QML warnings join them through a
 * message handler installed for the length of the walk.
 */
#include "support/focus_chain.h"

#include "support/view_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>

namespace testsupport {

namespace {

// The QML warnings printed while a chain is walked, passed on to the
// handler that was there before.
QStringList* g_warnings = nullptr;
QtMessageHandler g_next = nullptr;

void recordWarning(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (g_warnings && isQmlWarning(type, context, message))
        g_warnings->append(message);
    if (g_next)
        g_next(type, context, message);
}

// Holds the message handler for its own lifetime. The state sits in two globals because a Qt
// message handler is a plain function, so two logs must not be alive at once: the second would
// overwrite the first one's list and handler.
class WarningLog {
public:
    WarningLog()
    {
        g_warnings = &m_warnings;
        g_next = qInstallMessageHandler(recordWarning);
    }
    ~WarningLog()
    {
        // The old handler goes back in before the globals are cleared, since recordWarning reads
        // both of them.
        qInstallMessageHandler(g_next);
        g_warnings = nullptr;
        g_next = nullptr;
    }
    const QStringList& warnings() const { return m_warnings; }

private:
    QStringList m_warnings;
};

QRectF sceneRectOf(const QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Whether the item can be seen at all: shown, not transparent, of some size.
QString undrawn(const QQuickItem* item)
{
    // isVisible() already takes hidden ancestors into account; opacity() does not, hence the climb
    // through the parents below.
    if (!item->isVisible())
        return QStringLiteral("is not visible");
    if (item->width() < 1 || item->height() < 1)
        return QStringLiteral("has no size (%1x%2)").arg(item->width()).arg(item->height());
    for (const QQuickItem* at = item; at; at = at->parentItem()) {
        if (at->opacity() <= 0.01)
            return QStringLiteral("is transparent");
    }
    return {};
}

// `stops` and `grabs` run in parallel: grabs[i] is the window with the focus on stops[i].
void saveSheet(const QList<FocusStop>& stops, const QList<QImage>& grabs, QQuickWindow* window, const QString& name)
{
    // Each stop with a margin of its surroundings, one a row.
    constexpr int margin = 12;
    // A grab 1200 pixels wide of a window 800 wide gives 1.5, so the gap between rows becomes
    // int(4 * 1.5) = 6 pixels.
    const qreal dpr = grabs.isEmpty() || window->width() <= 0 ? 1.0 : qreal(grabs.constFirst().width()) / window->width();
    QList<QImage> pieces;
    int width = 0;
    int height = 0;
    for (int i = 0; i < stops.size(); ++i) {
        const QRectF around = stops[i].sceneRect.adjusted(-margin, -margin, margin, margin);
        const QImage piece = FocusChain::area(grabs[i], window, around);
        pieces << piece;
        width = std::max(width, piece.width());
        height += piece.height() + int(4 * dpr);
    }
    if (pieces.isEmpty())
        return;
    QImage sheet(std::max(width, 1), std::max(height, 1), QImage::Format_ARGB32);
    sheet.fill(QColor(0x80, 0x80, 0x80));
    QPainter painter(&sheet);
    int y = 0;
    for (const QImage& piece : pieces) {
        QImage plain = piece;
        // A piece may carry the grab's pixel ratio, and the painter would then draw it smaller
        // than the pixel sizes summed up above. At 1.0 one piece pixel fills one sheet pixel.
        plain.setDevicePixelRatio(1.0);
        painter.drawImage(0, y, plain);
        y += piece.height() + int(4 * dpr);
    }
    painter.end();
    QDir().mkpath(QStringLiteral(TESSALY_SCREENS_DIR));
    sheet.save(QStringLiteral(TESSALY_SCREENS_DIR "/") + name + QStringLiteral("-focus.png"));
}

}  // namespace

QString FocusChain::nameOf(const QQuickItem* item)
{
    for (const QQuickItem* at = item; at; at = at->parentItem()) {
        if (!at->objectName().isEmpty())
            return at->objectName();
    }
    return item ? QString::fromLatin1(item->metaObject()->className()) : QStringLiteral("<none>");
}

void FocusChain::press(QQuickWindow* window, int key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(window, Qt::Key(key), modifiers);
    // Runs the event loop for 15 ms, so that focus changes and repaints set off by the key are
    // done before the caller looks at the window.
    QTest::qWait(15);
}

QString FocusChain::screenName(QQuickWindow* window, const QString& name)
{
    const qreal scale = window->devicePixelRatio();
    // A scale of 1.25 gives "<name>_125". The limit of 1.01 leaves room for rounding in the scale.
    return scale > 1.01 ? name + QStringLiteral("_%1").arg(qRound(scale * 100)) : name;
}

QImage FocusChain::area(const QImage& windowGrab, QQuickWindow* window, const QRectF& sceneRect)
{
    // The grab's own scale: a software-rendered window's grab may not carry it.
    const qreal dpr = window->width() > 0 ? qreal(windowGrab.width()) / window->width() : 1.0;
    const QRectF inWindow = sceneRect.intersected(QRectF(0, 0, window->width(), window->height()));
    // Rounds outwards so that partly covered pixels are kept. The -1 is there because a QRect
    // built from two points includes both: 10.5 to 20.5 at a ratio of 1.5 is 15.75 to 30.75, which
    // becomes pixels 15 to 30.
    const QRect pixels(QPoint(qFloor(inWindow.left() * dpr), qFloor(inWindow.top() * dpr)),
                       QPoint(qCeil(inWindow.right() * dpr) - 1, qCeil(inWindow.bottom() * dpr) - 1));
    return windowGrab.copy(pixels);
}

FocusChain FocusChain::walk(QQuickWindow* window, const FocusChainOptions& options)
{
    FocusChain chain;
    if (!window) {
        chain.m_failures << QStringLiteral("no window");
        return chain;
    }
    WarningLog log;
    QCoreApplication::processEvents();
    auto inScope = [&](const QQuickItem* item) {
        // isAncestorOf() is false for the item itself, so a scope that takes the focus needs its
        // own test.
        return !options.scope || item == options.scope || options.scope->isAncestorOf(item);
    };

    QList<QImage> grabs;  // the window with the focus on stop i
    // A guarded pointer, because the key presses may destroy the item; it then reads as null and
    // the chain keeps the order in which it was walked.
    const QPointer<QQuickItem> start = window->activeFocusItem();
    bool around = false;
    // One press more than maxStops: a ring of exactly 60 stops needs the 61st Tab to get back to
    // its first.
    for (int step = 0; step <= options.maxStops; ++step) {
        press(window, Qt::Key_Tab);
        QQuickItem* item = window->activeFocusItem();
        if (!item || item == window->contentItem()) {
            chain.m_failures << QStringLiteral("Tab %1 leaves no item with the focus").arg(step + 1);
            break;
        }
        if (!inScope(item)) {
            chain.m_failures << QStringLiteral("Tab %1 takes the focus out of %2 to %3")
                                    .arg(step + 1).arg(nameOf(options.scope), nameOf(item));
            break;
        }
        int seen = -1;
        for (int i = 0; i < chain.m_stops.size() && seen < 0; ++i) {
            if (chain.m_stops[i].item == item)
                seen = i;
        }
        if (seen == 0) {
            around = true;
            break;
        }
        // With A, B, C and then B again, Tab circles without reaching A. Stopping here names the
        // place instead of running on to maxStops.
        if (seen > 0) {
            chain.m_failures << QStringLiteral("Tab %1 comes back to %2, not to the first stop %3")
                                    .arg(step + 1).arg(chain.m_stops[seen].name, chain.m_stops[0].name);
            break;
        }
        // The area is measured once, while the stop has the focus, and later cuts both pictures,
        // so they cover the same pixels.
        chain.m_stops << FocusStop{item, nameOf(item), sceneRectOf(item), {}, {}};
        grabs << window->grabWindow();
    }
    // The breaks above leave their own failure, so this one is for a loop that ran out of presses.
    if (!around && chain.m_failures.isEmpty())
        chain.m_failures << QStringLiteral("Tab does not come back around within %1 stops").arg(options.maxStops);

    // The chain begins at the item that had the focus at the start when that
    // is one of its stops; the focus is moved on to it.
    if (around && start) {
        for (int i = 0; i < chain.m_stops.size(); ++i) {
            if (chain.m_stops[i].item != start)
                continue;
            chain.m_startInChain = true;
            // Stops and grabs turn together to stay paired. Starting on A in a ring A, B, C, the
            // walk records B, C, A, so i is 2 and the order becomes A, B, C. The focus is back on
            // B by then, and two more Tabs bring it to A.
            std::rotate(chain.m_stops.begin(), chain.m_stops.begin() + i, chain.m_stops.end());
            std::rotate(grabs.begin(), grabs.begin() + i, grabs.end());
            for (int k = 0; k < i; ++k)
                press(window, Qt::Key_Tab);
            break;
        }
    }

    if (around) {
        for (int i = 0; i < chain.m_stops.size(); ++i) {
            FocusStop& stop = chain.m_stops[i];
            const QString why = stop.item ? undrawn(stop.item) : QStringLiteral("was destroyed");
            if (!why.isEmpty()) {
                chain.m_failures << QStringLiteral("stop %1 (%2) %3").arg(i).arg(stop.name, why);
                continue;
            }
            // The next stop's grab shows this one without the focus; the last stop uses the first
            // grab. In a chain of one that would be the same picture, hence the separate grab
            // below.
            QImage after = grabs[(i + 1) % grabs.size()];
            if (chain.m_stops.size() == 1) {
                // A chain of one: the stop's picture with the focus taken off it.
                stop.item->setFocus(false, Qt::TabFocusReason);
                QTest::qWait(15);
                after = window->grabWindow();
                // Gives the focus back, as the chain is to be left with it on the first stop.
                stop.item->forceActiveFocus(Qt::TabFocusReason);
                QTest::qWait(15);
            }
            stop.focused = area(grabs[i], window, stop.sceneRect);
            stop.unfocused = area(after, window, stop.sceneRect);
            if (options.compareGrabs && stop.focused == stop.unfocused)
                chain.m_failures << QStringLiteral("stop %1 (%2) looks the same with and without the focus")
                                        .arg(i).arg(stop.name);
        }
        if (!options.screens.isEmpty()) {
            // Must come before the window shots: it creates the folder they are saved in.
            saveSheet(chain.m_stops, grabs, window, options.screens);
            for (int i = 0; i < chain.m_stops.size(); ++i) {
                if (options.windowShots == QStringList{QStringLiteral("*")}
                    || options.windowShots.contains(chain.m_stops[i].name))
                    grabs[i].save(QStringLiteral(TESSALY_SCREENS_DIR "/%1-focus-%2.png").arg(options.screens).arg(i));
            }
        }
        if (options.backtab && chain.m_stops.size() > 1) {
            // From the first stop back: the last, then each before it, to the first.
            for (int k = 1; k <= chain.m_stops.size(); ++k) {
                press(window, Qt::Key_Backtab, Qt::ShiftModifier);
                // With three stops, presses 1, 2 and 3 expect indexes 2, 1 and 0, so a full way
                // back ends on the first stop.
                const int expected = (chain.m_stops.size() - k) % chain.m_stops.size();
                QQuickItem* item = window->activeFocusItem();
                if (item != chain.m_stops[expected].item) {
                    chain.m_failures << QStringLiteral("Shift+Tab %1 lands on %2, not on %3")
                                            .arg(k).arg(nameOf(item), chain.m_stops[expected].name);
                    // After one wrong landing the later expectations would be out of step as well,
                    // so the first is reported alone.
                    break;
                }
            }
        }
    }
    // Read last, so warnings from the walk back count too, and also when the walk broke off early.
    for (const QString& warning : log.warnings())
        chain.m_failures << QStringLiteral("QML warning: ") + warning;
    return chain;
}

QStringList FocusChain::names() const
{
    QStringList out;
    for (const FocusStop& stop : m_stops)
        out << stop.name;
    return out;
}

// The lowest matching index wins. A stop destroyed since the walk can still be found by its
// recorded name, but no longer through its ancestors.
int FocusChain::indexOf(const QString& name) const
{
    for (int i = 0; i < m_stops.size(); ++i) {
        if (m_stops[i].name == name)
            return i;
        for (QQuickItem* at = m_stops[i].item; at; at = at->parentItem()) {
            if (at->objectName() == name)
                return i;
        }
    }
    return -1;
}

}  // namespace testsupport
