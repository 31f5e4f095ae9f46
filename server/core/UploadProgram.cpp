/*
 * Puts the embedded upload program into cgi-bin. WriteProgramFile writes to a fresh temporary file
 * beside the target, makes it executable, syncs it, and renames it over the target; on any failure
 * it removes the temporary file. PrepareUploadProgram creates the folder and writes a missing
 * program. An existing program is rewritten only when the settings were last saved by another
 * version.
 */
#include "core/UploadProgram.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "resources/UploadProgramData.h"

namespace quelvane {

namespace {

// errno is read at the moment of the call, so callers must make no other system call between the
// failing step and this one.
bool Fail(std::string* err, const std::string& what) {
  if (err) *err = what + ": " + std::strerror(errno);
  return false;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A write interrupted by a signal is retried, and a short write goes on with the rest; a
    // return of zero counts as failure, so the loop cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool WriteProgramFile(const std::string& path, std::string_view bytes, std::string* err) {
  std::string pattern = path + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // mkstemp replaces the six X characters with a unique name and creates the file exclusively, so
  // no existing file is opened.
  int fd = ::mkstemp(name.data());
  if (fd < 0) return Fail(err, "cannot create a file beside " + path);
  bool written = ::fchmod(fd, 0755) == 0 && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  if (::close(fd) != 0) written = false;
  // The errno of the failing step is saved across unlink, so the message names the step that
  // failed rather than the cleanup.
  if (!written || ::rename(name.data(), path.c_str()) != 0) {
    int saved = errno;
    ::unlink(name.data());
    errno = saved;
    return Fail(err, "cannot write " + path);
  }
  return true;
}

bool PrepareUploadProgram(const ServerFiles& files, const std::string& storedVersion,
                          std::string* err) {
  std::error_code ec;
  std::filesystem::create_directory(files.CgiFolder, ec);
  if (ec) {
    if (err) *err = "cannot create " + files.CgiFolder + ": " + ec.message();
    return false;
  }
  // When exists itself fails, it returns false with ec set, so the program is then written as if
  // it were missing.
  if (std::filesystem::exists(files.UploadProgram, ec)) {
    // An older server's upload program is replaced; when that fails it stays in use.
    if (storedVersion != QUELVANE_VERSION_TEXT)
      WriteProgramFile(files.UploadProgram, EmbeddedUploadProgram(), nullptr);
    return true;
  }
  return WriteProgramFile(files.UploadProgram, EmbeddedUploadProgram(), err);
}

}  // namespace quelvane
