/*
 * Answers the web side's file-system questions from the local machine through POSIX calls: stat
 * for folder and file tests, lstat for link tests, realpath for resolving paths, and
 * opendir/readdir for listings. Volume labels come from Qt's QStorageInfo. Callers reach the
 * single shared object through RealFileSystem. The object holds no state, so calls may come in any
 * order.
 */
#include "web/FileSystem.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QStorageInfo>
#include <QString>
#include <cstdlib>
#include <memory>

namespace quelvane {

namespace {

// Lets a unique_ptr close the directory stream on every return path of ListFolder.
struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool StatOf(const std::string& path, struct stat* info) {
  return ::stat(path.c_str(), info) == 0;
}

class RealFileSystemImpl final : public FileSystem {
 public:
  bool FolderExists(const std::string& path) const override {
    struct stat info {};
    return StatOf(path, &info) && S_ISDIR(info.st_mode);
  }

  bool FileExists(const std::string& path) const override {
    struct stat info {};
    return StatOf(path, &info) && S_ISREG(info.st_mode);
  }

  std::optional<std::string> RealPath(const std::string& path) const override {
    // Given a null buffer, realpath allocates the result with malloc, so the unique_ptr releases
    // it with free. A path that cannot be resolved, such as a missing one, yields null and so
    // nullopt.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (!real) return std::nullopt;
    return std::string(real.get());
  }

  std::vector<DirEntry> ListFolder(const std::string& path) const override {
    std::vector<DirEntry> entries;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(path.c_str()));
    if (!dir) return entries;
    // Joins names with exactly one slash: "/tmp" and "/tmp/" both give "/tmp/" as the prefix.
    const std::string prefix = path.empty() || path.back() != '/' ? path + "/" : path;
    while (const dirent* item = ::readdir(dir.get())) {
      const std::string name = item->d_name;
      // Drops ".", ".." and every other name that starts with a dot.
      if (name.empty() || name.front() == '.') continue;
      struct stat info {};
      // stat follows links, so a link to a folder lists as a folder and a dangling link is
      // skipped. Sockets, devices and pipes match neither branch and are left out.
      if (!StatOf(prefix + name, &info)) continue;
      if (S_ISDIR(info.st_mode)) {
        entries.push_back({name, true});
      } else if (S_ISREG(info.st_mode)) {
        entries.push_back({name, false});
      }
    }
    return entries;
  }

  std::string VolumeLabel(const std::string& path) const override {
    const QString folder = QString::fromLocal8Bit(path.data(), static_cast<qsizetype>(path.size()));
    const QStorageInfo storage(folder);
    if (!storage.isValid() || !storage.isReady()) return std::string();
    const std::optional<std::string> real = RealPath(path);
    // A label is returned only when `path` itself is the mount root after links are resolved. A
    // folder inside a volume gets an empty string.
    if (!real || storage.rootPath().toLocal8Bit().toStdString() != *real) return std::string();
    return storage.name().toStdString();
  }

  bool IsLink(const std::string& path) const override {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
  }
};

}  // namespace

FileSystem& RealFileSystem() {
  // Built on the first call and shared by every later caller.
  static RealFileSystemImpl fileSystem;
  return fileSystem;
}

}  // namespace quelvane
