// The demo administrator signed in at the stand-in, as the page tests start:
// a controller over the stand-in with short retries and a fake secret store,
// after the sign-in's own background loads, and no proxy from the
// environment in the way.
#pragma once

#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fakes.h"
#include "support/standin.h"

#include <chrono>
#include <memory>

namespace testsupport {

// A controller signed in as "demo" (the stand-in's administrator).
inline std::unique_ptr<AppController> signedInController(Standin& standin)
{
    using namespace std::chrono_literals;
    PlatformApi::Config config = standin.apiConfig();
    config.timing.retryUnit = 10ms;
    auto controller = std::make_unique<AppController>(
        new PlatformApi(config), std::make_shared<SecureSessionStore>(std::make_shared<FakeSecretBackend>()));
    await(controller->login("demo", "demo1234", false));
    standin.waitForSignInLoads();
    return controller;
}

}  // namespace testsupport
