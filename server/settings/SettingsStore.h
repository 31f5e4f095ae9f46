#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace quelvane {

// Text of folder paths separated by ";"; empty or ";" alone means the whole machine.
using RootList = std::string;

struct ServerSettings {
  int Port = 80;
  bool Online = false;
  int MaxLog = 3000;
  int CgiTimeOut = 30000;  // milliseconds
  std::string Version;
  int TabIndex = 0;
  bool BuddyCheckActive = true;
  int BuddyCheckInterval = 120;  // seconds
  bool AnonymousActive = false;
  RootList AnonymousRoot;
  bool NtLogonActive = false;
  RootList NtLogonRoot;
  bool NtLogonFull = false;
  std::string PamService = "login";  // the PAM service that checks local accounts
  std::string ScrambleKey;           // 13 bytes; set to the built-in default by the loader
  std::string TokenMarker;           // 9 bytes; set to the built-in default by the loader
  std::string ServerAdmin = "webmaster@localhost";  // SERVER_ADMIN of CGI programs
};

struct UserEntry {
  std::string Name;
  std::string Password;  // in the clear in memory, scrambled in the file
  bool Full = false;
  RootList Root;
};

struct HostEntry {
  std::string Title;
  std::string Hostname;
  bool Full = false;
  RootList Root;
};

enum class BuddyCheckState { NotChecked, Online, Offline };

struct BuddyEntry {
  std::string Title;
  std::string Host;
  std::string Port = "80";
  std::string LastIP = "0.0.0.0";
  bool Full = false;
  RootList Root;
  bool NoLogin = false;
  BuddyCheckState CheckState = BuddyCheckState::NotChecked;
};

enum class CgiKind { Cgi, Isapi };

struct CgiMapping {
  std::string Extension;  // without the leading dot
  std::string Application;
  CgiKind Kind = CgiKind::Isapi;
};

// A consistent copy of the whole store.
struct SettingsSnapshot {
  ServerSettings Server;
  std::vector<UserEntry> Users;
  std::vector<HostEntry> Hosts;
  std::vector<BuddyEntry> Buddies;
  std::vector<CgiMapping> CgiMappings;
};

// The one in-memory store of settings and records, behind one readers-writer lock. Request
// threads take a snapshot; the window's thread edits under the exclusive lock.
class SettingsStore {
 public:
  SettingsSnapshot Snapshot() const {
    std::shared_lock lock(mutex_);
    return data_;
  }
  ServerSettings Server() const {
    std::shared_lock lock(mutex_);
    return data_.Server;
  }
  void Edit(const std::function<void(SettingsSnapshot&)>& change) {
    std::unique_lock lock(mutex_);
    change(data_);
  }

 private:
  mutable std::shared_mutex mutex_;
  SettingsSnapshot data_;
};

}  // namespace quelvane
