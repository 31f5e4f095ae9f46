#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "web/ClientIdentity.h"
#include "web/FileSystem.h"
#include "web/SystemColors.h"

namespace quelvane {

class LanguageTexts;

// One line of a folder page: a sub-folder, a file, or a root at the top level.
struct FolderEntry {
  std::string Name;  // shown and compared with the rename target
  std::string Path;  // local path the entry's link leads to
  int Icon = 0;      // small system icon number
};

// The small icon number of a path (a folder or not).
using IconOf = std::function<int(const std::string& path, bool isFolder)>;

// Orders entries by name, ignoring case, with the locale's text comparison.
void SortEntries(std::vector<FolderEntry>& entries);

// The entries of a folder ending with "/": its sub-folders, then its files, each group sorted.
std::vector<FolderEntry> ListFolderEntries(const std::string& folder, const FileSystem& fs,
                                           const IconOf& iconOf);

// The entries of the top level: the identity's roots in list order, named with their labels.
std::vector<FolderEntry> ListTopLevelEntries(std::string_view roots, const FileSystem& fs,
                                             const IconOf& iconOf);

// What the request asked the folder handling for, after the rename submission and the delete ran.
struct FolderRequest {
  std::string Path;           // the request path (decoded once)
  std::string Action;         // parameter "action"
  std::string Mode;           // parameter "mode"
  std::string NewFolderPath;  // the folder that a new-folder request just created, else empty
  bool RenameDone = false;    // a rename submission was carried out in this request
};

// The folder handling's settled view of a request.
struct SettledFolder {
  std::string Action;
  std::string Mode;
  // The listed folder ending with "/", or empty for the top level. When `IsFile` is set it is the
  // path that names no folder instead: a file to serve, or nothing at all.
  std::string Folder;
  bool IsFile = false;
  std::string RenameTarget;  // the entry shown as an input field
  std::string ConfirmText;   // asked before a delete
  std::string HoverText;     // the status-bar text of entry links
};

// The value of the parameter "action" or "mode" as the identity may use it: "read" for an empty
// value and for identities that may change nothing.
std::string SettleParameter(std::string_view value, const ClientIdentity& identity);

// Settles action, mode, folder and rename target of a request; `fs` answers the existence tests
// and resolves links for the root test of a restricted identity.
SettledFolder SettleFolder(const FolderRequest& request, const ClientIdentity& identity,
                           const FileSystem& fs, const LanguageTexts& texts);

struct FolderPageInputs {
  ClientIdentity Identity;
  std::string Folder;  // ends with "/"; empty for the top level
  std::string Parent;  // empty for the top level
  std::string Mode = "read";
  std::string RenameTarget;
  std::string ConfirmText;
  std::string Message;  // content of a JavaScript string, or empty
  std::string HoverText;
  std::string UserAgent;
  std::vector<FolderEntry> Entries;  // in page order
  int FolderIcon = 0;                // the heading's icon inside a folder
  int TopLevelIcon = 0;              // the heading's icon at the top level
  std::string ComputerTitle = "Computer";
  std::string HostName;
  std::string OsText;  // the system's name and version; empty when unknown
  std::uint64_t MemoryBytes = 0;
  SystemPalette Palette;
  std::string VersionText;
  const LanguageTexts* Texts = nullptr;
  const std::atomic<bool>* ShuttingDown = nullptr;  // checked before each entry
};

struct FolderPageResult {
  std::string Page;
  bool Stopped = false;  // the listing ended early because the server is shutting down
};

// The inputs of the page of a settled request's folder (not a file): folder, parent, mode, rename
// target, confirm and hover texts, the entries and the heading's icon. The caller adds the
// identity-independent rest (machine, palette, texts, message, user agent, version, flag).
FolderPageInputs FolderPageFor(const SettledFolder& settled, const ClientIdentity& identity,
                               const FileSystem& fs, const IconOf& iconOf);

FolderPageResult BuildFolderPage(const FolderPageInputs& inputs);

}  // namespace quelvane
