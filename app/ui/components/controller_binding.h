// A screen model's link to the application controller.
#pragma once

#include "state/app_controller.h"

#include <QPointer>

#include <functional>

namespace ui_binding {

// Calls `onChanged` on `owner` (a member function or signal of it) after each
// batch of `controller`'s changes that touched any of `parts` (Part bits other
// than MessagesPart). The connection ends with either object.
template <typename Owner, typename Member>
QMetaObject::Connection onParts(AppController* controller, unsigned parts, Owner* owner, Member onChanged)
{
    return QObject::connect(controller, &AppController::partsChanged, owner, [owner, onChanged, parts](unsigned changed) {
        if (changed & parts)
            std::invoke(onChanged, owner);
    });
}

// Points `slot` at `next`: `owner` stops hearing the controller it followed
// and hears, through `onChanged`, each batch of changes that touched any of
// `parts` (AppController::Part bits other than MessagesPart: a model that
// shows the messages follows `messagesChanged` itself). False (and nothing
// done) when `next` is the one followed already.
template <typename Owner>
bool followController(QPointer<AppController>& slot, AppController* next, Owner* owner, void (Owner::*onChanged)(),
                      unsigned parts)
{
    if (next == slot)
        return false;
    if (slot)
        QObject::disconnect(slot, nullptr, owner, nullptr);
    slot = next;
    if (next)
        onParts(next, parts, owner, onChanged);
    return true;
}

}  // namespace ui_binding
