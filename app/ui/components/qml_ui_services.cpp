/*
 * Creates QML dialogs in an engine, opens them over a host item and suspends the asking coroutine
 * until the dialog answers. The yes/no and text questions both go through showDialog: they pack
 * their arguments as initial properties and read the type of the answer to tell a real one from a
 * dialog closed without one. A DialogRequest, owned by the waiting coroutine, carries the answer
 * back from QML. A table keyed by engine lets code that knows just the engine find its services.
 */
#include "ui/components/qml_ui_services.h"
#include "core/detached.h"
#include "core/still_wanted.h"

#include <QCoro/QCoroSignal>
#include <QHash>
#include <QCoro/QCoroTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtDebug>

#include <chrono>
#include <memory>

namespace {
const char kComponents[] = "qrc:/qt/qml/TessalyAi/ui/components/";

// The services of each engine; only touched on the application thread.
QHash<const QQmlEngine*, QmlUiServices*>& registry()
{
    static QHash<const QQmlEngine*, QmlUiServices*> services;
    return services;
}
}  // namespace

void DialogRequest::finish(const QVariant& answer)
{
    if (m_finished)
        return;
    // Flag and answer are set before the signal, because done() resumes showDialog, which reads
    // the answer. That coroutine owns this request and may end on resuming, so no member may be
    // used after the emit.
    m_finished = true;
    m_answer = answer;
    emit done();
}

QmlUiServices::QmlUiServices(QQmlEngine* engine, QQuickItem* host, platform::FileDialogs& files,
                             platform::UrlOpener& urls, QObject* parent)
    : QObject(parent), m_engine(engine), m_host(host), m_files(files), m_urls(urls)
{
    if (engine)
        registry().insert(engine, this);
}

QmlUiServices::~QmlUiServices()
{
    // Searches by value, not by engine: m_engine may be null by now, and newer services may have
    // replaced this entry under the same engine, which then has to stay.
    for (auto it = registry().begin(); it != registry().end();) {
        if (it.value() == this)
            it = registry().erase(it);
        else
            ++it;
    }
}

QmlUiServices* QmlUiServices::forEngine(const QQmlEngine* engine)
{
    QmlUiServices* services = engine ? registry().value(engine, nullptr) : nullptr;
    // An engine made where a destroyed one stood has no services yet.
    return services && services->m_engine == engine ? services : nullptr;
}

void QmlUiServices::showSnackBar(const QString& text, int durationMs)
{
    m_snackBars.show(text, durationMs);
}

QCoro::Task<bool> QmlUiServices::askConfirmation(QString title, QString message, QString button)
{
    QVariantMap properties;
    properties.insert(QString::fromLatin1("title"), title);
    properties.insert(QString::fromLatin1("message"), message);
    properties.insert(QString::fromLatin1("buttonText"), button);
    const QUrl component(QString::fromLatin1(kComponents) + QString::fromLatin1("ConfirmDialog.qml"));
    const QVariant answer = co_await showDialog(component, properties);
    // A dialog closed without an answer gives an invalid QVariant and so counts as no. The type
    // check matters because toBool() would also turn a string such as "yes" into true.
    co_return answer.typeId() == QMetaType::Bool && answer.toBool();
}

QCoro::Task<std::optional<QString>> QmlUiServices::askText(common::InputRequest request)
{
    QVariantMap properties;
    properties.insert(QString::fromLatin1("title"), request.title);
    properties.insert(QString::fromLatin1("initialText"), request.initial);
    properties.insert(QString::fromLatin1("label"), request.label);
    properties.insert(QString::fromLatin1("lines"), request.lines);
    properties.insert(QString::fromLatin1("obscured"), request.obscured);
    const QUrl component(QString::fromLatin1(kComponents) + QString::fromLatin1("InputDialog.qml"));
    const QVariant answer = co_await showDialog(component, properties);
    // Empty text is still an answer: "" comes back as "", while a dialog closed without one gives
    // nullopt.
    if (answer.typeId() != QMetaType::QString)
        co_return std::nullopt;
    co_return answer.toString();
}

QCoro::Task<QVariant> QmlUiServices::showDialog(QUrl component, QVariantMap properties)
{
    if (!m_engine || !m_host)
        co_return QVariant();
    QQmlComponent factory(m_engine, component, QQmlComponent::PreferSynchronous);
    if (factory.isError()) {
        qWarning().noquote() << "dialog component failed:" << factory.errorString();
        co_return QVariant();
    }
    // The request outlives the dialog: a dialog destroyed with its window
    // still finishes it, so this coroutine always resumes.
    auto request = std::make_unique<DialogRequest>();
    // Set as an initial property so that the dialog's bindings and completion handlers already
    // find the request.
    properties.insert(QString::fromLatin1("request"), QVariant::fromValue(request.get()));
    QObject* dialog = factory.createWithInitialProperties(properties);
    if (!dialog) {
        qWarning().noquote() << "dialog component failed:" << factory.errorString();
        co_return QVariant();
    }
    // Keeps the QML garbage collector away from the dialog: its lifetime follows its QObject
    // parent and the deleteLater() below. The "parent" property set afterwards is the visual
    // parent, which setParent() does not touch.
    QQmlEngine::setObjectOwnership(dialog, QQmlEngine::CppOwnership);
    dialog->setParent(m_host);
    dialog->setProperty("parent", QVariant::fromValue<QQuickItem*>(m_host));
    DialogRequest* req = request.get();
    connect(dialog, &QObject::destroyed, req, [req] { req->finish(); });
    QPointer<QObject> alive(dialog);
    const StillWanted wanted(this);
    m_current = dialog;
    m_open.append(alive);
    QMetaObject::invokeMethod(dialog, "open");
    // A dialog may finish inside open(); done() has then already been emitted, and waiting for it
    // would never end.
    if (!req->isFinished())
        co_await qCoro(req, &DialogRequest::done);
    const QVariant answer = req->answer();
    if (!wanted)
        co_return answer;
    // If the dialog was destroyed, `alive` is null and so is its entry in the list, so this still
    // removes it, along with entries of other destroyed dialogs.
    m_open.removeAll(alive);
    if (alive) {
        QMetaObject::invokeMethod(alive, "close");
        // The caller gets its answer after this delay too, 250 ms by default.
        co_await QCoro::sleepFor(std::chrono::milliseconds(releaseDelayMs));
        if (wanted && alive) {
            // Another dialog may have opened during the delay and become the current one; it must
            // stay so.
            if (m_current == alive)
                m_current = nullptr;
            alive->deleteLater();
        }
    }
    co_return answer;
}

void QmlUiServices::closeAllDialogs()
{
    // Works on a copy, since closing a dialog can resume its showDialog, which removes entries
    // from m_open.
    const QList<QPointer<QObject>> open = m_open;
    for (const QPointer<QObject>& dialog : open) {
        if (dialog)
            QMetaObject::invokeMethod(dialog, "close");
    }
}

void QmlUiServices::openLink(const QString& link)
{
    runDetached(common::openLink(*this, this, link));
}
