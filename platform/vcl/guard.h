// Runs event handlers the way the platform's message loop does.
//   vcl::Guard([&] { OnTimer(this); });      // an escaping exception is shown by
//                                            // Application->HandleException; the rest of
//                                            // the handler is skipped, the program goes on.
//   vcl::Fire(OnClick, this);                // unguarded: for events raised inside a call
//                                            // made by code (SetChecked, SetPosition ...);
//                                            // the exception reaches that code's caller.
// The library guards events that come from the user, the window system or a timer.
#pragma once

#include <functional>

#include "vcl/object.h"

namespace vcl {

// Calls body; any exception is routed to Application->HandleException (or shown with an
// empty message when it is not a std::exception). Returns false when one escaped.
bool Guard(const std::function<void()>& body);

inline void Fire(const TNotifyEvent& event, TObject* sender) {
  if (event) event(sender);
}

inline void FireGuarded(const TNotifyEvent& event, TObject* sender) {
  if (event) Guard([&] { event(sender); });
}

}  // namespace vcl
