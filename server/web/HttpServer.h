#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "web/HttpTypes.h"

namespace quelvane {

// What one client can make the server hold.
struct HttpLimits {
  std::size_t MaxHeaderBytes = 16 * 1024;
  std::size_t MaxFormBodyBytes = 1 << 20;
  // Total time a client has for its request head and form body, from the moment it connected.
  std::chrono::seconds RequestTimeout{30};
  std::size_t MaxConnections = 512;
  // Longest stall of a streamed body or an answer in either direction once the request is read.
  std::chrono::seconds IdleTimeout{60};
};

// The HTTP/1.1 server: one thread per connection, one request per connection, every request of
// the methods GET, POST and HEAD handed to the handler, its answer written back.
class HttpServer {
 public:
  explicit HttpServer(RequestHandler handler, HttpLimits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Listens on `address`:`port` (port 0: any free port). False with `err` set when it cannot.
  bool Start(const std::string& address, std::uint16_t port, std::string* err);
  // Stops accepting, ends the open connections and joins every thread.
  void Stop();
  std::uint16_t Port() const;
  bool Running() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quelvane
