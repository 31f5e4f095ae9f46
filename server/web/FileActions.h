#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/SettingsStore.h"
#include "web/HttpTypes.h"

namespace quelvane {

// The server's own files that no visitor may rename or delete: the running program and its
// settings file.
struct GuardedPaths {
  std::string Program;
  std::string Settings;

  // Exact comparison after ASCII lower-casing, as the paths are written.
  bool IsGuarded(std::string_view path) const;
  // Whether `path` is the settings file: by name as IsGuarded, or by being the same file on disk
  // (a link or another spelling of it), since its contents must never be sent.
  bool IsSettingsFile(std::string_view path) const;
};

// The language texts of the rename and delete messages; each holds "%1" for the path.
struct FileActionTexts {
  std::string FileLockedForThisAction;
  std::string FolderNotRenamed;
  std::string FileNotRenamed;
  std::string FileNotFound;
  std::string FolderNotDeleted;
  std::string FileNotDeleted;
};

// A message for the folder page's alert: every "%1" of `text` replaced by `path` (inserted
// texts are not searched again), then written as the content of a single-quoted JavaScript
// string: backslashes doubled, a carriage return or line feed as "\n", an apostrophe as "\'",
// and "</" as "<\/" so that the text cannot end the page's script.
std::string ActionMessage(std::string_view text, std::string_view path);

// A name that can stand for one visible entry inside a folder: not empty, not beginning with "."
// (so neither "." nor ".." nor a hidden entry, which visitors never see), and without "/", "\"
// or a zero byte.
bool IsPlainName(std::string_view name);

struct RenameResult {
  std::string Message;  // empty when the rename was done
  bool RenameDone = false;
};

// Carries out a rename submission of a visitor with full access. The old and new names are the
// name and value of the parameter that follows "rename=True"; the entry is renamed inside
// `localPath` (a folder). An existing entry of the new name is never replaced.
RenameResult RenameSubmission(const std::vector<std::string>& params, const std::string& localPath,
                              const GuardedPaths& guarded, const FileActionTexts& texts);

// Deletes the entry at `localPath` (one final "/" ignored): into the user's trash, or for good
// where no trash can take it. Returns the failure message, or empty.
std::string DeleteEntry(const std::string& localPath, const GuardedPaths& guarded,
                        const FileActionTexts& texts);

// Creates the folder `newFolderText` inside `folder`, or the first free `newFolderText (n)`
// (n = 1, 2, ...; gaps filled first, any existing entry takes a name). Returns the path meant
// for the new folder (without a final "/") even when creating it failed; nothing at the top level.
std::optional<std::string> CreateNewFolder(const std::string& folder,
                                           const std::string& newFolderText);

// The extension of the last name of a path, from its last "." on, in ASCII lower case; empty
// when the name has no ".".
std::string FileExtension(std::string_view path);

// The content type that the MIME database registers for an extension (".png"), if any.
std::optional<std::string> RegisteredContentType(std::string_view extension);

// The content type of a download: the registered one when there is one, else from the built-in
// table (".htm", ".gif", ".jpg", ".jpeg", ".png", ".bmp"), else "application/octetstream".
std::string DownloadContentType(std::string_view extension,
                                const std::optional<std::string>& registered);

// Answers the download of an existing file that the visitor may reach: the settings file gives
// `readIniText` as "text/ini" and is never read; a file whose extension has a CGI mapping gives
// that mapping (the caller hands the request on, the response stays untouched); any other file
// sets the response's content type and FilePath for the HTTP layer to send.
std::optional<CgiMapping> DownloadFile(const std::string& localPath, const GuardedPaths& guarded,
                                       const std::vector<CgiMapping>& mappings,
                                       std::string_view readIniText, HttpResponse& response);

}  // namespace quelvane
