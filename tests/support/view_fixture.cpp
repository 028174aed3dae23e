#include "support/view_fixture.h"

#include "core/i18n.h"
#include "core/i18n_table.h"

#include <QSet>

#include "main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

namespace testsupport {

namespace {

QtMessageHandler g_previousHandler = nullptr;

// Every view test fails on a QML warning, as the program's own end-to-end
// run does: such a message means a binding or a script went wrong at run
// time, whatever the screenshot shows.
void failOnQmlWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (isQmlWarning(type, context, message) && QTest::currentTestFunction()) {
        const QByteArray text = "QML warning: " + message.toUtf8();
        QTest::qFail(text.constData(), context.file ? context.file : __FILE__, context.line);
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// Puts the check in front of the test library's own handler. Only inside a
// test function: before the run starts the library has not installed its
// handler yet and would replace this one.
void installQmlWarningCheck()
{
    if (!QTest::currentTestFunction())
        return;
    const QtMessageHandler previous = qInstallMessageHandler(failOnQmlWarnings);
    if (previous != failOnQmlWarnings)
        g_previousHandler = previous;
}
void collect(QObject* object, const QString& name, QObject*& found)
{
    if (found || !object)
        return;
    if (object->objectName() == name) {
        found = object;
        return;
    }
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        for (QQuickItem* child : item->childItems())
            collect(child, name, found);
    }
    for (QObject* child : object->children())
        collect(child, name, found);
}

void collectTexts(QQuickItem* item, QStringList& out)
{
    if (!item || !item->isVisible() || item->opacity() <= 0.0)
        return;
    const QVariant text = item->property("text");
    if (text.isValid() && text.typeId() == QMetaType::QString && !text.toString().isEmpty())
        out << text.toString();
    for (QQuickItem* child : item->childItems())
        collectTexts(child, out);
}
}  // namespace

bool isQmlWarning(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtWarningMsg && type != QtCriticalMsg)
        return false;
    static const QRegularExpression pattern(QStringLiteral(
        "\\.qml:\\d+|TypeError|ReferenceError|Binding loop|Cannot assign|non-existent property|"
        "Unable to assign|Component is not ready|is not a type|Cannot read property"));
    const QString file = QString::fromUtf8(context.file ? context.file : "");
    return file.endsWith(QLatin1String(".qml")) || pattern.match(message).hasMatch();
}

ViewFixture::ViewFixture() : m_engine(std::make_unique<QQmlEngine>())
{
    installQmlWarningCheck();
    QQuickStyle::setStyle(QStringLiteral("Material"));
    tessalyPrepareEngine(*m_engine);
    // As the program's engine: its qsTr() bindings follow a change of language.
    L10n::instance()->attachEngine(m_engine.get());
}

ViewFixture::~ViewFixture()
{
    delete m_root;
    m_ownWindow.reset();
    m_engine.reset();
}

QObject* ViewFixture::load(const QByteArray& qml, const QVariantMap& properties, QSize size)
{
    installQmlWarningCheck();
    m_errors.clear();
    QQmlComponent component(m_engine.get());
    component.setData(qml, QUrl(QStringLiteral("qrc:/tests/ViewUnderTest.qml")));
    if (component.isError()) {
        m_errors = component.errorString();
        return nullptr;
    }
    QObject* object = component.createWithInitialProperties(properties);
    if (!object) {
        m_errors = component.errorString();
        return nullptr;
    }
    m_root = object;
    if (auto* window = qobject_cast<QQuickWindow*>(object)) {
        m_window = window;
    } else if (auto* item = qobject_cast<QQuickItem*>(object)) {
        m_ownWindow = std::make_unique<QQuickWindow>();
        m_window = m_ownWindow.get();
        item->setParentItem(m_window->contentItem());
        item->setSize(size);
        QObject::connect(m_window, &QQuickWindow::widthChanged, item,
                         [item, this] { item->setWidth(m_window->width()); });
        QObject::connect(m_window, &QQuickWindow::heightChanged, item,
                         [item, this] { item->setHeight(m_window->height()); });
    } else {
        m_errors = QStringLiteral("the root is neither an Item nor a Window");
        return nullptr;
    }
    m_window->resize(size);
    m_window->show();
    settle();
    return object;
}

bool ViewFixture::settle(int extraMs)
{
    if (!m_window)
        return false;
    QSignalSpy swapped(m_window, &QQuickWindow::frameSwapped);
    m_window->update();
    const bool rendered = swapped.wait(5000) || swapped.count() > 0;
    QTest::qWait(extraMs);
    return rendered;
}

void ViewFixture::resize(QSize size)
{
    if (!m_window)
        return;
    m_window->resize(size);
    settle();
}

QImage ViewFixture::screenshot(const QString& name)
{
    if (!m_window)
        return {};
    settle();
    QImage image = m_window->grabWindow();
    QDir().mkpath(QStringLiteral(TESSALY_SCREENS_DIR));
    image.save(QStringLiteral(TESSALY_SCREENS_DIR "/") + name + QStringLiteral(".png"));
    return image;
}

QObject* ViewFixture::find(const QString& objectName) const
{
    QObject* found = nullptr;
    if (m_window) {
        // Popups live in the overlay, a sibling of the content item.
        QQuickItem* top = m_window->contentItem();
        while (top && top->parentItem())
            top = top->parentItem();
        collect(top, objectName, found);
    }
    if (!found)
        collect(m_root, objectName, found);
    return found;
}

QQuickItem* ViewFixture::item(const QString& objectName) const
{
    return qobject_cast<QQuickItem*>(find(objectName));
}

QRectF ViewFixture::sceneRect(const QString& objectName) const
{
    const QQuickItem* found = item(objectName);
    return found ? found->mapRectToScene(QRectF(0, 0, found->width(), found->height())) : QRectF();
}

QString ViewFixture::text(const QString& objectName) const
{
    QObject* object = find(objectName);
    return object ? object->property("text").toString() : QString();
}

bool ViewFixture::enabled(const QString& objectName) const
{
    QObject* object = find(objectName);
    return object && object->property("enabled").toBool();
}

bool ViewFixture::visible(const QString& objectName) const
{
    QObject* object = find(objectName);
    return object && object->property("visible").toBool();
}

QStringList ViewFixture::visibleTexts() const
{
    QStringList out;
    if (m_window) {
        QQuickItem* top = m_window->contentItem();
        while (top && top->parentItem())
            top = top->parentItem();
        collectTexts(top, out);
    }
    return out;
}

QStringList ViewFixture::untranslatedTexts(const QStringList& asWritten) const
{
    QSet<QString> keys;
    for (const auto& [chinese, english] : i18n::kTable)
        keys.insert(QString::fromUtf8(chinese));
    for (const QString& text : asWritten)
        keys.remove(text);
    QStringList out;
    for (const QString& text : visibleTexts())
        if (keys.contains(text))
            out << text;
    return out;
}

}  // namespace testsupport
