// The phase of the signed-in session. The root object shows the connection
// screen while starting or connecting, the sign-in screen at login and the
// workspace frame in the workspace phase.
#pragma once

enum class SessionPhase {
    starting,
    login,
    connecting,
    workspace,
};
