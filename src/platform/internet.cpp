/*
 * Fetches web pages and downloads over libcurl, works out their text encoding, judges from
 * settings and kernel routing tables whether the system is online, and hands addresses to the
 * desktop's opener. GetWebPage and DownloadToFile both go through fetch, which collects the body
 * in memory under a size cap and records the outcome in lastFailure_. A page then passes through
 * declaredCharset and decodeBody, while a download goes to writeFileAtomic. Address checks rest on
 * hostOf, so fetching, opening and loopback detection share curl's own parser. A libcurl that
 * cannot be loaded ends as an ordinary failure result.
 */
#include "platform/internet.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/files.h"
#include "platform/lazy/lazy_library.h"
#include "settings/keys.h"
#include "text/codepage.h"
#include "text/ustring.h"

// posix_spawnp takes the environment explicitly; passing this one lets the opener inherit the
// session's variables.
extern char** environ;

namespace sonavel::platform {

namespace {

// What went wrong, in the user's words (the library's own texts are English).
std::string failureText(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_CONNECT: return "无法连接到服务器";
    case CURLE_COULDNT_RESOLVE_HOST: return "找不到服务器";
    case CURLE_COULDNT_RESOLVE_PROXY: return "找不到代理服务器";
    // fetch has already refused a first address with another scheme, so this code can only come
    // from a redirect, hence the wording.
    case CURLE_UNSUPPORTED_PROTOCOL: return "服务器把请求转到了不允许的地址（只接受 http 和 https）";
    case CURLE_URL_MALFORMAT: return "地址的格式不对";
    case CURLE_TOO_MANY_REDIRECTS: return "服务器转址的次数太多";
    case CURLE_SSL_CONNECT_ERROR: return "无法建立加密连接";
    case CURLE_PEER_FAILED_VERIFICATION: return "服务器的证书无法验证";
    case CURLE_GOT_NOTHING: return "服务器没有回答就断开了连接";
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: return "网络连接中断";
    case CURLE_WRITE_ERROR: return "无法保存收到的数据";
    default: return "网络错误（" + std::string(curl_easy_strerror(rc)) + "）";
  }
}

}  // namespace

