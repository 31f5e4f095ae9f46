/*
 * Maps the INI settings file to and from a SettingsSnapshot. Loading reads the fixed sections into
 * ServerSettings first, then turns each section whose name starts with a record prefix into a
 * buddy, user, host or CGI record, unscrambling passwords with the key just read, and swaps the
 * result into the store in one edit. Saving reloads the file, drops every record section, writes
 * the store's records back and then the server settings, so sections and keys this code does not
 * manage survive.
 */
#include "settings/SettingsFile.h"

#include <algorithm>
#include <climits>
#include <set>
#include <utility>

#include "settings/IniFile.h"
#include "settings/Scrambler.h"

namespace quelvane {

namespace {

constexpr std::string_view kBuddyPrefix = "Buddy_";
constexpr std::string_view kUserPrefix = "User_";
constexpr std::string_view kHostPrefix = "Host_";
constexpr std::string_view kCgiPrefix = "CGI_ISAPI_";
// Milliseconds; also written into the file on load when the key is missing.
constexpr int kDefaultCgiTimeOut = 30000;

// The record prefix a section name starts with, letter case significant, or empty for none.
std::string_view RecordPrefix(std::string_view sectionName) {
  // None of the four prefixes starts another, so the loop order does not change which one matches.
  for (std::string_view prefix : {kBuddyPrefix, kUserPrefix, kHostPrefix, kCgiPrefix}) {
    if (sectionName.starts_with(prefix)) return prefix;
  }
  return {};
}

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return out;
}

int ReadClamped(const IniFile& ini, std::string_view section, std::string_view key, int def,
                long long low, long long high) {
  // Clamped before narrowing to int: a stored Port of 70000 reads as 65000, and 0 as 1.
  return static_cast<int>(std::clamp(ini.ReadInteger(section, key, def), low, high));
}

// A setting of fixed length, or its built-in value when the stored one has another length.
std::string ReadFixedLength(const IniFile& ini, std::string_view key, std::string_view def) {
  std::string value = ini.ReadString("Server", key, def);
  // Example: a 12-byte ScrambleKey in the file is ignored and the built-in key is used.
  return value.size() == def.size() ? value : std::string(def);
}

ServerSettings ReadServerSettings(const IniFile& ini) {
  ServerSettings s;
  // The bounds are those of int, so any value that fits, negative included, is kept as stored.
  s.CgiTimeOut = ReadClamped(ini, "Server", "CGI-TimeOut", kDefaultCgiTimeOut, INT_MIN, INT_MAX);
  s.ScrambleKey = ReadFixedLength(ini, "ScrambleKey", kDefaultScrambleKey);
  s.TokenMarker = ReadFixedLength(ini, "TokenMarker", kDefaultTokenMarker);
  s.Version = ini.ReadString("Server", "Version", "");
  const long long tab = ini.ReadInteger("Global", "TabIndex", 0);
  // Out of 0..4 falls back to 0 rather than to the nearest bound: 7 reads as 0.
  s.TabIndex = tab >= 0 && tab <= 4 ? static_cast<int>(tab) : 0;
  s.BuddyCheckActive = ini.ReadBool("BuddyCheck", "Active", true);
  s.BuddyCheckInterval = ReadClamped(ini, "BuddyCheck", "Interval", 120, 5, 10000000);
  s.AnonymousRoot = ini.ReadString("Anonymous", "Root", "");
  s.AnonymousActive = ini.ReadBool("Anonymous", "Active", false);
  s.NtLogonRoot = ini.ReadString("NT-Logon", "Root", "");
  s.NtLogonActive = ini.ReadBool("NT-Logon", "Active", false);
  s.NtLogonFull = ini.ReadBool("NT-Logon", "Full", false);
  s.PamService = ini.ReadString("NT-Logon", "PamService", "");
  // An empty stored value counts as absent, so the service name is never empty.
  if (s.PamService.empty()) s.PamService = "login";
  s.Port = ReadClamped(ini, "Server", "Port", 80, 1, 65000);
  s.MaxLog = ReadClamped(ini, "Server", "MaxLog", 3000, 1, 1000000);
  s.Online = ini.ReadBool("Server", "Online", false);
  return s;
}

// Appends the record that a section stands for, when its name starts with a record prefix.
void ReadRecord(const IniFile& ini, const std::string& section, SettingsSnapshot& data) {
  const std::string_view prefix = RecordPrefix(section);
  // For a section with no prefix the suffix is the whole name and no branch below matches, so the
  // section is skipped.
  const std::string suffix = section.substr(prefix.size());
  if (prefix == kBuddyPrefix) {
    BuddyEntry b;
    b.Title = suffix;
    b.Host = ini.ReadString(section, "Host", "");
    b.Port = ini.ReadString(section, "Port", "");
    b.Full = ini.ReadBool(section, "Full", false);
    b.Root = ini.ReadString(section, "Root", "");
    b.NoLogin = ini.ReadBool(section, "NoLogin", false);
    data.Buddies.push_back(std::move(b));
  } else if (prefix == kUserPrefix) {
    const std::string stored = ini.ReadString(section, "Password", "");
    // The password is unscrambled with data.Server.ScrambleKey, so the server settings must be
    // read before any record.
    data.Users.push_back(
        {suffix, ScrambleText(stored, ScrambleDirection::Decode, data.Server.ScrambleKey),
         ini.ReadBool(section, "Full", false), ini.ReadString(section, "Root", "")});
  } else if (prefix == kHostPrefix) {
    data.Hosts.push_back({suffix, ini.ReadString(section, "Hostname", ""),
                          ini.ReadBool(section, "Full", false),
                          ini.ReadString(section, "Root", "")});
  } else if (prefix == kCgiPrefix) {
    data.CgiMappings.push_back(
        {suffix, ini.ReadString(section, "Application", ""),
         ini.ReadBool(section, "CGI", false) ? CgiKind::Cgi : CgiKind::Isapi});
  }
}

// Writes records into freshly emptied record sections. A section that is no record (say
// "user_ann") but has a record's name apart from letter case would swallow the record's keys, and
// the record would be lost at the next start; such a section gives way to the record.
class RecordWriter {
 public:
  // Remembers, lowered, every section that has no record prefix; WriteRecords builds it only after
  // erasing the record sections.
  explicit RecordWriter(IniFile& ini) : ini_(ini) {
    for (const std::string& name : ini_.SectionNames()) {
      if (RecordPrefix(name).empty()) foreign_.insert(LowerAscii(name));
    }
  }

