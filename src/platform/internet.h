// The add-in's network functions: fetch a page as text, save an address to a
// file, and tell whether the system is online. Built on libcurl.
//
// Every request has a connect time-out and a total time-out (settings
// "连接超时秒数" and "请求超时秒数", read at each request) and a size cap, so
// a server that never answers, or answers forever, cannot freeze the
// program. Only http and https addresses are fetched, redirects included.
// Requests go out directly (no proxy) with the agent name "DEVavUzaz".
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/settings_store.h"

namespace sonavel::platform {

class Internet {
 public:
  // Called once inside every page fetch, so the host can process pending
  // input (its DoEvents). May be empty.
  using Yield = std::function<void()>;

  static constexpr std::size_t kDefaultPageLimit = 4u << 20;       // bytes
  static constexpr std::size_t kDefaultDownloadLimit = 16u << 20;  // bytes
  static constexpr const char* kAgent = "DEVavUzaz";

  explicit Internet(const SettingsStore& settings, Yield yield = {});

  void setYield(Yield yield) { yield_ = std::move(yield); }
  void setPageLimit(std::size_t bytes) { pageLimit_ = bytes; }
  void setDownloadLimit(std::size_t bytes) { downloadLimit_ = bytes; }

  // The body of the page as text, or an empty text on any failure (no
  // connection, time-out, an error status, a body over the size cap).
  // The whole body is decoded at once, in the charset named by the answer's
  // Content-Type, else by its XML declaration (or an HTML page's meta
  // charset), else (nothing named, or a name no converter knows) as UTF-8
  // when it is valid UTF-8, else in the code page.
  std::u16string GetWebPage(std::u16string_view url);

  // Saves what the address delivers into `file`, replacing it only when the
  // whole download succeeded (a failure leaves the old file as it was).
  // Returns whether it succeeded; callers that follow the original's
  // "reports nothing" simply ignore the result.
  bool DownloadToFile(std::u16string_view url, const std::filesystem::path& file);

  // Whether the system has a usable network route. The setting "网络状态"
  // forces it: 1 always online, 2 always offline, 0 detect (a default route
  // on an interface other than the loopback one). When `forUrl` names a
  // loopback host, detection answers true: that host is always reachable.
  bool IsOnline(std::u16string_view forUrl = {}) const;

 public:
  // Why the last fetch or download gave nothing (Chinese), or empty after
  // one that succeeded. The add-in's callers ignore it; the command line
  // tells "cannot reach" from "no result".
  const std::string& lastFailure() const { return lastFailure_; }

 private:
  struct Body {
    std::string bytes;
    std::string contentType;
  };
  bool fetch(std::u16string_view url, std::size_t limit, Body& out) const;

  const SettingsStore& settings_;
  mutable std::string lastFailure_;
  Yield yield_;
  std::size_t pageLimit_ = kDefaultPageLimit;
  std::size_t downloadLimit_ = kDefaultDownloadLimit;
};

// The charset a page declares: the "charset" parameter of its Content-Type,
// else the encoding of an XML declaration at its start, else an HTML meta
// charset in its first kilobyte; empty when none.
std::string declaredCharset(std::string_view contentType, std::string_view body);

// Decodes a whole body in `charset`; empty or unknown: UTF-8 when the
// bytes are valid UTF-8, else the code page. A leading byte-order mark is
// dropped.
std::u16string decodeBody(std::string_view body, const std::string& charset);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool isUtf8(std::string_view bytes);

// Whether the routing tables (the text of /proc/net/route and
// /proc/net/ipv6_route) hold a default route that is up, not a reject
// route, on an interface other than "lo".
bool hasDefaultRoute(std::string_view ipv4Routes, std::string_view ipv6Routes);

// Whether the text is an absolute http or https address with a host.
bool isWebAddress(std::u16string_view url);

// True when the address's host is a loopback one (127.0.0.0/8, ::1,
// "localhost").
bool isLoopbackAddress(std::u16string_view url);

// Opens a web address with the system's opener (xdg-open), started directly,
// without a shell, and not waited for. Anything but an http or https
// address is refused (returns false): an address taken from a web page must
// never become a local command or file. `launch` replaces the opener (tests).
using Launcher = std::function<bool(const std::string& program, const std::string& argument)>;
bool OpenWebAddress(std::u16string_view url, const Launcher& launch = {});

}  // namespace sonavel::platform
