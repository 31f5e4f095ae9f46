#pragma once

// The real server program run from a folder of the test's own (a hard link of the built program,
// or a copy), so that its "cgi-bin" folder beside it belongs to that test alone.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "settings/IniFile.h"
#include "settings/SettingsFile.h"
#include "support/ServerProcess.h"
#include "support/TestSupport.h"
#include "web/HttpTestClient.h"

namespace quelvane::test {

class CgiTestServer {
 public:
  // Places the program in `folder` + "/bin" with its settings in `folder` + "/config".
  explicit CgiTestServer(const std::string& folder) : folder_(folder) {
    namespace fs = std::filesystem;
    fs::create_directories(Bin());
    fs::create_directories(Config());
    std::error_code ec;
    fs::create_hard_link(QUELVANE_BINARY, Program(), ec);
    if (ec) fs::copy_file(QUELVANE_BINARY, Program());
  }
  ~CgiTestServer() { Stop(); }

  std::string Bin() const { return folder_ + "/bin"; }
  std::string Config() const { return folder_ + "/config"; }
  std::string Program() const { return Bin() + "/quelvane"; }
  std::string CgiFolder() const { return Bin() + "/cgi-bin"; }
  std::string SettingsFile() const { return Config() + "/quelvane.ini"; }

  // Changes the settings file as the program itself would write it.
  void EditSettings(const std::function<void(SettingsSnapshot&)>& change,
                    const std::string& version = "1.5.1.0") {
    SettingsStore store;
    std::string err;
    if (!LoadSettingsFile(store, SettingsFile(), &err)) throw std::runtime_error(err);
    store.Edit(change);
    if (!SaveSettingsFile(store, SettingsFile(), version, &err)) throw std::runtime_error(err);
  }

  // The CGI time-out in milliseconds, which the settings file keeps as it was written.
  void SetCgiTimeOut(int ms) {
    std::string err;
    std::optional<IniFile> ini = IniFile::Load(SettingsFile(), &err);
    if (!ini) throw std::runtime_error(err);
    ini->WriteInteger("Server", "CGI-TimeOut", ms);
    if (!ini->Save(SettingsFile(), true, &err)) throw std::runtime_error(err);
  }

  // Starts the program headless on 127.0.0.1 and returns its port.
  std::uint16_t Start() {
    process_ =
        std::make_unique<ServerProcess>(Config(), std::vector<std::string>{},
                                        std::vector<std::string>{"LC_ALL=en_US.UTF-8"}, Program());
    return process_->port();
  }

  // SIGTERM, then waits; returns the exit code.
  int Stop() {
    if (!process_) return 0;
    int code = process_->Stop();
    process_.reset();
    return code;
  }

  std::uint16_t port() const { return process_ ? process_->port() : 0; }

 private:
  std::string folder_;
  std::unique_ptr<ServerProcess> process_;
};

// Sends a request head and then `bodySize` body bytes made by `fill`, while another thread reads
// the answer, as a browser does; returns the whole answer.
inline std::string ExchangeStreaming(
    std::uint16_t port, const std::string& head, std::uint64_t bodySize,
    const std::function<void(char*, std::size_t, std::uint64_t)>& fill) {
  RawClient client(port);
  std::string answer;
  std::thread reader([&] { answer = client.ReadAll(); });
  client.Send(head);
  std::vector<char> block(256 * 1024);
  for (std::uint64_t sent = 0; sent < bodySize;) {
    std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), bodySize - sent));
    fill(block.data(), n, sent);
    if (!client.Send(std::string_view(block.data(), n))) break;
    sent += n;
  }
  reader.join();
  return answer;
}

}  // namespace quelvane::test
