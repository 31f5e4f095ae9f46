/*
 * Reads the command-line options into RunOptions, then blocks SIGINT and SIGTERM and ignores
 * SIGPIPE before handing the options and the blocked set to RunHeadless. ParseArguments either
 * fills the options or stops the program with an exit code: 0 after help or version, and 2 after
 * an unknown option or a missing or bad value.
 */
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/ServerCore.h"

namespace {

const char kUsage[] =
    "Usage: quelvane [options]\n"
    "Shares folders of this machine over HTTP with web browsers.\n"
    "\n"
    "  --headless          run without a window (the server is switched on whatever the\n"
    "                      settings say; SIGINT or SIGTERM stop it and save settings and log)\n"
    "  --config-dir DIR    keep the settings, log and language files in DIR instead of\n"
    "                      beside the program\n"
    "  --share FOLDER      for this run only, let anonymous visitors read FOLDER\n"
    "                      (nothing of it is written to the settings file)\n"
    "  --port N            for this run only, listen on port N (0: any free port)\n"
    "  --bind ADDRESS      listen on ADDRESS only (default: every address)\n"
    "  --help              show this text\n"
    "  --version           show the version\n";

// strtol skips leading blanks and stops at the first non-digit, so "80" and " 80" pass while "80x"
// and "0x50" fail the end check. The empty check is needed because an empty text leaves end on its
// terminator.
bool ParsePort(const std::string& text, std::optional<int>* port) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < 0 || value > 65535) return false;
  *port = static_cast<int>(value);
  return true;
}

// Reads the command line. Returns false when the program is to end at once with *exitCode
// (after --help, --version, or a word it does not know).
bool ParseArguments(int argc, char** argv, quelvane::RunOptions* options, int* exitCode) {
  *exitCode = 2;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    // Consumes the next word as this option's value by advancing i, so the loop does not read it
    // again as an option.
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "quelvane: %s needs a value\n", word.c_str());
        return false;
      }
      *out = argv[++i];
      return true;
    };
    std::string text;
    if (word == "--help" || word == "-h") {
      std::fputs(kUsage, stdout);
      *exitCode = 0;
      return false;
    } else if (word == "--version") {
      std::printf("Quelvane %s\n", QUELVANE_VERSION_TEXT);
      *exitCode = 0;
      return false;
    } else if (word == "--headless") {
      options->Headless = true;
    } else if (word == "--config-dir") {
      if (!value(&options->ConfigDir)) return false;
    } else if (word == "--share") {
      if (!value(&options->ShareFolder)) return false;
    } else if (word == "--bind") {
      if (!value(&options->BindAddress)) return false;
    } else if (word == "--port") {
      if (!value(&text)) return false;
      if (!ParsePort(text, &options->Port)) {
        std::fprintf(stderr, "quelvane: --port needs a number from 0 to 65535\n");
        return false;
      }
    } else if (word.rfind("-", 0) == 0) {
      std::fprintf(stderr, "quelvane: unknown option %s (see --help)\n", word.c_str());
      return false;
    }
    // Other words are ignored, as they always were.
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  quelvane::RunOptions options;
  int exitCode = 0;
  if (!ParseArguments(argc, argv, &options, &exitCode)) return exitCode;

  // Signals are taken by one waiting thread, so every other thread runs without them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // The mask is set in the main thread before any other thread is started, since new threads
  // inherit it. With SIGPIPE ignored, a write to a closed connection returns an error instead of
  // ending the process.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  return quelvane::RunHeadless(options, stopSignals);
}
