#include <gtest/gtest.h>

#include "web/RequestOrigin.h"

namespace quelvane {
namespace {

TEST(ComesFromAnotherSite, Table) {
  struct Case {
    const char* secFetchSite;
    const char* origin;
    const char* referer;
    bool foreign;
  };
  const Case cases[] = {
      {"", "", "", false},  // typed by hand or sent by a program
      {"same-origin", "", "", false},
      {"none", "", "", false},  // a bookmark or the address bar
      {"cross-site", "", "http://srv:8080/x", true},
      {"same-site", "", "", true},  // another host of the same domain
      {"", "http://srv:8080", "", false},
      {"", "http://SRV:8080", "", false},
      {"", "http://evil.test", "http://srv:8080/", true},
      {"", "null", "", true},
      {"", "", "http://srv:8080/a/b?c", false},
      {"", "", "http://srv:80/", true},  // another port is another site
      {"", "", "http://srv:8080.evil.test/", true},
      {"", "", "no url", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComesFromAnotherSite("srv:8080", c.secFetchSite, c.origin, c.referer), c.foreign)
        << c.secFetchSite << " | " << c.origin << " | " << c.referer;
  }
}

}  // namespace
}  // namespace quelvane
