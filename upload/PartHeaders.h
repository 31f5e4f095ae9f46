#pragma once

#include <string>
#include <vector>

namespace upload {

std::string AsciiLower(std::string text);

// The header lines of one part as "name=value" (name and value trimmed of blanks and control
// characters); lines without ":" are dropped. Lines end at CR, LF or CR LF.
std::vector<std::string> PartHeaderLines(const std::string& headers);

// The value of `name` (any case) in "name=value" lines, or "" when absent.
std::string ValueOf(const std::vector<std::string>& lines, const std::string& name);

// The parameters of a header value split at ";" outside double quotes, each without leading blanks
// and with its quotes removed, as "name=value".
std::vector<std::string> HeaderParameters(const std::string& value);

// Scanning from the end, removes each quote character found together with the next occurrence of
// that same quote, so that an apostrophe inside a double-quoted text stays.
std::string RemoveQuotes(const std::string& text);

}  // namespace upload
