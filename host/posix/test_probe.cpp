/*
 * Answers questions about the program's windows over a local socket, one JSON object per line in
 * each direction. serve reads the requests and answer handles them by their "op": it lists
 * windows, finds items, saves a picture or returns the noted times. A search walks the item tree
 * with findItems, which reads properties by name, so it works on items of any QML type.
 * Separately, watchScreens, noteShown and noteFrame collect times and screen names, which serve
 * hands to answer in a Noted. watchScreens has to run before the first frame, or the earliest
 * screens are missing from the record.
 */
#include "test_probe.h"

#include <QApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QQuickItem>
#include <QQuickWindow>
#include <QWidget>
#include <QWindow>

#include <chrono>

namespace host::posix {

namespace {

// A property the object does not have comes back as an invalid QVariant, which cannot convert, so
// the result is an empty string that matches skips.
QString stringProperty(const QObject* object, const char* name)
{
    const QVariant value = object->property(name);
    return value.canConvert<QString>() ? value.toString() : QString();
}

// An attached object (Accessible, ToolTip) is a child of the item it is
// attached to; found by its class name, it needs no private headers.
QString attachedText(const QObject* item, const char* className, const char* property)
{
    // The first child of that class decides; an item without such an attached object gives an
    // empty text.
    for (const QObject* child : item->children())
        if (qstrcmp(child->metaObject()->className(), className) == 0)
            return stringProperty(child, property);
    return {};
}

QJsonValue toJson(const QVariant& value)
{
    // An object cannot be put into JSON, so its objectName stands for it; a null pointer falls
    // through to the plain conversion.
    if (auto* object = value.value<QObject*>())
        return object->objectName();
    const QJsonValue json = QJsonValue::fromVariant(value);
    // A null result that can still be read as text is sent as a string, so the reader can tell it
    // from a value with no text form.
    return json.isNull() && value.canConvert<QString>() ? QJsonValue(value.toString()) : json;
}

QJsonObject rectJson(const QRectF& rect)
{
    return {{"x", qRound(rect.x())}, {"y", qRound(rect.y())}, {"w", qRound(rect.width())},
            {"h", qRound(rect.height())}};
}

// What a "find" request asks for. An empty className accepts any class, and an empty match without
// exact accepts any item that has some text; props names further properties to report and does not
// affect the choice.
struct Query {
    QString match;
    bool exact = false;
    QString className;
    QStringList props;
};

// One fitting text is enough. The match "Save" finds "Save as", but with exact it finds only
// "Save". Empty texts are skipped, so an item with no text at all is not found by any query.
bool matches(const Query& query, const QStringList& texts)
{
    for (const QString& text : texts) {
        if (text.isEmpty())
            continue;
        if (query.exact ? text == query.match : text.contains(query.match))
            return true;
    }
    return false;
}

// Walks the shown items of one window, `clip` the part of the scene that
// the window and the clipping parents leave visible.
void findItems(QQuickItem* item, QRectF clip, const Query& query, QJsonArray& out)
{
    // Returning here leaves out the whole subtree, as the children of a hidden or fully
    // transparent item are not seen either.
    if (!item->isVisible() || item->opacity() <= 0.0)
        return;
    // An item without a size of its own (e.g. a text area sized by its
    // scroll view's content) stands for what its children cover.
    QRectF local = item->boundingRect();
    if (local.isEmpty())
        local = local.united(item->childrenRect());
    const QRectF scene = item->mapRectToScene(local);
    // clip is a copy, so the narrowing holds for this item and its descendants but not for its
    // siblings.
    if (item->clip())
        clip = clip.intersected(scene);
    const QString text = stringProperty(item, "text");
    const QString name = attachedText(item, "QQuickAccessibleAttached", "name");
    const QString tooltip = attachedText(item, "QQuickToolTipAttached", "text");
    const QString className = QString::fromLatin1(item->metaObject()->className());
    const QStringList texts{text, name, tooltip, stringProperty(item, "placeholderText"),
                            stringProperty(item, "title"), item->objectName()};
    const QRectF shown = scene.intersected(clip);
    // An item wholly outside the clip has no valid rectangle and is left out. With a clip 400
    // high, an item at y 390 with height 30 is reported with height 10. The children are visited
    // in either case, as they may lie outside their parent.
    if (shown.isValid() && matches(query, texts)
        && (query.className.isEmpty() || className.contains(query.className))) {
        // Only the visible part is reported, in global screen coordinates.
        const QPointF topLeft = item->window()->mapToGlobal(shown.topLeft().toPoint());
        QJsonObject found = rectJson(QRectF(topLeft, shown.size()));
        found.insert("class", className);
        found.insert("text", text);
        found.insert("name", name);
        found.insert("tooltip", tooltip);
        found.insert("objectName", item->objectName());
        found.insert("enabled", item->isEnabled());
        // The keyboard is in the item or in one of its parts.
        QQuickItem* focus = item->window()->activeFocusItem();
        // The climb ends at this item or, past the root, at null, which makes the comparison below
        // false.
        while (focus && focus != item)
            focus = focus->parentItem();
        found.insert("focus", focus == item);
        QJsonObject props;
        for (const QString& prop : query.props)
            props.insert(prop, toJson(item->property(prop.toUtf8().constData())));
        found.insert("props", props);
        out.append(found);
    }
    for (QQuickItem* child : item->childItems())
        findItems(child, clip, query, out);
}

// Carries the probe's record into answer. screens is a reference to the probe's own array, so a
// Noted must not outlive the call it is made for; listNs is 0 until a filled list has been seen.
struct Noted {
    const QJsonArray& screens;
    qint64 shownNs;
    qint64 listNs;
};

QJsonObject answer(const QJsonObject& request, const Noted& noted)
{
    const QString op = request.value("op").toString();
    if (op == "windows") {
        QJsonArray windows;
        // Hidden windows are listed too and told apart by "visible"; the "find" and "grab"
        // requests pass over them.
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            QJsonObject entry = rectJson(window->geometry());
            entry.insert("title", window->title());
            // Sent as text, because a JSON number read as a double is exact only up to 2^53; the
            // nanosecond times are sent the same way.
            entry.insert("id", QString::number(window->winId()));
            QString className = QString::fromLatin1(window->metaObject()->className());
            // A widget window names its widget's class (e.g. QFileDialog).
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->windowHandle() == window)
                    className = QString::fromLatin1(widget->metaObject()->className());
            entry.insert("class", className);
            entry.insert("visible", window->isVisible());
            entry.insert("active", window->isActive());
            windows.append(entry);
        }
        return {{"windows", windows}};
    }
    if (op == "find") {
        // Missing keys fall back to an empty text, false or an empty list, so a request with "op"
        // alone is valid.
        Query query;
        query.match = request.value("match").toString();
        query.exact = request.value("exact").toBool();
        query.className = request.value("class").toString();
        for (const QJsonValue& prop : request.value("props").toArray())
            query.props.append(prop.toString());
        QJsonArray items;
        for (QWindow* window : QGuiApplication::topLevelWindows())
            if (auto* quick = qobject_cast<QQuickWindow*>(window); quick && quick->isVisible())
                findItems(quick->contentItem(), QRectF(QPointF(0, 0), quick->size()), query, items);
        return {{"items", items}};
    }
    // "saved" is false both when the picture cannot be written and when no QML window is shown.
    if (op == "grab") {
        // A picture of the first shown QML window, for a failing test's record.
        for (QWindow* window : QGuiApplication::topLevelWindows())
            if (auto* quick = qobject_cast<QQuickWindow*>(window); quick && quick->isVisible())
                return {{"saved", quick->grabWindow().save(request.value("path").toString())}};
        return {{"saved", false}};
    }
    if (op == "screens")
        return {{"screens", noted.screens},
                {"shownNs", QString::number(noted.shownNs)},
                {"listNs", QString::number(noted.listNs)}};
    // A line that is not a JSON object has an empty op and ends here, so the sender still gets an
    // answer.
    return {{"error", QStringLiteral("unknown op")}};
}

