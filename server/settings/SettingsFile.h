#pragma once

#include <string>
#include <string_view>

#include "settings/SettingsStore.h"

namespace quelvane {

// Fills the store from the settings file: the server settings (defaults for absent or unreadable
// values, ranged values clamped) and the user, host, buddy and CGI records in file order. A
// missing file reads as empty; when [Server] "CGI-TimeOut" is absent it is written with 30000
// first, which creates the file (mode 0600) on the first start. False + err, with the store left
// as it was, when the file cannot be read or that first write fails.
bool LoadSettingsFile(SettingsStore& store, const std::string& path, std::string* err);

// Writes the store into the settings file: every record section is replaced by the store's
// records, the settings are written with programVersion as [Server] "Version", and every other
// section and key of the file stays as it is. False + err naming the file when it fails.
bool SaveSettingsFile(const SettingsStore& store, const std::string& path,
                      std::string_view programVersion, std::string* err);

}  // namespace quelvane
