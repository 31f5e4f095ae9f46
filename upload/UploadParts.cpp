/*
 * Collects a multipart form as its parts stream in, with PartBegin, any number of PartData calls
 * and PartEnd called in that order for each part. Known text fields are gathered up to 64 KiB and
 * applied to the FormState when their part ends. A part with a Content-Type header becomes a
 * PendingFile in the target folder at its first data. Each file or error notes an Outcome holding
 * its result line and a copy of the state. Finish commits the pending files in that order, and a
 * file that cannot be created sets stopped_, so every later part is ignored.
 */
#include "UploadParts.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "PartHeaders.h"
#include "PathCoding.h"
#include "ReplyPage.h"

namespace upload {

namespace {

// The form's own fields are short texts and a path; a longer one is not from the upload dialog.
constexpr std::size_t kMaxFieldBytes = 64 * 1024;

// These are compared with the part name after ASCII lower-casing; only these fields keep their
// value, and ApplyField gives each one a place in FormState.
const char* const kKnownFields[] = {
    "icon",          "comp",          "msg_insertfile",   "msg_filesize",
    "msg_bytesread", "msg_filesaved", "msg_filenotsaved", "msg_close",
    "path"};

bool IsKnownField(const std::string& lowerName) {
  for (const char* field : kKnownFields) {
    if (lowerName == field) return true;
  }
  return false;
}

std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  std::size_t start = 0;
  // Replaces occurrences from left to right without rescanning inserted text, so "%1 saved" with
  // "%1" replaced by "<b>a.txt</b>" gives "<b>a.txt</b> saved".
  for (std::size_t found; (found = text.find(from, start)) != std::string::npos;) {
    out.append(text, start, found - start);
    out += to;
    start = found + from.size();
  }
  out.append(text, start);
  return out;
}

std::string RedLine(const std::string& text) {
  return "<br><font color=\"#FF0000\">" + text + "</font>";
}

std::string CannotCreateLine(const std::string& fullName, int errnum) {
  return RedLine(HtmlEscape("Cannot create file \"" + fullName + "\". " + std::strerror(errnum)));
}

// `path` with the symbolic links of its folder resolved; `path` itself when that folder is gone.
std::string ResolvedFolder(const std::string& path) {
  // For "/srv/link/a.txt" with /srv/link resolving to /data/real, realpath gives "/data/real", the
  // slash is added back, and the result is "/data/real/a.txt".
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return path;
  std::string folder = path.substr(0, slash + 1);
  char resolved[PATH_MAX];
  if (!::realpath(folder.c_str(), resolved)) return path;
  std::string out = resolved;
  if (out.back() != '/') out += '/';
  return out + path.substr(slash + 1);
}

bool SameGuarded(const std::string& fullName, const std::string& guard) {
  // An empty guard matches nothing, so an unset guarded path blocks no upload.
  if (guard.empty()) return false;
  return AsciiLower(fullName) == AsciiLower(guard) ||
         AsciiLower(ResolvedFolder(fullName)) == AsciiLower(ResolvedFolder(guard));
}

}  // namespace

std::string LastComponent(const std::string& fileName) {
  std::size_t last = fileName.find_last_of("\\:/");
  return last == std::string::npos ? fileName : fileName.substr(last + 1);
}

