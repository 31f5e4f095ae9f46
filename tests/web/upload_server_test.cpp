// Uploads through the real server: the form posted to /cgi-bin/upload.exe runs the upload program
// that the server put beside itself, for full-access visitors and folders inside their roots only.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/ServerProcess.h"
#include "upload/UploadHarness.h"
#include "web/CgiTestServer.h"
#include "web/Paths.h"

namespace quelvane {
namespace {

namespace fs = std::filesystem;
using test::FormPart;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Returns the folder's entry names sorted, so comparisons do not depend on the order the directory
// lists them in.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Both users have Share as their root, but only "writer" has the true flag. Private is created and
// is no user's root, so it serves as a forbidden target. Settings are edited before Start so the
// server reads them at start-up.
class UploadServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Share());
    fs::create_directories(Private());
    server_.EditSettings([&](SettingsSnapshot& s) {
      s.Users.push_back({"writer", "pw1", true, Share()});
      s.Users.push_back({"reader", "pw2", false, Share()});
    });
    server_.Start();
  }

  std::string Share() const { return tmp_ / "share"; }
  std::string Private() const { return tmp_ / "private"; }

  // These are the message templates posted as form fields. The "%1" is replaced by the file name,
  // which is why the expected body contains "<b>a.txt</b> saved".
  static std::vector<FormPart> Texts() {
    return {{"Msg_FileSaved", std::nullopt, "", "%1 saved"},
            {"Msg_FileNotSaved", std::nullopt, "", "%1 not saved"}};
  }
  // The PATH field carries the folder in the same path coding the pages use. The field name can be
  // changed to send a second, differently spelled PATH.
  static FormPart PathField(const std::string& folder, const std::string& name = "PATH") {
    return {name, std::nullopt, "", UrlEncodePath(folder)};
  }
  static FormPart File(const std::string& field, const std::string& name, const std::string& data) {
    return {field, name, "application/octet-stream", data};
  }

  // Sends one request with basic authentication and a multipart body whose boundary is "QvB",
  // matching the Content-Type header.
  test::RawResponse Post(const std::string& user, const std::string& password,
                         const std::vector<FormPart>& parts) {
    return test::Request(
        server_.port(), "POST", "/cgi-bin/upload.exe",
        {test::BasicAuth(user, password), "Content-Type: multipart/form-data; boundary=QvB"},
        test::MultipartBody("QvB", parts));
  }

  test::TempDir tmp_;
  // This member is declared after tmp_, so it is built with an existing temporary path, because
  // members are initialised in declaration order.
  test::CgiTestServer server_{tmp_.path()};
};

TEST_F(UploadServerTest, FullAccessUserUploadsIntoTheFolderOfTheForm) {
  std::vector<FormPart> parts = Texts();
  parts.push_back(PathField(Share()));
  // The data holds CR LF "--QvA", which does not match the "QvB" boundary and so must be stored as
  // plain content.
  parts.push_back(File("myfile1", "a.txt", "first\r\n--QvA not a delimiter"));
  // A file field with an empty file name is expected to be skipped; the saved list holds only
  // a.txt and c.bin.
  parts.push_back(File("myfile2", "", ""));
  // A Windows-style path must be saved under its last component "c.bin". The content is four bytes
  // including a zero byte, so it checks binary data.
  parts.push_back(File("myfile3", "C:\\Users\\x\\c.bin", std::string("\0\xff\r\n", 4)));
  test::RawResponse answer = Post("writer", "pw1", parts);

  ASSERT_EQ(answer.Status, 200) << answer.Head << answer.Body;
  EXPECT_EQ(answer.Headers["content-type"], "text/html");
  EXPECT_EQ(answer.Headers.count("server"), 0u);
  EXPECT_TRUE(Contains(answer.Body, "<br><b>a.txt</b> saved<br><b>c.bin</b> saved")) << answer.Body;
  // The reply's script sends the opening window back to the folder's listing, using the coded path
  // plus a trailing "/".
  EXPECT_TRUE(Contains(answer.Body, "opener.location.replace('" + UrlEncodePath(Share()) + "/')"));
  EXPECT_EQ(Entries(Share()), (std::vector<std::string>{"a.txt", "c.bin"}));
  EXPECT_EQ(test::ReadFile(Share() + "/a.txt"), "first\r\n--QvA not a delimiter");
  EXPECT_EQ(test::ReadFile(Share() + "/c.bin"), std::string("\0\xff\r\n", 4));
}

