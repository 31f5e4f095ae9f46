/*
 * Stores an upload in a file that gets its final name only when it is committed. Create prefers an
 * unnamed O_TMPFILE file in the folder and otherwise creates a hidden name exclusively. Write
 * appends data. Commit syncs the data, gives an unnamed file a hidden name if needed, and renames
 * it onto the final name. Destroying the object without committing closes the descriptor and
 * unlinks any hidden name, so an abandoned upload replaces nothing.
 */
#include "PendingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace upload {

namespace {

std::string HiddenName(const std::string& folder) {
  // The generator is seeded once per process. The process id plus a random number keeps name
  // clashes rare, and callers retry when the name already exists (EEXIST).
  static std::mt19937_64 random{std::random_device{}()};
  return folder + ".quelvane-upload-" + std::to_string(::getpid()) + "-" +
         std::to_string(random() % 1000000000u);
}

int OpenUnnamed(const std::string& folder) {
  return ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// These errors mean the kernel or file system cannot make an unnamed file, so a named hidden file
// is used instead.
bool UnnamedUnsupported(int errnum) {
  return errnum == EOPNOTSUPP || errnum == EISDIR || errnum == EINVAL;
}

}  // namespace

PendingFile::PendingFile(int fd, std::string folder, std::string hiddenName)
    : fd_(fd), folder_(std::move(folder)), hiddenName_(std::move(hiddenName)) {}

std::unique_ptr<PendingFile> PendingFile::Create(const std::string& folder, int* errnum) {
  int fd = OpenUnnamed(folder);
  if (fd >= 0) return std::unique_ptr<PendingFile>(new PendingFile(fd, folder, ""));
  // Other errors, such as missing permission, are reported without falling back to a named file.
  if (!UnnamedUnsupported(errno)) {
    *errnum = errno;
    return nullptr;
  }
  for (;;) {
    std::string name = HiddenName(folder);
    // O_EXCL makes sure an existing file is never opened and overwritten.
    fd = ::open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) return std::unique_ptr<PendingFile>(new PendingFile(fd, folder, name));
    if (errno != EEXIST) {
      *errnum = errno;
      return nullptr;
    }
  }
}

PendingFile::~PendingFile() {
  ::close(fd_);
  if (!hiddenName_.empty()) ::unlink(hiddenName_.c_str());
}

bool PendingFile::Write(const char* data, std::size_t size, int* errnum) {
  while (size > 0) {
    ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *errnum = n < 0 ? errno : ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool PendingFile::LinkHidden(int* errnum) {
  std::string fdPath = "/proc/self/fd/" + std::to_string(fd_);
  for (;;) {
    std::string name = HiddenName(folder_);
    // On Linux, linkat with AT_EMPTY_PATH needs extra privilege. The second call links through
    // /proc/self/fd with AT_SYMLINK_FOLLOW, which an ordinary process may do. The errno left by
    // that second call decides whether to retry.
    if (::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ||
        ::linkat(AT_FDCWD, fdPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      hiddenName_ = name;
      return true;
    }
    if (errno != EEXIST) {
      *errnum = errno;
      return false;
    }
  }
}

bool PendingFile::Commit(const std::string& fullName, int* errnum) {
  // Syncs the data first, so the content is on disk before the file takes its final name.
  if (::fdatasync(fd_) != 0) {
    *errnum = errno;
    return false;
  }
  if (hiddenName_.empty() && !LinkHidden(errnum)) return false;
  // rename replaces an existing file of that name in one step within the same file system. A
  // reader sees either the old content or the new, never a half-written file.
  if (::rename(hiddenName_.c_str(), fullName.c_str()) != 0) {
    *errnum = errno;
    return false;
  }
  // Clearing the hidden name keeps the destructor from unlinking the file that now sits under its
  // final name.
  hiddenName_.clear();
  return true;
}

}  // namespace upload
