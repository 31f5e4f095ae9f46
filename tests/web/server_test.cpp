// The real server program on 127.0.0.1, with settings files written by the tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "settings/IniFile.h"
#include "settings/RequestLog.h"
#include "settings/SettingsFile.h"
#include "support/ServerProcess.h"
#include "support/TestSupport.h"

namespace quelvane {
namespace {

namespace fs = std::filesystem;
using test::BasicAuth;
using test::Get;
using test::RawResponse;
using test::ServerProcess;

// The checked page texts, such as "Full access" and "read only", are the English ones, so every
// server starts with this locale unless told otherwise.
const std::vector<std::string> kEnglish = {"LC_ALL=en_US.UTF-8"};

std::string HostName() {
  char name[256] = {};
  // The buffer passed is one byte short and was zero-filled, so the name stays terminated even if
  // it is cut.
  gethostname(name, sizeof name - 1);
  return name;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A temporary tree with two shared roots, a private folder beside them, a link that leads out
// of a root and one that stays inside, and the server's settings file.
class ServerTest : public ::testing::Test {
 protected:
  // Nothing is written to config here. The settings file is created only when a test calls
  // WriteSettings, so tests that skip it start the server with no settings file.
  void SetUp() override {
    fs::create_directories(tmp_ / "data/sub");
    fs::create_directories(tmp_ / "database");
    fs::create_directories(tmp_ / "private");
    test::WriteFile(tmp_ / "data/a b&'.txt", "first file\n");
    test::WriteFile(tmp_ / "data/.hidden", "hidden\n");
    test::WriteFile(tmp_ / "database/x.txt", "x\n");
    test::WriteFile(tmp_ / "private/secret.txt", "secret\n");
    // "out" leads to the private folder outside the shared root, while "in" points back into the
    // root, so both link cases can be checked.
    fs::create_symlink(tmp_ / "private", tmp_ / "data/out");
    fs::create_symlink(tmp_ / "data/sub", tmp_ / "data/in");
    fs::create_directories(tmp_ / "config");
  }

  std::string Root() const { return tmp_ / "data"; }

  // Writes the settings file the way the program itself writes it.
  void WriteSettings(const std::function<void(SettingsSnapshot&)>& change) {
    // Loading before editing keeps earlier changes. A second WriteSettings call adds to the users
    // already saved, as the host test relies on. The first call finds no file, yet the test
    // expects it to load.
    SettingsStore store;
    std::string err;
    ASSERT_TRUE(LoadSettingsFile(store, Settings(), &err)) << err;
    store.Edit(change);
    ASSERT_TRUE(SaveSettingsFile(store, Settings(), "1.5.1.0", &err)) << err;
  }

  std::string Settings() const { return tmp_ / "config/quelvane.ini"; }

  // The log is read from the file, so tests call this only after stopping the server.
  std::vector<LogEntry> LogRows() const {
    RequestLog log;
    std::string err;
    EXPECT_TRUE(log.LoadLogFile(tmp_ / "config/quelvane.log", &err)) << err;
    return log.Rows();
  }

  // The server gets the config folder, no extra arguments and the given environment. It stays
  // running until Stop or until the pointer is released.
  std::unique_ptr<ServerProcess> Start(std::vector<std::string> env = kEnglish) {
    return std::make_unique<ServerProcess>(tmp_ / "config", std::vector<std::string>{}, env);
  }

  test::TempDir tmp_;
};

TEST_F(ServerTest, ClientWithoutIdentityIsAskedToLogIn) {
  auto server = Start();
  RawResponse answer = Get(server->port(), "/");
  EXPECT_EQ(answer.Status, 401);
  EXPECT_EQ(answer.Headers["www-authenticate"], "Basic realm=\"" + HostName() + "\"");
  EXPECT_EQ(answer.Body, "<HTML><BODY><B>401 Unauthorized</B></BODY></HTML>");
  // The 401 answer sends no Server header. The log keeps one login row, with an empty user and
  // user code 10.
  EXPECT_EQ(answer.Headers.count("server"), 0u);
  EXPECT_EQ(server->Stop(), 0);

  std::vector<LogEntry> rows = LogRows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].User, "");
  EXPECT_EQ(rows[0].Request, "> Login");
  EXPECT_EQ(rows[0].UserCode, 10);
}

TEST_F(ServerTest, AnonymousVisitorsReadTheirRootsOnly) {
  WriteSettings([&](SettingsSnapshot& s) {
    s.Server.AnonymousActive = true;
    s.Server.AnonymousRoot = Root();
  });
  auto server = Start();
  RawResponse top = Get(server->port(), "/");
  EXPECT_EQ(top.Status, 200);
  EXPECT_TRUE(Contains(top.Body, "href=\"" + Root() + "\"")) << top.Body;

  RawResponse folder = Get(server->port(), Root() + "/");
  ASSERT_EQ(folder.Status, 200);
  // The listing HTML-escapes '&' and '\'' in names and leaves out hidden entries.
  EXPECT_TRUE(Contains(folder.Body, "&nbsp;a b&amp;&#39;.txt")) << folder.Body;
  EXPECT_FALSE(Contains(folder.Body, ".hidden"));
  EXPECT_FALSE(Contains(folder.Body, "action=delete")) << "read-only visitors get no actions";

  // The entry's link leads back to the file.
  EXPECT_TRUE(Contains(folder.Body, "href=\"" + Root() + "/a+b%26%27.txt\""));
  EXPECT_EQ(Get(server->port(), Root() + "/a+b%26%27.txt").Body, "first file\n");

  // Wrong credentials are no way around the login, even with anonymous access on.
  EXPECT_EQ(Get(server->port(), "/", {BasicAuth("nobody", "wrong")}).Status, 401);
}

TEST_F(ServerTest, PathsOutsideTheRootsAreRefusedAndLoggedAsErrors) {
  WriteSettings([&](SettingsSnapshot& s) {
    s.Server.AnonymousActive = true;
    s.Server.AnonymousRoot = Root();
  });
  auto server = Start();
  std::string upper = Root();
  // Root ends in "data", so size-4 is its 'd', and the path becomes ".../Data".
  upper[upper.size() - 4] = 'D';  // .../Data
  const std::vector<std::string> refused = {
      tmp_ / "private/secret.txt",  // outside
      tmp_ / "database/x.txt",      // shares the root's beginning only
      Root() + "/../private/secret.txt",
      upper + "/a+b%26%27.txt",    // another letter case is another folder
      Root() + "/out/secret.txt",  // a link leading out of the root
      Root() + "/out/",
  };
  for (const std::string& path : refused) {
    RawResponse answer = Get(server->port(), path);
    // Refusals come as a normal 200 page carrying "Not Allowed!", not as an HTTP error status.
    EXPECT_EQ(answer.Status, 200) << path;
    EXPECT_TRUE(Contains(answer.Body, "Not Allowed!")) << path;
    EXPECT_FALSE(Contains(answer.Body, "secret\n")) << path;
  }
  // Hidden entries are not served, whatever the roots.
  for (const std::string& path : {Root() + "/.hidden", Root() + "/.hidden?action=delete"}) {
    RawResponse answer = Get(server->port(), path);
    EXPECT_TRUE(Contains(answer.Body, "Not Found!")) << path;
    EXPECT_FALSE(Contains(answer.Body, "hidden\n")) << path;
  }
  EXPECT_TRUE(fs::exists(tmp_ / "data/.hidden"));
  // A link that stays inside the root is followed.
  EXPECT_FALSE(Contains(Get(server->port(), Root() + "/in/").Body, "Not Allowed!"));
  ASSERT_EQ(server->Stop(), 0);

  std::vector<LogEntry> rows = LogRows();
  // There is one row for each refused path, then two hidden-entry requests and the link that stays
  // inside: 6 + 3 rows. The first row after the refusals is the first hidden request, logged with
  // action 9.
  ASSERT_EQ(rows.size(), refused.size() + 3);
  for (std::size_t i = 0; i < refused.size(); ++i) {
    EXPECT_EQ(rows[i].ActionCode, 17) << rows[i].Request;
    EXPECT_EQ(rows[i].Detail, "Not Allowed!");
  }
  EXPECT_EQ(rows[refused.size()].ActionCode, 9);
  EXPECT_EQ(rows[refused.size()].Detail, "Not Found!");
}

TEST_F(ServerTest, NamedUsersHostsAndTheirRights) {
  // Spaces at both ends, CR, LF and a tab must all survive saving and Basic authentication.
  const std::string password = " p\r\nw\t0 ";
  WriteSettings([&](SettingsSnapshot& s) {
    s.Users.push_back({"ann", password, true, Root()});
    s.Users.push_back({"ro", "pw", false, ""});
  });
  // The check looks for "pw", the password of user "ro", so it holds only if passwords are not
  // stored as plain text.
  EXPECT_FALSE(Contains(test::ReadFile(Settings()), "pw")) << "passwords are stored scrambled";

  auto server = Start();
  RawResponse full = Get(server->port(), Root() + "/", {BasicAuth("ann", password)});
  EXPECT_EQ(full.Status, 200);
  EXPECT_TRUE(Contains(full.Body, "Full access")) << full.Body;
  EXPECT_TRUE(Contains(full.Body, "mode=delete"));
  // Restricted to her root.
  EXPECT_TRUE(Contains(Get(server->port(), tmp_ / "private/", {BasicAuth("ann", password)}).Body,
                       "Not Allowed!"));

  // An empty root list is the whole machine, read-only here.
  RawResponse readOnly = Get(server->port(), tmp_ / "private/", {BasicAuth("ro", "pw")});
  EXPECT_TRUE(Contains(readOnly.Body, "secret.txt"));
  EXPECT_TRUE(Contains(readOnly.Body, "read only"));
  EXPECT_FALSE(Contains(readOnly.Body, "mode=delete"));
  server->Stop();

  // A host entry for the client's address lets it in without credentials.
  WriteSettings([&](SettingsSnapshot& s) {
    // The earlier users stay because WriteSettings loads the file first. The new host entry
    // matches the loopback client with no credentials sent.
    s.Hosts.push_back({"loopback", "127.0.0.1", false, Root()});
  });
  server = Start();
  RawResponse host = Get(server->port(), Root() + "/");
  EXPECT_EQ(host.Status, 200);
  EXPECT_TRUE(Contains(host.Body, "Identified by Hostname/IP"));
}

TEST_F(ServerTest, LocalAccountsThroughPam) {
#ifdef __SANITIZE_ADDRESS__
  // Under AddressSanitizer the test is skipped before any files are written.
  GTEST_SKIP() << "pam_wrapper loads PAM with RTLD_DEEPBIND, which AddressSanitizer refuses";
#endif
  const std::string wrapper = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";
  const std::string matrix = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";
  ASSERT_TRUE(fs::exists(wrapper));
  fs::create_directories(tmp_ / "pam");
  // pam_matrix reads user, password and service from this file, so "alice" is accepted only under
  // the "quelvane-test" service.
  test::WriteFile(tmp_ / "pam/passdb", "alice:secret:quelvane-test\n");
  test::WriteFile(tmp_ / "pam/quelvane-test",
                  "auth required " + matrix + " passdb=" + tmp_ / "pam/passdb" +
                      "\naccount required " + matrix + " passdb=" + tmp_ / "pam/passdb" + "\n");
  WriteSettings([&](SettingsSnapshot& s) {
    s.Server.NtLogonActive = true;
    s.Server.NtLogonRoot = Root();
    s.Server.NtLogonFull = true;
  });
  // The PAM service is set in the file by hand; the program only reads it.
  std::string err;
  std::optional<IniFile> ini = IniFile::Load(Settings(), &err);
  ASSERT_TRUE(ini) << err;
  ini->WriteString("NT-Logon", "PamService", "quelvane-test");
  ASSERT_TRUE(ini->Save(Settings(), true, &err)) << err;
  // Preloading pam_wrapper makes the server's PAM calls use the service files in tmp/pam instead
  // of the system ones.
  auto server = Start({"LC_ALL=en_US.UTF-8", "LD_PRELOAD=" + wrapper, "PAM_WRAPPER=1",
                       "PAM_WRAPPER_SERVICE_DIR=" + (tmp_ / "pam")});
  RawResponse ok = Get(server->port(), Root() + "/", {BasicAuth("alice", "secret")});
  EXPECT_EQ(ok.Status, 200);
  EXPECT_TRUE(Contains(ok.Body, "Local User"));
  EXPECT_TRUE(Contains(ok.Body, "mode=delete"));
  EXPECT_EQ(Get(server->port(), "/", {BasicAuth("alice", "wrong")}).Status, 401);
}

TEST_F(ServerTest, LoginAndLogout) {
  WriteSettings([&](SettingsSnapshot& s) { s.Users.push_back({"ann", "pw", false, ""}); });
  auto server = Start();
  const std::uint16_t port = server->port();

  RawResponse login = Get(port, "/~login~", {BasicAuth("ann", "pw")});
  EXPECT_EQ(login.Status, 302);
  // After a good login the answer redirects to the server's own address and port.
  EXPECT_EQ(login.Headers["location"], "http://127.0.0.1:" + std::to_string(port) + "/");
  EXPECT_EQ(Get(port, "/~login~", {BasicAuth("ann", "bad")}).Status, 401);

  RawResponse logout =
      Get(port, "/~logout~", {BasicAuth("ann", "pw"), "Referer: http://example.test:81/a/b"});
  // Logout answers 401 with the realm "~" so the browser drops its stored credentials. It
  // redirects to the Referer's scheme, host and port, with the path dropped.
  EXPECT_EQ(logout.Status, 401);
  EXPECT_EQ(logout.Headers["www-authenticate"], "Basic realm=\"~\"");
  EXPECT_EQ(logout.Headers["location"], "http://example.test:81");
}

TEST_F(ServerTest, ConcurrentRequestsKeepEveryLogRowWhole) {
  constexpr int kClients = 100;
  constexpr int kRequestsEach = 3;
  // 100 clients each send 3 requests, 300 in all. The log keeps at most 250 rows, so exactly 250
  // must remain, each one whole.
  constexpr int kMaxLog = 250;
  WriteSettings([&](SettingsSnapshot& s) {
    s.Server.AnonymousActive = true;
    s.Server.AnonymousRoot = Root();
    s.Server.MaxLog = kMaxLog;
  });
  auto server = Start();
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      for (int r = 0; r < kRequestsEach; ++r) {
        // Each request carries a different query, yet every log row must show the same request.
        // The query is not logged, and the leading slash is dropped.
        std::string target = Root() + "/sub/?n=" + std::to_string(c * kRequestsEach + r);
        if (Get(server->port(), target).Status == 200) ++answered;
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(answered.load(), kClients * kRequestsEach);
  ASSERT_EQ(server->Stop(), 0);

  std::vector<LogEntry> rows = LogRows();
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kMaxLog));
  for (const LogEntry& row : rows) {
    EXPECT_EQ(row.PeerIP, "127.0.0.1");
    EXPECT_EQ(row.User, "Anonymous");
    EXPECT_EQ(row.Request, Root().substr(1) + "/sub/");
    EXPECT_EQ(row.Action, "READ");
  }
  // The settings file is written back at the stop, with this program's version.
  EXPECT_TRUE(Contains(test::ReadFile(Settings()), "Version=1.5.1.0"));
}

TEST_F(ServerTest, HelpVersionAndAPortInUse) {
  std::string out = tmp_ / "out.txt";
  // QUELVANE_BINARY is the server program path, set at build time. Output is sent to a file so it
  // can be read back.
  EXPECT_EQ(std::system((std::string(QUELVANE_BINARY) + " --help > " + out).c_str()), 0);
  EXPECT_TRUE(Contains(test::ReadFile(out), "--headless"));
  EXPECT_EQ(std::system((std::string(QUELVANE_BINARY) + " --version > " + out).c_str()), 0);
  EXPECT_EQ(test::ReadFile(out), "Quelvane 1.5.1.0\n");

  auto first = Start();
  // The second server uses the same config folder and the first server's port. Its error output
  // goes to the file, and it must exit nonzero with "cannot start the server".
  std::string second = std::string(QUELVANE_BINARY) + " --headless --bind 127.0.0.1 --config-dir " +
                       (tmp_ / "config") + " --port " + std::to_string(first->port()) + " 2> " +
                       out;
  int status = std::system(second.c_str());
  EXPECT_NE(status, 0);
  EXPECT_TRUE(Contains(test::ReadFile(out), "cannot start the server")) << test::ReadFile(out);
}

}  // namespace
}  // namespace quelvane
