/*
 * Holds the server's start and stop steps and its request handler. IdHTTPServer1CommandGet runs on
 * each connection's thread: it copies the settings and texts into a RequestState and identifies
 * the visitor. It then tries the reserved "~...~" URLs and server programs in AnswerReserved, and
 * otherwise the folder or file in AnswerFolderOrFile, with AnswerMessage and AnswerToken building
 * the small answers on the way. Each step records its message, refusal and page title in the
 * state, and WriteLogRow turns them into one log row at the end. SwitchOn and SwitchOff share the
 * single HttpServer under serverMutex_.
 */
#include "core/ServerCore.h"

#include <filesystem>
#include <stdexcept>

#include "lang/LanguageTexts.h"
#include "settings/SettingsFile.h"
#include "web/DialogPages.h"
#include "web/FileActions.h"
#include "web/FolderPage.h"
#include "web/Identify.h"
#include "web/LocalAccounts.h"
#include "web/LogStep.h"
#include "web/MessagePage.h"
#include "web/Paths.h"
#include "web/RequestOrigin.h"
#include "web/ServerToken.h"
#include "web/SystemIcons.h"

namespace quelvane {

namespace {

const char kVersionText[] = QUELVANE_VERSION_TEXT;

// Unlike StartsWithNoCase, this comparison is case-exact; substr stops at the end of the text, so
// a text shorter than the prefix simply compares unequal.
bool HasPrefix(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool HasSuffix(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Keeps the folder: "/opt/q/quelvane.bin" gives "/opt/q/quelvane", while a name without a dot
// comes back unchanged.
std::string WithoutExtension(const std::string& path) {
  std::filesystem::path p(path);
  return (p.parent_path() / p.stem()).string();
}

// The six texts must follow the order of the fields of FileActionTexts, since they fill them by
// position.
FileActionTexts ActionTextsOf(const LanguageTexts& texts) {
  return {texts.Get("FileLockedForThisAction"), texts.Get("FolderNotRenamed"),
          texts.Get("FileNotRenamed"),          texts.Get("FileNotFound"),
          texts.Get("FolderNotDeleted"),        texts.Get("FileNotDeleted")};
}

}  // namespace

// Example: "/opt/q/quelvane" with configDir "/etc/q" gives "/etc/q/quelvane.ini" and the matching
// log and language files, while CgiFolder stays "/opt/q/cgi-bin/" beside the program; a missing
// final slash on configDir is added.
ServerFiles ServerFiles::For(const std::string& programPath, const std::string& configDir) {
  ServerFiles files;
  files.Program = programPath;
  std::filesystem::path program(programPath);
  files.ProgramFolder = program.parent_path().string() + "/";
  std::string base = WithoutExtension(programPath);
  if (!configDir.empty()) {
    std::string dir = configDir;
    if (dir.back() != '/') dir += '/';
    base = dir + program.stem().string();
  }
  files.Settings = base + ".ini";
  files.Log = base + ".log";
  files.Language = base + ".qvl_lng";
  files.CgiFolder = files.ProgramFolder + "cgi-bin/";
  files.UploadProgram = files.CgiFolder + "upload.exe";
  return files;
}

// The file system and the host resolver are held by reference, so every request goes through the
// same two objects.
ServerCore::ServerCore(ServerFiles files)
    : files_(std::move(files)),
      machine_(ReadMachineInfo()),
      fs_(RealFileSystem()),
      resolver_(SystemHostResolver()) {}

// SwitchOff does nothing when the server is already off, so calling it here after an earlier
// SwitchOff is harmless.
ServerCore::~ServerCore() {
  SwitchOff();
}

void ServerCore::ApplyLanguage() {
  // The LanguageFile is created once and kept, so its header check happens only on the first call;
  // later calls read the file again and swap in the new texts.
  if (!languageFile_) {
    languageFile_ = std::make_unique<LanguageFile>(
        files_.Language, std::filesystem::path(files_.Program).filename().string(),
        CountryCodeFromLocale());
  }
  language_.Replace(languageFile_->ApplyLanguage());
}

bool ServerCore::LoadSettings(std::string* err) {
  return LoadSettingsFile(settings_, files_.Settings, err);
}

bool ServerCore::LoadLog(std::string* err) {
  return log_.LoadLogFile(files_.Log, err);
}

bool ServerCore::SaveSettings(std::string* err) {
  return SaveSettingsFile(settings_, files_.Settings, kVersionText, err);
}

bool ServerCore::SaveLog(std::string* err) {
  return log_.SaveLogFile(files_.Log, err);
}

bool ServerCore::SwitchOn(const std::string& address, int port, std::string* err) {
  // A second SwitchOn while the server runs returns true without binding again, even when it names
  // another address or port.
  std::lock_guard lock(serverMutex_);
  if (server_) return true;
  auto server = std::make_unique<HttpServer>(
      [this](HttpRequest& request, HttpResponse& response, RawSink& sink) {
        IdHTTPServer1CommandGet(request, response, sink);
      });
  // server_ is set only after a successful start, so a failed start leaves the core off, with err
  // holding the reason.
  if (!server->Start(address, static_cast<std::uint16_t>(port), err)) return false;
  server_ = std::move(server);
  return true;
}

void ServerCore::SwitchOff() {
  // The server is taken out under the lock but stopped outside it, so a ListeningPort or SwitchOn
  // call made meanwhile does not wait for Stop, and a second SwitchOff finds nothing to stop.
  std::unique_ptr<HttpServer> server;
  {
    std::lock_guard lock(serverMutex_);
    server = std::move(server_);
  }
  if (server) server->Stop();
}

std::uint16_t ServerCore::ListeningPort() const {
  std::lock_guard lock(serverMutex_);
  return server_ ? server_->Port() : 0;
}

void ServerCore::IdHTTPServer1CommandGet(HttpRequest& request, HttpResponse& response,
                                         RawSink& sink) {
  // The settings and texts are taken once per request, so settings edited while the request runs
  // do not change it partway through.
  RequestState state;
  state.Settings = settings_.Snapshot();
  state.Texts = language_.Current();
  const LanguageTexts& texts = *state.Texts;
  PamLocalAccounts accounts(state.Settings.Server.PamService);
  state.Identity =
      Identify(state.Settings, request.RemoteAddress, request.CredentialsPresent, request.UserName,
               request.Password, accounts, resolver_, texts.Get("For"));
  // A foreign page must not make the visitor's browser change files with its stored credentials.
  if (state.Identity && ComesFromAnotherSite(request.Host, request.Header("Sec-Fetch-Site"),
                                             request.Header("Origin"), request.Referer))
    state.Identity->Full = false;

  // Without an identity the visitor is not let in: only the token page is served, and any other
  // path gets the realm, which asks for credentials.
  if (!state.Identity) {
    if (HasPrefix(request.Path, "/~sysinfo~"))
      AnswerToken(request, response, state);
    else
      response.Realm = machine_.HostName;
  } else if (!AnswerReserved(request, response, sink, state)) {
    AnswerFolderOrFile(request, response, sink, state);
  }

  // Picture answers, listings cut short by the shutdown flag, and requests whose connection has
  // closed leave no log row.
  if (state.PictureAnswer || state.ListingStopped || !sink.Connected()) return;
  WriteLogRow(request, state);
}

// The reserved URLs, tested in their fixed order; false when none of them applies.
bool ServerCore::AnswerReserved(HttpRequest& request, HttpResponse& response, RawSink& sink,
                                RequestState& state) {
  const std::string& path = request.Path;
  const ClientIdentity& identity = *state.Identity;
  const LanguageTexts& texts = *state.Texts;
  // The palette is read once, so every page built for this request uses the same colours.
  const SystemPalette palette = palette_.Current();

  auto answerPicture = [&](const Picture& picture) {
    response.ContentType = picture.ContentType;
    response.Content = picture.Bytes;
    state.PictureAnswer = true;
    return true;
  };
  // "/~sysimage~" is 11 characters long, so "/~sysimage~x" passes "x"; 16 and 12 below are the
  // lengths of the other two prefixes in the same way.
  if (HasPrefix(path, "/~sysimage~"))
    return answerPicture(
        SystemIconPicture(std::string_view(path).substr(11), false, palette.Window));
  if (HasPrefix(path, "/~sysimagelarge~"))
    return answerPicture(
        SystemIconPicture(std::string_view(path).substr(16), true, palette.Window));
  if (HasPrefix(path, "/~sysimagelist~")) {
    response.ContentType = "text/html";
    response.Content = SystemIconListPage(texts, palette, kVersionText);
    return true;
  }
  if (HasPrefix(path, "/~makeimage~")) {
    std::string err;
    auto picture = MakeImage(std::string_view(path).substr(12), identity.Kind, watermark_, &err);
    // An image that cannot be made is reported by throwing MakeImage's message, not by sending a
    // page.
    if (!picture) throw std::runtime_error(err);
    return answerPicture(*picture);
  }
  std::string local = LocalRequestPath(path);
  // A server program must end in ".exe", be asked for under /cgi-bin/, and exist by file name in
  // the server's cgi-bin folder; AnswerServerProgram then checks whether the visitor may change
  // files.
  if (HasSuffix(local, ".exe") && HasPrefix(path, "/cgi-bin/") &&
      fs_.FileExists(files_.CgiFolder + std::filesystem::path(local).filename().string())) {
    AnswerServerProgram(request, response, sink, state);
    return true;
  }
  // A real file that the visitor may reach takes precedence over the built-in site icon, so a
  // favicon inside a shared folder is served from that folder.
  bool reachableFile = fs_.FileExists(path) &&
                       (identity.WholeMachine() || IsInRootsResolved(path, identity.Roots, fs_));
  if (!reachableFile && IsFaviconPath(path)) {
    Picture icon = SiteIcon();
    response.ContentType = icon.ContentType;
    response.Content = icon.Bytes;
    return true;
  }
  // The dialog, about, logout and login answers are tested before the roots check below, so they
  // answer on any path.
  if (HasPrefix(path, "/~insert~")) {
    std::string folder = InsertDialogFolder(path, request.Param("path"));
    response.ContentType = "text/html";
    response.Content = InsertDialogPage(folder, SystemIconIndex(folder, true), texts, palette,
                                        machine_.HostName, kVersionText);
    return true;
  }
  if (HasPrefix(path, "/~about~")) {
    std::string windowTitle = texts.Get("Caption") + " (" + machine_.HostName + ")";
    response.ContentType = "text/html";
    response.Content =
        quelvane::AboutPage(ProgramTitle(windowTitle), SystemIconIndex(files_.Program, false),
                            texts, palette, kVersionText);
    return true;
  }
  if (HasPrefix(path, "/~logout~")) {
    LogoutAnswer answer = Logout(request.CredentialsPresent, request.Referer);
    response.Realm = answer.Realm;
    response.Location = answer.Location;
    if (answer.Location.empty()) {
      // Without a referer the redirection still goes out, to an empty target.
      if (answer.Realm.empty()) response.Status = 302;
      response.Headers.emplace_back("Location", "");
    }
    return true;
  }
  if (HasPrefix(path, "/~login~")) {
    PamLocalAccounts accounts(state.Settings.Server.PamService);
    // On success the browser is sent to the root of the Host it used; otherwise the realm is set,
    // as for a visitor without an identity.
    if (LoginSucceeds(state.Settings, request.UserName, request.Password, accounts))
      response.Location = "http://" + request.Host + "/";
    else
      response.Realm = machine_.HostName;
    return true;
  }
  // "/" always passes, and whole-machine visitors skip the roots check; any other path outside the
  // roots is refused, except that a "/~sysinfo~" path gets the token page.
  if (path != "/" && !identity.WholeMachine() && !IsInRootsResolved(path, identity.Roots, fs_)) {
    if (HasPrefix(path, "/~sysinfo~"))
      AnswerToken(request, response, state);
    else
      AnswerMessage(request, response, state, "NotAllowed", true);
    return true;
  }
  return false;
}

void ServerCore::AnswerMessage(const HttpRequest& request, HttpResponse& response,
                               RequestState& state, const std::string& key, bool refused) {
  const LanguageTexts& texts = *state.Texts;
  // Refused can only be switched on here, so a later message that is not a refusal keeps an
  // earlier refusal in place.
  state.Message = texts.Get(key);
  state.Refused = state.Refused || refused;
  response.ContentType = "text/html";
  response.Content = BuildMessagePage(state.Message, LocalRequestPath(request.Path), texts,
                                      palette_.Current(), kVersionText);
}

// Rename or delete, then the settled folder: its page, the download of a file, or not found.
void ServerCore::AnswerFolderOrFile(HttpRequest& request, HttpResponse& response, RawSink& sink,
                                    RequestState& state) {
  const ClientIdentity& identity = *state.Identity;
  const LanguageTexts& texts = *state.Texts;
  const GuardedPaths guarded{files_.Program, files_.Settings};
  const std::string& path = request.Path;

  // Hidden entries are never listed, so nothing below one is served or changed either.
  if (HasHiddenSegment(path)) {
    AnswerMessage(request, response, state, "NotFound", false);
    return;
  }
  bool renameDone = false;
  // Rename takes precedence when both rename and delete are asked. Visitors who may not change
  // files get neither, and the folder is still shown.
  if (identity.MayChange() && request.Param("rename") == "True") {
    RenameResult result = RenameSubmission(request.Params, path, guarded, ActionTextsOf(texts));
    state.Message = result.Message;
    renameDone = result.RenameDone;
  } else if (identity.MayChange() && request.Param("action") == "delete") {
    state.Message = DeleteEntry(path, guarded, ActionTextsOf(texts));
  }

  // Only a "newfolder" action that SettleParameter keeps for this identity creates a folder; when
  // CreateNewFolder gives nothing, no new folder path reaches SettleFolder.
  FolderRequest folderRequest{path, request.Param("action"), request.Param("mode"), {}, renameDone};
  if (SettleParameter(folderRequest.Action, identity) == "newfolder") {
    if (auto created = CreateNewFolder(path, texts.Get("NewFolder")))
      folderRequest.NewFolderPath = *created;
  }
  SettledFolder settled = SettleFolder(folderRequest, identity, fs_, texts);

  // A file is served only when it exists and lies in the visitor's roots, or when the visitor has
  // the whole machine; otherwise the request gets the token page or not found.
  if (settled.IsFile) {
    bool reachable =
        fs_.FileExists(settled.Folder) &&
        (identity.WholeMachine() || IsInRootsResolved(settled.Folder, identity.Roots, fs_));
    if (reachable) {
      // When DownloadFile returns a mapping, the file is run as a script through RunMappedScript
      // with that mapping.
      std::optional<CgiMapping> mapping = DownloadFile(
          settled.Folder, guarded, state.Settings.CgiMappings, texts.Get("ReadIni"), response);
      if (mapping) RunMappedScript(request, response, sink, state, *mapping, settled.Folder);
      return;
    }
    if (HasPrefix(path, "/~sysinfo~"))
      AnswerToken(request, response, state);
    else
      AnswerMessage(request, response, state, "NotFound", false);
    return;
  }

  auto iconOf = [](const std::string& entryPath, bool isFolder) {
    return SystemIconIndex(entryPath, isFolder);
  };
  FolderPageInputs inputs = FolderPageFor(settled, identity, fs_, iconOf);
  inputs.Message = state.Message;
  inputs.UserAgent = request.UserAgent;
  inputs.TopLevelIcon = TopLevelIconIndex();
  inputs.HostName = machine_.HostName;
  inputs.OsText = machine_.OsText;
  inputs.MemoryBytes = machine_.MemoryBytes;
  inputs.Palette = palette_.Current();
  inputs.VersionText = kVersionText;
  inputs.Texts = state.Texts.get();
  // The listing reads the shutdown flag while it is built, so a headless stop can end it early;
  // page.Stopped then keeps the request out of the log.
  inputs.ShuttingDown = &shuttingDown_;
  FolderPageResult page = BuildFolderPage(inputs);
  state.ListingStopped = page.Stopped;
  // The log names a request of the top level (an empty local path) by its page title.
  state.PageTitle = inputs.ComputerTitle + identity.TitleSuffix;
  response.ContentType = "text/html";
  // The length is taken before the page is moved into Content.
  response.ContentLength = page.Page.size();
  response.Content = std::move(page.Page);
}

void ServerCore::AnswerToken(const HttpRequest& request, HttpResponse& response,
                             RequestState& state) {
  const ServerSettings& server = state.Settings.Server;
  response.ContentType = "text/html";
  response.Content =
      BuildServerToken(request.RemoteAddress, server.TokenMarker, server.ScrambleKey);
}

void ServerCore::WriteLogRow(const HttpRequest& request, const RequestState& state) {
  const LanguageTexts& texts = *state.Texts;
  LogStepInput input;
  // Without an identity the row has no name, kind or access, but the address, path and outcome are
  // still logged.
  if (state.Identity) {
    input.IdentityName = state.Identity->Name;
    input.Kind = state.Identity->Kind;
    input.FullAccess = state.Identity->MayChange();
  }
  input.RemoteAddress = request.RemoteAddress;
  input.RequestPath = request.Path;
  input.LocalRequestPath = LocalRequestPath(request.Path);
  input.Params = request.Params;
  input.PageTitle = state.PageTitle;
  input.Message = state.Message;
  input.Refused = state.Refused;
  LogStepTexts logTexts{texts.Get("Login"), texts.Get("BuddyCheck"), texts.Get("SystemImageList"),
                        texts.Get("Info")};
  // MaxLog from the same settings snapshot bounds the log as the row is added.
  log_.AddLogEntry(BuildLogEntry(input, logTexts), state.Settings.Server.MaxLog);
}

}  // namespace quelvane