TEST_F(UploadServerTest, RefusedUploadsWriteNothing) {
  struct Case {
    const char* what;
    const char* user;
    const char* password;
    std::vector<FormPart> parts;
  };
  // In the third case a valid file comes before an outside PATH and is still not written, so the
  // whole request is refused. The quoted, lower-case name "\"path\"" must still count as PATH. In
  // the last case "%00" decodes to a zero byte, which cuts the path at the temporary root.
  const std::vector<Case> cases = {
      {"read-only user", "reader", "pw2", {PathField(Share()), File("myfile1", "r.txt", "x")}},
      {"PATH outside the roots",
       "writer",
       "pw1",
       {PathField(Private()), File("myfile1", "o.txt", "x")}},
      {"second PATH outside, after a file",
       "writer",
       "pw1",
       {PathField(Share()), File("myfile1", "in.txt", "x"), PathField(Private(), "\"path\""),
        File("myfile2", "out.txt", "y")}},
      {"PATH that climbs out",
       "writer",
       "pw1",
       {PathField(Share() + "/../private"), File("myfile1", "up.txt", "x")}},
      {"PATH cut short by a zero byte",
       "writer",
       "pw1",
       {{"PATH", std::nullopt, "", UrlEncodePath(tmp_.path()) + "%00/share"},
        File("myfile1", "z.txt", "x")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<FormPart> parts = Texts();
    parts.insert(parts.end(), c.parts.begin(), c.parts.end());
    test::RawResponse answer = Post(c.user, c.password, parts);
    EXPECT_TRUE(Contains(answer.Body, "Not Allowed!")) << answer.Head << answer.Body;
    EXPECT_TRUE(Entries(Share()).empty());
    EXPECT_TRUE(Entries(Private()).empty());
    // The temporary folder holds only the server's own "bin" and "config" and the two test
    // folders, so no stray file was written anywhere.
    EXPECT_EQ(Entries(tmp_.path()),
              (std::vector<std::string>{"bin", "config", "private", "share"}));
  }
}

TEST_F(UploadServerTest, UploadCutOffInTheMiddleLeavesTheFolderAsItWas) {
  test::WriteFile(Share() + "/a.txt", "old content");
  std::vector<FormPart> parts = Texts();
  parts.push_back(PathField(Share()));
  parts.push_back(File("myfile1", "a.txt", std::string(300000, 'n')));
  parts.push_back(File("myfile2", "b.txt", "new"));
  std::string body = test::MultipartBody("QvB", parts);

  // The headers announce the full Content-Length, but the body is sent 20 bytes short and the
  // sending side is then closed. The upload therefore ends early.
  test::RawClient client(server_.port());
  client.Send("POST /cgi-bin/upload.exe HTTP/1.1\r\nHost: x\r\n" +
              test::BasicAuth("writer", "pw1") +
              "\r\nContent-Type: multipart/form-data; boundary=QvB\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n\r\n");
  client.Send(std::string_view(body).substr(0, body.size() - 20));
  client.CloseSending();
  client.ReadAll();

  // The earlier a.txt must be untouched and b.txt absent, so nothing from the cut-off body was
  // committed.
  EXPECT_EQ(Entries(Share()), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(test::ReadFile(Share() + "/a.txt"), "old content");
}

}  // namespace
}  // namespace quelvane
