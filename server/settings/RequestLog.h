#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelvane {

// How a logged request ended. The values are the picture numbers of the window's log page.
enum class LogOutcome { Ok = 8, Message = 9, Error = 17 };

// One row of the request log. The codes are picture numbers of the window and are stored as
// they are; -1 means no picture.
struct LogEntry {
  int PeerCode = -1;  // 13 for a local peer ("127.", "192."), 14 otherwise
  std::string PeerIP;
  int UserCode = 10;  // the IdentityKind of the client
  std::string User;
  int RequestCode = -1;
  std::string Request;
  int ActionCode = static_cast<int>(LogOutcome::Ok);  // the LogOutcome
  std::string Action;
  int DetailCode = -1;
  std::string Detail;  // one line; line breaks are written "[13]"

  bool operator==(const LogEntry&) const = default;
};

// 13 for an address that begins with "127." or "192.", else 14.
int PeerCodeFor(std::string_view peerIp);

// A row of the log file: the ten fields in declaration order joined by ";". The last field,
// Detail, is all that follows the ninth ";" and is written as it is. In the first nine fields a
// ";" is written "[59]", and a "[" that would otherwise read as one of the codes "[59]" or "[91]"
// is written "[91]"; every other "[" stays as it is. So rows of ours read back exactly, and rows
// written by programs that do not know the codes (ten fields, Detail possibly holding ";") read
// as they were unless a field literally holds "[59]" or "[91]".
std::string FormatLogRow(const LogEntry& entry);
// The inverse of FormatLogRow. A missing field reads as empty; a code that is not a decimal
// number reads as -1.
LogEntry ParseLogRow(std::string_view row);

// The bounded list of log rows, oldest first. Request threads add rows concurrently; the window
// reads them.
class RequestLog {
 public:
  // Told about each added row: the row and how many of the oldest rows gave way to it. Called on
  // the adding thread, under the log's lock and in the order of the rows, so it must not call
  // back into the log; a window posts the news to its own thread.
  using RowAdded = std::function<void(const LogEntry& row, std::size_t removedOldest)>;

  void SetRowAdded(RowAdded callback);

  // Removes the oldest rows while there are at least `maxLog` of them, sets PeerCode from PeerIP
  // and RequestCode and DetailCode to -1, and appends the entry; all as one step.
  void AddLogEntry(LogEntry entry, int maxLog);

  std::vector<LogEntry> Rows() const;
  std::size_t Size() const;

  // Appends the rows of the section "Log" of a log file, in file order and without trimming;
  // empty values are skipped. A missing file adds nothing.
  bool LoadLogFile(const std::string& path, std::string* err);
  // Rewrites the section "Log" with the rows as "Item1" (oldest) ... "ItemN"; other sections of
  // the file stay. The file is replaced whole and readable by its owner only.
  bool SaveLogFile(const std::string& path, std::string* err) const;

 private:
  mutable std::mutex mutex_;
  std::deque<LogEntry> rows_;
  RowAdded rowAdded_;
};

}  // namespace quelvane
