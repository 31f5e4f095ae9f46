/*
 * Carries out the folder page's file actions on the local disk (rename, delete to trash, new
 * folder) and decides how a download is answered. Rename and delete first compare the paths with
 * GuardedPaths, then report any failure as a language text that ActionMessage fills in for a
 * JavaScript alert. Renames never replace an existing entry, and deletes try the user's trash
 * before removing for good. DownloadFile chooses between the settings text, a CGI mapping, and the
 * file itself with a content type from the MIME database or a small table.
 */
#include "web/FileActions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <QString>
#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace quelvane {

namespace {

namespace fs = std::filesystem;

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// An empty guarded path never matches, so an unset Program or Settings guards nothing.
bool SameNameNoCase(std::string_view path, std::string_view guarded) {
  return !guarded.empty() && ToLowerAscii(path) == ToLowerAscii(guarded);
}

// stat follows links, so a link to the file compares equal to it by device and inode; if either
// stat fails, the answer is false.
bool SameFileOnDisk(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// lstat does not follow links, so a dangling symbolic link still counts as an entry; IsFolder and
// IsFile above follow links and give false on errors.
bool EntryExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

// Renames without ever replacing an existing entry at `to`.
bool RenameNoReplace(const std::string& from, const std::string& to, bool isFolder) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // With RENAME_NOREPLACE an existing `to` fails with EEXIST. EINVAL or ENOSYS mean that the flag
  // is not supported; any other error is final.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system cannot rename without replacing: a hard link fails on an existing name.
  if (!isFolder) {
    if (link(from.c_str(), to.c_str()) == 0) return unlink(from.c_str()) == 0;
    if (errno == EEXIST) return false;
  }
  // Folders, and files whose link failed for another reason, are renamed only after a check that
  // nothing, not even a dangling link, has the new name.
  return !EntryExists(to) && std::rename(from.c_str(), to.c_str()) == 0;
}

bool MoveToTrashOrDelete(const std::string& path) {
  // A fresh account may lack its data folder, which holds the home trash.
  QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
  if (QFile::moveToTrash(QString::fromLocal8Bit(path.data(), static_cast<qsizetype>(path.size()))))
    return true;
  // When the trash refuses, an entry that is already gone counts as failure. Otherwise remove_all
  // deletes it, removing a symbolic link itself rather than its target; success needs both no
  // error and the entry gone.
  if (!EntryExists(path)) return false;
  std::error_code ec;
  fs::remove_all(path, ec);
  return !ec && !EntryExists(path);
}

// The old and new name of a rename submission: the parameter after "rename=True", split at "=".
std::pair<std::string, std::string> RenameNames(const std::vector<std::string>& params) {
  std::pair<std::string, std::string> names;
  // The last "rename=True" wins. {"rename=True", "a.txt=b.txt"} gives ("a.txt", "b.txt"); a next
  // parameter without "=" gives an empty new name, which IsPlainName refuses.
  for (std::size_t i = 0; i + 1 < params.size(); ++i) {
    if (params[i] != "rename=True") continue;
    const std::string& next = params[i + 1];
    std::size_t eq = next.find('=');
    names.first = next.substr(0, eq);
    names.second = eq == std::string::npos ? std::string() : next.substr(eq + 1);
  }
  return names;
}

}  // namespace

bool GuardedPaths::IsGuarded(std::string_view path) const {
  return SameNameNoCase(path, Program) || SameNameNoCase(path, Settings);
}

bool GuardedPaths::IsSettingsFile(std::string_view path) const {
  return SameNameNoCase(path, Settings) ||
         (!Settings.empty() && SameFileOnDisk(std::string(path), Settings));
}

