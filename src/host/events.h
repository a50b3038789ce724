// Event subscriptions of the host (window events, button clicks).
//
// Subscribing returns a Connection; the subscription lasts while the
// connection object lives (or until disconnect()). This is the host's form of
// the original's event-bound references: assigning a new reference (a new
// Connection) ends the old subscription.
#pragma once

#include <functional>
#include <utility>

namespace sonavel::host {

class Connection {
 public:
  Connection() = default;
  explicit Connection(std::function<void()> disconnect) : disconnect_(std::move(disconnect)) {}
  Connection(Connection&& other) noexcept : disconnect_(std::exchange(other.disconnect_, {})) {}
  Connection& operator=(Connection&& other) noexcept {
    if (this != &other) {
      disconnect();
      disconnect_ = std::exchange(other.disconnect_, {});
    }
    return *this;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { disconnect(); }

  void disconnect() {
    if (auto d = std::exchange(disconnect_, {})) d();
  }
  bool connected() const { return static_cast<bool>(disconnect_); }

 private:
  std::function<void()> disconnect_;
};

}  // namespace sonavel::host
