/*
 * Parses the header block of one multipart part. PartHeaderLines turns each line into a trimmed
 * "name=value" entry, and ValueOf looks one up regardless of case. HeaderParameters splits a value
 * such as a Content-Disposition at ";" outside double quotes. RemoveQuotes then strips quote pairs
 * from each parameter.
 */
#include "PartHeaders.h"

namespace upload {

namespace {

bool IsBlankOrControl(unsigned char c) {
  // Every byte up to and including the blank, such as tab, CR or NUL, counts as blank, and so does
  // DEL. Bytes at or above 0x80 do not.
  return c <= ' ' || c == 0x7F;
}

std::string Trim(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && IsBlankOrControl(text[first])) ++first;
  while (last > first && IsBlankOrControl(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// Splits at the first colon only, so a value such as "C:\x" keeps its own colon. A line with no
// colon, including an empty one, adds nothing.
void AddHeaderLine(const std::string& line, std::vector<std::string>& lines) {
  std::size_t colon = line.find(':');
  if (colon == std::string::npos) return;
  lines.push_back(Trim(line.substr(0, colon)) + "=" + Trim(line.substr(colon + 1)));
}

void AddParameter(const std::string& text, std::vector<std::string>& parameters) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return;
  parameters.push_back(RemoveQuotes(text.substr(first)));
}

}  // namespace

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::vector<std::string> PartHeaderLines(const std::string& headers) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    char c = headers[i];
    if (c != '\r' && c != '\n') {
      line += c;
      continue;
    }
    // CR LF is consumed as a single line end. A lone CR or LF also ends a line.
    if (c == '\r' && i + 1 < headers.size() && headers[i + 1] == '\n') ++i;
    AddHeaderLine(line, lines);
    line.clear();
  }
  // The last line is added even without a line end after it.
  AddHeaderLine(line, lines);
  return lines;
}

std::string ValueOf(const std::vector<std::string>& lines, const std::string& name) {
  std::string wanted = AsciiLower(name);
  for (const std::string& line : lines) {
    std::size_t equals = line.find('=');
    // When a name repeats, the first matching line wins.
    if (equals != std::string::npos && AsciiLower(line.substr(0, equals)) == wanted) {
      return line.substr(equals + 1);
    }
  }
  return "";
}

std::vector<std::string> HeaderParameters(const std::string& value) {
  std::vector<std::string> parameters;
  std::string current;
  bool quoted = false;
  for (char c : value) {
    // The quote toggles before the ";" test, so a semicolon inside quotes stays. For example,
    // form-data; name="x"; filename="a;b.txt" gives "form-data", "name=x" and "filename=a;b.txt".
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) {
      AddParameter(current, parameters);
      current.clear();
    } else {
      current += c;
    }
  }
  AddParameter(current, parameters);
  return parameters;
}

std::string RemoveQuotes(const std::string& text) {
  std::string out = text;
  char open = 0;
  // Scanning backwards through "\"it's\"", the closing double quote opens and is erased. The
  // apostrophe is skipped because the open quote differs, and the opening double quote closes and
  // is erased, giving it's. A lone unmatched quote is erased as well.
  for (std::size_t i = out.size(); i-- > 0;) {
    char c = out[i];
    if (open == 0 && (c == '"' || c == '\'')) {
      open = c;
      out.erase(i, 1);
    } else if (open != 0 && c == open) {
      open = 0;
      out.erase(i, 1);
    }
  }
  return out;
}

}  // namespace upload
