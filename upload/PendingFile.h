#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace upload {

// An uploaded file's content on its way into a folder: written to an unnamed (or hidden) file in
// that folder, it takes its name only on Commit, replacing an older file of that name in one step.
// Dropped without Commit it leaves nothing behind, even when the process is killed (as long as
// the file system supports unnamed files).
class PendingFile {
 public:
  // Nothing and `*errnum` set when no file can be created in `folder`.
  static std::unique_ptr<PendingFile> Create(const std::string& folder, int* errnum);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  bool Write(const char* data, std::size_t size, int* errnum);
  // Flushes the content to disk and gives it the name `fullName`.
  bool Commit(const std::string& fullName, int* errnum);

 private:
  PendingFile(int fd, std::string folder, std::string hiddenName);
  bool LinkHidden(int* errnum);

  int fd_;
  std::string folder_;
  // Empty while the file has no name at all.
  std::string hiddenName_;
};

}  // namespace upload
