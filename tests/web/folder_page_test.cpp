/*
 * Tests the folder listing page and the steps that lead to it. SettleFolder turns a request and
 * identity into the action, mode and folder to show; FolderPageFor lists that folder into
 * FolderPageInputs; BuildFolderPage renders the inputs as HTML. Golden pages fix the output for
 * several modes and identities, and targeted checks cover which links a visitor's rights allow,
 * how an unknown or crafted mode stays inside its link, an empty folder, blocks shown only to
 * certain browsers, and stopping when the server shuts down. A real temporary folder with awkward
 * names checks listing order, hiding and round-tripping of entry links. os-release parsing is
 * tested at the end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "lang/LanguageTexts.h"
#include "support/TestSupport.h"
#include "web/FolderPage.h"
#include "web/MachineInfo.h"
#include "web/Paths.h"

namespace quelvane {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

const LanguageTexts& English() {
  static const LanguageTexts texts = LanguageTexts::BuiltIn(1);
  return texts;
}

// Compares a page with its committed golden file; QUELVANE_UPDATE_GOLDEN=1 rewrites the file.
void ExpectGolden(const std::string& name, const std::string& page) {
  const std::string path = std::string(QUELVANE_TEST_DATA) + "/golden/" + name;
  if (std::getenv("QUELVANE_UPDATE_GOLDEN") != nullptr) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteFile(path, page);
  }
  EXPECT_EQ(ReadFile(path), page) << "page differs from " << path;
}

// The roots are a ";"-terminated list of folders, and the third field is true here. The mode box
// then appears for this identity, though a not-logged-in identity gets none even with that field
// set.
ClientIdentity FullUser() {
  return {"alice", IdentityKind::QuelvaneUser, true, "/srv/share;", " for alice"};
}

// Identified by address with the third field false, so it only ever reads.
ClientIdentity HostReader() {
  return {"Office PC", IdentityKind::IdentifiedByIP, false, "/srv/share;", ""};
}

// A folder whose names hold every character that needs escaping somewhere in the page.
FolderPageInputs SampleFolder(const ClientIdentity& identity, const std::string& mode) {
  // Names carry "&", "<", ">", quotes, "%", "+" and non-ASCII letters, so every escaping rule of
  // the page shows up in one listing. Folders get icon 3 and files icon 7, the same numbers
  // FolderOnDisk's icon callback hands out.
  FolderPageInputs in;
  in.Identity = identity;
  in.Folder = "/srv/share/R&D/";
  in.Parent = "/srv/share/";
  in.Mode = mode;
  in.HoverText = mode == "read" ? "Read" : mode == "rename" ? "Rename" : "Delete";
  // Only delete mode gets the confirmation text.
  if (mode == "delete") in.ConfirmText = English().Get("ReallyDelete");
  for (const char* name : {"Plans & <Drafts>", "Überblick"}) {
    in.Entries.push_back({name, in.Folder + name, 3});
  }
  for (const char* name : {"50% + 'quoted' \"x\" & <y>.txt", "Café.txt"}) {
    in.Entries.push_back({name, in.Folder + name, 7});
  }
  in.FolderIcon = 3;
  in.TopLevelIcon = 15;
  in.HostName = "quelhost";
  in.OsText = "Debian GNU/Linux 12 (bookworm)";
  // 8 GiB + 5 MiB + 12345 bytes = 8589934592 + 5242880 + 12345 = 8595189817 bytes, so the page's
  // size formatting has a remainder to round.
  in.MemoryBytes = 8ull * 1024 * 1024 * 1024 + 5 * 1048576 + 12345;
  in.VersionText = "1.5.1.0";
  in.Palette.WindowText = 0x102030;
  in.Palette.Window = 0xFAFBFC;
  in.Texts = &English();
  return in;
}

TEST(FolderPage, GoldenPages) {
  FolderPageInputs read = SampleFolder(FullUser(), "read");

  FolderPageInputs rename = SampleFolder(FullUser(), "rename");
  rename.RenameTarget = "Café.txt";
  // The message is given already escaped for a script string, as ActionMessage would produce it,
  // so the page inserts it as it stands.
  rename.Message = "The file:\\n\\'a\\' & <b>\\ncould not be renamed!";

  FolderPageInputs remove = SampleFolder(FullUser(), "delete");

  FolderPageInputs readOnly = SampleFolder(HostReader(), "read");
  readOnly.UserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";

  // A user name with markup and two roots. Clearing Folder and Parent below makes this the
  // top-level page, whose entries are the roots themselves.
  FolderPageInputs top = SampleFolder(
      {"bob <b>", IdentityKind::QuelvaneUser, false, "/srv/share;/mnt/backup;", " for bob <b>"},
      "read");
  top.Folder.clear();
  top.Parent.clear();
  top.Entries = {{"/srv/share", "/srv/share", 3}, {"Backup (/mnt/backup)", "/mnt/backup", 4}};

  const std::pair<const char*, const FolderPageInputs*> cases[] = {
      {"folder_read_full.html", &read},     {"folder_rename_full.html", &rename},
      {"folder_delete_full.html", &remove}, {"folder_read_readonly_msie.html", &readOnly},
      {"folder_top_restricted.html", &top},
  };
  // The golden pages must all be complete, never stopped part-way.
  for (const auto& [name, inputs] : cases) {
    SCOPED_TRACE(name);
    const FolderPageResult result = BuildFolderPage(*inputs);
    EXPECT_FALSE(result.Stopped);
    ExpectGolden(name, result.Page);
  }
}

bool Contains(const std::string& page, const std::string& text) {
  return page.find(text) != std::string::npos;
}

TEST(FolderPage, RightsDecideModeBoxAndEntryQueries) {
  // Anonymous visitors never change anything, whatever their flag says.
  const ClientIdentity anonymous{"Anonymous", IdentityKind::NotLoggedIn, true, ";", ""};
  // The anonymous identity's third field is true, yet the page offers no mode box and no action
  // links on entries; a login link takes their place.
  const std::string page = BuildFolderPage(SampleFolder(anonymous, "read")).Page;
  EXPECT_FALSE(Contains(page, "MyOpen();\""));
  EXPECT_FALSE(Contains(page, "?action="));
  EXPECT_TRUE(Contains(page, "align=\"top\">Anonymous Access<br>("));
  EXPECT_TRUE(Contains(page, "<a href=\"/~login~\" class=\"modes\""));

  // A named user with full access gets the mode box and no login link.
  const std::string full = BuildFolderPage(SampleFolder(FullUser(), "read")).Page;
  // MyOpen opens the mode box, offered only to identities that may change things.
  EXPECT_TRUE(Contains(full, "href=\"JavaScript:MyOpen();\""));
  EXPECT_FALSE(Contains(full, "/~login~"));
}

TEST(FolderPage, UnknownModeShowsErrorCaptionAndCarriesModeSafely) {
  const std::string page = BuildFolderPage(SampleFolder(FullUser(), "x")).Page;
  EXPECT_TRUE(Contains(page, "<td class=\"capt\">Error!</td>"));
  // With an unknown mode the box links to rename and delete but gives no read link.
  EXPECT_FALSE(Contains(page, "?action=read&mode=read\""));
  EXPECT_TRUE(Contains(page, "?action=read&mode=rename\""));
  EXPECT_TRUE(Contains(page, "?action=read&mode=delete\""));
  // Entry links carry the unknown value as both action and mode, with the path form-coded ("&" as
  // %26, the accented letter as %C3%A9).
  EXPECT_TRUE(Contains(page, "/srv/share/R%26D/Caf%C3%A9.txt?action=x&mode=x\""));

  // A mode crafted to leave the link stays inside it, coded like a path.
  const std::string hostile =
      BuildFolderPage(SampleFolder(FullUser(), "x\" onclick=\"alert(1)&y=<z>")).Page;
  // The crafted mode is form-coded like a path (quote as %22, space as "+", "=" as %3D, "(" as
  // %28, "&" as %26, "<" as %3C), so it cannot close the attribute or add a parameter.
  EXPECT_FALSE(Contains(hostile, "onclick=\"alert"));
  EXPECT_FALSE(Contains(hostile, "<z>"));
  EXPECT_TRUE(Contains(hostile, "?action=x%22+onclick%3D%22alert%281%29%26y%3D%3Cz%3E&mode="));
}

TEST(FolderPage, EmptyFolderGivesTheWholePageWithAnEmptyTable) {
  FolderPageInputs in = SampleFolder(FullUser(), "read");
  in.Entries.clear();
  const FolderPageResult result = BuildFolderPage(in);
  EXPECT_FALSE(result.Stopped);
  // The table is still opened and closed, and the page ends with its closing tags.
  EXPECT_TRUE(result.Page.ends_with(
      "<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\r\n\t\t</table></td>\r\n\t</tr>\r\n"
      "</table>\r\n</form>\r\n</body>\r\n</html>"));
}

TEST(FolderPage, NonScrollingBlocksOnlyForInternetExplorer) {
  // The first two agents get the blocks and the others do not; "msIE" shows that the match ignores
  // case, and an empty agent counts as none.
  for (const auto& [agent, expected] : std::initializer_list<std::pair<const char*, bool>>{
           {"Mozilla/4.0 (compatible; msIE 7.0)", true},
           {"Internet Explorer", true},
           {"Mozilla/5.0 (X11; Linux x86_64) Chrome/120", false},
           {"", false}}) {
    FolderPageInputs in = SampleFolder(FullUser(), "read");
    in.UserAgent = agent;
    const std::string page = BuildFolderPage(in).Page;
    EXPECT_EQ(Contains(page, "<div id=\"Body\" class=\"documentBody\">"), expected) << agent;
    EXPECT_EQ(Contains(page, "function document.onreadystatechange()"), expected) << agent;
  }
}

TEST(FolderPage, ShuttingDownStopsTheListing) {
  std::atomic<bool> shuttingDown{true};
  FolderPageInputs in = SampleFolder(FullUser(), "read");
  // The page keeps a pointer and reads the flag while it lists, which is why clearing the flag
  // below changes the next build of the same inputs.
  in.ShuttingDown = &shuttingDown;
  const FolderPageResult stopped = BuildFolderPage(in);
  EXPECT_TRUE(stopped.Stopped);
  EXPECT_FALSE(Contains(stopped.Page, "<tr>\r\n\t\t\t\t<td><a href="));
  EXPECT_FALSE(Contains(stopped.Page, "</html>"));
  // Listing stops right after the table opens: no entry rows and no closing tags are written.
  EXPECT_TRUE(
      stopped.Page.ends_with("<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\r\n"));

  shuttingDown = false;
  const FolderPageResult whole = BuildFolderPage(in);
  EXPECT_FALSE(whole.Stopped);
  EXPECT_TRUE(whole.Page.ends_with("</html>"));
}

// A real folder with awkward names, listed and shown as a full-access user sees it.
class FolderOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // The canonical path keeps entry paths equal to what the listing reports, even when the
    // temporary folder is reached through a symbolic link; the final slash lets names be appended
    // directly.
    folder_ = std::filesystem::canonical(dir_.path()).string() + "/";
    // Each name holds characters coded differently in a link: "+", "%", space, quotes, "&", "<", a
    // backslash, "#", "?" and non-ASCII letters.
    for (const char* name : {"a+b.txt", "%41.txt", "sp ace.txt", "quote'\"&<.txt", "Ünï.txt",
                             "back\\slash.txt", "#hash?.txt", "B.txt", ".hidden"}) {
      WriteFile(folder_ + name, "x");
    }
    for (const char* name : {"zeta dir", "Alpha %20+", ".git"}) {
      std::filesystem::create_directory(folder_ + name);
    }
    // A named pipe is neither a file nor a folder, and the listing must leave it out.
    mkfifo((folder_ + "pipe").c_str(), 0600);
  }

  // The callback gives folders icon 3 and files icon 7, so the test can check that each entry was
  // classified correctly.
  std::vector<FolderEntry> List() const {
    return ListFolderEntries(folder_, RealFileSystem(),
                             [](const std::string&, bool isFolder) { return isFolder ? 3 : 7; });
  }

  TempDir dir_;
  std::string folder_;
};

TEST_F(FolderOnDisk, ListsFoldersFirstSortedWithoutCaseAndHidesHiddenAndSystemEntries) {
  std::vector<std::string> names;
  for (const FolderEntry& entry : List()) {
    names.push_back(entry.Name);
    EXPECT_EQ(entry.Path, folder_ + entry.Name);
    EXPECT_EQ(entry.Icon, entry.Name.ends_with(".txt") ? 7 : 3) << entry.Name;
  }
  // Ten entries: two visible folders and eight visible files. .git, .hidden and the pipe are left
  // out.
  ASSERT_EQ(names.size(), 10u);
  // Folders come first and are ordered without case, so "Alpha %20+" precedes "zeta dir".
  EXPECT_EQ(names[0], "Alpha %20+");
  EXPECT_EQ(names[1], "zeta dir");
  // Files follow, in the locale's order without regard to case.
  const std::vector<std::string> files(names.begin() + 2, names.end());
  const auto at = [&](const std::string& name) {
    return std::find(files.begin(), files.end(), name) - files.begin();
  };
  EXPECT_LT(at("a+b.txt"), at("B.txt"));
  EXPECT_LT(at("B.txt"), at("sp ace.txt"));
  // Eight distinct names means no file was listed twice or lost.
  EXPECT_EQ(std::set<std::string>(files.begin(), files.end()).size(), 8u);
}

// The href values of the entries' name links, in page order.
std::vector<std::string> EntryLinks(const std::string& page) {
  std::vector<std::string> links;
  const std::string marker = "<a class=\"file\" href=\"";
  // The search resumes one past the previous match, and each link runs up to the next double
  // quote.
  for (std::size_t at = page.find(marker); at != std::string::npos;
       at = page.find(marker, at + 1)) {
    const std::size_t start = at + marker.size();
    links.push_back(page.substr(start, page.find('"', start) - start));
  }
  return links;
}

// The page's links must come one per entry and in entry order.
TEST_F(FolderOnDisk, EveryEntryLinkLeadsBackToItsEntry) {
  FolderPageInputs in = SampleFolder(FullUser(), "read");
  in.Folder = folder_;
  in.Entries = List();
  const std::string page = BuildFolderPage(in).Page;
  const std::vector<std::string> links = EntryLinks(page);
  ASSERT_EQ(links.size(), in.Entries.size());
  for (std::size_t i = 0; i < links.size(); ++i) {
    // Decoding each link must give back the entry's exact path, and that path must exist, so none
    // of the awkward characters is lost in coding.
    const std::string path = DecodeRequestPath(links[i]);
    EXPECT_EQ(path, in.Entries[i].Path) << links[i];
    const bool exists = RealFileSystem().FileExists(path) || RealFileSystem().FolderExists(path);
    EXPECT_TRUE(exists) << path;
  }
  // The rename form posts back to the folder's own link.
  EXPECT_TRUE(Contains(page, "<form action=\"" + LinkOf(folder_) + "?Rename=True\""));
}

TEST_F(FolderOnDisk, PageInputsOfASettledFolderAndOfTheTopLevel) {
  const ClientIdentity restricted{"bob", IdentityKind::QuelvaneUser, true, folder_ + ";", ""};
  // The icon is the path's length, so an icon value shows which path it was looked up for.
  const auto iconOf = [](const std::string& path, bool) { return static_cast<int>(path.size()); };
  // A subfolder requested without its final slash in delete mode: the folder gains the slash, the
  // parent is the restricted root and the confirmation text is set.
  const SettledFolder settled = SettleFolder({folder_ + "zeta dir", "", "delete", "", false},
                                             restricted, RealFileSystem(), English());
  const FolderPageInputs inside = FolderPageFor(settled, restricted, RealFileSystem(), iconOf);
  EXPECT_EQ(inside.Folder, folder_ + "zeta dir/");
  EXPECT_EQ(inside.Parent, folder_);
  EXPECT_EQ(inside.Mode, "delete");
  EXPECT_EQ(inside.ConfirmText, English().Get("ReallyDelete"));
  // The folder icon is looked up with the final-slash folder path.
  EXPECT_EQ(inside.FolderIcon, static_cast<int>(inside.Folder.size()));
  EXPECT_TRUE(inside.Entries.empty());

  // A root's Upward link leads to the top level, which lists the roots that exist.
  EXPECT_EQ(FolderPageFor(
                SettleFolder({folder_, "", "", "", false}, restricted, RealFileSystem(), English()),
                restricted, RealFileSystem(), iconOf)
                .Parent,
            "");
  // A root that does not exist is skipped, and the rest keep the order of the Roots list rather
  // than being sorted: zeta before Alpha.
  ClientIdentity twoRoots = restricted;
  twoRoots.Roots = folder_ + "zeta dir;" + folder_ + "gone;" + folder_ + "Alpha %20+;";
  const FolderPageInputs top =
      FolderPageFor(SettleFolder({"/", "", "", "", false}, twoRoots, RealFileSystem(), English()),
                    twoRoots, RealFileSystem(), iconOf);
  ASSERT_EQ(top.Folder, "");
  ASSERT_EQ(top.Entries.size(), 2u);
  // At the top level each entry is named by its full path.
  EXPECT_EQ(top.Entries[0].Path, folder_ + "zeta dir");
  EXPECT_EQ(top.Entries[0].Name, folder_ + "zeta dir");
  EXPECT_EQ(top.Entries[1].Path, folder_ + "Alpha %20+");
}

// Only an identity that may change things keeps the given value; an empty value becomes "read" and
// so does any value from an identity without that right.
TEST(SettleParameter, OnlyIdentitiesThatMayChangeKeepActionAndMode) {
  const ClientIdentity anonymousFull{"Anonymous", IdentityKind::NotLoggedIn, true, ";", ""};
  EXPECT_EQ(SettleParameter("delete", FullUser()), "delete");
  EXPECT_EQ(SettleParameter("", FullUser()), "read");
  EXPECT_EQ(SettleParameter("delete", HostReader()), "read");
  EXPECT_EQ(SettleParameter("delete", anonymousFull), "read");
}

TEST(SettleFolder, Cases) {
  TempDir dir;
  // The canonical base keeps expected paths equal to the paths SettleFolder builds from the disk.
  const std::string base = std::filesystem::canonical(dir.path()).string();
  const std::string share = base + "/share";
  std::filesystem::create_directories(share + "/sub");
  WriteFile(share + "/a.txt", "x");
  const ClientIdentity full{"alice", IdentityKind::QuelvaneUser, true, share + ";", ""};
  const ClientIdentity whole{"root", IdentityKind::LocalUser, true, ";", ""};

  struct Case {
    const char* what;
    ClientIdentity identity;
    FolderRequest request;
    SettledFolder expected;
  };
  // Expected fields come in the order Action, Mode, Folder, IsFile, RenameTarget, ConfirmText,
  // HoverText. A path that does not exist counts as a file. A delete or rename lists the entry's
  // parent, with the entry as RenameTarget. For a root, a restricted identity falls back to the
  // top level, while a local user whose roots are ";" may go to the root's parent.
  const Case cases[] = {
      {"a folder gets its final slash",
       full,
       {share + "/sub", "", "", "", false},
       {"read", "read", share + "/sub/", false, "", "", "Read"}},
      {"a file is served",
       full,
       {share + "/a.txt", "", "", "", false},
       {"read", "read", share + "/a.txt", true, "", "", "Read"}},
      {"nothing there",
       full,
       {share + "/none", "", "", "", false},
       {"read", "read", share + "/none", true, "", "", "Read"}},
      {"the top level",
       full,
       {"/", "", "", "", false},
       {"read", "read", "", false, "", "", "Read"}},
      {"after a delete the parent is listed",
       full,
       {share + "/a.txt", "delete", "delete", "", false},
       {"delete", "delete", share + "/", false, "", English().Get("ReallyDelete"), "Delete"}},
      {"a deleted folder's parent",
       full,
       {share + "/sub/", "delete", "delete", "", false},
       {"delete", "delete", share + "/", false, "", English().Get("ReallyDelete"), "Delete"}},
      {"a rename request shows the entry as input",
       full,
       {share + "/a.txt", "rename", "rename", "", false},
       {"rename", "rename", share + "/", false, "a.txt", "", "Rename"}},
      {"a root renamed from the top level falls back to the top level",
       full,
       {share, "rename", "rename", "", false},
       {"rename", "rename", "", false, "", "", "Rename"}},
      {"the whole machine may see the root's parent",
       whole,
       {share, "rename", "rename", "", false},
       {"rename", "rename", base + "/", false, "share", "", "Rename"}},
      {"a new folder opens for renaming",
       full,
       {share, "newfolder", "read", share + "/sub", false},
       {"rename", "read", share + "/", false, "sub", "", "Read"}},
      {"after a rename both are rename",
       full,
       {share, "", "", "", true},
       {"rename", "rename", share + "/", false, "", "", "Rename"}},
      {"a read-only visitor's parameters count as read",
       HostReader(),
       {share + "/a.txt", "delete", "delete", "", false},
       {"read", "read", share + "/a.txt", true, "", "", "Read"}},
      {"any other mode is kept and has no hover text",
       full,
       {share, "", "x", "", false},
       {"read", "x", share + "/", false, "", "", ""}},
  };
  // Each field is compared on its own, so a failure names the field and SCOPED_TRACE names the
  // case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SettledFolder got = SettleFolder(c.request, c.identity, RealFileSystem(), English());
    EXPECT_EQ(got.Action, c.expected.Action);
    EXPECT_EQ(got.Mode, c.expected.Mode);
    EXPECT_EQ(got.Folder, c.expected.Folder);
    EXPECT_EQ(got.IsFile, c.expected.IsFile);
    EXPECT_EQ(got.RenameTarget, c.expected.RenameTarget);
    EXPECT_EQ(got.ConfirmText, c.expected.ConfirmText);
    EXPECT_EQ(got.HoverText, c.expected.HoverText);
  }
}

TEST(MachineInfo, PrettyNameOfOsRelease) {
  // The PRETTY_NAME value may be double-quoted, single-quoted or bare, may end in CRLF, and inside
  // double quotes a backslash escapes the next character. Without PRETTY_NAME the result is empty.
  const std::pair<const char*, const char*> cases[] = {
      {"NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Single quoted'\r\n", "Single quoted"},
      {"PRETTY_NAME=Plain\n", "Plain"},
      {"PRETTY_NAME=\"Say \\\"hi\\\" \\\\ now\"", "Say \"hi\" \\ now"},
      {"NAME=Debian\n", ""},
      {"", ""},
  };
  for (const auto& [content, expected] : cases) {
    EXPECT_EQ(PrettyNameOfOsRelease(content), expected) << content;
  }
}

}  // namespace
}  // namespace quelvane
