#pragma once

#include <atomic>
#include <csignal>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lang/LanguageTexts.h"
#include "settings/RequestLog.h"
#include "settings/SettingsStore.h"
#include "web/ClientIdentity.h"
#include "web/FileSystem.h"
#include "web/HostResolver.h"
#include "web/HttpServer.h"
#include "web/HttpTypes.h"
#include "web/IsapiHost.h"
#include "web/MachineInfo.h"
#include "web/Pictures.h"
#include "web/SystemColors.h"

namespace quelvane {

// Where the program and the files named after it lie.
struct ServerFiles {
  std::string Program;        // the running program
  std::string ProgramFolder;  // ends with "/"
  std::string Settings;       // ".ini"
  std::string Log;            // ".log"
  std::string Language;       // ".qvl_lng"
  std::string CgiFolder;      // "cgi-bin/" beside the program, ends with "/"
  std::string UploadProgram;  // CgiFolder + "upload.exe"

  // The files of `programPath`; with `configDir`, the settings, log and language files lie there
  // instead of beside the program.
  static ServerFiles For(const std::string& programPath, const std::string& configDir);
};

// What the command line asks of one run.
struct RunOptions {
  bool Headless = false;
  std::string ConfigDir;
  std::string ShareFolder;  // anonymous read access to this folder, for this run only
  std::string BindAddress = "0.0.0.0";
  std::optional<int> Port;  // else the port of the settings; 0: any free port
};

// The server without its window: the stores, the HTTP server and the request handler.
class ServerCore {
 public:
  explicit ServerCore(ServerFiles files);
  ~ServerCore();

  const ServerFiles& Files() const { return files_; }
  SettingsStore& Settings() { return settings_; }
  RequestLog& Log() { return log_; }
  LanguageStore& Language() { return language_; }
  PaletteStore& Palette() { return palette_; }
  std::atomic<bool>& ShuttingDown() { return shuttingDown_; }

  // Start-up steps that need no window, in their order.
  void ApplyLanguage();
  bool LoadSettings(std::string* err);
  bool LoadLog(std::string* err);
  // Binds and starts listening; false with a message when the port cannot be had.
  bool SwitchOn(const std::string& address, int port, std::string* err);
  void SwitchOff();
  std::uint16_t ListeningPort() const;
  // Shutdown steps: the server must be off.
  bool SaveSettings(std::string* err);
  bool SaveLog(std::string* err);

  // Answers one request; called on the connection's own thread.
  void IdHTTPServer1CommandGet(HttpRequest& request, HttpResponse& response, RawSink& sink);

 private:
  // Everything one request knows besides the request itself.
  struct RequestState {
    SettingsSnapshot Settings;
    std::shared_ptr<const LanguageTexts> Texts;
    std::optional<ClientIdentity> Identity;
    std::string Message;
    bool Refused = false;
    bool PictureAnswer = false;
    bool ListingStopped = false;
    std::string PageTitle;
  };

  bool AnswerReserved(HttpRequest& request, HttpResponse& response, RawSink& sink,
                      RequestState& state);
  void AnswerFolderOrFile(HttpRequest& request, HttpResponse& response, RawSink& sink,
                          RequestState& state);
  void AnswerMessage(const HttpRequest& request, HttpResponse& response, RequestState& state,
                     const std::string& key, bool refused);
  void AnswerToken(const HttpRequest& request, HttpResponse& response, RequestState& state);
  void AnswerServerProgram(HttpRequest& request, HttpResponse& response, RawSink& sink,
                           RequestState& state);
  void RunMappedScript(HttpRequest& request, HttpResponse& response, RawSink& sink,
                       RequestState& state, const CgiMapping& mapping, const std::string& script);
  void WriteLogRow(const HttpRequest& request, const RequestState& state);

  ServerFiles files_;
  SettingsStore settings_;
  RequestLog log_;
  LanguageStore language_;
  std::unique_ptr<LanguageFile> languageFile_;  // one per run: it checks the header once
  PaletteStore palette_;
  Watermark watermark_;
  MachineInfo machine_;
  std::atomic<bool> shuttingDown_{false};
  FileSystem& fs_;
  HostResolver& resolver_;
  mutable std::mutex serverMutex_;
  std::unique_ptr<HttpServer> server_;
  IsapiHost isapi_;
};

// Runs the server without a window until SIGINT or SIGTERM; returns the exit code.
int RunHeadless(const RunOptions& options, const sigset_t& stopSignals);

}  // namespace quelvane
