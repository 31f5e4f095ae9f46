// Downloads, file actions, pictures and the server token through the real server program.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "settings/SettingsFile.h"
#include "settings/SettingsStore.h"
#include "support/ServerProcess.h"
#include "support/TestSupport.h"
#include "web/Paths.h"
#include "web/ServerToken.h"

namespace quelvane {
namespace {

namespace fs = std::filesystem;
using test::BasicAuth;
using test::Get;
using test::RawResponse;
using test::ServerProcess;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A full-access user "ann" and a read-only user "ro" on one root; the server's settings and log
// lie inside that root so the guarded files can be asked for.
class ServerFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Root() + "/docs");
    fs::create_directories(tmp_ / "home");
    test::WriteFile(Root() + "/docs/a.txt", "old a\n");
    test::WriteFile(Root() + "/docs/b.txt", "old b\n");
    SettingsStore store;
    std::string err;
    ASSERT_TRUE(LoadSettingsFile(store, Settings(), &err)) << err;
    store.Edit([&](SettingsSnapshot& s) {
      s.Users.push_back({"ann", "pw", true, Root()});
      s.Users.push_back({"ro", "pw", false, Root()});
    });
    ASSERT_TRUE(SaveSettingsFile(store, Settings(), "1.5.1.0", &err)) << err;
    server_ = std::make_unique<ServerProcess>(
        Root(), std::vector<std::string>{},
        std::vector<std::string>{"LC_ALL=en_US.UTF-8", "XDG_DATA_HOME=" + (tmp_ / "home")});
  }

  std::string Root() const { return tmp_ / "share"; }
  std::string Settings() const { return tmp_ / "share/quelvane.ini"; }
  RawResponse AsAnn(const std::string& target) {
    return Get(server_->port(), target, {BasicAuth("ann", "pw")});
  }

  test::TempDir tmp_;
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(ServerFilesTest, DownloadsWholeAndInRanges) {
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
  test::WriteFile(Root() + "/docs/big.bin", big);
  test::WriteFile(Root() + "/docs/p.png", "not really a picture");

  RawResponse whole = AsAnn(LinkOf(Root() + "/docs/big.bin"));
  EXPECT_EQ(whole.Status, 200);
  EXPECT_TRUE(whole.Body == big) << "downloads are byte-exact";
  EXPECT_FALSE(whole.Headers["etag"].empty());

  // A broken download resumes where it stopped.
  RawResponse rest = Get(server_->port(), LinkOf(Root() + "/docs/big.bin"),
                         {BasicAuth("ann", "pw"), "Range: bytes=1000000-"});
  EXPECT_EQ(rest.Status, 206);
  EXPECT_TRUE(rest.Body == big.substr(1000000));
  EXPECT_EQ(Get(server_->port(), LinkOf(Root() + "/docs/big.bin"),
                {BasicAuth("ann", "pw"), "If-None-Match: " + whole.Headers["etag"]})
                .Status,
            304);

  EXPECT_EQ(AsAnn(LinkOf(Root() + "/docs/p.png")).Headers["content-type"], "image/png");

  // The settings file is never sent, in any letter case of its name on a case-blind check.
  RawResponse settings = AsAnn(LinkOf(Settings()));
  EXPECT_EQ(settings.Headers["content-type"], "text/ini");
  EXPECT_EQ(settings.Body, "[LOL]\r\nValue1=Did you really think you can read this file?");
}

TEST_F(ServerFilesTest, RenameDeleteAndNewFolder) {
  const std::string docs = LinkOf(Root() + "/docs") + "/";

  // Renaming onto an existing name fails with an alert and moves nothing.
  RawResponse clash = AsAnn(docs + "?rename=True&a.txt=b.txt");
  EXPECT_TRUE(Contains(clash.Body, "could not be renamed!")) << clash.Body;
  EXPECT_EQ(test::ReadFile(Root() + "/docs/a.txt"), "old a\n");
  EXPECT_EQ(test::ReadFile(Root() + "/docs/b.txt"), "old b\n");
  for (const char* bad : {"..", "x%2Fy", ".hidden"}) {
    AsAnn(docs + "?rename=True&a.txt=" + std::string(bad));
    EXPECT_TRUE(fs::exists(Root() + "/docs/a.txt")) << bad;
  }
  AsAnn(docs + "?rename=True&a.txt=c+d.txt");
  EXPECT_EQ(test::ReadFile(Root() + "/docs/c d.txt"), "old a\n");

  // Read-only visitors cannot change anything.
  Get(server_->port(), LinkOf(Root() + "/docs/b.txt") + "?action=delete", {BasicAuth("ro", "pw")});
  EXPECT_TRUE(fs::exists(Root() + "/docs/b.txt"));

  // A foreign page cannot make the browser delete with the visitor's credentials.
  const std::string deleteB = LinkOf(Root() + "/docs/b.txt") + "?action=delete";
  Get(server_->port(), deleteB, {BasicAuth("ann", "pw"), "Referer: http://evil.test/page"});
  Get(server_->port(), deleteB, {BasicAuth("ann", "pw"), "Sec-Fetch-Site: cross-site"});
  EXPECT_TRUE(fs::exists(Root() + "/docs/b.txt"));

  // Deleting moves the file to the trash.
  AsAnn(LinkOf(Root() + "/docs/b.txt") + "?action=delete");
  EXPECT_FALSE(fs::exists(Root() + "/docs/b.txt"));
  EXPECT_TRUE(fs::exists(tmp_ / "home/Trash/files/b.txt"));

  // The settings file is guarded, whatever letter case the request uses.
  RawResponse locked = AsAnn(LinkOf(tmp_ / "share/QUELVANE.INI") + "?action=delete");
  EXPECT_TRUE(Contains(locked.Body, "is locked for this action!")) << locked.Body;
  EXPECT_TRUE(fs::exists(Settings()));

  // New folders take the first free number.
  for (int i = 0; i < 3; ++i) AsAnn(docs + "?action=newfolder");
  fs::remove(Root() + "/docs/NewFolder (1)");
  AsAnn(docs + "?action=newfolder");
  for (const char* name : {"NewFolder", "NewFolder (1)", "NewFolder (2)"})
    EXPECT_TRUE(fs::is_directory(Root() + "/docs/" + name)) << name;
  EXPECT_FALSE(fs::exists(Root() + "/docs/NewFolder (3)"));

  // Nothing is created at the top level.
  AsAnn("/?action=newfolder");
  EXPECT_FALSE(fs::exists("/NewFolder"));
}

