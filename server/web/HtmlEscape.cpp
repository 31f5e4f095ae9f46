/*
 * Escapes text for two places it can be embedded: HTML markup and JavaScript string literals. Each
 * function copies the input one byte at a time and replaces only the listed characters. Every
 * other byte, including non-ASCII bytes, passes through unchanged.
 */
#include "web/HtmlEscape.h"

namespace quelvane {

std::string HtmlEscape(std::string_view text) {
  std::string out;
  // The reserve is only a lower bound, because escapes can only make the output longer.
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string JsStringEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '<':
        // "</script>" inside a script string would end the script.
        out += (i + 1 < text.size() && text[i + 1] == '/') ? "\\x3C" : "<";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace quelvane
