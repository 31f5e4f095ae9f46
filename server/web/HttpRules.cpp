/*
 * Parsing and formatting helpers for HTTP values: form parameters, request targets, Basic
 * credentials, byte ranges, entity-tag lists and IMF-fixdates. Unusable input produces nullopt,
 * Malformed or a Whole range. Trim and ParseNumber sit under most of the parsers, and the day and
 * month tables are shared by HttpDate and ParseHttpDate.
 */
#include "web/HttpRules.h"

#include <array>
#include <charconv>

#include "TextRules.h"
#include "web/Paths.h"

namespace quelvane {
namespace {

// Strips only spaces and tabs from both ends.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The digits must fill the whole text. A sign, a blank or a trailing letter (as in "12a") gives
// nothing, and so does a value that overflows 64 bits.
std::optional<std::uint64_t> ParseNumber(std::string_view text) {
  std::uint64_t value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Accepts the standard alphabet only. '=', '-', '_' and any other character give -1.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace

std::vector<std::string> SplitParams(std::string_view encoded) {
  std::vector<std::string> params;
  while (!encoded.empty()) {
    std::size_t amp = encoded.find('&');
    std::string_view piece = encoded.substr(0, amp);
    // Splitting happens before decoding, so an encoded "%26" stays inside its piece. "a=1&&b"
    // gives two pieces.
    if (!piece.empty()) params.push_back(DecodeRequestPath(piece));
    if (amp == std::string_view::npos) break;
    encoded.remove_prefix(amp + 1);
  }
  return params;
}

bool IsFormContentType(std::string_view contentType) {
  // The media type is compared without case and without parameters, so
  // "Application/X-WWW-Form-Urlencoded; charset=utf-8" matches.
  return EqualsNoCase(Trim(contentType.substr(0, contentType.find(';'))),
                      "application/x-www-form-urlencoded");
}

std::optional<std::string> OriginFormTarget(std::string_view target) {
  if (!target.empty() && target.front() == '/') return std::string(target);
  for (std::string_view scheme : {"http://", "https://"}) {
    if (!StartsWithNoCase(target, scheme)) continue;
    std::string_view rest = target.substr(scheme.size());
    std::size_t slash = rest.find_first_of("/?");
    if (slash == std::string_view::npos) return std::string("/");
    if (rest[slash] == '?') return "/" + std::string(rest.substr(slash));
    return std::string(rest.substr(slash));
  }
  return std::nullopt;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // A length of 4n+1 leaves six bits after the last full byte, which cannot be encoded output, so
  // it is rejected.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    int value = Base64Value(c);
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    // Each character adds six bits, and a byte is emitted whenever eight are pending. Three
    // characters (18 bits) give two bytes, and the two leftover bits are dropped. Older bits shift
    // out of the accumulator unused.
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

AuthorizationResult ParseAuthorization(std::string_view value) {
  AuthorizationResult result;
  value = Trim(value);
  std::size_t blank = value.find(' ');
  // The scheme is compared without case. "Bearer x" gives OtherScheme, while a Basic value with a
  // bad token stays Malformed.
  if (!EqualsNoCase(value.substr(0, blank), "Basic")) {
    result.Kind = AuthorizationKind::OtherScheme;
    return result;
  }
  // "Basic" with no token decodes to an empty text. That yields Basic credentials with an empty
  // user name.
  std::string_view token = blank == std::string_view::npos ? "" : Trim(value.substr(blank));
  std::optional<std::string> decoded = DecodeBase64(token);
  if (!decoded || decoded->find('\0') != std::string::npos) return result;
  std::size_t colon = decoded->find(':');
  result.Kind = AuthorizationKind::Basic;
  result.Credentials.UserName = decoded->substr(0, colon);
  // With no colon, the whole decoded text is the user name and the password stays empty.
  if (colon != std::string::npos) result.Credentials.Password = decoded->substr(colon + 1);
  return result;
}

RangeDecision ResolveRange(std::string_view header, std::uint64_t size) {
  RangeDecision whole;
  header = Trim(header);
  if (!StartsWithNoCase(header, "bytes=")) return whole;
  std::string_view range = Trim(header.substr(6));
  std::size_t dash = range.find('-');
  // A list such as "0-1,5-9", or a value with no dash, means the whole file.
  if (range.find(',') != std::string_view::npos || dash == std::string_view::npos) return whole;
  std::string_view firstText = Trim(range.substr(0, dash));
  std::string_view lastText = Trim(range.substr(dash + 1));
  if (firstText.empty()) {
    std::optional<std::uint64_t> suffix = ParseNumber(lastText);
    if (!suffix) return whole;
    // "bytes=-0", or any suffix range against an empty file, cannot be satisfied.
    if (*suffix == 0 || size == 0) return {RangeKind::Unsatisfiable, 0, 0};
    std::uint64_t length = std::min(*suffix, size);
    // For a 1000-byte file, "-200" gives First 800 and Length 200. "-5000" gives First 0 and
    // Length 1000.
    return {RangeKind::Partial, size - length, length};
  }
  std::optional<std::uint64_t> first = ParseNumber(firstText);
  std::optional<std::uint64_t> last =
      lastText.empty() ? std::optional<std::uint64_t>(UINT64_MAX) : ParseNumber(lastText);
  // A reversed range such as "5-3" is ignored, and the whole file is sent.
  if (!first || !last || *last < *first) return whole;
  if (*first >= size) return {RangeKind::Unsatisfiable, 0, 0};
  // Here first < size, so size - 1 cannot underflow. For 1000 bytes, "900-2000" ends at 999,
  // giving Length 100.
  std::uint64_t end = std::min(*last, size - 1);
  return {RangeKind::Partial, *first, end - *first + 1};
}

bool EtagListMatches(std::string_view header, std::string_view etag, bool weak) {
  header = Trim(header);
  // "*" matches only when it is the whole header.
  if (header == "*") return true;
  auto strip = [](std::string_view tag) { return tag.substr(0, 2) == "W/" ? tag.substr(2) : tag; };
  while (!header.empty()) {
    std::size_t comma = header.find(',');
    std::string_view tag = Trim(header.substr(0, comma));
    // A weak comparison strips "W/" from both sides. A strong comparison needs identical text, and
    // the tag must not be weak.
    if (weak ? strip(tag) == strip(etag) : (tag == etag && tag.substr(0, 2) != "W/")) return true;
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  return false;
}

std::string HttpDate(std::time_t time) {
  std::tm tm{};
  gmtime_r(&time, &tm);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return text;
}

std::optional<std::time_t> ParseHttpDate(std::string_view text) {
  text = Trim(text);
  // "Sun, 06 Nov 1994 08:49:37 GMT": every field sits at a fixed place.
  if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT") {
    return std::nullopt;
  }
  std::tm tm{};
  int month = -1;
  for (int i = 0; i < 12; ++i) {
    // Month names must match the table's case exactly.
    if (text.substr(8, 3) == kMonths[i]) month = i;
  }
  auto field = [&](std::size_t at, std::size_t len) { return ParseNumber(text.substr(at, len)); };
  auto day = field(5, 2), year = field(12, 4), hour = field(17, 2), minute = field(20, 2),
       second = field(23, 2);
  // The weekday letters are not checked. Seconds up to 60 allow a leap second, and the day is only
  // range-checked against 31, whatever the month.
  if (month < 0 || !day || !year || !hour || !minute || !second || text[7] != ' ' ||
      text[11] != ' ' || text[16] != ' ' || text[19] != ':' || text[22] != ':' || *day < 1 ||
      *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  tm.tm_mday = static_cast<int>(*day);
  tm.tm_mon = month;
  tm.tm_year = static_cast<int>(*year) - 1900;
  tm.tm_hour = static_cast<int>(*hour);
  tm.tm_min = static_cast<int>(*minute);
  tm.tm_sec = static_cast<int>(*second);
  // timegm reads the fields as UTC, whatever the process time zone is.
  return timegm(&tm);
}

}  // namespace quelvane
