// CGI programs run by the real server: programs in its "cgi-bin" folder and scripts of mapped
// extensions, with shell scripts as the programs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/ServerProcess.h"
#include "web/CgiRunner.h"
#include "web/CgiTestServer.h"

namespace quelvane {
namespace {

namespace fs = std::filesystem;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Writes the script and sets mode 0755 so the server can start the file directly as a program;
// WriteFile alone leaves it without the execute bit, as broken.exe relies on.
void WriteScript(const std::string& path, const std::string& text) {
  test::WriteFile(path, text);
  chmod(path.c_str(), 0755);
}

// A mapped interpreter that answers by its query: its environment and argument, a status with
// headers, or a redirection.
const char kInterpreter[] = R"(#!/bin/sh
case "$QUERY_STRING" in
  status) printf 'Status: 404 Not Here\r\nSet-Cookie: a=b\r\nX-Other: 1\r\n\r\nmissing' ;;
  redirect) printf 'Location: /elsewhere\r\n\r\n' ;;
  *) printf 'Content-Type: text/plain\r\n\r\nARG=%s\n' "$1"; env ;;
esac
)";

// Each test gets a fresh temporary folder holding the share and the interpreter script. The
// interpreter sits beside the share, not inside it, so the server cannot list or serve it as a
// page.
class CgiDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Share());
    fs::create_directories(server_.CgiFolder());
    // This text is a marker. The interpreter only prints its argument and its environment and
    // never the file's content, so seeing this text in a body means the file was served instead of
    // run.
    test::WriteFile(Share() + "/page.qsh", "SOURCE OF THE SCRIPT");
    WriteScript(tmp_ / "interp", kInterpreter);
  }

  // Settings are edited before Start and each test starts the server once, so the time-out and the
  // mapping chosen here hold for the whole test. The "qsh" mapping makes a .qsh file under the
  // share run through interp, with the script path passed as the interpreter's first argument.
  void StartWith(int timeOutMs = 30000) {
    server_.EditSettings([&](SettingsSnapshot& s) {
      s.Server.AnonymousActive = true;
      s.Server.AnonymousRoot = Share();
      s.Users.push_back({"writer", "pw", true, Share()});
      s.CgiMappings.push_back({"qsh", tmp_ / "interp", CgiKind::Cgi});
    });
    server_.SetCgiTimeOut(timeOutMs);
    server_.Start();
  }

  test::RawResponse Get(const std::string& target, std::vector<std::string> headers = {}) {
    return test::Get(server_.port(), target, headers);
  }

  std::string Share() const { return tmp_ / "share"; }

  test::TempDir tmp_;
  test::CgiTestServer server_{tmp_.path()};
};

TEST_F(CgiDispatchTest, MappedScriptRunsItsApplicationWithTheRequestVariables) {
  StartWith();
  // The target is the file's full path on disk under the anonymous root, so no credentials are
  // needed. The Proxy header is sent only to check that it never becomes HTTP_PROXY.
  test::RawResponse answer =
      Get(Share() + "/page.qsh?x=1&y", {"X-Custom: hello", "Proxy: http://evil:1/"});
  ASSERT_EQ(answer.Status, 200) << answer.Head << answer.Body;
  EXPECT_EQ(answer.Headers["content-type"], "text/plain");
  EXPECT_EQ(answer.Headers["connection"], "close");
  const std::string script = Share() + "/page.qsh";
  // Although the request names the file by its full path, SCRIPT_NAME, PATH_INFO and REQUEST_URI
  // are relative to DOCUMENT_ROOT (the share). PATH_TRANSLATED and SCRIPT_FILENAME hold the full
  // path. QUERY_STRING keeps the raw query, including the valueless y.
  const std::vector<std::string> expected = {
      "ARG=" + script,
      "REQUEST_METHOD=GET",
      "QUERY_STRING=x=1&y",
      "SCRIPT_NAME=/page.qsh",
      "PATH_INFO=/page.qsh",
      "REQUEST_URI=/page.qsh",
      "PATH_TRANSLATED=" + script,
      "SCRIPT_FILENAME=" + script,
      "DOCUMENT_ROOT=" + Share(),
      "REMOTE_ADDR=127.0.0.1",
      "REMOTE_HOST=127.0.0.1",
      "SERVER_NAME=127.0.0.1",
      "SERVER_PORT=" + std::to_string(server_.port()),
      "SERVER_PROTOCOL=HTTP/1.1",
      "GATEWAY_INTERFACE=CGI/1.1",
      "SERVER_ADMIN=webmaster@localhost",
      "SERVER_SOFTWARE=Quelvane/1.5.1.0",
      "REDIRECT_STATUS=200",
      "HTTP_X_CUSTOM=hello",
      "HTTP_HOST=127.0.0.1:" + std::to_string(server_.port()),
  };
  // env prints one variable per line, so each entry must appear as a whole line, either after a
  // newline or at the very start of the body; the ARG= line is the first line and only the prefix
  // test finds it.
  for (const std::string& line : expected) {
    EXPECT_TRUE(Contains(answer.Body, "\n" + line + "\n") || answer.Body.rfind(line + "\n", 0) == 0)
        << line << "\n"
        << answer.Body;
  }
  // No QUELVANE_ variable or HOME may reach the program, and the script's own text must not appear
  // in the answer.
  for (const char* absent : {"HTTP_PROXY=", "QUELVANE_", "HOME=", "SOURCE OF THE SCRIPT"}) {
    EXPECT_FALSE(Contains(answer.Body, absent)) << absent;
  }
}

