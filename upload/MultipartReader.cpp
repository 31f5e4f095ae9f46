#include "MultipartReader.h"

#include <algorithm>

namespace upload {

namespace {

// Longer part headers than this are not what a browser sends; such a body is refused.
constexpr std::size_t kMaxHeaderBytes = 16 * 1024;

}  // namespace

MultipartReader::MultipartReader(const std::string& boundary, PartSink& sink)
    : delimiter_("--" + boundary),
      dataEnd_("\r\n--" + boundary),
      sink_(sink),
      state_(boundary.empty() ? State::Failed : State::Start) {}

void MultipartReader::Feed(const char* data, std::size_t size) {
  if (state_ == State::Closed || state_ == State::Failed) return;
  pending_.append(data, size);
  do {
    progressed_ = false;
    Step();
  } while (progressed_);
}

void MultipartReader::Step() {
  switch (state_) {
    case State::Start:
      return TakeStart();
    case State::Headers:
      return TakeHeaders();
    case State::Data:
      return TakeData();
    case State::AfterDelimiter:
      return TakeAfterDelimiter();
    case State::Closed:
    case State::Failed:
      pending_.clear();
      return;
  }
}

void MultipartReader::TakeStart() {
  std::size_t known = std::min(pending_.size(), delimiter_.size());
  if (pending_.compare(0, known, delimiter_, 0, known) != 0) {
    state_ = State::Failed;
    return;
  }
  if (known < delimiter_.size()) return;
  pending_.erase(0, delimiter_.size());
  state_ = State::AfterDelimiter;
  progressed_ = true;
}

void MultipartReader::TakeAfterDelimiter() {
  if (pending_.size() < 2) return;
  if (pending_.compare(0, 2, "--") == 0) {
    state_ = State::Closed;
    pending_.clear();
    return;
  }
  // The two bytes after a delimiter are its line end; they stand in front of the header lines so
  // that a part without headers still shows the blank line that ends them.
  pending_.replace(0, 2, "\r\n");
  state_ = State::Headers;
  progressed_ = true;
}

void MultipartReader::TakeHeaders() {
  std::size_t end = pending_.find("\r\n\r\n");
  std::size_t next = pending_.find(dataEnd_);
  if (next != std::string::npos && (end == std::string::npos || next < end)) {
    state_ = State::Failed;
    return;
  }
  if (end == std::string::npos) {
    if (pending_.size() > kMaxHeaderBytes) state_ = State::Failed;
    return;
  }
  sink_.PartBegin(end >= 2 ? pending_.substr(2, end - 2) : std::string());
  pending_.erase(0, end + 4);
  state_ = State::Data;
  progressed_ = true;
}

void MultipartReader::TakeData() {
  std::size_t found = pending_.find(dataEnd_);
  if (found != std::string::npos) {
    sink_.PartData(pending_.data(), found);
    sink_.PartEnd();
    pending_.erase(0, found + dataEnd_.size());
    state_ = State::AfterDelimiter;
    progressed_ = true;
    return;
  }
  // Keep the bytes that may be the start of the delimiter.
  if (pending_.size() >= dataEnd_.size()) {
    std::size_t safe = pending_.size() - (dataEnd_.size() - 1);
    sink_.PartData(pending_.data(), safe);
    pending_.erase(0, safe);
  }
}

}  // namespace upload
