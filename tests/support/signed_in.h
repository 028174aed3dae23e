// Controllers over the stand-in, as the tests start them: over given client
// settings with a fake secret store, signed in or not, and the demo
// administrator signed in with short retries after the sign-in's own
// background loads.
#pragma once

#include "state/app_controller.h"
#include "support/async_wait.h"
#include "support/fakes.h"
#include "support/standin.h"

#include <chrono>
#include <memory>

namespace testsupport {

// The stand-in's client settings with short retries, as the page tests use.
inline PlatformApi::Config shortRetries(const Standin& standin)
{
    using namespace std::chrono_literals;
    PlatformApi::Config config = standin.apiConfig();
    config.timing.retryUnit = 10ms;
    return config;
}

// A controller over `config`, not signed in, that keeps its session in
// `secrets` (a fresh fake store unless given).
inline std::unique_ptr<AppController> makeController(
    const PlatformApi::Config& config,
    std::shared_ptr<platform::SecretBackend> secrets = std::make_shared<FakeSecretBackend>())
{
    return std::make_unique<AppController>(new PlatformApi(config),
                                           std::make_shared<SecureSessionStore>(std::move(secrets)));
}

// A controller over `config` signed in as `user` ("demo", the stand-in's
// administrator, unless named), without waiting for the sign-in's
// background loads.
inline std::unique_ptr<AppController> signedIn(const PlatformApi::Config& config,
                                               const QString& user = QStringLiteral("demo"),
                                               const QString& password = QStringLiteral("demo1234"))
{
    auto controller = makeController(config);
    await(controller->login(user, password, false));
    return controller;
}

// A controller signed in as "demo" with short retries, after the sign-in's
// background loads.
inline std::unique_ptr<AppController> signedInController(Standin& standin)
{
    auto controller = signedIn(shortRetries(standin));
    standin.waitForSignInLoads();
    return controller;
}

}  // namespace testsupport
