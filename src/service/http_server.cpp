/*
 * Opens a listening TCP socket and answers the HTTP requests that reach it through libmicrohttpd.
 * A Listener binds the socket first and the server then takes the descriptor over, so the port is
 * settled before serving starts. The library calls onRequest several times for one request; once
 * the body is drained it goes on to answer, which asks the DictService for a Response, wraps its
 * file or body for the library, queues it and writes the log line. The pool's threads share one
 * service and one log, and only the log needs a lock here.
 */
#include "service/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ostream>
#include <stdexcept>

namespace sonavel::service {
namespace {

// The query's "q", percent-decoded by the library (bytes: GBK or UTF-8).
// The library stops a value at a NUL byte; a query with one is cut there.
std::string queryArgument(MHD_Connection* c) {
  // Null when the query has no "q"; it becomes an empty string, so a missing and an empty "q" look
  // the same to the service.
  const char* q = MHD_lookup_connection_value(c, MHD_GET_ARGUMENT_KIND, "q");
  return q ? q : "";
}

// Gives "-" when the library has no address or the family is neither IPv4 nor IPv6. One buffer of
// the IPv6 length serves both, since IPv4 text is shorter.
std::string clientAddress(MHD_Connection* c) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (!info || !info->client_addr) return "-";
  char buf[INET6_ADDRSTRLEN] = "-";
  const sockaddr* sa = info->client_addr;
  if (sa->sa_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
  else if (sa->sa_family == AF_INET6)
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, buf, sizeof buf);
  return buf;
}

MHD_Result onRequest(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                     const char*, size_t* uploadSize, void** state) {
  // The first call only announces the request; a body (none is expected)
  // is consumed and ignored before the answer.
  if (*state == nullptr) {
    // Only its address is used, as a value that is not null. The library keeps *state per request,
    // so sharing one marker between threads is harmless and nothing has to be freed.
    static int marker;
    *state = &marker;
    return MHD_YES;
  }
  // Setting the size to 0 tells the library that this piece of the body was consumed. It calls
  // again, and the call with size 0 is the one that gets the answer.
  if (*uploadSize != 0) {
    *uploadSize = 0;
    return MHD_YES;
  }
  // MHD_NO makes the library close the connection without an answer.
  return static_cast<HttpServer*>(cls)->answer(connection, url, method) ? MHD_YES : MHD_NO;
}

}  // namespace

Listener::Listener(const std::string& address, unsigned short port) {
  // Large enough for either family and zeroed; v4 and v6 are two views of these same bytes, and
  // only the one whose address parses is filled in.
  sockaddr_storage addr{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof(sockaddr_in);
  } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof(sockaddr_in6);
  } else {
    throw std::runtime_error("不是 IP 地址：" + address);
  }
  // Non-blocking because several polling threads accept from this one socket: a thread that finds
  // the connection already taken must not hang in accept.
  fd_ = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) throw std::runtime_error(std::string("无法创建网络连接：") + std::strerror(errno));
  // Lets a restarted service bind its port again while old connections still linger in TIME_WAIT.
  const int on = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), length) != 0 || ::listen(fd_, 128) != 0) {
    // Saved before close, which may change errno. The socket is closed by hand because a
    // destructor does not run for an object whose constructor throws.
    const int e = errno;
    ::close(fd_);
    fd_ = -1;
    throw std::runtime_error("无法在 " + address + " 端口 " + std::to_string(port) + " 上启动服务（" +
                             (e == EADDRINUSE ? std::string("端口已被占用")
                              : e == EACCES   ? std::string("没有权限")
                                              : std::string(std::strerror(e))) +
                             "）");
  }
  // Reads the port back from the kernel, since with port 0 the real number exists only after bind.
  sockaddr_storage bound{};
  socklen_t boundLength = sizeof bound;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &boundLength);
  port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

Listener::~Listener() {
  if (fd_ >= 0) ::close(fd_);
}

// Leaves -1 behind, so the destructor closes nothing and a second release returns -1, which the
// HttpServer constructor refuses.
int Listener::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

// Keeps only a reference to the service, which must therefore outlive the server.
HttpServer::HttpServer(const DictService& service, Listener& listener, ServerOptions options)
    : service_(service), options_(std::move(options)) {
  port_ = listener.port();
  const int fd = listener.release();
  if (fd < 0) throw std::runtime_error("服务的网络连接已被使用");
  // Requests may arrive on the pool's threads before this call returns, so everything answer uses
  // must be set up by now. The port argument is 0 because the socket is passed in. The casts
  // matter: the options are variadic, and the library reads each one with a fixed type.
  daemon_ = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ERROR_LOG, 0, nullptr,
                             nullptr, &onRequest, this,
                             MHD_OPTION_LISTEN_SOCKET, fd,
                             MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned>(options_.threads),
                             MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(options_.maxConnections),
                             MHD_OPTION_CONNECTION_TIMEOUT, static_cast<unsigned>(options_.idleTimeoutSeconds),
                             // Headers and query of one request: a lookup needs little.
                             MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(16 * 1024),
                             MHD_OPTION_END);
  if (!daemon_) {
    ::close(fd);
    throw std::runtime_error("无法启动词典服务");
  }
}

HttpServer::~HttpServer() {
  // Waits for the pool's threads to end, so no call to answer can still be using the members when
  // they are destroyed.
  if (daemon_) MHD_stop_daemon(daemon_);
}

int HttpServer::answer(void* conn, const char* url, const char* method) {
  auto* connection = static_cast<MHD_Connection*>(conn);
  const auto started = std::chrono::steady_clock::now();
  const std::string query = queryArgument(connection);
  Response r = service_.handle(method, url, query);

  MHD_Response* response = nullptr;
  std::size_t bytes = 0;
  // A file takes precedence over the body.
  if (!r.file.empty()) {
    const int fd = ::open(r.file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    // Size and type are taken from the open descriptor, so they belong to the very file that is
    // sent even if its name is replaced meanwhile. A directory also opens read-only, hence the
    // test for a regular file.
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      bytes = static_cast<std::size_t>(st.st_size);
      // The response now owns the descriptor and closes it when it is destroyed.
      response = MHD_create_response_from_fd(static_cast<uint64_t>(st.st_size), fd);
    } else {
      if (fd >= 0) ::close(fd);
      r = Response{500, "text/plain; charset=utf-8", "cannot read the recording\n", {}};
    }
  }
  if (!response) {
    bytes = r.body.size();
    // The library must copy, because r is gone when this method returns while the sending may
    // still go on.
    response = MHD_create_response_from_buffer(r.body.size(), r.body.data(), MHD_RESPMEM_MUST_COPY);
  }
  if (!response) return 0;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, r.contentType.c_str());
  const MHD_Result ok = MHD_queue_response(connection, static_cast<unsigned>(r.status), response);
  // Drops only this method's reference; the queued response lives until it has been sent.
  MHD_destroy_response(response);

  if (options_.log) {
    // Covers the lookup and the queueing, not the transfer to the client.
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
    // Keeps the parts of one line together when several threads log at once.
    std::lock_guard lock(logMutex_);
    *options_.log << clientAddress(connection) << ' ' << method << ' ' << url;
    // Logs the length of the query, not its text: two Chinese characters in UTF-8 give "?q=6B".
    if (!query.empty()) *options_.log << "?q=" << query.size() << "B";
    *options_.log << ' ' << r.status << ' ' << bytes << ' ' << us / 1000.0 << "ms\n";
    options_.log->flush();
  }
  return ok == MHD_YES;
}

}  // namespace sonavel::service
