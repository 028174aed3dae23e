// A screen model's link to the application controller.
#pragma once

#include "state/app_controller.h"

#include <QPointer>

namespace ui_binding {

// Points `slot` at `next`: `owner` stops hearing the controller it followed
// and hears `changed` of the new one through `onChanged`. False (and nothing
// done) when `next` is the one followed already.
template <typename Owner>
bool followController(QPointer<AppController>& slot, AppController* next, Owner* owner, void (Owner::*onChanged)())
{
    if (next == slot)
        return false;
    if (slot)
        QObject::disconnect(slot, nullptr, owner, nullptr);
    slot = next;
    if (next)
        QObject::connect(next, &AppController::changed, owner, onChanged);
    return true;
}

}  // namespace ui_binding
