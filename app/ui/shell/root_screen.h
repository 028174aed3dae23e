// Which screen the root object shows for a session phase.
#pragma once

#include "data/session_phase.h"

#include <QString>
#include <QUrl>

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
// The screen's QML file in the module (qrc:/qt/qml/TessalyAi/ui/<name>.qml),
// or an empty URL when this build has no such file.
QUrl componentUrl(RootScreen screen);
// The workspace frames are built anew for each signed-in user.
bool keyedByUser(RootScreen screen);

}  // namespace root_screen
