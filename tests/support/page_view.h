// Helpers for the view tests of list pages: the page set on the themed
// backdrop as the workspace frame shows it, and screenshots in both themes.
#pragma once

#include "core/tech_theme.h"
#include "support/chat_script.h"
#include "support/view_fixture.h"

#include <QByteArray>
#include <QPoint>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <functional>

namespace testsupport {

// Every item below `item`, depth first.
inline QList<QQuickItem*> itemsBelow(QQuickItem* item)
{
    QList<QQuickItem*> out;
    for (QQuickItem* child : item->childItems())
        out << child << itemsBelow(child);
    return out;
}

// The visible text item below `input` that shows `text` (a field's hint), or null.
inline QQuickItem* shownTextBelow(QQuickItem* input, const QString& text)
{
    QQuickItem* found = nullptr;
    for (QQuickItem* child : itemsBelow(input))
        if (child->isVisible() && child->property("text").toString() == text)
            found = child;
    return found;
}

// QML of a host that themes like the workspace frame and shows `page` (QML
// of one item, which may use the host's `controller`, `model` and
// `workspace` properties) filling the backdrop.
inline QByteArray themedPageHost(const QByteArray& page)
{
    return "import QtQuick\nimport QtQuick.Controls.Material\nimport TessalyAi\n"
           "Item {\n"
           "  id: host\n"
           "  property var controller: null\n"
           "  property var model: null\n"
           "  property var workspace: null\n"
           "  Material.theme: Theme.dark ? Material.Dark : Material.Light\n"
           "  Material.accent: Theme.primary\n"
           "  Material.primary: Theme.primary\n"
           "  Material.background: Theme.surface\n"
           "  Material.foreground: Theme.onSurface\n"
           "  TechBackdrop { anchors.fill: parent\n"
        + page + "\n  }\n}\n";
}

// Saves <name>_light.png and <name>_dark.png with the pointer off the
// controls, then returns to the light theme. `each` runs as each theme
// is set (e.g. to select the matching theme choice).
inline void shootBothThemes(ViewFixture& view, const QString& name, int settleMs = 150,
                            const std::function<void(bool dark)>& each = {})
{
    for (bool dark : {false, true}) {
        Theme::instance()->setDark(dark);
        if (each)
            each(dark);
        QTest::mouseMove(view.window(), QPoint(view.window()->width() - 2, view.window()->height() - 2));
        view.settle(settleMs);
        view.screenshot(name + (dark ? "_dark" : "_light"));
    }
    Theme::instance()->setDark(false);
    view.settle(50);
}

// An open edit dialog whose form is taller than the window has room for
// scrolls once, the form alone: the dialog's body holds still, the button
// `button` lies wholly inside the window, and a notch of the wheel over the
// form moves it 100 px (or what is left of it). Fails the running test
// otherwise (QTest::currentTestFailed()).
inline void checkFormScrollsAlone(ViewFixture& view, const QString& button)
{
    QQuickItem* body = view.item("dialogBody");
    QQuickItem* form = view.item("editDialogForm");
    QQuickItem* save = view.item(button);
    QVERIFY(body && form && save);
    QVERIFY2(!body->property("scrolls").toBool(),
             qPrintable(QString("the dialog's body scrolls: %1 in %2")
                            .arg(body->property("contentHeight").toReal()).arg(body->height())));
    QVERIFY(form->property("scrolls").toBool());
    const QString outside = insideOf(save, view.window()->contentItem());
    QVERIFY2(outside.isEmpty(), qPrintable(button + ": " + outside));
    auto* area = form->property("contentItem").value<QQuickItem*>();
    QVERIFY(area);
    area->setProperty("contentY", 0.0);
    view.settle(100);
    const qreal room = area->property("contentHeight").toReal() - area->height();
    const qreal wheeled = wheelDown(view.window(), form, 1);
    QVERIFY2(qAbs(wheeled - std::min(room, 100.0)) < 1, qPrintable(QString("%1 of %2").arg(wheeled).arg(room)));
    QCOMPARE(body->property("contentY").toReal(), 0.0);
    area->setProperty("contentY", 0.0);
    view.settle(100);
}

// The open dialog of that name (dialogs live under the window's content).
inline QObject* dialogNamed(ViewFixture& view, const QString& name)
{
    QQuickItem* host = view.window() ? view.window()->contentItem() : nullptr;
    if (!host)
        return nullptr;
    for (QObject* d : host->findChildren<QObject*>(name, Qt::FindDirectChildrenOnly))
        if (d->property("opened").toBool())
            return d;
    return nullptr;
}

// The scene rectangles of the named MenuButton and of its open menu; false
// when the menu is not open.
inline bool openMenuRects(ViewFixture& view, const QString& buttonName, QRectF& button, QRectF& menu)
{
    QQuickItem* item = view.item(buttonName);
    QObject* popup = view.find(buttonName + QStringLiteral("Menu"));
    QQuickItem* box = popup ? popup->property("background").value<QQuickItem*>() : nullptr;
    if (!item || !box || !popup->property("visible").toBool())
        return false;
    button = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    menu = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
    return true;
}

inline QString menuAgainstButton(const QRectF& m, const QRectF& b)
{
    return QStringLiteral("menu (%1,%2 %3x%4) against button (%5,%6 %7x%8)")
        .arg(m.x()).arg(m.y()).arg(m.width()).arg(m.height()).arg(b.x()).arg(b.y()).arg(b.width()).arg(b.height());
}

// The open menu of the named MenuButton lies below the button, inside the
// window; with `rightAligned` its right edge is on the button's, else its left.
// Empty when so, else what is wrong.
inline QString menuBelowButton(ViewFixture& view, const QString& buttonName, bool rightAligned)
{
    QRectF b, m;
    if (!openMenuRects(view, buttonName, b, m))
        return QStringLiteral("no open menu of ") + buttonName;
    const bool edge = rightAligned ? qAbs(m.right() - b.right()) < 1.5 : qAbs(m.left() - b.left()) < 1.5;
    if (m.top() < b.bottom() || !edge || m.bottom() > view.window()->height() || m.left() < 0
        || m.right() > view.window()->width())
        return menuAgainstButton(m, b);
    return {};
}

// Where the open menu of the named MenuButton lies: "below" or "above" its
// button, wholly inside the window; otherwise what is wrong.
inline QString menuSide(ViewFixture& view, const QString& buttonName)
{
    QRectF b, m;
    if (!openMenuRects(view, buttonName, b, m))
        return QStringLiteral("no open menu of ") + buttonName;
    const QRectF window(0, 0, view.window()->width(), view.window()->height());
    if (window.contains(m) && m.top() >= b.bottom())
        return QStringLiteral("below");
    if (window.contains(m) && m.bottom() <= b.top())
        return QStringLiteral("above");
    return menuAgainstButton(m, b);
}

// Any TypeError, failed assignment or binding loop printed by QML from here
// to the end of the running test fails it.
inline void failOnQmlWarnings()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral("TypeError|Cannot assign|Binding loop|is not ready|"
                                                           "ReferenceError|Unable to assign")));
}

