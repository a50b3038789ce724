// Event-bound references of the add-in object: assigning an object to one
// subscribes the add-in to that object's events; releasing it (or assigning
// another object) ends the subscription.
#pragma once

#include <memory>
#include <utility>

#include "host/command_bars.h"
#include "host/events.h"

namespace sonavel::addin {

template <class T>
class EventRef {
 public:
  // Binds to `object`, keeping `subscription` (its event connection) for as
  // long as the binding lasts. A previous binding ends first.
  void bind(std::shared_ptr<T> object, host::Connection subscription) {
    release();
    object_ = std::move(object);
    subscription_ = std::move(subscription);
  }
  void release() {
    subscription_.disconnect();
    object_.reset();
  }
  T* get() const { return object_.get(); }
  const std::shared_ptr<T>& ptr() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  bool subscribed() const { return subscription_.connected(); }

 private:
  std::shared_ptr<T> object_;
  host::Connection subscription_;
};

using ButtonRef = EventRef<host::CommandBarControl>;

}  // namespace sonavel::addin
