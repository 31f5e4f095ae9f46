/*
 * Table tests for the pure helpers in HttpRules: range resolution, Basic authorization parsing,
 * HTTP date formatting and parsing, request target normalisation, form content type detection and
 * etag list matching. No server is involved; each case passes a header string and compares the
 * returned decision or value.
 */
#include <gtest/gtest.h>

#include "web/HttpRules.h"

namespace quelvane {
namespace {

TEST(HttpRules, ResolveRange) {
  struct Case {
    const char* header;
    std::uint64_t size;
    RangeKind kind;
    std::uint64_t first, length;
  };
  // Unit names match case-insensitively. A suffix longer than the file (-20 of 10) covers bytes 0
  // to 9, and an end of 18446744073709551615 is clipped to 5 bytes from offset 5. A start at the
  // size, or any range on an empty file, is Unsatisfiable. A number past 64 bits, missing numbers,
  // a sign, several ranges, a wrong separator or an empty header all give Whole.
  const Case cases[] = {
      {"bytes=0-0", 10, RangeKind::Partial, 0, 1},
      {"bytes=2-", 10, RangeKind::Partial, 2, 8},
      {"bytes=-20", 10, RangeKind::Partial, 0, 10},
      {"Bytes=3-4", 10, RangeKind::Partial, 3, 2},
      {"bytes=5-18446744073709551615", 10, RangeKind::Partial, 5, 5},
      {"bytes=10-", 10, RangeKind::Unsatisfiable, 0, 0},
      {"bytes=-1", 0, RangeKind::Unsatisfiable, 0, 0},
      {"bytes=0-", 0, RangeKind::Unsatisfiable, 0, 0},
      {"bytes=18446744073709551616-", 10, RangeKind::Whole, 0, 0},
      {"bytes=-", 10, RangeKind::Whole, 0, 0},
      {"bytes=a-b", 10, RangeKind::Whole, 0, 0},
      {"bytes=+1-2", 10, RangeKind::Whole, 0, 0},
      {"bytes=1-2,4-5", 10, RangeKind::Whole, 0, 0},
      {"bytes 1-2", 10, RangeKind::Whole, 0, 0},
      {"", 10, RangeKind::Whole, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    RangeDecision decision = ResolveRange(c.header, c.size);
    EXPECT_EQ(decision.Kind, c.kind);
    // First and Length are only meaningful for Partial.
    if (c.kind == RangeKind::Partial) {
      EXPECT_EQ(decision.First, c.first);
      EXPECT_EQ(decision.Length, c.length);
    }
  }
}

TEST(HttpRules, Authorization) {
  struct Case {
    const char* header;
    AuthorizationKind kind;
    const char* user;
    const char* password;
  };
  // The scheme matches case-insensitively, with extra spaces allowed. The split is at the first
  // colon, so later colons stay in the password, and missing padding is accepted. "Basic " alone
  // yields Basic with empty credentials. An invalid character, a single leftover character and a
  // second token make Malformed. The scheme must be a whole word, so "Basically" counts as another
  // scheme.
  const Case cases[] = {
      {"Basic YTpi", AuthorizationKind::Basic, "a", "b"},
      {"basic   YTpiOmM=  ", AuthorizationKind::Basic, "a", "b:c"},
      {"Basic YQ", AuthorizationKind::Basic, "a", ""},
      {"Basic ", AuthorizationKind::Basic, "", ""},
      {"Basic w6Q6w7Y=", AuthorizationKind::Basic, "\xC3\xA4", "\xC3\xB6"},
      {"Basic YT@i", AuthorizationKind::Malformed, "", ""},
      {"Basic Y", AuthorizationKind::Malformed, "", ""},
      {"Basic YTpi YTpi", AuthorizationKind::Malformed, "", ""},
      {"Basic YQBi", AuthorizationKind::Malformed, "", ""},
      {"Digest username=\"a\"", AuthorizationKind::OtherScheme, "", ""},
      {"Basically YTpi", AuthorizationKind::OtherScheme, "", ""},
      {"", AuthorizationKind::OtherScheme, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    AuthorizationResult result = ParseAuthorization(c.header);
    EXPECT_EQ(result.Kind, c.kind);
    EXPECT_EQ(result.Credentials.UserName, c.user);
    EXPECT_EQ(result.Credentials.Password, c.password);
  }
}

TEST(HttpRules, HttpDates) {
  // Formatting and parsing must round-trip the same instant.
  EXPECT_EQ(HttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  // Only the fixed GMT form parses. The other date layouts, a bad month name, hour 25, a non-GMT
  // zone and an empty string give nullopt.
  for (const char* bad : {"Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994",
                          "Sun, 06 Nox 1994 08:49:37 GMT", "Sun, 06 Nov 1994 25:49:37 GMT",
                          "Sun, 06 Nov 1994 08:49:37 UTC", ""}) {
    EXPECT_EQ(ParseHttpDate(bad), std::nullopt) << bad;
  }
}

TEST(HttpRules, TargetsAndForms) {
  // An absolute target keeps only its path and query, with "/" supplied when the path is empty;
  // the scheme matches case-insensitively. "*" and relative targets give nullopt.
  EXPECT_EQ(OriginFormTarget("/a?b"), "/a?b");
  EXPECT_EQ(OriginFormTarget("HTTP://host:8/x/y?q"), "/x/y?q");
  EXPECT_EQ(OriginFormTarget("http://host?q"), "/?q");
  EXPECT_EQ(OriginFormTarget("http://host"), "/");
  EXPECT_EQ(OriginFormTarget("*"), std::nullopt);
  EXPECT_EQ(OriginFormTarget("a/b"), std::nullopt);
  // Type and subtype match case-insensitively, and parameters after ';' are ignored.
  EXPECT_TRUE(IsFormContentType("Application/X-WWW-Form-Urlencoded ; charset=utf-8"));
  EXPECT_FALSE(IsFormContentType("multipart/form-data; boundary=x"));
  // "*" matches. With the last argument false, a W/ entry does not match the plain tag; with true,
  // it matches even inside a list with spaces.
  EXPECT_TRUE(EtagListMatches("*", "\"x\"", false));
  EXPECT_FALSE(EtagListMatches("W/\"x\"", "\"x\"", false));
  EXPECT_TRUE(EtagListMatches("\"y\" , W/\"x\"", "\"x\"", true));
}

}  // namespace
}  // namespace quelvane
