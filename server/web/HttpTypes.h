#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quelvane {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The part of a request body that the HTTP layer has not read yet (uploads and CGI bodies are
// streamed, never held whole).
class BodySource {
 public:
  virtual ~BodySource() = default;
  // Reads up to `size` bytes; returns 0 at the end of the body, or on failure with `err` set.
  virtual std::size_t Read(char* data, std::size_t size, std::string* err) = 0;
  // Bytes of the body still to come, as announced by Content-Length.
  virtual std::uint64_t Remaining() const = 0;
};

// The connection itself, for answers that the handler writes as they are produced (CGI output).
class RawSink {
 public:
  virtual ~RawSink() = default;
  virtual bool Write(std::string_view bytes) = 0;
  virtual bool Connected() const = 0;
};

// A request as the HTTP layer hands it to the handler.
struct HttpRequest {
  std::string Method;               // "GET", "POST" or "HEAD"
  std::string RawTarget;            // the target exactly as received
  std::string Path;                 // the target before "?", decoded once (DecodeRequestPath)
  std::string Query;                // the raw text after "?"
  std::vector<std::string> Params;  // "name=value", form body first, then the query, decoded
  std::string FormBody;             // the raw x-www-form-urlencoded body, when there was one
  std::string RemoteAddress;        // dotted IPv4 text
  std::uint16_t RemotePort = 0;
  std::string LocalAddress;
  std::uint16_t LocalPort = 0;
  bool CredentialsPresent = false;
  std::string UserName;
  std::string Password;
  std::string Host;
  std::string Referer;
  std::string UserAgent;
  std::string ContentType;
  std::optional<std::uint64_t> ContentLength;
  std::string HttpVersion;     // "HTTP/1.1"
  HeaderList Headers;          // every header as received, in order
  BodySource* Body = nullptr;  // the unread body (never null while the handler runs)

  // The value of the first parameter `name`, or empty.
  std::string Param(std::string_view name) const;
  // The value of a header, compared without regard to case, or empty.
  std::string Header(std::string_view name) const;
};

// The answer, as the handler sets it.
struct HttpResponse {
  int Status = 200;  // used when neither Realm nor Location decide it
  std::string ContentType;
  std::string Content;
  std::optional<std::uint64_t> ContentLength;
  std::string Realm;      // non-empty: 401 with WWW-Authenticate: Basic realm="Realm"
  std::string Location;   // non-empty: 302 (or the Location header of a 401)
  HeaderList Headers;     // further headers
  std::string FilePath;   // non-empty: the layer serves this file (ranges, conditional requests)
  bool Streamed = false;  // the handler wrote the whole answer through the RawSink itself
};

using RequestHandler = std::function<void(HttpRequest&, HttpResponse&, RawSink&)>;

}  // namespace quelvane
