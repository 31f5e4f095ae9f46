/*
 * Reads a CGI request from its environment and standard input, and writes the reply.
 * ReadCgiRequest fetches values through an injectable lookup, preferring the "HTTP_" variants, and
 * parses the length strictly. ReadBody streams at most that many bytes from a descriptor into a
 * callback in 64 KiB blocks. WriteCgiResponse sends a fixed 200 header with an exact
 * Content-Length, then the body. Reads and writes both retry when interrupted by a signal (EINTR).
 */
#include "CgiFrame.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <vector>

namespace upload {

namespace {

std::string Preferred(const EnvironmentLookup& lookup, const char* name) {
  std::optional<std::string> headerValue = lookup((std::string("HTTP_") + name).c_str());
  if (headerValue && !headerValue->empty()) return *headerValue;
  return lookup(name).value_or("");
}

// Loops because write may accept fewer bytes than asked. A write that returns zero counts as a
// failure so the loop cannot spin.
bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<std::string> ProcessEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// Examples: " 42\t" gives 42, while "", "4a", "+5" and "4 2" give -1. Before multiplying, value
// must not exceed (max − digit) / 10, so a number past the int64 maximum gives -1 instead of
// wrapping.
std::int64_t ParseContentLength(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t");
  std::size_t last = text.find_last_not_of(" \t");
  if (first == std::string::npos) return -1;
  std::int64_t value = 0;
  for (std::size_t i = first; i <= last; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return -1;
    if (value > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

CgiRequest ReadCgiRequest(const EnvironmentLookup& lookup) {
  CgiRequest request;
  request.contentType = Preferred(lookup, "CONTENT_TYPE");
  request.announcedSize = ParseContentLength(Preferred(lookup, "CONTENT_LENGTH"));
  request.guardedProgram = lookup("QUELVANE_PROGRAM").value_or("");
  request.guardedSettings = lookup("QUELVANE_SETTINGS").value_or("");
  return request;
}

std::int64_t ReadBody(int fd, std::int64_t limit,
                      const std::function<void(const char*, std::size_t)>& consume) {
  constexpr std::size_t kBlock = 64 * 1024;
  std::vector<char> block(kBlock);
  std::int64_t total = 0;
  // A negative or zero limit skips the loop and returns 0. No read asks for more than what
  // remains, so bytes past the announced length are never consumed.
  while (total < limit) {
    std::size_t want = static_cast<std::size_t>(
        std::min<std::int64_t>(limit - total, static_cast<std::int64_t>(kBlock)));
    ssize_t n = ::read(fd, block.data(), want);
    if (n < 0 && errno == EINTR) continue;
    // End of input or a read error stops early. The caller can tell by comparing the returned
    // total with the limit.
    if (n <= 0) break;
    total += n;
    consume(block.data(), static_cast<std::size_t>(n));
  }
  return total;
}

bool WriteCgiResponse(int fd, const std::string& body) {
  std::string head = "Status: 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n";
  return WriteAll(fd, head) && WriteAll(fd, body);
}

}  // namespace upload
