// A small HTTP/1.1 server on 127.0.0.1 for the online tests: one thread per
// connection, answers from handlers registered per path, and two unkind
// behaviours (never answering, answering forever) for the time-out and
// size-cap tests. Every connection is closed after one answer.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace sonavel::testing {

// Listens on a free loopback port and answers each connection on its own thread, while an acceptor
// thread takes new connections. A request is parsed, recorded, matched to a handler by its path
// without the query, and answered as the returned Response says. Handlers, recorded requests and
// the stop flag are shared between the threads and the test under one mutex. Destruction raises
// the flag, wakes the held connections and joins the threads, so a server can be dropped while a
// client is still waiting.
class TestServer {
 public:
  struct Request {
    std::string method, target, path, query, userAgent;
  };
  struct Response {
    enum class Kind { Normal, NeverAnswer, Endless };
    int status = 200;
    std::string contentType = "text/xml";
    std::string body;
    // NeverAnswer ignores the other fields, and Endless uses just contentType and always sends
    // status 200.
    Kind kind = Kind::Normal;
    std::string location;  // for redirects
  };
  using Handler = std::function<Response(const Request&)>;

  TestServer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0) throw std::runtime_error("socket");
    int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, so test processes running side by side do not
    // collide; getsockname below reads back the choice.
    addr.sin_port = 0;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 16) != 0)
      throw std::runtime_error("bind/listen");
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, when the socket is listening and port_ is set. A client may connect as soon as
    // the constructor returns, because the backlog holds it until it is accepted.
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  ~TestServer() {
    {
      // The flag is set under the mutex so that a NeverAnswer thread cannot miss the wake-up
      // between testing stopping_ and going to sleep.
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    // The acceptor must end first, since it may still be adding to connections_ while the loop
    // below walks it.
    acceptor_.join();
    for (std::thread& t : connections_) t.join();
    ::close(listen_);
  }

  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  std::u16string base16() const {
    std::string b = base();
    return std::u16string(b.begin(), b.end());
  }

  void route(const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_[path] = std::move(handler);
  }
  // A fixed answer.
  void serve(const std::string& path, std::string body, std::string contentType = "text/xml", int status = 200) {
    // Captures by value, because the handler runs on a connection thread long after the arguments
    // of serve are gone.
    route(path, [=](const Request&) {
      Response r;
      r.body = body;
      r.contentType = contentType;
      r.status = status;
      return r;
    });
  }

  std::vector<Request> requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void acceptLoop() {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return;
      }
      pollfd p{listen_, POLLIN, 0};
      // The 50 ms limit bounds how long the destructor waits for this loop to see stopping_.
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      connections_.emplace_back([this, fd] { serveConnection(fd); });
    }
  }

  bool stopping() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopping_;
  }

  static bool sendAll(int fd, const std::string& data) {
    std::size_t off = 0;
    while (off < data.size()) {
      // send may take part of the data, hence the loop. MSG_NOSIGNAL turns a client that hung up
      // into an error return instead of a SIGPIPE that would end the test program.
      ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<std::size_t>(n);
    }
    return true;
  }

  void serveConnection(int fd) {
    std::string head;
    char buf[4096];
    // Stops at the blank line that ends the headers; a request body is not waited for.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) {
        if (stopping()) break;
        continue;
      }
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    Request req;
    std::size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    if (sp1 != std::string::npos && sp2 != std::string::npos) {
      req.method = head.substr(0, sp1);
      req.target = head.substr(sp1 + 1, sp2 - sp1 - 1);
      std::size_t q = req.target.find('?');
      // "/ws.php?q=apple" gives path "/ws.php" and query "q=apple". Without a "?" q is npos, and
      // substr then keeps the whole target.
      req.path = req.target.substr(0, q);
      if (q != std::string::npos) req.query = req.target.substr(q + 1);
    }
    std::size_t ua = head.find("User-Agent: ");
    // 12 is the length of "User-Agent: ", so the value runs from there to the end of the line.
    if (ua != std::string::npos) req.userAgent = head.substr(ua + 12, head.find("\r\n", ua) - ua - 12);

    Handler handler;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before the handler is looked up, so requests answered with 404 are counted too.
      requests_.push_back(req);
      auto it = handlers_.find(req.path);
      // Copied so that the handler runs without the lock and may itself call route or requests.
      if (it != handlers_.end()) handler = it->second;
    }
    Response r;
    if (handler) r = handler(req);
    else {
      r.status = 404;
      r.body = "not found";
    }

    if (r.kind == Response::Kind::NeverAnswer) {
      std::unique_lock<std::mutex> lock(mutex_);
      // The wait releases the mutex while it sleeps, so other connections go on being served.
      wake_.wait(lock, [this] { return stopping_; });
    } else if (r.kind == Response::Kind::Endless) {
      sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: " + r.contentType + "\r\nConnection: close\r\n\r\n");
      std::string chunk(64 * 1024, 'x');
      // Ends when the client hangs up, which makes sendAll fail, or when the server is being
      // destroyed.
      while (!stopping() && sendAll(fd, chunk)) {
      }
    } else {
      std::string out = "HTTP/1.1 " + std::to_string(r.status) + " X\r\n";
      if (!r.contentType.empty()) out += "Content-Type: " + r.contentType + "\r\n";
      if (!r.location.empty()) out += "Location: " + r.location + "\r\n";
      out += "Content-Length: " + std::to_string(r.body.size()) + "\r\nConnection: close\r\n\r\n" + r.body;
      sendAll(fd, out);
    }
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }

  int listen_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> connections_;  // touched by the acceptor only, joined after it
  // Guards stopping_, handlers_ and requests_; mutable so that the const requests() can lock it.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::map<std::string, Handler> handlers_;
  std::vector<Request> requests_;
};

}  // namespace sonavel::testing
