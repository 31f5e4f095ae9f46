#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace upload {

// What the program takes from its CGI/1.1 environment.
struct CgiRequest {
  std::string contentType;
  // -1 when the length is absent or not a decimal number.
  std::int64_t announcedSize = -1;
  std::string guardedProgram;
  std::string guardedSettings;
};

using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// Reads the request from the environment; an "HTTP_" variable of the same name takes precedence
// over CONTENT_TYPE and CONTENT_LENGTH when it is set and not empty.
CgiRequest ReadCgiRequest(const EnvironmentLookup& lookup);

// The value of a process environment variable, or nothing when it is not set.
std::optional<std::string> ProcessEnvironment(const char* name);

std::int64_t ParseContentLength(const std::string& text);

// Reads standard input until `limit` bytes have arrived or the input ends, handing each block to
// `consume`; returns the number of bytes read. A negative limit reads nothing.
std::int64_t ReadBody(int fd, std::int64_t limit,
                      const std::function<void(const char*, std::size_t)>& consume);

// Writes one CGI response with status 200 and content type "text/html" to `fd`.
bool WriteCgiResponse(int fd, const std::string& body);

}  // namespace upload
