// Base of everything the form library hands to event handlers as "Sender", and the
// notify-event type. Usage:
//   btn->OnClick = [this](vcl::TObject* Sender) { ... };
#pragma once

#include <functional>

namespace vcl {

class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

}  // namespace vcl
