#pragma once

#include <string>

namespace upload {

// The path coding of every link and form field: ASCII letters, digits and "*-.@_" and "/" stay,
// a blank becomes "+", every other byte (a backslash included) becomes "%" and two upper-case
// hexadecimal digits.
std::string UrlEncodePath(const std::string& text);

// The inverse of UrlEncodePath in one pass: "+" is a blank, "%" and two hexadecimal digits is that
// byte (not examined again), "%" followed by anything else is the byte 14 in place of the three
// characters, every other byte is copied.
std::string UrlDecodePath(const std::string& text);

}  // namespace upload
