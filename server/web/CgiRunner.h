#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "web/HttpTypes.h"

namespace quelvane {

// The answer texts of the CGI runner, sent as the whole body.
inline constexpr std::string_view kCgiTimeOutMsg =
    "<html><body><h1><center>Process is terminated.</body></html>\r\n";
inline constexpr std::string_view kCgiErrorMsg =
    "<html><body><h1><center>Internal Server Error</body></html>\r\n";

// What the program of one request sees of the request, besides the request itself.
struct CgiScript {
  std::string Program;         // the executable that is started
  std::string ScriptArgument;  // non-empty: given to the program as its one argument
  std::string DocumentPath;    // SCRIPT_NAME, PATH_INFO and REQUEST_URI
  std::string DocumentRoot;    // without a final "/"
  std::string PathTranslated;  // the full local path of the document
  std::string ScriptFilename;  // SCRIPT_FILENAME
  std::string WorkingFolder;   // the program runs there
  std::string ServerAdmin;     // SERVER_ADMIN
  std::string RemoteUser;      // REMOTE_USER when the client logged in with Basic credentials
  std::vector<std::string> ExtraEnvironment;  // further "NAME=value" entries
};

// Builds the program's whole environment ("NAME=value"): the CGI/1.1 meta-variables of the
// request, HTTP_ variables for its headers (never HTTP_PROXY, nor the credentials), and from the
// server's own environment only PATH and the locale and time-zone variables.
std::vector<std::string> CgiEnvironment(const HttpRequest& request, const CgiScript& script);

// The response head that a program's header block asks for.
struct CgiHead {
  int Status = 200;
  HeaderList Headers;  // in the program's order
};

// Reads a program's header block (its lines without the empty line that ends it): "Status" gives
// the status (its first three characters), "Location" without "Status" gives 302, every other
// header is passed on except those that frame the answer, which only the server sets. Without
// "Content-Type" and "Location" the content type is "text/html".
CgiHead ParseCgiHead(std::string_view block);

// Sees the request body on its way to the program. The runner holds back the last HoldBack()
// bytes of the body until the whole body has been offered, so that the program cannot act on a
// body that a later look would refuse.
class CgiBodyWatch {
 public:
  virtual ~CgiBodyWatch() = default;
  // False: the body is refused; the program is ended before it gets any more of it.
  virtual bool Take(const char* data, std::size_t size) = 0;
  // False: the body, seen whole, is refused.
  virtual bool Finish() = 0;
  virtual std::size_t HoldBack() const = 0;
};

enum class CgiOutcome {
  Answered,    // the program's answer went to the client
  TimedOut,    // ended after the time-out (or it could not be started); the time-out text went out
  SetupError,  // its input and output could not be set up; the error text went out
  Refused,     // the watch refused the body; the program was ended, nothing was sent
};

struct CgiRun {
  CgiOutcome Outcome = CgiOutcome::Answered;
  std::uint64_t BodyBytes = 0;  // request body bytes handed to the program
};

// Runs one CGI/1.1 program for `request` in a process group of its own: the body goes to its
// standard input while its output streams to `sink` (response.Streamed is then set). After
// `timeOut` the program and everything it started are ended. With `watch`, the body passes it
// first. On a Refused outcome nothing is written and the caller answers.
CgiRun RunCgi(HttpRequest& request, HttpResponse& response, RawSink& sink, const CgiScript& script,
              std::chrono::milliseconds timeOut, CgiBodyWatch* watch = nullptr);

}  // namespace quelvane
