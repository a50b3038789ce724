// Events of forms and controls: a list of handlers called in the order they
// were connected. A form connects its own handlers to its controls; other
// objects (the add-in object listening to a window's button, for instance)
// connect theirs too, and disconnect when they let go of the window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace sonavel::ui {

// Identifies one connected handler; 0 is never used.
using Connection = std::uint64_t;

// How many events are being raised, or modal forms run, at the moment
// (nested). While it is not 0 some handler or form is on the stack, and the
// objects it belongs to must stay alive.
inline int dispatchDepth = 0;

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  Connection connect(Handler handler) {
    Connection id = ++lastId_;
    handlers_.push_back({id, std::make_shared<const Handler>(std::move(handler))});
    return id;
  }

  // Removing a handler while the event is being raised is allowed; a removed
  // handler is not called again.
  void disconnect(Connection id) {
    for (auto& slot : handlers_) {
      if (slot.id == id) slot.handler = nullptr;
    }
    if (raising_ == 0) compact();
  }

  void disconnectAll() {
    for (auto& slot : handlers_) slot.handler = nullptr;
    if (raising_ == 0) handlers_.clear();
  }

  bool connected() const {
    for (const auto& slot : handlers_) {
      if (slot.handler) return true;
    }
    return false;
  }

  // Calls every handler connected before the call began. Handlers may raise
  // the same event again (a click handler setting a check box, for example).
  // Arguments are forwarded as lvalues, so a `bool&` Cancel set by one
  // handler is seen by the next and by the caller.
  void raise(Args... args) {
    ++raising_;
    ++dispatchDepth;
    struct Done {
      Event* self;
      ~Done() {
        --dispatchDepth;
        if (--self->raising_ == 0) self->compact();
      }
    } done{this};
    const std::size_t n = handlers_.size();
    for (std::size_t i = 0; i < n && i < handlers_.size(); ++i) {
      if (!handlers_[i].handler) continue;
      auto h = handlers_[i].handler;  // a handler may disconnect itself
      (*h)(args...);
    }
  }

  void operator()(Args... args) { raise(std::forward<Args>(args)...); }

 private:
  struct Slot {
    Connection id;
    std::shared_ptr<const Handler> handler;
  };
  void compact() {
    std::erase_if(handlers_, [](const Slot& s) { return !s.handler; });
  }
  std::vector<Slot> handlers_;
  Connection lastId_ = 0;
  int raising_ = 0;
};

}  // namespace sonavel::ui
