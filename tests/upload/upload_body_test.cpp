/*
 * Tests how the upload program treats the request body itself. They cover when it refuses to run,
 * how it reports the announced and the read byte counts, and whether a body that is cut,
 * malformed, wrongly announced or interrupted leaves the target folder as it was. Each test uses a
 * fresh TempDir, runs the program through the harness, and checks the reply page's text cell
 * together with the folder's entries and contents.
 */
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <chrono>
#include <functional>
#include <thread>

#include "support/TestSupport.h"
#include "upload/UploadHarness.h"

namespace quelvane::test {
namespace {

// A minimal form with three message templates, PATH naming the target folder unencoded, and one
// file a.txt. An intact run therefore shows "Size: N<br>Read: N<br><b>a.txt</b> saved".
std::vector<FormPart> OneFileForm(const std::string& folder, const std::string& content) {
  return {{"Msg_FileSize", {}, "", "Size"},
          {"Msg_BytesRead", {}, "", "Read"},
          {"Msg_FileSaved", {}, "", "%1 saved"},
          {"PATH", {}, "", folder},
          {"myfile1", "a.txt", "text/plain", content}};
}

// Each of three environments must give the fixed notice: no variables at all, a non-multipart
// content type, and multipart without a boundary. Content-Length 67 is the notice line with its
// CRLF.
TEST(UploadBody, StartedByHandPrintsTheRefusalNotice) {
  const std::string notice =
      "Status: 200 OK\r\nContent-Type: text/html\r\nContent-Length: 67\r\n\r\n"
      "This executable is part of Quelvane. You can not run it manually!\r\n";
  TempDir dir;
  std::string body = MultipartBody("QvB", OneFileForm(dir.path(), "x"));
  std::map<std::string, std::string> urlEncoded = FormEnvironment(body);
  urlEncoded["CONTENT_TYPE"] = "application/x-www-form-urlencoded";
  std::map<std::string, std::string> noBoundary = FormEnvironment(body);
  noBoundary["CONTENT_TYPE"] = "multipart/form-data";
  for (const auto& env : {std::map<std::string, std::string>{}, urlEncoded, noBoundary}) {
    UploadAnswer answer = RunUpload({env, body, {}});
    EXPECT_EQ(answer.headers + answer.page, notice);
    EXPECT_EQ(answer.exitCode, 0);
  }
  // None of the three runs may write anything.
  EXPECT_TRUE(EntriesOf(dir.path()).empty());
}

TEST(UploadBody, AnIntactBodyReportsItsSizeAndIsWritten) {
  TempDir dir;
  UploadLaunch launch;
  launch.body = MultipartBody("QvB", OneFileForm(dir.path(), "new"));
  // The header values win over the plain variables when they are set.
  launch.env = FormEnvironment(launch.body);
  launch.env["CONTENT_TYPE"] = "text/plain";
  launch.env["CONTENT_LENGTH"] = "12";
  // The type and the BOUNDARY parameter are given in mixed case and must still be recognised.
  launch.env["HTTP_CONTENT_TYPE"] = "Multipart/Form-Data; BOUNDARY=QvB";
  launch.env["HTTP_CONTENT_LENGTH"] = std::to_string(launch.body.size());
  // Both counts equal the whole body size because the body arrives intact.
  std::string size = std::to_string(launch.body.size());
  EXPECT_EQ(TextCellOf(RunUpload(launch).page),
            "Size: " + size + "<br>Read: " + size + "<br><b>a.txt</b> saved");
  EXPECT_EQ(ReadFile(dir / "a.txt"), "new");
}

// A body that is cut off, malformed or announced wrongly writes nothing, replaces nothing and
// shows only the counts (the fields of such a body are not used either).
TEST(UploadBody, ABodyThatIsNotIntactWritesNothing) {
  // In counts, the first number is the announced length and the second the bytes actually read, so
  // -1 means a length that is missing or not a number. The labels are empty.
  struct Case {
    std::string label;
    std::function<void(UploadLaunch&)> spoil;
    std::string counts;  // "@N@" is the length of the intact body
  };
  // Drops the last `keep` bytes while CONTENT_LENGTH still announces the intact size.
  auto cutTo = [](std::size_t keep) {
    return [keep](UploadLaunch& l) { l.body.resize(l.body.size() - keep); };
  };
  const std::vector<Case> cases = {
      {"cut inside the file data", cutTo(30), ": @N@<br>: @N-30@"},
      {"cut before the closing delimiter", cutTo(9), ": @N@<br>: @N-9@"},
      {"closing delimiter missing, length announced as sent",
       [](UploadLaunch& l) {
         // These 9 bytes are exactly "--QvB--\r\n", so the body stops right after the last part's
         // data and CRLF.
         l.body.resize(l.body.size() - 9);
         l.env["CONTENT_LENGTH"] = std::to_string(l.body.size());
       },
       ": @N-9@<br>: @N-9@"},
      {"text in front of the first delimiter",
       [](UploadLaunch& l) {
         // "preamble\r\n" is 10 bytes, hence @N+10@ for both counts.
         l.body = "preamble\r\n" + l.body;
         l.env["CONTENT_LENGTH"] = std::to_string(l.body.size());
       },
       ": @N+10@<br>: @N+10@"},
      {"boundary in quotes",
       [](UploadLaunch& l) { l.env["CONTENT_TYPE"] = "multipart/form-data; boundary=\"QvB\""; },
       ": @N@<br>: @N@"},
      {"empty boundary",
       [](UploadLaunch& l) { l.env["CONTENT_TYPE"] = "multipart/form-data; boundary="; },
       ": @N@<br>: @N@"},
      {"no length", [](UploadLaunch& l) { l.env.erase("CONTENT_LENGTH"); }, ": -1<br>: 0"},
      {"length not a number", [](UploadLaunch& l) { l.env["CONTENT_LENGTH"] = "12ab"; },
       ": -1<br>: 0"},
      {"more announced than 32 bits hold",
       [](UploadLaunch& l) { l.env["CONTENT_LENGTH"] = "5000000000"; }, ": 5000000000<br>: @N@"},
      {"a field far longer than the form sends",
       [](UploadLaunch& l) {
         // A 70000-byte Msg_Close value. @LEN@ is filled from this new body's size, because the
         // mark table is built after spoil runs.
         l.body = MultipartBody("QvB", {{"Msg_Close", {}, "", std::string(70000, 'x')},
                                        {"myfile1", "a.txt", "text/plain", "new"}});
         l.env["CONTENT_LENGTH"] = std::to_string(l.body.size());
       },
       ": @LEN@<br>: @LEN@"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // a.txt starts as "old" so that any replacement shows.
    WriteFile(dir / "a.txt", "old");
    UploadLaunch launch;
    // With 100 data bytes, cutTo(30) lands inside the data: the trailing CRLF and closing
    // delimiter take only 11 bytes, so 19 data bytes are lost.
    launch.body = MultipartBody("QvB", OneFileForm(dir.path(), std::string(100, 'n')));
    launch.env = FormEnvironment(launch.body);
    // n is the intact size, taken before spoil changes the body.
    std::size_t n = launch.body.size();
    c.spoil(launch);
    std::string counts = c.counts;
    // Example: with n = 500, ": @N@<br>: @N-30@" becomes ": 500<br>: 470".
    for (const auto& [mark, value] :
         std::vector<std::pair<std::string, std::size_t>>{{"@N@", n},
                                                          {"@N-30@", n - 30},
                                                          {"@N-9@", n - 9},
                                                          {"@N+10@", n + 10},
                                                          {"@LEN@", launch.body.size()}}) {
      for (std::size_t at; (at = counts.find(mark)) != std::string::npos;) {
        counts.replace(at, mark.size(), std::to_string(value));
      }
    }
    UploadAnswer answer = RunUpload(launch);
    EXPECT_EQ(TextCellOf(answer.page), counts) << c.label;
    // Even a refused body gives a page that sends the opener back to "/".
    EXPECT_NE(answer.page.find("opener.location.replace('/');"), std::string::npos) << c.label;
    EXPECT_EQ(ReadFile(dir / "a.txt"), "old") << c.label;
    // No temporary or partial file may stay beside a.txt.
    EXPECT_EQ(EntriesOf(dir.path()), std::vector<std::string>{"a.txt"}) << c.label;
  }
}

// The body is fed through a pipe here, so the program can be killed in the middle of a 1 MiB file.
TEST(UploadBody, AKilledUploadLeavesNothingBehind) {
  TempDir dir;
  WriteFile(dir / "a.txt", "old");
  std::string body = MultipartBody("QvB", OneFileForm(dir.path(), std::string(1 << 20, 'n')));
  int in[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  pid_t child = fork();
  // The launch body is empty because the input is the pipe; CONTENT_LENGTH still announces the
  // full body, and the output is discarded.
  if (child == 0) ExecUpload({FormEnvironment(body), "", {}}, in[0], devNull);
  close(in[0]);
  close(devNull);
  // Only half is written, so the program is left waiting for the rest.
  std::size_t half = body.size() / 2;
  ASSERT_EQ(write(in[1], body.data(), half), static_cast<ssize_t>(half));
  // The program has the first half of the file in its pending file once the pipe is drained.
  for (int i = 0, queued = 1; i < 500 && queued > 0; ++i) {
    // FIONREAD reports the bytes still queued in the pipe. The loop polls up to 500 times at 10 ms
    // intervals, about 5 s, until the queue is empty.
    if (ioctl(in[1], FIONREAD, &queued) != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // SIGKILL gives the program no chance to react, so anything it left behind would show in the
  // folder.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(in[1]);
  EXPECT_EQ(ReadFile(dir / "a.txt"), "old");
  EXPECT_EQ(EntriesOf(dir.path()), std::vector<std::string>{"a.txt"});
}

// The program reads its input in blocks; the delimiter after a file may fall across two of them.
TEST(UploadBody, ADelimiterAcrossTwoReadBlocksEndsTheFileExactly) {
  const std::size_t kBlock = 65536;
  TempDir dir;
  // An empty file part shows where file data begins: the body size minus the 11 bytes of CRLF and
  // closing delimiter that follow the data.
  std::string head = MultipartBody("QvB", OneFileForm(dir.path(), ""));
  std::size_t dataStart = head.size() - std::string("\r\n--QvB--\r\n").size();
  for (std::size_t shift = 0; shift <= 8; ++shift) {
    // The data ends `shift` bytes before the first 65536-byte block ends. For example, with shift
    // 3, "\r\n-" falls in the first block and "-QvB--\r\n" in the second.
    std::string content(kBlock - dataStart - shift, 'c');
    // A lone CR inside the data must stay data and must not be taken as the start of a delimiter.
    content[content.size() / 2] = '\r';
    UploadLaunch launch;
    launch.body = MultipartBody("QvB", OneFileForm(dir.path(), content));
    launch.env = FormEnvironment(launch.body);
    // All shifts write into the same folder, so each run must replace a.txt with exactly its own
    // content.
    RunUpload(launch);
    EXPECT_EQ(ReadFile(dir / "a.txt"), content)
        << "delimiter starts " << shift << " bytes before the block end";
  }
}

}  // namespace
}  // namespace quelvane::test
