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

// `Page` started over `controller`; null when its first load does not end.
template <typename Page>
std::unique_ptr<OpenedPage<Page>> openPage(std::unique_ptr<AppController> controller)
{
    auto o = std::make_unique<OpenedPage<Page>>();
    o->controller = std::move(controller);
    o->page.setController(o->controller.get());
    o->page.setServices(&o->ui);
    o->page.start();
    if (!QTest::qWaitFor([&] { return !o->page.busy(); }, 10000))
        return nullptr;
    return o;
}

}  // namespace testsupport
