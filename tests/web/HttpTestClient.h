/*
 * A blocking TCP client for the loopback address, plus a small response parser, for the HTTP
 * tests. RawClient connects once in its constructor and keeps the socket until it is destroyed.
 * Send, ReadSome, WaitReadable, CloseSending and ReadAll can then be mixed to drive one connection
 * step by step. ParseResponse splits a raw answer into status, lower-cased headers and body, and
 * Exchange combines one send, one read to close, and the parse.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace quelvane::test {

// A raw TCP client for the HTTP tests: it sends exactly the bytes given.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The 20-second receive timeout bounds every recv, so ReadSome and ReadAll return instead of
    // blocking on a silent server.
    timeval timeout{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect is only recorded here; callers check Connected().
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connected() const { return connected_; }
  bool Send(std::string_view bytes) {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE. A
      // partial send loops on the remaining bytes.
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // True when the server sent something (or closed) within `ms` milliseconds.
  bool WaitReadable(int ms) {
    pollfd fd{fd_, POLLIN, 0};
    return ::poll(&fd, 1, ms) > 0;
  }
  std::string ReadSome() {
    char buffer[4096];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    // Returns an empty string alike on close, error or timeout.
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }
  // Half-closes the connection: the server sees end of input, while its answer can still be read.
  void CloseSending() { ::shutdown(fd_, SHUT_WR); }
  // Everything until the server closes the connection (or 20 s pass).
  std::string ReadAll() {
    std::string all;
    char buffer[65536];
    for (;;) {
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      all.append(buffer, static_cast<std::size_t>(n));
    }
    return all;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

struct ParsedResponse {
  int Status = 0;  // 0: no answer at all
  std::string StatusLine;
  std::multimap<std::string, std::string> Headers;  // names in lower case
  std::string Body;

  bool Has(const std::string& name) const { return Headers.count(name) > 0; }
  std::string Get(const std::string& name) const {
    auto it = Headers.find(name);
    // Gives one of the values of a repeated header, or "" when the header is absent.
    return it == Headers.end() ? "" : it->second;
  }
};

inline ParsedResponse ParseResponse(const std::string& raw) {
  ParsedResponse parsed;
  std::size_t end = raw.find("\r\n\r\n");
  // Without the blank line ending the head, nothing is parsed and Status stays 0.
  if (end == std::string::npos) return parsed;
  std::size_t lineEnd = raw.find("\r\n");
  parsed.StatusLine = raw.substr(0, lineEnd);
  // The code is the three characters after "HTTP/1.1 ". For example, "HTTP/1.1 404 Not Found"
  // gives 404, and a line shorter than 12 characters leaves 0.
  if (parsed.StatusLine.size() >= 12) parsed.Status = std::stoi(parsed.StatusLine.substr(9, 3));
  std::size_t pos = lineEnd + 2;
  while (pos < end) {
    std::size_t next = raw.find("\r\n", pos);
    std::string line = raw.substr(pos, next - pos);
    std::size_t colon = line.find(':');
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Leading spaces of a value are dropped; trailing ones are kept.
    std::size_t valueStart = line.find_first_not_of(' ', colon + 1);
    parsed.Headers.emplace(name, valueStart == std::string::npos ? "" : line.substr(valueStart));
    pos = next + 2;
  }
  parsed.Body = raw.substr(end + 4);
  return parsed;
}

// Sends `raw` on a fresh connection and reads the answer until the server closes.
inline ParsedResponse Exchange(std::uint16_t port, std::string_view raw) {
  // One fresh connection per call. Whatever arrives before close or the timeout is parsed, even if
  // Send failed.
  RawClient client(port);
  client.Send(raw);
  return ParseResponse(client.ReadAll());
}

}  // namespace quelvane::test
