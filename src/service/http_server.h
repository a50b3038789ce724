// The HTTP side of `sonavel serve`, on libmicrohttpd: a pool of threads, a
// bound on connections, a time-out for clients that send nothing, a limit on
// the size of a request, and one log line per request.
#pragma once

#include <functional>
#include <iosfwd>
#include <mutex>
#include <string>

#include "service/dict_service.h"

struct MHD_Daemon;

namespace sonavel::service {

// A listening socket, bound before the server starts so that the port (any
// free one when 0 is asked for) is known to whoever builds the service.
class Listener {
 public:
  // Throws std::runtime_error (Chinese message) when the address is not an
  // IP address or cannot be bound.
  Listener(const std::string& address, unsigned short port);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  unsigned short port() const { return port_; }
  // Gives the socket away (to the server, which closes it).
  int release();

 private:
  int fd_ = -1;
  unsigned short port_ = 0;
};

struct ServerOptions {
  unsigned threads = 4;
  unsigned maxConnections = 256;
  unsigned idleTimeoutSeconds = 10;
  // Where the request log goes; null: no log.
  std::ostream* log = nullptr;
};

class HttpServer {
 public:
  // Starts serving on the listener at once; throws std::runtime_error when
  // the server cannot start.
  HttpServer(const DictService& service, Listener& listener, ServerOptions options);
  ~HttpServer();  // stops: open connections are closed
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  unsigned short port() const { return port_; }

  // Internal: one request (called on the pool's threads).
  int answer(void* connection, const char* url, const char* method);

 private:
  const DictService& service_;
  ServerOptions options_;
  MHD_Daemon* daemon_ = nullptr;
  unsigned short port_ = 0;
  std::mutex logMutex_;
};

}  // namespace sonavel::service
