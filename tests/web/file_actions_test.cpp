/*
 * Tests the file actions a share offers over the web: filling messages for a script string,
 * deciding which names are plain, renaming from a form submission, deleting into the trash,
 * picking a free name for a new folder, and choosing how a download is answered. A fixture builds
 * a temporary share holding a guarded program and settings file, and points HOME and XDG_DATA_HOME
 * into the temporary folder so trashed entries land in home/data/Trash/files there. Every action
 * is checked for what it returns and for what it leaves on disk.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "web/FileActions.h"

namespace quelvane {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Each message starts with a tag naming its case and inserts the path at %1, so a test can tell
// from the text alone which refusal came back and for which path.
const FileActionTexts kTexts{
    "Locked:%1",   "FolderNotRenamed:%1", "FileNotRenamed:%1",
    "NotFound:%1", "FolderNotDeleted:%1", "FileNotDeleted:%1",
};

TEST(ActionMessageTest, FillsThePathAndEscapesForAScriptString) {
  struct Case {
    std::string text, path, message;
  };
  // "\r" and "\r\n" in the text become the two characters backslash-n. Each %1 is filled, but the
  // inserted path is not searched again. Quotes and backslashes are escaped, and "</" becomes
  // "<\/" so the string cannot end a script element. A "%" with no digit stays as it is.
  const Case cases[] = {
      {"The file:\r%1\ris locked!", "/x/a.txt", R"(The file:\n/x/a.txt\nis locked!)"},
      {"%1 or %1", "/a", "/a or /a"},
      {"[%1]", "/p/%1.txt", "[/p/%1.txt]"},  // the inserted path is not searched again
      {"%1", "/it's", R"(/it\'s)"},
      {"%1", "/a\\b", R"(/a\\b)"},
      {"%1", "/x</script><script>y", R"(/x<\/script><script>y)"},
      {"a\r\nb", "", R"(a\nb)"},
      {"%1", "/line\nbreak", R"(/line\nbreak)"},
      {"100%", "/a", "100%"},
  };
  for (const Case& c : cases) EXPECT_EQ(ActionMessage(c.text, c.path), c.message) << c.path;
}

// Dots inside a name and spaces at its ends are allowed.
TEST(IsPlainNameTest, Table) {
  for (std::string name : {"a.txt", "a..b", "%1", "it's", " a "})
    EXPECT_TRUE(IsPlainName(name)) << name;
  using namespace std::string_literals;
  // Refused: empty names, "." and "..", any name with "/" or "\\", a zero byte (kept in the string
  // by the s suffix), and any name starting with a dot.
  for (std::string name :
       {""s, "."s, ".."s, "../x"s, "x/y"s, "x\\y"s, "/"s, "a\0b"s, ".hidden"s, "..a"s, "..."s})
    EXPECT_FALSE(IsPlainName(name)) << name;
}

// A shared folder with a guarded program and settings file inside it, and a trash of its own.
class FileActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "home");
    // The trash location follows these variables. They change the whole process environment, which
    // is why every test here sets them again in SetUp.
    setenv("HOME", (dir / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "home/data").c_str(), 1);
    fs::create_directories(share);
    WriteFile(share + "/a.txt", "A");
    WriteFile(share + "/b.txt", "B");
    fs::create_directories(share + "/sub/inner");
    WriteFile(share + "/sub/inner/c.txt", "C");
    WriteFile(guarded.Program, "program");
    WriteFile(guarded.Settings, "[Users]");
  }

  std::string Trashed(const std::string& name) { return dir / ("home/data/Trash/files/" + name); }

  TempDir dir;
  const std::string share = dir / "share";
  // The guarded program and settings file sit inside the share, so refusals are tested on paths a
  // request can really reach.
  const GuardedPaths guarded{dir / "share/Quelvane", dir / "share/Quelvane.ini"};
};

// A submission is a list of name=value strings. The pair old=new names the rename, and
// "rename=True" must be present; "mode=rename" does not get in its way.
TEST_F(FileActionsTest, RenameMovesFilesAndFolders) {
  RenameResult file =
      RenameSubmission({"mode=rename", "rename=True", "a.txt=c.txt"}, share + "/", guarded, kTexts);
  EXPECT_EQ(file.Message, "");
  EXPECT_TRUE(file.RenameDone);
  EXPECT_EQ(ReadFile(share + "/c.txt"), "A");
  EXPECT_FALSE(fs::exists(share + "/a.txt"));

  // The folder is accepted without a final slash, and a folder moves with its contents.
  RenameResult folder = RenameSubmission({"rename=True", "sub=renamed"}, share, guarded, kTexts);
  EXPECT_EQ(folder.Message, "");
  EXPECT_EQ(ReadFile(share + "/renamed/inner/c.txt"), "C");
}

TEST_F(FileActionsTest, RenameRefusalsMoveNothing) {
  fs::create_directories(share + "/empty");
  struct Case {
    std::string param, message;
  };
  const std::string f = share + "/";
  // Each refusal tags the entry by its old name, never the new one. Guarded names are matched in
  // any case, both as the entry renamed and as the new name. "quelvane" is reported as Locked, not
  // NotFound, even though only "Quelvane" exists on disk, so the guard check comes first.
  const Case cases[] = {
      {"a.txt=b.txt", "FileNotRenamed:" + f + "a.txt"},  // never overwrites
      {"sub=empty", "FolderNotRenamed:" + f + "sub"},    // not even an empty folder
      {"a.txt=..", "FileNotRenamed:" + f + "a.txt"},
      {"a.txt=../x", "FileNotRenamed:" + f + "a.txt"},
      {"a.txt=x/y", "FileNotRenamed:" + f + "a.txt"},
      {"a.txt=x\\y", "FileNotRenamed:" + f + "a.txt"},
      {"a.txt=", "FileNotRenamed:" + f + "a.txt"},
      {"a.txt", "FileNotRenamed:" + f + "a.txt"},
      {"..=x", "FileNotRenamed:" + f + ".."},
      {"missing.txt=x", "NotFound:" + f + "missing.txt"},
      {"quelvane=x", "Locked:" + f + "quelvane"},
      {"QUELVANE.INI=x", "Locked:" + f + "QUELVANE.INI"},
      {"a.txt=Quelvane.ini", "Locked:" + f + "Quelvane.ini"},
  };
  for (const Case& c : cases) {
    RenameResult r = RenameSubmission({"rename=True", c.param}, share, guarded, kTexts);
    EXPECT_EQ(r.Message, c.message) << c.param;
    // RenameDone is set for each refused case too, because the submission was still handled.
    EXPECT_TRUE(r.RenameDone);
  }
  // Without "rename=True" nothing is renamed, and the message carries only the folder.
  EXPECT_EQ(RenameSubmission({"a.txt=x"}, share, guarded, kTexts).Message, "FileNotRenamed:" + f);
  EXPECT_EQ(ReadFile(share + "/a.txt"), "A");
  EXPECT_EQ(ReadFile(share + "/b.txt"), "B");
  EXPECT_EQ(ReadFile(share + "/sub/inner/c.txt"), "C");
  EXPECT_EQ(ReadFile(guarded.Program), "program");
  EXPECT_EQ(ReadFile(guarded.Settings), "[Users]");
  EXPECT_TRUE(fs::is_empty(share + "/empty"));
  EXPECT_FALSE(fs::exists(share + "/x"));
}

// The entry keeps its name in the trash, and a folder with a trailing slash goes in whole with its
// contents.
TEST_F(FileActionsTest, DeleteMovesToTheTrash) {
  EXPECT_EQ(DeleteEntry(share + "/a.txt", guarded, kTexts), "");
  EXPECT_FALSE(fs::exists(share + "/a.txt"));
  EXPECT_EQ(ReadFile(Trashed("a.txt")), "A");

  EXPECT_EQ(DeleteEntry(share + "/sub/", guarded, kTexts), "");
  EXPECT_FALSE(fs::exists(share + "/sub"));
  EXPECT_EQ(ReadFile(Trashed("sub/inner/c.txt")), "C");
}

TEST_F(FileActionsTest, DeleteWithoutAUsableTrashDeletesForGood) {
  WriteFile(dir / "home/notafolder", "");
  // XDG_DATA_HOME now lies under a regular file, so no trash folder can be made there; the delete
  // must still succeed and remove the folder.
  setenv("XDG_DATA_HOME", (dir / "home/notafolder/data").c_str(), 1);
  EXPECT_EQ(DeleteEntry(share + "/sub", guarded, kTexts), "");
  EXPECT_FALSE(fs::exists(share + "/sub"));
}

TEST_F(FileActionsTest, DeleteRefusals) {
  const std::string f = share + "/";
  // The path in the message has no final slash.
  EXPECT_EQ(DeleteEntry(f + "missing/", guarded, kTexts), "NotFound:" + f + "missing");
  for (std::string name : {"Quelvane", "quelvane", "QUELVANE.ini", "quelvane.INI"})
    EXPECT_EQ(DeleteEntry(f + name, guarded, kTexts), "Locked:" + f + name);
  EXPECT_EQ(ReadFile(guarded.Program), "program");
  EXPECT_EQ(ReadFile(guarded.Settings), "[Users]");
}

// Numbering starts at " (1)" after the plain name. value() throws if no folder was made, which
// fails the test.
TEST_F(FileActionsTest, NewFolderTakesTheFirstFreeName) {
  std::vector<std::string> made;
  for (int i = 0; i < 3; ++i) made.push_back(CreateNewFolder(share, "NewFolder").value());
  EXPECT_EQ(made, (std::vector<std::string>{share + "/NewFolder", share + "/NewFolder (1)",
                                            share + "/NewFolder (2)"}));
  // A freed number is taken again before higher ones.
  fs::remove(share + "/NewFolder (1)");
  EXPECT_EQ(CreateNewFolder(share + "/", "NewFolder"), share + "/NewFolder (1)");
  // An existing file also occupies a name, so the next folder becomes " (4)" and not " (3)".
  WriteFile(share + "/NewFolder (3)", "a file takes the name as well");
  EXPECT_EQ(CreateNewFolder(share, "NewFolder"), share + "/NewFolder (4)");
  EXPECT_TRUE(fs::is_directory(share + "/NewFolder (4)"));
  EXPECT_EQ(CreateNewFolder(share, "Neuer Ordner"), share + "/Neuer Ordner");
}

// An empty or root parent yields nullopt, and nothing is created at the file-system root.
TEST_F(FileActionsTest, NewFolderAtTheTopLevelCreatesNothing) {
  EXPECT_EQ(CreateNewFolder("", "QuelvaneTestNewFolder"), std::nullopt);
  EXPECT_EQ(CreateNewFolder("/", "QuelvaneTestNewFolder"), std::nullopt);
  EXPECT_FALSE(fs::exists("/QuelvaneTestNewFolder"));
}

TEST(DownloadTest, ExtensionAndContentType) {
  struct Case {
    std::string path, extension, type;
  };
  // The extension is the part from the last dot of the last component, lowercased. A dot in a
  // folder name does not count, a name that starts with a dot is its own extension, and a trailing
  // dot gives ".". Anything outside the built-in set gets "application/octetstream".
  const Case cases[] = {
      {"/a/b.PNG", ".png", "image/png"},
      {"/a/b.htm", ".htm", "text/html"},
      {"/a/b.gif", ".gif", "image/gif"},
      {"/a/b.Jpeg", ".jpeg", "image/jpeg"},
      {"/a/b.jpg", ".jpg", "image/jpeg"},
      {"/a/b.bmp", ".bmp", "image/bmp"},
      {"/a/b.tar.gz", ".gz", "application/octetstream"},
      {"/a.b/c", "", "application/octetstream"},
      {"/a/.hidden", ".hidden", "application/octetstream"},
      {"/a/b.", ".", "application/octetstream"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileExtension(c.path), c.extension) << c.path;
    EXPECT_EQ(DownloadContentType(c.extension, std::nullopt), c.type) << c.path;
  }
  // A registered type, when given, takes the place of the built-in one.
  EXPECT_EQ(DownloadContentType(".png", "image/x-test"), "image/x-test");
}

// Answers come from the machine's MIME database, so these cases depend on it knowing png and html.
// An unknown or empty extension gives nullopt.
TEST(DownloadTest, RegisteredContentTypesComeFromTheMimeDatabase) {
  EXPECT_EQ(RegisteredContentType(".png"), "image/png");
  EXPECT_EQ(RegisteredContentType(".html"), "text/html");
  EXPECT_EQ(RegisteredContentType(".qvnotregistered"), std::nullopt);
  EXPECT_EQ(RegisteredContentType(""), std::nullopt);
}

TEST_F(FileActionsTest, DownloadDecision) {
  const std::vector<CgiMapping> mappings{{"PL", "/usr/bin/perl", CgiKind::Cgi},
                                         {"pl", "/other", CgiKind::Cgi}};
  // A symbolic link to the settings file must be treated as the settings file itself.
  fs::create_symlink(guarded.Settings, share + "/link.txt");
  // The settings file, reached by its path, by a case variant or through the link, is never served
  // from disk. The answer is text/ini with the content passed in, here "[LOL]" instead of the
  // file's "[Users]".
  for (std::string path : {guarded.Settings, share + "/QUELVANE.INI", share + "/link.txt"}) {
    HttpResponse response;
    EXPECT_EQ(DownloadFile(path, guarded, mappings, "[LOL]", response), std::nullopt);
    EXPECT_EQ(response.ContentType, "text/ini") << path;
    EXPECT_EQ(response.Content, "[LOL]") << path;
    EXPECT_EQ(response.FilePath, "") << path;
  }

  // Mapped extensions match in any case, and the first mapping wins. ".Pl" takes "PL", so the
  // entry for "pl" is never reached. A mapped file is handed to its application, not served from
  // disk.
  WriteFile(share + "/run.Pl", "");
  HttpResponse cgi;
  std::optional<CgiMapping> mapping = DownloadFile(share + "/run.Pl", guarded, mappings, "", cgi);
  ASSERT_TRUE(mapping);
  EXPECT_EQ(mapping->Application, "/usr/bin/perl");
  EXPECT_EQ(cgi.FilePath, "");

  // An ordinary file and the guarded program are both served from disk; the program gets the
  // fallback type because it has no extension.
  for (std::string path : {share + "/a.txt", guarded.Program}) {
    HttpResponse file;
    EXPECT_EQ(DownloadFile(path, guarded, mappings, "", file), std::nullopt);
    EXPECT_EQ(file.FilePath, path);
    EXPECT_EQ(file.ContentType, path.ends_with(".txt") ? "text/plain" : "application/octetstream");
  }
}

}  // namespace
}  // namespace quelvane
