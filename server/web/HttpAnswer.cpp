/*
 * Turns a handler's HttpResponse into bytes on the stream. EffectiveStatus chooses 401, 302 or the
 * handler's own status. WriteAnswer builds the framing headers itself, adds the handler's headers
 * through AppendExtraHeaders, and writes the head from ResponseHead followed by the body. File
 * answers go to WriteFileAnswer, which reuses ResponseHead and AppendExtraHeaders. Every head ends
 * with "Connection: close", so each connection carries exactly one answer.
 */
#include "web/HttpAnswer.h"

#include <strings.h>

#include <boost/beast/http/status.hpp>
#include <ctime>

#include "web/HttpRules.h"

namespace quelvane {
namespace {

constexpr std::string_view kUnauthorizedBody = "<HTML><BODY><B>401 Unauthorized</B></BODY></HTML>";

// Bad bytes are dropped rather than rejected. For example, "a\r\nX: y" becomes "aX: y" and stays
// inside a single header line.
std::string HeaderSafe(std::string_view value) {
  std::string safe;
  safe.reserve(value.size());
  for (char c : value) {
    if (c != '\r' && c != '\n' && c != '\0') safe.push_back(c);
  }
  return safe;
}

// The realm is written as a quoted string. After the header stripping, each quote and backslash
// gets a backslash in front, so a"b becomes "a\"b".
std::string QuotedRealm(std::string_view realm) {
  std::string quoted = "\"";
  for (char c : HeaderSafe(realm)) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

int EffectiveStatus(const HttpResponse& response) {
  // A realm takes priority over a location. A status outside 100..999, such as 0 or 1000, becomes
  // 500.
  if (!response.Realm.empty()) return 401;
  if (!response.Location.empty()) return 302;
  return response.Status >= 100 && response.Status <= 999 ? response.Status : 500;
}

}  // namespace

void AppendExtraHeaders(HeaderList& headers, const HeaderList& extra) {
  for (const auto& [name, value] : extra) {
    // The layer alone frames the answer; a second length or connection header would break it.
    if (strcasecmp(name.c_str(), "Content-Length") == 0 ||
        strcasecmp(name.c_str(), "Transfer-Encoding") == 0 ||
        strcasecmp(name.c_str(), "Connection") == 0)
      continue;
    headers.emplace_back(name, value);
  }
}

HttpResponse ErrorAnswer(int status, std::string text) {
  HttpResponse response;
  response.Status = status;
  response.ContentType = "text/plain; charset=utf-8";
  response.Content = std::move(text);
  return response;
}

std::string ResponseHead(int status, const HeaderList& headers) {
  std::string_view reason =
      boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  head += "Date: " + HttpDate(std::time(nullptr)) + "\r\n";
  for (const auto& [name, value] : headers) {
    head += HeaderSafe(name) + ": " + HeaderSafe(value) + "\r\n";
  }
  head += "Connection: close\r\n\r\n";
  return head;
}

bool WriteAnswer(HttpStream& stream, const HttpRequest& request, const HttpResponse& response) {
  int status = EffectiveStatus(response);
  // A challenge or redirect never serves the file, even when FilePath is set.
  if (status != 401 && status != 302 && !response.FilePath.empty()) {
    return WriteFileAnswer(stream, request, response);
  }
  std::string_view body = response.Content;
  std::string contentType = response.ContentType;
  // The fixed HTML body replaces the handler's content unless the handler declared a
  // ContentLength.
  if (status == 401 && !response.ContentLength) {
    body = kUnauthorizedBody;
    if (contentType.empty()) contentType = "text/html";
  }
  // A declared length that differs from the content would leave the client waiting for bytes
  // that never come (or reading the next answer's), so the content decides; HEAD has none.
  std::uint64_t length = body.size();
  // Only HEAD uses the declared length, because it sends no body. Otherwise the length is the
  // body's size: 120 bytes of content gives "Content-Length: 120".
  if (request.Method == "HEAD" && response.ContentLength) length = *response.ContentLength;

  HeaderList headers;
  if (status == 401)
    headers.emplace_back("WWW-Authenticate", "Basic realm=" + QuotedRealm(response.Realm));
  if (!response.Location.empty()) headers.emplace_back("Location", response.Location);
  if (!contentType.empty()) headers.emplace_back("Content-Type", contentType);
  headers.emplace_back("Content-Length", std::to_string(length));
  // Extra headers come after the layer's own. A repeated header that is not filtered out, such as
  // Content-Type, is therefore sent twice.
  AppendExtraHeaders(headers, response.Headers);
  if (!stream.WriteAll(ResponseHead(status, headers))) return false;
  // For HEAD, the answer ends after the head.
  return request.Method == "HEAD" || stream.WriteAll(body);
}

}  // namespace quelvane
