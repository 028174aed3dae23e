// A page model shown over a controller with scripted UI services, after its
// first load, as the page tests without a window start.
//
//     auto o = testsupport::openPage<ConnectorsPageModel>(testsupport::signedInController(standin));
//     QVERIFY(o);
//     o->page.refresh();
#pragma once

#include "state/app_controller.h"
#include "support/fake_ui_services.h"

#include <QtTest>

#include <memory>

namespace testsupport {

template <typename Page>
struct OpenedPage {
    std::unique_ptr<AppController> controller;
    FakeUiServices ui;
    Page page;
};

// `page` started over `controller` with `ui`; false when its first load
// does not end.
template <typename Page>
bool startPage(Page& page, AppController* controller, UiServices* ui)
{
    page.setController(controller);
    page.setServices(ui);
    page.start();
    return QTest::qWaitFor([&] { return !page.busy(); }, 10000);
}

// `Page` started over `controller`; null when its first load does not end.
template <typename Page>
std::unique_ptr<OpenedPage<Page>> openPage(std::unique_ptr<AppController> controller)
{
    auto o = std::make_unique<OpenedPage<Page>>();
    o->controller = std::move(controller);
    if (!startPage(o->page, o->controller.get(), &o->ui))
        return nullptr;
    return o;
}

}  // namespace testsupport