// Every picture that a page shows is served and decodes to the size the page gives it.
TEST_F(ServerFilesTest, EveryPictureOfEveryPageIsServed) {
  const std::string docs = LinkOf(Root() + "/docs") + "/";
  std::vector<std::string> pages = {AsAnn("/").Body,
                                    AsAnn(docs).Body,
                                    AsAnn(docs + "?mode=rename").Body,
                                    AsAnn("/~insert~" + LinkOf(Root() + "/docs").substr(1)).Body,
                                    AsAnn("/~about~").Body,
                                    AsAnn("/nowhere/x.txt").Body,
                                    AsAnn("/~sysimagelist~").Body};
  std::regex tag(R"re(<img src="(/~[^"]+)"[^>]*?(?:width="(\d+)" height="(\d+)")?[^>]*>)re");
  std::regex css(R"re(url\((/~[^)]+)\))re");
  std::set<std::string> checked;
  for (const std::string& page : pages) {
    ASSERT_FALSE(page.empty());
    for (std::sregex_iterator it(page.begin(), page.end(), tag), end; it != end; ++it) {
      std::string url = (*it)[1];
      std::string key = url + "|" + (*it)[2].str() + "x" + (*it)[3].str();
      if (!checked.insert(key).second) continue;
      RawResponse picture = AsAnn(url);
      ASSERT_EQ(picture.Status, 200) << url;
      QImage image = QImage::fromData(reinterpret_cast<const uchar*>(picture.Body.data()),
                                      static_cast<int>(picture.Body.size()), "PNG");
      ASSERT_FALSE(image.isNull()) << url;
      if ((*it)[2].matched && url.find("~makeimage~") != std::string::npos &&
          url.size() != 18) {  // colour squares are stretched by the page
        EXPECT_EQ(image.width(), std::stoi((*it)[2])) << url;
        EXPECT_EQ(image.height(), std::stoi((*it)[3])) << url;
      }
    }
    for (std::sregex_iterator it(page.begin(), page.end(), css), end; it != end; ++it) {
      RawResponse picture = AsAnn((*it)[1]);
      EXPECT_EQ(picture.Status, 200) << (*it)[1];
      EXPECT_FALSE(QImage::fromData(reinterpret_cast<const uchar*>(picture.Body.data()),
                                    static_cast<int>(picture.Body.size()))
                       .isNull());
    }
  }
  EXPECT_GT(checked.size(), 10u);
}

TEST_F(ServerFilesTest, BuiltInPicturesAndTheToken) {
  RawResponse square = AsAnn("/~makeimage~657AD7");
  QImage image = QImage::fromData(reinterpret_cast<const uchar*>(square.Body.data()),
                                  static_cast<int>(square.Body.size()), "PNG");
  ASSERT_EQ(image.size(), QSize(5, 5));
  EXPECT_EQ(image.pixel(2, 2) & 0xFFFFFF, 0x657AD7u);
  EXPECT_EQ(AsAnn("/~makeimage~IMG5").Status, 500);
  EXPECT_EQ(AsAnn("/~makeimage~zz").Status, 500);

  // The token is given to anyone, and reads back to this client's address.
  RawResponse first = Get(server_->port(), "/~sysinfo~");
  RawResponse second = Get(server_->port(), "/~sysinfo~");
  EXPECT_EQ(first.Status, 200);
  EXPECT_NE(first.Body, second.Body);
  SettingsStore store;
  std::string err;
  ASSERT_TRUE(LoadSettingsFile(store, Settings(), &err));
  ServerSettings settings = store.Server();
  for (const RawResponse& token : {first, second}) {
    EXPECT_EQ(ReadServerToken(token.Body, settings.TokenMarker, settings.ScrambleKey),
              std::optional<std::string>("127.0.0.1"));
  }
}

}  // namespace
}  // namespace quelvane
