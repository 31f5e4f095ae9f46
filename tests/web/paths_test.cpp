/*
 * Tests the path helpers. It covers encoding local paths into links, decoding request targets and
 * form fields, and the rule deciding whether a path lies inside a ";"-separated root list, both
 * textually and after following symlinks through RealFileSystem. It also covers listing top-level
 * folders, finding parent folders and RealFileSystem's listing rules. The on-disk tests build
 * their trees under a fresh test::TempDir.
 */
#include "web/Paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "support/TestSupport.h"
#include "web/FileSystem.h"

namespace quelvane {
namespace {

struct CodingCase {
  std::string Local;
  std::string Encoded;
};

// Each case is checked three ways: encoding gives Encoded, and both decoders give Local back.
// Because a blank becomes "+", a literal "+" must be "%2B". "/" and "*-.@_" stay as they are,
// while "~" and ":" are escaped with uppercase hex.
TEST(PathCoding, EncodesEachByteAndDecodesBack) {
  const CodingCase cases[] = {
      {"", ""},
      {"/", "/"},
      {"//a///b", "//a///b"},
      {"/../", "/../"},
      {"a..b", "a..b"},
      {"%", "%25"},
      {"+", "%2B"},
      {"'", "%27"},
      {"&", "%26"},
      {"<", "%3C"},
      {"%41", "%2541"},
      {"\\", "%5C"},
      {"\xE4\xFF\x80", "%E4%FF%80"},
      {"*-.@_~:", "*-.@_%7E%3A"},
      {"/srv/My Docs/a+b.txt", "/srv/My+Docs/a%2Bb.txt"},
  };
  for (const CodingCase& c : cases) {
    EXPECT_EQ(UrlEncodePath(c.Local), c.Encoded) << c.Local;
    EXPECT_EQ(DecodeRequestPath(c.Encoded), c.Local) << c.Encoded;
    EXPECT_EQ(UrlDecodePath(c.Encoded), c.Local) << c.Encoded;
  }
}

// Byte zero is left out because both decoders drop "%00". Each byte costs at most three
// characters.
TEST(PathCoding, EveryByteButZeroRoundTrips) {
  std::string all;
  for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
  const std::string encoded = UrlEncodePath(all);
  EXPECT_LE(encoded.size(), all.size() * 3);
  EXPECT_EQ(DecodeRequestPath(encoded), all);
  EXPECT_EQ(UrlDecodePath(encoded), all);
}

// The target is decoded only once, so "%2541" gives "%41", not "A". A malformed escape is dropped
// whole: "/%4G/x" gives "//x" and "/%zz1" gives "/1". Lowercase hex is accepted.
TEST(PathCoding, RequestPathIsDecodedOnceAndMalformedEscapesAreDropped) {
  const CodingCase cases[] = {
      // {expected request path, raw target path}
      {"/a b", "/a+b"}, {"/A", "/%41"}, {"/%41", "/%2541"}, {"/\xE4", "/%e4"}, {"/ab", "/a%00b"},
      {"/", "/%"},      {"/", "/%4"},   {"//x", "/%4G/x"},  {"/1", "/%zz1"},   {"/a\\b", "/a%5Cb"},
  };
  for (const CodingCase& c : cases) EXPECT_EQ(DecodeRequestPath(c.Encoded), c.Local) << c.Encoded;
}

// Unlike request decoding, form-field decoding puts byte 0x0E where an escape is bad or cut off.
// "%00" is still dropped, and "+" still means a blank.
TEST(PathCoding, FormFieldDecodingMarksBadEscapesAndDropsZero) {
  EXPECT_EQ(UrlDecodePath("/a%zzb"),
            "/a\x0E"
            "b");
  EXPECT_EQ(UrlDecodePath("/a%"), "/a\x0E");
  EXPECT_EQ(UrlDecodePath("/a%00b"), "/ab");
  EXPECT_EQ(UrlDecodePath("/a+b%2B"), "/a b+");
}

// Only one leading "/" is removed, so "//a///b" gives "a///b". LinkOf maps an empty path to "/",
// and its output decodes back unchanged.
TEST(PathCoding, LocalFormAndLinks) {
  EXPECT_EQ(LocalRequestPath("/srv/share/a.txt"), "srv/share/a.txt");
  EXPECT_EQ(LocalRequestPath("/~login~"), "~login~");
  EXPECT_EQ(LocalRequestPath("//a///b"), "a///b");
  EXPECT_EQ(LocalRequestPath("/"), "");
  EXPECT_EQ(LocalRequestPath(""), "");

  EXPECT_EQ(LinkOf(""), "/");
  EXPECT_EQ(LinkOf("/"), "/");
  EXPECT_EQ(LinkOf("/srv/Shared Files"), "/srv/Shared+Files");
  EXPECT_EQ(DecodeRequestPath(LinkOf("/srv/100% a+b")), "/srv/100% a+b");
}

// A path is inside when it equals a root or continues after it with "/". Matching is
// case-sensitive and the list entries are trimmed, but blanks in the path are kept. Any ".."
// segment refuses the path. Here ";" and "" admit nothing, while "/" admits everything.
TEST(RootTest, PureRule) {
  struct Case {
    std::string Path;
    std::string Roots;
    bool Inside;
  };
  const Case cases[] = {
      {"/srv/data/x.txt", "/srv/data;", true},
      {"/srv/data", "/srv/data;", true},
      {"/srv/data/", "/srv/data/;", true},
      {"/srv/database/x.txt", "/srv/data;", false},
      {"/srv/Data/x.txt", "/srv/data;", false},
      {"/srv/data/x.txt", "/srv/Data;", false},
      {"/srv/data/../etc/passwd", "/srv/data;", false},
      {"/srv/data/..", "/srv/data;", false},
      {"../srv/data", "/srv/data;", false},
      {"/srv/data/a..b", "/srv/data;", true},
      {"/srv/data/x", " /other ; /srv/data ;", true},
      {"/srv/data /x", "/srv/data;", false},
      {"/srv/data ", "/srv/data;", false},
      {"/srv/Shared Files/a", "/srv/Shared Files;", true},
      {"/srv/data/x", ";", false},
      {"/srv/data/x", "", false},
      {"/srv/data/x", ";;", false},
      {"/etc/passwd", "/;", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsInRoots(c.Path, c.Roots), c.Inside) << c.Path;
}

// Any segment starting with "." counts as hidden, including "." and "..", but "a..b" does not.
TEST(RootTest, HiddenSegments) {
  const std::pair<std::string, bool> cases[] = {
      {"/srv/data/x.txt", false},
      {"/srv/data/a..b", false},
      {"/", false},
      {"", false},
      {"/srv/.ssh/id", true},
      {"/srv/data/.env", true},
      {"/srv/./data", true},
      {"/srv/data/..", true},
      {"/.hidden/", true},
  };
  for (const auto& [path, hidden] : cases) EXPECT_EQ(HasHiddenSegment(path), hidden) << path;
}

TEST(RootTest, DotDotFarIntoALongPathIsStillRefused) {
  // The ".." sits more than 400 characters in and must still be caught.
  const std::string path = "/srv/data/" + std::string(400, 'a') + "/../../../etc/passwd";
  EXPECT_FALSE(IsInRoots(path, "/srv/data;"));
}

class RootTestOnDisk : public ::testing::Test {
 protected:
  // root/out leads outside, root/in leads back into root/sub, root/dangling points at a missing
  // file outside, and rootlink is a second name for root.
  void SetUp() override {
    std::filesystem::create_directories(tmp_ / "root/sub");
    std::filesystem::create_directories(tmp_ / "outside");
    test::WriteFile(tmp_ / "root/sub/file.txt", "in");
    test::WriteFile(tmp_ / "outside/secret.txt", "out");
    std::filesystem::create_directory_symlink(tmp_ / "outside", tmp_ / "root/out");
    std::filesystem::create_directory_symlink(tmp_ / "root/sub", tmp_ / "root/in");
    std::filesystem::create_symlink(tmp_ / "outside/new.txt", tmp_ / "root/dangling");
    std::filesystem::create_directory_symlink(tmp_ / "root", tmp_ / "rootlink");
    roots_ = tmp_ / "root" + ";";
  }

  bool Inside(const std::string& relative, const std::string& roots) const {
    return IsInRootsResolved(tmp_ / relative, roots, RealFileSystem());
  }

  test::TempDir tmp_;
  std::string roots_;
};

TEST_F(RootTestOnDisk, SymlinksCountByWhereTheyLead) {
  struct Case {
    std::string Relative;
    bool Inside;
  };
  const Case cases[] = {
      {"root", true},
      {"root/sub/file.txt", true},
      {"root/in/file.txt", true},
      {"root/sub/not-yet/", true},
      {"root/in/not-yet.txt", true},
      {"root/out", false},
      {"root/out/secret.txt", false},
      {"root/out/not-yet.txt", false},
      {"root/dangling", false},
      {"outside/secret.txt", false},
  };
  for (const Case& c : cases) {
    // Every path under root passes the textual rule, so only symlink resolution can refuse the out
    // and dangling cases. A name that does not exist yet is expected to be judged by where its
    // existing folder leads.
    EXPECT_TRUE(IsInRoots(tmp_ / c.Relative, roots_) || c.Relative.starts_with("outside"));
    EXPECT_EQ(Inside(c.Relative, roots_), c.Inside) << c.Relative;
  }
}

// The root link is resolved, but a path must still be spelled under the root as given: the real
// "root/..." spelling is refused.
TEST_F(RootTestOnDisk, ARootThatIsALinkIsResolvedToo) {
  const std::string roots = tmp_ / "rootlink" + ";";
  EXPECT_TRUE(Inside("rootlink/sub/file.txt", roots));
  EXPECT_FALSE(Inside("rootlink/out/secret.txt", roots));
  EXPECT_FALSE(Inside("root/sub/file.txt", roots));
}

// Missing entries and entries that are files are skipped, and order and duplicates are kept.
TEST(TopLevel, ListsExistingRootsInOrderWithDuplicates) {
  test::TempDir tmp;
  std::filesystem::create_directories(tmp / "a");
  std::filesystem::create_directories(tmp / "b");
  test::WriteFile(tmp / "file", "x");
  const std::string roots = " " + tmp / "b" + " ;" + tmp / "missing" + ";" + tmp / "file" + ";" +
                            tmp / "a" + ";" + tmp / "b";
  const std::vector<std::string> expected = {tmp / "b", tmp / "a", tmp / "b"};
  EXPECT_EQ(ListRootFolders(roots, RealFileSystem()), expected);
}

// A list with no entries means the whole machine. Each listing must be sorted, must hold only
// existing folders, and must have no entry whose name starts with "." (entry[1] follows the
// leading "/").
TEST(TopLevel, WholeMachineListsVisibleFoldersUnderTheRoot) {
  for (const std::string roots : {"", " ", ";", " ; "}) {
    const std::vector<std::string> entries = ListRootFolders(roots, RealFileSystem());
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end()));
    EXPECT_NE(std::find(entries.begin(), entries.end(), "/etc"), entries.end());
    for (const std::string& entry : entries) {
      EXPECT_NE(entry[1], '.');
      EXPECT_TRUE(RealFileSystem().FolderExists(entry)) << entry;
    }
  }
}

// Going up stops at a root, so the parent of a root is empty. With ";" or "" there are no roots,
// and "/srv/" still gets an empty parent.
TEST(TopLevel, NamesAndParents) {
  EXPECT_EQ(RootDisplayName("/mnt/usb", "BACKUP"), "BACKUP (/mnt/usb)");
  EXPECT_EQ(RootDisplayName("/srv/share", ""), "/srv/share");
  EXPECT_EQ(ComputerTitle(), "Computer");

  struct Case {
    std::string Folder;
    std::string Roots;
    std::string Parent;
  };
  const Case cases[] = {
      {"/srv/data/x/", "/srv/data;", "/srv/data/"},
      {"/srv/data/", "/srv/data;", ""},
      {"/srv/data/", ";", "/srv/"},
      {"/srv/data/x/", "", "/srv/data/"},
      {"/srv/", ";", ""},
      {"/", ";", ""},
      {"", ";", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ParentOf(c.Folder, c.Roots), c.Parent) << c.Folder;
}

// Hidden names, the fifo and the dangling link are left out, and links are reported by the kind of
// their target. FileExists follows links and is false for a fifo, and IsLink is true even for a
// dangling link.
TEST(RealFileSystemTest, ListsOnlyVisibleFilesAndFolders) {
  test::TempDir tmp;
  std::filesystem::create_directories(tmp / "folder");
  std::filesystem::create_directories(tmp / ".hidden-folder");
  test::WriteFile(tmp / "file.txt", "x");
  test::WriteFile(tmp / ".hidden", "x");
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(tmp / "file.txt", tmp / "file-link");
  std::filesystem::create_directory_symlink(tmp / "folder", tmp / "folder-link");
  std::filesystem::create_symlink(tmp / "nowhere", tmp / "dangling");

  std::vector<DirEntry> entries = RealFileSystem().ListFolder(tmp.path());
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.Name < b.Name; });
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].Name, "file-link");
  EXPECT_FALSE(entries[0].IsFolder);
  EXPECT_EQ(entries[1].Name, "file.txt");
  EXPECT_EQ(entries[2].Name, "folder");
  EXPECT_TRUE(entries[2].IsFolder);
  EXPECT_EQ(entries[3].Name, "folder-link");
  EXPECT_TRUE(entries[3].IsFolder);

  const FileSystem& fs = RealFileSystem();
  EXPECT_TRUE(fs.FileExists(tmp / "file-link"));
  EXPECT_FALSE(fs.FileExists(tmp / "fifo"));
  EXPECT_FALSE(fs.FolderExists(tmp / "file.txt"));
  EXPECT_TRUE(fs.IsLink(tmp / "dangling"));
  EXPECT_FALSE(fs.IsLink(tmp / "file.txt"));
  EXPECT_EQ(fs.VolumeLabel(tmp / "folder"), "");
}

}  // namespace
}  // namespace quelvane
