#pragma once

#include <string>
#include <string_view>

namespace quelvane {

// For HTML text and attribute values: & < > " ' become character references.
std::string HtmlEscape(std::string_view text);

// The content of a JavaScript string literal (either quote): backslash, both quotes, CR, LF and
// "</" are written as escapes. Inside an HTML attribute, HTML-escape the result as well.
std::string JsStringEscape(std::string_view text);

}  // namespace quelvane
