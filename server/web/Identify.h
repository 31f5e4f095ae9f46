#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "settings/SettingsStore.h"
#include "web/ClientIdentity.h"
#include "web/HostResolver.h"
#include "web/LocalAccounts.h"

namespace quelvane {

// The identity's copy of a stored root list: ";" appended and every blank before a ";" removed.
// A list without any entry becomes ";" alone, the whole machine.
std::string NormalizeRoots(std::string_view stored);

// Four decimal numbers joined by ".", the first and the last from 1 to 255, the others from 0 to
// 255.
bool IsDottedIPv4(std::string_view text);

// Who the client of a request is, tried in order: local account, named user, anonymous access,
// host rule, buddy rule; nothing when no source matches. `forText` is the language text "For".
std::optional<ClientIdentity> Identify(const SettingsSnapshot& s, const std::string& remoteAddress,
                                       bool credentialsPresent, const std::string& userName,
                                       const std::string& password, LocalAccounts& accounts,
                                       HostResolver& resolver, std::string_view forText);

// Whether the credentials of a login request are valid on their own: a local account, or a named
// user whose stored name and password equal the trimmed credentials as stored.
bool LoginSucceeds(const SettingsSnapshot& s, const std::string& userName,
                   const std::string& password, LocalAccounts& accounts);

// The answer to a logout: a realm of "~" makes the browser drop its credentials; Location is the
// scheme and host of the referer (empty without one).
struct LogoutAnswer {
  std::string Realm;
  std::string Location;
};
LogoutAnswer Logout(bool credentialsPresent, std::string_view referer);

}  // namespace quelvane