// Waits until the model of the named page is no longer busy, then lets the
// view settle. False when the page is missing or stays busy.
inline bool settleWhenIdle(ViewFixture& view, const QString& pageName, int timeoutMs = 5000)
{
    QObject* page = view.find(pageName);
    QObject* model = page ? page->property("model").value<QObject*>() : nullptr;
    if (!page)
        return false;
    if (model && !QTest::qWaitFor([model] { return !model->property("busy").toBool(); }, timeoutMs))
        return false;
    view.settle(150);
    return true;
}

// With English chosen: once the named page is idle it shows no Chinese text
// of the table but those in `asWritten`; saves <name>_light/_dark.png.
inline void checkEnglishPage(ViewFixture& view, const QString& pageName, const QStringList& asWritten,
                             const QString& name)
{
    QVERIFY(settleWhenIdle(view, pageName));
    const QStringList chinese = view.untranslatedTexts(asWritten);
    QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(" | ")));
    shootBothThemes(view, name);
}

// The rows from 6 px above to 6 px below `band` on which some pixel has the
// accent colour of the progress bar.
inline int paintedRows(const QImage& image, const QRect& band)
{
    const QColor accent = Theme::instance()->primary();
    int rows = 0;
    for (int y = band.top() - 6; y <= band.bottom() + 6; ++y) {
        bool painted = false;
        for (int x = band.left(); x < band.right() && !painted; ++x) {
            const QColor c = image.pixelColor(x, y);
            painted = qAbs(c.red() - accent.red()) + qAbs(c.green() - accent.green()) + qAbs(c.blue() - accent.blue()) < 40;
        }
        rows += painted ? 1 : 0;
    }
    return rows;
}

// The page's loading bar ("pageProgressBand", moving) is drawn 2 px high,
// as on every page.
inline void checkLoadingBar(ViewFixture& view)
{
    QQuickItem* band = view.item(QStringLiteral("pageProgressBand"));
    QVERIFY(band);
    QVERIFY(view.visible(QStringLiteral("pageProgress")));
    const QRect bandRect = band->mapRectToScene(QRectF(0, 0, band->width(), band->height())).toRect();
    QCOMPARE(bandRect.height(), 2);
    QTRY_VERIFY(paintedRows(view.window()->grabWindow(), bandRect) > 0);
    QCOMPARE(paintedRows(view.window()->grabWindow(), bandRect), 2);
}

// Clicks the centre of the named item.
inline bool clickItem(ViewFixture& view, const QString& objectName)
{
    QQuickItem* item = view.item(objectName);
    if (!item || !item->isVisible())
        return false;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(view.window(), Qt::LeftButton, {}, centre.toPoint());
    view.settle();
    return true;
}

}  // namespace testsupport
