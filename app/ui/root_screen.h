// Which screen the root object shows for a session phase.
#pragma once

#include "data/session_phase.h"

#include <QString>

enum class RootScreen {
    connection,       // ConnectionPage
    login,            // LoginPage
    workspace,        // Workspace
    mobileLogin,      // MobileLoginPage
    mobileWorkspace,  // MobileWorkspace
};

namespace root_screen {

// Starting and connecting show the connection screen, login the sign-in
// screen and workspace the workspace frame; with the compact layout the
// sign-in screen and the workspace frame are the mobile ones.
RootScreen forPhase(SessionPhase phase, bool mobileLayout);
// The same choice with the layout switch of this build.
RootScreen forPhase(SessionPhase phase);
// The QML component name of the screen ("ConnectionPage", "LoginPage", ...).
QString componentName(RootScreen screen);

}  // namespace root_screen
