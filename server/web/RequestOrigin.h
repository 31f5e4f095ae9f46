#pragma once

#include <string_view>

namespace quelvane {

// Whether a browser sent the request on behalf of another site (a link, picture or form of a
// foreign page), judged by Sec-Fetch-Site, then Origin, then Referer against the Host header.
// Such a request carries the visitor's stored credentials without the visitor asking for it,
// so it must not change files. A request that carries none of the three headers (typed by hand,
// or from a program) is not foreign.
bool ComesFromAnotherSite(std::string_view host, std::string_view secFetchSite,
                          std::string_view origin, std::string_view referer);

}  // namespace quelvane