namespace {

// libcurl opens at its first use: the first fetch or address parse, not
// the making of an Internet (every add-in start makes one, most never go
// online). Without it nothing is fetched and no address parses: each call
// says so (lastFailure) rather than the program failing.
void initCurlOnce() try {
  // When the library cannot be opened, the exception leaves the flag unset, so a later call tries
  // again; the caller then meets the same error at its own first curl call.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
} catch (const LibraryError&) {
}

struct EasyCloser {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using Easy = std::unique_ptr<CURL, EasyCloser>;

struct UrlCloser {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Passed to writeToSink as its user pointer. It does not own the string, which must outlive the
// transfer.
struct Sink {
  std::string* bytes;
  std::size_t limit;
  bool overflow = false;
};

size_t writeToSink(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t n = size * count;
  // A body of exactly the limit is accepted: with a limit of 10 and 8 bytes held, a chunk of 2 is
  // appended, a chunk of 3 sets overflow and nothing of it is kept.
  if (sink->bytes->size() + n > sink->limit) {
    sink->overflow = true;
    return 0;  // makes the transfer fail
  }
  sink->bytes->append(data, n);
  return n;
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is required: std::tolower is undefined for negative values, which
  // bytes above 0x7F may have as plain char. The length never changes, and metaCharset relies on
  // that.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trimAscii(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::string unquote(std::string s) {
  // Only a matching pair is removed; the size check keeps a lone quote from counting as both its
  // own opening and closing one.
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
    return s.substr(1, s.size() - 2);
  return s;
}

// The host part of an address as curl parses it ("" when it does not parse).
std::string hostOf(std::u16string_view url, std::string* scheme = nullptr) try {
  initCurlOnce();
  std::unique_ptr<CURLU, UrlCloser> u(curl_url());
  if (!u) return {};
  std::string utf8 = text::toUtf8(url);
  // Schemes curl cannot fetch still parse here, leaving the decision to the caller. No default
  // scheme is supplied, so a text like "example.com/a" fails to parse and yields no host.
  if (curl_url_set(u.get(), CURLUPART_URL, utf8.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return {};
  std::string host;
  char* part = nullptr;
  if (curl_url_get(u.get(), CURLUPART_HOST, &part, 0) == CURLUE_OK && part) host = part;
  // curl allocates each part it returns, so it must be released with curl_free, after the copy; a
  // null part is accepted.
  curl_free(part);
  if (scheme) {
    part = nullptr;
    scheme->clear();
    if (curl_url_get(u.get(), CURLUPART_SCHEME, &part, 0) == CURLUE_OK && part) *scheme = lowerAscii(part);
    curl_free(part);
  }
  return host;
} catch (const LibraryError&) {
  return {};
}

// Zero or a negative value selects the key's default, because curl reads a total time-out of 0 as
// no limit at all and a request could then hang.
long secondsSetting(const SettingsStore& settings, const settings::Key& key) {
  long long v = settings.number(key);
  if (v <= 0) {
    long long fallback = 0;
    text::parseInt(key.fallback, fallback);
    v = fallback;
  }
  return static_cast<long>(v);
}

// A file that cannot be opened gives an empty string, which hasDefaultRoute reads as a table
// without routes; a kernel with IPv6 turned off needs no special case.
std::string readProc(const char* path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// True means the program was started, not that it opened the address. The argument is passed as
// one argv entry, so no shell interprets its characters.
bool spawnDetached(const std::string& program, const std::string& argument) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // argv needs writable char pointers, hence the local copies of the const strings.
  std::string p = program, a = argument;
  char* argv[] = {p.data(), a.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, p.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  // Reap the opener when it ends, without making the caller wait for it.
  std::thread([pid] {
    // Without this wait the ended child would stay a zombie for as long as the process runs. A
    // wait interrupted by a signal is repeated.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

// <meta charset="..."> or <meta http-equiv="Content-Type" content="...;
// charset=..."> near the start of an HTML page.
std::string metaCharset(std::string_view body) {
  // The search runs on a lower-case copy of equal length, so its offsets also fit the body and the
  // name is returned as written there. In <meta charset="GBK"> the opening quote is skipped and
  // the scan stops at the closing one, giving GBK.
  std::string head = lowerAscii(body.substr(0, 1024));
  for (std::size_t at = head.find("<meta"); at != std::string::npos; at = head.find("<meta", at + 5)) {
    std::size_t end = head.find('>', at);
    if (end == std::string::npos) break;
    std::size_t cs = head.find("charset=", at);
    // A match beyond this tag's '>' belongs to something later, so the search moves on to the next
    // meta tag.
    if (cs == std::string::npos || cs > end) continue;
    std::size_t b = cs + 8;
    while (b < end && (head[b] == '"' || head[b] == '\'' || head[b] == ' ')) ++b;
    std::size_t e = b;
    while (e < end && head[e] != '"' && head[e] != '\'' && head[e] != ' ' && head[e] != ';' && head[e] != '/') ++e;
    if (e > b) return std::string(body.substr(b, e - b));
  }
  return {};
}

}  // namespace

// Only a reference to the settings is kept, so the store must outlive this object; changed
// time-outs and network mode take effect at the next call.
Internet::Internet(const SettingsStore& settings, Yield yield) : settings_(settings), yield_(std::move(yield)) {}

// After a false result `out` may hold part of a body, so callers must discard it. lastFailure_ is
// mutable so that this const method can record the reason.
bool Internet::fetch(std::u16string_view url, std::size_t limit, Body& out) const try {
  initCurlOnce();
  Easy h(curl_easy_init());
  // The host gets its one chance to process input during a fetch.
  if (yield_) yield_();
  // Set after the yield, since input handled there may run another fetch on this object and leave
  // its own result. The text stands if no handle can be made.
  lastFailure_ = "无法连接";
  if (!h) return false;
  if (!isWebAddress(url)) {
    lastFailure_ = "不是 http 或 https 地址";
    return false;
  }

  std::string address = text::toUtf8(url);
  Sink sink{&out.bytes, limit};
  CURL* e = h.get();
  curl_easy_setopt(e, CURLOPT_URL, address.c_str());
  curl_easy_setopt(e, CURLOPT_USERAGENT, kAgent);
  // An empty string, unlike leaving the option unset, also makes curl ignore proxy variables in
  // the environment.
  curl_easy_setopt(e, CURLOPT_PROXY, "");  // direct connection
  // Keeps curl from using signals for its time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // isWebAddress has seen only the first address; this applies the same rule to every redirect
  // target.
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, secondsSetting(settings_, settings::keys::ConnectTimeout));
  curl_easy_setopt(e, CURLOPT_TIMEOUT, secondsSetting(settings_, settings::keys::TotalTimeout));
  // Stops a transfer early when the server announces a larger size; writeToSink enforces the limit
  // for bodies whose length is not announced.
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, writeToSink);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);

  CURLcode rc = curl_easy_perform(e);
  // Tested before the result code: the refused chunk comes back as CURLE_WRITE_ERROR, whose text
  // would blame saving the data instead of its size.
  if (sink.overflow) {
    lastFailure_ = "回答超过大小上限";
    return false;
  }
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    lastFailure_ = "连接超时";
    return false;
  }
  if (rc != CURLE_OK) {
    lastFailure_ = failureText(rc);
    return false;
  }
  long status = 0;
  // Redirects have been followed by now, so this is the status of the final answer.
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status >= 300) {  // an error page is no page
    lastFailure_ = "服务返回错误状态 " + std::to_string(status);
    return false;
  }
  lastFailure_.clear();
  char* type = nullptr;
  // The string belongs to the curl handle and is copied before the handle is closed on return.
  if (curl_easy_getinfo(e, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) out.contentType = type;
  return true;
} catch (const LibraryError& e) {
  lastFailure_ = e.what();
  return false;
}

std::u16string Internet::GetWebPage(std::u16string_view url) {
  Body body;
  if (!fetch(url, pageLimit_, body)) return {};
  return decodeBody(body.bytes, declaredCharset(body.contentType, body.bytes));
}

bool Internet::DownloadToFile(std::u16string_view url, const std::filesystem::path& file) {
  Body body;
  if (!fetch(url, downloadLimit_, body)) return false;
  try {
    // The target is touched only once the complete body is in memory, which downloadLimit_ bounds.
    writeFileAtomic(file, body.bytes);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

bool hasDefaultRoute(std::string_view ipv4Routes, std::string_view ipv6Routes) {
  constexpr unsigned long kUp = 0x1, kReject = 0x0200;
  {
    std::istringstream in{std::string(ipv4Routes)};
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string iface, dest, gateway, flags;
      if (!(fields >> iface >> dest >> gateway >> flags)) continue;
      // Flags are printed in hexadecimal. "0003" has the up bit and no reject bit, so the route
      // counts; "0201" is up but rejecting and is passed over.
      unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
      if (iface != "lo" && dest == "00000000" && (f & kUp) && !(f & kReject)) return true;
    }
  }
  std::istringstream in{std::string(ipv6Routes)};
  std::string line;
  // Unlike the IPv4 table this one has no header line, so its first line is already a route.
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string dest, plen, src, slen, next, metric, ref, use, flags, iface;
    if (!(fields >> dest >> plen >> src >> slen >> next >> metric >> ref >> use >> flags >> iface)) continue;
    unsigned long f = std::strtoul(flags.c_str(), nullptr, 16);
    if (iface != "lo" && plen == "00" && dest == std::string(32, '0') && (f & kUp) && !(f & kReject)) return true;
  }
  return false;
}

bool Internet::IsOnline(std::u16string_view forUrl) const {
  // Any value other than 1 and 2 means detection, which only reads local tables and sends nothing.
  long long mode = settings_.number(settings::keys::NetworkMode);
  if (mode == 1) return true;
  if (mode == 2) return false;
  if (!forUrl.empty() && isLoopbackAddress(forUrl)) return true;
  return hasDefaultRoute(readProc("/proc/net/route"), readProc("/proc/net/ipv6_route"));
}

std::string declaredCharset(std::string_view contentType, std::string_view body) {
  // Content-Type: type/subtype; name=value; ...
  std::size_t pos = 0;
  while (pos < contentType.size()) {
    // For `text/html; charset="gbk"` the first piece has no '=' and is skipped; the second is
    // trimmed, compared without regard to case and unquoted to gbk. An empty value lets the search
    // go on.
    std::size_t semi = contentType.find(';', pos);
    std::string_view param = contentType.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos);
    std::size_t eq = param.find('=');
    if (eq != std::string_view::npos && lowerAscii(trimAscii(param.substr(0, eq))) == "charset") {
      std::string value = unquote(trimAscii(param.substr(eq + 1)));
      if (!value.empty()) return value;
    }
    if (semi == std::string_view::npos) break;
    pos = semi + 1;
  }
  if (body.size() >= 3 && body.substr(0, 3) == "\xEF\xBB\xBF") return "UTF-8";
  if (body.size() >= 2 && (body.substr(0, 2) == "\xFF\xFE" || body.substr(0, 2) == "\xFE\xFF")) return "UTF-16";
  // <?xml version="1.0" encoding="..."?> at the very start.
  std::string_view head = body.substr(0, 256);
  // Meta tags are consulted only without an XML declaration; a declaration lacking a usable
  // encoding yields an empty name.
  if (head.substr(0, 5) != "<?xml") return metaCharset(body);
  std::size_t end = head.find("?>");
  if (end == std::string_view::npos) return {};
  std::string decl(head.substr(0, end));
  std::size_t at = decl.find("encoding");
  if (at == std::string::npos) return {};
  at = decl.find('=', at);
  if (at == std::string::npos) return {};
  std::string rest = trimAscii(std::string_view(decl).substr(at + 1));
  if (rest.empty() || (rest[0] != '"' && rest[0] != '\'')) return {};
  // The value must close with the same quote that opened it: for "GBK" in double quotes, close is
  // 4 and the three characters from 1 are returned.
  std::size_t close = rest.find(rest[0], 1);
  if (close == std::string::npos) return {};
  return rest.substr(1, close - 1);
}

bool isUtf8(std::string_view b) {
  std::size_t i = 0;
  const std::size_t n = b.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(b[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    // The narrowed cases below depend on the lead byte: E0 80 80 fails because 80 is under A0, ED
    // A0 80 because A0 is over 9F, while E4 B8 AD passes.
    unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;       // no overlong forms
      else if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      else if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      return false;
    }
    // A sequence cut off at the end makes the whole text invalid; the check also keeps the loop
    // below inside the buffer.
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(b[i + k]);
      if (d < (k == 1 ? lo : 0x80) || d > (k == 1 ? hi : 0xBF)) return false;
    }
    i += len;
  }
  return true;
}

std::u16string decodeBody(std::string_view body, const std::string& charset) {
  std::string name = lowerAscii(charset);
  // Servers label GBK pages as gb2312; GBK is the superset they mean.
  if (name == "gb2312" || name == "gb_2312-80" || name == "x-gbk" || name == "gbk" || name == "cp936")
    name = "windows-936";
  std::u16string out;
  bool done = false;
  if (!name.empty()) {
    try {
      out = text::decodeCodePage(body, name);
      // Reached only when decoding did not throw, so a failed attempt falls through to the
      // detection below.
      done = true;
    } catch (const std::exception&) {
      // An unknown charset name: decoded as if none were named.
    }
  }
  // Nothing (usable) named: UTF-8, the default of XML and of the web
  // today, when the bytes are valid UTF-8; else the code page. A text in
  // the code page with Chinese in it is practically never valid UTF-8.
  if (!done) out = isUtf8(body) ? text::fromUtf8(body) : text::decodeCodePage(body);
  if (!out.empty() && out.front() == u'\uFEFF') out.erase(0, 1);
  return out;
}

bool isWebAddress(std::u16string_view url) {
  std::string scheme;
  std::string host = hostOf(url, &scheme);
  return !host.empty() && (scheme == "http" || scheme == "https");
}

bool isLoopbackAddress(std::u16string_view url) {
  std::string host = lowerAscii(hostOf(url));
  // curl returns an IPv6 host with its brackets, so they are part of the comparison.
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 in dotted form.
  if (host.rfind("127.", 0) != 0) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') ++dots;
    else if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return dots == 3;
}

bool OpenWebAddress(std::u16string_view url, const Launcher& launch) {
  if (!isWebAddress(url)) return false;
  // No control characters or spaces: the address goes to another program.
  for (char16_t c : url)
    if (c <= 0x20 || c == 0x7F) return false;
  std::string address = text::toUtf8(url);
  return launch ? launch("xdg-open", address) : spawnDetached("xdg-open", address);
}

}  // namespace sonavel::platform
