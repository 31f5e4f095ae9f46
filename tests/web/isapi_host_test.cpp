// Extension libraries mapped to an extension, loaded by the real server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/ServerProcess.h"
#include "web/CgiRunner.h"
#include "web/CgiTestServer.h"

namespace quelvane {
namespace {

namespace fs = std::filesystem;

// Substring test used on response bodies.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class IsapiHostTest : public ::testing::Test {
 protected:
  // Three mappings are set up: qix goes to the test extension, qmi to a library path that does not
  // exist, and qnx to a real library with no entry points. Every mapped file holds "FILE ITSELF",
  // so a test can see whether the server sent the file instead of running a library. Settings are
  // edited before Start.
  void SetUp() override {
    fs::create_directories(Share());
    for (const char* name : {"hello.qix", "x.qmi", "x.qnx"})
      test::WriteFile(Share() + "/" + name, "FILE ITSELF");
    server_.EditSettings([&](SettingsSnapshot& s) {
      s.Server.AnonymousActive = true;
      s.Server.AnonymousRoot = Share();
      s.CgiMappings.push_back({"qix", QUELVANE_TEST_EXTENSION, CgiKind::Isapi});
      s.CgiMappings.push_back({"qmi", tmp_ / "missing.so", CgiKind::Isapi});
      // A real library, but no extension: it lacks the entry points.
      s.CgiMappings.push_back({"qnx", "libm.so.6", CgiKind::Isapi});
    });
    server_.Start();
  }

  std::string Share() const { return tmp_ / "share"; }

  test::TempDir tmp_;
  test::CgiTestServer server_{tmp_.path()};
};

// The 100000-byte POST checks that the body count spans cbAvailable and the ReadClient blocks. It
// also checks that loads stays 1, so the library was not reloaded. A failing extension must
// produce status 500 with kCgiErrorMsg as the body.
TEST_F(IsapiHostTest, ExtensionAnswersAndStaysLoaded) {
  const std::string script = Share() + "/hello.qix";
  test::RawResponse first = test::Get(server_.port(), script + "?a=1", {"User-Agent: tester"});
  ASSERT_EQ(first.Status, 200) << first.Head << first.Body;
  EXPECT_EQ(first.Headers["x-extension"], "yes");
  EXPECT_EQ(first.Headers["content-type"], "text/plain");
  EXPECT_EQ(first.Body, "method=GET\nquery=a=1\npath=/hello.qix\ntranslated=" + script +
                            "\nscript=/hello.qix\nagent=tester\nbody=0\nloads=1\n");

  test::RawResponse second =
      test::Request(server_.port(), "POST", script, {"Content-Type: application/octet-stream"},
                    std::string(100000, 'b'));
  EXPECT_TRUE(Contains(second.Body, "body=100000\nloads=1\n")) << second.Body;

  EXPECT_EQ(test::Get(server_.port(), script + "?redirect").Headers["location"], "/elsewhere");
  test::RawResponse failed = test::Get(server_.port(), script + "?fail");
  EXPECT_EQ(failed.Status, 500);
  EXPECT_EQ(failed.Body, kCgiErrorMsg);
}

// Neither a missing library nor one without entry points may fall back to serving the mapped file.
TEST_F(IsapiHostTest, LibraryThatCannotServeAnswersAnErrorStatus) {
  for (const char* name : {"x.qmi", "x.qnx"}) {
    SCOPED_TRACE(name);
    test::RawResponse answer = test::Get(server_.port(), Share() + "/" + name);
    EXPECT_EQ(answer.Status, 500);
    EXPECT_FALSE(Contains(answer.Body, "FILE ITSELF"));
  }
}

}  // namespace
}  // namespace quelvane
