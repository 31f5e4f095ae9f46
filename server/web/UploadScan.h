#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "web/CgiRunner.h"

namespace quelvane {

// The boundary of a multipart form as the upload program takes it from the content type: the
// value of the parameter "boundary" (any case), as written; empty when the content type is not a
// multipart form.
std::string UploadFormBoundary(const std::string& contentType);

// Watches an upload form on its way to the upload program. It cuts the body into parts exactly
// as the program does and hands the decoded value of every PATH field (name in any case) to
// `allowed`; the first folder refused, or a PATH value that cannot be a folder, refuses the body.
class UploadPathWatch : public CgiBodyWatch {
 public:
  UploadPathWatch(const std::string& contentType,
                  std::function<bool(const std::string& folder)> allowed);

  bool Take(const char* data, std::size_t size) override;
  bool Finish() override { return !refused_; }
  // The closing delimiter with its line ends: the program never sees the end of a form that is
  // still being checked.
  std::size_t HoldBack() const override { return dataEnd_.size() + 4; }

 private:
  enum class State { Start, AfterDelimiter, Headers, Data, Closed, Failed };

  bool Step();
  bool TakeStart();
  bool TakeAfterDelimiter();
  bool TakeHeaders();
  bool TakeData();
  void PartData(const char* data, std::size_t size);
  void PartEnd();

  std::string delimiter_;
  std::string dataEnd_;
  std::function<bool(const std::string&)> allowed_;
  State state_;
  std::string pending_;
  bool isPath_ = false;
  std::string value_;
  bool refused_ = false;
};

}  // namespace quelvane
