#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelvane {

// The pieces of an x-www-form-urlencoded text or a query, split at "&" and each decoded like a
// request path ("+" is a blank); empty pieces are skipped.
std::vector<std::string> SplitParams(std::string_view encoded);

// True for "application/x-www-form-urlencoded", with or without parameters such as a charset.
bool IsFormContentType(std::string_view contentType);

// The path-and-query part of a request target: origin-form as it is, absolute-form
// ("http://host/a?b") reduced to its path; nothing for any other form ("*", "host:443", "a/b").
std::optional<std::string> OriginFormTarget(std::string_view target);

// Strict standard Base64 (padding optional, blanks not allowed inside); nothing for garbage.
std::optional<std::string> DecodeBase64(std::string_view text);

struct BasicCredentials {
  std::string UserName;
  std::string Password;
};

enum class AuthorizationKind { Basic, OtherScheme, Malformed };

struct AuthorizationResult {
  AuthorizationKind Kind = AuthorizationKind::Malformed;
  BasicCredentials Credentials;
};

// Reads an "Authorization" header value. Basic credentials are the decoded text split at its first
// ":"; a token that is not Base64 or decodes to a text with a 0 byte is Malformed.
AuthorizationResult ParseAuthorization(std::string_view value);

enum class RangeKind { Whole, Partial, Unsatisfiable };

struct RangeDecision {
  RangeKind Kind = RangeKind::Whole;
  std::uint64_t First = 0;
  std::uint64_t Length = 0;  // of the part to send (Partial only)
};

// Resolves a "Range" header against a file of `size` bytes. Only one byte range is honoured;
// several ranges, another unit or a malformed header mean the whole file.
RangeDecision ResolveRange(std::string_view header, std::uint64_t size);

// True when the "If-None-Match" or "If-Range" style list holds `etag` ("*" matches any);
// `weak` compares without the W/ prefix, otherwise a weak tag never matches.
bool EtagListMatches(std::string_view header, std::string_view etag, bool weak);

// An IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), independent of the process locale.
std::string HttpDate(std::time_t time);
// Reads an IMF-fixdate; nothing for any other text.
std::optional<std::time_t> ParseHttpDate(std::string_view text);

}  // namespace quelvane
