/*
 * Tests Identify, which picks a client identity from a settings snapshot, the remote address and
 * optional credentials, asking a LocalAccounts checker and a HostResolver along the way. Both are
 * replaced by fakes so every case is deterministic. Each table case starts from BaseSettings,
 * applies its own change, calls Identify and then either compares all five identity fields or
 * expects no identity at all. The later tests cover LoginSucceeds, Logout, IsDottedIPv4, the
 * system resolver and NormalizeRoots.
 */
#include "web/Identify.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

namespace quelvane {
namespace {

class FakeAccounts : public LocalAccounts {
 public:
  // Exact lookup: a check succeeds only when the name is stored and the password equals it byte
  // for byte. Nothing is trimmed here, so the " carol " / "pw2 " case expecting success relies on
  // the caller trimming its input.
  bool Check(const std::string& name, const std::string& password) override {
    const auto found = accounts_.find(name);
    return found != accounts_.end() && found->second == password;
  }

 private:
  std::map<std::string, std::string> accounts_ = {{"alice", "pw"}, {"carol", "pw2"}};
};

class FakeResolver : public HostResolver {
 public:
  // Only the exact name "lab.example" resolves, to two addresses. The stored Lab host is "
  // lab.example " with blanks, so the resolved-name cases expect trimming before resolving.
  // "unknown.example" yields nothing, so the Nowhere rule can never match.
  std::vector<std::string> ResolveIPv4(const std::string& name) override {
    if (name == "lab.example") return {"10.1.0.1", "10.1.0.2"};
    return {};
  }
};

// Anonymous and local-account access are on and local accounts are read-only. The user table has a
// padded record (bob), a user literally named Anonymous, and an all-empty record that the
// empty-credentials case expects not to match. The hosts are a literal address with full access, a
// name to resolve with read-only access, and a name that does not resolve.
SettingsSnapshot BaseSettings() {
  SettingsSnapshot s;
  s.Server.AnonymousActive = true;
  s.Server.AnonymousRoot = "/srv/public";
  s.Server.NtLogonActive = true;
  s.Server.NtLogonRoot = "/home";
  s.Server.NtLogonFull = false;
  s.Users = {
      {"alice", "pw", true, "/srv/alice ; /srv/shared"},
      {" bob ", " secret ", false, ""},
      {"Anonymous", "x", true, "/srv"},
      {"", "", true, ""},
  };
  s.Hosts = {
      {"Office", "192.168.1.10", true, "/srv/office"},
      {"Lab", " lab.example ", false, ""},
      {"Nowhere", "unknown.example", true, ""},
  };
  BuddyEntry never;
  never.Title = "Never";
  never.NoLogin = true;
  BuddyEntry peer;
  peer.Title = "Peer";
  peer.LastIP = "10.0.0.5";
  BuddyEntry friendly;
  friendly.Title = "Friend";
  friendly.LastIP = "10.0.0.6";
  friendly.NoLogin = true;
  friendly.Full = true;
  friendly.Root = "/srv/friend";
  s.Buddies = {never, peer, friendly};
  return s;
}

// Roots is in normalized form, with every entry ended by ";". TitleSuffix is the word passed to
// Identify plus the name, e.g. " for alice". The cases expect it to be empty for anonymous, host
// and buddy identities and whenever the roots are ";".
struct Expected {
  std::string Name;
  IdentityKind Kind;
  bool Full;
  std::string Roots;
  std::string TitleSuffix;
};

// Change edits the snapshot before the call. Credentials says whether User and Password were sent.
// An empty Result means Identify must return no identity.
struct Case {
  std::string What;
  std::function<void(SettingsSnapshot&)> Change;
  std::string Remote;
  bool Credentials;
  std::string User;
  std::string Password;
  std::optional<Expected> Result;
};

void NoChange(SettingsSnapshot&) {}

TEST(Identify, SourcesInOrder) {
  using K = IdentityKind;
  // The expected roots follow the normalizing rule: "/srv/alice ; /srv/shared" becomes
  // "/srv/alice; /srv/shared;" and an empty root becomes ";".
  const Expected anonymous{"Anonymous", K::NotLoggedIn, false, "/srv/public;", ""};
  const Expected office{"Office", K::IdentifiedByIP, true, "/srv/office;", ""};
  const Expected lab{"Lab", K::IdentifiedByIP, false, ";", ""};
  const Expected alice{"alice", K::QuelvaneUser, true, "/srv/alice; /srv/shared;", " for alice"};
  // The cases pin down precedence. A host rule beats anonymous access and also beats a user named
  // Anonymous. Wrong credentials give nothing at loopback but still reach a host rule. A named
  // user replaces a read-only local account of the same name, while a full local account is kept.
  // Buddies match only when NoLogin is set.
  const Case cases[] = {
      {"anonymous visitor", NoChange, "127.0.0.1", false, "", "", anonymous},
      {"wrong credentials are not anonymous", NoChange, "127.0.0.1", true, "alice", "bad", {}},
      {"empty credentials match no empty record", NoChange, "127.0.0.1", true, "", "", {}},
      {"anonymous off",
       [](auto& s) { s.Server.AnonymousActive = false; },
       "127.0.0.1",
       false,
       "",
       "",
       {}},
      {"host rule beats anonymous", NoChange, "192.168.1.10", false, "", "", office},
      {"host rule after wrong credentials", NoChange, "192.168.1.10", true, "x", "y", office},
      {"host address is compared whole", NoChange, "192.168.1.1", false, "", "", anonymous},
      {"host address is compared whole 2", NoChange, "92.168.1.10", false, "", "", anonymous},
      {"resolved name, first address", NoChange, "10.1.0.1", false, "", "", lab},
      {"resolved name, second address", NoChange, "10.1.0.2", false, "", "", lab},
      {"unused buddy address never matches", NoChange, "0.0.0.0", false, "", "", anonymous},
      {"buddy without NoLogin", NoChange, "10.0.0.5", false, "", "", anonymous},
      {"buddy", NoChange, "10.0.0.6", false, "", "",
       Expected{"Friend", K::IdentifiedBuddy, true, "/srv/friend;", ""}},
      {"local account", NoChange, "127.0.0.1", true, " carol ", "pw2 ",
       Expected{"carol", K::LocalUser, false, "/home;", " for carol"}},
      {"local account off",
       [](auto& s) { s.Server.NtLogonActive = false; },
       "127.0.0.1",
       true,
       "carol",
       "pw2",
       {}},
      {"local account with full access", [](auto& s) { s.Server.NtLogonFull = true; }, "127.0.0.1",
       true, "carol", "pw2", Expected{"carol", K::LocalUser, true, "/home;", " for carol"}},
      {"named user replaces a read-only local account", NoChange, "127.0.0.1", true, "alice", "pw",
       alice},
      {"a full local account is kept", [](auto& s) { s.Server.NtLogonFull = true; }, "127.0.0.1",
       true, "alice", "pw", Expected{"alice", K::LocalUser, true, "/home;", " for alice"}},
      {"named user from another address keeps its rights", NoChange, "192.168.1.10", true, "alice",
       "pw", alice},
      {"stored blanks are trimmed; whole machine has no suffix", NoChange, "127.0.0.1", true, "bob",
       "secret", Expected{"bob", K::QuelvaneUser, false, ";", ""}},
      {"a user named Anonymous", NoChange, "127.0.0.1", true, "Anonymous", "x",
       Expected{"Anonymous", K::QuelvaneUser, true, "/srv;", " for Anonymous"}},
      {"a user named Anonymous gives way to a host rule", NoChange, "192.168.1.10", true,
       "Anonymous", "x", office},
      {"empty local roots are the whole machine", [](auto& s) { s.Server.NtLogonRoot = " "; },
       "127.0.0.1", true, "carol", "pw2", Expected{"carol", K::LocalUser, false, ";", ""}},
  };
  FakeAccounts accounts;
  FakeResolver resolver;
  for (const Case& c : cases) {
    // A fresh snapshot for each case keeps one case's Change from leaking into the next.
    SettingsSnapshot s = BaseSettings();
    c.Change(s);
    const std::optional<ClientIdentity> identity =
        Identify(s, c.Remote, c.Credentials, c.User, c.Password, accounts, resolver, "for");
    // ASSERT ends the loop at the first mismatch in presence, so the field checks below never read
    // an empty optional.
    ASSERT_EQ(identity.has_value(), c.Result.has_value()) << c.What;
    if (!identity) continue;
    EXPECT_EQ(identity->Name, c.Result->Name) << c.What;
    EXPECT_EQ(identity->Kind, c.Result->Kind) << c.What;
    EXPECT_EQ(identity->Full, c.Result->Full) << c.What;
    EXPECT_EQ(identity->Roots, c.Result->Roots) << c.What;
    EXPECT_EQ(identity->TitleSuffix, c.Result->TitleSuffix) << c.What;
  }
}

// The stored record gives this user Full, yet MayChange is expected to be false for the name
// Anonymous.
TEST(Identify, AUserNamedAnonymousMayNotChangeFiles) {
  FakeAccounts accounts;
  FakeResolver resolver;
  const auto identity =
      Identify(BaseSettings(), "127.0.0.1", true, "Anonymous", "x", accounts, resolver, "for");
  ASSERT_TRUE(identity);
  EXPECT_TRUE(identity->Full);
  EXPECT_FALSE(identity->MayChange());
}

// Only credentials count here: the remote address plays no part. bob, whom Identify accepts as a
// read-only user, is expected to fail in both plain and padded form. carol succeeds only while
// NtLogonActive is on.
TEST(Login, CredentialsAloneDecide) {
  struct LoginCase {
    std::string User;
    std::string Password;
    bool NtLogon;
    bool Succeeds;
  };
  const LoginCase cases[] = {
      {"alice", "pw", false, true},        {" alice ", " pw ", false, true},
      {"alice", "bad", false, false},      {"carol", "pw2", true, true},
      {"carol", "pw2", false, false},      {"bob", "secret", false, false},
      {" bob ", " secret ", false, false}, {"", "", false, false},
  };
  FakeAccounts accounts;
  for (const LoginCase& c : cases) {
    SettingsSnapshot s = BaseSettings();
    s.Server.NtLogonActive = c.NtLogon;
    EXPECT_EQ(LoginSucceeds(s, c.User, c.Password, accounts), c.Succeeds) << c.User;
  }
}

TEST(Logout, RealmAndTarget) {
  struct LogoutCase {
    bool Credentials;
    std::string Referer;
    std::string Realm;
    std::string Location;
  };
  const LogoutCase cases[] = {
      {false, "", "", ""},
      {true, "", "~", ""},
      {false, "http://host:8080/srv/x/", "", "http://host:8080"},
      {true, "http://host", "~", "http://host"},
      {false, "no-scheme/path", "", ""},
  };
  for (const LogoutCase& c : cases) {
    const LogoutAnswer answer = Logout(c.Credentials, c.Referer);
    EXPECT_EQ(answer.Realm, c.Realm) << c.Referer;
    EXPECT_EQ(answer.Location, c.Location) << c.Referer;
  }
}

TEST(Identify, DottedAddresses) {
  const std::pair<std::string, bool> cases[] = {
      {"192.168.1.10", true}, {"1.0.0.1", true},     {"255.255.255.255", true},
      {"0.1.1.1", false},     {"1.1.1.0", false},    {"256.1.1.1", false},
      {"1.2.3", false},       {"1.2.3.4.5", false},  {"1..3.4", false},
      {"a.b.c.d", false},     {"", false},           {"1.2.3.4 ", false},
      {"+1.2.3.4", false},    {"1.2.3.1000", false}, {"1.2.3.", false},
  };
  for (const auto& [text, dotted] : cases) EXPECT_EQ(IsDottedIPv4(text), dotted) << text;
}

// This uses the machine's real resolver, so it needs "localhost" to resolve to 127.0.0.1. A dotted
// literal comes back unchanged, and an empty name gives no addresses.
TEST(Identify, SystemResolverGivesDottedAddresses) {
  const std::vector<std::string> local = SystemHostResolver().ResolveIPv4("localhost");
  EXPECT_NE(std::find(local.begin(), local.end(), "127.0.0.1"), local.end());
  EXPECT_EQ(SystemHostResolver().ResolveIPv4("127.0.0.2"), std::vector<std::string>{"127.0.0.2"});
  EXPECT_TRUE(SystemHostResolver().ResolveIPv4("").empty());
}

// Each ";"-separated entry is trimmed and ended by ";", entries are joined by a blank, and inner
// blanks stay. A list with no entries becomes ";".
TEST(Identify, NormalizedRoots) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ";"},       {"  ", ";"},
      {";", ";"},      {"/a ; /b", "/a; /b;"},
      {"/a  ", "/a;"}, {"/My Docs", "/My Docs;"},
  };
  for (const auto& [stored, normalized] : cases) EXPECT_EQ(NormalizeRoots(stored), normalized);
}

}  // namespace
}  // namespace quelvane
