#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "web/FileActions.h"
#include "web/LogStep.h"
#include "web/Paths.h"

namespace quelvane {
namespace {

TEST(CleanLogDetailTest, Table) {
  struct Case {
    std::string message, detail;
  };
  // Expected rules: a complete "<...>" tag is removed, and only when a ">" follows the "<". The
  // text of the first double-quoted pair replaces the whole message, and a lone quote gives empty.
  // A literal backslash-n becomes "[13]" and a doubled backslash becomes one. A leading "//" is
  // stripped together with surrounding blanks, but only at the start.
  const Case cases[] = {
      {"Not Allowed!", "Not Allowed!"},
      {"", ""},
      {"<b>bold</b> text", "bold text"},
      {"x<a>y<b", "xy<b"},
      {"a > b < c", "a > b < c"},  // the first "<" stands after the first ">"
      {"<unclosed", "<unclosed"},
      {"say \"hi there\" now \"more\"", "hi there"},
      {"only \"one", ""},
      {"<i>\"quoted\"</i>", "quoted"},
      {R"(The file:\nC:\\x\\a.txt\ncould not be deleted!)",
       R"(The file:[13]C:\x\a.txt[13]could not be deleted!)"},
      {R"(keeps \\n as text)", R"(keeps \n as text)"},
      {"  // comment  ", "comment"},
      {"///x", "/x"},
      {"a // b", "a // b"},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanLogDetail(c.message), c.detail) << c.message;
}

// "%1" is filled with the path and CR becomes "[13]". The single backslash in the path is expected
// to come back as one backslash.
TEST(CleanLogDetailTest, ReadsBackTheMessagesOfFileActions) {
  const std::string text = "The file:\r%1\rcould not be deleted!";
  EXPECT_EQ(CleanLogDetail(ActionMessage(text, "/x/a\\b.txt")),
            "The file:[13]/x/a\\b.txt[13]could not be deleted!");
}

// The logged names for the login, sysinfo, system image list and about pages, in that order.
const LogStepTexts kTexts{"Login", "BuddyCheck", "SystemImageList", "Info"};

LogStepInput Input(const std::string& path, std::vector<std::string> params = {},
                   bool full = true) {
  LogStepInput in;
  in.IdentityName = "bob";
  in.Kind = IdentityKind::QuelvaneUser;
  in.FullAccess = full;
  in.RemoteAddress = "10.1.2.3";
  in.RequestPath = path;
  in.LocalRequestPath = LocalRequestPath(path);
  in.Params = std::move(params);
  return in;
}

// The cases expect the following. rename logs the local path joined to the trimmed old name, with
// "RENAME: " and the new name as the action. Write actions log as READ without full access. The
// "~insert~" prefix is dropped in any case. Upload is matched case-insensitively and joins the
// non-empty trimmed myfile names with ";", so "a;" and ";b" give "a;b". Without names it logs the
// page title instead. Special pages log "> " plus their text, and a top-level request with no
// identity logs the login text.
TEST(BuildLogEntryTest, RequestAndActionTexts) {
  struct Case {
    const char* what;
    LogStepInput in;
    std::string request, action;
  };
  LogStepInput anonymousRoot = Input("/");
  anonymousRoot.IdentityName = "";
  LogStepInput titled = Input("/");
  titled.PageTitle = "Computer";
  LogStepInput emptyUpload = Input("/cgi-bin/upload.exe", {"myfile1=", "myfile2=", "myfile3="});
  emptyUpload.PageTitle = "Computer";

  const Case cases[] = {
      {"rename", Input("/srv/share/", {"rename= True ", " old.txt = new name.txt "}),
       "srv/share/old.txt", "RENAME: new name.txt"},
      {"rename without separator", Input("/srv/share", {"rename=True", "a=b"}), "srv/share/a",
       "RENAME: b"},
      {"rename read-only", Input("/srv/share/", {"rename=True", "a=b"}, false), "srv/share/",
       "READ"},
      {"folder", Input("/srv/share/"), "srv/share/", "READ"},
      {"delete", Input("/srv/a.txt", {"action= delete "}), "srv/a.txt", "DELETE"},
      {"delete read-only", Input("/srv/a.txt", {"action=delete"}, false), "srv/a.txt", "READ"},
      {"insert", Input("/~insert~/srv/share"), "/srv/share", "INSERT"},
      {"insert prefix any case", Input("/~INSERT~/srv", {}, false), "/srv", "READ"},
      {"upload", Input("/cgi-bin/upload.exe", {"myfile1=a.txt", "myfile2=", "myfile3= c.txt "}),
       "a.txt;c.txt", "WRITE"},
      {"upload third only", Input("/CGI-BIN/Upload.EXE", {"myfile3=c.txt"}), "c.txt", "WRITE"},
      {"upload names with ;", Input("/cgi-bin/upload.exe", {"myfile1=a;", "myfile2=;b"}), "a;b",
       "WRITE"},
      {"upload without names", emptyUpload, "Computer", "WRITE"},
      {"no identity at the top", anonymousRoot, "> Login", "READ"},
      {"top level page title", titled, "Computer", "READ"},
      {"login", Input("/~login~"), "> Login", "READ"},
      {"sysinfo", Input("/~SysInfo~"), "> BuddyCheck", "READ"},
      {"icon list", Input("/~sysimagelist~"), "> SystemImageList", "READ"},
      {"about", Input("/~about~"), "> Info", "READ"},
      {"about of a folder", Input("/~about~/srv"), "~about~/srv", "READ"},
  };
  for (const Case& c : cases) {
    LogEntry e = BuildLogEntry(c.in, kTexts);
    EXPECT_EQ(e.Request, c.request) << c.what;
    EXPECT_EQ(e.Action, c.action) << c.what;
  }
}

// A buddy is expected to get PeerCode 13 and UserCode 12. Setting Message gives the Message
// outcome with that text as detail. Adding Refused turns it into Error.
TEST(BuildLogEntryTest, WhoAndOutcome) {
  LogStepInput in = Input("/secret/");
  in.Kind = IdentityKind::IdentifiedBuddy;
  in.RemoteAddress = "192.168.1.5";
  LogEntry ok = BuildLogEntry(in, kTexts);
  EXPECT_EQ(ok.PeerIP, "192.168.1.5");
  EXPECT_EQ(ok.PeerCode, 13);
  EXPECT_EQ(ok.User, "bob");
  EXPECT_EQ(ok.UserCode, 12);
  EXPECT_EQ(ok.ActionCode, static_cast<int>(LogOutcome::Ok));
  EXPECT_EQ(ok.Detail, "");

  in.Message = "Not Found!";
  LogEntry message = BuildLogEntry(in, kTexts);
  EXPECT_EQ(message.ActionCode, static_cast<int>(LogOutcome::Message));
  EXPECT_EQ(message.Detail, "Not Found!");

  in.Message = "Not Allowed!";
  in.Refused = true;
  EXPECT_EQ(BuildLogEntry(in, kTexts).ActionCode, static_cast<int>(LogOutcome::Error));
}

}  // namespace
}  // namespace quelvane
