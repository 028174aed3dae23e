/*
 * Maps a session phase and the layout switch to a root screen, and that screen to its QML
 * component. The functions are stateless; both switches list every enumerator without a default
 * and use the connection screen as the result after the switch.
 */
#include "ui/shell/root_screen.h"

#include "ui/components/module_components.h"

#include "build_config.h"

#include <QFile>

namespace root_screen {

RootScreen forPhase(SessionPhase phase, bool mobileLayout)
{
    switch (phase) {
    case SessionPhase::login:
        return mobileLayout ? RootScreen::mobileLogin : RootScreen::login;
    case SessionPhase::workspace:
        return mobileLayout ? RootScreen::mobileWorkspace : RootScreen::workspace;
    // These phases leave the switch and share the final return, so the layout switch has no effect
    // on them.
    case SessionPhase::starting:
    case SessionPhase::connecting:
        break;
    }
    return RootScreen::connection;
}

RootScreen forPhase(SessionPhase phase)
{
    return forPhase(phase, buildconfig::kMobileLayout);
}

QString componentName(RootScreen screen)
{
    switch (screen) {
    case RootScreen::connection:
        break;
    case RootScreen::login:
        return QStringLiteral("LoginPage");
    case RootScreen::workspace:
        return QStringLiteral("Workspace");
    case RootScreen::mobileLogin:
        return QStringLiteral("MobileLoginPage");
    case RootScreen::mobileWorkspace:
        return QStringLiteral("MobileWorkspace");
    }
    return QStringLiteral("ConnectionPage");
}

QUrl componentUrl(RootScreen screen)
{
    // The lookup goes by component name, so a name returned above must match its QML file.
    return module_components::url(componentName(screen));
}

bool keyedByUser(RootScreen screen)
{
    return screen == RootScreen::workspace || screen == RootScreen::mobileWorkspace;
}

}  // namespace root_screen
