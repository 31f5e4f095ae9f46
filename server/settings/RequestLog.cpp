/*
 * Turns request-log rows into single text lines and back, keeps a bounded, mutex-guarded deque of
 * rows, and saves or loads them as the "Log" section of a profile file through IniFile.
 * FormatLogRow and ParseLogRow are inverses built on EncodeField and DecodeField. AddLogEntry
 * trims and appends under the lock and reports each row to the RowAdded callback. SaveLogFile
 * loads the existing file first so other sections survive.
 */
#include "settings/RequestLog.h"

#include <charconv>

#include "settings/IniFile.h"

namespace quelvane {

namespace {

constexpr std::string_view kSection = "Log";
constexpr int kFieldCount = 10;

bool StartsWith(std::string_view text, std::size_t at, std::string_view prefix) {
  return text.substr(at, prefix.size()) == prefix;
}

bool StartsWithCode(std::string_view text, std::size_t at) {
  return StartsWith(text, at, "[59]") || StartsWith(text, at, "[91]");
}

std::string EncodeField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == ';') {
      out += "[59]";
    } else if (field[i] == '[' && StartsWithCode(field, i)) {
      out += "[91]";
    } else {
      out += field[i];
    }
  }
  return out;
}

std::string DecodeField(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (StartsWith(field, i, "[59]")) {
      out += ';';
      // The loop's ++i completes the skip of the four-byte code.
      i += 3;
    } else if (StartsWith(field, i, "[91]")) {
      out += '[';
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

int ParseCode(std::string_view text) {
  int value = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Empty text and anything with non-digit bytes give -1, the "no picture" value.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return -1;
  return value;
}

}  // namespace

int PeerCodeFor(std::string_view peerIp) {
  return peerIp.starts_with("127.") || peerIp.starts_with("192.") ? 13 : 14;
}

std::string FormatLogRow(const LogEntry& e) {
  std::string row;
  for (const std::string& field :
       {std::to_string(e.PeerCode), EncodeField(e.PeerIP), std::to_string(e.UserCode),
        EncodeField(e.User), std::to_string(e.RequestCode), EncodeField(e.Request),
        std::to_string(e.ActionCode), EncodeField(e.Action), std::to_string(e.DetailCode)}) {
    row += field;
    row += ';';
  }
  // Detail is appended without encoding; ParseLogRow stops splitting after nine ";" so Detail may
  // hold ";".
  row += e.Detail;
  return row;
}

LogEntry ParseLogRow(std::string_view row) {
  std::vector<std::string_view> fields;
  // At most nine cuts are made, so all text after the ninth ";" becomes Detail.
  while (static_cast<int>(fields.size()) < kFieldCount - 1) {
    std::size_t semi = row.find(';');
    if (semi == std::string_view::npos) break;
    fields.push_back(row.substr(0, semi));
    row.remove_prefix(semi + 1);
  }
  fields.push_back(row);
  // Missing fields are padded as empty views, so their codes parse as -1 and their texts as empty.
  fields.resize(kFieldCount);

  LogEntry e;
  e.PeerCode = ParseCode(fields[0]);
  e.PeerIP = DecodeField(fields[1]);
  e.UserCode = ParseCode(fields[2]);
  e.User = DecodeField(fields[3]);
  e.RequestCode = ParseCode(fields[4]);
  e.Request = DecodeField(fields[5]);
  e.ActionCode = ParseCode(fields[6]);
  e.Action = DecodeField(fields[7]);
  e.DetailCode = ParseCode(fields[8]);
  e.Detail = std::string(fields[9]);
  return e;
}

void RequestLog::SetRowAdded(RowAdded callback) {
  std::lock_guard lock(mutex_);
  rowAdded_ = std::move(callback);
}

void RequestLog::AddLogEntry(LogEntry entry, int maxLog) {
  entry.PeerCode = PeerCodeFor(entry.PeerIP);
  entry.RequestCode = -1;
  entry.DetailCode = -1;

  std::lock_guard lock(mutex_);
  std::size_t removed = 0;
  // Example: with maxLog 3 and three rows, one is removed and the log holds three again. With
  // maxLog 0 or less, every row is removed and the log keeps only the new one.
  while (!rows_.empty() && static_cast<long long>(rows_.size()) >= maxLog) {
    rows_.pop_front();
    ++removed;
  }
  rows_.push_back(std::move(entry));
  // The callback runs under the lock so rows are reported in the same order they were added.
  if (rowAdded_) rowAdded_(rows_.back(), removed);
}

std::vector<LogEntry> RequestLog::Rows() const {
  std::lock_guard lock(mutex_);
  return {rows_.begin(), rows_.end()};
}

std::size_t RequestLog::Size() const {
  std::lock_guard lock(mutex_);
  return rows_.size();
}

bool RequestLog::LoadLogFile(const std::string& path, std::string* err) {
  std::optional<IniFile> file = IniFile::Load(path, err);
  if (!file) return false;
  std::vector<LogEntry> loaded;
  for (const std::string& key : file->KeyNames(kSection)) {
    std::string value = file->ReadString(kSection, key, "");
    // Rows are parsed outside the lock. They are appended without applying any maxLog bound.
    if (!value.empty()) loaded.push_back(ParseLogRow(value));
  }
  std::lock_guard lock(mutex_);
  rows_.insert(rows_.end(), loaded.begin(), loaded.end());
  return true;
}

bool RequestLog::SaveLogFile(const std::string& path, std::string* err) const {
  // Loading first keeps the file's other sections. A missing file gives an empty IniFile and is
  // not an error.
  std::optional<IniFile> file = IniFile::Load(path, err);
  if (!file) return false;
  file->EraseSection(kSection);
  // Rows() takes a copy under the lock, so adds during the save do not affect what is written.
  std::vector<LogEntry> rows = Rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    file->WriteString(kSection, "Item" + std::to_string(i + 1), FormatLogRow(rows[i]));
  }
  return file->Save(path, true, err);
}

}  // namespace quelvane
