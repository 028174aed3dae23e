// A workbench page on screen over the stand-in: a controller (signed in as
// the demo user with its agent selected, unless asked otherwise), the QML
// dialogs and snack bars of a real window with fake file dialogs and
// browser, and the page component filling a themed backdrop.
//
//     auto s = testsupport::openPageScreen(standin, "FilesPage", "filesPage");
//     auto* files = s->model<FilesPageModel>();
//     QObject* preview = testsupport::openDialogNamed(s->view, "filePreview");
#pragma once

#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fakes.h"
#include "support/page_view.h"
#include "support/signed_in.h"
#include "support/standin.h"
#include "support/view_fixture.h"
#include "ui/components/qml_ui_services.h"

#include <QQuickItem>
#include <QtTest>

#include <memory>

namespace testsupport {

// The open dialog of that name (dialogs live under the window's content).
inline QObject* openDialogNamed(const ViewFixture& view, const QString& name)
{
    QQuickItem* host = view.window() ? view.window()->contentItem() : nullptr;
    if (!host)
        return nullptr;
    for (QObject* d : host->findChildren<QObject*>(name, Qt::FindDirectChildrenOnly)) {
        if (d->property("opened").toBool())
            return d;
    }
    return nullptr;
}

struct PageScreen {
    std::unique_ptr<AppController> controller;
    FakeFileDialogs files;
    FakeUrlOpener urls;
    std::unique_ptr<QmlUiServices> ui;
    ViewFixture view;
    QString pageName;

    // The page's model (its "model" property).
    template <typename Model>
    Model* model() const
    {
        QObject* page = view.find(pageName);
        return page ? page->property("model").value<Model*>() : nullptr;
    }
    // The open dialog of that name.
    QObject* dialog(const QString& name) const { return openDialogNamed(view, name); }
};

// Loads `component` (its root named `objectName`) with the controller; null
// (and a warning with the QML errors) when it does not load.
inline std::unique_ptr<PageScreen> openPageScreen(Standin& standin, const QString& component,
                                                  const QString& objectName, QSize size = QSize(960, 600),
                                                  bool signedIn = true)
{
    auto s = std::make_unique<PageScreen>();
    s->controller = signedIn ? testsupport::signedIn(shortRetries(standin)) : makeController(shortRetries(standin));
    if (signedIn) {
        if (!QTest::qWaitFor([&] { return s->controller->agent().has_value() && !s->controller->busy(); }, 5000))
            return nullptr;
    }
    s->ui = std::make_unique<QmlUiServices>(&s->view.engine(), nullptr, s->files, s->urls);
    s->ui->releaseDelayMs = 0;
    s->pageName = objectName;
    const QByteArray page = "    " + component.toUtf8() + " { anchors.fill: parent; controller: host.controller }";
    if (!s->view.load(themedPageHost(page), {{"controller", QVariant::fromValue<QObject*>(s->controller.get())}},
                      size)) {
        qWarning().noquote() << s->view.errors();
        return nullptr;
    }
    s->ui->setHost(s->view.window()->contentItem());
    s->view.settle(100);
    return s;
}

// A page on screen with its model in hand, as the account and admin pages
// are checked: the page component over `controller` on the themed backdrop,
// with the QML dialogs of a real window.
struct ModelScreen {
    std::unique_ptr<AppController> controller;
    FakeFileDialogs files;
    FakeUrlOpener urls;
    ViewFixture view;
    std::unique_ptr<QmlUiServices> ui;
    QObject* page = nullptr;   // the page's model
};

// Loads `component` (its root named `objectName`) over `controller` and waits
// for the model's first load; null (with a warning of the QML errors when it
// does not load) otherwise.
inline std::unique_ptr<ModelScreen> openModelScreen(std::unique_ptr<AppController> controller,
                                                    const QByteArray& component, const QString& objectName,
                                                    QSize size)
{
    auto s = std::make_unique<ModelScreen>();
    s->controller = std::move(controller);
    s->ui = std::make_unique<QmlUiServices>(&s->view.engine(), nullptr, s->files, s->urls);
    s->ui->releaseDelayMs = 0;
    const QByteArray page = "    " + component + " { anchors.fill: parent; controller: host.controller }";
    if (!s->view.load(themedPageHost(page), {{"controller", QVariant::fromValue<QObject*>(s->controller.get())}},
                      size)) {
        qWarning().noquote() << s->view.errors();
        return nullptr;
    }
    s->ui->setHost(s->view.window()->contentItem());
    s->page = s->view.find(objectName)->property("model").value<QObject*>();
    if (!QTest::qWaitFor([&] { return !s->page->property("busy").toBool(); }, 10000))
        return nullptr;
    s->view.settle(100);
    return s;
}

}  // namespace testsupport
