// Error handling of the annotation commands. Commands that talk to the
// document "ignore errors step by step": each step runs through `step`, which
// swallows the failure of that one step so that the next one runs. Commands
// that switch screen updating off hold a ScreenFreeze, which switches it on
// again on every way out, a failing host call included.
#pragma once

#include <exception>
#include <utility>

namespace sonavel::annotation {

// Runs f; a failure (any exception) skips the rest of f only. Returns whether
// f completed.
template <class F>
bool step(F&& f) noexcept {
  try {
    std::forward<F>(f)();
    return true;
  } catch (...) {
    return false;
  }
}

// Screen updating off for the lifetime of the object, on again afterwards.
template <class App>
class ScreenFreeze {
 public:
  explicit ScreenFreeze(App& app) : app_(app) {
    step([&] { app_.setScreenUpdating(false); });
  }
  ~ScreenFreeze() {
    step([&] { app_.setScreenUpdating(true); });
  }
  ScreenFreeze(const ScreenFreeze&) = delete;
  ScreenFreeze& operator=(const ScreenFreeze&) = delete;

 private:
  App& app_;
};

}  // namespace sonavel::annotation
