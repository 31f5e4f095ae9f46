/*
 * Builds the environment for two kinds of CGI programs and hands it to RunCgi or the ISAPI host.
 * The first kind is the server's own programs in the cgi-bin folder, reached through a /cgi-bin/
 * URL. The second is scripts whose file type maps to an interpreter or an ISAPI application.
 * ScriptBase fills the parts both kinds share, and each caller then sets the program, the paths
 * and the working folder. For the upload program run by a visitor without whole-machine access, an
 * UploadPathWatch checks each folder the upload form names against that visitor's roots.
 */
#include <filesystem>
#include <memory>
#include <optional>

#include "core/ServerCore.h"
#include "lang/LanguageTexts.h"
#include "web/CgiRunner.h"
#include "web/Paths.h"
#include "web/UploadScan.h"

namespace quelvane {

namespace {

// Used when the settings give zero or a negative time-out; TimeOutOf reads the value as
// milliseconds.
constexpr int kDefaultCgiTimeOut = 30000;

std::chrono::milliseconds TimeOutOf(const ServerSettings& settings) {
  return std::chrono::milliseconds(settings.CgiTimeOut > 0 ? settings.CgiTimeOut
                                                           : kDefaultCgiTimeOut);
}

// Drops one trailing slash but keeps a lone "/", so the root folder stays "/" instead of becoming
// empty; "/srv/cgi-bin/" becomes "/srv/cgi-bin".
std::string WithoutFinalSlash(std::string folder) {
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// The parts of a program's environment that do not depend on which program runs.
CgiScript ScriptBase(const HttpRequest& request, const ServerSettings& settings) {
  // The user name is passed on only when the request carried credentials.
  CgiScript script;
  script.ServerAdmin = settings.ServerAdmin;
  if (request.CredentialsPresent) script.RemoteUser = request.UserName;
  return script;
}

}  // namespace

void ServerCore::AnswerServerProgram(HttpRequest& request, HttpResponse& response, RawSink& sink,
                                     RequestState& state) {
  const ClientIdentity& identity = *state.Identity;
  // Visitors who may not change files get the refusal page, and the state is marked as refused for
  // the log.
  if (!identity.MayChange()) {
    AnswerMessage(request, response, state, "NotAllowed", true);
    return;
  }
  // Only the last name of the request path is kept, so "/cgi-bin/a/b/upload.exe" runs upload.exe
  // from the server's cgi-bin folder; no subfolder of the URL reaches the program path.
  std::string name = std::filesystem::path(LocalRequestPath(request.Path)).filename().string();
  CgiScript script = ScriptBase(request, state.Settings.Server);
  script.Program = files_.CgiFolder + name;
  script.DocumentPath = request.Path;
  script.DocumentRoot = WithoutFinalSlash(files_.CgiFolder);
  script.PathTranslated = script.Program;
  script.ScriptFilename = script.Program;
  script.WorkingFolder = files_.CgiFolder;
  // The upload program never replaces the server program or its settings file.
  script.ExtraEnvironment = {"QUELVANE_PROGRAM=" + files_.Program,
                             "QUELVANE_SETTINGS=" + files_.Settings};

  // Every folder the upload form names must lie inside the visitor's roots.
  std::optional<UploadPathWatch> watch;
  // The test is plain string equality with the path that ServerFiles built, so only that exact
  // upload program gets the watch; visitors with whole-machine access upload without one.
  if (script.Program == files_.UploadProgram && !identity.WholeMachine()) {
    watch.emplace(request.ContentType, [this, &identity](const std::string& folder) {
      return IsInRootsResolved(folder, identity.Roots, fs_);
    });
  }
  // RunCgi gets a null pointer when there is no watch; when it reports Refused, the refusal page
  // is written into the response.
  CgiRun run = RunCgi(request, response, sink, script, TimeOutOf(state.Settings.Server),
                      watch ? &*watch : nullptr);
  if (run.Outcome == CgiOutcome::Refused)
    AnswerMessage(request, response, state, "NotAllowed", true);
}

void ServerCore::RunMappedScript(HttpRequest& request, HttpResponse& response, RawSink& sink,
                                 RequestState& state, const CgiMapping& mapping,
                                 const std::string& scriptPath) {
  // The script's own folder is both the document root and the working folder, and the document
  // path is "/" followed by the script's file name.
  std::filesystem::path path(scriptPath);
  CgiScript script = ScriptBase(request, state.Settings.Server);
  script.DocumentPath = "/" + path.filename().string();
  script.DocumentRoot = WithoutFinalSlash(path.parent_path().string());
  script.PathTranslated = scriptPath;
  script.WorkingFolder = path.parent_path().string();
  // For an ISAPI mapping the application runs through isapi_ instead of as a child program, and
  // ScriptFilename names the application rather than the script.
  if (mapping.Kind == CgiKind::Isapi) {
    script.ScriptFilename = mapping.Application;
    isapi_.Run(mapping.Application, request, response, sink, script);
    return;
  }
  // Interpreters (php-cgi, python3, perl, sh) take the script as their argument, and php-cgi
  // runs the file that SCRIPT_FILENAME names.
  script.Program = mapping.Application;
  script.ScriptArgument = scriptPath;
  script.ScriptFilename = scriptPath;
  RunCgi(request, response, sink, script, TimeOutOf(state.Settings.Server));
}

}  // namespace quelvane