// A Status line sets the code and the rest of its header block is passed through; a Location line
// with no Status turns into a 302.
TEST_F(CgiDispatchTest, HeaderBlockOfTheProgramSetsTheAnswer) {
  StartWith();
  test::RawResponse status = Get(Share() + "/page.qsh?status");
  EXPECT_EQ(status.Status, 404);
  EXPECT_EQ(status.Headers["set-cookie"], "a=b");
  EXPECT_EQ(status.Headers["x-other"], "1");
  EXPECT_EQ(status.Body, "missing");

  test::RawResponse redirect = Get(Share() + "/page.qsh?redirect");
  EXPECT_EQ(redirect.Status, 302);
  EXPECT_EQ(redirect.Headers["location"], "/elsewhere");
}

TEST_F(CgiDispatchTest, ProgramPastTheTimeOutIsEndedWithEverythingItStarted) {
  // The script starts a background sleep, records that child's process id in tmp/child and then
  // sleeps itself, so the time-out must end a process the program started as well as the program.
  WriteScript(server_.CgiFolder() + "/slow.exe",
              "#!/bin/sh\nsleep 60 &\necho $! > " + (tmp_ / "child") + "\nsleep 60\n");
  // A 1000 ms limit against a 60 s sleep makes the time-out certain.
  StartWith(1000);
  test::RawResponse answer =
      test::Get(server_.port(), "/cgi-bin/slow.exe", {test::BasicAuth("writer", "pw")});
  EXPECT_EQ(answer.Body, kCgiTimeOutMsg);

  pid_t child = std::stoi(test::ReadFile(tmp_ / "child"));
  // The kill is delivered at once but takes effect when the kernel next runs the child: wait
  // until it is gone, or a zombie waiting for whoever adopted it.
  std::string stat;
  // Polls for up to 100 tries of 50 ms, about five seconds in all.
  for (int tries = 0; tries < 100; ++tries) {
    try {
      stat = test::ReadFile("/proc/" + std::to_string(child) + "/stat");
    } catch (const std::exception&) {
      stat.clear();
    }
    // The state letter follows the closing parenthesis of the command name, so ") Z " marks a
    // zombie; an empty read means the /proc entry is gone.
    if (stat.empty() || Contains(stat, ") Z ")) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(stat.empty() || Contains(stat, ") Z ")) << stat;
}

TEST_F(CgiDispatchTest, ServerProgramsNeedFullAccessAndAProgramThatStarts) {
  WriteScript(server_.CgiFolder() + "/hello.exe",
              "#!/bin/sh\nprintf 'Content-Type: text/plain\\n\\nhello %s%s' \"$REMOTE_USER\" "
              "\"$HTTP_AUTHORIZATION\"\n");
  // Written without the execute bit and without an interpreter line, so the server cannot start
  // it.
  test::WriteFile(server_.CgiFolder() + "/broken.exe", "not a program");
  StartWith();
  // The fixture's user is sent with Basic credentials. The program sees REMOTE_USER, but
  // HTTP_AUTHORIZATION reaches it empty, so nothing follows the name.
  EXPECT_EQ(test::Get(server_.port(), "/cgi-bin/hello.exe", {test::BasicAuth("writer", "pw")}).Body,
            "hello writer")
      << "the program learns who logged in, never the password";
  // Anonymous access is switched on for the share, yet a request to cgi-bin without credentials
  // still gets the refusal page.
  EXPECT_TRUE(Contains(test::Get(server_.port(), "/cgi-bin/hello.exe").Body, "Not Allowed!"))
      << "anonymous visitors run no server programs";
  test::RawResponse broken =
      test::Get(server_.port(), "/cgi-bin/broken.exe", {test::BasicAuth("writer", "pw")});
  // A program that cannot start answers 500 with the same body as one that ran past the time-out.
  EXPECT_EQ(broken.Status, 500);
  EXPECT_EQ(broken.Body, kCgiTimeOutMsg);
}

TEST_F(CgiDispatchTest, ProgramThatWritesALotWhileTheClientSendsALotCompletes) {
  // cat writes back each piece as soon as it reads it, so the server must feed the program and
  // drain its output at the same time. At 48 MiB, far beyond a pipe buffer, doing one before the
  // other would stall.
  WriteScript(server_.CgiFolder() + "/echo.exe",
              "#!/bin/sh\nprintf 'Content-Type: application/octet-stream\\r\\n\\r\\n'\nexec cat\n");
  StartWith();
  const std::uint64_t size = 48ull << 20;
  // A byte's value depends on its absolute offset: the byte at offset 25 is 'a' + 25 % 23 = 'c'. A
  // reordered, lost or repeated piece therefore breaks the comparison, not only the size check.
  auto pattern = [](char* data, std::size_t n, std::uint64_t offset) {
    for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<char>('a' + (offset + i) % 23);
  };
  std::string raw = test::ExchangeStreaming(
      server_.port(),
      "POST /cgi-bin/echo.exe HTTP/1.1\r\nHost: x\r\n" + test::BasicAuth("writer", "pw") +
          "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(size) +
          "\r\n\r\n",
      size, pattern);
  test::ParsedResponse answer = test::ParseResponse(raw);
  EXPECT_EQ(answer.Status, 200);
  ASSERT_EQ(answer.Body.size(), size);
  std::string expected(size, '\0');
  pattern(expected.data(), size, 0);
  // EXPECT_TRUE keeps a mismatch from printing two 48 MiB strings.
  EXPECT_TRUE(answer.Body == expected);
}

}  // namespace
}  // namespace quelvane
