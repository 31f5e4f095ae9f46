#include "web/UploadScan.h"

#include <algorithm>
#include <vector>

#include "TextRules.h"
#include "web/Paths.h"

namespace quelvane {

namespace {

// What the upload program accepts at most: longer part headers fail the form, a longer field is
// not one the upload dialog sends.
constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
constexpr std::size_t kMaxPathBytes = 64 * 1024;

bool IsBlankOrControl(unsigned char c) {
  return c <= ' ' || c == 0x7F;
}

std::string TrimControls(const std::string& text) {
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && IsBlankOrControl(text[first])) ++first;
  while (last > first && IsBlankOrControl(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// Scanning from the end, a quote removes itself and the next occurrence of the same quote.
std::string RemoveQuotes(const std::string& text) {
  std::string out = text;
  char open = 0;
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

// The value of the first "name=value" entry of `name` (any case).
std::string ValueOf(const std::vector<std::string>& entries, const std::string& name) {
  for (const std::string& entry : entries) {
    std::size_t equals = entry.find('=');
    if (equals != std::string::npos && AsciiLower(entry.substr(0, equals)) == name)
      return entry.substr(equals + 1);
  }
  return "";
}

// A part's header lines as "name=value"; lines end at CR, LF or CR LF.
std::vector<std::string> HeaderLines(const std::string& headers) {
  std::vector<std::string> lines;
  auto add = [&lines](const std::string& line) {
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) return;
    lines.push_back(TrimControls(line.substr(0, colon)) + "=" +
                    TrimControls(line.substr(colon + 1)));
  };
  std::string line;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    char c = headers[i];
    if (c != '\r' && c != '\n') {
      line += c;
      continue;
    }
    if (c == '\r' && i + 1 < headers.size() && headers[i + 1] == '\n') ++i;
    add(line);
    line.clear();
  }
  add(line);
  return lines;
}

// A header value's parameters, split at ";" outside double quotes, quotes removed.
std::vector<std::string> HeaderParameters(const std::string& value) {
  std::vector<std::string> parameters;
  auto add = [&parameters](const std::string& text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first != std::string::npos) parameters.push_back(RemoveQuotes(text.substr(first)));
  };
  std::string current;
  bool quoted = false;
  for (char c : value) {
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) {
      add(current);
      current.clear();
    } else {
      current += c;
    }
  }
  add(current);
  return parameters;
}

// The folder a PATH value names as the upload program reads it, or empty when it cannot be
// checked: a zero byte would cut the path short where the program opens it.
std::string PathFieldFolder(const std::string& value) {
  if (value.find('\0') != std::string::npos) return {};
  std::string lower = AsciiLower(value);
  if (lower.find("%00") != std::string::npos) return {};
  std::string folder = UrlDecodePath(value);
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::string UploadFormBoundary(const std::string& contentType) {
  std::string lower = AsciiLower(contentType);
  if (lower.find("multipart/form-data") == std::string::npos ||
      lower.find("boundary") == std::string::npos)
    return "";
  for (std::size_t start = 0; start <= contentType.size();) {
    std::size_t end = std::min(contentType.find(';', start), contentType.size());
    std::string parameter = contentType.substr(start, end - start);
    parameter.erase(0, parameter.find_first_not_of(' '));
    std::size_t equals = parameter.find('=');
    if (equals != std::string::npos && AsciiLower(parameter.substr(0, equals)) == "boundary")
      return parameter.substr(equals + 1);
    start = end + 1;
  }
  return "";
}

UploadPathWatch::UploadPathWatch(const std::string& contentType,
                                 std::function<bool(const std::string&)> allowed)
    : allowed_(std::move(allowed)) {
  std::string boundary = UploadFormBoundary(contentType);
  delimiter_ = "--" + boundary;
  dataEnd_ = "\r\n--" + boundary;
  // Without a boundary the program writes nothing, so there is nothing to check.
  state_ = boundary.empty() ? State::Failed : State::Start;
}

bool UploadPathWatch::Take(const char* data, std::size_t size) {
  if (refused_) return false;
  if (state_ == State::Closed || state_ == State::Failed) return true;
  pending_.append(data, size);
  while (Step()) {
  }
  return !refused_;
}

// One step of the part cutter; false when it needs more bytes or is done.
bool UploadPathWatch::Step() {
  if (refused_) return false;
  switch (state_) {
    case State::Start:
      return TakeStart();
    case State::AfterDelimiter:
      return TakeAfterDelimiter();
    case State::Headers:
      return TakeHeaders();
    case State::Data:
      return TakeData();
    case State::Closed:
    case State::Failed:
      pending_.clear();
      return false;
  }
  return false;
}

bool UploadPathWatch::TakeStart() {
  std::size_t known = std::min(pending_.size(), delimiter_.size());
  if (pending_.compare(0, known, delimiter_, 0, known) != 0) {
    state_ = State::Failed;
    return true;
  }
  if (known < delimiter_.size()) return false;
  pending_.erase(0, delimiter_.size());
  state_ = State::AfterDelimiter;
  return true;
}

bool UploadPathWatch::TakeAfterDelimiter() {
  if (pending_.size() < 2) return false;
  if (pending_.compare(0, 2, "--") == 0) {
    state_ = State::Closed;
    return true;
  }
  pending_.replace(0, 2, "\r\n");
  state_ = State::Headers;
  return true;
}

bool UploadPathWatch::TakeHeaders() {
  std::size_t end = pending_.find("\r\n\r\n");
  std::size_t next = pending_.find(dataEnd_);
  if (next != std::string::npos && (end == std::string::npos || next < end)) {
    state_ = State::Failed;
    return true;
  }
  if (end == std::string::npos) {
    if (pending_.size() > kMaxHeaderBytes) state_ = State::Failed;
    return state_ == State::Failed;
  }
  std::string headers = end >= 2 ? pending_.substr(2, end - 2) : std::string();
  std::vector<std::string> disposition =
      HeaderParameters(ValueOf(HeaderLines(headers), "content-disposition"));
  isPath_ = AsciiLower(ValueOf(disposition, "name")) == "path";
  value_.clear();
  pending_.erase(0, end + 4);
  state_ = State::Data;
  return true;
}

bool UploadPathWatch::TakeData() {
  std::size_t found = pending_.find(dataEnd_);
  if (found != std::string::npos) {
    PartData(pending_.data(), found);
    PartEnd();
    pending_.erase(0, found + dataEnd_.size());
    state_ = State::AfterDelimiter;
    return true;
  }
  if (pending_.size() >= dataEnd_.size()) {
    std::size_t safe = pending_.size() - (dataEnd_.size() - 1);
    PartData(pending_.data(), safe);
    pending_.erase(0, safe);
  }
  return false;
}

void UploadPathWatch::PartData(const char* data, std::size_t size) {
  if (!isPath_) return;
  if (value_.size() + size > kMaxPathBytes) {
    refused_ = true;
    return;
  }
  value_.append(data, size);
}

void UploadPathWatch::PartEnd() {
  if (!isPath_ || refused_) return;
  std::string folder = PathFieldFolder(value_);
  if (folder.empty() || !allowed_(folder)) refused_ = true;
  isPath_ = false;
  value_.clear();
}

}  // namespace quelvane
