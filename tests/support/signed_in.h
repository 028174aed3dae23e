// A real controller signed in at the stand-in as its administrator "demo",
// with short retry pauses, after the sign-in's own background loads.
#pragma once

#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fakes.h"
#include "support/standin.h"

#include <chrono>
#include <memory>

namespace testsupport {

inline std::unique_ptr<AppController> signedInAdmin(Standin& standin)
{
    PlatformApi::Config config = standin.apiConfig();
    config.timing.retryUnit = std::chrono::milliseconds(10);
    auto c = std::make_unique<AppController>(new PlatformApi(config),
                                             std::make_shared<SecureSessionStore>(std::make_shared<FakeSecretBackend>()));
    await(c->login("demo", "demo1234", false));
    standin.waitForSignInLoads();
    return c;
}

}  // namespace testsupport