std::string ActionMessage(std::string_view text, std::string_view path) {
  std::string filled;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Substituting first and escaping afterwards escapes the path too: "%1 can't go" with "/a"
    // becomes "/a can\'t go".
    if (text.substr(i, 2) == "%1") {
      filled += path;
      ++i;
    } else {
      filled += text[i];
    }
  }
  std::string out;
  for (std::size_t i = 0; i < filled.size(); ++i) {
    char c = filled[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\r' || c == '\n') {
      out += "\\n";
      // A CR LF pair yields one "\n", not two.
      if (c == '\r' && i + 1 < filled.size() && filled[i + 1] == '\n') ++i;
    } else if (c == '\'') {
      out += "\\'";
    } else if (c == '<' && i + 1 < filled.size() && filled[i + 1] == '/') {
      out += "<\\/";
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

bool IsPlainName(std::string_view name) {
  return !name.empty() && name.front() != '.' &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

RenameResult RenameSubmission(const std::vector<std::string>& params, const std::string& localPath,
                              const GuardedPaths& guarded, const FileActionTexts& texts) {
  std::string folder = localPath;
  if (!folder.ends_with('/')) folder += '/';
  auto [oldName, newName] = RenameNames(params);
  const std::string oldPath = folder + oldName;
  const std::string newPath = folder + newName;
  RenameResult result{{}, true};
  // The plain-name check runs before the guard and disk checks, so both paths stay directly inside
  // `localPath`.
  if (!IsPlainName(oldName) || !IsPlainName(newName)) {
    result.Message = ActionMessage(texts.FileNotRenamed, oldPath);
  } else if (guarded.IsGuarded(oldPath)) {
    result.Message = ActionMessage(texts.FileLockedForThisAction, oldPath);
  } else if (guarded.IsGuarded(newPath)) {
    // A file renamed to the settings file's name would be read as settings at the next start.
    result.Message = ActionMessage(texts.FileLockedForThisAction, newPath);
  } else if (IsFolder(oldPath)) {
    if (!RenameNoReplace(oldPath, newPath, true))
      result.Message = ActionMessage(texts.FolderNotRenamed, oldPath);
  } else if (IsFile(oldPath)) {
    if (!RenameNoReplace(oldPath, newPath, false))
      result.Message = ActionMessage(texts.FileNotRenamed, oldPath);
  } else {
    result.Message = ActionMessage(texts.FileNotFound, oldPath);
  }
  return result;
}

std::string DeleteEntry(const std::string& localPath, const GuardedPaths& guarded,
                        const FileActionTexts& texts) {
  std::string path = localPath;
  // A localPath of "/" becomes empty here and ends as FileNotFound, while "//" leaves "/", which
  // the root test catches.
  if (path.ends_with('/')) path.pop_back();
  if (guarded.IsGuarded(path)) return ActionMessage(texts.FileLockedForThisAction, path);
  if (IsFolder(path)) {
    // The file-system root is the top level of the tree, never an entry to delete.
    bool isRoot = fs::path(path).lexically_normal() == "/";
    if (isRoot || !MoveToTrashOrDelete(path)) return ActionMessage(texts.FolderNotDeleted, path);
    return {};
  }
  if (IsFile(path)) {
    if (!MoveToTrashOrDelete(path)) return ActionMessage(texts.FileNotDeleted, path);
    return {};
  }
  return ActionMessage(texts.FileNotFound, path);
}

std::optional<std::string> CreateNewFolder(const std::string& folder,
                                           const std::string& newFolderText) {
  std::string parent = folder;
  if (!parent.ends_with('/')) parent += '/';
  // An empty folder also becomes "/" here, so both mean the top level.
  if (parent == "/") return std::nullopt;
  // Example: with "New folder" and "New folder (1)" taken, n = 2 creates "New folder (2)". The
  // mode 0777 is reduced by the umask.
  for (long n = 0;; ++n) {
    std::string path = parent + newFolderText;
    if (n > 0) path += " (" + std::to_string(n) + ")";
    // mkdir decides, so two requests at once never pick the same name.
    if (mkdir(path.c_str(), 0777) == 0 || errno != EEXIST) return path;
  }
}

std::string FileExtension(std::string_view path) {
  // Without "/", npos + 1 wraps to 0 and the whole path is the name: "/a/b.Tar.GZ" gives ".gz" and
  // "/a.b/c" gives "".
  std::string_view name = path.substr(path.rfind('/') + 1);
  std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : ToLowerAscii(name.substr(dot));
}

std::optional<std::string> RegisteredContentType(std::string_view extension) {
  // The "x" makes a file name such as "x.png" for the extension match. Qt's default type,
  // application/octet-stream, counts as not registered.
  if (extension.size() < 2) return std::nullopt;
  QMimeDatabase db;
  QString name = QStringLiteral("x") +
                 QString::fromUtf8(extension.data(), static_cast<qsizetype>(extension.size()));
  QMimeType type = db.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
  if (!type.isValid() || type.isDefault()) return std::nullopt;
  return type.name().toStdString();
}

std::string DownloadContentType(std::string_view extension,
                                const std::optional<std::string>& registered) {
  if (registered && !registered->empty()) return *registered;
  static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
      {".htm", "text/html"},   {".gif", "image/gif"}, {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"}, {".png", "image/png"}, {".bmp", "image/bmp"},
  };
  for (const auto& [ext, type] : kTable) {
    if (extension == ext) return std::string(type);
  }
  return "application/octetstream";
}

std::optional<CgiMapping> DownloadFile(const std::string& localPath, const GuardedPaths& guarded,
                                       const std::vector<CgiMapping>& mappings,
                                       std::string_view readIniText, HttpResponse& response) {
  // The settings check runs before the mappings, so even a mapped extension on the settings file
  // gives readIniText.
  if (guarded.IsSettingsFile(localPath)) {
    response.ContentType = "text/ini";
    response.Content = std::string(readIniText);
    return std::nullopt;
  }
  const std::string extension = FileExtension(localPath);
  for (const CgiMapping& mapping : mappings) {
    // Mapping extensions are stored without the dot, in any case: "PL" matches ".pl". The first
    // match wins.
    if ("." + ToLowerAscii(mapping.Extension) == extension) return mapping;
  }
  response.ContentType = DownloadContentType(extension, RegisteredContentType(extension));
  response.FilePath = localPath;
  return std::nullopt;
}

}  // namespace quelvane
