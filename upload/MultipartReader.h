#pragma once

#include <cstddef>
#include <string>

namespace upload {

// Receives the parts of a multipart body in order, as the reader finds them.
class PartSink {
 public:
  virtual ~PartSink() = default;
  // `headers`: the part's header lines, without the blank line that ends them.
  virtual void PartBegin(const std::string& headers) = 0;
  virtual void PartData(const char* data, std::size_t size) = 0;
  virtual void PartEnd() = 0;
};

// Cuts a multipart body into parts while it streams in, holding at most one block plus a
// delimiter in memory. The body must begin with "--" + boundary; a part's data ends at CR LF +
// "--" + boundary; "--" directly after a delimiter closes the body and whatever follows it is
// ignored.
class MultipartReader {
 public:
  MultipartReader(const std::string& boundary, PartSink& sink);

  void Feed(const char* data, std::size_t size);
  // True once the closing delimiter was seen in a well-formed body.
  bool Closed() const { return state_ == State::Closed; }

 private:
  enum class State { Start, Headers, Data, AfterDelimiter, Closed, Failed };

  void Step();
  void TakeStart();
  void TakeHeaders();
  void TakeData();
  void TakeAfterDelimiter();

  std::string delimiter_;
  std::string dataEnd_;
  PartSink& sink_;
  State state_;
  std::string pending_;
  bool progressed_ = false;
};

}  // namespace upload
