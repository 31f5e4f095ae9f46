/*
 * Codes paths for links and form fields. Encoding keeps a fixed set of bytes, turns a blank into
 * "+" and turns every other byte into "%" plus two hex digits. Decoding undoes this in one
 * left-to-right pass.
 */
#include "PathCoding.h"

namespace upload {

namespace {

bool CopiedAsIs(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '.' || c == '@' || c == '_' || c == '/';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string UrlEncodePath(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // Using unsigned char keeps c >> 4 within 0 to 15 for bytes at or above 0x80. For example, the
  // byte 0xC3 becomes "%C3" and a backslash becomes "%5C".
  for (unsigned char c : text) {
    if (CopiedAsIs(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::string UrlDecodePath(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // The bounds checks stop reads past the end. For example, "%41" gives 'A' and "%00" gives a
      // zero byte. "%zz" gives byte 14, as does a trailing "%4", where i += 2 then ends the loop.
      int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
      int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
      out += (high >= 0 && low >= 0) ? static_cast<char>(high * 16 + low) : '\x0E';
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace upload