  std::string Section(std::string_view prefix, std::string_view suffix) {
    std::string name = std::string(prefix) + std::string(suffix);
    // Erasing the name from foreign_ means only the first record with that lowered name erases the
    // clashing section.
    if (foreign_.erase(LowerAscii(name)) > 0) ini_.EraseSection(name);
    return name;
  }

 private:
  IniFile& ini_;
  std::set<std::string> foreign_;
};

void WriteRecords(IniFile& ini, const SettingsSnapshot& data) {
  for (const std::string& name : ini.SectionNames()) {
    if (!RecordPrefix(name).empty()) ini.EraseSection(name);
  }
  RecordWriter records(ini);
  for (const BuddyEntry& b : data.Buddies) {
    const std::string section = records.Section(kBuddyPrefix, b.Title);
    ini.WriteString(section, "Host", b.Host);
    ini.WriteString(section, "Port", b.Port);
    ini.WriteString(section, "LastIP", b.LastIP);
    ini.WriteBool(section, "Full", b.Full);
    ini.WriteString(section, "Root", b.Root);
    ini.WriteBool(section, "NoLogin", b.NoLogin);
  }
  for (const UserEntry& u : data.Users) {
    const std::string section = records.Section(kUserPrefix, u.Name);
    ini.WriteString(section, "Password",
                    ScrambleText(u.Password, ScrambleDirection::Encode, data.Server.ScrambleKey));
    ini.WriteBool(section, "Full", u.Full);
    ini.WriteString(section, "Root", u.Root);
  }
  for (const HostEntry& h : data.Hosts) {
    const std::string section = records.Section(kHostPrefix, h.Title);
    ini.WriteString(section, "Hostname", h.Hostname);
    ini.WriteBool(section, "Full", h.Full);
    ini.WriteString(section, "Root", h.Root);
  }
  for (const CgiMapping& m : data.CgiMappings) {
    const std::string section = records.Section(kCgiPrefix, m.Extension);
    ini.WriteString(section, "Application", m.Application);
    ini.WriteBool(section, "CGI", m.Kind == CgiKind::Cgi);
  }
}

// CGI-TimeOut, ScrambleKey, TokenMarker and PamService are not written and keep whatever the file
// holds.
void WriteServerSettings(IniFile& ini, const ServerSettings& s, std::string_view programVersion) {
  ini.WriteString("Server", "Version", programVersion);
  ini.WriteInteger("Server", "Port", s.Port);
  ini.WriteBool("Server", "Online", s.Online);
  ini.WriteInteger("Server", "MaxLog", s.MaxLog);
  ini.WriteInteger("Global", "TabIndex", s.TabIndex);
  ini.WriteBool("BuddyCheck", "Active", s.BuddyCheckActive);
  ini.WriteInteger("BuddyCheck", "Interval", s.BuddyCheckInterval);
  ini.WriteBool("Anonymous", "Active", s.AnonymousActive);
  ini.WriteString("Anonymous", "Root", s.AnonymousRoot);
  ini.WriteBool("NT-Logon", "Active", s.NtLogonActive);
  ini.WriteString("NT-Logon", "Root", s.NtLogonRoot);
  ini.WriteBool("NT-Logon", "Full", s.NtLogonFull);
}

}  // namespace

bool LoadSettingsFile(SettingsStore& store, const std::string& path, std::string* err) {
  std::optional<IniFile> ini = IniFile::Load(path, err);
  if (!ini) return false;
  // The file is saved before anything reaches the store, so a failed first write leaves the store
  // as it was.
  if (!ini->HasKey("Server", "CGI-TimeOut")) {
    ini->WriteInteger("Server", "CGI-TimeOut", kDefaultCgiTimeOut);
    if (!ini->Save(path, true, err)) return false;
  }
  SettingsSnapshot data;
  data.Server = ReadServerSettings(*ini);
  // Each section is offered to ReadRecord in the order SectionNames gives; sections that are no
  // records are ignored there.
  for (const std::string& section : ini->SectionNames()) ReadRecord(*ini, section, data);
  // The whole snapshot replaces the store in one exclusive edit, so readers see all of the old
  // settings or all of the new.
  store.Edit([&data](SettingsSnapshot& current) { current = std::move(data); });
  return true;
}

bool SaveSettingsFile(const SettingsStore& store, const std::string& path,
                      std::string_view programVersion, std::string* err) {
  // The file is read again and changed, not rebuilt, so its other sections and keys are written
  // back unchanged.
  std::optional<IniFile> ini = IniFile::Load(path, err);
  if (!ini) return false;
  // One snapshot feeds both writes, so records and settings come from the same moment even if the
  // store is edited meanwhile.
  const SettingsSnapshot data = store.Snapshot();
  WriteRecords(*ini, data);
  WriteServerSettings(*ini, data.Server, programVersion);
  return ini->Save(path, true, err);
}

}  // namespace quelvane