qint64 steadyNs()
{
    // The steady clock does not jump when the system time is set; its values mean something only
    // as differences from other readings of the same clock.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

TestProbe::TestProbe(QObject* parent)
    : QObject(parent), m_server(new QLocalServer(this))
{
    // Connected before listen can be called, so no connection arrives without a handler.
    connect(m_server, &QLocalServer::newConnection, this, &TestProbe::serve);
}

bool TestProbe::listen(const QString& name)
{
    // A socket file left by a run that ended early would make listen fail.
    QLocalServer::removeServer(name);
    return m_server->listen(name);
}

void TestProbe::watchScreens(QQuickWindow* window)
{
    // The loader is looked up once; without it no frame is watched and the list of screens stays
    // empty.
    m_screenLoader = window->findChild<QObject*>(QStringLiteral("screenLoader"));
    if (!m_screenLoader)
        return;
    // The time is taken where the frame was swapped (the render thread
    // under the threaded loop); the loader is read on this object's thread.
    connect(
        window, &QQuickWindow::frameSwapped, this,
        [this] {
            // Read before the call is passed on, so a wait in the event queue does not add to the
            // frame's time. On the probe's own thread noteFrame runs at once, otherwise it is
            // queued.
            const qint64 swapped = steadyNs();
            QMetaObject::invokeMethod(this, [this, swapped] { noteFrame(swapped); }, Qt::AutoConnection);
        },
        Qt::DirectConnection);
}

void TestProbe::noteShown()
{
    m_shownNs = steadyNs();
}

void TestProbe::noteFrame(qint64 swappedNs)
{
    if (!m_screenLoader)
        return;
    const auto* screen = m_screenLoader->property("item").value<QObject*>();
    // A loader with nothing loaded gives an empty name, which is recorded like a screen of its
    // own.
    const QString name = screen ? screen->objectName() : QString();
    // Notes the first frame in which the list has a row, once. It has to come before the return
    // below, because the list may fill many frames after the screen itself was recorded.
    if (m_listNs == 0 && screen && name == QLatin1String("workspace")) {
        const auto* list = screen->findChild<QObject*>(QStringLiteral("conversationList"));
        if (list && list->property("count").toInt() > 0)
            m_listNs = swappedNs;
    }
    // Frames of an unchanged screen add nothing: the names a, a, b, a give three entries, each
    // with the time of its first frame.
    if (!m_screens.isEmpty() && m_screens.last().toObject().value("screen").toString() == name)
        return;
    m_screens.append(QJsonObject{{"screen", name}, {"frameNs", QString::number(swappedNs)}});
}

void TestProbe::serve()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            // One signal may bring several requests, so all whole lines are answered; a partial
            // line stays buffered until the rest arrives.
            while (socket->canReadLine()) {
                const QJsonObject request = QJsonDocument::fromJson(socket->readLine()).object();
                // Compact JSON contains no line breaks, so the one added here marks the end of the
                // answer. Noted is built anew for each request and carries the current values.
                socket->write(QJsonDocument(answer(request, Noted{m_screens, m_shownNs, m_listNs})).toJson(QJsonDocument::Compact) + '\n');
            }
        });
    }
}

}  // namespace host::posix
