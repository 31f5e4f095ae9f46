#include "web/RequestOrigin.h"

#include "TextRules.h"

namespace quelvane {

namespace {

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
    return !EqualsNoCase(secFetchSite, "same-origin") && !EqualsNoCase(secFetchSite, "none");
  if (!origin.empty()) return !EqualsNoCase(AuthorityOf(origin), host);
  if (!referer.empty()) return !EqualsNoCase(AuthorityOf(referer), host);
  return false;
}

}  // namespace quelvane
