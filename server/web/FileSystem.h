#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quelvane {

struct DirEntry {
  std::string Name;
  bool IsFolder = false;
};

// The file system as the web side sees it. Paths are absolute POSIX byte strings.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual bool FolderExists(const std::string& path) const = 0;
  // A regular file (or a link to one).
  virtual bool FileExists(const std::string& path) const = 0;
  // The path with every symlink resolved, or nothing when it cannot be resolved.
  virtual std::optional<std::string> RealPath(const std::string& path) const = 0;
  // The visible entries of a folder: no "." names, nothing that is neither file nor folder.
  virtual std::vector<DirEntry> ListFolder(const std::string& path) const = 0;
  // The label of the file system mounted at `path`, or empty.
  virtual std::string VolumeLabel(const std::string& path) const = 0;
  // Whether `path` itself is a symlink (not followed), dangling or not.
  virtual bool IsLink(const std::string& path) const {
    (void)path;
    return false;
  }
};

// The machine's own file system.
FileSystem& RealFileSystem();

}  // namespace quelvane
