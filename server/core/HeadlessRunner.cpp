/*
 * Runs the server without a window. It loads the language, the settings, the upload program and
 * the log, starts listening, waits for a stop signal, then shuts down and saves. A share folder
 * given on the command line turns on anonymous access for this run only: the stored values are
 * copied first and put back before the settings are saved, so the settings file keeps what it
 * held. Any step that fails prints one line to stderr and ends the run with exit code 1.
 */
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "core/ServerCore.h"
#include "core/UploadProgram.h"

namespace quelvane {

namespace {

// readlink does not end its result with a zero byte, so the string is built from the length it
// returns. When readlink fails or returns nothing, the fallback name is returned instead.
std::string OwnProgramPath(const char* fallback) {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return fallback;
  return std::string(path, static_cast<std::size_t>(length));
}

// A folder given on the command line as an absolute path without a final "/".
std::string AbsoluteFolder(const std::string& folder) {
  char resolved[PATH_MAX];
  // realpath resolves symbolic links and "..", and fails for a missing path; the caller reports
  // that failure as no such folder.
  if (!realpath(folder.c_str(), resolved)) return {};
  return resolved;
}

void Fail(const std::string& what, const std::string& err) {
  std::fprintf(stderr, "quelvane: %s: %s\n", what.c_str(), err.c_str());
}

}  // namespace

int RunHeadless(const RunOptions& options, const sigset_t& stopSignals) {
  // The program's path decides where ServerFiles puts cgi-bin; the settings, log and language
  // files lie beside the program unless ConfigDir is given.
  ServerCore core(ServerFiles::For(OwnProgramPath("quelvane"), options.ConfigDir));
  std::string err;

  core.ApplyLanguage();
  core.ShuttingDown() = false;
  if (!core.LoadSettings(&err)) {
    Fail("cannot load the settings", err);
    return 1;
  }
  // The version read from the settings decides whether an existing upload program is replaced, so
  // this step must come after LoadSettings.
  if (!PrepareUploadProgram(core.Files(), core.Settings().Server().Version, &err)) {
    Fail("cannot prepare the upload program", err);
    return 1;
  }
  // What this run's options change is taken back before the settings are saved.
  ServerSettings stored = core.Settings().Server();
  if (!options.ShareFolder.empty()) {
    std::string folder = AbsoluteFolder(options.ShareFolder);
    if (folder.empty()) {
      Fail("cannot share " + options.ShareFolder, "no such folder");
      return 1;
    }
    core.Settings().Edit([&](SettingsSnapshot& s) {
      s.Server.AnonymousActive = true;
      s.Server.AnonymousRoot = folder;
    });
  }
  if (!core.LoadLog(&err)) {
    Fail("cannot load the log", err);
    return 1;
  }

  // A port of 0 from the command line asks for any free port, and ListeningPort later reports the
  // port that was bound.
  int port = options.Port.value_or(stored.Port);
  if (!core.SwitchOn(options.BindAddress, port, &err)) {
    Fail("cannot start the server", err);
    return 1;
  }
  // When the server listens on all addresses, the printed link uses the loopback address so that a
  // browser on this machine can open it.
  std::printf("Quelvane %s serves http://%s:%u/\n", QUELVANE_VERSION_TEXT,
              options.BindAddress == "0.0.0.0" ? "127.0.0.1" : options.BindAddress.c_str(),
              static_cast<unsigned>(core.ListeningPort()));
  std::fflush(stdout);

  int signal = 0;
  // sigwait expects the caller to have blocked these signals already.
  sigwait(&stopSignals, &signal);

  // The flag goes up first so that folder listings still being built end early.
  core.ShuttingDown() = true;
  // SwitchOff comes before the save steps, because the header requires the server to be off when
  // they run.
  core.SwitchOff();
  // Only the two anonymous fields are restored; any other settings edited while the server ran are
  // saved as they stand.
  core.Settings().Edit([&](SettingsSnapshot& s) {
    s.Server.AnonymousActive = stored.AnonymousActive;
    s.Server.AnonymousRoot = stored.AnonymousRoot;
  });
  if (!core.SaveSettings(&err)) {
    Fail("cannot save the settings", err);
    return 1;
  }
  if (!core.SaveLog(&err)) {
    Fail("cannot save the log", err);
    return 1;
  }
  return 0;
}

}  // namespace quelvane