std::string TargetFolderOf(const std::string& pathField) {
  std::string folder = UrlDecodePath(pathField);
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string FolderNameOf(const std::string& folder) {
  std::size_t end = folder.find_last_not_of('/');
  if (end == std::string::npos) return "";
  std::string trimmed = folder.substr(0, end + 1);
  std::size_t slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

bool IsGuarded(const std::string& fullName, const GuardedPaths& guarded) {
  return SameGuarded(fullName, guarded.program) || SameGuarded(fullName, guarded.settings);
}

void UploadParts::PartBegin(const std::string& headers) {
  // Resets the per-part state; every part starts as a field, and declaredFile_ depends on a
  // Content-Type header being present, not on a filename parameter.
  if (stopped_) return;
  std::vector<std::string> lines = PartHeaderLines(headers);
  std::vector<std::string> disposition = HeaderParameters(ValueOf(lines, "Content-Disposition"));
  name_ = AsciiLower(ValueOf(disposition, "name"));
  fileName_ = ValueOf(disposition, "filename");
  declaredFile_ = !ValueOf(lines, "Content-Type").empty();
  keepValue_ = IsKnownField(name_);
  kind_ = PartKind::Field;
  value_.clear();
}

void UploadParts::PartData(const char* data, std::size_t size) {
  if (stopped_ || size == 0) return;
  // The file starts at the first non-empty chunk and before the field branch, so file data is
  // never kept as a field value; a file part with no bytes ends as a field.
  if (kind_ == PartKind::Field && declaredFile_) StartFile();
  if (kind_ == PartKind::Field && keepValue_) {
    if (value_.size() + size > kMaxFieldBytes) {
      // An over-long field makes WellFormed false, so waiUpload treats the body as not intact, and
      // the rest of this part is skipped.
      wellFormed_ = false;
      kind_ = PartKind::Skipped;
      return;
    }
    value_.append(data, size);
  }
  if (kind_ != PartKind::File) return;
  int errnum = 0;
  if (!file_->Write(data, size, &errnum)) {
    // The failed file is dropped without being committed and a not-saved line is noted; unlike a
    // creation error, later parts are still read.
    file_.reset();
    outcomes_.push_back({NotSavedLine(LastComponent(fileName_)), nullptr, "", state_});
    kind_ = PartKind::Skipped;
  }
}

void UploadParts::PartEnd() {
  if (stopped_) return;
  if (kind_ == PartKind::Field) ApplyField(name_, value_);
  if (kind_ == PartKind::File) {
    std::string name = LastComponent(fileName_);
    // The line uses the templates in force when the part ends, and the state copied here is what
    // Finish restores if this file's commit fails.
    std::string line =
        "<br>" + ReplaceAll(state_.savedTemplate, "%1", "<b>" + HtmlEscape(name) + "</b>");
    outcomes_.push_back({line, std::move(file_), state_.targetFolder + name, state_});
  }
  kind_ = PartKind::Skipped;
  value_.clear();
}

void UploadParts::StartFile() {
  std::string name = LastComponent(fileName_);
  // The part is marked skipped first, so each early return below writes none of its data. A
  // missing target folder notes a not-saved line and lets later parts go on, while a bad name, a
  // guarded file or a failed create stops everything.
  kind_ = PartKind::Skipped;
  if (!state_.hasTargetFolder) {
    outcomes_.push_back({NotSavedLine(name), nullptr, "", state_});
    return;
  }
  std::string fullName = state_.targetFolder + name;
  if (name.empty() || name == "." || name == ".." || fullName.find('\0') != std::string::npos) {
    return StopWithError(fullName, EINVAL);
  }
  if (IsGuarded(fullName, guarded_)) return StopWithError(fullName, EACCES);
  int errnum = 0;
  file_ = PendingFile::Create(state_.targetFolder, &errnum);
  if (!file_) return StopWithError(fullName, errnum);
  kind_ = PartKind::File;
}

void UploadParts::StopWithError(const std::string& fullName, int errnum) {
  outcomes_.push_back({CannotCreateLine(fullName, errnum), nullptr, "", state_});
  stopped_ = true;
}

std::string UploadParts::NotSavedLine(const std::string& fileName) const {
  std::string shown = "<b>" + HtmlEscape(state_.targetFolder + fileName) + "</b>";
  return RedLine(ReplaceAll(state_.notSavedTemplate, "%1", shown));
}

void UploadParts::ApplyField(const std::string& name, const std::string& value) {
  if (name == "icon") state_.iconText = value;
  if (name == "comp") state_.computerName = value;
  if (name == "msg_insertfile") state_.dialogTitle = value;
  if (name == "msg_filesize") state_.sizeLabel = value;
  if (name == "msg_bytesread") state_.readLabel = value;
  if (name == "msg_filesaved") state_.savedTemplate = value;
  if (name == "msg_filenotsaved") state_.notSavedTemplate = value;
  if (name == "msg_close") state_.closeLabel = value;
  if (name == "path") {
    state_.targetFolder = TargetFolderOf(value);
    state_.folderName = FolderNameOf(state_.targetFolder);
    // Only an absolute path says which folder is meant; a relative one would land wherever the
    // program happens to run.
    state_.hasTargetFolder = state_.targetFolder.front() == '/';
  }
}

std::string UploadParts::Finish(bool intact) {
  // A pending file whose part never ended is dropped here, before anything is committed.
  file_.reset();
  if (!intact) {
    outcomes_.clear();
    state_ = FormState{};
    return "";
  }
  std::string lines;
  for (Outcome& outcome : outcomes_) {
    int errnum = 0;
    // Files are committed in part order. At the first failed commit, its error line takes the
    // place of its success line and the state goes back to that outcome's copy. The files after it
    // are dropped uncommitted when outcomes_ is cleared.
    if (outcome.file && !outcome.file->Commit(outcome.fullName, &errnum)) {
      lines += CannotCreateLine(outcome.fullName, errnum);
      state_ = outcome.stateBefore;
      break;
    }
    lines += outcome.line;
  }
  outcomes_.clear();
  return lines;
}

}  // namespace upload
