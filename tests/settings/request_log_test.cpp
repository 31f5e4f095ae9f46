/*
 * Tests RequestLog's in-memory row list and its log file. Adding trims the list to a limit given
 * with each call and sets or resets some codes, and saving then loading must give back identical
 * rows. Row builds entries that differ only in request and peer, and Requests reduces a log to its
 * request texts so expectations read as short lists. Later cases load a file in the CRLF item
 * format and a missing file, and run 100 threads adding at once.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "settings/RequestLog.h"
#include "support/TestSupport.h"

namespace quelvane {
namespace {

using test::TempDir;

// Every field but request and peer is fixed, so the Request text alone tells rows apart in the
// checks below.
LogEntry Row(const std::string& request, const std::string& peer = "10.0.0.1") {
  LogEntry e;
  e.PeerIP = peer;
  e.UserCode = 11;
  e.User = "bob";
  e.Request = request;
  e.ActionCode = static_cast<int>(LogOutcome::Ok);
  e.Action = "READ";
  return e;
}

std::vector<std::string> Requests(const RequestLog& log) {
  std::vector<std::string> out;
  for (const LogEntry& e : log.Rows()) out.push_back(e.Request);
  return out;
}

TEST(RequestLogTest, AddingTrimsTheOldestRowsToMaxLog) {
  RequestLog log;
  std::vector<std::size_t> removed;
  // The callback's second argument is recorded on each add. The expected 0, 0, 0, 1 shows three
  // adds fitting under the limit of 3 and the fourth dropping one row, the oldest "a".
  log.SetRowAdded([&](const LogEntry&, std::size_t n) { removed.push_back(n); });
  for (const char* r : {"a", "b", "c", "d"}) log.AddLogEntry(Row(r), 3);
  EXPECT_EQ(Requests(log), (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_EQ(removed, (std::vector<std::size_t>{0, 0, 0, 1}));
}

// Adding with a limit of 10 makes 21 rows, so the 11 oldest ("0" through "10") go, leaving "11" to
// "19" plus "new".
TEST(RequestLogTest, LoweringMaxLogKeepsRowsUntilTheNextAdd) {
  RequestLog log;
  for (int i = 0; i < 20; ++i) log.AddLogEntry(Row(std::to_string(i)), 100);
  ASSERT_EQ(log.Size(), 20u);
  log.AddLogEntry(Row("new"), 10);
  std::vector<std::string> rows = Requests(log);
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows.front(), "11");
  EXPECT_EQ(rows.back(), "new");
}

TEST(RequestLogTest, AddSetsPeerCodeAndClearsTheUnusedCodes) {
  struct Case {
    const char* peer;
    int code;
  };
  for (Case c : {Case{"192.168.1.5", 13}, Case{"10.0.0.5", 14}, Case{"127.0.0.1", 13},
                 Case{"1.192.0.1", 14}, Case{"", 14}}) {
    RequestLog log;
    LogEntry e = Row("x", c.peer);
    // These preset values show that the stored PeerCode comes from AddLogEntry and that
    // RequestCode and DetailCode are reset to -1, whatever the caller passed.
    e.PeerCode = 99;
    e.RequestCode = 5;
    e.DetailCode = 5;
    log.AddLogEntry(e, 10);
    LogEntry stored = log.Rows().at(0);
    EXPECT_EQ(stored.PeerCode, c.code) << c.peer;
    EXPECT_EQ(stored.RequestCode, -1);
    EXPECT_EQ(stored.DetailCode, -1);
  }
}

TEST(RequestLogTest, RowsRoundTripThroughTheLogFile) {
  // Fields that hold the separator, things that look like its written form, and line breaks.
  std::vector<LogEntry> rows;
  for (const char* text : {"a;b", "a.txt;b.txt", ";", "[59]", "[91]", "x[59]y[91]z", "[[59]", "[",
                           "a[b]", "", " lead and trail ", "%%41"}) {
    LogEntry e = Row(text);
    e.User = text;
    e.Action = std::string("RENAME: ") + text;
    e.Detail = text;
    rows.push_back(e);
  }
  // Line breaks, as CR LF and as a lone CR, must not split one row across several file lines.
  LogEntry multiLine = Row("line\r\nbreak");
  multiLine.Detail = "The file:[13]a;b[13]could not\rbe renamed!";
  rows.push_back(multiLine);

  TempDir dir;
  RequestLog log;
  for (const LogEntry& e : rows) log.AddLogEntry(e, 100);
  std::string err;
  ASSERT_TRUE(log.SaveLogFile(dir / "q.log", &err)) << err;

  RequestLog restored;
  ASSERT_TRUE(restored.LoadLogFile(dir / "q.log", &err)) << err;
  // Whole rows are compared, so the codes set by AddLogEntry must also come back unchanged.
  EXPECT_EQ(restored.Rows(), log.Rows());
}

// The 50-row save over the 80-row file must leave no trace of the old tail, and the file must be
// readable and writable by its owner only.
TEST(RequestLogTest, SavedFileIsPrivateAndOverwritesALongerLog) {
  TempDir dir;
  const std::string path = dir / "q.log";
  std::string err;
  RequestLog longer;
  for (int i = 0; i < 80; ++i) longer.AddLogEntry(Row("old" + std::to_string(i)), 100);
  ASSERT_TRUE(longer.SaveLogFile(path, &err)) << err;

  RequestLog shorter;
  for (int i = 0; i < 50; ++i) shorter.AddLogEntry(Row("new" + std::to_string(i)), 100);
  ASSERT_TRUE(shorter.SaveLogFile(path, &err)) << err;

  RequestLog restored;
  ASSERT_TRUE(restored.LoadLogFile(path, &err)) << err;
  EXPECT_EQ(restored.Rows(), shorter.Rows());

  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(RequestLogTest, LoadsRowsWrittenByTheWindowsProgram) {
  TempDir dir;
  const std::string path = dir / "q.log";
  // The expected LogEntry values give the field order
  // PeerCode;PeerIP;UserCode;User;RequestCode;Request;ActionCode;Action;DetailCode;Detail. Item2
  // is empty and yields no row. Item3's detail keeps its own ';', so the last field takes the rest
  // of the line. Item4 stops early, and its missing fields and its non-numeric user code read as
  // -1 or empty.
  test::WriteFile(path,
                  "[Log]\r\n"
                  "Item1=13;192.168.1.5;11;bob;-1;docs\\a.txt;8;READ;-1;\r\n"
                  "Item2=\r\n"
                  "Item3=14;10.0.0.5;10;;-1;;9;READ;-1;The file:[13]C:\\x;y.txt[13]gone!\r\n"
                  "Item4=13;127.0.0.1;x;carol\r\n");
  RequestLog log;
  // The row added first stays at index 0, so loaded rows start at index 1.
  log.AddLogEntry(Row("before"), 1);
  std::string err;
  ASSERT_TRUE(log.LoadLogFile(path, &err)) << err;

  std::vector<LogEntry> rows = log.Rows();
  ASSERT_EQ(rows.size(), 4u);  // loading appends and does not trim
  EXPECT_EQ(rows[1],
            (LogEntry{13, "192.168.1.5", 11, "bob", -1, "docs\\a.txt", 8, "READ", -1, ""}));
  EXPECT_EQ(rows[2], (LogEntry{14, "10.0.0.5", 10, "", -1, "", 9, "READ", -1,
                               "The file:[13]C:\\x;y.txt[13]gone!"}));
  EXPECT_EQ(rows[3], (LogEntry{13, "127.0.0.1", -1, "carol", -1, "", -1, "", -1, ""}));
}

TEST(RequestLogTest, MissingFileLoadsNothing) {
  TempDir dir;
  RequestLog log;
  std::string err;
  // A missing file counts as success with nothing loaded, not as an error.
  EXPECT_TRUE(log.LoadLogFile(dir / "none.log", &err)) << err;
  EXPECT_EQ(log.Size(), 0u);
}

// Each of 100 threads adds one row whose request, user and peer all carry its own number t. With a
// limit of 30 only 30 rows remain; with 1000, all 100 do.
TEST(RequestLogTest, ConcurrentAddsNeverExceedMaxLogNorTearRows) {
  for (int maxLog : {30, 1000}) {
    RequestLog log;
    std::vector<std::thread> threads;
    for (int t = 0; t < 100; ++t) {
      threads.emplace_back([&log, t, maxLog] {
        LogEntry e = Row("req" + std::to_string(t), "10.0.0." + std::to_string(t));
        e.User = "user" + std::to_string(t);
        log.AddLogEntry(e, maxLog);
      });
    }
    for (std::thread& t : threads) t.join();
    std::vector<LogEntry> rows = log.Rows();
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(std::min(maxLog, 100)));
    std::set<std::string> seen;
    // Matching numbers across Request, User and PeerIP show that no row mixes the fields of two
    // adds. substr(3) drops the "req" prefix, and the set catches a row stored twice.
    for (const LogEntry& e : rows) {
      std::string n = e.Request.substr(3);
      EXPECT_EQ(e.User, "user" + n);
      EXPECT_EQ(e.PeerIP, "10.0.0." + n);
      EXPECT_TRUE(seen.insert(n).second) << "row added twice: " << n;
    }
  }
}

}  // namespace
}  // namespace quelvane
