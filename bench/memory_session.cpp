// Stores the access token read from stdin as the stay-signed-in session, in
// the keyring of the current D-Bus session, the way the application stores
// it; with --clear, removes the stored session instead (nobody signed in).
// Ends with 0 once the token is stored (or removed), else with 1.
#include "data/session_store.h"
#include "platform/keychain_backend.h"

#include "async_wait.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    SecureSessionStore store(std::make_shared<KeychainBackend>());
    if (app.arguments().contains(QStringLiteral("--clear"))) {
        if (const std::exception_ptr failure = testsupport::failureOf(store.clear())) {
            std::fprintf(stderr, "memory_session: %s\n", qPrintable(testsupport::whatOf(failure)));
            return 1;
        }
        return 0;
    }
    const QString token = QTextStream(stdin).readLine().trimmed();
    if (token.isEmpty()) {
        std::fprintf(stderr, "memory_session: no token on stdin\n");
        return 1;
    }
    if (const std::exception_ptr failure = testsupport::failureOf(store.writeToken(token))) {
        std::fprintf(stderr, "memory_session: %s\n", qPrintable(testsupport::whatOf(failure)));
        return 1;
    }
    return 0;
}
