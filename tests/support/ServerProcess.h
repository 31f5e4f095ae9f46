#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace quelvane::test {

// The real server program, started headless on 127.0.0.1 with its files in a folder of the
// test's own, and stopped with SIGTERM when the object goes.
class ServerProcess {
 public:
  // `program` is the built server unless a test runs a copy of its own (with its own cgi-bin).
  explicit ServerProcess(const std::string& configDir,
                         const std::vector<std::string>& extraArgs = {},
                         const std::vector<std::string>& extraEnv = {},
                         const std::string& program = QUELVANE_BINARY);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  std::uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  // Sends SIGTERM and waits; returns the exit code (or 128 + signal).
  int Stop();
  // Everything the program wrote to its standard error so far (after Stop: all of it).
  std::string Errors() const;

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
  std::string errPath_;
};

struct RawResponse {
  bool Answered = false;  // false: the connection closed without a byte
  int Status = 0;
  std::string Head;
  std::map<std::string, std::string> Headers;  // names in lower case
  std::string Body;
};

// Sends `request` as it stands on a new connection to 127.0.0.1:port and reads until close.
RawResponse SendRaw(std::uint16_t port, const std::string& request);
// A GET (or another method) with "Connection: close" and the given further header lines.
RawResponse Request(std::uint16_t port, const std::string& method, const std::string& target,
                    const std::vector<std::string>& headerLines = {}, const std::string& body = "");
inline RawResponse Get(std::uint16_t port, const std::string& target,
                       const std::vector<std::string>& headerLines = {}) {
  return Request(port, "GET", target, headerLines);
}
// "Authorization: Basic ..." for the given credentials.
std::string BasicAuth(const std::string& user, const std::string& password);

}  // namespace quelvane::test
