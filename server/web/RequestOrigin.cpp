#include "web/RequestOrigin.h"

#include <strings.h>

namespace quelvane {

namespace {

bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The "host[:port]" of an absolute URL or origin; empty when it has none.
std::string_view AuthorityOf(std::string_view url) {
  std::size_t start = url.find("//");
  if (start == std::string_view::npos) return {};
  url.remove_prefix(start + 2);
  return url.substr(0, url.find_first_of("/?#"));
}

}  // namespace

bool ComesFromAnotherSite(std::string_view host, std::string_view secFetchSite,
                          std::string_view origin, std::string_view referer) {
  if (!secFetchSite.empty())
    return !SameNoCase(secFetchSite, "same-origin") && !SameNoCase(secFetchSite, "none");
  if (!origin.empty()) return !SameNoCase(AuthorityOf(origin), host);
  if (!referer.empty()) return !SameNoCase(AuthorityOf(referer), host);
  return false;
}

}  // namespace quelvane
