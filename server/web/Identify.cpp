/*
 * Decides who a client is from Basic credentials and the stored settings, checks login credentials
 * and builds logout answers. Identify first tries credentials (a local account, then a named
 * user), and without credentials tries anonymous access. While the result is absent or anonymous,
 * the first matching host rule, then the first matching buddy rule, replaces it. Names and
 * passwords are trimmed of controls before any comparison, and every identity's root list goes
 * through NormalizeRoots.
 */
#include "web/Identify.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "TextRules.h"
#include "web/Paths.h"

namespace quelvane {

namespace {

std::string Trim(std::string_view text) {
  return std::string(TrimControls(text));
}

ClientIdentity MakeIdentity(std::string name, IdentityKind kind, bool full,
                            std::string_view roots) {
  ClientIdentity identity;
  identity.Name = std::move(name);
  identity.Kind = kind;
  identity.Full = full;
  identity.Roots = NormalizeRoots(roots);
  return identity;
}

// Whether a local account with these (trimmed) credentials exists and local logon is on.
bool LocalLogon(const ServerSettings& server, const std::string& name, const std::string& password,
                LocalAccounts& accounts) {
  return server.NtLogonActive && !name.empty() && accounts.Check(name, password);
}

// With trimStored, stored names and passwords are trimmed like the credentials. Without it they
// must equal the trimmed credentials exactly as stored, so a stored name with a trailing blank
// never passes LoginSucceeds.
const UserEntry* FindUser(const std::vector<UserEntry>& users, const std::string& name,
                          const std::string& password, bool trimStored) {
  for (const UserEntry& user : users) {
    const std::string storedName = trimStored ? Trim(user.Name) : user.Name;
    const std::string storedPassword = trimStored ? Trim(user.Password) : user.Password;
    // A record without a name is an unfinished one, never a login.
    if (Trim(user.Name).empty()) continue;
    if (storedName == name && storedPassword == password) return &user;
  }
  return nullptr;
}

bool HostMatches(const std::string& hostname, const std::string& remoteAddress,
                 HostResolver& resolver) {
  const std::string host = Trim(hostname);
  // Dotted rules compare their text with the peer address; other names are resolved to IPv4
  // addresses and match when any of them equals it.
  if (host.empty()) return false;
  if (IsDottedIPv4(host)) return host == remoteAddress;
  const std::vector<std::string> addresses = resolver.ResolveIPv4(host);
  return std::find(addresses.begin(), addresses.end(), remoteAddress) != addresses.end();
}

std::optional<ClientIdentity> FromCredentials(const SettingsSnapshot& s,
                                              const std::string& userName,
                                              const std::string& password,
                                              LocalAccounts& accounts) {
  const std::string name = Trim(userName);
  const std::string secret = Trim(password);
  std::optional<ClientIdentity> identity;
  if (LocalLogon(s.Server, name, secret, accounts)) {
    identity =
        MakeIdentity(name, IdentityKind::LocalUser, s.Server.NtLogonFull, s.Server.NtLogonRoot);
    // A full-access local account stands as it is. Otherwise a matching named user replaces it,
    // and a local account with partial access survives only when no user matches.
    if (identity->Full) return identity;
  }
  if (const UserEntry* user = FindUser(s.Users, name, secret, true)) {
    identity = MakeIdentity(name, IdentityKind::QuelvaneUser, user->Full, user->Root);
  }
  return identity;
}

bool StillOpen(const std::optional<ClientIdentity>& identity) {
  // An absent or anonymous identity may still be raised by the host and buddy rules.
  return !identity || identity->Name == "Anonymous";
}

}  // namespace

std::string NormalizeRoots(std::string_view stored) {
  if (IsWholeMachine(stored)) return ";";
  std::string result;
  for (const char c : std::string(stored) + ";") {
    if (c == ';') {
      while (!result.empty() && result.back() == ' ') result.pop_back();
    }
    result += c;
  }
  return result;
}

bool IsDottedIPv4(std::string_view text) {
  for (int part = 0; part < 4; ++part) {
    const std::size_t end = part < 3 ? text.find('.') : text.size();
    // A part has at most three digits, so from_chars stays within int. The last part takes the
    // rest, so "1.2.3.4.5" fails on its digit check.
    if (end == std::string_view::npos || end == 0 || end > 3) return false;
    const std::string_view number = text.substr(0, end);
    if (number.find_first_not_of("0123456789") != std::string_view::npos) return false;
    int value = 0;
    std::from_chars(number.data(), number.data() + number.size(), value);
    const int lowest = (part == 0 || part == 3) ? 1 : 0;
    if (value < lowest || value > 255) return false;
    text.remove_prefix(part < 3 ? end + 1 : end);
  }
  return true;
}

std::optional<ClientIdentity> Identify(const SettingsSnapshot& s, const std::string& remoteAddress,
                                       bool credentialsPresent, const std::string& userName,
                                       const std::string& password, LocalAccounts& accounts,
                                       HostResolver& resolver, std::string_view forText) {
  std::optional<ClientIdentity> identity;
  // With credentials present, anonymous access is never given: failing credentials leave the
  // identity absent, to be filled by the host and buddy rules.
  if (credentialsPresent) {
    identity = FromCredentials(s, userName, password, accounts);
    // The suffix is built only for identities limited to some roots.
    if (identity && !identity->WholeMachine()) {
      identity->TitleSuffix = " " + std::string(forText) + " " + identity->Name;
    }
  } else if (s.Server.AnonymousActive) {
    identity = MakeIdentity("Anonymous", IdentityKind::NotLoggedIn, false, s.Server.AnonymousRoot);
  }
  if (StillOpen(identity)) {
    for (const HostEntry& host : s.Hosts) {
      if (!HostMatches(host.Hostname, remoteAddress, resolver)) continue;
      identity = MakeIdentity(host.Title, IdentityKind::IdentifiedByIP, host.Full, host.Root);
      break;
    }
  }
  if (StillOpen(identity)) {
    for (const BuddyEntry& buddy : s.Buddies) {
      // "0.0.0.0" is the address of a buddy that was never reached.
      if (!buddy.NoLogin || buddy.LastIP.empty() || buddy.LastIP == "0.0.0.0") continue;
      if (buddy.LastIP != remoteAddress) continue;
      identity = MakeIdentity(buddy.Title, IdentityKind::IdentifiedBuddy, buddy.Full, buddy.Root);
      break;
    }
  }
  return identity;
}

bool LoginSucceeds(const SettingsSnapshot& s, const std::string& userName,
                   const std::string& password, LocalAccounts& accounts) {
  const std::string name = Trim(userName);
  const std::string secret = Trim(password);
  if (LocalLogon(s.Server, name, secret, accounts)) return true;
  return FindUser(s.Users, name, secret, false) != nullptr;
}

LogoutAnswer Logout(bool credentialsPresent, std::string_view referer) {
  LogoutAnswer answer;
  // Only a client that sent credentials gets the realm.
  if (credentialsPresent) answer.Realm = "~";
  const std::size_t slashes = referer.find("//");
  if (slashes == std::string_view::npos) return answer;
  const std::size_t hostEnd = referer.find('/', slashes + 2);
  answer.Location = std::string(referer.substr(0, hostEnd));
  return answer;
}

}  // namespace quelvane
