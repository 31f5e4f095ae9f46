// The upload program that the server carries and writes into "cgi-bin" beside itself at start-up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/UploadProgram.h"
#include "resources/UploadProgramData.h"
#include "support/TestSupport.h"
#include "web/CgiTestServer.h"

namespace quelvane {
namespace {

namespace fs = std::filesystem;

// Returns only the permission and special bits (st_mode masked with 07777), so comparing with 0755
// checks exactly rwxr-xr-x and ignores the file-type bits.
unsigned ModeOf(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// The carried bytes must start with the four-byte ELF magic that Linux executables begin with, so
// what the server writes out is a program and not text or an empty blob.
TEST(UploadProgramTest, CarriedProgramIsTheUploadExecutable) {
  std::string_view program = EmbeddedUploadProgram();
  ASSERT_GT(program.size(), 4u);
  EXPECT_EQ(program.substr(0, 4),
            "\x7f"
            "ELF");
}

TEST(UploadProgramTest, PreparingReplacesOnlyAProgramOfAnotherVersion) {
  struct Case {
    const char* what;
    bool present;
    std::string storedVersion;
    bool replaced;
  };
  const Case cases[] = {
      {"missing", false, "1.5.1.0", true},
      {"left by an older version", true, "1.4.0.0", true},
      {"settings without a version", true, "", true},
      {"same version", true, "1.5.1.0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own temporary folder, so a file left by one case cannot decide the next.
    test::TempDir tmp;
    ServerFiles files = ServerFiles::For(tmp / "quelvane", "");
    if (c.present) {
      fs::create_directories(files.CgiFolder);
      test::WriteFile(files.UploadProgram, "old program");
    }
    std::string err;
    ASSERT_TRUE(PrepareUploadProgram(files, c.storedVersion, &err)) << err;
    std::string now = test::ReadFile(files.UploadProgram);
    // Comparing with the carried bytes tells a rewritten program from the untouched "old program"
    // text.
    EXPECT_EQ(now == EmbeddedUploadProgram(), c.replaced);
    if (c.replaced) {
      EXPECT_EQ(ModeOf(files.UploadProgram), 0755u);
    }
    // The first entry the iterator yields must be the program itself, so a leftover file listed
    // ahead of it makes this fail.
    EXPECT_EQ(fs::directory_iterator(files.CgiFolder)->path(), files.UploadProgram)
        << "no temporary file is left behind";
  }
}

// A plain file named "cgi-bin" stands where the folder has to go, so creating the folder fails.
// Preparation must return false and name the folder in its message.
TEST(UploadProgramTest, FolderThatCannotBeMadeIsAnError) {
  test::TempDir tmp;
  test::WriteFile(tmp / "cgi-bin", "a file where the folder belongs");
  std::string err;
  EXPECT_FALSE(PrepareUploadProgram(ServerFiles::For(tmp / "quelvane", ""), "", &err));
  EXPECT_NE(err.find("cgi-bin"), std::string::npos) << err;
}

TEST(UploadProgramTest, ServerStartPutsAWorkingProgramBesideIt) {
  test::TempDir tmp;
  test::CgiTestServer server(tmp.path());
  server.Start();
  std::string program = server.CgiFolder() + "/upload.exe";
  ASSERT_TRUE(fs::exists(program));
  EXPECT_EQ(ModeOf(program), 0755u);
  // Started by hand, it says what it is.
  std::string out;
  // Run directly, outside the server, the program must exit with status 0 and print its notice.
  FILE* run = popen(program.c_str(), "r");
  ASSERT_NE(run, nullptr);
  char buffer[512];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, run)) > 0;) out.append(buffer, n);
  EXPECT_EQ(pclose(run), 0);
  EXPECT_NE(out.find("You can not run it manually!"), std::string::npos) << out;
}

TEST(UploadProgramTest, ServerStartReplacesTheProgramOfAnOlderVersion) {
  // This goes through the same version rule as above, but during server start. The settings are
  // written with the given version and an old file is planted before Start.
  for (const char* version : {"1.4.0.0", "1.5.1.0"}) {
    SCOPED_TRACE(version);
    test::TempDir tmp;
    test::CgiTestServer server(tmp.path());
    server.EditSettings([](SettingsSnapshot&) {}, version);
    fs::create_directories(server.CgiFolder());
    test::WriteFile(server.CgiFolder() + "/upload.exe", "old program");
    server.Start();
    bool replaced = test::ReadFile(server.CgiFolder() + "/upload.exe") == EmbeddedUploadProgram();
    EXPECT_EQ(replaced, std::string(version) != "1.5.1.0");
  }
}

}  // namespace
}  // namespace quelvane
