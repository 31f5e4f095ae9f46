/*
 * Linear lookups over the request's parameter and header lists, each returning the first match.
 */
#include "web/HttpTypes.h"

#include <strings.h>

namespace quelvane {

std::string HttpRequest::Param(std::string_view name) const {
  for (const std::string& param : Params) {
    if (param.size() > name.size() && param[name.size()] == '=' &&
        std::string_view(param).substr(0, name.size()) == name)
      return param.substr(name.size() + 1);
    // A bare name without '=' counts as a match with an empty value and ends the search: with
    // {"b","b=2"}, Param("b") is empty.
    if (param == name) return {};
  }
  return {};
}

std::string HttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : Headers) {
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0)
      return value;
  }
  return {};
}

}  // namespace quelvane
