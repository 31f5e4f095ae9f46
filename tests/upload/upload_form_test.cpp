/*
 * Tests what the upload program does with a well-formed form: which files it writes and under what
 * names, how it decodes PATH and matches field names, which targets it refuses, and how a write
 * error or a folder in the way affects the parts after it. It also checks how the reply page is
 * built from the message templates sent with the form. The helpers supply the dialog's hidden
 * fields, split text into CRLF lines, replace markers, and produce all 256 byte values. Most
 * checks compare the text cell from its second <br> on, where the per-file result lines follow the
 * size and read counts.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/TestSupport.h"
#include "upload/UploadHarness.h"

namespace quelvane::test {
namespace {

namespace fs = std::filesystem;

// The hidden fields the upload dialog sends in front of its file inputs.
std::vector<FormPart> DialogFields(const std::string& encodedPath) {
  return {{"Msg_Close", {}, "", "Schlie&szlig;en"},
          {"Msg_InsertFile", {}, "", "Datei einf&uuml;gen"},
          {"Msg_FileSize", {}, "", "Dateigr&ouml;&szlig;e"},
          {"Msg_BytesRead", {}, "", "Gelesene Bytes"},
          {"Msg_FileSaved", {}, "", "Die Datei %1 wurde gespeichert."},
          {"Msg_FileNotSaved", {}, "", "Die Datei %1 konnte nicht gespeichert werden!"},
          {"PATH", {}, "", encodedPath},
          {"ICON", {}, "", "4"},
          {"COMP", {}, "", "fileserver"},
          {"card", {}, "", "1"}};
}

// Splits at each CRLF and always adds the piece after the last one, so text ending in CRLF gives
// an empty last line and "" gives one empty line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at; (at = text.find(from)) != std::string::npos;)
    text.replace(at, from.size(), to);
  return text;
}

// Byte values 0 to 255 in order, so the written file must keep NUL, CR, LF and high bytes
// unchanged.
std::string AllBytes() {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  return bytes;
}

TEST(UploadForm, ThreeInputsWithOneEmptyWriteTwoFilesAndTheReplyPage) {
  TempDir dir;
  // The temporary path must need no encoding, because it goes unencoded both into PATH and into
  // the golden page.
  ASSERT_EQ(dir.path().find_first_not_of(
                "/abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_."),
            std::string::npos);
  // A folder name with a space, "&" and "<" that must be decoded from PATH and escaped on the
  // page.
  const std::string folder = dir / "Docs & <Co>";
  fs::create_directory(folder);
  WriteFile(folder + "/report.txt", "old content");
  // 19 bytes holding a NUL and lines that resemble the boundary, "--QvB" with no CRLF before it
  // and "--Qv" after one. Neither may end the file early.
  const std::string report = std::string("a--QvB\r\nb\0c\r\n--Qv\r\n", 19);

  // PATH arrives form-encoded: "+" for a space, %26 for "&", and %3C and %3E for "<" and ">". It
  // decodes to the folder made above.
  std::vector<FormPart> form = DialogFields(dir.path() + "/Docs+%26+%3CCo%3E");
  form.push_back({"myfile1", "report.txt", "text/plain", report});
  // An input left empty, with an empty file name and no data, which must produce no file.
  form.push_back({"myfile2", "", "application/octet-stream", ""});
  // A file name with backslashes that must be cut to photo.bin.
  form.push_back({"myfile3", "C:\\Users\\x\\photo.bin", "application/octet-stream", AllBytes()});
  UploadAnswer answer = RunForm(form);

  EXPECT_EQ(answer.exitCode, 0);
  // Content-Length must equal the page size exactly.
  EXPECT_EQ(answer.headers, "Status: 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                std::to_string(answer.page.size()) + "\r\n\r\n");
  // Exactly two entries: report.txt replaced and photo.bin added, with nothing for the empty
  // input.
  EXPECT_EQ(EntriesOf(folder), (std::vector<std::string>{"photo.bin", "report.txt"}));
  EXPECT_EQ(ReadFile(folder + "/report.txt"), report);
  EXPECT_EQ(ReadFile(folder + "/photo.bin"), AllBytes());

  std::string golden = ReadFile(fs::path(__FILE__).parent_path() / "golden/three_files_reply.html");
  // @TEMP@ takes the temporary path without its leading slash, and @SIZE@ the size of the body
  // that was sent.
  golden = ReplaceAll(golden, "@TEMP@", dir.path().substr(1));
  golden = ReplaceAll(golden, "@SIZE@", std::to_string(MultipartBody("QvB", form).size()));
  std::vector<std::string> expected = Lines(golden);
  std::vector<std::string> actual = Lines(answer.page);
  // Comparing line by line first makes a failure name the first differing page line. The
  // whole-page check after it also catches a differing line count.
  for (std::size_t i = 0; i < std::min(expected.size(), actual.size()); ++i) {
    EXPECT_EQ(actual[i], expected[i]) << "page line " << i + 1;
  }
  EXPECT_EQ(answer.page, golden);
}

// PATH and the message template must match in any letter case.
TEST(UploadForm, FieldNamesAreMatchedInAnyCase) {
  for (const char* name : {"path", "Path", "PATH"}) {
    TempDir dir;
    UploadAnswer answer = RunForm({{"msg_filesaved", {}, "", "saved %1"},
                                   {name, {}, "", dir.path()},
                                   {"myfile1", "a.txt", "text/plain", "x"}});
    EXPECT_EQ(ReadFile(dir / "a.txt"), "x") << name;
    // The lower-case template "saved %1" gives "saved <b>a.txt</b>".
    EXPECT_NE(TextCellOf(answer.page).find("<br>saved <b>a.txt</b>"), std::string::npos) << name;
  }
}

// Each case sends the given file name after a PATH naming the test folder, then a second file
// "after.txt" that shows whether parsing went on.
TEST(UploadForm, FileNamesAreCutToTheirLastComponent) {
  struct Case {
    std::string fileName;
    std::string written;  // "" when nothing may be written
    std::string line;     // expected result line, "@DIR@" standing for the folder
  };
  // Backslash, slash and a drive colon all separate components. A last component of "..", "." or
  // nothing is refused with the "Invalid argument" message, and the run ends. A name is written as
  // it stands but shown HTML-escaped, so "&amp;" appears as "&amp;amp;".
  const std::vector<Case> cases = {
      {"C:\\x\\y.txt", "y.txt", "<br>saved <b>y.txt</b>"},
      {"a/../b", "b", "<br>saved <b>b</b>"},
      {"D:report.txt", "report.txt", "<br>saved <b>report.txt</b>"},
      {"<i>&amp;.txt", "<i>&amp;.txt", "<br>saved <b>&lt;i&gt;&amp;amp;.txt</b>"},
      {"..", "",
       "<br><font color=\"#FF0000\">Cannot create file &quot;@DIR@/..&quot;. Invalid "
       "argument</font>"},
      {"x/.", "",
       "<br><font color=\"#FF0000\">Cannot create file &quot;@DIR@/.&quot;. Invalid "
       "argument</font>"},
      {"C:\\dir\\", "",
       "<br><font color=\"#FF0000\">Cannot create file &quot;@DIR@/&quot;. Invalid "
       "argument</font>"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    UploadAnswer answer = RunForm({{"Msg_FileSaved", {}, "", "saved %1"},
                                   {"PATH", {}, "", dir.path()},
                                   {"myfile1", c.fileName, "text/plain", "data"},
                                   {"myfile2", "after.txt", "text/plain", "after"}});
    std::string expectedLine = ReplaceAll(c.line, "@DIR@", dir.path());
    std::vector<std::string> expectedEntries;
    // Only where the first file is written does parsing reach after.txt. In the refused cases, the
    // folder stays empty.
    if (!c.written.empty()) {
      expectedLine += "<br>saved <b>after.txt</b>";
      expectedEntries = {"after.txt", c.written};
      std::sort(expectedEntries.begin(), expectedEntries.end());
    }
    EXPECT_EQ(EntriesOf(dir.path()), expectedEntries) << c.fileName;
    std::string cell = TextCellOf(answer.page);
    // Skips the counts before the second <br>, so only the result lines are compared.
    EXPECT_EQ(cell.substr(cell.find("<br>", cell.find("<br>") + 1)), expectedLine) << c.fileName;
    if (!c.written.empty()) {
      EXPECT_EQ(ReadFile(dir / c.written), "data") << c.fileName;
    }
  }
}

TEST(UploadForm, ResultLinesFollowTheTemplatesAsTheyAre) {
  struct Case {
    std::string label;
    std::vector<FormPart> form;  // "@DIR@" in a PATH value stands for the test folder
    // What follows the second <br> of the text cell, or empty when there is none.
    std::string lines;
  };
  // %1 becomes the bold file name at every place it occurs, and other "%" signs stay as written. A
  // file before any PATH is named by its bare name; a failed create ends the run and names the
  // full path. An empty file produces no line, and a file after a relative PATH is reported
  // unsaved with the decoded path.
  const std::vector<Case> cases = {
      {"a template with two markers names the file twice",
       {{"Msg_FileSaved", {}, "", "%1 (%1) ok"},
        {"PATH", {}, "", "@DIR@"},
        {"myfile1", "a.txt", "text/plain", "1"}},
       "<br><b>a.txt</b> (<b>a.txt</b>) ok"},
      {"a template without a marker and with printf marks stays as it is",
       {{"Msg_FileSaved", {}, "", "100% %s %d &uuml;"},
        {"PATH", {}, "", "@DIR@"},
        {"myfile1", "a.txt", "text/plain", "1"}},
       "<br>100% %s %d &uuml;"},
      {"a file before any PATH is not saved and named alone",
       {{"Msg_FileSaved", {}, "", "%1"},
        {"Msg_FileNotSaved", {}, "", "%1 not saved"},
        {"myfile1", "a.txt", "text/plain", "1"},
        {"PATH", {}, "", "@DIR@"},
        {"myfile2", "b.txt", "text/plain", "2"}},
       "<br><font color=\"#FF0000\"><b>a.txt</b> not saved</font><br><b>b.txt</b>"},
      {"an empty file is neither written nor reported",
       {{"Msg_FileSaved", {}, "", "%1"},
        {"PATH", {}, "", "@DIR@"},
        {"myfile1", "zero.txt", "text/plain", ""},
        {"myfile2", "b.txt", "text/plain", "2"}},
       "<br><b>b.txt</b>"},
      {"a missing folder stops the run",
       {{"Msg_FileSaved", {}, "", "%1"},
        {"PATH", {}, "", "@DIR@/gone"},
        {"myfile1", "a.txt", "text/plain", "1"},
        {"PATH", {}, "", "@DIR@"},
        {"myfile2", "b.txt", "text/plain", "2"}},
       "<br><font color=\"#FF0000\">Cannot create file &quot;@DIR@/gone/a.txt&quot;. No such file "
       "or directory</font>"},
      {"a relative PATH names no folder",
       {{"Msg_FileNotSaved", {}, "", "%1"},
        {"PATH", {}, "", "rel+dir"},
        {"myfile1", "a.txt", "text/plain", "1"}},
       "<br><font color=\"#FF0000\"><b>rel dir/a.txt</b></font>"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<FormPart> form = c.form;
    // @DIR@ is filled in the data of every part, not only in PATH.
    for (FormPart& part : form) part.data = ReplaceAll(part.data, "@DIR@", dir.path());
    std::string cell = TextCellOf(RunForm(form).page);
    // Searching from one past the first <br> finds the second. If there is no first <br>, npos + 1
    // wraps to 0 and the search still fails.
    std::size_t lines = cell.find("<br>", cell.find("<br>") + 1);
    EXPECT_EQ(lines == std::string::npos ? "" : cell.substr(lines),
              ReplaceAll(c.lines, "@DIR@", dir.path()))
        << c.label;
    // No case may create the missing folder.
    EXPECT_FALSE(fs::exists(dir / "gone")) << c.label;
  }
}

// The PATH value keeps its encoding in the reload address but is decoded once for the folder name.
// "My+Docs%2B%2541" becomes "My Docs+%41": %25 gives "%", and that "%" is not decoded again.
TEST(UploadForm, TheReloadAddressAndFolderNameComeFromThePath) {
  TempDir dir;
  fs::create_directory(dir / "My Docs+%41");
  std::string page =
      RunForm({{"PATH", {}, "", dir.path() + "/My+Docs%2B%2541"}, {"COMP", {}, "", "<srv>"}}).page;
  EXPECT_NE(page.find("opener.location.replace('" + dir.path() + "/My+Docs%2B%2541/');"),
            std::string::npos);
  EXPECT_NE(page.find("&nbsp;My Docs+%41</nobr>"), std::string::npos);
  // COMP appears HTML-escaped in the title.
  EXPECT_NE(page.find("<title> (&lt;srv&gt;)</title>"), std::string::npos);
}

// The two variables set below name the files to protect. The cases reach them by the exact name,
// another letter case, a symlinked folder plus a backslash name, and a path with doubled and
// trailing slashes.
TEST(UploadForm, TheServerProgramAndItsSettingsAreNeverReplaced) {
  TempDir dir;
  fs::create_directory(dir / "bin");
  fs::create_directory_symlink(dir / "bin", dir / "link");
  WriteFile(dir / "bin/quelvane", "program");
  WriteFile(dir / "bin/quelvane.ini", "settings");
  struct Case {
    std::string path;
    std::string fileName;
  };
  for (const Case& c : std::vector<Case>{{"/bin", "quelvane"},
                                         {"/bin", "Quelvane.INI"},
                                         {"/link", "C:\\quelvane.ini"},
                                         {"//bin/", "quelvane"}}) {
    UploadLaunch launch;
    launch.body = MultipartBody("QvB", {{"Msg_FileSaved", {}, "", "%1"},
                                        {"PATH", {}, "", dir.path() + c.path},
                                        {"myfile1", c.fileName, "text/plain", "evil"},
                                        {"myfile2", "later.txt", "text/plain", "later"}});
    launch.env = FormEnvironment(launch.body);
    launch.env["QUELVANE_PROGRAM"] = dir / "bin/quelvane";
    launch.env["QUELVANE_SETTINGS"] = dir / "bin/quelvane.ini";
    std::string cell = TextCellOf(RunUpload(launch).page);
    EXPECT_NE(cell.find("Permission denied</font>"), std::string::npos) << c.path << c.fileName;
    EXPECT_EQ(ReadFile(dir / "bin/quelvane"), "program");
    EXPECT_EQ(ReadFile(dir / "bin/quelvane.ini"), "settings");
    // No other entry may appear in bin, so later.txt is not written there either.
    EXPECT_EQ(EntriesOf(dir / "bin"), (std::vector<std::string>{"quelvane", "quelvane.ini"}));
  }
}

TEST(UploadForm, AWriteErrorKeepsTheOldFileAndParsingGoesOn) {
  TempDir dir;
  WriteFile(dir / "big.bin", "old content");
  UploadLaunch launch;
  launch.body = MultipartBody(
      "QvB", {{"Msg_FileSaved", {}, "", "%1 saved"},
              {"Msg_FileNotSaved", {}, "", "%1 not saved"},
              {"PATH", {}, "", dir.path()},
              {"myfile1", "big.bin", "application/octet-stream", std::string(200000, 'b')},
              {"myfile2", "small.txt", "text/plain", "small"}});
  launch.env = FormEnvironment(launch.body);
  // The 200000-byte file exceeds the 100000-byte limit, so its write fails with EFBIG, while the
  // 5-byte small.txt fits.
  launch.fileSizeLimit = 100000;
  std::string cell = TextCellOf(RunUpload(launch).page);
  // A failed write names the full path through the not-saved template, and parsing goes on to
  // small.txt.
  EXPECT_NE(cell.find("<br><font color=\"#FF0000\"><b>" + dir.path() +
                      "/big.bin</b> not saved</font><br><b>small.txt</b> saved"),
            std::string::npos)
      << cell;
  EXPECT_EQ(ReadFile(dir / "big.bin"), "old content");
  EXPECT_EQ(ReadFile(dir / "small.txt"), "small");
  // No partial file may stay beside the two.
  EXPECT_EQ(EntriesOf(dir.path()), (std::vector<std::string>{"big.bin", "small.txt"}));
}

TEST(UploadForm, AFolderInTheWayStopsTheRunAndDropsTheLaterFiles) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  std::string cell = TextCellOf(RunForm({{"Msg_FileSaved", {}, "", "%1"},
                                         {"PATH", {}, "", dir.path()},
                                         {"myfile1", "a.txt", "text/plain", "a"},
                                         {"myfile2", "sub", "text/plain", "s"},
                                         {"myfile3", "b.txt", "text/plain", "b"}})
                                    .page);
  // A file name that is an existing folder ends the run. a.txt is reported, the "Is a directory"
  // error follows, and b.txt is neither written nor reported.
  EXPECT_EQ(cell.substr(cell.find("<br>", cell.find("<br>") + 1)),
            "<br><b>a.txt</b><br><font color=\"#FF0000\">Cannot create file &quot;" + dir.path() +
                "/sub&quot;. Is a directory</font>");
  EXPECT_EQ(EntriesOf(dir.path()), (std::vector<std::string>{"a.txt", "sub"}));
  // The folder in the way must stay empty.
  EXPECT_TRUE(EntriesOf(dir / "sub").empty());
}

}  // namespace
}  // namespace quelvane::test
