/*
 * Tests loading and saving the INI settings file through SettingsStore. It covers the defaults and
 * the file created on first start, the clamps and fallbacks for each value, the record sections
 * for users, hosts, buddies and CGI mappings, and how a save merges with an existing file.
 * LoadBytes writes given bytes and loads them into a fresh store. SaveAndLoad saves a snapshot
 * over whatever file the folder already holds and loads it into a second store, so every round
 * trip passes through the file's bytes. Passwords are checked scrambled on disk and plain after
 * loading, and paths that cannot be used must fail with the path in the error text.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "settings/IniFile.h"
#include "settings/Scrambler.h"
#include "settings/SettingsFile.h"
#include "support/TestSupport.h"

namespace quelvane {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// A failed load is recorded as a test failure, but the store's snapshot is still returned for the
// caller's checks.
SettingsSnapshot LoadBytes(const TempDir& dir, const std::string& bytes) {
  WriteFile(dir / "quelvane.ini", bytes);
  SettingsStore store;
  std::string err;
  EXPECT_TRUE(LoadSettingsFile(store, dir / "quelvane.ini", &err)) << err;
  return store.Snapshot();
}

SettingsSnapshot SaveAndLoad(const TempDir& dir, const SettingsSnapshot& data) {
  SettingsStore store;
  store.Edit([&](SettingsSnapshot& s) { s = data; });
  std::string err;
  EXPECT_TRUE(SaveSettingsFile(store, dir / "quelvane.ini", "1.5.1.0", &err)) << err;
  SettingsStore loaded;
  EXPECT_TRUE(LoadSettingsFile(loaded, dir / "quelvane.ini", &err)) << err;
  return loaded.Snapshot();
}

TEST(SettingsFile, FirstStartGivesDefaultsAndCreatesThePrivateFile) {
  TempDir dir;
  SettingsStore store;
  // This stale user must be gone after loading a missing file, so loading replaces the records
  // rather than adding to them.
  store.Edit([](SettingsSnapshot& s) { s.Users.push_back({"stale", "", false, ""}); });
  std::string err;
  ASSERT_TRUE(LoadSettingsFile(store, dir / "quelvane.ini", &err)) << err;

  const SettingsSnapshot s = store.Snapshot();
  EXPECT_EQ(s.Server.Port, 80);
  EXPECT_EQ(s.Server.MaxLog, 3000);
  EXPECT_EQ(s.Server.CgiTimeOut, 30000);
  EXPECT_FALSE(s.Server.Online);
  EXPECT_TRUE(s.Server.BuddyCheckActive);
  EXPECT_EQ(s.Server.BuddyCheckInterval, 120);
  EXPECT_FALSE(s.Server.AnonymousActive);
  EXPECT_FALSE(s.Server.NtLogonActive);
  EXPECT_EQ(s.Server.PamService, "login");
  EXPECT_EQ(s.Server.ScrambleKey, kDefaultScrambleKey);
  EXPECT_EQ(s.Server.TokenMarker, kDefaultTokenMarker);
  EXPECT_TRUE(s.Users.empty() && s.Hosts.empty() && s.Buddies.empty() && s.CgiMappings.empty());

  // The created file holds only the CGI time-out, with LF line ends and owner-only permissions.
  EXPECT_EQ(ReadFile(dir / "quelvane.ini"), "[Server]\nCGI-TimeOut=30000\n");
  struct stat info {};
  ASSERT_EQ(stat((dir / "quelvane.ini").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(SettingsFile, StoredValuesAreClampedOrFallBackToDefaults) {
  struct Case {
    const char* file;
    std::function<long long(const ServerSettings&)> field;
    long long expected;
  };
  // Each case reads one field as long long, so int and bool fields share the table. Port 0 rises
  // to 1 and 70000 falls to 65000, hex "0x1F90" parses as 8080, and unreadable text keeps the
  // default 80. "True" is not read as a boolean: BuddyCheck Active keeps its default 1 and Online
  // its default 0, while Online=2 counts as true. TabIndex 9 resets to 0 instead of being clamped,
  // and 99999999999, beyond 32 bits, still clamps to 10000000.
  const Case cases[] = {
      {"[Server]\nPort=0\n", [](auto& s) { return s.Port; }, 1},
      {"[Server]\nPort=70000\n", [](auto& s) { return s.Port; }, 65000},
      {"[Server]\nPort=0x1F90\n", [](auto& s) { return s.Port; }, 8080},
      {"[Server]\nPort=eighty\n", [](auto& s) { return s.Port; }, 80},
      {"[Server]\nMaxLog=0\n", [](auto& s) { return s.MaxLog; }, 1},
      {"[Server]\nMaxLog=5000000\n", [](auto& s) { return s.MaxLog; }, 1000000},
      {"[BuddyCheck]\nInterval=3\n", [](auto& s) { return s.BuddyCheckInterval; }, 5},
      {"[BuddyCheck]\nInterval=99999999999\n", [](auto& s) { return s.BuddyCheckInterval; },
       10000000},
      {"[BuddyCheck]\nActive=True\n", [](auto& s) { return s.BuddyCheckActive; }, 1},
      {"[BuddyCheck]\nActive=0\n", [](auto& s) { return s.BuddyCheckActive; }, 0},
      {"[Server]\nOnline=True\n", [](auto& s) { return s.Online; }, 0},
      {"[Server]\nOnline=2\n", [](auto& s) { return s.Online; }, 1},
      {"[Global]\nTabIndex=3\n", [](auto& s) { return s.TabIndex; }, 3},
      {"[Global]\nTabIndex=9\n", [](auto& s) { return s.TabIndex; }, 0},
      {"[Server]\nCGI-TimeOut=5000\n", [](auto& s) { return s.CgiTimeOut; }, 5000},
      {"[Server]\nCGI-TimeOut=soon\n", [](auto& s) { return s.CgiTimeOut; }, 30000},
  };
  for (const Case& c : cases) {
    TempDir dir;
    EXPECT_EQ(c.field(LoadBytes(dir, c.file).Server), c.expected) << c.file;
  }
}

// The file has CRLF line ends and record sections of mixed kinds. Records come out in the order
// their sections appear, and the empty [Buddy_Home] still yields a buddy.
TEST(SettingsFile, LoadsRecordsOfAFileFromTheWindowsProgram) {
  TempDir dir;
  const SettingsSnapshot s =
      LoadBytes(dir,
                "[Server]\r\nCGI-TimeOut=1000\r\nVersion=1.4.0.0\r\n"
                "[Anonymous]\r\nActive=1\r\nRoot=/srv/pub;/srv/more\r\n"
                "[NT-Logon]\r\nActive=1\r\nFull=1\r\nRoot=/home\r\nPamService=quelvane\r\n"
                "[Buddy_Office]\r\nHost=office.lan\r\nPort=8080\r\nLastIP=10.0.0.7\r\nFull=1\r\n"
                "NoLogin=1\r\n"
                "[User_Ann]\r\nFull=True\r\nRoot=/srv\r\n"
                "[user_bob]\r\nFull=1\r\n"
                "[Users]\r\nFull=1\r\n"
                "[User_]\r\nFull=1\r\n"
                "[Host_Printer]\r\nHostname=192.168.1.9\r\nFull=1\r\n"
                "[CGI_ISAPI_PHP]\r\nApplication=/usr/lib/php.so\r\n"
                "[CGI_ISAPI_pl]\r\nApplication=/usr/bin/perl\r\nCGI=1\r\n"
                "[Buddy_Home]\r\n");

  EXPECT_EQ(s.Server.CgiTimeOut, 1000);
  EXPECT_EQ(s.Server.Version, "1.4.0.0");
  EXPECT_TRUE(s.Server.AnonymousActive);
  EXPECT_EQ(s.Server.AnonymousRoot, "/srv/pub;/srv/more");
  EXPECT_TRUE(s.Server.NtLogonActive && s.Server.NtLogonFull);
  EXPECT_EQ(s.Server.NtLogonRoot, "/home");
  EXPECT_EQ(s.Server.PamService, "quelvane");

  ASSERT_EQ(s.Buddies.size(), 2u);
  EXPECT_EQ(s.Buddies[0].Title, "Office");
  EXPECT_EQ(s.Buddies[0].Host, "office.lan");
  EXPECT_EQ(s.Buddies[0].Port, "8080");
  EXPECT_EQ(s.Buddies[0].LastIP, "0.0.0.0");
  EXPECT_TRUE(s.Buddies[0].Full && s.Buddies[0].NoLogin);
  EXPECT_EQ(s.Buddies[0].CheckState, BuddyCheckState::NotChecked);
  EXPECT_EQ(s.Buddies[1].Title, "Home");
  EXPECT_FALSE(s.Buddies[1].Full || s.Buddies[1].NoLogin);

  ASSERT_EQ(s.Users.size(), 2u);  // "user_bob" and "Users" are no users
  EXPECT_EQ(s.Users[0].Name, "Ann");
  EXPECT_FALSE(s.Users[0].Full);  // "True" reads as the default
  EXPECT_EQ(s.Users[0].Password, "");
  // [User_] yields a user with an empty name, so the prefix alone makes a user record.
  EXPECT_EQ(s.Users[1].Name, "");
  EXPECT_TRUE(s.Users[1].Full);

  ASSERT_EQ(s.Hosts.size(), 1u);
  EXPECT_EQ(s.Hosts[0].Hostname, "192.168.1.9");
  ASSERT_EQ(s.CgiMappings.size(), 2u);
  // The extension is the part after CGI_ISAPI_ as written, and CGI=1 turns the mapping's kind from
  // Isapi to Cgi.
  EXPECT_EQ(s.CgiMappings[0].Extension, "PHP");
  EXPECT_EQ(s.CgiMappings[0].Kind, CgiKind::Isapi);
  EXPECT_EQ(s.CgiMappings[1].Kind, CgiKind::Cgi);
}

TEST(SettingsFile, SaveRewritesRecordsAndKeepsEverythingElse) {
  TempDir dir;
  // The existing file has a hand-written comment, an unknown Server key, a section that differs
  // from User_ only in case, a user that the new data lacks, and a custom section.
  WriteFile(dir / "quelvane.ini",
            "; written by hand\n[Server]\nCGI-TimeOut=4000\nExtra=kept\n"
            "[user_bob]\nFull=1\n[User_Gone]\nFull=1\n[Custom]\nKey=value\n");
  SettingsSnapshot data;
  data.Server.Port = 8080;
  data.Server.Online = true;
  data.Server.TabIndex = 2;
  data.Server.BuddyCheckInterval = 60;
  data.Server.NtLogonRoot = "/home";
  data.Users.push_back({"Ann", "pw", true, "/srv"});
  data.Buddies.push_back({"Office", "office.lan", "81", "10.0.0.7", true, "/", true, {}});

  const SettingsSnapshot back = SaveAndLoad(dir, data);
  const IniFile file = IniFile::Parse(ReadFile(dir / "quelvane.ini"));
  // CGI-TimeOut stays 4000 from the old file, although the snapshot was built without setting it.
  // Version is the one given to the save.
  EXPECT_EQ(file.ReadString("Server", "CGI-TimeOut", ""), "4000");
  EXPECT_EQ(file.ReadString("Server", "Extra", ""), "kept");
  EXPECT_EQ(file.ReadString("Server", "Version", ""), "1.5.1.0");
  EXPECT_EQ(file.ReadString("Custom", "Key", ""), "value");
  // user_bob survives the save because it is not read as a user record.
  EXPECT_EQ(file.ReadString("user_bob", "Full", ""), "1");
  // User_Gone is not in the saved data, so its section is removed.
  EXPECT_FALSE(file.HasSection("User_Gone"));
  EXPECT_EQ(file.ReadString("Buddy_Office", "LastIP", ""), "10.0.0.7");
  // Record keys are written in a fixed order.
  EXPECT_EQ(file.KeyNames("Buddy_Office"),
            (std::vector<std::string>{"Host", "Port", "LastIP", "Full", "Root", "NoLogin"}));
  EXPECT_EQ(file.KeyNames("User_Ann"), (std::vector<std::string>{"Password", "Full", "Root"}));
  // The stored password is scrambled, not the typed text.
  EXPECT_NE(file.ReadString("User_Ann", "Password", ""), "pw");
  EXPECT_EQ(ReadFile(dir / "quelvane.ini").rfind("; written by hand\n", 0), 0u);

  EXPECT_EQ(back.Server.Port, 8080);
  EXPECT_TRUE(back.Server.Online);
  EXPECT_EQ(back.Server.TabIndex, 2);
  EXPECT_EQ(back.Server.BuddyCheckInterval, 60);
  EXPECT_EQ(back.Server.NtLogonRoot, "/home");
  ASSERT_EQ(back.Users.size(), 1u);
  EXPECT_EQ(back.Users[0].Password, "pw");
  EXPECT_TRUE(back.Users[0].Full);
  ASSERT_EQ(back.Buddies.size(), 1u);
  EXPECT_EQ(back.Buddies[0].LastIP, "0.0.0.0");
  EXPECT_EQ(back.Buddies[0].Port, "81");
}

TEST(SettingsFile, RecordsOfOneNameMergeIntoTheLaterOne) {
  TempDir dir;
  SettingsSnapshot data;
  data.Users = {{"ann", "first", true, "/a"},
                {"other", "o", false, ""},
                {"ANN", "second", false, "/b"},
                {"ann", "third", false, "/c"}};
  data.Hosts = {{"pc", "10.0.0.1", true, ""}, {"PC", "10.0.0.2", false, "/x"}};

  const SettingsSnapshot back = SaveAndLoad(dir, data);
  ASSERT_EQ(back.Users.size(), 2u);
  EXPECT_EQ(back.Users[0].Name, "ann");
  EXPECT_EQ(back.Users[0].Password, "third");
  EXPECT_EQ(back.Users[0].Root, "/c");
  EXPECT_EQ(back.Users[1].Name, "other");
  ASSERT_EQ(back.Hosts.size(), 1u);
  EXPECT_EQ(back.Hosts[0].Hostname, "10.0.0.2");
  EXPECT_FALSE(back.Hosts[0].Full);
}

TEST(SettingsFile, AnyPasswordAndNameSurviveSaveAndLoad) {
  TempDir dir;
  // Texts whose scrambled form is CR, LF, NUL or blanks, found by decoding those bytes.
  const std::string key(kDefaultScrambleKey);
  // Each decoded text encodes back under the default key to the bytes given, so the saved Password
  // value holds exactly those bytes.
  const auto plainFor = [&](const std::string& scrambled) {
    return ScrambleText(scrambled, ScrambleDirection::Decode, key);
  };
  const std::string passwords[] = {
      plainFor(std::string("\r\n\0  x", 6)),
      plainFor("  "),
      plainFor(std::string(40, '\0')),
      "",
      "%%41",
      "plain",
      " a=b ; [c] ",
  };
  SettingsSnapshot data;
  for (std::size_t i = 0; i < std::size(passwords); ++i) {
    // Roots with leading and trailing blanks must keep them.
    data.Users.push_back({"user" + std::to_string(i), passwords[i], false, " /root with blanks "});
  }
  // A title with brackets, '=' and blanks must survive as part of a section name.
  data.Hosts.push_back({" odd ]name[ = ", "h", false, ""});

  const SettingsSnapshot back = SaveAndLoad(dir, data);
  ASSERT_EQ(back.Users.size(), std::size(passwords));
  for (std::size_t i = 0; i < std::size(passwords); ++i) {
    EXPECT_EQ(back.Users[i].Password, passwords[i]) << i;
    EXPECT_EQ(back.Users[i].Root, " /root with blanks ");
  }
  ASSERT_EQ(back.Hosts.size(), 1u);
  EXPECT_EQ(back.Hosts[0].Title, " odd ]name[ = ");
}

TEST(SettingsFile, ARecordIsNotLostToASectionDifferingOnlyInCase) {
  TempDir dir;
  // The existing [user_ann] with Full=1 must neither take the new User_ann record's place nor feed
  // it values. The loaded user keeps Full false and password pw.
  WriteFile(dir / "quelvane.ini", "[Server]\nCGI-TimeOut=30000\n[user_ann]\nFull=1\n");
  SettingsSnapshot data;
  data.Users.push_back({"ann", "pw", false, "/srv"});
  const SettingsSnapshot back = SaveAndLoad(dir, data);
  ASSERT_EQ(back.Users.size(), 1u);
  EXPECT_EQ(back.Users[0].Password, "pw");
  EXPECT_FALSE(back.Users[0].Full);
}

TEST(SettingsFile, ScrambleKeyAndTokenMarkerComeFromTheFile) {
  TempDir dir;
  const std::string key = "0123456789abc";
  const std::string stored = ScrambleText("secret", ScrambleDirection::Encode, key);
  // Built through IniFile so that a marker holding CR LF and the scrambled password bytes are
  // written as IniFile stores them.
  IniFile file;
  file.WriteString("Server", "ScrambleKey", key);
  file.WriteString("Server", "TokenMarker", "MARKER:\r\n");
  file.WriteString("User_Ann", "Password", stored);
  const SettingsSnapshot s = LoadBytes(dir, file.Serialize());
  EXPECT_EQ(s.Server.ScrambleKey, key);
  EXPECT_EQ(s.Server.TokenMarker, "MARKER:\r\n");
  ASSERT_EQ(s.Users.size(), 1u);
  EXPECT_EQ(s.Users[0].Password, "secret");

  const SettingsSnapshot saved = SaveAndLoad(dir, s);
  // Saving writes the same scrambled bytes back, which shows that the file's key, not the built-in
  // one, is used for encoding.
  EXPECT_EQ(IniFile::Parse(ReadFile(dir / "quelvane.ini")).Read("User_Ann", "Password"), stored);
  EXPECT_EQ(saved.Server.ScrambleKey, key);

  const SettingsSnapshot wrong =
      LoadBytes(dir, "[Server]\nScrambleKey=short\nTokenMarker=\n[User_Ann]\nPassword=x\n");
  EXPECT_EQ(wrong.Server.ScrambleKey, kDefaultScrambleKey);
  EXPECT_EQ(wrong.Server.TokenMarker, kDefaultTokenMarker);
}

TEST(SettingsFile, GarbageFilesLoad) {
  TempDir dir;
  std::string garbage;
  // 20000 pseudo-random bytes come before a valid section whose last line has no line end.
  for (int i = 0; i < 20000; ++i) garbage.push_back(static_cast<char>((i * 131 + i / 7) % 256));
  const SettingsSnapshot s = LoadBytes(dir, garbage + "\n[Server]\nPort=81");
  EXPECT_EQ(s.Server.Port, 81);
  EXPECT_EQ(s.Server.CgiTimeOut, 30000);
}

TEST(SettingsFile, ReportsFilesItCannotUse) {
  TempDir dir;
  SettingsStore store;
  std::string err;
  // A folder given as the file path cannot be loaded, and the error names the path.
  EXPECT_FALSE(LoadSettingsFile(store, dir.path(), &err));
  EXPECT_NE(err.find(dir.path()), std::string::npos);

  err.clear();
  const std::string missingFolder = dir / "none/quelvane.ini";
  // With the parent folder missing, neither loading, which would create the file, nor saving can
  // succeed.
  EXPECT_FALSE(LoadSettingsFile(store, missingFolder, &err));
  EXPECT_NE(err.find(missingFolder), std::string::npos);
  err.clear();
  EXPECT_FALSE(SaveSettingsFile(store, missingFolder, "1.5.1.0", &err));
  EXPECT_NE(err.find(missingFolder), std::string::npos);
}

}  // namespace
}  // namespace quelvane
